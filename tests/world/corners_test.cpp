// Node encoding: tables, corners, extensions and the face word tests.
#include "worldbuilder.h"

#include <gtest/gtest.h>

// Checks how a node's shape is packed into three words, one for each axis, and that the functions
// reading or changing it agree. A word holds four edges, one to a byte: the low nibble is where
// the edge starts and the high nibble where it ends, in eighths of the node. The first test pins
// the lookup tables; later ones write corners and read them back, or put hand-made words to the
// face tests. The last two cover what hangs off a node: its extension, which must survive growing,
// and its block of eight children, which a global count tracks.
static cube makeleaf(uint x, uint y, uint z)
{
    // Zeroing leaves no child block and no extension, so these leaves can be copied by value and
    // dropped without freeing anything.
    cube c = {};
    c.facewords[0] = x;
    c.facewords[1] = y;
    c.facewords[2] = z;
    return c;
}

static cube solidleaf() { return makeleaf(FACE_SOLID, FACE_SOLID, FACE_SOLID); }

TEST(OctreeTables, FaceCornersAndEdgesLieOnTheirSide)
{
    for(int o = 0; o < 6; o++)
    {
        int d = dimension(o);
        for(int k = 0; k < 4; k++)
        {
            EXPECT_EQ(facequads[o][k][d], 8 * dimcoord(o)) << "o " << o << " corner " << k;
            // Edge 4e + 2c + r lies at column bit c along columnaxis[e] and row bit r along rowaxis[e].
            int e = faceedges[o][k], dim = e >> 2, r = e & 1, c = (e >> 1) & 1;
            EXPECT_NE(dim, d);
            // An edge of this face runs along one of the other two axes, so d is either the row or
            // the column axis of dim. The matching bit then says which side of the node the edge
            // is on.
            int bitalongd = rowaxis[dim] == d ? r : c;
            EXPECT_EQ(bitalongd, dimcoord(o)) << "o " << o << " edge " << e;
        }
        // Edges 0, 1 run along the row axis, 2, 3 along the column axis.
        EXPECT_EQ(faceedges[o][0] >> 2, rowaxis[d]);
        EXPECT_EQ(faceedges[o][2] >> 2, columnaxis[d]);
    }
    // Every corner appears in exactly three faces.
    int uses[8] = {};
    // Six faces of four corners make 24 uses, three for each of the 8 corners.
    for(int o = 0; o < 6; o++) for(int k = 0; k < 4; k++) uses[facecornerindex[o][k]]++;
    for(int k = 0; k < 8; k++) EXPECT_EQ(uses[k], 3);
}

TEST(OctreeCorners, SolidNodeCornersAreAtTheirBits)
{
    cube c = solidleaf();
    for(int d = 0; d < 3; d++)
        for(int bits = 0; bits < 8; bits++)
        {
            int row = bits & 1, col = (bits >> 1) & 1, depth = bits >> 2;
            ivec3 p = getcubecorner(c, d, row, col, depth);
            EXPECT_EQ(p[d], 8 * depth);
            EXPECT_EQ(p[rowaxis[d]], 8 * row);
            EXPECT_EQ(p[columnaxis[d]], 8 * col);
        }
    for(int k = 0; k < 8; k++)
    {
        // Corners count in eighths of the node, so at size 32 one unit is 4 world units: a
        // coordinate of 8 lands 32 from the origin.
        vec3 p = cornerposition(c, ivec3(64, 128, 0), 32, k, false);
        EXPECT_FLOAT_EQ(p.x, 64 + cubecorners[k].x * 4);
        EXPECT_FLOAT_EQ(p.y, 128 + cubecorners[k].y * 4);
        EXPECT_FLOAT_EQ(p.z, cubecorners[k].z * 4);
    }
}

TEST(OctreeCorners, SetThenGetRoundTripsAndLeavesOtherCornersAlone)
{
    const ivec3 values[] = { ivec3(0, 0, 0), ivec3(8, 8, 8), ivec3(3, 5, 7), ivec3(8, 0, 4), ivec3(1, 8, 0) };
    // The second start gives the x and z edges differing ends, so a write that reached a
    // neighbour's nibble would show; in a solid node many nibbles are equal and could hide it.
    const cube starts[] = { solidleaf(), makeleaf(0x62514030, 0x80808080, 0x75318642) };
    for(const cube &start : starts)
        for(int d = 0; d < 3; d++)
            for(int bits = 0; bits < 8; bits++)
                for(const ivec3 &v : values)
                {
                    int row = bits & 1, col = (bits >> 1) & 1, depth = bits >> 2;
                    cube c = start;
                    ivec3 before[8];
                    for(int i = 0; i < 8; i++) before[i] = cornerbyindex(c, i);
                    setcubecorner(c, d, row, col, depth, v);
                    EXPECT_EQ(getcubecorner(c, d, row, col, depth), v);
                    // Child order has bit 0 for x, bit 1 for y and bit 2 for z, whatever axis d
                    // is. For d = 2 with row 1, column 0 and depth 1, self is 4 + 1 = 5, the
                    // corner at (8, 0, 8).
                    int self = 0;
                    self |= depth << d;
                    self |= row << rowaxis[d];
                    self |= col << columnaxis[d];
                    for(int i = 0; i < 8; i++)
                    {
                        if(i == self) EXPECT_EQ(cornerbyindex(c, i), v);
                        else EXPECT_EQ(cornerbyindex(c, i), before[i]) << "corner " << i << " moved";
                    }
                }
}

