// Helpers of the sound and movie tests: a temporary folder, the independent
// AVI reader (aviparse.py) and ffprobe when it is installed.
#pragma once

#include "engine/app/movieimpl.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// A window test run preloads the sanitizer runtime and Mesa's driver into this
// program (tests/CMakeLists.txt): the shells and python it starts must not
// inherit them, or their own leak reports fail the command.
static inline void nopreload() { unsetenv("LD_PRELOAD"); }

// A fresh folder under the build folder, removed at the end.
struct tempfolder
{
    std::string path;
    tempfolder()
    {
        char name[] = QM_BINARY_DIR "/qmmovieXXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~tempfolder()
    {
        nopreload();
        if(!path.empty()) { std::string cmd = "rm -rf '" + path + "'"; if(system(cmd.c_str())) {} }
    }
    std::string file(const char *name) const { return path + "/" + name; }
};

// Runs a command and gives back its output and exit status.
static inline int runcommand(const std::string &cmd, std::string &out)
{
    nopreload();
    out.clear();
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if(!p) return -1;
    char buf[4096];
    size_t n;
    while((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The AVI reader's verdict with expectations such as "frames=10 segments=1".
static inline ::testing::AssertionResult aviparses(const std::string &file, const std::string &expect)
{
    std::string out;
    int rc = runcommand("python3 " QM_SOURCE_DIR "/tests/movie/aviparse.py '" + file + "' " + expect, out);
    if(rc == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "aviparse.py: " << out;
}

// Says so once when it is not installed: its checks are then left out, but
// for CI (QM_CI), which installs it, where a missing one fails the test.
static inline bool haveffprobe()
{
    static int found = -1;
    if(found < 0)
    {
        std::string out;
        found = runcommand("command -v ffprobe", out) == 0;
        if(!found && getenv("QM_CI")) ADD_FAILURE() << "ffprobe is not installed";
        else if(!found) fprintf(stderr, "ffprobe is not installed: the files are read by aviparse.py only\n");
    }
    return found != 0;
}

// ffprobe's frame count of the video stream ("" when ffprobe failed).
static inline std::string ffprobeframes(const std::string &file)
{
    std::string out;
    if(runcommand("ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames,codec_name,width,height "
                  "-of default=noprint_wrappers=1 '" + file + "'", out))
        return "";
    return out;
}

// A filestream that fails the write crossing failat, once (a full disk that
// a later cleanup frees again).
struct failingfile : filestream
{
    long long failat = -1, written = 0;
    bool failed = false;
    size_t write(const void *buf, size_t len) override
    {
        if(!failed && failat >= 0 && written + (long long)len > failat)
        {
            failed = true;
            size_t part = size_t(failat - written);
            size_t n = filestream::write(buf, part);
            written += n;
            return n;
        }
        size_t n = filestream::write(buf, len);
        written = position();
        return n;
    }
    bool seek(offset pos, int origin = SEEK_SET) override
    {
        bool ok = filestream::seek(pos, origin);
        written = position();
        return ok;
    }
};

static inline filestream *openfile(const std::string &path, failingfile *f = nullptr)
{
    FILE *file = fopen(path.c_str(), "wb");
    if(!file) return nullptr;
    setvbuf(file, nullptr, _IONBF, 0);
    filestream *s = f ? f : new filestream;
    s->attach(file);
    return s;
}
