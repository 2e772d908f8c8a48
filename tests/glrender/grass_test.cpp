// Grass: blade rows at whole steps along the sectors' directions wherever
// the camera stands, fading out toward grassdist; batches of one texture
// and lightmap bound once; the debug switch and the colour's zero; and on a
// real world with an autograss floor, blades in front of the camera only,
// drawn near it and nowhere beyond grassdist, on both shader paths.
#include "viewworld.h"
#include "engine/surface/skyimpl.h"
#include "engine/platform/platform.h"

#include <cmath>
#include <vector>

namespace
{
grasstriangle square(float x, float y, float size)
{
    grasstriangle g;
    g.v[0] = vec3(x, y, 0);
    g.v[1] = vec3(x + size, y, 0);
    g.v[2] = vec3(x + size, y + size, 0);
    g.v[3] = vec3(x, y + size, 0);
    g.numv = 4;
    g.tcu = vec4(1 / 64.0f, 0, 0, 0);
    g.tcv = vec4(0, 1 / 64.0f, 0, 0);
    g.surface = vec4(0, 0, 1, 0);
    g.center = vec3(x + size / 2, y + size / 2, 0);
    g.radius = size * 0.7072f;
    g.minz = g.maxz = 0;
    g.texture = 0;
    g.lmid = 0;
    return g;
}

vec3 sectordir(int i)
{
    double a = (2 * i + 1) * M_PI / 8;
    return vec3(float(-sin(a)), float(cos(a)), 0);
}

// The sector whose direction puts both bases of quad q on one whole step
// ahead of the camera; -1 when none does. row: that step's distance along
// the direction.
int rowof(int q, const vec3 &camera, float &row)
{
    const vec3 &p1 = grassverts[4 * q + 2].pos, &p2 = grassverts[4 * q + 3].pos;
    for(int i = 0; i < 8; i++)
    {
        vec3 d = sectordir(i);
        float a = d.dot(p1) / grassstep, b = d.dot(p2) / grassstep;
        if(fabsf(a - roundf(a)) < 1e-3f && fabsf(b - roundf(b)) < 1e-3f && fabsf(a - b) < 1e-3f &&
           roundf(a) * grassstep > d.dot(camera))
        {
            row = roundf(a) * grassstep;
            return i;
        }
    }
    return -1;
}

struct grasssettings : viewworld
{
    void SetUp() override
    {
        viewworld::SetUp();
        if(IsSkipped() || HasFatalFailure()) return;
        run("grass 1; grassdist 32; grasstaper 0.5; grassstep 2; grassheight 4; grassalpha 1; grasscolour 0x80FF40; dbggrass 0");
        grassbatches.setsize(0);
        grassverts.setsize(0);
    }
    void TearDown() override
    {
        if(started)
        {
            run("grass 0; grassdist 256; grasstaper 0.2; grassstep 2; grassheight 4; grasscolour 0xFFFFFF; dbggrass 0");
            grassbatches.setsize(0);
            grassverts.setsize(0);
        }
        viewworld::TearDown();
    }
    void grow(const grasstriangle &g, const vec3 &camera, uint tex = 1, uint lm = 2)
    {
        growgrass(g, camera, tex, 64, 64, lm);
    }
};
}

TEST_F(grasssettings, rowsstayputandfade)
{
    grasstriangle g = square(0, 0, 96);
    for(const vec3 &camera : { vec3(40.3f, 41.7f, 2), vec3(43.1f, 38.9f, 2), vec3(47.77f, 52.05f, 6) })
    {
        SCOPED_TRACE(camera.x);
        grassverts.setsize(0);
        grassbatches.setsize(0);
        grow(g, camera);
        ASSERT_EQ(grassbatches.length(), 1);
        int quads = grassverts.length() / 4, faded = 0;
        ASSERT_GT(quads, 100);
        EXPECT_EQ(grassbatches[0].quads, quads);
        for(int q = 0; q < quads; q++)
        {
            float row = 0;
            int sector = rowof(q, camera, row);
            ASSERT_GE(sector, 0) << q;
            float along = row - camera.dot(sectordir(sector));
            EXPECT_GT(along, 0) << q;
            EXPECT_LE(along, grassdist + 1e-3f) << q;
            const bladevertex &top = grassverts[4 * q], &base = grassverts[4 * q + 3];
            float height = top.pos.z - base.pos.z;
            float fade = along > grassdist * grasstaper ? (grassdist - along) / (grassdist - grassdist * grasstaper) : 1;
            EXPECT_NEAR(height, grassheight * fade, 1e-3f) << q;
            EXPECT_NEAR(base.colour[3], 255 * fade, 1.01f) << q;
            EXPECT_EQ(base.colour[0], 0x80);
            EXPECT_EQ(base.colour[1], 0xFF);
            EXPECT_EQ(base.colour[2], 0x40);
            faded += fade < 0.5f;
            // Blades stand on the surface, lit by its lightmap coordinates.
            EXPECT_NEAR(base.pos.z, 0, 1e-4f);
            EXPECT_NEAR(base.lmu, base.pos.x / 64, 1e-4f);
        }
        EXPECT_GT(faded, 0);
    }
}

