// One view cell's computation: the encoding of its marks, the water test,
// and what the blockers hide in small worlds, checked against straight
// lines walked through the octree.
#include "pvstest.h"
#include "worldbuilder.h"
#include "maptest.h"

#include "engine/physics/physics.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "engine/map/map.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
typedef std::vector<uchar> bytes;

// A node array made by hand: node 0 the root.
struct handtree
{
    handtree()
    {
        pvsnodes.setsize(0);
        add();
    }
    ~handtree() { pvsnodes.setsize(0); }
    static int add(uchar flags = 0)
    {
        pvsnode &n = pvsnodes.add();
        memset(n.box, PVSNOBOX, 3);
        n.flags = flags;
        n.children = 0;
        return pvsnodes.length() - 1;
    }
    // Eight leaves under node p, hidden where bit i of hidden is set.
    static int split(int p, int hidden = 0)
    {
        int first = pvsnodes.length();
        for(int i = 0; i < 8; i++) add(hidden & (1 << i) ? PVS_HIDDEN : 0);
        pvsnodes[p].children = first;
        return first;
    }
};

// The records the worker writes for its copy of the node array.
bytes encoded(int leafsize = 0)
{
    pvsworker w;
    memcpy(w.nodes, pvsnodes.data, size_t(w.numnodes) * sizeof(pvsnode));
    if(leafsize) pvscompact(w, 0, mapsize, leafsize);
    w.outbuf.setsize(0);
    pvsencode(w, 0, -1);
    return bytes(w.outbuf.data, w.outbuf.data + w.outbuf.length());
}

