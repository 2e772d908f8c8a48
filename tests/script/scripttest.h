// Helpers for the script tests: run text, capture what it printed.
#pragma once

#include "engine/script/script.h"
#include "engine/script/scriptimpl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The result of running text as a string ("(null)" for a null result).
inline std::string evalstr(const char *text)
{
    char *s = evalstring(text);
    std::string r = s ? s : "(null)";
    free(s);
    return r;
}

// Splits captured output into lines. Colour codes are dropped: whether the
// log keeps them is the console's business, not the script's.
inline std::vector<std::string> splitlines(const std::string &captured)
{
    std::string out;
    for(size_t i = 0; i < captured.size(); i++)
    {
        if(captured[i] == '\f') { i++; continue; }
        out += captured[i];
    }
    std::vector<std::string> lines;
    size_t start = 0;
    while(start < out.size())
    {
        size_t end = out.find('\n', start);
        if(end == std::string::npos) end = out.size();
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Runs text and returns the console lines it printed.
inline std::vector<std::string> outputof(const char *text)
{
    testing::internal::CaptureStdout();
    evalint(text);
    return splitlines(testing::internal::GetCapturedStdout());
}

// Captures console lines around any code.
template<class F> std::vector<std::string> capture(F f)
{
    testing::internal::CaptureStdout();
    f();
    return splitlines(testing::internal::GetCapturedStdout());
}

typedef std::vector<std::string> lines;
