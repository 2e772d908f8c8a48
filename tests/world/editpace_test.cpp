// The pace of the local player's edits: in a multiplayer game an edit past
// it is refused whole with its message until the pace has refilled; alone
// nothing is held to it.
#include "editfixture.h"

#include "engine/net/net.h"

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
        initeditpace(localeditpace, PACE_LOCAL, elapsedmillis);
        freeeditbuffer(localclipboard);
        TexEditFixture::TearDown();
    }
};
}

TEST_F(EditPaceFixture, AnEditPastThePaceIsRefusedWholeInMultiplayerOnly)
{
    // A pace of 100 cells at once and 10 more a second, on edits of 64
    // cells: alone every edit runs; with another player on this server the
    // second is refused until the pace has 64 again.
    const char *commands[] = { "delcube", "editface 1 0", "flip", "rotate 1", "editmat water", "edittex 1", "replacesel",
                               "copy", "paste" };
    for(bool multiplayer : { false, true })
        for(const char *command : commands)
        {
            if(multiplayer && !remote) remote = addclientslot(SLOT_REMOTE);
            ASSERT_EQ(blockinmultiplayer(false), multiplayer);
            ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 512 solid texall 1"));
            freeeditbuffer(localclipboard);
            selinfo cells = box(ivec3(0, 0, 448), ivec3(8, 8, 1), 8, 5);
            applycopy(localclipboard, cells, false);
            replacetexture = 1;
            lasttexture = 2;
            // A replace counts as the largest edit: its pace is one of that many.
            bool replace = !strcmp(command, "replacesel");
            int64_t one = replace ? MAXEDITCELLS : 64;
            initbudget(localeditpace, one + one / 2, one / 6, elapsedmillis);
            std::string what = std::string(command) + (multiplayer ? " in multiplayer" : " alone");
            for(int i = 0; i < 3; i++)
            {
                // The third comes 4 s later: the pace holds 32 + 40 cells again.
                if(i == 2) elapsedmillis += 4000;
                std::string start = dumpworld();
                int undos = undocount();
                cubeblock *clip = localclipboard->copy;
                editsel = box(ivec3(64 * i, 0, 448), ivec3(8, 8, 1), 8, 5);
                nextframe();
                clearconsole();
                run(command);
                bool refused = multiplayer && i == 1;
                EXPECT_EQ(lastline().rfind("edit refused: it would touch ", 0) == 0, refused) << what << " " << i << ": " << lastline();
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
