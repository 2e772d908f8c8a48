// Shared fixtures of the stream tests: a private temporary folder that
// becomes the home folder, capture of the foundation's messages, and small
// file helpers. The tests link the foundation alone.
#pragma once

#include "foundation/stream.h"
#include "foundation/report.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

inline std::string readfilebytes(const std::string &path)
{
    std::string data;
    FILE *f = fopen(path.c_str(), "rb");
    if(!f) return data;
    char buf[65536];
    size_t n;
    while((n = fread(buf, 1, sizeof(buf), f)) > 0) data.append(buf, n);
    fclose(f);
    return data;
}

// Called as ASSERT_TRUE(writefilebytes(...)), so that a failure ends the test.
inline ::testing::AssertionResult writefilebytes(const std::string &path, const std::string &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    if(!f) return ::testing::AssertionFailure() << "cannot create " << path;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    if(fclose(f) || !ok) return ::testing::AssertionFailure() << "cannot write " << path;
    return ::testing::AssertionSuccess();
}

inline bool fileexists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// Runs a shell command, returning its exit status.
inline int runcommand(const std::string &cmd) { return system(cmd.c_str()); }

// Deterministic test data: text-like with runs, so it compresses somewhat.
inline std::string testdata(size_t len, unsigned seed = 1)
{
    std::string s(len, '\0');
    unsigned x = seed * 2654435761u + 1;
    for(size_t i = 0; i < len; i++)
    {
        x = x * 1103515245u + 12345u;
        s[i] = (x >> 16) % 7 == 0 ? char(x >> 8) : "quillmarrow "[(x >> 20) % 12];
    }
    return s;
}

// Reads a whole stream with reads of the given size.
inline std::string readall(stream *s, size_t piece)
{
    std::string out;
    std::vector<char> buf(piece);
    for(;;)
    {
        size_t n = s->read(buf.data(), piece);
        out.append(buf.data(), n);
        if(n < piece) break;
    }
    return out;
}

// The foundation's messages since the last look, one a line.
inline std::string &reportedtext()
{
    static std::string text;
    return text;
}

inline void capturereport(int level, const char *fmt, va_list args)
{
    char buf[1024];
    vsnprintf(buf, sizeof(buf), fmt, args);
    reportedtext() += buf;
    reportedtext() += '\n';
}

// Every test gets a fresh temporary folder as its home folder and no package
// folders or zips; the foundation's messages are captured.
class streamtest : public ::testing::Test
{
protected:
    std::string dir, home;
    reportsinkfn oldsink = nullptr;

    void SetUp() override
    {
        char tmpl[] = "/tmp/qmstreamsXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        home = dir + "/home/";
        ASSERT_EQ(runcommand("mkdir -p '" + home + "'"), 0);
        clearsearchdirs();
        ASSERT_TRUE(setuserdir(home.c_str()));
        reportedtext().clear();
        oldsink = setreportsink(capturereport);
        dbggz = dbgzip = 0;
    }

    void TearDown() override
    {
        setreportsink(oldsink);
        clearsearchdirs();
        dbggz = dbgzip = 0;
        runcommand("rm -rf '" + dir + "'");
    }

    // The messages so far; clears them.
    std::string console()
    {
        std::string text = reportedtext();
        reportedtext().clear();
        return text;
    }

    static int count(const std::string &text, const std::string &what)
    {
        int n = 0;
        for(size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
        return n;
    }
};
