// Edit worlds: worlds of their own that edits run on as a receiver runs
// them, without geometry. Runs give node for node the tree a client that
// received the same edits holds; the world played in is never touched;
// maps load from the octree of their file within the block limit, and a
// hostile one leaves a blank world; counting in an edit world says when an
// edit would take it past the block limit.
#include "editfixture.h"
#include "../streams/memstream.h"

#include "engine/editor/editorimpl.h"
#include "engine/map/map.h"
#include "engine/view/view.h"
#include "foundation/stream.h"

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <zlib.h>

namespace
{
struct EditWorldFixture : EditFixture
{
    std::string home;
    int savedlimit = mapblocklimit;
    editworld *w = nullptr;
    editclipboard *clip = nullptr, *theirs = nullptr;

    void SetUp() override
    {
        EditFixture::SetUp();
        char tmpl[] = "/tmp/qmeditworldXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home = std::string(tmpl) + "/";
        clearsearchdirs();
        ASSERT_TRUE(setuserdir(home.c_str()));
        w = neweditworld();
    }
    void TearDown() override
    {
        mapblocklimit = savedlimit;
        freeclipin(w, clip);
        freeeditworld(w);
        freeeditbuffer(theirs);
        clearsearchdirs();
        std::string cmd = "rm -rf '" + home + "'";
        if(system(cmd.c_str())) {}
        EditFixture::TearDown();
    }
    // The edit world's tree as dumpworld writes the world's.
    std::string dumped(editworld *of = nullptr)
    {
        std::string out;
        ineditworld(of ? of : w, [&] { out = dumpworld(); });
        return out;
    }
    // The bytes of the map file of that name in the home folder.
    std::string mapbytes(const char *name)
    {
        textbuf path;
        if(!servermappath(name, path)) return "";
        stream *f = openstream(path, "rb");
        if(!f) return "";
        std::string data;
        char buf[4096];
        for(size_t n; (n = f->read(buf, sizeof(buf))) > 0;) data.append(buf, n);
        closestream(f);
        return data;
    }
    bool load(const std::string &bytes)
    {
        memstream m(bytes);
        return loadeditworld(w, m);
    }
    // The edit run as a receiver runs its message (the game's reading of
    // selection edits, remips and map resets) on this client's world.
    static void receive(const editop &e, editclipboard *&c)
    {
        const int *a = e.args;
        switch(e.op)
        {
            case EDITOP_REMIP: remipall(false); return;
            case EDITOP_MAPRESET:
                if(a[0] >= 0) blankmap(a[0], true, nullptr, true);
                else enlargeworld(true);
                return;
            default: runselectionedit(e, c); return;
        }
    }
    // A world of 1024 solid below half its height, with shapes, materials,
    // textures and a cube of 16 cut into unit cubes, saved as a map.
    void savestart(const char *name)
    {
        ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 512 solid; node 512 0 0 512 solid; node 0 512 0 512 solid;"
                               "node 512 512 0 512 solid; node 64 64 512 64 push 5 3 texall 2; node 128 64 512 32 mat water;"
                               "node 200 200 504 8 corner 3 4 4 8; node 304 304 608 16 solid mat glass tex 4 3"));
        for(int z = 0; z < 16; z++)
            for(int y = 0; y < 16; y++)
                for(int x = 0; x < 16; x++)
                {
                    cube &c = worldnode(400 + x, 400 + y, 520 + z, 1);
                    if((x + y + z) % 2) solidfaces(c);
                    else emptyfaces(c);
                }
        commitedits(true);
        ASSERT_TRUE(writemap(name, false));
    }
};

selinfo at(const ivec3 &o, const ivec3 &s, int grid, int orient = 5)
{
    return EditFixture::box(o, s, grid, orient);
}

// Whether two dumps are alike, and if not the first line where they part.
::testing::AssertionResult sametree(const std::string &a, const std::string &b)
{
    if(a == b) return ::testing::AssertionSuccess();
    size_t at = 0;
    while(at < a.size() && at < b.size() && a[at] == b[at]) at++;
    size_t line = a.rfind('\n', at);
    line = line == std::string::npos ? 0 : line + 1;
    return ::testing::AssertionFailure() << "the trees part at \"" << a.substr(line, a.find('\n', at) - line) << "\" against \""
                                         << b.substr(line, b.find('\n', at) - line) << "\"";
}
}

