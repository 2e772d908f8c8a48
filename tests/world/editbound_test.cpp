// What one edit may touch: selections clipped to the world for every kind of
// edit, a bound on the cells of one edit that refuses larger ones whole, and
// the world's block limit, which no edit may take it past.
#include "editfixture.h"

#include "engine/shader/shader.h"
#include "foundation/stream.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
// Every local edit that walks a selection, as the player runs it.
const char *const editcommands[] = { "delcube", "editface 1 0", "editface -1 1", "flip", "rotate 1", "editmat water",
                                     "edittex 1", "vrotate 1", "replacesel", "copy", "paste" };

struct EditBoundFixture : TexEditFixture
{
    void TearDown() override
    {
        freeeditbuffer(localclipboard);
        TexEditFixture::TearDown();
    }
    // A clipboard of s solid cells at grid 1.
    static void solidclipboard(const ivec3 &s)
    {
        freeeditbuffer(localclipboard);
        selinfo cell = box(ivec3(0, 0, 0), ivec3(1, 1, 1), 1, 4);
        applycopy(localclipboard, cell, false);
        ASSERT_NE(localclipboard->copy, nullptr);
        freecubeblock(localclipboard->copy);
        int64_t n = int64_t(s.x) * s.y * s.z;
        cubeblock *b = static_cast<cubeblock *>(calloc(1, sizeof(cubeblock) + size_t(n) * sizeof(cube)));
        ASSERT_NE(b, nullptr);
        b->o = ivec3(0, 0, 0);
        b->s = s;
        b->grid = 1;
        b->orient = 4;
        for(int64_t i = 0; i < n; i++) solidfaces(b->c()[i]);
        localclipboard->copy = b;
    }
    // The blocks of the world's tree, counted by walking it.
    static int countblocks(const cube *children)
    {
        int n = 1;
        for(int i = 0; i < 8; i++) if(children[i].childblock) n += countblocks(children[i].childblock);
        return n;
    }
};

// The same with a home folder, for map and brush files.
struct EditLimitFixture : EditBoundFixture
{
    std::string home;
    int savedlimit = mapblocklimit;
    void SetUp() override
    {
        EditBoundFixture::SetUp();
        char tmpl[] = "/tmp/qmlimitXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home = std::string(tmpl) + "/";
        clearsearchdirs();
        ASSERT_TRUE(setuserdir(home.c_str()));
    }
    void TearDown() override
    {
        mapblocklimit = savedlimit;
        run("delbrush limit");
        clearsearchdirs();
        std::string cmd = "rm -rf '" + home + "'";
        if(system(cmd.c_str())) {}
        EditBoundFixture::TearDown();
    }
};
}

TEST_F(EditBoundFixture, AnEditPastTheBoundIsRefusedWholeWithItsMessage)
{
    // All of a world of 2048 at grid 1, and just past the bound (an
    // editface layer of 1024 x 1025 cells).
    const ivec3 sizes[] = { ivec3(2048, 2048, 2048), ivec3(1024, 1025, 2) };
    for(const ivec3 &s : sizes)
        for(const char *command : editcommands)
        {
            ASSERT_TRUE(worldbuilt("world 11 solid; node 0 0 0 8 mat water; node 8 0 0 8 texall 1"));
            std::string start = dumpworld();
            // Only the paste takes a clipboard past the bound; the others keep a small one.
            solidclipboard(strcmp(command, "paste") ? ivec3(1, 1, 1) : ivec3(1024, 1025, 2));
            cubeblock *clip = localclipboard->copy;
            replacetexture = 1;
            lasttexture = 2;
            editsel = box(ivec3(0, 0, 0), s, 1, 4);
            nextframe();
            clearconsole();
            run(command);
            std::string what = std::string(command) + " on " + std::to_string(s.x) + "x" + std::to_string(s.y) + "x" + std::to_string(s.z);
            EXPECT_EQ(dumpworld(), start) << what;
            EXPECT_EQ(undocount(), 0) << what;
            EXPECT_EQ(localclipboard->copy, clip) << what;
            EXPECT_EQ(lastline().rfind("edit refused: it would touch ", 0), 0u) << what << ": " << lastline();
            EXPECT_NE(lastline().find(", at most 1048576 in one edit"), std::string::npos) << what;
        }
}

