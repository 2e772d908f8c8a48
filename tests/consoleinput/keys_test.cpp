// Key map, bindings and dispatch, driven without a window.
#include "helpers.h"
#include "engine/platform/platform.h"
#include "game/client/client.h"

namespace
{
// Drives the key map, the bindings and key dispatch through script commands and simulated key
// events, then checks the outcome through aliases, tick counters, console lines and the command
// line. Each test starts with four named keys that have no actions, outside the menu and edit
// mode, with the command line closed. Aliases and tick counters are not reset between tests, so a
// test sets its aliases first or compares counts with a base taken beforehand.
struct keys : ::testing::Test
{
    void SetUp() override
    {
        clearkeymap();
        inputcommand(nullptr);
        mainmenu = 0;
        editing = 0;
        scriptflags = 0;
        evalint("keymap 97 A; keymap 98 B; keymap 99 C; keymap -1 MOUSE1");
    }
    void TearDown() override
    {
        mainmenu = 0;
        editing = 0;
        scriptflags = 0;
        inputcommand(nullptr);
        clearkeymap();
    }
};

TEST_F(keys, namesmatchwithoutcaseandactionsaretrimmed)
{
    // In script strings ^t is a tab, so the action has two leading spaces and a trailing space and
    // tab to trim.
    evalint("bind a \"  echo hi ^t \"");
    EXPECT_EQ(evaltext("getbind A"), "echo hi");
    EXPECT_EQ(evaltext("getbind a"), "echo hi");
    evalint("editbind mouse1 [ x ]");
    EXPECT_EQ(evaltext("geteditbind Mouse1"), "x");
    // Normal and edit actions are stored separately: editbind leaves the normal action empty.
    EXPECT_EQ(evaltext("getbind mouse1"), "");
    EXPECT_STREQ(keyname(-1), "MOUSE1");
    // Code 100 is not in the fixture's key map, so it has no name.
    EXPECT_EQ(keyname(100), nullptr);
    EXPECT_EQ(evaltext("getbind nosuchkey"), "");
}

TEST_F(keys, unknownkeyisreportedandchangesnothing)
{
    evalint("bind a one");
    evalint("bind Nosuch two");
    EXPECT_EQ(lastconsoleline(), "unknown key \"Nosuch\"");
    EXPECT_EQ(getconsoleline(0).type & CON_ERROR, CON_ERROR);
    evalint("specbind zz two");
    EXPECT_EQ(lastconsoleline(), "unknown key \"zz\"");
    EXPECT_EQ(evaltext("getbind a"), "one");
}

TEST_F(keys, overridemoderefuseskeymapandbindings)
{
    evalint("bind a one");
    scriptflags |= SCRIPT_OVERRIDING;
    evalint("bind a two");
    EXPECT_EQ(lastconsoleline(), "cannot override bind \"a\"");
    evalint("editbind B two");
    EXPECT_EQ(lastconsoleline(), "cannot override editbind \"B\"");
    evalint("keymap 100 D");
    EXPECT_EQ(lastconsoleline(), "cannot override keymap 100");
    scriptflags = 0;
    EXPECT_EQ(evaltext("getbind a"), "one");
    EXPECT_EQ(keyname(100), nullptr);
}

TEST_F(keys, secondkeymaprenamesandkeepsactions)
{
    evalint("bind a [x = 1]");
    // The entry is found by its code 97, so the action stays with it while the old name stops
    // matching.
    evalint("keymap 97 LETTER_A");
    EXPECT_STREQ(keyname(97), "LETTER_A");
    EXPECT_EQ(evaltext("getbind letter_a"), "x = 1");
    EXPECT_EQ(evaltext("getbind a"), "");
}

TEST_F(keys, pressrunstheactionofthecurrentstate)
{
    evalint("bind a [st = normal]; editbind a [st = edit]; specbind a [st = spectator]; bind b [st = bnormal]");
    struct { int mainmenu, editing; bool spectator; int key; const char *expect; } cases[] = {
        { 0, 0, false, 97, "normal" },
        { 0, 0, true, 97, "spectator" },
        { 0, 1, false, 97, "edit" },
        { 0, 1, true, 97, "edit" },        // editing comes before spectating
        { 1, 1, true, 97, "normal" },      // the main menu always takes the normal action
        { 0, 1, false, 98, "bnormal" },    // an empty edit action falls back to the normal one
        { 0, 0, true, 98, "bnormal" },     // and so does an empty spectator action
    };
    for(auto &c : cases)
    {
        mainmenu = c.mainmenu;
        editing = c.editing;
        setlocalspectator(c.spectator);
        // Without this reset, a press that ran nothing could pass on the value left by the
        // previous case: two rows in succession expect "edit".
        evalint("st = none");
        tapkey(c.key);
        EXPECT_EQ(aliasvalue("st"), c.expect) << c.mainmenu << c.editing << c.spectator << c.key;
    }
    // The fixture does not restore the spectator state, so it must be cleared here for later
    // tests.
    setlocalspectator(false);
}

TEST_F(keys, releaseactionrunsonceonrelease)
{
    evalint("bind a [onrelease [tick rel]]");
    int base = ticks("rel");
    presskey(97);
    EXPECT_EQ(ticks("rel"), base);
    releasekey(97);
    EXPECT_EQ(ticks("rel"), base + 1);
    releasekey(97);
    EXPECT_EQ(ticks("rel"), base + 1);

    // A second press before the release drops the first queued action.
    presskey(97);
    presskey(97);
    releasekey(97);
    // Two presses and one release add just one tick to the earlier base + 1.
    EXPECT_EQ(ticks("rel"), base + 2);

    // Outside a key action onrelease does nothing.
    evalint("onrelease [tick rel]");
    tapkey(98);
    EXPECT_EQ(ticks("rel"), base + 2);
    EXPECT_EQ(queuereleaseaction(strdup("tick rel")), nullptr);
    EXPECT_FALSE(keyactionrunning());
}

TEST_F(keys, keystateargumentrunsagainonrelease)
{
    // No onrelease is needed here: the key state parameter of the command itself queues the second
    // run.
    evalint("bind a [keystate]");
    int down = ticks("keydown"), up = ticks("keyup");
    presskey(97);
    EXPECT_EQ(ticks("keydown"), down + 1);
    EXPECT_EQ(ticks("keyup"), up);
    releasekey(97);
    EXPECT_EQ(ticks("keydown"), down + 1);
    EXPECT_EQ(ticks("keyup"), up + 1);
    // From the console it runs once, as a release.
    evalint("keystate");
    EXPECT_EQ(ticks("keyup"), up + 2);
}

TEST_F(keys, queuedreleaseactionbelongstoitskey)
{
    evalint("bind a [onrelease [ra = 1]]; bind b [onrelease [rb = 1]]; ra = 0; rb = 0");
    presskey(97);
    presskey(98);
    // Both keys are held and A is released first, so an action queued for the latest press alone
    // would set rb here.
    releasekey(97);
    EXPECT_EQ(evalint("ra"), 1);
    EXPECT_EQ(evalint("rb"), 0);
    releasekey(98);
    EXPECT_EQ(evalint("rb"), 1);
}

TEST_F(keys, actionthatrebindsitsownkeyfinishes)
{
    evalint("k = 0; bind a [bind a [k = 2; bind a [k = 3]]; k = 1]");
    // The first tap replaces the action while it is running, yet its remaining statement k = 1
    // must still execute. The replacement takes effect from the next tap, which sets k to 2 and
    // installs k = 3.
    tapkey(97);
    EXPECT_EQ(evalint("k"), 1);
    tapkey(97);
    EXPECT_EQ(evalint("k"), 2);
    tapkey(97);
    EXPECT_EQ(evalint("k"), 3);
    EXPECT_EQ(evaltext("getbind a"), "k = 3");
}

TEST_F(keys, nestedkeyactionrebindingtheouterkey)
{
    // B's action runs while A's is still running and replaces A's action.
    evalint("bind a [testkey 98 1; onrelease [tick nestrel]; tick nesta]; bind b [bind a [tick nesta2]; onrelease [tick nestb]]");
    int a = ticks("nesta"), b = ticks("nestb"), rel = ticks("nestrel");
    presskey(97);
    EXPECT_EQ(ticks("nesta"), a + 1);
    EXPECT_EQ(evaltext("getbind a"), "tick nesta2");
    // Each key got its own release action.
    releasekey(98);
    EXPECT_EQ(ticks("nestb"), b + 1);
    EXPECT_EQ(ticks("nestrel"), rel);
    releasekey(97);
    EXPECT_EQ(ticks("nestrel"), rel + 1);
    tapkey(97);
    EXPECT_EQ(ticks("nesta2"), 1);
}

TEST_F(keys, heldkeyreachesitsbindingwhilecommandlineisopen)
{
    evalint("rel = 0; bind a [saycommand; onrelease [rel = 1]]");
    presskey(97, 'a');
    ASSERT_TRUE(commandlineopen());
    // The press ran the binding before the command line opened, so this release still belongs to
    // the binding and no "a" is typed.
    releasekey(97);
    EXPECT_EQ(evalint("rel"), 1);
    EXPECT_STREQ(commandlinetext(), "");

    // Once released, the key types into the open command line.
    evalint("rel = 0");
    tapkey(97, 'a');
    EXPECT_STREQ(commandlinetext(), "a");
    EXPECT_EQ(evalint("rel"), 0);
}

TEST_F(keys, searchbindslistsmatchingkeysinmaporder)
{
    evalint("bind a [x]; bind c [x]; editbind b [x]; bind mouse1 [X]");
    EXPECT_EQ(evaltext("searchbinds x"), "A C");
    EXPECT_EQ(evaltext("searchbinds X"), "MOUSE1");
    // An empty search finds keys without a normal action; B has only an edit action.
    EXPECT_EQ(evaltext("searchbinds \"\""), "B");
    EXPECT_EQ(evaltext("searcheditbinds x"), "B");
    EXPECT_EQ(evaltext("searchspecbinds x"), "");
}

TEST_F(keys, unboundandunknowncodesdonothing)
{
    evalint("x = 0");
    // Code 97 is mapped but has no action, while the next two codes are not mapped at all.
    tapkey(97);
    tapkey(12345);
    tapkey(-7);
    EXPECT_EQ(evalint("x"), 0);
}
}
