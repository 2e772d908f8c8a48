// The game's side of an edit-mode switch: what the server is told, and the
// state a player that entered dead or editing comes back to.
#include "gamefixture.h"

#include "engine/editor/editor.h"
#include "engine/gamehooks/gamehooks.h"

namespace
{
typedef gamefixture editmode;

TEST_F(editmode, aswitchtellstheserverandadeadplayerleavesdead)
{
    for(int state : { CS_ALIVE, CS_DEAD })
    {
        player1->state = state;
        player1->lastspawnrequest = player1->lastsuicidesent = 7;
        queued();
        playereditmode(true);
        edittoggled(true);
        EXPECT_EQ(player1->state, CS_EDITING);
        EXPECT_EQ(player1->savedstate, state);
        std::vector<int> sent = queued();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0], msg::editmodeswitch);
        EXPECT_EQ(sent[1], 1);
        EXPECT_EQ(player1->lastspawnrequest, -2);
        EXPECT_EQ(player1->lastsuicidesent, -2);
        playereditmode(false);
        edittoggled(false);
        EXPECT_EQ(player1->state, state);
        sent = queued();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1], 0);
    }
}
} // namespace
