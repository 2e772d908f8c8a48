// Sampling one surface's lightmap: the lights a surface gathers, the texel
// grid's size, the anti-aliasing filter, one-colour and ambient-only maps,
// the blur margin, bump directions of unlit texels and the alpha-only maps
// of blended surfaces.
#include "lightfixture.h"
#include "engine/editor/editor.h"
#include "engine/surface/surface.h"
#include "engine/world/world.h"

#include <cmath>

namespace
{
// A flat upward square (or rectangle) at height z: vertices in winding order.
struct flatface
{
    vec3 pos[4], normals[4];
    vec4 plane;
    facevert verts[4];
    flatface(float x, float y, float z, float sx, float sy)
    {
        pos[0] = vec3(x, y, z);
        pos[1] = vec3(x + sx, y, z);
        pos[2] = vec3(x + sx, y + sy, z);
        pos[3] = vec3(x, y + sy, z);
        for(vec3 &n : normals) n = vec3(0, 0, 1);
        plane = vec4(vec3(0, 0, 1), -z);
        for(facevert &v : verts) v.u = v.v = 0xBEEF;
    }
};

struct samplingfixture : lightfixture
{
    void SetUp() override
    {
        lightfixture::SetUp();
        setintvar("lightprecision", 32);
        setintvar("lightlod", 0);
        setintvar("lighterror", 8);
        setintvar("blurlms", 0);
        setintvar("adaptivesample", 2);
        setlightsettings(0, 0);
        worker->type = LM_PLAIN;
        worker->bpp = 3;
        worker->orient = 5;
        worker->rotate = 0;
    }
    void TearDown() override
    {
        setintvar("lightlod", 0);
        setintvar("blurlms", 0);
        setintvar("lmaa", 3);
        setintvar("lmshadows", 2);
        lightfixture::TearDown();
    }
    // Shadows and anti-aliasing levels in force.
    static void setlightsettings(int shadows, int aa)
    {
        setintvar("lmshadows", shadows);
        setintvar("lmaa", aa);
        setlightquality(0);
    }
    // The face's map; the worker's ring is emptied first.
    int build(flatface &f, bool alphaonly = false)
    {
        resetlightworker(*worker);
        return buildsurfacelightmap(*worker, &f.plane, 1, f.pos, f.normals, 4, f.verts, alphaonly);
    }
    // Lights in the worker's list, as gatherlights finds them for the face.
    bool gather(flatface &f, const ivec3 &origin, int size)
    {
        clearlightcache(-1);
        vslot &vs = vslotat(0);
        return gatherlights(*worker, origin, size, f.pos, f.normals, 4, vs.slot, vs);
    }
    const uchar *texel(int x, int y) const { return &worker->colourbuf[(y * worker->w + x) * worker->bpp]; }
    int brightest() const
    {
        int best = 0;
        for(int i = 0; i < worker->w * worker->h; i++) best = std::max(best, int(worker->colourbuf[i * worker->bpp]));
        return best;
    }
};
} // namespace

TEST_F(samplingfixture, gridsizefromprecisionandlod)
{
    ASSERT_TRUE(lightworld("world 10"));
    struct
    {
        float sx, sy;
        int lod, w, h;
    } cases[] = {
        { 1, 1, 0, 2, 2 },         // never fewer than 2 x 2
        { 1024, 16, 0, 128, 9 },   // never more than 128
        { 100, 7.9f, 0, 51, 5 },   // 16 / 32 texels per unit
        { 100, 7.9f, 3, 101, 9 },  // smaller extent below 8: twice the density
        { 100, 8.0f, 3, 51, 5 },   // at 8 the plain density
    };
    for(const auto &k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.sx << " x " << k.sy << " lod " << k.lod);
        setintvar("lightlod", k.lod);
        flatface f(200, 200, 100, k.sx, k.sy);
        EXPECT_EQ(build(f), 2) << "ambient only";
        EXPECT_EQ(worker->w, k.w);
        EXPECT_EQ(worker->h, k.h);
        EXPECT_EQ(f.verts[0].u, 0xBEEF) << "no coordinates without a map";
    }
}

