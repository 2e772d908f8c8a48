// Shared helpers of the image tests: small images from byte lists, a private
// home folder, and a look at the newest console lines.
#pragma once

#include "engine/shader/imageimpl.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// A packed plain image holding the given bytes.
inline void makeimage(imagedata &image, int w, int h, int bpp, const std::vector<int> &bytes)
{
    image.setdata(w, h, bpp);
    for(size_t i = 0; i < image.calcsize(); i++) image.data[i] = uchar(i < bytes.size() ? bytes[i] : 0);
}

// The pixel bytes of an image, rows read with its pitch.
inline std::vector<int> pixels(const imagedata &image)
{
    std::vector<int> out;
    for(int y = 0; y < image.height; y++)
        for(int x = 0; x < image.width * image.bpp; x++) out.push_back(image.data[size_t(y) * image.pitch + x]);
    return out;
}

// Deterministic noise bytes.
inline std::vector<uchar> noise(size_t n, unsigned seed)
{
    std::vector<uchar> v(n);
    unsigned x = seed * 2654435761u + 7;
    for(auto &b : v) { x = x * 1103515245u + 12345u; b = uchar(x >> 16); }
    return v;
}

// Whether one of the newest console lines contains text.
inline bool consolehas(const std::string &text, int n = 10)
{
    for(int i = 0; i < n && i < numconsolelines(); i++)
        if(std::string(getconsoleline(i).text).find(text) != std::string::npos) return true;
    return false;
}

// Runs Python 3 on a script with arguments; its standard output.
inline std::string runpython(const std::string &script, const std::string &args, int &status)
{
    std::string cmd = std::string(PYTHON3) + " '" + script + "' " + args;
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    if(!p) { status = -1; return out; }
    char buf[4096];
    size_t n;
    while((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    status = pclose(p);
    return out;
}

// A fresh temporary home folder for each test.
class imagehome : public ::testing::Test
{
protected:
    std::string dir;

    void SetUp() override
    {
        char tmpl[] = "/tmp/qmimagesXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = std::string(tmpl) + "/";
        clearsearchdirs();
        ASSERT_TRUE(setuserdir(dir.c_str()));
        clearconsole();
    }
    void TearDown() override
    {
        clearsearchdirs();
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string path(const char *name) const { return dir + name; }
};
