// Blockers of one view cell on small worlds built through the octree: seeds
// and solid points, the shafts' planes, growth under the size limit, the
// ring of recent blockers and the front-to-back order.
#include "pvstest.h"
#include "worldbuilder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A worker over the node array of the world described, for a cell.
struct cellworker
{
    pvsworker *w = nullptr;
    cellworker(const char *world, int x, int y, int z, int size)
    {
        EXPECT_TRUE(worldbuilt(world));
        makepvsnodes();
        w = new pvsworker;
        memcpy(w->nodes, pvsnodes.data, size_t(w->numnodes) * sizeof(pvsnode));
        const int o[3] = { x, y, z };
        for(int k = 0; k < 3; k++)
        {
            w->cellmin[k] = ushort(o[k]);
            w->cellmax[k] = ushort(o[k] + size);
        }
    }
    ~cellworker()
    {
        delete w;
        pvsnodes.setsize(0);
        maxpvsblocker = 512;
    }
    void blockers()
    {
        const int root[3] = { 0, 0, 0 };
        pvsblockers(*w, 0, root, mapsize);
    }
    int marked() const
    {
        int n = 0;
        for(int i = 0; i < w->numnodes; i++) n += w->nodes[i].flags != 0;
        return n;
    }
    std::vector<uchar> flags() const
    {
        std::vector<uchar> f;
        for(int i = 0; i < w->numnodes; i++) f.push_back(w->nodes[i].flags);
        return f;
    }
};

std::vector<int> box(const ushort b[6]) { return std::vector<int>(b, b + 6); }
}

TEST(pvsblocker, seedsAndSolidPoints)
{
    // A wall of 64 at x 128..192 over y and z 0..128 with a small cube behind.
    const std::string wall = "node 128 0 0 64 solid; node 128 64 0 64 solid; node 128 0 64 64 solid; node 128 64 64 64 solid;"
                             "node 240 0 0 16 solid";
    struct { std::string world; int run, blockers; } cases[] = {
        { "world 8", 0, 0 },
        // Alpha material leaves no solid box: neither seed nor solid.
        { "world 8; node 128 0 0 64 solid mat alpha", 0, 0 },
        { "world 8;" + wall, 48, 1 },
    };
    for(const auto &c : cases)
    {
        cellworker cw(c.world.c_str(), 0, 0, 0, 16);
        int p[3] = { 144, 8, 8 };
        resetpvslookup(*cw.w);
        EXPECT_EQ(solidrun(*cw.w, p, 0, 1) + 0, c.run) << c.world;
        cw.blockers();
        EXPECT_EQ(cw.w->numblockers > 0, c.blockers > 0) << c.world;
        if(!c.blockers) EXPECT_EQ(cw.marked(), 0) << c.world;
        else EXPECT_GT(cw.marked(), 0) << c.world;
    }
    // Points outside the world are not solid, next to a solid edge.
    cellworker cw("world 8 solid", 0, 0, 0, 16);
    int outside[3] = { -1, 8, 8 }, inside[3] = { 0, 8, 8 };
    resetpvslookup(*cw.w);
    EXPECT_EQ(solidrun(*cw.w, outside, 0, 0), 0);
    EXPECT_EQ(solidrun(*cw.w, inside, 0, 0), -1);
    EXPECT_EQ(solidrun(*cw.w, inside, 0, 1), 256);
}

TEST(pvsblocker, shaftPlanes)
{
    // The cell 64..96 on every axis; blockers beyond it along x.
    cellworker cw("world 8", 64, 64, 64, 32);
    struct { const char *what; ushort b[6]; int planes, face; ushort min[3], max[3]; } cases[] = {
        { "wider on all four sides", { 128, 32, 32, 136, 128, 128 }, 4, 128, { 129, 0, 0 }, { 0xFFFF, 0xFFFF, 0xFFFF } },
        { "narrower on all four sides", { 128, 72, 72, 136, 88, 88 }, 4, 136, { 129, 73, 73 }, { 0xFFFF, 87, 87 } },
        { "flush on both y sides", { 128, 64, 32, 136, 96, 128 }, 2, 128, { 129, 64, 0 }, { 0xFFFF, 96, 0xFFFF } },
        { "flush on all four sides", { 128, 64, 64, 136, 96, 96 }, 0, 0, { 129, 64, 64 }, { 0xFFFF, 96, 96 } },
    };
    for(const auto &c : cases)
    {
        pvsshaft sh;
        makeshaft(*cw.w, c.b, sh);
        ASSERT_EQ(sh.numplanes, c.planes) << c.what;
        EXPECT_EQ(std::vector<int>(sh.min, sh.min + 3), std::vector<int>(c.min, c.min + 3)) << c.what;
        EXPECT_EQ(std::vector<int>(sh.max, sh.max + 3), std::vector<int>(c.max, c.max + 3)) << c.what;
        for(int i = 0; i < sh.numplanes; i++)
        {
            const shaftplane &p = sh.planes[i];
            int ax0 = p.near0 % 3, ax1 = p.near1 % 3;
            EXPECT_NE(ax0, ax1) << c.what;
            EXPECT_TRUE(ax0 == 0 || ax1 == 0) << c.what << ": every plane crosses the blocker's face";
            EXPECT_TRUE((ax0 != 1 && ax1 != 1) || c.planes != 2) << c.what << ": no plane at a flush side";
            // Zero on an edge of the face it passes through.
            bool through = false;
            for(int corner = 0; corner < 4; corner++)
            {
                float pt[3] = { float(c.face), float(corner & 1 ? c.b[4] : c.b[1]), float(corner & 2 ? c.b[5] : c.b[2]) };
                if(fabsf(p.a * pt[ax0] + p.b * pt[ax1] + p.c) < 1e-3f) through = true;
            }
            EXPECT_TRUE(through) << c.what << " plane " << i;
        }
    }
}

