// The views drawn into other targets: water reflections and refractions
// (their clip plane, the depth fog below the surface, the fade parameters,
// and the state put back), the glare scene, an environment-map face under
// water, and the model preview's fog and clear colour.
#include "viewworld.h"
#include "engine/world/world.h"
#include "engine/shader/shader.h"
#include "engine/editor/editor.h"

#include <cmath>
#include <cstdlib>

namespace
{
using offscreenviews = viewworld;

const uchar BLACK[3] = { 0, 0, 0 }, MUD[3] = { 0x40, 0x30, 0x20 };

// The height at which the projection the water view pushed clips: its near
// plane (the sum of its last two rows) carried back into the world.
float clipheight()
{
    const float *m = reflectclipmatrix.data();
    const float eye[4] = { m[2] + m[3], m[6] + m[7], m[10] + m[11], m[14] + m[15] };
    float world[4];
    for(int j = 0; j < 4; j++)
    {
        world[j] = 0;
        for(int i = 0; i < 4; i++) world[j] += eye[i] * viewmatrix.at(i, j);
    }
    EXPECT_NEAR(world[0], 0, 1e-3f * fabsf(world[2]));
    EXPECT_NEAR(world[1], 0, 1e-3f * fabsf(world[2]));
    return -world[3] / world[2];
}

struct fogstate
{
    float start = 0, end = 0, colour[4] = { 0, 0, 0, 0 };
    static fogstate read()
    {
        fogstate f;
        glGetFloatv(GL_FOG_START, &f.start);
        glGetFloatv(GL_FOG_END, &f.end);
        glGetFloatv(GL_FOG_COLOR, f.colour);
        return f;
    }
    void expectequal(const fogstate &o) const
    {
        EXPECT_EQ(start, o.start);
        EXPECT_EQ(end, o.end);
        for(int i = 0; i < 4; i++) EXPECT_EQ(colour[i], o.colour[i]) << "colour " << i;
    }
};

void setfog(float start, float end, float r, float g, float b)
{
    glFogf(GL_FOG_START, start);
    glFogf(GL_FOG_END, end);
    const float c[4] = { r, g, b, 1 };
    glFogfv(GL_FOG_COLOR, c);
}

const char *const FLOORWORLD = "world 10; node 0 0 0 64 solid; node 64 0 0 64 solid";

bool closeto(uint px, int r, int g, int b, int tolerance)
{
    return abs(int(px >> 16) - r) <= tolerance && abs(int((px >> 8) & 0xFF) - g) <= tolerance &&
           abs(int(px & 0xFF) - b) <= tolerance;
}
}

TEST_F(offscreenviews, reflectionclipsattheplane)
{
    build(FLOORWORLD);
    // The plane z = 100 with reflectclip 6 (1.5 units): from 10 above, the
    // mirrored world is clipped 1.5 above it; from within 4 above, at it.
    const struct { float camz, clip; } cases[] = { { 110, 101.5f }, { 102, 100 } };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.camz);
        place(vec3(64, 200, c.camz), 180, -30);
        setupview();
        drawwaterview(100, false, -1, BLACK);
        EXPECT_NEAR(clipheight(), c.clip, 0.01f);
        EXPECT_EQ(lastwaterview.projdepth, 1);
        EXPECT_EQ(projectiondepth(), 0);
        endview();
    }
}

TEST_F(offscreenviews, projectionstackdepths)
{
    build(FLOORWORLD);
    place(vec3(64, 200, 150), 180, -30);
    // Reflection, refraction from above (fogged below), refraction from below.
    const struct { int clip; bool refract; float camz; int depth; } cases[] = {
        { 0, false, 150, 0 }, { 0, true, 150, 1 }, { 0, true, 50, 0 },
        { 6, false, 150, 1 }, { 6, true, 150, 2 }, { 6, true, 50, 1 },
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "reflectclip " << c.clip << " refract " << c.refract << " camera z " << c.camz);
        setintvar("reflectclip", c.clip);
        cam.position.z = c.camz;
        setupview();
        drawwaterview(100, c.refract, 50, MUD);
        EXPECT_EQ(lastwaterview.projdepth, c.depth);
        EXPECT_EQ(projectiondepth(), 0);
        endview();
    }
    setintvar("reflectclip", 6);
}

