// A fresh folder under /tmp as the working folder for the life of the
// record (files named relative to it land there); the old working folder
// comes back and the folder is removed at the end.
#pragma once

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <unistd.h>

struct tempworkdir
{
    std::string olddir, dir;

    tempworkdir()
    {
        char cwd[4096];
        EXPECT_TRUE(getcwd(cwd, sizeof(cwd)));
        olddir = cwd;
        char temp[] = "/tmp/qmworkXXXXXX";
        EXPECT_TRUE(mkdtemp(temp));
        dir = temp;
        EXPECT_EQ(chdir(temp), 0);
    }
    ~tempworkdir()
    {
        EXPECT_EQ(chdir(olddir.c_str()), 0);
        std::string rm = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(rm.c_str()), 0);
    }
};