bytes record(int mask, std::vector<int> children)
{
    bytes r = { uchar(mask) };
    for(int c : children) r.push_back(uchar(c));
    return r;
}
bytes join(std::vector<bytes> parts)
{
    bytes out;
    for(const bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
}

TEST(pvscell, encoding)
{
    newworld(10);
    {
        handtree t;
        EXPECT_EQ(encoded(), record(0xFF, { 0, 0, 0, 0, 0, 0, 0, 0 })) << "a root leaf";
        pvsnodes[0].flags = PVS_HIDDEN;
        EXPECT_EQ(encoded(), record(0xFF, { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF })) << "a hidden root leaf";
    }
    {
        // Child 0 has leaves only (two hidden): one byte of the root's record.
        // Child 5 is hidden with children: 0xFF. Child 6 holds a grandchild
        // with children: a record of its own one record on, whose child 1
        // is a byte again.
        handtree t;
        int c = handtree::split(0, 1 << 5);
        handtree::split(c + 0, 0x09);
        handtree::split(c + 5, 0xFF);
        int g = handtree::split(c + 6, 1 << 2);
        handtree::split(g + 1, 0x80);
        bytes want = join({ record(0xBF, { 0x09, 0, 0, 0, 0, 0xFF, 1, 0 }), record(0xFF, { 0, 0x80, 0xFF, 0, 0, 0, 0, 0 }) });
        EXPECT_EQ(encoded(), want);
        // A leaf size at or above the world: one record of the root alone.
        EXPECT_EQ(encoded(1024), record(0xFF, { 0, 0, 0, 0, 0, 0, 0, 0 }));
        EXPECT_EQ(encoded(4096), record(0xFF, { 0, 0, 0, 0, 0, 0, 0, 0 }));
    }
    {
        // Uniform subtrees collapse whatever their size; below the leaf size
        // a mixed one becomes a visible leaf.
        handtree t;
        int c = handtree::split(0);
        int g = handtree::split(c + 3, 0xFF);
        handtree::split(g + 4, 0xFF);
        int m = handtree::split(c + 4);
        handtree::split(m, 0x01);
        EXPECT_EQ(encoded(256), record(0xFF, { 0, 0, 0, 0xFF, 0, 0, 0, 0 }));
        EXPECT_EQ(encoded(64), join({ record(0xEF, { 0, 0, 0, 0xFF, 1, 0, 0, 0 }), record(0xFF, { 0x01, 0, 0, 0, 0, 0, 0, 0 }) }));
    }
}

TEST(pvscell, farChildRecordsReadAsVisible)
{
    newworld(12);
    handtree t;
    // Under root child 0 a tree of records 3 deep (1 + 8 + 64 + 512 records
    // with mixed leaves); root child 1 then starts 586 records on.
    int c = handtree::split(0);
    std::vector<int> level = { c };
    for(int depth = 0; depth < 4; depth++)
    {
        std::vector<int> next;
        for(int n : level)
        {
            int first = handtree::split(n);
            for(int i = 0; i < 8; i++) next.push_back(first + i);
        }
        level = next;
    }
    for(int n : level) handtree::split(n, 0x01);
    int far = handtree::split(c + 1);
    handtree::split(far + 2, 0x0F);
    handtree::split(far + 3);
    handtree::split(far + 3 + 0, 0);
    // Each child of child 0 holds 73 records: the fifth would start 293 on.
    bytes out = encoded();
    ASSERT_EQ(out.size(), 9u * (1 + 1 + 4 * 73));
    EXPECT_EQ(out[0], 0xFE) << "child 1 is a value";
    EXPECT_EQ(out[1], 1) << "child 0 follows at once";
    EXPECT_EQ(out[2], 0) << "child 1, 294 records on, reads as visible";
    EXPECT_EQ(record(out[9], { out[10], out[11], out[12], out[13], out[14], out[15], out[16], out[17] }),
              record(0xF0, { 1, 74, 147, 220, 0, 0, 0, 0 }));
}

TEST(pvscell, waterMaskLength)
{
    struct { uint mask; int length; } cases[] = {
        { 0, 0 }, { 1, 1 }, { 0xFF, 1 }, { 0x100, 2 }, { 0x00FF0000, 3 }, { 0x80000000u, 4 }, { 0xFFFFFFFFu, 4 },
    };
    for(const auto &c : cases) EXPECT_EQ(watermasklength(c.mask), c.length) << c.mask;
    // Stored little-endian ahead of the records.
    clearpvs();
    newworld(10);
    handtree t;
    pvsworker w;
    w.watermask = 0x80000000u;
    w.watermaskbytes = watermasklength(w.watermask);
    w.outbuf.setsize(0);
    for(uchar b : record(0xFF, { 0, 0, 0, 0, 0, 0, 0, 0 })) w.outbuf.add(b);
    int index = storeviewcell(w);
    bytes entry(pvsbytes.data + pvsentries[index].offset, pvsbytes.data + pvsentries[index].offset + pvsentries[index].length);
    EXPECT_EQ(entry, join({ { 0, 0, 0, 0x80 }, record(0xFF, { 0, 0, 0, 0, 0, 0, 0, 0 }) }));
    endpvsgeneration();
    clearpvs();
}

TEST(pvscell, waterPlanesHiddenOnlyWhenAllTheirSurfacesAre)
{
    newworld(10);
    handtree t;
    // Root cubes of 512: cube 0 hidden, the others visible.
    handtree::split(0, 0x01);
    auto surface = [](int x, int y, int z, int orient) {
        matsurface m = {};
        m.o = ivec3(x, y, z);
        m.csize = m.rsize = 16;
        m.material = MAT_WATER;
        m.orient = uchar(orient);
        return m;
    };
    matsurface inhidden = surface(10, 10, 100, 5), invisible = surface(600, 10, 100, 5), edge = surface(10, 10, 512, 5);
    // A waterfall facing +x whose box reaches x 510..512, in the hidden cube.
    matsurface fall = surface(512, 10, 10, 1);
    struct { const char *what; std::vector<const matsurface *> surfaces; bool waterfall, hidden; } cases[] = {
        { "no surfaces", {}, false, false },
        { "one in hidden space", { &inhidden }, false, true },
        { "one visible", { &inhidden, &invisible }, false, false },
        // Its box lies 2 below the top: in cube 0.
        { "on the middle", { &edge }, false, true },
        { "waterfall", { &fall }, true, true },
        { "waterfall visible", { &fall, &invisible }, true, false },
    };
    for(const auto &c : cases)
    {
        numwaterplanes = 1;
        waterplanes[0].height = c.waterfall ? -1 : 100;
        waterplanes[0].surfaces.setsize(0);
        waterfallsurfaces.setsize(0);
        for(const matsurface *m : c.surfaces) (c.waterfall ? waterfallsurfaces : waterplanes[0].surfaces).add(m);
        pvsworker w;
        memcpy(w.nodes, pvsnodes.data, size_t(w.numnodes) * sizeof(pvsnode));
        EXPECT_EQ(pvswatermask(w), c.hidden ? 1u : 0u) << c.what;
        // A hidden root hides every plane with surfaces.
        w.nodes[0].flags = PVS_HIDDEN;
        EXPECT_EQ(pvswatermask(w), c.surfaces.empty() ? 0u : 1u) << c.what;
    }
    numwaterplanes = 0;
    waterplanes[0].surfaces.setsize(0);
    waterfallsurfaces.setsize(0);
}

namespace
{
struct pvsrooms : pvsfixture
{
    static void generate(const std::string &world, int cellsize)
    {
        ASSERT_TRUE(worldbuilt(world.c_str()));
        rebuildgeometry(false);
        std::string command = "genpvs " + std::to_string(cellsize);
        evalint(command.c_str());
        ASSERT_GT(getnumpvs(), 0);
    }
    // A map of tools/makemaps.py, loaded from the home folder.
    static void generatemap(const char *name, int cellsize)
    {
        maphome();
        ASSERT_TRUE(readmap(name));
        std::string command = "genpvs " + std::to_string(cellsize);
        evalint(command.c_str());
        ASSERT_GT(getnumpvs(), 0);
    }
};

bool solidat(const vec3 &p)
{
    int x = int(floorf(p.x)), y = int(floorf(p.y)), z = int(floorf(p.z));
    if(x < 0 || y < 0 || z < 0 || x >= mapsize || y >= mapsize || z >= mapsize) return true;
    return isentirelysolid(findcube(x, y, z, -1));
}

// True when the segment crosses no solid unit of the world: the units it
// passes are walked one by one.
bool lineclear(const vec3 &from, const vec3 &to)
{
    int cell[3], last[3], step[3];
    float tmax[3], tdelta[3];
    for(int k = 0; k < 3; k++)
    {
        cell[k] = int(floorf(from[k]));
        last[k] = int(floorf(to[k]));
        float d = to[k] - from[k];
        step[k] = d > 0 ? 1 : -1;
        tdelta[k] = d != 0 ? fabsf(1 / d) : 2;
        float edge = d > 0 ? cell[k] + 1 - from[k] : from[k] - cell[k];
        tmax[k] = d != 0 ? edge * tdelta[k] : 2;
    }
    for(;;)
    {
        if(solidat(vec3(cell[0] + 0.5f, cell[1] + 0.5f, cell[2] + 0.5f))) return false;
        if(cell[0] == last[0] && cell[1] == last[1] && cell[2] == last[2]) return true;
        int k = tmax[0] < tmax[1] ? (tmax[0] < tmax[2] ? 0 : 2) : (tmax[1] < tmax[2] ? 1 : 2);
        if(tmax[k] > 1) return true;
        cell[k] += step[k];
        tmax[k] += tdelta[k];
    }
}

struct lcg
{
    uint state;
    float unit() { state = state * 1664525u + 1013904223u; return float(state >> 8) / float(1 << 24); }
    float in(float lo, float hi) { return lo + (hi - lo) * unit(); }
};

// A point strictly inside the cell.
vec3 cellpoint(const viewcell &c, lcg &r)
{
    return vec3(r.in(c.x + 0.01f, c.x + c.size - 0.01f), r.in(c.y + 0.01f, c.y + c.size - 0.01f),
                r.in(c.z + 0.01f, c.z + c.size - 0.01f));
}
vec3 centre(const viewcell &c) { return vec3(c.x + c.size / 2.0f, c.y + c.size / 2.0f, c.z + c.size / 2.0f); }

// Two rooms of 128 x 64 x 64 in a solid world of 512 behind a wall of 64.
const std::string tworooms = "world 9 solid; node 64 64 64 64 empty; node 128 64 64 64 empty;"
                             "node 256 64 64 64 empty; node 320 64 64 64 empty;";
// A tunnel of 4 x 4 through the wall at y, z 92..96.
std::string withhole()
{
    std::string s = tworooms;
    for(int x = 192; x < 256; x += 4) s += "node " + std::to_string(x) + " 92 92 4 empty;";
    return s;
}
bool inroom(const viewcell &c, int x0) { return c.x >= x0 && c.x < x0 + 128; }
}

TEST_F(pvsrooms, sealedRoomsHideEachOther)
{
    generate(tworooms, 32);
    std::vector<viewcell> cells = viewcells();
    int ina = 0;
    for(const viewcell &c : cells)
    {
        if(!inroom(c, 64) && !inroom(c, 256)) continue;
        int own = inroom(c, 64) ? 64 : 256, other = own == 64 ? 256 : 64;
        ina += own == 64;
        pickviewcell(centre(c));
        for(int x = 0; x < 128; x += 16) for(int y = 64; y < 128; y += 16) for(int z = 64; z < 128; z += 16)
        {
            EXPECT_TRUE(hiddenbypvs(ivec3(other + x, y, z), ivec3(16, 16, 16))) << c.x << " " << c.y << " " << c.z;
            EXPECT_FALSE(hiddenbypvs(ivec3(own + x, y, z), ivec3(16, 16, 16))) << c.x << " " << c.y << " " << c.z;
        }
    }
    EXPECT_GT(ina, 0);
}

TEST_F(pvsrooms, waterOfTheOtherRoomIsHidden)
{
    // Water 32 deep in room A (top at 96), 16 deep in room B (top at 80).
    std::string world = tworooms;
    auto water = [&](int x0, int size) {
        for(int x = x0; x < x0 + 128; x += size) for(int y = 64; y < 128; y += size)
            world += "node " + std::to_string(x) + " " + std::to_string(y) + " 64 " + std::to_string(size) + " mat water;";
    };
    water(64, 32);
    water(256, 16);
    generate(world, 32);
    ASSERT_EQ(numwaterplanes, 2);
    int cells = 0;
    for(const viewcell &c : viewcells())
    {
        if(!inroom(c, 64) && !inroom(c, 256)) continue;
        cells++;
        bool ina = inroom(c, 64);
        pickviewcell(centre(c));
        EXPECT_EQ(pvswateroccluded(96), !ina) << c.x << " " << c.y << " " << c.z;
        EXPECT_EQ(pvswateroccluded(80), ina) << c.x << " " << c.y << " " << c.z;
    }
    EXPECT_GT(cells, 8);
}

TEST_F(pvsrooms, boxesSeenThroughAHoleStayVisible)
{
    generate(withhole(), 32);
    lcg r = { 7 };
    int seen = 0;
    for(const viewcell &c : viewcells())
    {
        if(!inroom(c, 64)) continue;
        pickviewcell(centre(c));
        for(int i = 0; i < 1000; i++)
        {
            // From a point of the cell near the tunnel's line through a point
            // of the tunnel on into room B.
            vec3 from(r.in(c.x + 0.01f, c.x + c.size - 0.01f), r.in(88, 100), r.in(88, 100)), via(224, r.in(92.2f, 95.8f), r.in(92.2f, 95.8f));
            vec3 d = via - from;
            vec3 to = from + d * ((r.in(257, 383) - from.x) / d.x);
            if(to.y <= 64 || to.y >= 128 || to.z <= 64 || to.z >= 128 || !lineclear(from, to)) continue;
            seen++;
            ivec3 box(int(to.x) & ~7, int(to.y) & ~7, int(to.z) & ~7);
            EXPECT_FALSE(hiddenbypvs(box, ivec3(8, 8, 8))) << "cell " << c.x << " " << c.y << " " << c.z << " box " << box.x
                                                            << " " << box.y << " " << box.z;
        }
    }
    EXPECT_GT(seen, 50);
}

TEST_F(pvsrooms, neverHidesWhatAStraightLineReaches)
{
    // Pillars, slabs and a room with a doorway in a world of 256.
    const char *worlds[] = {
        "world 8; node 64 0 0 32 solid; node 64 64 32 32 solid; node 128 128 0 64 solid; node 0 128 128 64 solid;"
        "node 160 32 160 16 solid; node 32 32 96 8 solid",
        "world 8 solid; node 0 0 0 64 empty; node 64 0 0 64 empty; node 0 64 0 64 empty; node 128 0 0 64 empty;"
        "node 128 64 0 64 empty; node 128 128 0 64 empty; node 64 32 0 32 empty; node 64 32 32 16 empty;"
        "node 0 0 64 32 empty; node 8 8 96 8 empty",
    };
    for(int cellsize : { 16, 32 }) for(const char *world : worlds)
    {
        clearpvs();
        generate(world, cellsize);
        std::vector<viewcell> cells = viewcells();
        ASSERT_FALSE(cells.empty());
        lcg r = { 11 };
        int clear = 0;
        for(int i = 0; i < 8000; i++)
        {
            const viewcell &c = cells[int(r.unit() * cells.size()) % cells.size()];
            vec3 from = cellpoint(c, r), to(r.in(0, 255.9f), r.in(0, 255.9f), r.in(0, 255.9f));
            if(!lineclear(from, to)) continue;
            clear++;
            pickviewcell(centre(c));
            int s = 1 << int(r.unit() * 5);
            ivec3 box(int(to.x) & -s, int(to.y) & -s, int(to.z) & -s);
            EXPECT_FALSE(hiddenbypvs(box, ivec3(s, s, s))) << world << " cell " << c.x << " " << c.y << " " << c.z << " "
                                                          << c.size << " box " << box.x << " " << box.y << " " << box.z
                                                          << " size " << s;
        }
        EXPECT_GT(clear, 300) << world;
    }
}

TEST_F(pvsrooms, threadCountsGiveTheSameEntries)
{
    ASSERT_TRUE(worldbuilt(withhole().c_str()));
    rebuildgeometry(false);
    std::string stats[2];
    std::vector<std::vector<bytes>> entries(2);
    int threads[2] = { 1, 8 };
    for(int k = 0; k < 2; k++)
    {
        pvsthreads = threads[k];
        evalint("genpvs 16");
        int mark = consolemark();
        evalint("pvsstats");
        std::vector<std::string> lines = consolesince(mark);
        ASSERT_EQ(lines.size(), 1u);
        stats[k] = lines[0];
        for(const viewcell &c : viewcells())
        {
            const pvsentry &e = pvsentries[c.index];
            entries[k].push_back(bytes(pvsbytes.data + e.offset, pvsbytes.data + e.offset + e.length));
        }
    }
    EXPECT_EQ(stats[0], stats[1]);
    EXPECT_GT(entries[0].size(), 5u);
    EXPECT_EQ(entries[0], entries[1]);
    EXPECT_GT(getnumpvs(), 1) << "the rooms see different things";
}

TEST_F(pvsrooms, generatedSealedRoomsHideEachOtherAndTheirWater)
{
    // Rooms at x 64..192 and 256..384 over y and z 64..128, water up to z
    // 96 in the first and 80 in the second.
    generatemap("pvssealed", 32);
    ASSERT_EQ(numwaterplanes, 2);
    int cells[2] = { 0, 0 };
    for(const viewcell &c : viewcells())
    {
        ASSERT_TRUE(inroom(c, 64) || inroom(c, 256)) << c.x << " " << c.y << " " << c.z;
        bool ina = inroom(c, 64);
        int own = ina ? 64 : 256, other = ina ? 256 : 64;
        cells[ina]++;
        pickviewcell(centre(c));
        for(int x = 0; x < 128; x += 32) for(int y = 64; y < 128; y += 32) for(int z = 64; z < 128; z += 32)
        {
            EXPECT_TRUE(hiddenbypvs(ivec3(other + x, y, z), ivec3(32, 32, 32))) << c.x << " " << c.y << " " << c.z;
            EXPECT_FALSE(hiddenbypvs(ivec3(own + x, y, z), ivec3(32, 32, 32))) << c.x << " " << c.y << " " << c.z;
        }
        EXPECT_EQ(pvswateroccluded(96), !ina) << c.x << " " << c.y << " " << c.z;
        EXPECT_EQ(pvswateroccluded(80), ina) << c.x << " " << c.y << " " << c.z;
    }
    EXPECT_EQ(cells[0], 16);
    EXPECT_EQ(cells[1], 16);
}

TEST_F(pvsrooms, generatedRoomsMapIsConservativeAndHidesTheOtherFloor)
{
    // Two floors of 2 x 2 rooms of 128 x 128 x 64 at x, y 32 and 192 joined
    // by corridors, the floors' air at z 32..96 and 160..224 with solid
    // between them; the rooms at y 32 hold water up to z 64 and 192, and a
    // column of water stands at x, y 192..208 from floor to ceiling on the
    // upper floor.
    generatemap("pvsrooms", 32);
    // The rooms' water at 64 and 192, and the column's sides (with the rooms'
    // sides towards the doorways) as the one waterfall plane: no tops inside
    // the stacked water and none under the ceiling.
    std::vector<int> heights;
    for(int i = 0; i < numwaterplanes; i++) heights.push_back(waterplanes[i].height);
    EXPECT_EQ(heights, (std::vector<int>{ 64, 192, -1 }));
    // The generation let go of the planes' surfaces: gather them again.
    collectwaterplanes();
    ASSERT_EQ(numwaterplanes, 3);
    int columnsides = 0;
    for(const matsurface *m : waterfallsurfaces)
        if(m->o.x >= 192 && m->o.x <= 208 && m->o.y >= 192 && m->o.y <= 208 && m->o.z >= 160) columnsides++;
    EXPECT_GT(columnsides, 0);
    for(waterplane &w : waterplanes) w.surfaces.setsize(0);
    waterfallsurfaces.setsize(0);
    std::vector<viewcell> cells = viewcells();
    ASSERT_GT(cells.size(), 200u);
    int watercells = 0, columncells = 0;
    for(const viewcell &c : cells)
    {
        bool upper = c.z >= 128;
        pickviewcell(centre(c));
        // The other floor's water planes are hidden; the water of the
        // cell's own room is not.
        for(int i = 0; i < numwaterplanes; i++)
        {
            int h = waterplanes[i].height;
            if(h >= 0 && (h > 128) != upper)
            {
                EXPECT_TRUE(pvswateroccluded(h)) << h << " from " << c.x << " " << c.y << " " << c.z;
            }
        }
        if(c.y >= 32 && c.y < 160)
        {
            watercells++;
            EXPECT_FALSE(pvswateroccluded(upper ? 192 : 64)) << c.x << " " << c.y << " " << c.z;
        }
        // In the column's room some plane beside the two water heights
        // (the column's own) shows.
        if(upper && c.x >= 192 && c.y >= 192)
        {
            columncells++;
            bool column = false;
            for(int i = 0; i < numwaterplanes; i++)
            {
                int h = waterplanes[i].height;
                if(h != 64 && h != 192 && !pvswateroccluded(h)) column = true;
            }
            EXPECT_TRUE(column) << c.x << " " << c.y << " " << c.z;
        }
        // The middle of the other floor's rooms.
        for(int x : { 64, 224 }) for(int y : { 64, 224 })
            EXPECT_TRUE(hiddenbypvs(ivec3(x, y, upper ? 32 : 160), ivec3(64, 64, 64))) << c.x << " " << c.y << " " << c.z;
    }
    EXPECT_GT(watercells, 50);
    EXPECT_GT(columncells, 20);
    // Straight lines between points of random cells through the rooms,
    // corridors and doorways.
    lcg r = { 5 };
    int clear = 0;
    for(int i = 0; i < 20000; i++)
    {
        const viewcell &c = cells[int(r.unit() * cells.size()) % cells.size()];
        const viewcell &d = cells[int(r.unit() * cells.size()) % cells.size()];
        vec3 from = cellpoint(c, r), to = cellpoint(d, r);
        if(!lineclear(from, to)) continue;
        clear++;
        pickviewcell(centre(c));
        int s = 1 << int(r.unit() * 6);
        ivec3 box(int(to.x) & -s, int(to.y) & -s, int(to.z) & -s);
        EXPECT_FALSE(hiddenbypvs(box, ivec3(s, s, s))) << "cell " << c.x << " " << c.y << " " << c.z << " box " << box.x << " "
                                                      << box.y << " " << box.z << " size " << s;
    }
    EXPECT_GT(clear, 1000);
}
