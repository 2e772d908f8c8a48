// The clip-plane cache: slots shared by nodes, the collision and ray kinds
// of an entry, staleness after a reset and the counter's wrap, worker caches,
// and the point-inside test of a clip shape.
#include "collidefixture.h"
#include "engine/world/world.h"
#include "engine/physics/physicsimpl.h"

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
// The shape a fresh build gives, for comparison with a cached entry.
clipshape freshshape(const cube &c, const ivec3 &origin, int size, bool collide)
{
    clipshape s;
    memset(static_cast<void *>(&s), 0, sizeof(s));
    buildclipplanes(c, origin, size, s, collide);
    return s;
}

bool sameshape(const clipshape &a, const clipshape &b)
{
    if(a.center != b.center || a.halfsize != b.halfsize || a.planecount != b.planecount || a.boxfaces != b.boxfaces) return false;
    for(int i = 0; i < 8; i++) if(a.corners[i] != b.corners[i]) return false;
    for(int i = 0; i < a.planecount; i++) if(a.planes[i] != b.planes[i] || a.planeside[i] != b.planeside[i]) return false;
    return true;
}

struct leafat
{
    cube *c;
    ivec3 origin;
    int size;
};

void collectleaves(cube *block, const ivec3 &origin, int size, std::vector<leafat> &out)
{
    for(int i = 0; i < 8; i++)
    {
        ivec3 o(i, origin.x, origin.y, origin.z, size);
        if(block[i].childblock) collectleaves(block[i].childblock, o, size / 2, out);
        else if(!isempty(block[i]) && !isentirelysolid(block[i])) out.push_back({ &block[i], o, size });
    }
}
} // namespace

TEST(ClipCache, NodesSharingASlotAnswerAlike)
{
    // A floor of 32 x 48 nodes of edge 8 with seeded slopes: more partly
    // solid leaves than slots, so some share one.
    std::mt19937 rng(99);
    std::string world = "world 10";
    for(int y = 0; y < 48; y++)
        for(int x = 0; x < 32; x++)
            world += "; node " + std::to_string(x * 8) + " " + std::to_string(y * 8) + " 0 8 solid corner " + std::to_string(2 + rng() % 4) + " " +
                     std::to_string(rng() % 9) + " " + std::to_string(rng() % 9) + " " + std::to_string(rng() % 5);
    ASSERT_TRUE(collisionworld(world.c_str()));
    std::vector<leafat> leaves;
    collectleaves(octreeroot, ivec3(0, 0, 0), mapsize / 2, leaves);
    ASSERT_GT(leaves.size(), size_t(CLIPCACHESIZE));
    std::map<int, std::vector<leafat>> byslot;
    for(const leafat &l : leaves) byslot[clipcacheslot(*l.c)].push_back(l);

    // Per body over each node: the answer with a freshly emptied cache.
    auto probe = [](const leafat &l, int shape, vec3 &wall) {
        physbody b = testbody(shape, ENT_PLAYER, vec3(l.origin.x + 4.0f, l.origin.y + 4.0f, 4 + 14.0f));
        bool free = collisiontest(b, vec3(0, 0, -1), 0, false);
        wall = collisionwall;
        return free;
    };
    int shared = 0;
    for(auto &slot : byslot)
    {
        if(slot.second.size() < 2) continue;
        const leafat &a = slot.second[0], &b = slot.second[1];
        if(!memcmp(a.c->edgebytes, b.c->edgebytes, 12)) continue;
        shared++;
        for(int shape = COLLIDE_BOX; shape <= COLLIDE_ELLIPSE; shape++)
        {
            vec3 walla, wallb, wall;
            resetclipcache();
            bool freea = probe(a, shape, walla);
            resetclipcache();
            bool freeb = probe(b, shape, wallb);
            for(int round = 0; round < 3; round++)
            {
                EXPECT_EQ(probe(a, shape, wall), freea) << shapename(shape);
                EXPECT_EQ(wall, walla);
                EXPECT_EQ(clipcacheentries[slot.first].owner, a.c);
                EXPECT_TRUE(sameshape(clipcacheentries[slot.first], freshshape(*a.c, a.origin, a.size, true)));
                EXPECT_EQ(probe(b, shape, wall), freeb) << shapename(shape);
                EXPECT_EQ(wall, wallb);
                EXPECT_EQ(clipcacheentries[slot.first].owner, b.c);
                EXPECT_TRUE(sameshape(clipcacheentries[slot.first], freshshape(*b.c, b.origin, b.size, true)));
            }
        }
        if(shared >= 20) break;
    }
    EXPECT_GT(shared, 0);
}