TEST_F(EditBoundFixture, AWholeWorldAtGrid16IsWithinTheBound)
{
    ASSERT_TRUE(worldbuilt("world 10 solid"));
    editsel = box(ivec3(0, 0, 0), ivec3(64, 64, 64), 16, 4);
    run("delcube; editmat water");
    for(int i = 0; i < 8; i++)
    {
        ivec3 p(i, 0, 0, 0, 1008);
        const cube &c = worldnode(p.x, p.y, p.z, 16);
        EXPECT_TRUE(isempty(c)) << i;
        EXPECT_EQ(c.material, MAT_WATER) << i;
    }
}

TEST_F(EditBoundFixture, MaterialTextureAndVslotEditsAreClippedToTheWorld)
{
    // Selections beyond the edge (as pushsel leaves them), across it, and far
    // larger than the world: only the cells inside are edited.
    struct
    {
        const char *what;
        ivec3 o, s;
        int grid;
        bool kept;
        ivec3 wanto, wants;
    } cases[] = {
        { "wholly beyond the edge", ivec3(1024, 64, 64), ivec3(1, 1, 1), 8, false, ivec3(), ivec3() },
        { "beyond the far corner", ivec3(1040, 1040, 1040), ivec3(2, 2, 2), 8, false, ivec3(), ivec3() },
        { "below the origin", ivec3(-16, 64, 64), ivec3(2, 1, 1), 8, false, ivec3(), ivec3() },
        { "across the edge", ivec3(1008, 64, 64), ivec3(4, 1, 1), 8, true, ivec3(1008, 64, 64), ivec3(2, 1, 1) },
        { "larger than the world", ivec3(0, 64, 64), ivec3(65536, 1, 65536), 8, true, ivec3(0, 64, 64), ivec3(128, 1, 120) },
    };
    const char *commands[] = { "editmat water", "edittex 1", "vrotate 1" };
    for(const auto &c : cases)
        for(const char *command : commands)
        {
            ASSERT_TRUE(worldbuilt("world 10; node 1016 64 64 8 solid texall 1; node 1008 64 64 8 solid texall 1;"
                                   "node 0 64 64 8 solid texall 1"));
            std::string start = dumpworld();
            editsel = box(c.o, c.s, c.grid, 5);
            nextframe();
            run(command);
            std::string what = std::string(c.what) + ": " + command;
            if(!c.kept)
            {
                EXPECT_EQ(dumpworld(), start) << what;
                EXPECT_EQ(undocount(), 0) << what;
                continue;
            }
            EXPECT_NE(dumpworld(), start) << what;
            EXPECT_EQ(editsel.o, c.wanto) << what;
            EXPECT_EQ(editsel.s, c.wants) << what;
            for(int x : { 1008, 1016 })
            {
                const cube &n = worldnode(x, 64, 64, 8);
                if(!strcmp(command, "editmat water")) EXPECT_EQ(n.material, MAT_WATER) << what << " " << x;
                else EXPECT_NE(n.facevslots[5], 1) << what << " " << x;
            }
            trimundos(0);
        }
}

