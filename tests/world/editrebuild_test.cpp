// The deferred rebuild of received edits: a received edit changes the octree
// and what collisions read at once, and its regions are rebuilt over the
// following frames, each frame within its share, whatever waits. Meanwhile
// the records drawn are the old ones or the new, whole; in the end the world
// draws what rebuilding it at once draws. Local edits and undo rebuild at
// once; a new map or a rebuild of the whole world leaves nothing waiting.
//
// The rebuild's clock is the test's: each frame moves it 16 ms, and each
// node the geometry build plans moves it a fixed time, so that a frame's
// rebuild takes what its work takes, the same on every machine.
#include "editfixture.h"

#include "engine/geometry/geometry.h"
#include "engine/view/view.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{
// Microseconds of the test's clock a planned node takes (a test may make
// the build faster).
long long USPERNODE = 10, uspernode = USPERNODE;
long long frametime = 0;
long long fakeclock() { return frametime + plannednodes * uspernode; }

// One triangle a record draws: its texture and its corners, sorted.
struct drawntri
{
    int texture;
    std::array<float, 9> corners;
    bool operator<(const drawntri &o) const { return texture != o.texture ? texture < o.texture : corners < o.corners; }
    bool operator==(const drawntri &o) const { return texture == o.texture && corners == o.corners; }
};

void collecttris(const vertexarray *va, std::vector<drawntri> &out)
{
    int sets = va->numbatches + va->numlayerbatches + va->numbackalpha + va->numfrontalpha;
    if(sets && va->indexstore && va->vertstore)
    {
        const ushort *index = reinterpret_cast<const ushort *>(va->indexstore);
        const uchar *verts = reinterpret_cast<const uchar *>(va->vertstore);
        for(int b = 0; b < sets; b++)
        {
            const texbatch &t = va->batchlist[b];
            for(int i = 0; i + 2 < t.length[1]; i += 3)
            {
                std::array<std::array<float, 3>, 3> v;
                for(int k = 0; k < 3; k++) memcpy(v[k].data(), verts + size_t(index[i + k]) * 32, 12);
                std::sort(v.begin(), v.end());
                drawntri d;
                d.texture = t.texture;
                for(int k = 0; k < 9; k++) d.corners[k] = v[k / 3][k % 3];
                out.push_back(d);
            }
            index += t.length[1];
        }
    }
    for(const vertexarray *child : va->children) collecttris(child, out);
}

// Every triangle the record tree draws (sky and material surfaces aside:
// how those are cut into pieces follows the regions), sorted.
std::vector<drawntri> drawnfaces()
{
    std::vector<drawntri> out;
    for(const vertexarray *va : toparrays) collecttris(va, out);
    std::sort(out.begin(), out.end());
    return out;
}

// The node of edge size at o, or null when the tree is coarser there.
const cube *nodeat(const ivec3 &o, int size)
{
    const cube *block = octreeroot;
    for(int s = mapsize / 2; block; s /= 2)
    {
        const cube &c = block[(o.x & s ? 1 : 0) | (o.y & s ? 2 : 0) | (o.z & s ? 4 : 0)];
        if(s == size) return &c;
        block = c.childblock;
    }
    return nullptr;
}

long long touched = 0;
::testing::AssertionResult walktree(const vertexarray *va, const vertexarray *parent, std::set<const vertexarray *> &seen)
{
    if(va->parent != parent) return ::testing::AssertionFailure() << "a record of size " << va->size << " names another parent";
    if(!seen.insert(va).second) return ::testing::AssertionFailure() << "a record is listed twice";
    const cube *c = nodeat(va->o, va->size);
    if(!c || !c->extension || c->extension->geometry != va)
        return ::testing::AssertionFailure() << "the record at " << va->o.x << " " << va->o.y << " " << va->o.z << " size " << va->size
                                             << " is not its node's";
    // Its box, which culling reads, up to date and holding its children's.
    if(vaboundsstale(va)) return ::testing::AssertionFailure() << "a record of size " << va->size << " keeps a stale box";
    if(parent)
        for(int a = 0; a < 3; a++)
            if(va->bbmin[a] < parent->bbmin[a] || va->bbmax[a] > parent->bbmax[a])
                return ::testing::AssertionFailure() << "a record's box reaches past its parent's";
    // What drawing reads of it, so that a freed one shows.
    int sets = va->numbatches + va->numlayerbatches + va->numbackalpha + va->numfrontalpha;
    for(int b = 0; b < sets; b++) touched += va->batchlist[b].length[1];
    for(const nodeentities *ne : va->mapmodels) touched += ne->bbmin.x + ne->size;
    for(int m = 0; m < va->matsurfcount; m++) touched += va->matstore[m].orient;
    for(const vertexarray *child : va->children)
        if(::testing::AssertionResult r = walktree(child, va, seen); !r) return r;
    return ::testing::AssertionSuccess();
}