TEST_F(EditWorldFixture, RunsGiveNodeForNodeTheTreeOfAClientThatReceivedTheSameEdits)
{
    // A saved map loaded by a client and into an edit world, then the same
    // edits received by the client and run on the edit world, one by one:
    // face pushes of each mode, textures, materials, flips, turns both
    // ways, deletes, copies and pastes (at the copy's grid, a finer one
    // that cuts the pasted trees at the unit, a coarser one), a clipboard
    // that came packed, replaces in a selection and of the whole world, a
    // remip, a larger world and a new map. After each the two trees agree.
    savestart("ewstart");
    std::string bytes = mapbytes("ewstart");
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(readmap("ewstart"));
    ASSERT_TRUE(load(bytes));
    ASSERT_TRUE(sametree(dumped(), dumpworld()));
    EXPECT_EQ(editworldsize(w), mapsize);
    EXPECT_EQ(editworldblocks(w), worldblocks());
    const struct
    {
        const char *what;
        editop e;
    } edits[] = {
        { "push the corners of a face", { EDITOP_FACE, at(ivec3(0, 0, 504), ivec3(8, 8, 1), 8), { 1, 0, 0 } } },
        { "fill a layer", { EDITOP_FACE, at(ivec3(64, 0, 496), ivec3(4, 4, 2), 8), { -1, 1, 0 } } },
        { "remove a layer", { EDITOP_FACE, at(ivec3(96, 0, 480), ivec3(4, 4, 4), 8), { 1, 1, 0 } } },
        { "push one corner", { EDITOP_FACE, at(ivec3(200, 200, 496), ivec3(1, 1, 1), 8), { 2, 2, 0 } } },
        { "texture all faces", { EDITOP_TEX, at(ivec3(384, 384, 512), ivec3(4, 4, 2), 16), { 5, 1, 0 } } },
        { "texture one face", { EDITOP_TEX, at(ivec3(64, 64, 512), ivec3(2, 2, 1), 32), { 6, 0, 0 } } },
        { "material with a filter", { EDITOP_MAT, at(ivec3(0, 0, 480), ivec3(16, 16, 8), 8), { MAT_WATER, 0x20000, 0 } } },
        { "flip", { EDITOP_FLIP, at(ivec3(384, 384, 512), ivec3(2, 2, 2), 16, 1), { 0, 0, 0 } } },
        { "turn", { EDITOP_ROTATE, at(ivec3(400, 400, 520), ivec3(2, 1, 1), 8, 5), { 1, 0, 0 } } },
        { "turn the other way", { EDITOP_ROTATE, at(ivec3(400, 400, 520), ivec3(2, 2, 1), 8, 4), { 1, 0, 0 } } },
        { "delete a unit cube", { EDITOP_DELETE, at(ivec3(403, 405, 522), ivec3(1, 1, 1), 1), { 0, 0, 0 } } },
        { "copy the cut cube", { EDITOP_COPY, at(ivec3(400, 400, 512), ivec3(1, 1, 2), 16), { 0, 0, 0 } } },
        { "paste it at its grid", { EDITOP_PASTE, at(ivec3(700, 700, 600), ivec3(1, 1, 1), 16), { 0, 0, 0 } } },
        { "paste it at grid 1", { EDITOP_PASTE, at(ivec3(650, 650, 650), ivec3(1, 1, 1), 1), { 0, 0, 0 } } },
        { "paste it at grid 64", { EDITOP_PASTE, at(ivec3(768, 0, 512), ivec3(1, 1, 1), 64), { 0, 0, 0 } } },
        { "replace in a selection", { EDITOP_REPLACE, at(ivec3(0, 0, 448), ivec3(8, 8, 8), 8), { 1, 7, 1 } } },
        { "replace in the whole world", { EDITOP_REPLACE, at(ivec3(0, 0, 0), ivec3(1, 1, 1), 8), { 2, 8, 0 } } },
        { "remip", { EDITOP_REMIP, at(ivec3(0, 0, 0), ivec3(0, 0, 0), 1), { 0, 0, 0 } } },
        { "copy across the octants", { EDITOP_COPY, at(ivec3(448, 448, 448), ivec3(4, 4, 4), 32), { 0, 0, 0 } } },
        { "a larger world", { EDITOP_MAPRESET, at(ivec3(0, 0, 0), ivec3(0, 0, 0), 1), { -1, 0, 0 } } },
        { "paste in the larger world", { EDITOP_PASTE, at(ivec3(1500, 200, 200), ivec3(1, 1, 1), 32), { 0, 0, 0 } } },
        { "delete across its old edge", { EDITOP_DELETE, at(ivec3(1016, 0, 500), ivec3(2, 2, 2), 8), { 0, 0, 0 } } },
        { "a new map", { EDITOP_MAPRESET, at(ivec3(0, 0, 0), ivec3(0, 0, 0), 1), { 11, 0, 0 } } },
        { "paste into it", { EDITOP_PASTE, at(ivec3(1024, 1024, 1024), ivec3(1, 1, 1), 32), { 0, 0, 0 } } },
    };
    for(const auto &k : edits)
    {
        receive(k.e, theirs);
        runeditin(w, k.e, clip);
        ASSERT_TRUE(sametree(dumped(), dumpworld())) << k.what;
        EXPECT_EQ(editworldsize(w), mapsize) << k.what;
        EXPECT_EQ(editworldblocks(w), worldblocks()) << k.what;
    }
    // A clipboard sent packed, unpacked by both, pasted.
    int rawlen = 0, packedlen = 0;
    uchar *packed = nullptr;
    ASSERT_TRUE(packeditbuffer(theirs, rawlen, packed, packedlen));
    ASSERT_TRUE(unpackeditbuffer(theirs, packed, packedlen, rawlen));
    ASSERT_TRUE(unpackclipin(w, clip, packed, packedlen, rawlen));
    free(packed);
    editop paste = { EDITOP_PASTE, at(ivec3(200, 1200, 1100), ivec3(1, 1, 1), 16), { 0, 0, 0 } };
    receive(paste, theirs);
    runeditin(w, paste, clip);
    EXPECT_TRUE(sametree(dumped(), dumpworld()));
    EXPECT_EQ(editworldblocks(w), worldblocks());
}