TEST_F(grasssettings, nothingpastgrassdistorbehindthesurface)
{
    // A surface wholly beyond grassdist of the camera, and one the camera
    // stands past the far edge of, in every sector that reaches it.
    grow(square(100, 100, 16), vec3(40, 40, 2));
    EXPECT_EQ(grassverts.length(), 0);
    EXPECT_EQ(grassbatches.length(), 0);
    grow(square(0, 0, 0.5f), vec3(0.25f, 0.25f, 2));
    EXPECT_EQ(grassverts.length(), 0);
}

TEST_F(grasssettings, sharedtextureandlightmapboundonce)
{
    grasstriangle a = square(0, 0, 32), b = square(32, 0, 32), c = square(0, 32, 32);
    vec3 camera(30, 30, 2);
    grow(a, camera);
    grow(b, camera);
    ASSERT_EQ(grassbatches.length(), 2);
    build("world 8\nnode 0 0 0 32 solid\n");
    place(camera, 0);
    setupview();
    drawgrass();
    EXPECT_EQ(grassbinds[0], 1);
    EXPECT_EQ(grassbinds[1], 1);
    // Another lightmap is bound once more.
    grow(c, camera, 1, 3);
    drawgrass();
    EXPECT_EQ(grassbinds[0], 1);
    EXPECT_GE(grassbinds[1], 2);
    // The debug switch keeps the batches but draws nothing.
    run("dbggrass 1");
    drawgrass();
    EXPECT_EQ(grassbinds[0], 0);
    EXPECT_EQ(grassbatches.length(), 3);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    endview();
}

TEST_F(grasssettings, colourzeroiswhite)
{
    run("grasscolour 0");
    EXPECT_EQ(grasscolour, 0xFFFFFF);
    grow(square(0, 0, 32), vec3(10, 10, 2));
    ASSERT_GT(grassverts.length(), 0);
    EXPECT_EQ(grassverts[0].colour[0], 255);
    EXPECT_EQ(grassverts[0].colour[1], 255);
    EXPECT_EQ(grassverts[0].colour[2], 255);
}

TEST_F(grasssettings, autograssfloor)
{
    int mark = consolemark();
    evalint("texture 0 textures/tiles.png; autograss textures/grass.png");
    // A floor of slot 2 over y 128..256, the rest bare.
    std::string s = "world 8\n";
    for(int x = 0; x < 256; x += 32)
        for(int y = 0; y < 256; y += 32)
            s += "node " + std::to_string(x) + " " + std::to_string(y) + " 0 32 solid texall " + (y >= 128 ? "2" : "1") + "\n";
    build(s);
    // Facing away from the grass: none; facing it: blades.
    place(vec3(128, 120, 40), 180, -20);
    setupview();
    buildgrass();
    EXPECT_EQ(grassbatches.length(), 0);
    place(vec3(128, 120, 40), 0, -20);
    setupview();
    buildgrass();
    EXPECT_GT(grassbatches.length(), 0);
    // Standing on it, looking along it.
    place(vec3(128, 136, 40), 0, -20);
    for(int path : { RENDER_GLSL, RENDER_FIXED })
    {
        SCOPED_TRACE(path);
        if(path == RENDER_FIXED)
        {
            ASSERT_EQ(startgl(0, 0), RENDER_FIXED);
            execshaderconfig();
        }
        run("grassdist 24; grassheight 2");
        std::vector<uint> with, without;
        // The first frame after a start-up is not compared.
        for(int on : { 1, 0, 1 })
        {
            (on ? with : without).clear();
            run(on ? "grass 1" : "grass 0");
            frame();
            // The frame's fog: none within the view.
            glFogf(GL_FOG_START, 1000);
            glFogf(GL_FOG_END, 2000);
            buildgrass();
            drawgrass();
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            for(int y = 0; y < GLWINDOWSIZE; y++)
                for(int x = 0; x < GLWINDOWSIZE; x++) (on ? with : without).push_back(readpixel(x, y));
        }
        // Blades show near the camera (the bottom rows). Eye 8 above the
        // floor looking 20 degrees down, blades 2 high up to 24 away: from
        // row 37 up the rows see less than 14 degrees down, over every
        // blade's top, onto the floor beyond grassdist and the sky.
        int near = 0, far = 0;
        for(int i = 0; i < GLWINDOWSIZE * GLWINDOWSIZE / 4; i++) near += with[i] != without[i];
        for(int i = 37 * GLWINDOWSIZE; i < GLWINDOWSIZE * GLWINDOWSIZE; i++) far += with[i] != without[i];
        EXPECT_GT(near, 0) << consolesince(mark);
        EXPECT_EQ(far, 0);
    }
    ASSERT_EQ(startgl(-1, -1), RENDER_GLSL);
    execshaderconfig();
    endview();
}

