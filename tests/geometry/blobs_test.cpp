// Blob shadows cut from the upward faces under a point: which faces take
// them, the height bands, the cache and the rings.
#include "engine/effects/blobsimpl.h"
#include "engine/platform/platform.h"
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "worldbuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct blobs : ::testing::Test
{
    int saved[6] = { ::blobs, blobintensity, blobdyntris, blobheight, blobfadelow, blobfadehigh };
    void SetUp() override
    {
        ::blobs = 1;
        blobintensity = 60;
        elapsedmillis = 1000;
        staleblobs();
        elapsedmillis = 1001;
        initblobs(-1, false);
    }
    void TearDown() override
    {
        ::blobs = saved[0];
        blobintensity = saved[1];
        blobdyntris = saved[2];
        blobheight = saved[3];
        blobfadelow = saved[4];
        blobfadehigh = saved[5];
        initblobs(-1, false);
        newworld(10);
    }
    // The vertices of a blob, head and continuations.
    static std::vector<blobvert> vertsof(int type, const blobinfo *h)
    {
        const blobbuffer &b = blobbuffers[type];
        std::vector<blobvert> out;
        for(int r = int(h - b.bloblist);;)
        {
            const blobinfo &rec = b.bloblist[r];
            for(int i = rec.startvert; i < rec.endvert; i++) out.push_back(b.verts[i]);
            r = (r + 1) % b.maxblobs;
            if(r == b.endblob || b.bloblist[r].millis >= 0) break;
        }
        return out;
    }
};

// A floor of 64 at (64, 64) whose top lies at z 64 + 64 = 128, and a wall
// face (+x) of another leaf beside it.
const char *floorworld = "world 10; node 64 64 64 64 solid texall 1 vis 0x60; node 256 64 64 64 solid texall 1 vis 0x42";

TEST_F(blobs, blobsOffAllocateAndDrawNothing)
{
    ASSERT_TRUE(worldbuilt(floorworld));
    ::blobs = 0;
    initblobs(-1, false);
    int asked = blobshadowsdrawn;
    drawblobshadow(0, vec3(96, 96, 130), 8, 1);
    drawblobshadow(1, vec3(96, 96, 130), 8, 1);
    endblobs();
    EXPECT_EQ(blobshadowsdrawn, asked + 2);
    EXPECT_EQ(blobbuffers[0].bloblist, nullptr);
    EXPECT_EQ(blobbuffers[1].bloblist, nullptr);
    EXPECT_EQ(findblob(0, vec3(96, 96, 130), 8, 1), nullptr);
}

TEST_F(blobs, floorsTakeTheBandsAndWallsNothing)
{
    ASSERT_TRUE(worldbuilt(floorworld));
    // Height of the point over the floor at 128, and the alpha the floor gets
    // (60 % of 255 is 153 at full strength; the lower band is 8 deep).
    struct { float above; int alpha; } cases[] = {
        { 0, 153 }, { 20, 153 }, { 32, 153 }, { 36, 76 }, { 40, 0 }, { 41, -1 }, { -4, 76 }, { -9, -1 },
    };
    for(const auto &c : cases)
    {
        vec3 p(96, 96, 128 + c.above);
        const blobinfo *h = findblob(0, p, 8, 1);
        ASSERT_NE(h, nullptr) << c.above;
        std::vector<blobvert> v = vertsof(0, h);
        if(c.alpha < 0)
        {
            EXPECT_TRUE(v.empty()) << c.above;
            continue;
        }
        ASSERT_FALSE(v.empty()) << c.above;
        for(const blobvert &q : v)
        {
            EXPECT_EQ(q.z, 128) << c.above;
            EXPECT_EQ(q.a, c.alpha) << c.above;
            EXPECT_TRUE(q.u >= 0 && q.u <= 1 && q.v >= 0 && q.v <= 1) << c.above;
        }
    }
    // Beside the wall: nothing on it.
    EXPECT_TRUE(vertsof(0, findblob(0, vec3(324, 96, 96), 8, 1)).empty());
}