TEST(ClipCache, CollisionAndRayKinds)
{
    // A sloped node whose collision faces are unknown to the renderer's
    // marking: the ray kind takes the faces that show, the collision kind
    // only those marked for collision (none here).
    ASSERT_TRUE(collisionworld("world 10; node 512 512 512 64 solid corner 3 8 8 4 corner 4 8 0 4"));
    ASSERT_TRUE(buildworld("node 512 512 512 64 vis 0x80"));
    const cube &c = worldnode(512, 512, 512, 64);
    ivec3 o(512, 512, 512);
    const clipplaneset &ray = getclipplaneset(c, o, 64, false);
    EXPECT_EQ(ray.version, clipcacheversion + 1);
    EXPECT_GT(ray.planecount, 0);
    EXPECT_TRUE(sameshape(ray, freshshape(c, o, 64, false)));
    const clipplaneset &hit = getclipplaneset(c, o, 64, true);
    EXPECT_EQ(&hit, &ray);  // the same slot, rebuilt
    EXPECT_EQ(hit.version, clipcacheversion);
    EXPECT_EQ(hit.planecount, 0);
    EXPECT_TRUE(sameshape(hit, freshshape(c, o, 64, true)));
    EXPECT_GT(getclipplaneset(c, o, 64, false).planecount, 0);
}

TEST(ClipCache, ResetShowsEdits)
{
    ASSERT_TRUE(collisionworld("world 10; node 512 512 512 64 solid corner 3 8 8 4 corner 4 8 0 4"));
    cube &c = worldnode(512, 512, 512, 64);
    ivec3 o(512, 512, 512);
    clipshape before = getclipplaneset(c, o, 64, true);
    ASSERT_GT(before.planecount, 0);
    // The body stands sunk 2 into the old slope, where it is high: blocked.
    physbody b = testbody(COLLIDE_ELLIPSE, ENT_PLAYER, vec3(520, 544, 570 + 14));
    EXPECT_FALSE(collisiontest(b, vec3(0, 0, -1), 0, false));
    // Slope the other way; until the cache is reset the old planes serve.
    ASSERT_TRUE(buildworld("node 512 512 512 64 solid corner 2 0 8 4 corner 5 0 0 4"));
    markcollisionfaces();
    EXPECT_TRUE(sameshape(getclipplaneset(c, o, 64, true), before));
    resetclipcache();
    const clipplaneset &after = getclipplaneset(c, o, 64, true);
    EXPECT_FALSE(sameshape(after, before));
    EXPECT_TRUE(sameshape(after, freshshape(c, o, 64, true)));
    EXPECT_LT(after.planes[0].x, 0);
    EXPECT_TRUE(collisiontest(b, vec3(0, 0, -1), 0, false));
}