// The record tree as a frame draws it: every record once, under the record
// of the nearest node above its own that has one, the record of its node,
// and every record of allarrays in it.
::testing::AssertionResult treewhole()
{
    std::set<const vertexarray *> seen;
    for(const vertexarray *va : toparrays)
        if(::testing::AssertionResult r = walktree(va, nullptr, seen); !r) return r;
    if(int(seen.size()) != allarrays.length())
        return ::testing::AssertionFailure() << allarrays.length() << " records, " << seen.size() << " in the tree";
    return ::testing::AssertionSuccess();
}

struct EditRebuildFixture : TexEditFixture
{
    long long (*savedclock)() = nullptr;
    int savedtjoints = 0;
    void SetUp() override
    {
        TexEditFixture::SetUp();
        savedclock = editrebuildclock;
        editrebuildclock = fakeclock;
        savedtjoints = filltjoints;
        uspernode = USPERNODE;
        droppendingrebuild();
    }
    void TearDown() override
    {
        droppendingrebuild();
        editrebuildclock = savedclock;
        filltjoints = savedtjoints;
        freeeditbuffer(clip);
        TexEditFixture::TearDown();
    }
    editclipboard *clip = nullptr;

    // A frame of the main loop: the rebuild's time (the clock's move in it)
    // within its budget, and the record tree whole after it.
    long long frame()
    {
        frametime += 16000;
        long long start = editrebuildclock();
        runpendingrebuild();
        long long spent = editrebuildclock() - start;
        EXPECT_LE(spent, EDITREBUILDSLICE);
        EXPECT_TRUE(treewhole());
        return spent;
    }
    // Frames until nothing waits (at most limit); how many it took.
    int drain(int limit)
    {
        int frames = 0;
        while(rebuildpending() && frames < limit)
        {
            frame();
            frames++;
        }
        EXPECT_FALSE(rebuildpending()) << "after " << frames << " frames";
        return frames;
    }
    // A solid mass of unit cubes at o, n on a side, every third one empty
    // when holes (so that it shows faces), its geometry built.
    static void densebox(const ivec3 &o, int n, bool holes)
    {
        for(int z = 0; z < n; z++)
            for(int y = 0; y < n; y++)
                for(int x = 0; x < n; x++)
                {
                    cube &c = worldnode(o.x + x, o.y + y, o.z + z, 1);
                    if(holes && !((x + y + z) % 3)) emptyfaces(c);
                    else solidfaces(c);
                }
    }
};

// The regions of a box a received edit changed rebuilt at once, as a local
// edit rebuilds them (the octree as the received edit left it): what the
// rebuild in frames is to end with.
void rebuiltatonce(const selinfo &changed)
{
    invalidatechanged(changed);
    commitedits();
    droppendingrebuild();
}
} // namespace