TEST_F(EditLimitFixture, AnEditThatCouldTakeTheWorldPastItsBlockLimitIsRefusedWhole)
{
    // Each kind of edit on a few cells at grid 2 of a coarse world: once
    // with the loader's limit, to see how many blocks it adds; then with
    // room for one block less, when it is refused whole with its message;
    // then with room for exactly that many, when it runs as before. A copy
    // splits its box for a moment and puts the world back; a paste adds its
    // clipboard's trees.
    setintvar("undomegs", 0);
    for(const char *command : editcommands)
    {
        int grown = 0;
        std::string edited;
        for(int room : { 1 << 30, -1, 0 })
        {
            ASSERT_TRUE(worldbuilt("world 10 solid; node 0 0 0 2 split mat water; node 8 0 0 8 texall 1"));
            freeeditbuffer(localclipboard);
            selinfo split = box(ivec3(0, 0, 0), ivec3(1, 1, 1), 2, 4);
            applycopy(localclipboard, split, false);
            ASSERT_EQ(storedblocks(*localclipboard->copy), 1);
            cubeblock *clip = localclipboard->copy;
            std::string start = dumpworld();
            int before = worldblocks();
            mapblocklimit = room == 1 << 30 ? savedlimit : before + grown + room;
            clearrecenttextures();
            replacetexture = 1;
            lasttexture = 2;
            editsel = box(ivec3(16, 8, 8), ivec3(3, 2, 1), 2, 4);
            nextframe();
            clearconsole();
            run(command);
            std::string what = std::string(command) + " with room " + std::to_string(room);
            bool copy = !strcmp(command, "copy");
            if(room == 1 << 30)
            {
                selinfo box = editsel;
                grown = copy ? int(splitblocks(box)) : worldblocks() - before;
                edited = dumpworld();
                EXPECT_GT(grown, 0) << what;
                if(copy) { EXPECT_EQ(worldblocks(), before) << what; }
            }
            else if(room < 0)
            {
                EXPECT_EQ(dumpworld(), start) << what;
                EXPECT_EQ(localclipboard->copy, clip) << what;
                EXPECT_EQ(lastline().rfind("edit refused: the world holds " + std::to_string(before) + " blocks", 0), 0u)
                    << what << ": " << lastline();
                EXPECT_NE(lastline().find("past the " + std::to_string(mapblocklimit) + " a map may hold"), std::string::npos) << what;
            }
            else
            {
                EXPECT_EQ(dumpworld(), edited) << what;
                EXPECT_EQ(worldblocks(), copy ? before : mapblocklimit) << what;
            }
        }
    }
}

TEST_F(EditLimitFixture, TheBlocksAnEditCouldAddAreThoseItsLookupsSplit)
{
    // The count made before an edit against what a texture edit (which only
    // splits) adds, with its undo records held apart from the world.
    ASSERT_TRUE(worldbuilt("world 10 solid; node 0 0 0 2 split; node 64 64 64 8 split; node 512 0 0 512 texall 1"));
    struct
    {
        const char *what;
        ivec3 o, s;
        int grid;
    } cases[] = {
        { "one cell at grid 1 in a leaf of 512", ivec3(600, 100, 100), ivec3(1, 1, 1), 1 },
        { "across split and whole nodes", ivec3(56, 60, 62), ivec3(9, 3, 2), 2 },
        { "down to the smallest nodes", ivec3(0, 0, 0), ivec3(4, 4, 2), 1 },
        { "across the world's edge", ivec3(1016, 0, 0), ivec3(5, 2, 1), 4 },
        { "coarser than the leaves", ivec3(0, 0, 0), ivec3(2, 2, 2), 512 },
        { "the whole world at grid 16", ivec3(0, 0, 0), ivec3(64, 64, 64), 16 },
    };
    for(const auto &c : cases)
    {
        editsel = box(c.o, c.s, c.grid, 5);
        selinfo clipped = editsel;
        ASSERT_TRUE(clipselection(clipped)) << c.what;
        int64_t counted = splitblocks(clipped);
        int before = worldblocks();
        nextframe();
        run("edittex 1");
        EXPECT_EQ(worldblocks() - before, counted) << c.what;
        EXPECT_EQ(worldblocks(), countblocks(octreeroot)) << c.what;
    }
    EXPECT_GT(undocount(), 0);
}

