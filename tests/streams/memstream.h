// A stream over a text in memory that overrides only the basic operations,
// so the stream interface's defaults are what the tests reach. Seeks are
// counted and can be refused.
#pragma once

#include "foundation/stream.h"

#include <algorithm>
#include <cstring>
#include <string>

struct memstream : stream
{
    std::string data;
    size_t pos = 0;
    int seeks = 0;
    bool canseek = true;
    explicit memstream(const std::string &d) : data(d) {}
    bool close() override { return true; }
    bool atend() override { return pos >= data.size(); }
    offset position() override { return offset(pos); }
    bool seek(offset to, int origin) override
    {
        seeks++;
        if(!canseek) return false;
        offset base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? offset(pos) : offset(data.size());
        if(base + to < 0 || base + to > offset(data.size())) return false;
        pos = size_t(base + to);
        return true;
    }
    size_t read(void *buf, size_t len) override
    {
        size_t n = std::min(len, data.size() - pos);
        memcpy(buf, data.data() + pos, n);
        pos += n;
        return n;
    }
    size_t write(const void *buf, size_t len) override
    {
        data.insert(pos, (const char *)buf, len);
        pos += len;
        return len;
    }
};