// Blades take the light of the ground's lightmap on every path: drawn over
// a black lightmap they are darker than over a mid-grey one (which doubles
// to full light), and the clear parts of their quads leave the floor as it
// is, also in a near white fog (a blade texture of one opaque column in four,
// drawn unfiltered, leaves clear columns on every quad).
TEST_F(grasssettings, bladestakethelightmap)
{
    int mark = consolemark();
    evalint("texture 0 textures/tiles.png; autograss textures/grass.png");
    std::string s = "world 8\n";
    for(int x = 0; x < 256; x += 32)
        for(int y = 0; y < 256; y += 32) s += "node " + std::to_string(x) + " " + std::to_string(y) + " 0 32 solid texall 2\n";
    build(s);
    place(vec3(128, 136, 40), 0, -20);
    uint lightmaps[2] = { 0, 0 }, blade = 0;
    const uchar grey[3] = { 128, 128, 128 }, black[3] = { 0, 0, 0 };
    const uchar column[16] = { 40, 160, 40, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    auto maketextures = [&] {
        glGenTextures(2, lightmaps);
        filltexture(lightmaps[0], 1, 1, grey, 0, 0, GL_RGB, GL_TEXTURE_2D);
        filltexture(lightmaps[1], 1, 1, black, 0, 0, GL_RGB, GL_TEXTURE_2D);
        glGenTextures(1, &blade);
        filltexture(blade, 4, 1, column, 0, 0, GL_RGBA, GL_TEXTURE_2D);
    };
    maketextures();
    for(int path : { RENDER_GLSL, RENDER_ASMGLSL, RENDER_FIXED })
    {
        SCOPED_TRACE(path);
        if(path != RENDER_GLSL)
        {
            ASSERT_EQ(path == RENDER_FIXED ? startgl(0, 0) : startgl(1, 0), path);
            execshaderconfig();
            maketextures();
        }
        run("grassdist 24; grassheight 2; grasscolour 0xFFFFFF");
        // The floor alone, then blades over the grey and the black lightmap.
        std::vector<uint> pictures[5];
        // The first frame after a start-up is not compared; the last two are
        // in the fog.
        const float white[4] = { 1, 1, 1, 1 }, black4[4] = { 0, 0, 0, 1 };
        for(int pass = 0; pass < 6; pass++)
        {
            run(pass == 2 || pass == 3 || pass == 5 ? "grass 1" : "grass 0");
            glFogf(GL_FOG_START, pass >= 4 ? 0 : 1000);
            glFogf(GL_FOG_END, pass >= 4 ? 30 : 2000);
            glFogfv(GL_FOG_COLOR, pass >= 4 ? white : black4);
            frame();
            buildgrass();
            for(grassbatch &b : grassbatches)
            {
                b.lmtex = lightmaps[pass == 3 ? 1 : 0];
                b.tex = blade;
            }
            drawgrass();
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            if(!pass) continue;
            int picture = pass - 1;
            for(int y = 0; y < GLWINDOWSIZE; y++)
                for(int x = 0; x < GLWINDOWSIZE; x++) pictures[picture].push_back(readpixel(x, y));
        }
        auto brightness = [](uint c) { return int(c >> 16 & 0xFF) + int(c >> 8 & 0xFF) + int(c & 0xFF); };
        int blades = 0, darker = 0, changed = 0;
        for(int i = 0; i < GLWINDOWSIZE * GLWINDOWSIZE; i++)
        {
            if(pictures[1][i] == pictures[0][i])
            {
                changed += pictures[2][i] != pictures[0][i];
                continue;
            }
            blades++;
            darker += brightness(pictures[2][i]) < brightness(pictures[1][i]);
        }
        EXPECT_GT(blades, 20);
        EXPECT_GE(darker, blades * 9 / 10) << darker << " of " << blades << consolesince(mark);
        EXPECT_EQ(changed, 0);
        int fogged = 0, outside = 0;
        for(int i = 0; i < GLWINDOWSIZE * GLWINDOWSIZE; i++)
        {
            if(pictures[4][i] == pictures[3][i]) continue;
            fogged++;
            outside += pictures[1][i] == pictures[0][i];
        }
        EXPECT_GT(fogged, 20);
        EXPECT_EQ(outside, 0);
    }
    ASSERT_EQ(startgl(-1, -1), RENDER_GLSL);
    execshaderconfig();
    endview();
}