TEST_F(offscreenviews, refractionfogandfadeparams)
{
    build(FLOORWORLD);
    ASSERT_TRUE(glcaps.framebuffers);
    // From above: depth fog from the plane down, ending one unit below it
    // with a fog distance of 0; the fade runs downwards.
    place(vec3(64, 200, 150), 180, -30);
    setupview();
    setfog(10, 900, 0.25f, 0.5f, 0.75f);
    glClearColor(0.25f, 0.5f, 0.75f, 1);
    fogstate before = fogstate::read();
    drawwaterview(100, true, 0, MUD);
    EXPECT_FLOAT_EQ(lastwaterview.fogstart, 50);
    EXPECT_FLOAT_EQ(lastwaterview.fogend, 150 - 100 + 1);
    EXPECT_EQ(memcmp(refractcolour, MUD, 3), 0);
    float s = -0.25f, o = 0.5f - 100 * s;
    const float above[4] = { s, o, -s, s * 150 + o };
    for(int i = 0; i < 4; i++)
    {
        EXPECT_FLOAT_EQ(vertexparams[8].values[i], above[i]) << i;
        EXPECT_FLOAT_EQ(pixelparams[8].values[i], above[i]) << i;
    }
    // Everything set for the view is back.
    fogstate::read().expectequal(before);
    EXPECT_EQ(reflectionheight, 1e16f);
    EXPECT_FALSE(inreflection || fogbelow || waterfading);
    EXPECT_EQ(inrefraction, 0);
    GLint front = 0;
    glGetIntegerv(GL_FRONT_FACE, &front);
    EXPECT_EQ(front, GL_CW);

    // From below: the fade runs upwards, the fog is the view's own.
    cam.position.z = 50;
    setupview();
    drawwaterview(100, true, 30, MUD);
    EXPECT_FLOAT_EQ(lastwaterview.fogend, float(fog));
    s = 0.25f;
    o = 0.5f - 100 * s;
    const float below[4] = { s, o, -s, s * 50 + o };
    for(int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(vertexparams[8].values[i], below[i]) << i;
    fogstate::read().expectequal(before);
    EXPECT_EQ(reflectionheight, 1e16f);
    endview();
}

TEST_F(offscreenviews, reflectionseesmapmodelsabovetheplane)
{
    // A model standing on the plane is mirrored below it; one under it is not.
    build("world 10", { vec3(64, 150, 100), vec3(96, 150, 60) });
    place(vec3(80, 100, 130), 0, -20);
    setupview();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    rendergeometry(0, false);
    drawmapmodels();
    formats.draws.clear();
    drawwaterview(99, false, -1, BLACK);
    EXPECT_EQ(drawsat(64), 1);
    EXPECT_EQ(drawsat(96), 0);
    // A refraction from above draws the one under the plane.
    formats.draws.clear();
    drawwaterview(99, true, 50, MUD);
    EXPECT_EQ(drawsat(96), 1);
    endview();
}

// Without framebuffer objects the water views of a frame are drawn before
// its main pass, from the map-model lists the last frame found. An entity
// edit or a new world between the frames frees the node lists those name:
// the views must draw nothing from them, and the next frame's views draw
// what the main pass finds again.
TEST_F(offscreenviews, waterviewbeforethemainpassafterthelistswerefreed)
{
    const struct { const char *change; bool moved; } cases[] = { { "model moved", true }, { "world replaced", false } };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.change);
        // Under the plane, alone in its list.
        clearmapentities();
        build("world 10", { vec3(96, 150, 60) });
        place(vec3(128, 100, 130), 0, -20);
        frame();
        ASSERT_EQ(drawsat(96), 1);
        if(c.moved)
        {
            changeentity(0, [](worldentity &e, int) { e.o.x = 112; });
        }
        else
        {
            newworld(10);
            clearmapentities();
            rebuildgeometry(false);
        }
        formats.draws.clear();
        drawwaterview(99, true, 50, MUD);
        EXPECT_EQ(drawsat(96), 0);
        EXPECT_EQ(drawsat(112), 0);
        endview();
        if(!c.moved) continue;
        formats.draws.clear();
        frame();
        drawwaterview(99, true, 50, MUD);
        EXPECT_EQ(drawsat(96), 0);
        EXPECT_EQ(drawsat(112), 2) << "the main pass and the refraction";
        endview();
    }
}

