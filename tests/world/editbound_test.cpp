// What one edit may touch: selections clipped to the world for every kind of
// edit, and a bound on the cells of one edit that refuses larger ones whole.
#include "editfixture.h"

#include "engine/shader/shader.h"

#include <cstdlib>
#include <cstring>
#include <string>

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