TEST_F(blobs, glassTopsTakeBlobsAndDownwardGlassNever)
{
    // A glass cube of 64 in the air, its surfaces in the built regions: the
    // top lies 0.1 under z 128, the bottom 0.1 over z 64.
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 64 mat glass"));
    rebuildgeometry(false);
    // Bands deep enough to reach both the top and the bottom, and at the
    // edge so that the +x side lies in the box too.
    blobheight = 80;
    staleblobs();
    elapsedmillis++;
    struct { vec3 p; bool top; } cases[] = {
        { vec3(96, 96, 130), true }, { vec3(126, 96, 130), true }, { vec3(96, 126, 150), true },
        // Inside the cube, over the bottom alone.
        { vec3(96, 96, 90), false },
        // Under the cube: the bottom faces it, but looks down.
        { vec3(96, 96, 60), false },
    };
    for(const auto &c : cases)
    {
        const blobinfo *h = findblob(0, c.p, 8, 1);
        ASSERT_NE(h, nullptr) << c.p.x << " " << c.p.z;
        std::vector<blobvert> v = vertsof(0, h);
        EXPECT_EQ(v.empty(), !c.top) << c.p.x << " " << c.p.z;
        for(const blobvert &q : v)
        {
            EXPECT_NEAR(q.z, 127.9f, 1e-3f) << c.p.x << " " << c.p.z;
            EXPECT_EQ(q.a, 153) << c.p.x << " " << c.p.z;
        }
    }
}

TEST_F(blobs, fadeScalesTheFullAlpha)
{
    ASSERT_TRUE(worldbuilt(floorworld));
    const blobinfo *h = findblob(1, vec3(96, 96, 140), 8, 0.5f);
    for(const blobvert &q : vertsof(1, h)) EXPECT_EQ(q.a, 76);
}

TEST_F(blobs, cachedBlobsAreRebuiltOnlyWhenStale)
{
    ASSERT_TRUE(worldbuilt(floorworld));
    vec3 p(96, 96, 140);
    int built = blobsbuilt, refaded = blobsrefaded;
    const blobinfo *h = findblob(0, p, 8, 1);
    EXPECT_EQ(findblob(0, p, 8, 1), h);
    EXPECT_EQ(blobsbuilt, built + 1);
    // A change of position or radius is another blob.
    findblob(0, vec3(96, 96, 141), 8, 1);
    findblob(0, p, 9, 1);
    EXPECT_EQ(blobsbuilt, built + 3);

    // Refaded once per millisecond; fade 1 keeps the last alpha.
    findblob(0, p, 8, 0.4f);
    findblob(0, p, 8, 0.4f);
    EXPECT_EQ(blobsrefaded, refaded + 0);   // built in this millisecond
    elapsedmillis++;
    findblob(0, p, 8, 0.4f);
    findblob(0, p, 8, 0.4f);
    EXPECT_EQ(blobsrefaded, refaded + 1);
    h = findblob(0, p, 8, 1);
    for(const blobvert &q : vertsof(0, h)) EXPECT_EQ(q.a, 61);   // 60 % of 255 times 0.4

    // An edit stales it: rebuilt once, then cached again.
    elapsedmillis += 10;
    staleblobs();
    elapsedmillis++;
    built = blobsbuilt;
    findblob(0, p, 8, 1);
    findblob(0, p, 8, 1);
    EXPECT_EQ(blobsbuilt, built + 1);
    // So does a blob setting.
    setintvar("blobintensity", 50);
    elapsedmillis++;
    h = findblob(0, p, 8, 1);
    EXPECT_EQ(blobsbuilt, built + 2);
    for(const blobvert &q : vertsof(0, h)) EXPECT_EQ(q.a, 127);
}

TEST_F(blobs, ringsWrapWithIndicesInsideTheirRecords)
{
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 512 solid texall 1 vis 0x60"));
    blobdyntris = 65536;
    initblobs(1, false);
    const blobbuffer &b = blobbuffers[1];
    ASSERT_EQ(b.maxverts, 65535);
    // Each blob is one quad of four vertices: enough of them wrap the vertex ring.
    for(int i = 0; i < 17000; i++)
    {
        vec3 p(float(20 + i % 400), float(20 + (i / 400) % 400), 520 + float(i / 160000));
        ASSERT_NE(findblob(1, p, 4 + (i % 3) * 0.25f, 1), nullptr) << i;
    }
    EXPECT_LT(b.endvert, 4000);
    for(int r = b.startblob; r != b.endblob; r = (r + 1) % b.maxblobs)
    {
        const blobinfo &rec = b.bloblist[r];
        ASSERT_LE(rec.endvert, b.maxverts);
        for(int i = rec.startindex; i < rec.endindex; i++)
        {
            ASSERT_LT(b.indexes[i], b.maxverts);
            ASSERT_GE(b.indexes[i], rec.startvert);
            ASSERT_LT(b.indexes[i], rec.endvert);
        }
    }
}
} // namespace
