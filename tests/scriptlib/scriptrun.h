// Runs script text and hands back its result as a std::string for tests.
#pragma once

#include "engine/script/script.h"

#include <gtest/gtest.h>

#include <string>

// The result's text; "<null>" when the script gave no result.
inline std::string runscript(const std::string &text)
{
    char *s = evalstring(text.c_str());
    if(!s) return "<null>";
    std::string r(s);
    free(s);
    return r;
}

// The result's type (VAL_*).
inline int resulttypeof(const std::string &text)
{
    scriptvalue v;
    v.setnull();
    evalvalue(text.c_str(), v);
    int type = v.type;
    v.release();
    return type;
}

struct scriptcase
{
    const char *script;
    const char *expect;
};

// Runs every case, naming the script in each failure.
inline void runcases(const scriptcase *cases, size_t n)
{
    for(size_t i = 0; i < n; i++) EXPECT_EQ(runscript(cases[i].script), cases[i].expect) << cases[i].script;
}
template<size_t N> inline void runcases(const scriptcase (&cases)[N]) { runcases(cases, N); }