TEST_F(offscreenviews, glaresceneblackbutwhatglows)
{
    build("world 10; node 0 256 0 64 solid; node 64 256 0 64 solid", { vec3(100, 200, 30) });
    place(vec3(64, 100, 80), 0, -20);
    frame();
    setfog(10, 900, 0.25f, 0.5f, 0.75f);
    fogstate before = fogstate::read();
    // With skyboxglare the sky covers the screen, so the colour is not
    // cleared, but the sky of a map without a sky box glows nowhere: no red
    // stays either way.
    for(int skyglare : { 1, 0 })
    {
        SCOPED_TRACE(skyglare);
        setintvar("skyboxglare", skyglare);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        formats.draws.clear();
        tracepasses = true;
        passtrace.shrink(0);
        drawglarescene();
        tracepasses = false;
        ASSERT_GE(passtrace.length(), 1);
        EXPECT_STREQ(passtrace[0], "rendergeometry");
        // The plain world adds no glare; the map model (whose white box
        // stands for what glows here) is drawn.
        int white = 0, red = 0, other = 0;
        for(int y = 0; y < GLWINDOWSIZE; y++)
            for(int x = 0; x < GLWINDOWSIZE; x++)
            {
                uint px = readpixel(x, y);
                white += px == 0xFFFFFF;
                red += px == 0xFF0000;
                other += px != 0 && px != 0xFFFFFF && px != 0xFF0000;
            }
        EXPECT_EQ(other, 0);
        EXPECT_GT(white, 0);
        EXPECT_EQ(red, 0);
        EXPECT_EQ(drawsat(100), 1);
        EXPECT_FALSE(glarepass);
        EXPECT_EQ(inrefraction, 0);
        fogstate::read().expectequal(before);
    }
    passtrace.shrink(0);
    endview();
}

TEST_F(offscreenviews, environmentmapfaceunderwaterisfogged)
{
    // A probe in a water-filled node looks along +y at a wall 100 units off,
    // beyond the water's fog; in air the wall itself shows.
    setintvar("waterfog", 20);
    const uchar *water = getwatercolour(MAT_WATER);
    for(bool wet : { true, false })
    {
        SCOPED_TRACE(wet ? "water" : "air");
        build(std::string("world 10; node 0 256 0 256 solid") + (wet ? "; node 0 0 0 256 mat water" : ""));
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        physbody *before = viewcamera;
        drawenvmapside(GLWINDOWSIZE, vec3(128, 156, 128), 0, 0, cubemapsides[3]);
        EXPECT_EQ(viewcamera, before);
        EXPECT_FALSE(offscreenscene);
        uint centre = readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2);
        EXPECT_EQ(closeto(centre, water[0], water[1], water[2], 8), wet) << std::hex << centre;
        EXPECT_NE(centre, 0xFF00FFu);
    }
    setintvar("waterfog", 150);
}

TEST_F(offscreenviews, modelpreviewputsfogandclearcolourback)
{
    setfog(10, 900, 0.25f, 0.5f, 0.75f);
    glClearColor(0.5f, 0.25f, 0.125f, 1);
    fogstate before = fogstate::read();
    physbody *camera = viewcamera;
    beginmodelpreview(true);
    EXPECT_TRUE(modelpreviewing && offscreenscene);
    EXPECT_NE(viewcamera, camera);
    EXPECT_EQ(viewcamera->position, vec3(0, 0, 0));
    EXPECT_EQ(fogstate::read().end, 1000000);
    EXPECT_EQ(readpixel(0, 0), 0u) << "cleared to black";
    endmodelpreview();
    fogstate::read().expectequal(before);
    float clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 0.5f);
    EXPECT_EQ(clear[1], 0.25f);
    EXPECT_EQ(clear[2], 0.125f);
    EXPECT_EQ(viewcamera, camera);
    EXPECT_FALSE(modelpreviewing || offscreenscene);
}