TEST_F(EditRebuildFixture, AReceivedEditOfADenseBoxIsBuiltOverFramesEachWithinItsShare)
{
    // Each case a received edit whose rebuild is many times a frame's share,
    // of a world of 1024 with a dense box of unit cubes at 64 and two solid
    // eighths above it (with its faces merged, or not): the rebuild goes over
    // several frames, none past its share, the record tree whole after each,
    // drawing only faces of the world before the edit or after it; once
    // done, what a rebuild at once draws, and nothing left to build. The
    // waiting rebuild run all at once draws the same.
    struct edit
    {
        const char *what;
        void (*run)(editclipboard *&clip);
        selinfo changed;
        bool merged;
    };
    const edit edits[] = {
        { "texture of the dense box at grid 32",
          [](editclipboard *&) {
              selinfo s = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 32, 5);
              applytex(2, 1, s, false);
          },
          box(ivec3(64, 64, 64), ivec3(1, 1, 1), 32, 5), false },
        { "texture of one cell of the dense box, its faces merged",
          [](editclipboard *&) {
              selinfo s = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 4, 5);
              applytex(2, 1, s, false);
          },
          box(ivec3(64, 64, 64), ivec3(1, 1, 1), 4, 5), true },
        { "texture at grid 1 that cuts a solid mass into unit cubes",
          [](editclipboard *&) {
              selinfo s = box(ivec3(256, 0, 512), ivec3(20, 20, 20), 1, 5);
              applytex(3, 1, s, false);
          },
          box(ivec3(256, 0, 512), ivec3(20, 20, 20), 1, 5), false },
        { "paste of a copy of the dense box into the open",
          [](editclipboard *&clip) {
              selinfo from = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 32, 5), to = box(ivec3(256, 256, 64), ivec3(1, 1, 1), 32, 5);
              applycopy(clip, from, false);
              applypaste(clip, to, false);
          },
          box(ivec3(256, 256, 64), ivec3(1, 1, 1), 32, 5), false },
        { "delete of the dense box at grid 1",
          [](editclipboard *&) {
              selinfo s = box(ivec3(64, 64, 64), ivec3(16, 16, 16), 1, 5);
              applydelete(s, false);
          },
          box(ivec3(64, 64, 64), ivec3(16, 16, 16), 1, 5), false },
    };
    auto makeworld = [this](bool merged) {
        ASSERT_TRUE(worldbuilt("world 10; node 0 0 512 512 solid; node 512 512 512 512 solid"));
        densebox(ivec3(64, 64, 64), 16, true);
        if(merged) mergeallfaces();
        rebuildgeometry(false);
        droppendingrebuild();
        freeeditbuffer(clip);
    };
    for(const edit &e : edits)
    {
        SCOPED_TRACE(e.what);
        makeworld(e.merged);
        std::vector<drawntri> before = drawnfaces();
        e.run(clip);
        rebuiltatonce(e.changed);
        std::vector<drawntri> expected = drawnfaces();

        // All of it at once, as the rebuild of the waiting regions runs it
        // without a budget (its leaves counted on the workers).
        makeworld(e.merged);
        e.run(clip);
        finishpendingrebuild();
        EXPECT_FALSE(rebuildpending());
        EXPECT_TRUE(treewhole());
        EXPECT_TRUE(drawnfaces() == expected) << "all at once";

        makeworld(e.merged);
        e.run(clip);
        ASSERT_TRUE(rebuildpending());
        std::vector<drawntri> either;
        std::set_union(before.begin(), before.end(), expected.begin(), expected.end(), std::back_inserter(either));
        int frames = 0;
        while(rebuildpending() && frames < 400)
        {
            frame();
            frames++;
            std::vector<drawntri> now = drawnfaces();
            now.erase(std::unique(now.begin(), now.end()), now.end());
            ASSERT_TRUE(std::includes(either.begin(), either.end(), now.begin(), now.end())) << "frame " << frames;
        }
        ASSERT_FALSE(rebuildpending()) << "after " << frames << " frames";
        EXPECT_GE(frames, 3);
        EXPECT_TRUE(drawnfaces() == expected) << drawnfaces().size() << " triangles drawn, " << expected.size() << " expected";
        // Nothing is left without a record.
        int built = allarrays.length();
        commitedits(true);
        EXPECT_EQ(allarrays.length(), built);
    }
}

