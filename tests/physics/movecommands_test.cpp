// The movement commands as key bindings run them, and the physics test
// command's report.
#include "collidefixture.h"
#include "engine/console/console.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "game/client/client.h"

#include <string>

namespace
{
// These codes must match the numbers in the keymap lines of SetUp, or a press would reach no
// binding.
enum { KW = 119, KS = 115, KA = 97, KD = 100, KSPACE = 32 };

// Each test starts with five keys bound to the movement commands and a living local player with no
// input held; presses then go through the key dispatch rather than calling the commands directly.
struct movekeys : ::testing::Test
{
    void SetUp() override
    {
        clearkeymap();
        mainmenu = 0;
        editing = 0;
        // The keymap lines come first because bind finds a key by the name they give it.
        evalint("keymap 119 W; keymap 115 S; keymap 97 A; keymap 100 D; keymap 32 SPACE; "
                "bind W [forward]; bind S [backward]; bind A [left]; bind D [right]; bind SPACE [jump]");
        createlocalplayer();
        player1->state = CS_ALIVE;
        player1->move = player1->strafe = 0;
        // The held-key flags are cleared along with the motion: a flag left set would count as an
        // opposite key still down and change what a release gives.
        player1->keyleft = player1->keyright = player1->keyforward = player1->keybackward = 0;
        player1->jumping = false;
    }
    void TearDown() override { clearkeymap(); }
};

void press(int code) { dispatchkey(code, true, 0); }
void release(int code) { dispatchkey(code, false, 0); }
} // namespace

// Letting go of one key falls back to the other if it is still held: W, S, then S released gives
// 1, -1, 1, while releasing W instead leaves -1.
TEST_F(movekeys, LastPressedOfTwoOppositeKeysWins)
{
    // Press first, press second, release one of them: the input after each.
    static const struct { int first, second, released; bool strafe; int values[3]; } cases[] =
    {
        { KW, KS, KS, false, { 1, -1, 1 } },
        { KW, KS, KW, false, { 1, -1, -1 } },
        { KS, KW, KW, false, { -1, 1, -1 } },
        { KA, KD, KD, true, { 1, -1, 1 } },
        { KA, KD, KA, true, { 1, -1, -1 } },
        { KD, KA, KD, true, { -1, 1, 1 } },
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "keys " << c.first << " " << c.second << " release " << c.released);
        auto input = [&]() { return c.strafe ? int(player1->strafe) : int(player1->move); };
        press(c.first);
        EXPECT_EQ(input(), c.values[0]);
        press(c.second);
        EXPECT_EQ(input(), c.values[1]);
        release(c.released);
        EXPECT_EQ(input(), c.values[2]);
        // Lets go of the key still held, so the input returns to 0 and the next case starts with
        // none down.
        release(c.released == c.first ? c.second : c.first);
        EXPECT_EQ(input(), 0);
    }
}

TEST_F(movekeys, ScriptRunPassesZero)
{
    press(KW);
    ASSERT_EQ(player1->move, 1);
    // Run outside a key press, the command counts as a release: it clears the motion and the flag
    // though W is still down.
    evalint("forward");
    EXPECT_EQ(player1->move, 0);
    EXPECT_EQ(player1->keyforward, 0);
    release(KW);
}

TEST_F(movekeys, JumpWhileDeadStaysUnset)
{
    int wait = spawnwait;
    spawnwait = 1000;
    player1->state = CS_DEAD;
    // Death is stamped at the current game time, so none of the wait has passed when the key is
    // pressed and the player stays dead.
    player1->lastpaintime = gamemillis;
    press(KSPACE);
    EXPECT_FALSE(player1->jumping);
    EXPECT_EQ(player1->state, CS_DEAD);
    release(KSPACE);
    spawnwait = wait;

    player1->state = CS_ALIVE;
    press(KSPACE);
    EXPECT_TRUE(player1->jumping);
    release(KSPACE);
    EXPECT_FALSE(player1->jumping);
}

TEST_F(movekeys, PhysTestReportsTheFloor)
{
    ASSERT_TRUE(collisionworld("world 10; node 0 0 0 512 solid; node 512 0 0 512 solid; node 0 512 0 512 solid; "
                               "node 512 512 0 512 solid"));
    // The position is the eye's, so adding the eye height to the ground's 512 puts the feet on the
    // floor.
    player1->position = vec3(300, 300, 512 + player1->eyeheight);
    resetbody(*player1);
    for(int i = 0; i < 100; i++) moveentitystep(*player1, 10, true, 5);
    testing::internal::CaptureStdout();
    evalint("phystest");
    std::string out = testing::internal::GetCapturedStdout();
    // Searching back from position 0 can match only at the start, so this tests a prefix; it stops
    // before the velocity's numbers, which are left open.
    EXPECT_EQ(out.rfind("PHYS(pl): floor, air 0, floor: (0.000000, 0.000000, 1.000000), vel: (", 0), 0u) << out;
    EXPECT_NE(out.find("\nPHYS(cam): "), std::string::npos) << out;
    player1->position = vec3(0, 0, 0);
    resetbody(*player1);
}