TEST_F(EditWorldFixture, EditWorldRunsLeaveTheWorldPlayedInAsItWas)
{
    // A client world with its geometry built, a clipboard and a linked
    // entity; an edit world loads, runs every kind of edit with clipboards
    // of its own, counts, is made blank, and goes. The client's tree, its
    // counts and size, its regions, its clipboards and entity are what they
    // were, nothing waits to be rebuilt, and its next edit runs.
    savestart("ewplay");
    std::string bytes = mapbytes("ewplay");
    ASSERT_TRUE(readmap("ewplay"));
    selinfo cell = at(ivec3(0, 0, 448), ivec3(2, 2, 2), 32);
    applycopy(localclipboard, cell, false);
    ASSERT_NE(localclipboard->copy, nullptr);
    commitedits(true);
    droppendingrebuild();
    int ent = addent(ET_LIGHT, vec3(100, 100, 600), 64);
    std::string tree = dumpworld();
    int blocks = nodeblocks, world = worldblocks(), size = mapsize, scale = mapscale, arrays = allarrays.length();
    cube *root = octreeroot;
    const cubeblock *copied = localclipboard->copy;

    ASSERT_TRUE(load(bytes));
    editclipboard *other = nullptr;
    const editop edits[] = {
        { EDITOP_COPY, at(ivec3(400, 400, 512), ivec3(1, 1, 2), 16), { 0, 0, 0 } },
        { EDITOP_PASTE, at(ivec3(700, 700, 600), ivec3(1, 1, 1), 1), { 0, 0, 0 } },
        { EDITOP_FACE, at(ivec3(0, 0, 504), ivec3(64, 64, 1), 8), { 1, 0, 0 } },
        { EDITOP_TEX, at(ivec3(0, 0, 0), ivec3(2, 2, 2), 512), { 3, 1, 0 } },
        { EDITOP_MAT, at(ivec3(0, 0, 0), ivec3(2, 2, 2), 512), { MAT_LAVA, -1, 0 } },
        { EDITOP_ROTATE, at(ivec3(0, 0, 0), ivec3(2, 2, 1), 256), { -1, 0, 0 } },
        { EDITOP_FLIP, at(ivec3(0, 0, 0), ivec3(2, 2, 2), 512), { 0, 0, 0 } },
        { EDITOP_DELETE, at(ivec3(0, 0, 0), ivec3(16, 16, 1), 1), { 0, 0, 0 } },
        { EDITOP_REPLACE, at(ivec3(0, 0, 0), ivec3(1, 1, 1), 8), { 3, 4, 0 } },
        { EDITOP_REMIP, at(ivec3(0, 0, 0), ivec3(0, 0, 0), 1), { 0, 0, 0 } },
        { EDITOP_MAPRESET, at(ivec3(0, 0, 0), ivec3(0, 0, 0), 1), { -1, 0, 0 } },
        { EDITOP_MAPRESET, at(ivec3(0, 0, 0), ivec3(0, 0, 0), 1), { 12, 0, 0 } },
    };
    for(const editop &e : edits)
    {
        EXPECT_GT(counteditin(w, e, clip, INT64_MAX / 4), 0);
        runeditin(w, e, clip);
    }
    int rawlen = 0, packedlen = 0;
    uchar *packed = nullptr;
    ASSERT_TRUE(packeditbuffer(localclipboard, rawlen, packed, packedlen));
    ASSERT_TRUE(unpackclipin(w, other, packed, packedlen, rawlen));
    free(packed);
    runeditin(w, { EDITOP_PASTE, at(ivec3(0, 0, 0), ivec3(1, 1, 1), 64), { 0, 0, 0 } }, other);
    freeclipin(w, other);
    blankeditworld(w, 10);
    editworld *second = neweditworld();
    memstream m(bytes);
    EXPECT_TRUE(loadeditworld(second, m));
    freeeditworld(second);

    EXPECT_TRUE(sametree(dumpworld(), tree));
    EXPECT_EQ(nodeblocks, blocks);
    EXPECT_EQ(worldblocks(), world);
    EXPECT_EQ(mapsize, size);
    EXPECT_EQ(mapscale, scale);
    EXPECT_EQ(octreeroot, root);
    EXPECT_EQ(allarrays.length(), arrays);
    EXPECT_FALSE(rebuildpending());
    EXPECT_FALSE(nogeometry);
    EXPECT_EQ(ancestordepth, -1);
    EXPECT_EQ(localclipboard->copy, copied);
    EXPECT_EQ(firstliveclipboard(), localclipboard);
    EXPECT_TRUE(ent >= 0 && entityat(ent) && entityat(ent)->linked);
    // The client's own edits go on as before.
    selinfo s = cell;
    applydelete(s, true);
    EXPECT_TRUE(isempty(findcube(0, 0, 448, -32)));
}