TEST_F(samplingfixture, antialiasingweighsthecentre)
{
    // A white light of radius 100 exactly 20 above the centre texel of a
    // 64 x 64 face (33 x 33 texels, 2 units apart).
    ASSERT_TRUE(lightworld("world 10"));
    const float h = 20, R = 100, half = 1; // half a texel in units
    addlight(vec3(232, 232, 100 + h), int(R), 255, 255, 255);
    auto light = [&](float dx, float dy) {
        float d = sqrtf(dx * dx + dy * dy + h * h);
        return 255 * (1 - d / R) * (h / d);
    };
    float centre = light(0, 0), corner = light(half, half), edge = light(half, 0);
    float extra = light(0.3f * 2, 0.6f * 2);
    struct
    {
        int aa;
        float expect;
    } cases[] = {
        { 0, centre },
        { 1, (centre + 4 * corner) / 5 },
        { 2, (centre + 4 * corner + 4 * edge) / 9 },
        { 3, (5 * (centre + 4 * extra) / 5 + 4 * corner + 4 * edge) / 13 },
    };
    for(const auto &k : cases)
    {
        SCOPED_TRACE(k.aa);
        setlightsettings(0, k.aa);
        flatface f(200, 200, 100, 64, 64);
        ASSERT_TRUE(gather(f, ivec3(192, 192, 64), 64));
        ASSERT_EQ(worker->lights.length(), 1);
        ASSERT_EQ(build(f), 4);
        ASSERT_EQ(worker->w, 33);
        EXPECT_NEAR(texel(16, 16)[0], k.expect, 1.0f);
        EXPECT_EQ(brightest(), texel(16, 16)[0]);
    }
}

TEST_F(samplingfixture, onecolourmapsshrink)
{
    ASSERT_TRUE(lightworld("world 10"));
    // A light of unlimited reach high above: every texel within lighterror.
    int bright = addlight(vec3(216, 216, 900), 0, 100, 60, 40);
    flatface f(200, 200, 100, 32, 32);
    ASSERT_TRUE(gather(f, ivec3(192, 192, 64), 64));
    ASSERT_EQ(build(f), 4);
    EXPECT_EQ(worker->w, 1);
    EXPECT_EQ(worker->h, 1);
    EXPECT_EQ(worker->lastresult->w, 1);
    EXPECT_EQ(texel(0, 0)[0], 99);
    EXPECT_EQ(texel(0, 0)[1], 59);
    EXPECT_EQ(texel(0, 0)[2], 39);
    for(const facevert &v : f.verts)
    {
        EXPECT_EQ(v.u, 0);
        EXPECT_EQ(v.v, 0);
    }
    // Light within lighterror of ambient counts as none.
    ent(bright).type = ET_EMPTY;
    addlight(vec3(216, 216, 900), 0, 30, 30, 30);
    ASSERT_TRUE(gather(f, ivec3(192, 192, 64), 64));
    EXPECT_EQ(build(f), 2);
}

TEST_F(samplingfixture, blurmarginissampledandcutaway)
{
    // 18 x 10 units: 10 x 6 texels, sampled with a margin of 2 all round.
    ASSERT_TRUE(lightworld("world 10"));
    setintvar("blurlms", 2);
    setlightsettings(1, 0);
    addlight(vec3(209, 205, 120), 0, 255, 255, 255);
    flatface f(200, 200, 100, 18, 10);
    ASSERT_TRUE(gather(f, ivec3(192, 192, 64), 64));
    worker->shadowrays = 0;
    ASSERT_EQ(build(f), 4);
    EXPECT_EQ(worker->shadowrays, 14 * 10) << "one ray per texel of the extended grid";
    EXPECT_EQ(worker->w, 10);
    EXPECT_EQ(worker->h, 6);
    EXPECT_EQ(worker->lastresult->w, 10);
    EXPECT_EQ(worker->lastresult->h, 6);
    // Corners on the inner texels' centres, in 1/128 texel (rounded down).
    int maxu = 0, maxv = 0;
    for(const facevert &v : f.verts)
    {
        EXPECT_TRUE(v.u <= 1 || (v.u >= 9 * 128 - 1 && v.u <= 9 * 128)) << v.u;
        EXPECT_TRUE(v.v <= 1 || (v.v >= 5 * 128 - 1 && v.v <= 5 * 128)) << v.v;
        maxu = std::max(maxu, int(v.u));
        maxv = std::max(maxv, int(v.v));
    }
    EXPECT_GE(maxu, 9 * 128 - 1);
    EXPECT_GE(maxv, 5 * 128 - 1);
}

TEST_F(samplingfixture, unlitbumptexelpointsalongthenormal)
{
    ASSERT_TRUE(lightworld("world 10"));
    setlightsettings(0, 0);
    // A small light over the middle of a 64 x 64 bump-mapped face: its
    // corners are beyond its reach.
    addlight(vec3(232, 232, 110), 30, 255, 255, 255);
    flatface f(200, 200, 100, 64, 64);
    worker->type = LM_DIRECT;
    ASSERT_TRUE(gather(f, ivec3(192, 192, 64), 64));
    ASSERT_EQ(build(f), 4);
    ASSERT_EQ(worker->w, 33);
    ASSERT_NE(worker->normalbuf, nullptr);
    for(int i : { 0, 32, 32 * 33, 33 * 33 - 1 })
    {
        const uchar *d = &worker->normalbuf[3 * i];
        EXPECT_EQ(worker->colourbuf[3 * i], ambientcolor[0]);
        EXPECT_EQ(d[0], 128);
        EXPECT_EQ(d[1], 128);
        EXPECT_EQ(d[2], 255);
    }
    // Straight under the light, the direction is the normal's too.
    const uchar *d = &worker->normalbuf[3 * (16 * 33 + 16)];
    EXPECT_GT(worker->colourbuf[3 * (16 * 33 + 16)], 100);
    EXPECT_NEAR(d[0], 127, 1);
    EXPECT_NEAR(d[1], 127, 1);
    EXPECT_EQ(d[2], 255);
}

