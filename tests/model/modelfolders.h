// A fixture for loading models from folders: a fresh temporary working
// folder (model folders are relative to it), the registry's real formats
// and a stand-in not-found texture; files are written with their folders.
#pragma once

#include "engine/light/light.h"
#include "engine/model/model.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/platform/platform.h"
#include "tests/model/tempworkdir.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>

struct modelfolders : ::testing::Test
{
    tempworkdir *work = nullptr;
    gltexture missing;
    gltexture *oldnotexture = nullptr;

    void SetUp() override
    {
        initscript();
        work = new tempworkdir;
        oldnotexture = notexture;
        notexture = &missing;
        lightworkersrunning = 0;
    }
    void TearDown() override
    {
        deleteallmodels();
        notexture = oldnotexture;
        delete work;
        // Tests that count console lines must not find the log full.
        clearconsole();
    }
    static void writefile(const std::string &path, const std::string &data)
    {
        std::string folder = path.substr(0, path.rfind('/'));
        std::string mk = "mkdir -p '" + folder + "'";
        ASSERT_EQ(system(mk.c_str()), 0);
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
};
