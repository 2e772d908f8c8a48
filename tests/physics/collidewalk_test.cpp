// The collision query's octree walk and clip-plane cache against a plain
// path: seeded bodies of every shape and type over a terraced terrain with
// slopes and clip volumes, each answer (free, wall, inside) compared with a
// plain recursive walk that rebuilds every clip shape; again after a pushed
// face, a material change and a new map in the same node memory. A tree
// deeper than the walk's own path stack is compared too.
#include "collidefixture.h"
#include "terraingen.h"
#include "engine/physics/physicsimpl.h"
#include "engine/world/world.h"

#include <random>
#include <string>
#include <vector>

namespace
{
// Every child of a block that the search box [low, high) reaches along each
// axis (the lower half when it starts below the middle, the upper when it
// ends above it), in child order, children before leaves' cube tests.
bool plainwalk(physbody &body, const vec3 &dir, float cutoff, const ivec3 &low, const ivec3 &high, const cube *children, const ivec3 &corner, int childsize)
{
    for(int i = 0; i < 8; i++)
    {
        bool reached = true;
        for(int a = 0; a < 3; a++)
        {
            int mid = corner[a] + childsize;
            reached = reached && ((i >> a) & 1 ? high[a] > mid : low[a] < mid);
        }
        if(!reached) continue;
        const cube &c = children[i];
        ivec3 o(i, corner.x, corner.y, corner.z, childsize);
        if(c.childblock)
        {
            if(!plainwalk(body, dir, cutoff, low, high, c.childblock, o, childsize / 2)) return false;
        }
        else if(!(isempty(c) && !(c.material & MATF_CLIP)) && !leafcollision(body, dir, cutoff, c, o, childsize)) return false;
    }
    return true;
}

struct answer
{
    bool free, inside;
    vec3 wall;

    bool operator==(const answer &o) const { return free == o.free && inside == o.inside && wall == o.wall; }
};

// The plain path: the whole tree from the root, every clip shape rebuilt.
answer plainanswer(physbody &body, const vec3 &dir, float cutoff)
{
    resetclipcache();
    collisionwall = vec3(0, 0, 0);
    collisioninside = false;
    const vec3 &p = body.position;
    ivec3 low(int(p.x - body.radius), int(p.y - body.radius), int(p.z - body.eyeheight));
    int width = int(body.radius + body.radius) + 2;
    ivec3 high = low + ivec3(width, width, int(body.eyeheight + body.aboveeye) + 2);
    bool free = plainwalk(body, dir, cutoff, low, high, octreeroot, ivec3(0, 0, 0), mapsize / 2);
    return { free, collisioninside, collisionwall };
}

struct query
{
    physbody body;
    vec3 dir;
    float cutoff;
};

terraingen terrain;

// A terrain of 256 by 256 in a world of 512, with sloped column tops and
// clip, game-clip and noclip volumes laid over it.
void maketerrain(unsigned seed)
{
    terrainsetup setup;
    setup.scale = 9;
    setup.width = setup.depth = 256;
    setup.base = 32;
    setup.relief = 48;
    setup.seed = seed;
    terrain.build(setup);
    std::mt19937 rng(seed);
    for(int y = 0; y < setup.depth; y += setup.cell)
        for(int x = 0; x < setup.width; x += setup.cell)
        {
            if(rng() % 3) continue;
            cube &c = findcube(x, y, terrain.height(x, y) - setup.cell, setup.cell);
            if(c.childblock || isempty(c)) continue;
            int k = 4 + int(rng() % 4);
            ivec3 p = cornerbyindex(c, k);
            p.z = int(rng() % 6);
            setcornerbyindex(c, k, p);
        }
    static const int materials[3] = { MAT_CLIP, MAT_GAMECLIP, MAT_NOCLIP };
    for(int i = 0; i < 60; i++)
    {
        int x = int(rng() % (setup.width / 8)) * 8, y = int(rng() % (setup.depth / 8)) * 8;
        cube &c = findcube(x, y, terrain.height(x, y) / 8 * 8, 8);
        if(!c.childblock) c.material = ushort(materials[rng() % 3]);
    }
    markcollisionfaces();
    resetclipcache();
}

// Walkers of every shape and type along short paths near the surface, some
// reaching out of the world; each place asked with a motion along the path,
// downward or none.
std::vector<query> makequeries(unsigned seed, int walkers)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> place(-8, 264), lift(-4, 5), unit(-1, 1), stride(0.1f, 1.5f);
    static const int types[4] = { ENT_PLAYER, ENT_MONSTER, ENT_CAMERA, ENT_BOUNCER };
    std::vector<query> out;
    for(int w = 0; w < walkers; w++)
    {
        physbody b = testbody(int(rng() % 3), types[rng() % 4], vec3(place(rng), place(rng), 0));
        b.yaw = float(rng() % 360);
        vec3 heading(unit(rng), unit(rng), 0);
        heading.normalize();
        float step = stride(rng), height = lift(rng);
        for(int i = 0; i < 40; i++)
        {
            b.position += heading * step;
            b.position.z = float(terrain.height(int(b.position.x), int(b.position.y))) + b.eyeheight + height;
            vec3 dir = i % 3 == 0 ? heading : (i % 3 == 1 ? vec3(0, 0, -1) : vec3(0, 0, 0));
            out.push_back({ b, dir, i % 2 ? 0.0f : 0.5f });
        }
    }
    return out;
}