TEST_F(EditWorldFixture, AHostileMapGivesFalseAndABlankWorld)
{
    // Each file the edit world cannot take: no bytes, bytes that are no
    // gzip stream, a gzip stream of no map, a map cut short in its octree
    // or its header, a map whose octree passes the block limit. Each gives
    // false and the blank world of a new map of scale 10, on which edits
    // still run; the whole map then loads as a client loads it.
    savestart("ewhostile");
    std::string good = mapbytes("ewhostile");
    ASSERT_GT(good.size(), 200u);
    ASSERT_TRUE(readmap("ewhostile"));
    std::string loaded = dumpworld();
    int loadedblocks = worldblocks();
    editworld *blank = neweditworld();
    std::string blanktree = dumped(blank);
    int64_t blankblocks = editworldblocks(blank);
    freeeditworld(blank);

    uchar zipped[256];
    uLongf zippedlen = sizeof(zipped);
    const char words[] = "not a map at all, only words";
    ASSERT_EQ(compress2(zipped, &zippedlen, reinterpret_cast<const uchar *>(words), sizeof(words), 9), Z_OK);
    const struct
    {
        const char *what;
        std::string bytes;
        int limit;
    } cases[] = {
        { "no bytes", "", 0 },
        { "no gzip stream", "0123456789abcdef0123456789abcdef", 0 },
        { "a zlib stream of words", std::string(reinterpret_cast<char *>(zipped), zippedlen), 0 },
        { "cut in its octree", good.substr(0, good.size() * 3 / 4), 0 },
        { "cut in its header", good.substr(0, 30), 0 },
        { "past the block limit", good, loadedblocks - 1 },
    };
    for(const auto &c : cases)
    {
        // A world that is not blank first.
        ASSERT_TRUE(load(good)) << c.what;
        mapblocklimit = c.limit ? c.limit : savedlimit;
        EXPECT_FALSE(load(c.bytes)) << c.what;
        EXPECT_EQ(editworldsize(w), 1024) << c.what;
        EXPECT_EQ(editworldblocks(w), blankblocks) << c.what;
        EXPECT_TRUE(sametree(dumped(), blanktree)) << c.what;
        runeditin(w, { EDITOP_DELETE, at(ivec3(0, 0, 496), ivec3(2, 2, 2), 8), { 0, 0, 0 } }, clip);
        bool deleted = false;
        ineditworld(w, [&] { deleted = isempty(findcube(0, 0, 496, -8)) && isempty(findcube(8, 8, 504, -8)); });
        EXPECT_TRUE(deleted) << c.what;
        mapblocklimit = savedlimit;
    }
    EXPECT_TRUE(load(good));
    EXPECT_TRUE(sametree(dumped(), loaded));
    EXPECT_EQ(editworldblocks(w), loadedblocks);
}