TEST_F(EditRebuildFixture, EditsReceivedWhileOthersAreRebuiltChangeWhatIsStillToBuild)
{
    // A received texture of the dense box (many frames of rebuild) with map
    // models inside, then, a few frames in, flips across the box (which move
    // nodes with their records and lists), the models moved away, a delete of
    // the parts that held them and of pieces already rebuilt: no record
    // drawn ever names a freed node's lists or another node, and the end
    // draws what rebuilding the edits at once draws.
    struct hooks
    {
        entitymodelhooks saved = entmodelhooks;
        ~hooks() { entmodelhooks = saved; }
    } restore;
    static char fakemodel;
    entmodelhooks.mapmodel = [](int) { return reinterpret_cast<model *>(&fakemodel); };
    entmodelhooks.boundbox = [](model *, vec3 &center, vec3 &radius) {
        center = vec3(0, 0, 0);
        radius = vec3(0.4f, 0.4f, 0.4f);
    };
    entmodelhooks.collisionbox = entmodelhooks.boundbox;
    setintvar("octaentsize", 4);
    auto makeworld = [this]() {
        ASSERT_TRUE(worldbuilt("world 10; node 0 0 512 512 solid"));
        clearmapentities();
        densebox(ivec3(64, 64, 64), 16, true);
        // One in each node of 4 of the box (their lists kept there).
        for(int i = 0; i < 64; i++) addent(ET_MAPMODEL, vec3(66 + 4 * (i & 3), 66 + 4 * ((i >> 2) & 3), 66 + 4 * (i >> 4)), 0, 0);
        rebuildgeometry(false);
        droppendingrebuild();
    };
    selinfo texture = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 32, 5), cut = box(ivec3(64, 64, 64), ivec3(2, 2, 2), 8, 5),
            flip = box(ivec3(64, 64, 64), ivec3(2, 1, 1), 8, 1), fineflip = box(ivec3(64, 64, 64), ivec3(4, 1, 1), 4, 1);
    auto modellists = []() {
        int n = 0;
        for(const vertexarray *va : allarrays) n += va->mapmodels.length();
        return n;
    };
    auto edits = [&](int stage) {
        selinfo s = stage == 0 ? texture : stage == 1 ? flip : cut;
        if(stage == 0) applytex(2, 1, s, false);
        else if(stage == 1)
        {
            // Nodes with records and nodes with lists change places.
            applyflip(s, false);
            selinfo fine = fineflip;
            applyflip(fine, false);
        }
        else if(stage == 2)
            for(int i = 0; i < entitycount(); i++)
            {
                const worldentity &e = ent(i);
                applyentedit(i, e.o + vec3(0, 0, 300), e.type, e.attr1, e.attr2, e.attr3, e.attr4, e.attr5, false);
            }
        else applydelete(s, false);
    };

    makeworld();
    for(int stage = 0; stage < 4; stage++) edits(stage);
    rebuiltatonce(texture);
    std::vector<drawntri> expected = drawnfaces();

    makeworld();
    ASSERT_GT(modellists(), 0);
    edits(0);
    for(int i = 0; i < 3; i++) frame();
    ASSERT_TRUE(rebuildpending());
    for(int stage = 1; stage < 4; stage++)
    {
        edits(stage);
        frame();
    }
    drain(400);
    EXPECT_TRUE(drawnfaces() == expected) << drawnfaces().size() << " triangles drawn, " << expected.size() << " expected";
    clearmapentities();
}

TEST_F(EditRebuildFixture, AReceivedEditCollidesAtOnceBeforeItsRebuild)
{
    // A received delete of the top layer of a solid block splits it and
    // lays bare the cubes below: their sides, which collisions with solid
    // cubes read, are set at once (a player walking there would fall
    // through the new floor until the rebuild), as the rebuild sets them.
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 512 solid"));
    commitedits(true);
    droppendingrebuild();
    selinfo top = box(ivec3(0, 0, 448), ivec3(8, 8, 1), 64, 5);
    applydelete(top, false);
    ASSERT_TRUE(rebuildpending());
    const cube &floor = findcube(64, 64, 384, -64);
    ASSERT_TRUE(isentirelysolid(floor));
    int sides = floor.visibility & 0x3F;
    EXPECT_TRUE(sides & (1 << 5)) << sides;
    finishpendingrebuild();
    EXPECT_FALSE(rebuildpending());
    EXPECT_EQ(findcube(64, 64, 384, -64).visibility & 0x3F, sides);
}

