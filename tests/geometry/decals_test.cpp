// Decals cut out of the world's faces: placement onto floors, quarters of
// the texture, the rings and their limits, fading and expiry.
#include "engine/effects/decalsimpl.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "worldbuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
enum { SCORCH = 0, BLOOD = 1, BULLET = 2 };

// Four solid leaves of 16 whose tops make a floor from (16, 16) to (48, 48) at z 16.
const char *floorworld = "world 10; node 16 16 0 16 solid texall 1 vis 0x60; node 32 16 0 16 solid texall 1 vis 0x60;"
                         "node 16 32 0 16 solid texall 1 vis 0x60; node 32 32 0 16 solid texall 1 vis 0x60";

// A leaf of 64 at (64, 64, 64) whose top is a triangle.
std::string triangleworld()
{
    return "world 10; node 64 64 64 64 solid texall 1 vis 0x60 corner " + std::to_string(facecornerindex[5][1]) + " 4 4 8";
}

struct decals : ::testing::Test
{
    int savedtris = maxdecaltris, savedfade = decalfade, saveddecals = ::decals, saveddbg = dbgdec;
    void SetUp() override
    {
        gamemillis = 0;
        ::decals = 1;
        decalfade = 10000;
        usetris(256);
    }
    void TearDown() override
    {
        maxdecaltris = savedtris;
        decalfade = savedfade;
        ::decals = saveddecals;
        dbgdec = saveddbg;
        allocdecalbuffers();
        newworld(10);
    }
    void usetris(int n)
    {
        maxdecaltris = n;
        allocdecalbuffers();
    }
    static int live(const decalbuffer &b) { return (b.enddecal - b.startdecal + b.maxdecals) % b.maxdecals; }
    static const decalinfo &newest(const decalbuffer &b) { return b.decallist[(b.enddecal + b.maxdecals - 1) % b.maxdecals]; }
    static std::vector<decalvert> vertsof(const decalbuffer &b, const decalinfo &d)
    {
        std::vector<decalvert> out;
        for(int i = d.startvert; i != d.endvert; i = (i + 1) % b.maxverts) out.push_back(b.verts[i]);
        return out;
    }
    static void place(int kind, const vec3 &o, const vec3 &n, float radius, int info = 0)
    {
        placedecal(kind, o, n, radius, 255, 200, 100, info);
    }
};

TEST_F(decals, floorOfSeveralFacesIsCutToOneSquare)
{
    ASSERT_TRUE(worldbuilt(floorworld));
    dbgdec = 1;
    const decalbuffer &b = decalbuffers[BULLET];
    place(BULLET, vec3(32, 32, 16), vec3(0, 0, 1), 8);
    EXPECT_STREQ(getconsoleline(0).text, "tris = 8, verts = 24, total tris = 8");
    ASSERT_EQ(live(b), 1);
    std::vector<decalvert> v = vertsof(b, newest(b));
    ASSERT_EQ(v.size(), 24u);
    float area = 0;
    int quadrants = 0;
    for(size_t i = 0; i < v.size(); i += 3)
    {
        vec3 p[3];
        for(int k = 0; k < 3; k++)
        {
            const decalvert &q = v[i + k];
            p[k] = vec3(q.x, q.y, q.z);
            EXPECT_TRUE(q.x >= 24 && q.x <= 40 && q.y >= 24 && q.y <= 40 && q.z == 16) << q.x << " " << q.y << " " << q.z;
            EXPECT_NEAR(q.u, (q.x - 24) / 16, 1e-4f);
            EXPECT_NEAR(q.v, (40 - q.y) / 16, 1e-4f);   // v runs along tangent x normal
        }
        vec3 c = (p[0] + p[1] + p[2]) / 3;
        quadrants |= 1 << ((c.x > 32 ? 1 : 0) + (c.y > 32 ? 2 : 0));
        area += (p[1] - p[0]).cross(p[2] - p[0]).magnitude() / 2;
    }
    EXPECT_NEAR(area, 256, 1e-2f);
    EXPECT_EQ(quadrants, 0xF);

    // Facing away from every face: no triangle, no record, and still a line.
    place(BULLET, vec3(32, 32, 16), vec3(0, 0, -1), 8);
    EXPECT_STREQ(getconsoleline(0).text, "tris = 0, verts = 0, total tris = 8");
    EXPECT_EQ(live(b), 1);
    // Another kind, or decals off: nothing placed, though the request counts.
    int requests = decalsplaced();
    place(7, vec3(32, 32, 16), vec3(0, 0, 1), 8);
    ::decals = 0;
    place(BULLET, vec3(32, 32, 16), vec3(0, 0, 1), 8);
    EXPECT_EQ(decalsplaced(), requests + 2);
    EXPECT_EQ(live(b), 1);
    EXPECT_STREQ(getconsoleline(0).text, "tris = 0, verts = 0, total tris = 8");
}

