// What the fuzz targets share: a read-only stream over memory, silenced
// messages, and a private temporary home folder for readers that only take
// names. The foundation's targets link the foundation alone.
#pragma once

#include "foundation/stream.h"
#include "foundation/report.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// Fails the run the way a sanitizer would, so both drivers stop on it.
#define FUZZCHECK(cond) \
    do { if(!(cond)) { fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #cond); abort(); } } while(0)

// The input as up to three texts separated by newlines (as in the key
// exchange); the third takes the rest of the input.
inline void splittexts(const uint8_t *data, size_t size, std::string (&texts)[3])
{
    int field = 0;
    for(size_t i = 0; i < size; i++)
    {
        if(data[i] == '\n' && field < 2) field++;
        else texts[field] += char(data[i]);
    }
}

// The input as a run of packet records from pos on: a head byte, a 16-bit
// little-endian length, then that many bytes (fewer at the end of the input).
// Gives false when no whole record header is left.
struct fuzzpacket
{
    int head;
    const uint8_t *bytes;
    size_t len;
};
inline bool nextfuzzpacket(const uint8_t *data, size_t size, size_t &pos, fuzzpacket &out)
{
    if(pos + 3 > size) return false;
    out.head = data[pos];
    size_t len = size_t(data[pos + 1]) | (size_t(data[pos + 2]) << 8);
    pos += 3;
    out.len = len > size - pos ? size - pos : len;
    out.bytes = data + pos;
    pos += out.len;
    return true;
}

// memcmp that also takes the null pointers of empty buffers.
inline bool samebytes(const void *a, const void *b, size_t n) { return !n || !memcmp(a, b, n); }

// The input as a seekable stream that refuses writes.
struct memstream : stream
{
    const uint8_t *data;
    offset size, pos = 0;

    memstream(const uint8_t *data, size_t size) : data(data), size(offset(size)) {}

    bool close() override { return true; }
    bool atend() override { return pos >= size; }
    offset position() override { return pos; }
    bool seek(offset to, int origin) override
    {
        switch(origin)
        {
            case SEEK_CUR: to += pos; break;
            case SEEK_END: to += size; break;
            case SEEK_SET: break;
            default: return false;
        }
        if(to < 0 || to > size) return false;
        pos = to;
        return true;
    }
    size_t read(void *buf, size_t len) override
    {
        FUZZCHECK(buf || !len);
        size_t n = pos + offset(len) <= size ? len : size_t(size - pos);
        if(n) memcpy(buf, data + pos, n);
        pos += offset(n);
        return n;
    }
};

// Messages about damaged input are expected by the thousand: they go nowhere.
inline void quietreports()
{
    setreportsink([](int, const char *, va_list) {});
}

// A fresh temporary folder, set as the home folder once per process, and
// removed when the process ends.
inline const std::string &fuzzhome()
{
    static std::string home;
    if(!home.empty()) return home;
    char tmpl[] = "/tmp/qmfuzzXXXXXX";
    if(!mkdtemp(tmpl)) abort();
    home = std::string(tmpl) + "/";
    clearsearchdirs();
    if(!setuserdir(home.c_str())) abort();
    static std::string removecmd = "rm -rf '" + std::string(tmpl) + "'";
    atexit([] { if(system(removecmd.c_str())) {} });
    return home;
}

// Writes bytes to a file inside the home folder (replacing it).
inline void writehomefile(const char *name, const uint8_t *data, size_t size)
{
    std::string path = fuzzhome() + name;
    FILE *f = fopen(path.c_str(), "wb");
    if(!f) abort();
    if(size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
}
