// The pace of the local player's edits: in a multiplayer game an edit past
// it is refused whole with its message until the pace has refilled; alone
// nothing is held to it.
#include "editfixture.h"

#include "engine/net/net.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
struct EditPaceFixture : TexEditFixture
{
    clientslot *remote = nullptr;
    void TearDown() override
    {
        if(remote) freeclientslot(remote);
        freeeditbuffer(localclipboard);
        TexEditFixture::TearDown();
        // Full again at the clock the fixture put back.
        initeditpace(localeditpace, PACE_LOCAL, elapsedmillis);
    }
    // What the command's edit took from a pace that held plenty.
    static int64_t spentby(const char *command)
    {
        initbudget(localeditpace, int64_t(1) << 40, 0, elapsedmillis);
        run(command);
        return (int64_t(1) << 40) - budgetleft(localeditpace, elapsedmillis);
    }
};
}

TEST_F(EditPaceFixture, AnEditPastThePaceIsRefusedWholeInMultiplayerOnly)
{
    // Each edit of 64 cells costs what it costs (measured on a first one):
    // a pace of one and a half of that at once and a sixth more a second.
    // Alone every edit runs; with another player on this server the second
    // is refused until the pace is full again.
    const char *commands[] = { "delcube", "editface 1 0", "flip", "rotate 1", "editmat water", "edittex 1", "replacesel",
                               "copy", "paste" };
    for(bool multiplayer : { false, true })
        for(const char *command : commands)
        {
            if(multiplayer && !remote) remote = addclientslot(SLOT_REMOTE);
            ASSERT_EQ(blockinmultiplayer(false), multiplayer);
            int64_t one = 0;
            for(int i = -1; i < 3; i++)
            {
                if(i <= 0)
                {
                    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 512 solid texall 1"));
                    freeeditbuffer(localclipboard);
                    selinfo cells = box(ivec3(0, 0, 448), ivec3(8, 8, 1), 8, 5);
                    applycopy(localclipboard, cells, false);
                    replacetexture = 1;
                    lasttexture = 2;
                }
                // The third comes 9 s later, the pace full again.
                if(i == 2) elapsedmillis += 9000;
                std::string start = dumpworld();
                int undos = undocount();
                cubeblock *clip = localclipboard->copy;
                editsel = box(ivec3(64 * std::max(i, 0), 0, 448), ivec3(8, 8, 1), 8, 5);
                nextframe();
                clearconsole();
                if(i < 0)
                {
                    // The measure, then the pace made from it.
                    one = spentby(command);
                    if(multiplayer) { EXPECT_GE(one, int64_t(EDITFLOOR)) << command; }
                    initbudget(localeditpace, one + one / 2, one / 6, elapsedmillis);
                    trimundos(0);
                    continue;
                }
                run(command);
                std::string what = std::string(command) + (multiplayer ? " in multiplayer" : " alone");
                bool refused = multiplayer && i == 1;
                EXPECT_EQ(lastline().rfind("edit refused: it would cost ", 0) == 0, refused) << what << " " << i << ": " << lastline();
                if(!refused) continue;
                std::string pace = "at most " + std::to_string(one + one / 2) + " at once, " + std::to_string(one / 6) + " more each second";
                EXPECT_NE(lastline().find(pace), std::string::npos) << what << ": " << lastline();
                EXPECT_EQ(dumpworld(), start) << what;
                EXPECT_EQ(undocount(), undos) << what;
                EXPECT_EQ(localclipboard->copy, clip) << what;
            }
            trimundos(0);
        }
}

TEST_F(EditPaceFixture, AnEditCostsTheNodesItWorksOnNotTheCellsOfItsGrid)
{
    // A world of 256 with a corner cut into 32,768 unit cubes: a texture on
    // the whole world at grid 128 is 8 cells, and the server counts some
    // 20,000 of it, but it walks and rebuilds every node of the world, and
    // counts them all. With a pace between the two it is refused in
    // multiplayer and changes nothing.
    remote = addclientslot(SLOT_REMOTE);
    ASSERT_TRUE(worldbuilt("world 8"));
    for(int z = 0; z < 32; z++)
        for(int y = 0; y < 32; y++)
            for(int x = 0; x < 32; x++)
                if((x + y + z) % 3) solidfaces(worldnode(x, y, z, 1));
    commitedits(true);
    selinfo whole = box(ivec3(0, 0, 0), ivec3(2, 2, 2), 128, 5);
    int64_t nodes = int64_t(worldblocks()) * 8, server = editboxcost(8, 128);
    ASSERT_GT(nodes, 32768);
    ASSERT_LT(server, 30000);
    EXPECT_GE(editcost(whole, INT64_MAX / 2), nodes);
    // A walk cut short says so: one more than its limit.
    EXPECT_EQ(editcost(whole, 30000), 30001);

    initbudget(localeditpace, 30000, 0, elapsedmillis);
    std::string start = dumpworld();
    editsel = whole;
    clearconsole();
    run("edittex 1");
    EXPECT_EQ(lastline().rfind("edit refused: it would cost ", 0), 0u) << lastline();
    EXPECT_EQ(dumpworld(), start);
}

TEST_F(EditPaceFixture, ARemipAndALargerWorldCostAWholeWorld)
{
    // In multiplayer each runs on the whole world of every client: with less
    // than that left of the pace it is refused and changes nothing. (A new
    // map is refused the same way; it needs a game to leave.)
    remote = addclientslot(SLOT_REMOTE);
    for(const char *command : { "remip", "mapenlarge" })
    {
        ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 split; node 0 0 0 32 solid"));
        editing = 1;
        initbudget(localeditpace, wholeworldcost() - 1, 0, elapsedmillis);
        std::string start = dumpworld();
        clearconsole();
        run(command);
        EXPECT_EQ(lastline().rfind("edit refused: it would cost ", 0), 0u) << command << ": " << lastline();
        EXPECT_EQ(dumpworld(), start) << command;
        initbudget(localeditpace, wholeworldcost(), 0, elapsedmillis);
        run(command);
        EXPECT_EQ(budgetleft(localeditpace, elapsedmillis), 0) << command;
    }
}