TEST_F(decals, infoChoosesTheQuarterOfABloodTexture)
{
    ASSERT_TRUE(worldbuilt(floorworld));
    struct { int info; float ulo, vlo; } cases[] = { { 0, 0, 0 }, { 1, 0.5f, 0 }, { 2, 0, 0.5f }, { 3, 0.5f, 0.5f } };
    for(const auto &c : cases)
    {
        const decalbuffer &b = decalbuffers[BLOOD];
        place(BLOOD, vec3(32, 32, 16), vec3(0, 0, 1), 6, c.info);
        std::vector<decalvert> v = vertsof(b, newest(b));
        ASSERT_FALSE(v.empty());
        float umin = 9, umax = -9, vmin = 9, vmax = -9;
        for(const decalvert &q : v)
        {
            umin = std::min(umin, q.u); umax = std::max(umax, q.u);
            vmin = std::min(vmin, q.v); vmax = std::max(vmax, q.v);
        }
        // The floor holds the whole square at any turn, so it spans the quarter.
        EXPECT_NEAR(umin, c.ulo, 1e-3f) << c.info;
        EXPECT_NEAR(umax, c.ulo + 0.5f, 1e-3f) << c.info;
        EXPECT_NEAR(vmin, c.vlo, 1e-3f) << c.info;
        EXPECT_NEAR(vmax, c.vlo + 0.5f, 1e-3f) << c.info;
    }
}

TEST_F(decals, aScorchOverAnInnerCornerMarksBothFaces)
{
    // A floor at z 128 from x 64 to 128, and the -x face of a leaf on it at x 128.
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 64 solid texall 1 vis 0x60; node 128 64 128 64 solid texall 1 vis 0x41"));
    const decalbuffer &b = decalbuffers[SCORCH];
    // Turned at random, the square reaches 8 * sqrt(2) from the point.
    place(SCORCH, vec3(128, 96, 128), vec3(-1, 0, 1).normalized(), 8);
    ASSERT_EQ(live(b), 1);
    int floor = 0, wall = 0;
    for(const decalvert &q : vertsof(b, newest(b)))
    {
        if(q.z == 128 && q.x < 128) floor++;
        else if(q.x == 128 && q.z > 128) wall++;
        EXPECT_TRUE(q.x >= 116 && q.x <= 128 && q.z >= 128 && q.z <= 140) << q.x << " " << q.z;
    }
    EXPECT_GE(floor, 3);
    EXPECT_GE(wall, 3);
}

TEST_F(decals, ringsHoldOneFewerThanTheirSize)
{
    ASSERT_TRUE(worldbuilt(triangleworld().c_str()));
    const decalbuffer &b = decalbuffers[BULLET];
    // Four records and room for four triangles: three decals at most.
    usetris(4);
    for(int i = 0; i < 5; i++)
    {
        gamemillis = i;
        place(BULLET, vec3(96, 96, 128), vec3(0, 0, 1), 40);
    }
    EXPECT_EQ(live(b), 3);
    EXPECT_EQ(b.decallist[b.startdecal].millis, 2);
    EXPECT_EQ((newest(b).endvert - newest(b).startvert + b.maxverts) % b.maxverts, 3);

    // One record: none is ever kept, and the next frame empties the vertices.
    usetris(1);
    place(BULLET, vec3(96, 96, 128), vec3(0, 0, 1), 40);
    EXPECT_EQ(live(b), 0);
    EXPECT_EQ(b.endvert, 3);
    EXPECT_EQ(b.availverts, 0);
    renderdecals(true);
    EXPECT_EQ(b.startvert, 0);
    EXPECT_EQ(b.endvert, 0);
    EXPECT_EQ(b.availverts, 3);
}