TEST_F(EditLimitFixture, TheWorldsBlocksAreCountedApartFromUndoClipboardsAndBrushes)
{
    // Through copies, pastes, deletes, undo and redo, brushes, clipboards
    // packed and unpacked and the undo lists trimmed, the world's count is
    // the blocks its tree holds.
    ASSERT_TRUE(worldbuilt("world 10 solid; node 64 64 64 1 mat water; node 200 64 64 2 split texall 1"));
    editclipboard *received = nullptr;
    auto pack = [&]() {
        int rawlen, packedlen;
        uchar *packed;
        ASSERT_TRUE(packeditbuffer(localclipboard, rawlen, packed, packedlen));
        ASSERT_TRUE(unpackeditbuffer(received, packed, packedlen, rawlen));
        free(packed);
    };
    struct step
    {
        const char *what;
        ivec3 o, s;
        int grid;
        const char *command;
    } steps[] = {
        { "copy over the detail", ivec3(0, 0, 0), ivec3(2, 2, 2), 128, "copy" },
        { "paste it", ivec3(512, 0, 0), ivec3(1, 1, 1), 128, "paste" },
        { "delete the detail", ivec3(64, 64, 64), ivec3(1, 1, 1), 64, "delcube" },
        { "undo the delete", ivec3(64, 64, 64), ivec3(1, 1, 1), 64, "undo" },
        { "redo it", ivec3(64, 64, 64), ivec3(1, 1, 1), 64, "redo" },
        { "undo it again", ivec3(64, 64, 64), ivec3(1, 1, 1), 64, "undo" },
        { "save a brush", ivec3(192, 64, 64), ivec3(2, 1, 1), 8, "savebrush limit" },
        { "paste the brush", ivec3(400, 400, 600), ivec3(1, 1, 1), 8, "pastebrush limit" },
        { "forget the brush", ivec3(400, 400, 600), ivec3(1, 1, 1), 8, "delbrush limit" },
        { "a fine copy", ivec3(60, 60, 60), ivec3(8, 8, 8), 1, "copy" },
        { "trim the undo lists", ivec3(60, 60, 60), ivec3(8, 8, 8), 1, "clearundos" },
    };
    EXPECT_EQ(worldblocks(), countblocks(octreeroot));
    for(const step &s : steps)
    {
        editsel = box(s.o, s.s, s.grid, 4);
        nextframe();
        clearconsole();
        run(s.command);
        EXPECT_EQ(lastline().find("refused"), std::string::npos) << s.what << ": " << lastline();
        pack();
        EXPECT_EQ(worldblocks(), countblocks(octreeroot)) << s.what;
    }
    freeeditbuffer(received);
    freeeditbuffer(localclipboard);
    EXPECT_EQ(worldblocks(), countblocks(octreeroot));
    EXPECT_EQ(worldblocks(), nodeblocks);
}

TEST_F(EditLimitFixture, AWorldEditedUpToItsBlockLimitSavesIntoAMapThatLoadsBack)
{
    // Deletes of single cells at grid 1, each splitting its way down, with
    // room for fewer than they would add: those past the limit are refused,
    // and the map saved loads back as it was.
    ASSERT_TRUE(worldbuilt("world 10 solid"));
    mapblocklimit = worldblocks() + 300;
    int refused = 0;
    for(int i = 0; i < 64; i++)
    {
        editsel = box(ivec3(16 * i, 512, 256), ivec3(1, 1, 1), 1, 4);
        nextframe();
        clearconsole();
        run("delcube");
        refused += lastline().rfind("edit refused: the world holds ", 0) == 0;
    }
    EXPECT_GT(refused, 0);
    EXPECT_LE(worldblocks(), mapblocklimit);
    ASSERT_TRUE(writemap("limit", false));
    std::string saved = dumpworld();
    clearconsole();
    ASSERT_TRUE(readmap("limit"));
    EXPECT_EQ(dumpworld(), saved);
    for(int i = 0; i < numconsolelines(); i++)
        EXPECT_EQ(std::string(getconsoleline(i).text).find("map octree holds more than"), std::string::npos);
}

TEST_F(EditLimitFixture, UndoAndEnlargingKeepTheWorldWithinItsBlockLimit)
{
    // The detail that a delete freed comes back with its undo: with room for
    // one block less the undo is refused and stays to be done; with room
    // for all of it, it runs. Enlarging takes one block.
    ASSERT_TRUE(worldbuilt("world 10 solid; node 64 64 64 1 mat water"));
    std::string start = dumpworld();
    editsel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 64, 4);
    int before = worldblocks();
    run("delcube");
    int freed = before - worldblocks();
    ASSERT_GT(freed, 0);
    std::string deleted = dumpworld();
    for(int room : { -1, 0 })
    {
        mapblocklimit = worldblocks() + freed + room;
        nextframe();
        clearconsole();
        run("undo");
        if(room < 0)
        {
            EXPECT_EQ(lastline().rfind("edit refused: the world holds ", 0), 0u) << lastline();
            EXPECT_EQ(dumpworld(), deleted);
            EXPECT_EQ(undocount(), 1);
        }
        else EXPECT_EQ(dumpworld(), start);
    }
    for(int room : { 0, 1 })
    {
        mapblocklimit = worldblocks() + room;
        clearconsole();
        run("mapenlarge");
        EXPECT_EQ(mapsize, room ? 2048 : 1024);
        if(!room)
        {
            EXPECT_EQ(lastline().rfind("edit refused: the world holds ", 0), 0u) << lastline();
        }
    }
    EXPECT_LE(worldblocks(), mapblocklimit);
}