TEST_F(EditWorldFixture, CountingInAnEditWorldSaysWhenAnEditWouldPassTheBlockLimit)
{
    // The edit world's count is the world's for the same tree; and -1 when
    // the blocks the edit may add (its splits, a paste's trees, a larger
    // world's) would take the world past mapblocklimit: one block short, -1;
    // with room for exactly them, the count.
    savestart("ewlimit");
    std::string bytes = mapbytes("ewlimit");
    ASSERT_TRUE(readmap("ewlimit"));
    ASSERT_TRUE(load(bytes));
    selinfo cut = at(ivec3(400, 400, 512), ivec3(1, 1, 2), 16);
    runeditin(w, { EDITOP_COPY, cut, { 0, 0, 0 } }, clip);
    applycopy(theirs, cut, false);
    ASSERT_TRUE(clip && clip->copy);
    const struct
    {
        const char *what;
        editop e;
        int64_t growth;
    } cases[] = {
        { "a delete splitting down to grid 1", { EDITOP_DELETE, at(ivec3(0, 0, 300), ivec3(4, 4, 1), 1), { 0, 0, 0 } },
          splitblocks(at(ivec3(0, 0, 300), ivec3(4, 4, 1), 1)) },
        { "a paste of the cut cube", { EDITOP_PASTE, at(ivec3(800, 800, 800), ivec3(1, 1, 1), 16), { 0, 0, 0 } },
          storedblocks(*theirs->copy) + splitblocks(at(ivec3(800, 800, 800), ivec3(1, 1, 2), 16)) },
        { "a larger world", { EDITOP_MAPRESET, at(ivec3(0, 0, 0), ivec3(0, 0, 0), 1), { -1, 0, 0 } }, enlargegrowth() },
    };
    for(const auto &c : cases)
    {
        ASSERT_GT(c.growth, 0) << c.what;
        int64_t count = counteditin(w, c.e, clip, INT64_MAX / 4);
        EXPECT_EQ(count, editworkcount(c.e, theirs, INT64_MAX / 4)) << c.what;
        EXPECT_GT(count, 0) << c.what;
        mapblocklimit = int(editworldblocks(w) + c.growth - 1);
        EXPECT_EQ(counteditin(w, c.e, clip, INT64_MAX / 4), -1) << c.what;
        mapblocklimit++;
        EXPECT_EQ(counteditin(w, c.e, clip, INT64_MAX / 4), count) << c.what;
        mapblocklimit = savedlimit;
    }
}
