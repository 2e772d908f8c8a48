// The mini-map: its texture size by screen, the bounds squared on the open
// space, the second pass below minimapheight, the texture read back (floor
// inside, minimapcolour outside), and its deletion when the mode shows no
// radar.
#include "viewworld.h"
#include "engine/platform/platform.h"
#include "game/protocol/protocol.h"

#include <SDL/SDL.h>

namespace
{
struct minimap : viewworld
{
    int savedmode = 0;
    void SetUp() override
    {
        viewworld::SetUp();
        if(!started) return;
        savedmode = currentmode;
        currentmode = radarmode();
        screensurface = SDL_GetVideoSurface();
    }
    void TearDown() override
    {
        if(started)
        {
            currentmode = savedmode;
            screensurface = nullptr;
            cleanupminimap();
            setintvar("minimapheight", 0);
            setintvar("minimapclip", 0);
            setintvar("minimapcolour", 0);
            setintvar("minimapsize", 8);
            tracepasses = false;
            passtrace.shrink(0);
        }
        viewworld::TearDown();
    }
    static int radarmode()
    {
        for(int m = STARTMODE; m < STARTMODE + NUMMODES; m++)
            if(m_ctf(m)) return m;
        return STARTMODE;
    }
};

// Solid all round, an open room 400 wide (x 256..656) and 200 deep
// (y 256..456) and 8 high at z 256, carved out of nodes of 8.
std::string openroom()
{
    std::string t = "world 10 solid; ";
    for(int x = 256; x < 656; x += 8)
        for(int y = 256; y < 456; y += 8) t += "node " + std::to_string(x) + " " + std::to_string(y) + " 256 8 empty; ";
    return t;
}

int count(const char *pass)
{
    int n = 0;
    for(const char *p : passtrace) n += strcmp(p, pass) == 0;
    return n;
}
}

TEST_F(minimap, texturesizebyscreen)
{
    const struct { int size, w, h, texture; } cases[] = {
        { 10, 1000, 600, 512 }, { 10, 2000, 1200, 1024 }, { 7, 1000, 600, 128 }, { 9, 600, 100, 64 },
    };
    for(const auto &c : cases)
    {
        setintvar("minimapsize", c.size);
        EXPECT_EQ(minimapsizefor(c.w, c.h), c.texture) << c.size << " " << c.w << "x" << c.h;
    }
}

TEST_F(minimap, squareboundsfloorinsidecolouroutside)
{
    build(openroom());
    setintvar("minimapcolour", 0xFF00FF);
    // The geometry's box is coarse: a large node's face that borders the
    // room is drawn whole (x 256..768, y and z 256..512); minimapclip
    // narrows x and y to the open leaves, 400 by 200, squared to 200.
    const struct { int clip; float radius, x, y; } cases[] = { { 0, 256, 512, 384 }, { 1, 200, 456, 356 } };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.clip);
        setintvar("minimapclip", c.clip);
        makeminimap();
        ASSERT_NE(minimaptexture(), 0u);
        EXPECT_FLOAT_EQ(minimapextent.x, c.radius);
        EXPECT_FLOAT_EQ(minimapextent.y, c.radius);
        EXPECT_FLOAT_EQ(minimaporigin.x, c.x);
        EXPECT_FLOAT_EQ(minimaporigin.y, c.y);
        EXPECT_FLOAT_EQ(minimaporigin.z, 384);
        EXPECT_FLOAT_EQ(minimapextent.z, 128);
        int size = minimaptexturesize();
        ASSERT_EQ(size, GLWINDOWSIZE);
        EXPECT_FLOAT_EQ(minimapfactor.x, (0.5f - 1.0f / size) / c.radius);
        std::vector<uchar> px(size * size * 3);
        glBindTexture(GL_TEXTURE_2D, minimaptexture());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        auto at = [&](int x, int y) { const uchar *p = &px[(y * size + x) * 3]; return uint(p[0] << 16 | p[1] << 8 | p[2]); };
        auto magenta = [](uint c) { return (c >> 16) >= 0xF0 && ((c >> 8) & 0xFF) <= 0x10 && (c & 0xFF) >= 0xF0; };
        // The room fills the middle half of the rows; outside it the border colour.
        EXPECT_FALSE(magenta(at(size / 2, size / 2))) << std::hex << at(size / 2, size / 2);
        EXPECT_TRUE(magenta(at(size / 2, 2))) << std::hex << at(size / 2, 2);
        EXPECT_TRUE(magenta(at(size / 2, size - 3))) << std::hex << at(size / 2, size - 3);
        GLint wrap = 0;
        glBindTexture(GL_TEXTURE_2D, minimaptexture());
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(wrap, GL_CLAMP_TO_BORDER);
        EXPECT_FALSE(drawingminimap || offscreenscene);
        EXPECT_EQ(viewcamera, &cam);
    }
}

TEST_F(minimap, secondpassbelowminimapheight)
{
    build(openroom());
    tracepasses = true;
    // The geometry's top is at 512: a height of 300 cuts into it, 600 does not.
    const struct { int height, passes; } cases[] = { { 0, 1 }, { 600, 1 }, { 300, 2 } };
    for(const auto &c : cases)
    {
        setintvar("minimapheight", c.height);
        passtrace.shrink(0);
        makeminimap();
        EXPECT_EQ(count("rendergeometry"), c.passes) << "height " << c.height;
        EXPECT_EQ(count("drawmapmodels"), c.passes) << "height " << c.height;
    }
}

TEST_F(minimap, leavingaradarmodedeletesthetexture)
{
    build(openroom());
    makeminimap();
    ASSERT_NE(minimaptexture(), 0u);
    currentmode = STARTMODE;
    ASSERT_FALSE(wantsminimap());
    makeminimap();
    EXPECT_EQ(minimaptexture(), 0u);
    EXPECT_EQ(minimaptexturesize(), 0);
}