TEST_F(EditRebuildFixture, AFloodOfReceivedEditsChangesTheWorldAtOnceAndRebuildsWithinItsShare)
{
    // Rooms of unit cubes, then a flood of received one-cell textures: each
    // changes the octree right away, in order, as the same edits rebuilt one
    // by one do; each frame's rebuild keeps to its share. Where a node takes
    // a microsecond the rebuild keeps up, and once the flood stops it ends
    // within a few frames; where one takes ten it falls behind by hundreds of
    // edits and catches up after. Either way the world then draws what the
    // edits rebuilt one by one draw, and nothing is left to build.
    struct flood
    {
        long long uspernode;
        int perframe, frames, after;
    };
    const flood floods[] = { { 1, 5, 125, 20 }, { 10, 10, 30, 400 } };
    auto makeworld = [this]() {
        ASSERT_TRUE(worldbuilt("world 10; node 0 0 512 512 solid"));
        for(int r = 0; r < 8; r++) densebox(ivec3(32 * r, 0, 0), 16, true);
        rebuildgeometry(false);
        droppendingrebuild();
    };
    for(const flood &f : floods)
    {
        SCOPED_TRACE(std::to_string(f.uspernode) + " us a node");
        uspernode = f.uspernode;
        std::vector<selinfo> edits;
        for(int i = 0; i < f.frames * f.perframe; i++)
        {
            int r = i % 8, k = i * 7919;
            edits.push_back(box(ivec3(32 * r + k % 16, (k / 16) % 16, (k / 256) % 8), ivec3(1, 1, 1), 1, 5));
        }
        makeworld();
        for(size_t i = 0; i < edits.size(); i++)
        {
            selinfo s = edits[i];
            applytex(1 + i % 3, 0, s, false);
            rebuiltatonce(edits[i]);
        }
        std::string expectedworld = dumpworld();
        std::vector<drawntri> expected = drawnfaces();

        makeworld();
        for(size_t i = 0; i < edits.size(); i += f.perframe)
        {
            for(size_t k = i; k < i + f.perframe; k++)
            {
                selinfo s = edits[k];
                applytex(1 + k % 3, 0, s, false);
                const selinfo &e = edits[k];
                ASSERT_EQ(findcube(e.o.x, e.o.y, e.o.z, -1).facevslots[5], 1 + k % 3) << "edit " << k;
            }
            EXPECT_TRUE(rebuildpending());
            frame();
        }
        EXPECT_EQ(dumpworld(), expectedworld);
        EXPECT_LE(drain(f.after), f.after);
        EXPECT_TRUE(drawnfaces() == expected);
        int arrays = allarrays.length(), verts = worldverts;
        commitedits(true);
        EXPECT_EQ(allarrays.length(), arrays);
        EXPECT_EQ(worldverts, verts);
    }
}

TEST_F(EditRebuildFixture, ARegionRebuiltForOlderEditsIsRebuiltForNewerOnesListedWithThem)
{
    // More edits than are listed at once, the last of them in the corner of
    // the rooms that the first frame rebuilds (after the last edit came, so
    // the regions there hold it), and then another edit there comes: listed
    // with the last one, it still has those regions rebuilt.
    uspernode = 10;
    std::vector<selinfo> edits;
    for(int i = 0; i < EDITREBUILDLISTED; i++)
    {
        int r = i % 8, k = i * 7919;
        edits.push_back(box(ivec3(32 * r + k % 16, (k / 16) % 16, (k / 256) % 8), ivec3(1, 1, 1), 1, 5));
    }
    // Top faces that show (the cube above them is one of the room's holes).
    edits.push_back(box(ivec3(237, 14, 14), ivec3(1, 1, 1), 1, 5));
    selinfo later = box(ivec3(238, 13, 14), ivec3(1, 1, 1), 1, 5);
    auto makeworld = [this]() {
        ASSERT_TRUE(worldbuilt("world 10; node 0 0 512 512 solid"));
        for(int r = 0; r < 8; r++) densebox(ivec3(32 * r, 0, 0), 16, true);
        rebuildgeometry(false);
        droppendingrebuild();
    };
    makeworld();
    for(size_t i = 0; i <= edits.size(); i++)
    {
        selinfo s = i < edits.size() ? edits[i] : later;
        applytex(2 + i % 2, 0, s, false);
        rebuiltatonce(i < edits.size() ? edits[i] : later);
    }
    std::vector<drawntri> expected = drawnfaces();

    makeworld();
    for(size_t i = 0; i < edits.size(); i++)
    {
        selinfo s = edits[i];
        applytex(2 + i % 2, 0, s, false);
    }
    frame();
    ASSERT_TRUE(rebuildpending());
    selinfo s = later;
    applytex(2 + edits.size() % 2, 0, s, false);
    drain(400);
    EXPECT_TRUE(drawnfaces() == expected);
}