TEST_F(samplingfixture, gatheringlights)
{
    ASSERT_TRUE(lightworld("world 10"));
    flatface f(200, 200, 100, 32, 32);
    ivec3 o(192, 192, 64);
    // Ambient alone: nothing to light.
    EXPECT_FALSE(gather(f, o, 64));
    struct
    {
        vec3 at;
        int radius;
        bool taken;
    } cases[] = {
        { vec3(216, 216, 101), 0, true },     // unlimited reach, in front
        { vec3(900, 900, 1000), 0, true },    // ... at any distance
        { vec3(216, 216, 99), 0, false },     // behind the face
        { vec3(216, 216, 150), 64, true },
        { vec3(216, 216, 150), 40, false },   // the plane beyond its reach
        { vec3(216, 216, 101), -5, false },   // negative: reaches nothing
    };
    for(const auto &k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.at.x << " " << k.at.z << " r " << k.radius);
        int i = addlight(k.at, k.radius, 100, 100, 100);
        EXPECT_EQ(gather(f, o, 64), k.taken);
        EXPECT_EQ(worker->lights.length(), k.taken ? 1 : 0);
        ent(i).type = ET_EMPTY;
    }
    // Sky or sun above ambient light every face.
    setintvar("skylight", 0x404040);
    EXPECT_TRUE(gather(f, o, 64));
    setintvar("skylight", 0);
    setintvar("sunlight", 0x202020);
    EXPECT_TRUE(gather(f, o, 64));
    setintvar("sunlight", 0);

    // A cube larger than a light-cache cell scans every entity: this light
    // lies outside the cell of the cube's corner.
    flatface big(0, 0, 128, 128, 128);
    addlight(vec3(120, 120, 140), 50, 100, 100, 100);
    EXPECT_TRUE(gather(big, ivec3(0, 0, 0), 128));
    EXPECT_EQ(worker->lights.length(), 1);
    // Within a cell the cache's column lists it only where its reach falls.
    flatface small(0, 0, 64, 64, 64);
    EXPECT_FALSE(gather(small, ivec3(0, 0, 0), 64));
}

TEST_F(samplingfixture, ambientfaceofataskmakesnolightmap)
{
    ASSERT_TRUE(lightworld("world 10; node 64 64 64 64 solid texall 1"));
    cube &c = worldnode(64, 64, 64, 64);
    lighttask t;
    t.x = t.y = t.z = 64;
    t.size = 64;
    t.c = &c;
    for(int f = 0; f < 6; f++) t.faces |= uint(faceexposed(c, f, ivec3(64, 64, 64), 64, MAT_ALPHA, MAT_ALPHA)) << (4 * f);
    ASSERT_NE(t.faces, 0u);
    resetlightworker(*worker);
    EXPECT_EQ(processlighttask(*worker, t), LIGHTNORESULTS);
    EXPECT_EQ(worker->firstresult, nullptr);
    if(t.ext && t.ext != c.extension) free(t.ext);
}

TEST_F(samplingfixture, alphaonlymaps)
{
    ASSERT_TRUE(lightworld("world 10"));
    worker->type = LM_ALPHA;
    worker->bpp = 4;
    flatface f(200, 200, 100, 32, 32);
    // Nothing painted: 255 everywhere.
    findblendregion(*worker->blend, ivec3(192, 192, 64), 64);
    EXPECT_EQ(build(f, true), 2);
    EXPECT_EQ(f.verts[0].u, 0xBEEF);
    // Painted 0 over the whole face.
    fillblendregion(96, 96, 32, 32, 0);
    findblendregion(*worker->blend, ivec3(192, 192, 64), 64);
    EXPECT_EQ(build(f, true), 1);
    // Half painted: a map with alpha, in the full-bright grey.
    fillblendregion(108, 96, 20, 32, 255);
    findblendregion(*worker->blend, ivec3(192, 192, 64), 64);
    EXPECT_EQ(build(f, true), 5);
    EXPECT_EQ(worker->w, 17);
    EXPECT_EQ(texel(0, 0)[0], fullbrightlevel);
    fillblendregion(0, 0, 512, 512, 255);
    optimizeblendmap();
}