TEST_F(decals, aRingEmptiedWhilePlacingRecordsTheSlotsWritten)
{
    ASSERT_TRUE(worldbuilt(floorworld));
    const decalbuffer &b = decalbuffers[BULLET];
    // Room for 12 vertices: the first decal fills them with two faces.
    usetris(4);
    place(BULLET, vec3(32, 24, 16), vec3(0, 0, 1), 6);
    ASSERT_EQ(live(b), 1);
    ASSERT_EQ(b.availverts, 0);
    // The second frees the first before it writes, and so restarts at 0.
    place(BULLET, vec3(32, 32, 16), vec3(0, 0, 1), 6);
    ASSERT_EQ(live(b), 1);
    const decalinfo &d = newest(b);
    EXPECT_EQ(d.startvert, 0);
    EXPECT_EQ(d.endvert, b.endvert);
    EXPECT_EQ(b.startvert, 0);
    EXPECT_EQ(b.endvert, 12);
    for(const decalvert &q : vertsof(b, d)) EXPECT_TRUE(q.x >= 26 && q.x <= 38 && q.y >= 26 && q.y <= 38) << q.x << " " << q.y;
}

TEST_F(decals, aNormalAlongTheTangentRuleStaysFinite)
{
    // The +x side of a leaf, seen by a decal whose normal is (1, 1, -1) / sqrt(3).
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 64 solid texall 1 vis 0x42"));
    vec3 n = vec3(1, 1, -1).normalized();
    for(int kind : { SCORCH, BULLET })
    {
        const decalbuffer &b = decalbuffers[kind];
        place(kind, vec3(128, 96, 96), n, 8);
        ASSERT_EQ(live(b), 1) << kind;
        std::vector<decalvert> v = vertsof(b, newest(b));
        ASSERT_GE(v.size(), 3u);
        for(const decalvert &q : v)
            EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.u) &&
                        std::isfinite(q.v) && q.x == 128)
                << kind;
        // Cut to the square around the point, not the whole face.
        for(const decalvert &q : v) EXPECT_LE(vec3(q.x, q.y, q.z).dist(vec3(128, 96, 96)), 11.4f) << kind;
    }
}

TEST_F(decals, decalsFadeInStayFadeOutAndExpire)
{
    ASSERT_TRUE(worldbuilt(floorworld));
    place(BLOOD, vec3(32, 32, 16), vec3(0, 0, 1), 4);
    place(BULLET, vec3(32, 32, 16), vec3(0, 0, 1), 4);
    ::decals = 0;   // fading runs, nothing is drawn
    struct { int millis; int alpha; } steps[] = { { 5000, 255 }, { 10000, 255 }, { 10500, 128 }, { 10999, 0 } };
    for(const auto &s : steps)
    {
        gamemillis = s.millis;
        renderdecals(true);
        for(int kind : { BLOOD, BULLET })
        {
            const decalbuffer &b = decalbuffers[kind];
            ASSERT_EQ(live(b), 1) << s.millis;
            for(const decalvert &q : vertsof(b, newest(b))) EXPECT_EQ(q.a, s.alpha) << s.millis << " kind " << kind;
        }
        // Blood is darkened with its alpha once it fades.
        const decalvert &q = decalbuffers[BLOOD].verts[newest(decalbuffers[BLOOD]).startvert];
        EXPECT_EQ(q.g, s.alpha == 255 ? 200 : (200 * s.alpha) >> 8) << s.millis;
    }
    // A water view changes nothing.
    gamemillis = 10750;
    const decalbuffer &blood = decalbuffers[BLOOD];
    int start = blood.startvert, end = blood.endvert, avail = blood.availverts;
    renderdecals(false);
    EXPECT_EQ(blood.verts[blood.startvert].a, 0);
    EXPECT_EQ(blood.startvert, start);
    EXPECT_EQ(blood.endvert, end);
    EXPECT_EQ(blood.availverts, avail);
    gamemillis = 11000;
    renderdecals(true);
    EXPECT_EQ(live(blood), 0);
    EXPECT_EQ(live(decalbuffers[BULLET]), 0);
    EXPECT_EQ(blood.startvert, 0);
    EXPECT_EQ(blood.endvert, 0);
    EXPECT_EQ(blood.availverts, blood.maxverts - 3);

    // A scorch mark fades in over 500 ms, then is set to full strength once.
    ::decals = 1;
    place(SCORCH, vec3(32, 32, 16), vec3(0, 0, 1), 4);
    ::decals = 0;
    const decalbuffer &scorch = decalbuffers[SCORCH];
    struct { int millis; int alpha; } fadein[] = { { 11250, 128 }, { 11400, 204 }, { 11600, 255 } };
    for(const auto &s : fadein)
    {
        gamemillis = s.millis;
        renderdecals(true);
        for(const decalvert &q : vertsof(scorch, newest(scorch))) EXPECT_EQ(q.a, s.alpha) << s.millis;
    }
}
} // namespace