TEST_F(EditRebuildFixture, ALocalEditRebuildsAtOnceWhileReceivedOnesWait)
{
    // A received texture of the dense box waits for many frames; a local
    // texture elsewhere meanwhile draws at once, and leaves the received
    // rebuild to its frames.
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 512 512 solid"));
    densebox(ivec3(64, 64, 64), 16, true);
    rebuildgeometry(false);
    droppendingrebuild();
    selinfo received = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 32, 5);
    applytex(2, 1, received, false);
    frame();
    ASSERT_TRUE(rebuildpending());
    auto texturedrawn = [](int tex) {
        int n = 0;
        for(const drawntri &t : drawnfaces()) n += t.texture == tex;
        return n;
    };
    ASSERT_EQ(texturedrawn(3), 0);
    selinfo local = box(ivec3(256, 256, 512), ivec3(2, 2, 1), 32, 4);
    long long planned = plannednodes;
    applytex(3, 0, local, true);
    EXPECT_GT(texturedrawn(3), 0);
    EXPECT_TRUE(rebuildpending());
    EXPECT_LT((plannednodes - planned) * uspernode, EDITREBUILDSLICE);
    drain(400);
}

TEST_F(EditRebuildFixture, ANewMapOrAWholeRebuildLeavesNothingWaiting)
{
    selinfo received = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 32, 5);
    for(bool newmap : { true, false })
    {
        SCOPED_TRACE(newmap ? "a new map" : "a rebuild of the whole world");
        ASSERT_TRUE(worldbuilt("world 10; node 0 0 512 512 solid"));
        densebox(ivec3(64, 64, 64), 16, true);
        rebuildgeometry(false);
        droppendingrebuild();
        selinfo s = received;
        applytex(2, 1, s, false);
        frame();
        ASSERT_TRUE(rebuildpending());
        if(newmap) ASSERT_TRUE(blankmap(10, true, nullptr, false));
        else rebuildgeometry(false);
        long long planned = plannednodes;
        frame();
        EXPECT_FALSE(rebuildpending());
        EXPECT_EQ(plannednodes, planned);
    }
}

TEST_F(EditRebuildFixture, UndoRebuildsWhatItPutsBackOnceWithoutRefreshingTheSides)
{
    // Undoing a local texture and delete over the dense box draws the faces
    // drawn before them, leaves nothing waiting, and sets no sides apart
    // from the rebuild (which sets them anyway).
    filltjoints = 0;
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 512 512 solid"));
    densebox(ivec3(64, 64, 64), 16, true);
    rebuildgeometry(false);
    std::vector<drawntri> before = drawnfaces();
    editsel = box(ivec3(64, 64, 64), ivec3(4, 4, 4), 8, 5);
    run("edittex 2");
    nextframe();
    editsel = box(ivec3(64, 64, 64), ivec3(2, 2, 2), 8, 5);
    run("delcube");
    nextframe();
    ASSERT_FALSE(drawnfaces() == before);
    long long refreshed = refreshedleaves;
    run("undo");
    nextframe();
    run("undo");
    EXPECT_TRUE(drawnfaces() == before) << drawnfaces().size() << " triangles drawn, " << before.size() << " before";
    EXPECT_FALSE(rebuildpending());
    EXPECT_EQ(refreshedleaves, refreshed);
    EXPECT_TRUE(treewhole());
}
