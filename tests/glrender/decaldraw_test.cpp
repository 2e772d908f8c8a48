// Decals and blob shadows drawn over a floor seen from above: they darken
// the floor under them and nothing beside it.
#include "viewworld.h"
#include "engine/effects/blobsimpl.h"
#include "engine/effects/decalsimpl.h"
#include "engine/platform/platform.h"

#include <cstdlib>

namespace
{
const char *const FLOOR = "world 10; node 0 0 0 64 solid; node 64 0 0 64 solid";

struct decalworld : viewworld
{
    void SetUp() override
    {
        viewworld::SetUp();
        if(!started) return;
        gamemillis = 0;
        initdecals();
        initblobs(-1);
    }
    void TearDown() override
    {
        if(started)
        {
            cleardecals();
            setintvar("fullbright", 0);
        }
        viewworld::TearDown();
    }
    // The frame from above, with what draw adds over the world: the pixels
    // at the point under the camera and 49 units beside it.
    template<class F> void view(F draw, uint &under, uint &beside)
    {
        frame();
        // A grey screen over the world's depth, so that darkening shows.
        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glDisable(GL_ALPHA_TEST);
        if(notextureshader) useshader(notextureshader);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glColor3f(0.75f, 0.75f, 0.75f);
        glBegin(GL_QUADS);
        glVertex2f(-1, -1); glVertex2f(1, -1); glVertex2f(1, 1); glVertex2f(-1, 1);
        glEnd();
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopAttrib();
        glEnable(GL_TEXTURE_2D);
        // The shaders fog by distance whatever GL_FOG says: fog far away.
        glPushAttrib(GL_FOG_BIT);
        glFogf(GL_FOG_START, 100000);
        glFogf(GL_FOG_END, 200000);
        draw();
        glPopAttrib();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        endview();
        under = readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2);
        beside = readpixel(GLWINDOWSIZE / 2 + 28, GLWINDOWSIZE / 2);
    }
    static int brightness(uint px) { return int(px & 0xFF) + int((px >> 8) & 0xFF) + int((px >> 16) & 0xFF); }
};

TEST_F(decalworld, bloodBulletsAndBlobsDarkenOnlyTheFloorUnderThem)
{
    setintvar("fullbright", 1);
    build(FLOOR);
    place(vec3(64, 32, 120), 180, -90);
    uint under0, beside0;
    view([] {}, under0, beside0);
    ASSERT_GT(brightness(under0), 300) << std::hex << under0;

    struct { const char *what; int kind; } cases[] = { { "blood", 1 }, { "bullet", 2 }, { "blob", -1 } };
    for(const auto &c : cases)
    {
        cleardecals();
        elapsedmillis++;
        staleblobs();
        elapsedmillis++;
        if(c.kind >= 0) placedecal(c.kind, vec3(64, 32, 64), vec3(0, 0, 1), 20, 255, 255, 255, 0);
        uint under, beside;
        view([&] {
            if(c.kind >= 0) renderdecals(true);
            else
            {
                drawblobshadow(0, vec3(64, 32, 66), 20, 1);
                endblobs();
            }
        }, under, beside);
        EXPECT_LT(brightness(under), brightness(under0) - 60) << c.what << std::hex << " " << under << " " << under0;
        EXPECT_NEAR(brightness(beside), brightness(beside0), 6) << c.what << std::hex << " " << beside << " " << beside0;
    }
}
} // namespace
