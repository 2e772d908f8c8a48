// Face surface records: vertex runs kept in face order as faces change,
// clearing lightmaps, and the upgrade of old blended faces.
#include "engine/light/lightmapsimpl.h"
#include "engine/world/world.h"
#include "tests/world/worldbuilder.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace
{
// A leaf without extension, freed at the end.
struct barenode
{
    cube c;
    barenode()
    {
        // The zeroed cube has a null extension, so the first setsurface or defaultsurfaces call on
        // it has to create one.
        memset(&c, 0, sizeof(c));
        solidfaces(c);
    }
    ~barenode() { freecubeextra(c); }
};

// Vertices whose x numbers them from first, so moves can be followed.
void numbered(facevert *v, int n, int first)
{
    // Each field gets its own offset, so a copy that mixes up fields or vertices shows at once.
    // With first 10, vertex 2 holds x 12, u 112, v 212 and normal 312.
    for(int k = 0; k < n; k++)
    {
        v[k] = facevert();
        v[k].x = ushort(first + k);
        v[k].u = ushort(100 + first + k);
        v[k].v = ushort(200 + first + k);
        v[k].normal = ushort(300 + first + k);
    }
}

// Packs a record: the lightmap id goes into the low byte and 0x20 plus the vertex count into the
// top one, vertinfo. withverts(9, 4) gives 0x24000009, which is lmid[0] 9 and vertinfo 0x24. The
// count must stay below 16 or it runs into the layer flags, and firstvert starts at 0, so callers
// set it afterwards when the run lies elsewhere.
facesurface withverts(int lmid, int n) { return makesurface(uint(lmid) | (uint(0x20 | n) << 24)); }

// The face's run as the x values of its vertices.
std::vector<int> runof(const cube &c, int o)
{
    const facesurface &s = c.extension->facesurfaces[o];
    std::vector<int> xs;
    // The count in vertinfo is for one set. Bit 0x80 says a second set follows directly behind the
    // first, so a record with count 2 and that bit owns four vertices.
    int n = surfacevertcount(s) * (s.vertinfo & 0x80 ? 2 : 1);
    for(int k = 0; k < n; k++) xs.push_back(c.extension->facevertices()[s.firstvert + k].x);
    return xs;
}

std::vector<int> range(int first, int n)
{
    std::vector<int> xs;
    for(int k = 0; k < n; k++) xs.push_back(first + k);
    return xs;
}

// A leaf without an extension gets one with room for exactly the vertices handed in. The five
// other records come out as zero words, not as SURFACE_DEFAULT.
TEST(surfaces, firstrunmakestheextension)
{
    barenode b;
    facevert v[4];
    numbered(v, 4, 1);
    setsurface(b.c, 3, withverts(9, 4), v, 4);
    ASSERT_TRUE(b.c.extension);
    EXPECT_EQ(b.c.extension->vertexcapacity, 4);
    for(int o = 0; o < 6; o++)
    {
        if(o != 3) { EXPECT_EQ(surfaceword(b.c.extension->facesurfaces[o]), 0u) << o; }
    }
    EXPECT_EQ(b.c.extension->facesurfaces[3].lmid[0], 9);
    EXPECT_EQ(b.c.extension->facesurfaces[3].firstvert, 0);
    EXPECT_EQ(runof(b.c, 3), range(1, 4));
}

// Faces 0 and 5 with runs at 0..3 and 8..11 of a capacity of 12.
void gappednode(cube &c)
{
    // Slots 4 to 7 belong to no face, which leaves a gap of four between the two runs. As
    // numbering starts at 10, face 0 reads 10 to 13 and face 5 reads 18 to 21, and those values
    // identify the runs after a move.
    facesurface surfs[6];
    for(int o = 0; o < 6; o++) surfs[o] = makesurface(SURFACE_DEFAULT);
    surfs[0] = withverts(6, 4);
    surfs[5] = withverts(7, 4);
    surfs[5].firstvert = 8;
    facevert v[12];
    numbered(v, 12, 10);
    setsurfaces(c, surfs, v, 12);
}

// Face 2 comes between 0 and 5 in face order, and its four vertices fill slots 4 to 7 exactly.
TEST(surfaces, runfittingthegapmovesnothing)
{
    barenode b;
    gappednode(b.c);
    cubeextra *before = b.c.extension;
    facevert v[4];
    numbered(v, 4, 50);
    setsurface(b.c, 2, withverts(8, 4), v, 4);
    // An unchanged pointer shows that the run was written in place and the extension was not
    // allocated again.
    EXPECT_EQ(b.c.extension, before);
    EXPECT_EQ(b.c.extension->vertexcapacity, 12);
    EXPECT_EQ(b.c.extension->facesurfaces[2].firstvert, 4);
    EXPECT_EQ(runof(b.c, 0), range(10, 4));
    EXPECT_EQ(runof(b.c, 2), range(50, 4));
    EXPECT_EQ(runof(b.c, 5), range(18, 4));
}

// The runs need 4 + 5 + 4 = 13 slots and there are 12. The new extension has no slack, and the
// runs are packed in face order at 0, 4 and 9.
TEST(surfaces, runtoolargegrowstheextensionexactly)
{
    barenode b;
    gappednode(b.c);
    facevert v[5];
    numbered(v, 5, 50);
    setsurface(b.c, 2, withverts(8, 5), v, 5);
    // Taken after the call, because setsurface replaces the extension when it grows and an earlier
    // reference would dangle.
    const cubeextra &e = *b.c.extension;
    EXPECT_EQ(e.vertexcapacity, 13);
    EXPECT_EQ(e.facesurfaces[0].firstvert, 0);
    EXPECT_EQ(e.facesurfaces[2].firstvert, 4);
    EXPECT_EQ(e.facesurfaces[5].firstvert, 9);
    EXPECT_EQ(runof(b.c, 0), range(10, 4));
    EXPECT_EQ(runof(b.c, 2), range(50, 5));
    EXPECT_EQ(runof(b.c, 5), range(18, 4));
    EXPECT_EQ(e.facesurfaces[5].lmid[0], 7);
}

TEST(surfaces, runsmovewithinthecapacityinfaceorder)
{
    // Capacity 12; three vertices on face 3 need 2 + 3 + 2 = 7. Face 1's run
    // moves down to 0 when it leaves a gap; face 4's moves up, to end at 7,
    // only when the new run would overlap it.
    const struct { int first1, first4, expect1, expect3, expect4; } cases[] = {
        { 6, 8, 0, 2, 8 },
        { 0, 3, 0, 2, 5 },
        { 4, 6, 0, 2, 6 },
    };
    // In the second case face 1 stays at 0 and 1, the new run takes 2 to 4, and face 4 at 3 would
    // overlap it, so it moves to 7 - 2 = 5. In the third case the new run ends at 4, before face
    // 4's start at 6, so face 4 stays.
    for(const auto &k : cases)
    {
        barenode b;
        facesurface surfs[6] = {};
        surfs[1] = withverts(6, 2);
        surfs[1].firstvert = uchar(k.first1);
        surfs[4] = withverts(7, 2);
        surfs[4].firstvert = uchar(k.first4);
        facevert v[12];
        // Numbering from 0 makes x equal to the slot a vertex started in. That is why the runs are
        // later compared with first1 and first4: the place may change, the contents may not.
        numbered(v, 12, 0);
        setsurfaces(b.c, surfs, v, 12);
        facevert n[3];
        numbered(n, 3, 40);
        setsurface(b.c, 3, withverts(8, 3), n, 3);
        const cubeextra &e = *b.c.extension;
        EXPECT_EQ(e.vertexcapacity, 12);
        EXPECT_EQ(e.facesurfaces[1].firstvert, k.expect1) << k.first1;
        EXPECT_EQ(e.facesurfaces[3].firstvert, k.expect3) << k.first1;
        EXPECT_EQ(e.facesurfaces[4].firstvert, k.expect4) << k.first1;
        EXPECT_EQ(runof(b.c, 1), range(k.first1, 2));
        EXPECT_EQ(runof(b.c, 3), range(40, 3));
        EXPECT_EQ(runof(b.c, 4), range(k.first4, 2));
    }
}

// The space a face takes is its whole run, not the count in vertinfo: two corners in two sets
// occupy four slots.
TEST(surfaces, twovertexsetscountdouble)
{
    barenode b;
    gappednode(b.c);
    facesurface s = withverts(8, 2);
    s.vertinfo |= 0x80;
    facevert v[4];
    numbered(v, 4, 60);
    // The last argument is the length of the whole run, both sets together, and here fills the gap
    // at 4 to 7.
    setsurface(b.c, 1, s, v, 4);
    EXPECT_EQ(b.c.extension->facesurfaces[1].firstvert, 4);
    EXPECT_EQ(runof(b.c, 1), range(60, 4));
    // Face 3 now finds no room between faces 1 and 5: 4 + 4 + 1 + 4 = 13.
    facevert w[1];
    numbered(w, 1, 70);
    // Face 3 has to start at 8, where face 5 begins, and would push face 5 to 9..12, past the
    // capacity of 12. The extension grows by one slot and the three older runs must survive the
    // copy.
    setsurface(b.c, 3, withverts(9, 1), w, 1);
    EXPECT_EQ(b.c.extension->vertexcapacity, 13);
    EXPECT_EQ(runof(b.c, 0), range(10, 4));
    EXPECT_EQ(runof(b.c, 1), range(60, 4));
    EXPECT_EQ(runof(b.c, 3), range(70, 1));
    EXPECT_EQ(runof(b.c, 5), range(18, 4));
}

TEST(surfaces, withoutverticestherunisonlyreserved)
{
    barenode b;
    gappednode(b.c);
    // With a null vertex pointer the record is stored and its run placed, but nothing is written
    // to the slots. Face 0 therefore still shows its old vertices 10 to 13, and a caller who wants
    // others has to fill them in afterwards.
    setsurface(b.c, 0, withverts(11, 4), nullptr, 4);
    EXPECT_EQ(b.c.extension->facesurfaces[0].lmid[0], 11);
    EXPECT_EQ(runof(b.c, 0), range(10, 4));
}

TEST(surfaces, clearinglightmaps)
{
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 256 split"));
    cube &leaf = worldnode(0, 0, 0, 128);
    facevert v[12];
    numbered(v, 12, 1);
    facesurface surfs[6];
    for(int o = 0; o < 6; o++) surfs[o] = makesurface(SURFACE_DEFAULT);
    surfs[0] = withverts(7, 4);                         // lit, not merged
    surfs[1] = withverts(8, 4);                         // merged, two sets
    surfs[1].vertinfo |= 0x80;
    surfs[1].firstvert = 4;
    surfs[2] = makesurface(0x20000000u | (3u << 16));   // already cleared
    surfs[3] = withverts(0, 0);                         // ids 0, flags only
    // Both layer flags are set without any lightmap. Clearing has to reduce this to 0x20 as well,
    // so having ids of 0 is not enough for a record to be left alone.
    surfs[3].vertinfo = 0x60;
    setsurfaces(leaf, surfs, v, 12);
    // Bit 1 marks face 1 as merged. A merged face must keep its vertices when its lightmap goes,
    // while the unmerged face 0 loses its run and ends with a count of 0.
    leaf.mergedfaces = 1 << 1;
    clearsurfacelightmaps(octreeroot);
    const facesurface *s = leaf.extension->facesurfaces;
    EXPECT_EQ(s[0].vertinfo, 0x20);
    EXPECT_EQ(s[0].lmid[0], 0);
    EXPECT_EQ(s[0].lmid[1], 0);
    // 0xA4 becomes 0x24: the second set is dropped, the four corners stay.
    EXPECT_EQ(s[1].vertinfo, 0x24);
    EXPECT_EQ(s[1].lmid[0], 0);
    // The 3 in the third byte has to survive, since a record that already has vertinfo 0x20 and
    // ids 0 is not rewritten.
    EXPECT_EQ(surfaceword(s[2]), 0x20000000u | (3u << 16));
    EXPECT_EQ(s[3].vertinfo, 0x20);
    // The default record is a bright lightmap: cleared to ambient.
    EXPECT_EQ(surfaceword(s[4]), 0x20000000u);
    // Face 1's run starts at slot 4 and numbering began at 1, so its x values are 5 to 8.
    // Positions stay, while lightmap coordinates and normals go to 0.
    const facevert *mv = &leaf.extension->facevertices()[s[1].firstvert];
    for(int k = 0; k < 4; k++)
    {
        EXPECT_EQ(mv[k].x, 5 + k);
        EXPECT_EQ(mv[k].u, 0);
        EXPECT_EQ(mv[k].v, 0);
        EXPECT_EQ(mv[k].normal, 0);
    }
    // The leaf belongs to the global world, not to this test, so the merge flag set by hand is
    // taken back.
    leaf.mergedfaces = 0;
}

TEST(surfaces, defaultsurfacesonabarenode)
{
    barenode b;
    defaultsurfaces(b.c);
    ASSERT_TRUE(b.c.extension);
    EXPECT_EQ(b.c.extension->vertexcapacity, 0);
    for(int o = 0; o < 6; o++) EXPECT_EQ(surfaceword(b.c.extension->facesurfaces[o]), uint(SURFACE_DEFAULT));
}

// A floor quad of the node at (0, 0, 0) of 64 with four vertices and
// lightmap lmid; returns the stored record.
const facesurface &quadfloor(int lmid)
{
    cube &c = worldnode(0, 0, 0, 64);
    facevert v[4];
    ivec3 corners[4];
    facecorners(c, 5, corners);
    for(int k = 0; k < 4; k++)
    {
        v[k] = facevert();
        v[k].x = ushort(corners[k].x * 64);
        v[k].y = ushort(corners[k].y * 64);
        v[k].z = ushort(corners[k].z * 64);
        // u comes out as 0, 0, 256 and 384. The shared texel is what makes a quad a candidate for
        // the upgrade, so in the test below only the exposure or the lightmap id can be the reason
        // that it is left alone.
        v[k].u = ushort(k < 2 ? 0 : 128 * k);   // vertices 0 and 1 share their lightmap texel
        v[k].v = 0;
    }
    setsurface(c, 5, withverts(lmid, 4), v, 4);
    // The reference points into the extension and is good only until a later setsurface replaces
    // it.
    return c.extension->facesurfaces[5];
}

TEST(surfaces, blendfixleavesexposedandunlitfacesalone)
{
    const struct { int lmid; const char *what; } cases[] = {
        { 9, "both triangles exposed" },
        { 5, "no page lightmap" },
    };
    for(const auto &k : cases)
    {
        ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 solid"));
        quadfloor(k.lmid);
        cube &c = worldnode(0, 0, 0, 64);
        // A copy, because the upgrade works on the stored vertices themselves and a pointer would
        // compare them with themselves.
        std::vector<facevert> before(c.extension->facevertices(), c.extension->facevertices() + 4);
        uint word = surfaceword(c.extension->facesurfaces[5]);
        fixblendsurfaces();
        EXPECT_EQ(surfaceword(c.extension->facesurfaces[5]), word) << k.what;
        EXPECT_EQ(memcmp(before.data(), c.extension->facevertices(), 4 * sizeof(facevert)), 0) << k.what;
    }
}

// The floor of the node at (0, 0, 0) of 64 under a node with one bottom
// corner lifted, so that one triangle of the floor is hidden: corner 1
// leaves the second triangle exposed, corner 0 the first one on the other
// diagonal. Vertices 0 and 1 share their lightmap texel; with two sets the
// second set's coordinates are the first's + 1000.
TEST(surfaces, blendfixkeepstheexposedtriangle)
{
    const struct
    {
        int corner;
        bool twosets, shared;
        // Lightmap data and positions are listed apart because they can come from different
        // vertices. With corner 0 lifted, the data of vertices 0, 1, 2 go onto the positions of 1,
        // 2, 3; with corner 1 lifted both come from 0, 2, 3. The case without a shared texel
        // expects no change and doesn't use these lists.
        int keep[3];     // old vertices whose lightmap data remain, in order
        int posfrom[3];  // old vertices whose positions they take
    } cases[] = {
        { 1, false, true, { 0, 2, 3 }, { 0, 2, 3 } },
        { 1, true, true, { 0, 2, 3 }, { 0, 2, 3 } },
        { 0, false, true, { 0, 1, 2 }, { 1, 2, 3 } },
        { 0, true, true, { 0, 1, 2 }, { 1, 2, 3 } },
        { 1, false, false, { 0, 1, 2 }, { 0, 1, 2 } },
    };
    for(const auto &k : cases)
    {
        std::string what = "corner " + std::to_string(k.corner) + (k.twosets ? ", two sets" : "") + (k.shared ? "" : ", no shared texel");
        ivec3 lifted = cubecorners[k.corner];
        std::string text = "world 10; node 0 0 0 64 solid; node 0 0 64 64 solid corner " + std::to_string(k.corner) + " " +
                           std::to_string(lifted.x) + " " + std::to_string(lifted.y) + " 8";
        ASSERT_TRUE(worldbuilt(text.c_str()));
        cube &c = worldnode(0, 0, 0, 64);
        ivec3 corners[4];
        facecorners(c, 5, corners);
        facevert v[8];
        for(int j = 0; j < 8; j++)
        {
            const ivec3 &p = corners[j & 3];
            v[j] = facevert();
            v[j].x = ushort(p.x * 64);
            v[j].y = ushort(p.y * 64);
            v[j].z = ushort(p.z * 64);
            // With a shared texel u is 0, 0, 257, 385, without one 1, 129, 257, 385. Adding 1000
            // for the second set and numbering the normals 1 to 8 makes it visible when data are
            // taken from the wrong set.
            v[j].u = ushort((j & 3) < 2 && k.shared ? 0 : 128 * (j & 3) + 1);
            v[j].v = ushort(j >= 4 ? 1000 : 0);
            v[j].u = ushort(v[j].u + (j >= 4 ? 1000 : 0));
            v[j].normal = ushort(j + 1);
        }
        facesurface s = withverts(9, 4);
        if(k.twosets) s.vertinfo |= 0x80;
        setsurface(c, 5, s, v, k.twosets ? 8 : 4);
        fixblendsurfaces();
        const facesurface &after = c.extension->facesurfaces[5];
        // Looked up after the upgrade through the new record, since both the run's length and its
        // start may have changed.
        const facevert *w = &c.extension->facevertices()[after.firstvert];
        if(!k.shared)
        {
            EXPECT_EQ(surfacevertcount(after), 4) << what;
            EXPECT_EQ(memcmp(w, v, 4 * sizeof(facevert)), 0) << what;
            continue;
        }
        // The count drops from 4 to 3 and the flags stay: 0x24 becomes 0x23, and 0xA4 with two
        // sets becomes 0xA3.
        EXPECT_EQ(after.vertinfo, (s.vertinfo & 0xF0) | 3) << what;
        for(int set = 0; set < (k.twosets ? 2 : 1); set++)
            for(int j = 0; j < 3; j++)
            {
                // Sets lie four vertices apart in the input but three apart in the result. For
                // corner 0, set 1, j 0, vertex w[3] must carry the data of v[4] at the position of
                // v[1]. Positions are read from the first set, as both sets have the same corners.
                const facevert &got = w[3 * set + j], &data = v[4 * set + k.keep[j]], &pos = v[k.posfrom[j]];
                EXPECT_EQ(got.u, data.u) << what << " set " << set << " vertex " << j;
                EXPECT_EQ(got.v, data.v) << what << " set " << set << " vertex " << j;
                EXPECT_EQ(got.normal, data.normal) << what << " set " << set << " vertex " << j;
                EXPECT_EQ(got.x, pos.x) << what << " set " << set << " vertex " << j;
                EXPECT_EQ(got.y, pos.y) << what << " set " << set << " vertex " << j;
            }
    }
}
}
