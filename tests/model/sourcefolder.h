// The source tree as the working folder for the life of the record, with
// the generated humanoid's skins registered as textures (the model tests
// have no GL to load them).
#pragma once

#include "engine/shader/shader.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

struct sourcefolder
{
    char old[4096];
    sourcefolder()
    {
        EXPECT_TRUE(getcwd(old, sizeof(old)));
        EXPECT_EQ(chdir(QM_SOURCE_DIR), 0);
        for(const char *skin : { "skin.png", "blue.png", "red.png" })
            addtexture((std::string("packages/models/humanoid/") + skin).c_str());
        addtexture("<stub>packages/models/humanoid/masks.png");
    }
    ~sourcefolder() { EXPECT_EQ(chdir(old), 0); }
};