TEST(ClipCache, CounterWrap)
{
    ASSERT_TRUE(collisionworld("world 10; node 512 512 512 64 solid corner 3 8 8 4"));
    const cube &c = worldnode(512, 512, 512, 64);
    ivec3 o(512, 512, 512);
    int slot = clipcacheslot(c);
    clipcacheversion = 0xFFFFFFFCu;
    getclipplaneset(c, o, 64, true);
    EXPECT_EQ(clipcacheentries[slot].version, 0xFFFFFFFCu);
    resetclipcache();
    EXPECT_EQ(clipcacheversion, 0xFFFFFFFEu);
    // A ray entry at the top of the range: one more than the counter.
    getclipplaneset(c, o, 64, false);
    EXPECT_EQ(clipcacheentries[slot].version, 0xFFFFFFFFu);
    EXPECT_EQ(clipcacheentries[slot].owner, &c);
    // The wrap to 0 clears the table and moves on to 2, so that no entry of
    // before can match again.
    resetclipcache();
    EXPECT_EQ(clipcacheversion, 2u);
    for(int i = 0; i < CLIPCACHESIZE; i++)
    {
        EXPECT_EQ(clipcacheentries[i].owner, nullptr) << i;
        EXPECT_EQ(clipcacheentries[i].version, 0u) << i;
    }
    EXPECT_EQ(getclipplaneset(c, o, 64, true).version, 2u);
    EXPECT_EQ(clipcacheentries[slot].owner, &c);
    resetclipcache();
    EXPECT_EQ(clipcacheversion, 4u);
}

TEST(ClipCache, WorkerCache)
{
    ASSERT_TRUE(collisionworld("world 10; node 512 512 512 64 solid corner 3 8 8 4"));
    const cube &c = worldnode(512, 512, 512, 64);
    ivec3 o(512, 512, 512);
    clipcache *cache = newlocalclipcache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->version, 0xFFFFFFFFu);
    for(int i = 0; i < CLIPCACHESIZE; i++) EXPECT_EQ(cache->entries[i].owner, nullptr);
    const clipplaneset &s = getlocalclipplaneset(*cache, c, o, 64);
    EXPECT_EQ(s.owner, &c);
    EXPECT_TRUE(sameshape(s, freshshape(c, o, 64, false)));
    // The first reset wraps: cleared, counter 1; then one per reset.
    resetlocalclipcache(*cache);
    EXPECT_EQ(cache->version, 1u);
    EXPECT_EQ(cache->entries[clipcacheslot(c)].owner, nullptr);
    resetlocalclipcache(*cache);
    EXPECT_EQ(cache->version, 2u);
    // The main cache is untouched by the worker's.
    uint main = clipcacheversion;
    getlocalclipplaneset(*cache, c, o, 64);
    EXPECT_EQ(clipcacheversion, main);
    freelocalclipcache(cache);
    EXPECT_EQ(cache, nullptr);
    freelocalclipcache(cache);
}

TEST(ClipCache, InsideClipPlanes)
{
    clipshape s = {};
    s.center = vec3(10, 20, 30);
    s.halfsize = vec3(2, 3, 4);
    s.planes[0] = vec4(0, 0, 1, -32);                         // z <= 32
    s.planes[1] = vec4(sqrtf(0.5f), sqrtf(0.5f), 0, -31 * sqrtf(0.5f)); // x + y <= 31
    s.planecount = 2;
    static const struct { vec3 p; bool inside; } cases[] =
    {
        { vec3(10, 20, 30), true },
        { vec3(8, 17, 26), true },          // the box's low corner
        { vec3(12, 18, 30), true },         // x at the box's high side
        { vec3(12.01f, 18, 30), false },
        { vec3(10, 16.99f, 30), false },
        { vec3(10, 20, 25.99f), false },
        { vec3(10, 20, 32.0009f), true },   // within 0.001 past a plane
        { vec3(10, 20, 32.002f), false },
        { vec3(10, 21, 30), true },         // on the slanted plane
        { vec3(10, 21.0014f, 30), true },   // 0.001 past it along its normal
        { vec3(10, 21.002f, 30), false },
    };
    for(const auto &c : cases) EXPECT_EQ(insideclipplanes(s, c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
    // Planes past the count are not looked at.
    s.planecount = 0;
    EXPECT_TRUE(insideclipplanes(s, vec3(11, 22, 33)));
}