TEST(OctreeCorners, FaceCornersFollowTheCornerTable)
{
    cube c = solidleaf();
    setcornerbyindex(c, 7, ivec3(6, 5, 4)); // corner (8, 8, 8) in child order = cubecorners 3
    ivec3 v[4];
    facecorners(c, 1, v); // face +x: corners 3, 4, 7, 0
    EXPECT_EQ(v[0], ivec3(6, 5, 4));
    EXPECT_EQ(v[1], ivec3(8, 0, 8));
    EXPECT_EQ(v[2], ivec3(8, 0, 0));
    EXPECT_EQ(v[3], ivec3(8, 8, 0));
    // Size 16 makes a unit 2, so the moved corner (6, 5, 4) comes out at (12, 10, 8).
    vec3 p = cornerposition(c, ivec3(0, 0, 0), 16, 3, false);
    EXPECT_FLOAT_EQ(p.x, 12);
    EXPECT_FLOAT_EQ(p.y, 10);
    EXPECT_FLOAT_EQ(p.z, 8);
    // With the last argument true the moved corner is passed over, and x is the full node's 8 * 2
    // = 16.
    p = cornerposition(c, ivec3(0, 0, 0), 16, 3, true);
    EXPECT_FLOAT_EQ(p.x, 16);
}

TEST(OctreeFaces, FaceWordTests)
{
    struct row { const char *what; uint x, y, z; int o; bool flat, onside, offside, collapsed, hasarea; };
    // A flat face has its four corners at one depth; it is then on the node's side or off it,
    // while a sloped face is neither. In 0x40408080 the two edges at column 0 end at 8 and the two
    // at column 1 end at 4, so the top slopes. Squashing z leaves the x face on its side but
    // without height, hence collapsed and without area.
    const row rows[] = {
        { "solid low x", FACE_SOLID, FACE_SOLID, FACE_SOLID, 0, true, true, false, false, true },
        { "solid high z", FACE_SOLID, FACE_SOLID, FACE_SOLID, 5, true, true, false, false, true },
        { "top pushed to 4", FACE_SOLID, FACE_SOLID, 0x40404040, 5, true, false, true, false, true },
        { "bottom raised to 2", FACE_SOLID, FACE_SOLID, 0x82828282, 4, true, false, true, false, true },
        { "top slope 8..4", FACE_SOLID, FACE_SOLID, 0x40408080, 5, false, false, false, false, true },
        { "x face squashed flat in z", FACE_SOLID, FACE_SOLID, 0x00000000, 1, true, true, false, true, false },
        { "top with one corner down", FACE_SOLID, FACE_SOLID, 0x70808080, 5, false, false, false, false, true },
    };
    for(const row &r : rows)
    {
        cube c = makeleaf(r.x, r.y, r.z);
        SCOPED_TRACE(r.what);
        EXPECT_EQ(faceisflat(c, r.o), r.flat);
        EXPECT_EQ(faceonside(c, r.o), r.onside);
        EXPECT_EQ(faceoffside(c, r.o), r.offside);
        EXPECT_EQ(facecollapsed(c, r.o), r.collapsed);
        EXPECT_EQ(facehasarea(c, r.o), r.hasarea);
    }
    cube s = solidleaf();
    for(int o = 0; o < 6; o++)
    {
        EXPECT_TRUE(faceonside(s, o));
        EXPECT_FALSE(faceoffside(s, o));
        EXPECT_EQ(faceedgeword(s, o), FACE_SOLID);
        EXPECT_EQ(effectiveorient(s, o), o);
    }
}

TEST(OctreeFaces, EmptyAndSolidReadTheRightWords)
{
    // A zero x word alone makes a node empty, even beside solid y and z words; zero y and z words
    // under a solid x word do not.
    EXPECT_TRUE(isempty(makeleaf(0, FACE_SOLID, FACE_SOLID)));
    EXPECT_FALSE(isempty(makeleaf(FACE_SOLID, 0, 0)));
    EXPECT_FALSE(isentirelysolid(makeleaf(FACE_SOLID, FACE_SOLID, 0x80808070)));

    cube c = solidleaf();
    // The first word has edges from 0 to 8 and leaves the node alone. In 0x44444444 every edge
    // starts and ends at 4, so the node has no thickness and all its words are cleared.
    emptyifflat(c.facewords[2], c);
    EXPECT_TRUE(isentirelysolid(c));
    emptyifflat(0x44444444, c);
    EXPECT_TRUE(isempty(c));
    EXPECT_EQ(c.facewords[1], 0u);
}

