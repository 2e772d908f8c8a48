// The console command line: opening, editing keys, commit, history.
#include "helpers.h"
#include "engine/platform/platform.h"
#include "engine/gui/gui.h"

#include <vector>

// Drives the command line through simulated keys and script commands, then checks its text, the
// history and the effects of the lines that ran. The fixture closes the line before and after each
// test and sets a high history limit, but it does not empty the history. Tests therefore compare
// historylength with a count taken earlier, or lower the limit to get a known length. The cursor
// is not read directly: typing a "|" shows where it stands.
extern int elapsedmillis;

namespace
{
struct cmdline : ::testing::Test
{
    void SetUp() override
    {
        clearkeymap();
        inputcommand(nullptr);
        scriptflags = 0;
        // Undoes the limits that maxhistorydropstheoldestlines leaves behind.
        evalint("maxhistory 1000");
    }
    void TearDown() override { inputcommand(nullptr); }

    // Opens the command line as the console key does.
    static void open(const char *text = "") { inputcommand(text); }
    static void enter() { tapkey(TK_RETURN); }
};

TEST_F(cmdline, slashrunsacommandandplaintextischat)
{
    evalint("saycommand");
    ASSERT_TRUE(commandlineopen());
    EXPECT_STREQ(commandlinetext(), "");
    typetext("/x = 5");
    enter();
    EXPECT_FALSE(commandlineopen());
    EXPECT_EQ(evalint("x"), 5);

    // The separate words are joined into one starting text. With no leading slash, Enter sends it
    // as chat.
    evalint("saycommand hello there");
    EXPECT_STREQ(commandlinetext(), "hello there");
    enter();
    // Index 0 is the newest console line.
    EXPECT_EQ(getconsoleline(0).type, CON_CHAT);
    EXPECT_NE(lastconsoleline().find("hello there"), std::string::npos);
}

TEST_F(cmdline, actionwithoutflagsgetsthelineascommandbuf)
{
    // The action takes the place of the usual handling: "/abc" is handed over in commandbuf, slash
    // included. "Name:" is the prompt, and since no flags follow it, Tab completes nothing.
    evalint("got = none; inputcommand \"/ab\" [got = $commandbuf] \"Name:\"");
    tapkey(TK_TAB);
    EXPECT_STREQ(commandlinetext(), "/ab");
    typetext("c");
    enter();
    EXPECT_EQ(aliasvalue("got"), "/abc");
}

TEST_F(cmdline, emptyenterandescapeclosewithoutrunning)
{
    // Neither an empty Enter nor an Escape with text on the line may add to the history.
    int before = historylength();
    open();
    enter();
    EXPECT_FALSE(commandlineopen());
    open("/x = 9");
    tapkey(TK_ESCAPE);
    EXPECT_FALSE(commandlineopen());
    EXPECT_EQ(historylength(), before);
}

TEST_F(cmdline, repeatedlinesarestoredonce)
{
    int before = historylength();
    for(int i = 0; i < 2; i++) { open("/n = 1"); enter(); }
    EXPECT_EQ(historylength(), before + 1);
    // The same text with another prompt or other flags is a new line.
    evalint("inputcommand \"/n = 1\" \"\" \"P>\" s");
    // The text equals the last stored line, but the prompt and flags differ, so it is stored
    // again. The next one differs from this only in its flag, c instead of s.
    enter();
    EXPECT_EQ(historylength(), before + 2);
    evalint("inputcommand \"/n = 1\" \"\" \"P>\" c");
    enter();
    EXPECT_EQ(historylength(), before + 3);
}

TEST_F(cmdline, maxhistorydropstheoldestlines)
{
    evalint("maxhistory 3");
    for(const char *line : { "/h1", "/h2", "/h3", "/h4" }) { open(line); enter(); }
    EXPECT_EQ(historylength(), 3);
    open();
    // Four lines with a limit of 3 leave h2 to h4. Up goes from the newest to the oldest and stays
    // there, which is why "/h2" comes twice.
    for(const char *expect : { "/h4", "/h3", "/h2", "/h2" })
    {
        tapkey(TK_UP);
        EXPECT_STREQ(commandlinetext(), expect);
    }
    tapkey(TK_DOWN);
    EXPECT_STREQ(commandlinetext(), "/h3");
    tapkey(TK_DOWN);
    // One press more than needed: Down stays on the newest line too.
    tapkey(TK_DOWN);
    EXPECT_STREQ(commandlinetext(), "/h4");

    // A limit of 0 means no limit: the 3 kept lines plus 5 new ones make 8. The numbers differ so
    // that none is dropped as a repeat.
    evalint("maxhistory 0");
    for(int i = 0; i < 5; i++) { open(inttext(i)); enter(); }
    EXPECT_EQ(historylength(), 8);
}

TEST_F(cmdline, historycommandrunsolderlines)
{
    open("/tick hist1");
    enter();
    open("/tick hist2");
    enter();
    int n = historylength();
    // 0 is the newest line and higher numbers are older, so hist2 runs once more and hist1 twice
    // more. Running a line through history does not store it again.
    evalint("history 0");
    evalint("history 1");
    evalint("history 1");
    EXPECT_EQ(ticks("hist1"), 3);
    EXPECT_EQ(ticks("hist2"), 2);
    // Positions outside the history run nothing, so the total stays at 3 + 2.
    evalint("history -1; history 100000");
    EXPECT_EQ(ticks("hist1") + ticks("hist2"), 5);
    // Committing a line that runs history runs it once more through
    // history; the nested call is refused.
    open("/tick hist3; history 0");
    // The line is stored before it runs, so its own "history 0" finds itself: one tick directly,
    // one through history, and there the inner call is refused.
    enter();
    EXPECT_EQ(ticks("hist3"), 2);
    evalint("history 0");
    EXPECT_EQ(ticks("hist3"), 3);
    // Only the hist3 line was committed after n was taken.
    EXPECT_EQ(historylength(), n + 1);
}

TEST_F(cmdline, editingkeys)
{
    // Each row: starting text, keys pressed (a character types itself), text after, cursor position
    // checked by typing "|" afterwards.
    struct row { const char *start; std::vector<int> keys; const char *expect; };
    const row rows[] = {
        { "abc", { TK_HOME, TK_BACKSPACE }, "|abc" },             // backspace at the start
        { "abc", { TK_DELETE }, "abc|" },                          // delete at the end
        { "abc", { TK_LEFT, TK_DELETE }, "ab|" },                  // delete the last character
        { "abc", { TK_HOME, TK_DELETE }, "|bc" },
        { "abc", { TK_LEFT, TK_BACKSPACE }, "a|c" },
        { "abc", { TK_BACKSPACE }, "ab|" },
        { "", { TK_LEFT }, "|" },                                  // left on an empty line stays at the end
        { "", { TK_HOME }, "|" },
        { "abc", { TK_HOME, TK_RIGHT, TK_RIGHT, TK_RIGHT, TK_RIGHT }, "abc|" },
        { "abc", { TK_HOME, TK_END }, "abc|" },
        { "abc", { TK_HOME, 'x' }, "x|abc" },
    };
    for(const row &r : rows)
    {
        open(r.start);
        // Only codes from 33 to 126 also send a character. Other keys send 0, so they edit without
        // typing anything.
        for(int k : r.keys) tapkey(k, k < 127 && k > 32 ? k : 0);
        tapkey('|', '|');
        EXPECT_STREQ(commandlinetext(), r.expect) << r.start;
    }
}

TEST_F(cmdline, fullbufferdropstypedcharacters)
{
    // 259 characters is the most the line holds. A further key is dropped without pushing out an
    // earlier character, and one backspace makes room for exactly one.
    std::string full(259, 'a');
    open(full.c_str());
    tapkey('b', 'b');
    EXPECT_EQ(std::string(commandlinetext()), full);
    tapkey(TK_BACKSPACE);
    tapkey('b', 'b');
    EXPECT_EQ(std::string(commandlinetext()), std::string(258, 'a') + "b");
    // An initial text longer than the buffer is cut.
    open((full + "zz").c_str());
    EXPECT_EQ(std::string(commandlinetext()), full);
}

TEST_F(cmdline, tabkeepsacursorinsidethecompletedtext)
{
    evalint("cursortest_alpha = 1");
    open("/cursortest_al");
    // Moves the cursor from 14 to 11, just after "/cursortest". Completion lengthens the text
    // behind it, and the cursor has to stay at 11.
    for(int i = 0; i < 3; i++) tapkey(TK_LEFT);
    tapkey(TK_TAB);
    EXPECT_STREQ(commandlinetext(), "/cursortest_alpha");
    tapkey('|', '|');
    EXPECT_STREQ(commandlinetext(), "/cursortest|_alpha");

    // A shorter completion than the cursor position puts the cursor at the end.
    evalint("listcomplete cursorpick [aalongname ab]");
    open("/cursorpick a");
    tapkey(TK_TAB);
    EXPECT_STREQ(commandlinetext(), "/cursorpick aalongname");
    tapkey(TK_LEFT);
    tapkey(TK_LEFT);
    // Moving the cursor does not restart completion, so this Tab goes on to the next candidate.
    // The cursor at 20 lies beyond the 14 characters of "/cursorpick ab" and is pulled back to the
    // end.
    tapkey(TK_TAB);
    EXPECT_STREQ(commandlinetext(), "/cursorpick ab");
    tapkey('|', '|');
    EXPECT_STREQ(commandlinetext(), "/cursorpick ab|");
}

TEST_F(cmdline, pastewithoutawindowchangesnothing)
{
    // The fixture opens no window, so there is no clipboard text to take and the line must survive
    // unchanged.
    open("abc");
    pasteconsole();
    EXPECT_STREQ(commandlinetext(), "abc");
}

TEST_F(cmdline, openingrecordsthetimeandclosingclears)
{
    elapsedmillis = 1234;
    open("text");
    EXPECT_EQ(commandlineopened(), 1234);
    EXPECT_GT(drawcommandline(0, 100, 1000), 0);
    inputcommand(nullptr);
    // Closed is reported as -1, which cannot be mistaken for an opening time of 0 or later.
    EXPECT_EQ(commandlineopened(), -1);
    EXPECT_STREQ(commandlinetext(), "");
    // A closed line draws nothing and returns 0, where an open one returned a positive value.
    EXPECT_EQ(drawcommandline(0, 100, 1000), 0);
}
}
