// The SDL adapter over the program's streams, which SDL_image and SDL_mixer read.
#include "engine/platform/platform.h"
#include "../streams/memstream.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>

TEST(sdlstream, ReadsTellsAndSeeksWithoutReleasing)
{
    memstream m("0123456789");
    m.canseek = false;
    SDL_RWops *rw = streamrwops(&m);
    ASSERT_NE(rw, nullptr);
    char buf[8];
    EXPECT_EQ(SDL_RWread(rw, buf, 2, 2), 2);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(SDL_RWtell(rw), 4);
    EXPECT_EQ(m.seeks, 0); // telling never seeks
    EXPECT_EQ(SDL_RWseek(rw, 2, SEEK_SET), -1);
    m.canseek = true;
    EXPECT_EQ(SDL_RWseek(rw, 2, SEEK_SET), 2);
    EXPECT_EQ(SDL_RWread(rw, buf, 4, 3), 2); // 8 bytes left: two whole elements
    EXPECT_EQ(SDL_RWread(rw, buf, 0, 3), 0);
    EXPECT_EQ(SDL_RWclose(rw), 0);
    EXPECT_EQ(m.data, "0123456789"); // nothing released
    SDL_FreeRW(rw);
}