// The queries answered in order through the cache, then each by the plain
// path; returns the cached answers, failing on the first difference.
std::vector<answer> compare(const char *stage, std::vector<query> queries)
{
    std::vector<answer> cached;
    for(query &q : queries)
    {
        bool free = collisiontest(q.body, q.dir, q.cutoff, false);
        cached.push_back({ free, collisioninside, collisionwall });
    }
    for(size_t i = 0; i < queries.size(); i++)
    {
        query &q = queries[i];
        answer plain = plainanswer(q.body, q.dir, q.cutoff);
        const vec3 &p = q.body.position;
        EXPECT_EQ(cached[i], plain) << stage << ": query " << i << " " << shapename(q.body.shape) << " type " << int(q.body.type)
                                    << " at " << p.x << " " << p.y << " " << p.z << ": cached free " << cached[i].free
                                    << " inside " << cached[i].inside << ", plain free " << plain.free << " inside " << plain.inside;
        if(!(cached[i] == plain)) break;
    }
    return cached;
}

int countblocked(const std::vector<answer> &answers)
{
    int n = 0;
    for(const answer &a : answers) n += !a.free;
    return n;
}
} // namespace

TEST(CollisionWalk, MatchesPlainPathThroughEdits)
{
    maketerrain(77);
    std::vector<query> queries = makequeries(91, 400);
    std::vector<answer> before = compare("terrain", queries);
    int blocked = countblocked(before);
    EXPECT_GT(blocked, int(queries.size()) / 10);
    EXPECT_LT(blocked, int(queries.size()) * 9 / 10);

    // A face pushed in on many column tops, as the editor changes a node in
    // place, then the geometry build's marking and cache reset.
    for(int y = 0; y < 256; y += 8)
        for(int x = 0; x < 256; x += 8)
        {
            std::string edit = "node " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(terrain.height(x, y) - 4) + " 4 push 5 3";
            ASSERT_TRUE(worldbuilt(edit.c_str()));
        }
    markcollisionfaces();
    resetclipcache();
    std::vector<answer> pushed = compare("pushed faces", queries);
    EXPECT_NE(countblocked(pushed), blocked);

    // Clip volumes over the same tops: the cached shapes must not outlive them.
    for(int y = 4; y < 256; y += 8)
        for(int x = 4; x < 256; x += 8) findcube(x, y, terrain.height(x, y), 4).material = MAT_CLIP;
    markcollisionfaces();
    resetclipcache();
    std::vector<answer> clipped = compare("material change", queries);
    EXPECT_GT(countblocked(clipped), countblocked(pushed));

    // A new map whose nodes take the freed blocks of the old one.
    maketerrain(78);
    compare("new map", makequeries(92, 200));
}

// A chain of blocks far below edge 1 (as a damaged map may hold) under a
// box that spans the whole small world: the walk goes deeper than its own
// path stack and must still answer as the plain walk.
TEST(CollisionWalk, TreeDeeperThanThePathStack)
{
    ASSERT_TRUE(collisionworld("world 4; node 0 0 0 1 empty"));
    cube *c = &worldnode(0, 0, 0, 1);
    for(int depth = 0; depth < 40; depth++)
    {
        if(!c->childblock) c->childblock = newchildren(FACE_EMPTY, 0);
        c = &c->childblock[7];
    }
    solidfaces(*c);
    c->visibility = 0x3F;
    resetclipcache();
    for(int shape = 0; shape < 3; shape++)
        for(int type : { ENT_PLAYER, ENT_CAMERA })
            for(const vec3 &dir : { vec3(0, 0, 0), vec3(0, 0, -1), vec3(1, 0, 0) })
            {
                physbody b = testbody(shape, type, vec3(3, 3, 14));
                bool free = collisiontest(b, dir, 0, false);
                answer cached = { free, collisioninside, collisionwall };
                EXPECT_EQ(cached, plainanswer(b, dir, 0)) << shapename(shape) << " type " << type;
            }
}

// A search box that ends at or below where it starts along an axis (only a
// saturated body size makes one) reaches, below each middle, the lower half
// only, else the upper: it walks as the one-unit box ending where it ends.
TEST(CollisionWalk, BoxEndingBeforeItStarts)
{
    maketerrain(79);
    std::vector<query> queries = makequeries(93, 60);
    int blocked = 0;
    for(size_t i = 0; i < queries.size(); i++)
    {
        query &q = queries[i];
        const vec3 &p = q.body.position;
        ivec3 low(int(p.x - q.body.radius), int(p.y - q.body.radius), int(p.z - q.body.eyeheight));
        int width = int(q.body.radius + q.body.radius) + 2;
        for(int axis = 0; axis < 3; axis++)
            for(int length : { 0, -5 })
            {
                ivec3 size(width, width, int(q.body.eyeheight + q.body.aboveeye) + 2);
                size[axis] = length;
                ivec3 unitlow = low, unitsize = size;
                unitlow[axis] = low[axis] + length - 1;
                unitsize[axis] = 1;
                collisionwall = vec3(0, 0, 0);
                collisioninside = false;
                bool free = octreecollision(q.body, q.dir, q.cutoff, low, size, octreeroot, ivec3(0, 0, 0), mapsize / 2);
                answer box = { free, collisioninside, collisionwall };
                collisionwall = vec3(0, 0, 0);
                collisioninside = false;
                free = octreecollision(q.body, q.dir, q.cutoff, unitlow, unitsize, octreeroot, ivec3(0, 0, 0), mapsize / 2);
                answer unit = { free, collisioninside, collisionwall };
                ASSERT_EQ(box, unit) << "query " << i << " axis " << axis << " length " << length;
                blocked += !box.free;
            }
    }
    EXPECT_GT(blocked, 0);
}