TEST(OctreeFaces, CollapsedWhenOppositeCornersMeet)
{
    // Pull corner 3 of face +z (cubecorners 5, 4, 3, 2) onto corner 5: v0 = v2.
    cube c = solidleaf();
    setcornerbyindex(c, 7, ivec3(0, 0, 8)); // cubecorners 3 = child corner 7
    ivec3 v[4];
    facecorners(c, 5, v);
    // Guards the premise: with v0 and v2 at one point the outline runs out to v1 and v3 and back
    // along the same lines, enclosing nothing although v1 and v3 are still apart.
    ASSERT_EQ(v[0], v[2]);
    EXPECT_TRUE(facecollapsed(c, 5));
}

TEST(OctreeFaces, EffectiveOrientOfSquashedFaces)
{
    // A node squashed to zero height (z edges all 0x00) shows on its sides the
    // texture of its top (2e + 1); squashed at depth 8 (0x88), that of its bottom.
    cube low = makeleaf(FACE_SOLID, FACE_SOLID, 0x00000000);
    EXPECT_EQ(effectiveorient(low, 0), 5);
    cube high = makeleaf(FACE_SOLID, FACE_SOLID, 0x88888888);
    EXPECT_EQ(effectiveorient(high, 0), 4);
    // Not on its side: always itself.
    cube pushed = makeleaf(0x70707070, FACE_SOLID, 0x00000000);
    // The x edges end at 7, so face +x is off its side and keeps its own orientation although z is
    // squashed.
    EXPECT_EQ(effectiveorient(pushed, 1), 1);
}

TEST(OctreeExtension, ReserveGrowsAndKeepsContents)
{
    cube c = solidleaf();
    cubeextra *e = reservecubeextra(c, 4);
    ASSERT_EQ(e, c.extension);
    EXPECT_EQ(e->vertexcapacity, 4);
    EXPECT_EQ(e->tjointstart, -1);
    EXPECT_EQ(e->geometry, nullptr);
    for(int o = 0; o < 6; o++) EXPECT_EQ(surfaceword(e->facesurfaces[o]), 0u);
    // These values differ from the fresh ones checked above, so losing them when the extension
    // grows would show.
    e->facesurfaces[2] = makesurface(0x23000102);
    e->tjointstart = 7;
    for(int i = 0; i < 4; i++) e->facevertices()[i] = { ushort(i), 2, 3, 4, 5, 6 };

    EXPECT_EQ(reservecubeextra(c, 2), e) << "a smaller request keeps the extension";
    // Asking for more than the capacity of 4 makes the extension grow; from here on it is read
    // through g, not the earlier e.
    cubeextra *g = reservecubeextra(c, 10);
    EXPECT_EQ(g->vertexcapacity, 10);
    EXPECT_EQ(g->tjointstart, 7);
    EXPECT_EQ(surfaceword(g->facesurfaces[2]), 0x23000102u);
    for(int i = 0; i < 4; i++) EXPECT_EQ(g->facevertices()[i].x, i);

    facesurface s = makesurface(SURFACE_DEFAULT);
    EXPECT_EQ(s.lmid[0], 2);
    EXPECT_EQ(s.vertinfo, 0x20);
    // The vertex count is the low nibble of the top byte: 0x2F gives 15, the most it can hold.
    EXPECT_EQ(surfacevertcount(makesurface(0x2F000000)), 15);

    // The fresh extension takes the place of the one whose tjointstart was 7, so -1 is read again.
    swapcubeextra(c, makecubeextra(nullptr, 0));
    EXPECT_EQ(c.extension->tjointstart, -1);
    freecubeextra(c);
    EXPECT_EQ(c.extension, nullptr);
}

TEST(OctreeBlocks, NewChildrenAreFreshLeavesAndCounted)
{
    newworld(10);
    // Taken after newworld, since the count is global and the world's own blocks are in it; only
    // differences from here on matter.
    int before = nodeblocks;
    cube *b = newchildren(0x80808080, 0x0C);
    EXPECT_EQ(nodeblocks, before + 1);
    for(int i = 0; i < 8; i++)
    {
        EXPECT_EQ(b[i].childblock, nullptr);
        EXPECT_EQ(b[i].extension, nullptr);
        EXPECT_TRUE(isentirelysolid(b[i]));
        EXPECT_EQ(b[i].material, 0x0C);
        EXPECT_EQ(b[i].visibility, 0);
        for(int o = 0; o < 6; o++) EXPECT_EQ(b[i].facevslots[o], 1);
    }
    // Nothing here links the block into the world's tree, so the test has to free it itself, which
    // also brings the count back.
    freechildren(b);
    EXPECT_EQ(nodeblocks, before);
}
