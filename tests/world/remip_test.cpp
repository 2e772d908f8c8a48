// Remip and face merging over small worlds.
#include "entfixture.h"
#include "worldbuilder.h"

#include "engine/surface/surface.h"
#include "engine/world/world.h"

#include <algorithm>
#include <vector>

typedef worldfixture Remip;

// Every extension's surfaces and vertices, to tell whether a pass changed any.
struct surfacestate
{
    std::vector<const void *> extensions;
    std::vector<uint> words;
};
static void collect(const cube &c, surfacestate &s)
{
    s.extensions.push_back(c.extension);
    s.words.push_back(c.mergedfaces);
    if(c.extension) for(int o = 0; o < 6; o++) s.words.push_back(surfaceword(c.extension->facesurfaces[o]));
    if(c.childblock) for(int i = 0; i < 8; i++) collect(c.childblock[i], s);
}
// The geometry builder gives every drawn leaf its surfaces before faces merge.
static void givesurfaces(cube &c)
{
    if(c.childblock) for(int i = 0; i < 8; i++) givesurfaces(c.childblock[i]);
    else if(!isempty(c)) defaultsurfaces(c);
}
static void buildsurfaced(const char *world)
{
    newworld(10);
    ASSERT_TRUE(buildworld(world)) << world;
    for(int i = 0; i < 8; i++) givesurfaces(octreeroot[i]);
}

static surfacestate surfaces()
{
    surfacestate s;
    for(int i = 0; i < 8; i++) collect(octreeroot[i], s);
    return s;
}

TEST_F(Remip, EightEqualSolidChildrenBecomeOneLeaf)
{
    newworld(10);
    ASSERT_TRUE(buildworld("node 0 0 0 64 solid split"));
    int blocks = nodeblocks;
    ASSERT_EQ(blocks, 5); // root, 256, 128, 64 and the split
    run("remip");
    // The solid 64 cube climbs up to the root octant as a box in its corner.
    EXPECT_EQ(nodeblocks, 1);
    const cube &c = octreeroot[0];
    EXPECT_EQ(c.childblock, nullptr);
    EXPECT_EQ(c.facewords[0], 0x10101010u);
    EXPECT_EQ(c.facewords[1], 0x10101010u);
    EXPECT_EQ(c.facewords[2], 0x10101010u);

    // A second pass finds nothing to do.
    surfacestate before = surfaces();
    remipall(true);
    surfacestate after = surfaces();
    EXPECT_EQ(before.extensions, after.extensions);
    EXPECT_EQ(before.words, after.words);
    EXPECT_EQ(nodeblocks, 1);
}

TEST_F(Remip, MaterialsAndVisibleTexturesDecide)
{
    struct { const char *world; bool merges; } cases[] =
    {
        { "node 0 0 0 32 solid split", true },
        { "node 0 0 0 32 solid split; node 16 0 0 16 mat alpha", false },   // one alpha child, not the first
        { "node 0 0 0 32 solid mat alpha split", true },                    // all alike
        { "node 0 0 0 32 solid mat noclip split; node 16 16 16 16 mat 0", false },
        { "node 0 0 0 32 solid split; node 16 16 16 16 tex 0 7", true },    // a hidden face differs
        { "node 0 0 0 32 solid split; node 16 16 16 16 tex 1 7", false },   // a visible face differs
        { "node 0 0 0 32 solid split; node 16 16 16 16 empty", false },     // no single leaf shape
        { "node 0 0 0 32 solid split; node 0 0 16 16 empty; node 16 0 16 16 empty; node 0 16 16 16 empty; node 16 16 16 16 empty", true },
    };
    for(const auto &c : cases)
    {
        newworld(10);
        ASSERT_TRUE(buildworld(c.world)) << c.world;
        remipall(true);
        // The leaf at the origin is 32 or larger exactly when the children merged.
        int size = 0;
        findcube(0, 0, 0, 0, nullptr, &size);
        EXPECT_EQ(size >= 32, c.merges) << c.world;
    }
}

TEST_F(Remip, MipvisRefusesPartlyVisibleSides)
{
    // Two of the four children on the high-x side are hidden behind a solid neighbour.
    const char *world = "node 0 0 0 32 solid split; node 32 0 0 16 solid; node 32 16 0 16 solid";
    for(int vis = 0; vis < 2; vis++)
    {
        newworld(10);
        ASSERT_TRUE(buildworld(world));
        setintvar("mipvis", vis);
        remipall(true);
        int size = 0;
        findcube(0, 0, 0, 0, nullptr, &size);
        EXPECT_EQ(size >= 32, vis == 0) << vis;
    }
    setintvar("mipvis", 0);
}

TEST_F(Remip, LargeLeavesAreSplitTo4096)
{
    newworld(14, true);
    remipall(true);
    for(int i = 0; i < 8; i++)
    {
        ASSERT_NE(octreeroot[i].childblock, nullptr);
        for(int k = 0; k < 8; k++) EXPECT_EQ(octreeroot[i].childblock[k].childblock, nullptr);
        EXPECT_TRUE(isentirelysolid(octreeroot[i]));
    }
}

TEST_F(Remip, FailedMergeLeavesTheParentSolidWithMippedTextures)
{
    newworld(10);
    ASSERT_TRUE(buildworld("node 0 0 0 32 solid texall 5 split; node 16 0 0 16 mat alpha"));
    remipall(true);
    const cube &c = findcube(0, 0, 0, -32);
    ASSERT_NE(c.childblock, nullptr);
    EXPECT_TRUE(isentirelysolid(c));
    for(int o = 0; o < 6; o++) EXPECT_EQ(c.facevslots[o], 5) << o;
}