TEST(pvsblocker, growthLimit)
{
    // Two solid cubes of 64 side by side along y, beyond the cell along x.
    const char *world = "world 8; node 128 0 0 64 solid; node 128 64 0 64 solid";
    const ushort seed[6] = { 128, 0, 0, 192, 64, 64 };
    struct { int limit; std::vector<int> blocker; } cases[] = {
        { 512, { 128, 0, 0, 129, 128, 64 } },
        // Phase 1 does not extend the row: the seed's face layer alone.
        { 1, { 128, 0, 0, 129, 64, 64 } },
    };
    for(const auto &c : cases)
    {
        cellworker cw(world, 0, 32, 16, 16);
        maxpvsblocker = c.limit;
        ushort b[6];
        growblocker(*cw.w, seed, 0, 128, 0, b);
        EXPECT_EQ(box(b), c.blocker) << c.limit;
    }
    // Narrower than the cell on a side: thickened away from it over the
    // solid depth of that side, at most the limit.
    struct { int limit; int far; } thick[] = { { 512, 192 }, { 1, 130 }, { 8, 137 } };
    for(const auto &c : thick)
    {
        cellworker cw("world 8; node 128 64 64 64 solid", 0, 0, 0, 256);
        maxpvsblocker = c.limit;
        cw.w->cellmax[0] = 16;
        const ushort cube[6] = { 128, 64, 64, 192, 128, 128 };
        ushort b[6];
        growblocker(*cw.w, cube, 0, 128, 64, b);
        EXPECT_EQ(b[0], 128) << c.limit;
        EXPECT_EQ(b[3], c.far) << c.limit;
    }
}

TEST(pvsblocker, ringOfRecentBlockers)
{
    cellworker cw("world 8", 0, 0, 0, 16);
    ushort seed[6] = { 250, 250, 250, 251, 251, 251 };
    std::vector<std::vector<int>> stored;
    for(int i = 0; i < 33; i++)
    {
        ushort b[6] = { ushort(100 + i), 0, 0, ushort(101 + i), ushort(200 - i), 16 };
        EXPECT_FALSE(applyblocker(*cw.w, b, seed));
        stored.push_back(box(b));
    }
    EXPECT_EQ(cw.w->numblockers, 32);
    EXPECT_EQ(cw.w->blockerhead, 1);
    EXPECT_EQ(box(cw.w->blockers[0]), stored[32]) << "the 33rd overwrote the oldest";
    EXPECT_EQ(box(cw.w->blockers[1]), stored[1]);

    // Inside a stored blocker: nothing marked, nothing stored, but it still
    // ends a seed it contains.
    cellworker fresh("world 8; node 240 240 240 16 solid", 0, 0, 0, 16);
    ushort big[6] = { 64, 0, 0, 80, 256, 256 }, inner[6] = { 66, 8, 8, 70, 200, 200 }, innerseed[6] = { 66, 8, 8, 70, 9, 9 };
    applyblocker(*fresh.w, big, seed);
    std::vector<uchar> after = fresh.flags();
    ASSERT_NE(fresh.marked(), 0);
    EXPECT_TRUE(applyblocker(*fresh.w, inner, innerseed));
    EXPECT_EQ(fresh.flags(), after);
    EXPECT_EQ(fresh.w->numblockers, 1);
}

TEST(pvsblocker, childrenNearestFirst)
{
    cellworker cw("world 8", 0, 0, 0, 16);
    struct { int x, y, z; std::vector<int> order; } cases[] = {
        { 0, 0, 0, { 0, 1, 2, 4, 3, 5, 6, 7 } },
        { 240, 240, 240, { 7, 6, 5, 3, 4, 2, 1, 0 } },
        { 240, 0, 0, { 1, 0, 3, 5, 2, 4, 7, 6 } },
        { 112, 0, 200, { 4, 5, 0, 1, 6, 7, 2, 3 } },
    };
    for(const auto &c : cases)
    {
        const int o[3] = { c.x, c.y, c.z };
        for(int k = 0; k < 3; k++)
        {
            cw.w->cellmin[k] = ushort(o[k]);
            cw.w->cellmax[k] = ushort(o[k] + 16);
        }
        const int root[3] = { 0, 0, 0 };
        int order[8];
        childorder(*cw.w, root, 256, order);
        EXPECT_EQ(std::vector<int>(order, order + 8), c.order) << c.x << " " << c.y << " " << c.z;
    }
}
