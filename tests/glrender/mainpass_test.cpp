// The main loop's pass in the test window: the geometry of an edit
// received from another player, which waits for the frames to build it,
// is drawn within a few passes.
#include "glwindow.h"
#include "tests/world/worldbuilder.h"
#include "engine/app/app.h"
#include "engine/editor/editor.h"
#include "engine/platform/platform.h"
#include "engine/world/world.h"
#include "game/client/client.h"

namespace
{
struct mainpasses : ::testing::Test
{
    int savedmainmenu = 0;
    void SetUp() override
    {
        NEEDGL();
        startgl(-1, -1);
        savedmainmenu = mainmenu;
        mainmenu = 0;
        createlocalplayer();
        *player1 = playerent();
        player1->position = vec3(256, 256, 700);
        offscreenready = true;
    }
    void TearDown() override
    {
        mainmenu = savedmainmenu;
        droppendingrebuild();
    }
    // A block of solid 512 on a side, built.
    static void blockworld()
    {
        ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 512 solid"));
        commitedits(true);
        droppendingrebuild();
    }
};
} // namespace

TEST_F(mainpasses, drawtheothersreceivededitwithinafewpasses)
{
    // A delete received from another player of a cell of 64 on top of the
    // block opens a pit: the octree changes at once, its region is built
    // again by the frames that follow, to the triangles the same edit gives
    // when all that waits is built at once.
    selinfo pit = { 0, 0, 0, 0, 0, ivec3(128, 128, 448), ivec3(1, 1, 1), 64, 5 };
    blockworld();
    int before = worldtris;
    selinfo sel = pit;
    applydelete(sel, false);
    finishpendingrebuild();
    int built = worldtris;
    ASSERT_NE(built, before);

    blockworld();
    ASSERT_EQ(worldtris, before);
    sel = pit;
    applydelete(sel, false);
    ASSERT_TRUE(isempty(findcube(128, 128, 448, -64)));
    ASSERT_NE(worldtris, built) << "the received edit was built before any frame";
    int passes = 0;
    while(passes < 60 && worldtris != built)
    {
        mainpass();
        passes++;
    }
    EXPECT_EQ(worldtris, built) << "after " << passes << " passes of the main loop";
    EXPECT_LE(passes, 10);
}