typedef worldfixture FaceMerge;

TEST_F(FaceMerge, CoplanarNeighboursMergeIntoOneRectangle)
{
    buildsurfaced("node 0 0 0 8 solid; node 8 0 0 8 solid");
    mergeallfaces();
    cube &a = findcube(0, 0, 0, -8), &b = findcube(8, 0, 0, -8);
    // The top faces: one keeps the rectangle, the other is drawn by it.
    int o = 5;
    ASSERT_TRUE(a.mergedfaces & (1 << o));
    ASSERT_TRUE(b.mergedfaces & (1 << o));
    cube &keeper = a.extension && surfacevertcount(a.extension->facesurfaces[o]) ? a : b;
    cube &other = &keeper == &a ? b : a;
    ASSERT_NE(keeper.extension, nullptr);
    const facesurface &s = keeper.extension->facesurfaces[o];
    ASSERT_EQ(surfacevertcount(s), 4);
    EXPECT_EQ(s.vertinfo & 0x20, 0x20);
    ASSERT_NE(other.extension, nullptr);
    EXPECT_EQ(surfaceword(other.extension->facesurfaces[o]), uint(SURFACE_MERGEDAWAY));
    const facevert *v = &keeper.extension->facevertices()[s.firstvert];
    int minx = 1 << 20, maxx = -1;
    for(int k = 0; k < 4; k++)
    {
        EXPECT_EQ(v[k].z, 8 * 8) << k;
        minx = std::min(minx, int(v[k].x));
        maxx = std::max(maxx, int(v[k].x));
    }
    EXPECT_EQ(minx, 0);
    EXPECT_EQ(maxx, 16 * 8);
    // The faces between them are hidden and the far ends are single faces.
    EXPECT_FALSE(a.mergedfaces & 1);

    // A second pass stores nothing new.
    surfacestate before = surfaces();
    mergeallfaces();
    surfacestate after = surfaces();
    EXPECT_EQ(before.extensions, after.extensions);
    EXPECT_EQ(before.words, after.words);

    // Undoing the merges gives the default surfaces back.
    dropmerges(octreeroot[0], false);
    EXPECT_EQ(a.mergedfaces, 0);
    EXPECT_EQ(surfaceword(keeper.extension->facesurfaces[o]), uint(SURFACE_DEFAULT));
}

TEST_F(FaceMerge, DifferentTexturesOrAlphaNeverGroup)
{
    const char *worlds[] =
    {
        "node 0 0 0 8 solid; node 8 0 0 8 solid tex 5 3",
        "node 0 0 0 8 solid; node 8 0 0 8 solid mat alpha",
    };
    for(const char *w : worlds)
    {
        newworld(10);
        ASSERT_TRUE(buildworld(w));
        mergeallfaces();
        EXPECT_FALSE(findcube(0, 0, 0, -8).mergedfaces & (1 << 5)) << w;
        EXPECT_FALSE(findcube(8, 0, 0, -8).mergedfaces & (1 << 5)) << w;
    }
    // Faces of root-block nodes are never grouped.
    newworld(10);
    ASSERT_TRUE(buildworld("node 0 0 0 512 solid; node 512 0 0 512 solid"));
    mergeallfaces();
    EXPECT_EQ(octreeroot[0].mergedfaces, 0);
}

TEST_F(FaceMerge, AnLShapeStaysTwoPolygons)
{
    // Three squares in an L: the union of all three is not convex.
    buildsurfaced("node 0 0 0 8 solid; node 8 0 0 8 solid; node 0 8 0 8 solid");
    mergeallfaces();
    int polys = 0, away = 0;
    for(ivec3 p : { ivec3(0, 0, 0), ivec3(8, 0, 0), ivec3(0, 8, 0) })
    {
        cube &c = findcube(p.x, p.y, p.z, -8);
        if(!(c.mergedfaces & (1 << 5))) { polys++; continue; }
        ASSERT_NE(c.extension, nullptr);
        if(surfacevertcount(c.extension->facesurfaces[5])) polys++;
        else away++;
    }
    EXPECT_EQ(polys, 2);
    EXPECT_EQ(away, 1);
}

TEST_F(FaceMerge, APlaneAlongItsOwnAxisIsNotStored)
{
    // The depth of each vertex is solved from the plane; a plane whose normal
    // has no part along the face's axis gives none, and the face keeps its own.
    buildsurfaced("node 0 0 0 8 solid");
    cube &c = findcube(0, 0, 0, -8);
    mergepolygon p;
    p.node = &c;
    p.count = 4;
    p.changed = true;
    p.points[0] = { 0, 0 };
    p.points[1] = { 64, 0 };
    p.points[2] = { 64, 64 };
    p.points[3] = { 0, 64 };
    setmergedface(c, 0, ivec3(0, 0, 1), -64, p);
    EXPECT_EQ(c.mergedfaces, 0);
    EXPECT_EQ(surfaceword(c.extension->facesurfaces[0]), uint(SURFACE_DEFAULT));
    // The same polygon on its proper plane is stored with its depth solved.
    setmergedface(c, 1, ivec3(1, 0, 0), -64, p);
    EXPECT_EQ(c.mergedfaces, 2);
    ASSERT_EQ(surfacevertcount(c.extension->facesurfaces[1]), 4);
    EXPECT_EQ(c.extension->facevertices()[c.extension->facesurfaces[1].firstvert].x, 64);
}
