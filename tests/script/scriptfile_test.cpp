// Script files, the entry points and the sleep queue.
#include "scripttest.h"
#include "foundation/charset.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

// A file in a fresh temporary folder, removed with the fixture.
struct ScriptFile : testing::Test
{
    std::string dir;
    void SetUp() override
    {
        char tmpl[] = "/tmp/scripttestXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::string cmd = "rm -rf '" + dir + "'"; (void)!system(cmd.c_str()); }
    std::string write(const std::string &name, const std::string &text)
    {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(ScriptFile, ExecOfAMissingFile)
{
    EXPECT_EQ(outputof("exec /nonexistent/folder/none.cfg"), lines{ "could not read \"/nonexistent/folder/none.cfg\"" });
    EXPECT_TRUE(capture([] { EXPECT_FALSE(runscriptfile("/nonexistent/none.cfg", false)); }).empty());
}

TEST_F(ScriptFile, RunsAFile)
{
    std::string path = write("run.cfg", "filealias = one\r\nfilealias2 = [two\nlines]\n");
    std::string cmd = "exec " + path;
    EXPECT_TRUE(outputof(cmd.c_str()).empty());
    EXPECT_EQ(evalstr("result $filealias"), "one");
    EXPECT_EQ(evalstr("result $filealias2"), "two\nlines");
}

TEST_F(ScriptFile, TextIsDecodedFromUtf8)
{
    std::string path = write("utf.cfg", "\xEF\xBB\xBFutfalias = \"caf\xC3\xA9\"\n");
    EXPECT_TRUE(runscriptfile(path.c_str(), true));
    std::string expect = std::string("caf") + char(unitointernal(0xE9));
    EXPECT_EQ(evalstr("result $utfalias"), expect);
}

TEST_F(ScriptFile, CompileErrorNamesFileAndLine)
{
    std::string path = write("bad.cfg", "a1 = 1\na2 = 2\nresult (1\n");
    lines out = capture([&] { runscriptfile(path.c_str(), true); });
    // The error position is the start of the parenthesised list, on line 3.
    EXPECT_EQ(out, lines{ path + ":3: missing \")\"" });
    // The same text run as text has no prefix.
    EXPECT_EQ(outputof("a1 = 1\na2 = 2\nresult (1\n"), lines{ "missing \")\"" });
}

TEST_F(ScriptFile, FileNameIsNeverAFormat)
{
    std::string path = write("%s%n%d.cfg", "result [x\n");
    lines out = capture([&] { runscriptfile(path.c_str(), true); });
    EXPECT_EQ(out, lines{ path + ":1: missing \"]\"" });
}

TEST_F(ScriptFile, NestedFilesRestoreTheirLocation)
{
    std::string inner = write("inner.cfg", "innerok = 1\n");
    std::string outer = write("outer.cfg", "exec " + inner + "\n\nresult [open\n");
    lines out = capture([&] { runscriptfile(outer.c_str(), true); });
    EXPECT_EQ(out, lines{ outer + ":3: missing \"]\"" });
}

TEST_F(ScriptFile, LargeConfiguration)
{
    // Shaped like a saved configuration: variables, bindings-like calls, aliases.
    std::string text = "// generated\n";
    for(int i = 0; i < 4000; i++)
    {
        std::string n = std::to_string(i);
        switch(i % 4)
        {
            case 0: text += "bigcfg" + n + " = [echo value " + n + "; result " + n + "]\n"; break;
            case 1: text += "alias bigcfg" + n + " \"text ^\"" + n + "^\"\"\n"; break;
            case 2: text += "dbgalias " + std::to_string(i % 100) + " // comment\n"; break;
            case 3: text += "bigcfg" + n + " = (result [@bigcfg" + std::to_string(i - 2) + "])\n"; break;
        }
    }
    text += "dbgalias 4\n";
    std::string path = write("big.cfg", text);
    lines out = capture([&] { EXPECT_TRUE(runscriptfile(path.c_str(), true)); });
    EXPECT_TRUE(out.empty()) << out[0];
    EXPECT_EQ(evalstr("result $bigcfg3997"), "text \"3997\"");
    EXPECT_EQ(evalstr("result $bigcfg3999"), "text \"3997\"");
    out = capture([] { EXPECT_EQ(evalstr("bigcfg3996"), "3996"); });
    EXPECT_EQ(out, lines{ "value 3996" });
}

// Sleeps: tests drive the game clock by hand, as the main loop does once a frame.
extern int gamemillis __attribute__((weak));
static void tick(int now)
{
    if(&gamemillis) gamemillis = now;
    runduesleeps(now);
}
TEST(ScriptSleep, FiresOnTheGameClock)
{
    dropsleeps(false);
    tick(1000);
    evalint("sleepfired = 0; sleep 100 [sleepfired = 1]");
    tick(1050);
    EXPECT_EQ(evalstr("result $sleepfired"), "0");
    tick(1099);
    EXPECT_EQ(evalstr("result $sleepfired"), "0");
    tick(1100);
    EXPECT_EQ(evalstr("result $sleepfired"), "1");
}

TEST(ScriptSleep, TrailingWordsFormTheCommand)
{
    dropsleeps(false);
    tick(0);
    evalint("sleep 5 sleepword = joined words");
    tick(5);
    EXPECT_EQ(evalstr("result $sleepword"), "joined");
}

TEST(ScriptSleep, DelayZeroWaitsForTheNextFrame)
{
    dropsleeps(false);
    tick(2000);
    evalint("sleepchain = 0; sleep 10 [sleepchain = 1; sleep 0 [sleepchain = 2]]");
    tick(2010);
    EXPECT_EQ(evalstr("result $sleepchain"), "1");
    tick(2010);
    EXPECT_EQ(evalstr("result $sleepchain"), "1");
    tick(2011);
    EXPECT_EQ(evalstr("result $sleepchain"), "2");
}

TEST(ScriptSleep, OrderAndClearing)
{
    dropsleeps(false);
    tick(0);
    evalint("sleeporder = \"\"; sleep 5 [sleeporder = [@sleeporder a]]; sleep 5 [sleeporder = [@sleeporder b]]");
    tick(5);
    EXPECT_EQ(evalstr("result $sleeporder"), " a b");

    evalint("sleepcleared = 0; sleep 5 [clearsleep]; sleep 5 [sleepcleared = 1]; sleep 50 [sleepcleared = 2]");
    tick(10);
    tick(100);
    EXPECT_EQ(evalstr("result $sleepcleared"), "0");
}

TEST(ScriptSleep, OverrideEntries)
{
    dropsleeps(false);
    tick(0);
    evalint("sleepkind = none; sleep 5 [sleepkind = [@sleepkind normal]]");
    scriptflags |= SCRIPT_OVERRIDING;
    evalint("sleep 5 [sleepkind = [@sleepkind map]]; sleep 5 [sleepmapvalue = set]");
    scriptflags &= ~SCRIPT_OVERRIDING;
    // The map change drops only what the map's scripts queued.
    evalint("sleep 5 [sleepkeep = 1]");
    dropsleeps(true);
    tick(5);
    EXPECT_EQ(evalstr("result $sleepkind"), "none normal");

    // An entry queued while overriding runs overriding.
    evalint("sleepover = before");
    scriptflags |= SCRIPT_OVERRIDING;
    evalint("sleep 5 [sleepover = during]");
    scriptflags &= ~SCRIPT_OVERRIDING;
    tick(10);
    EXPECT_TRUE(findident("sleepover")->flags & IDF_OVERRIDDEN);
    restoreoverrides();
    EXPECT_EQ(evalstr("result $sleepover"), "");
}

TEST(ScriptSleep, ClearSleepInsideAMapScript)
{
    dropsleeps(false);
    tick(0);
    evalint("sleep 5 [sleepsurvivor = 1]");
    scriptflags |= SCRIPT_OVERRIDING;
    evalint("sleep 5 [sleepmaponly = 1]; clearsleep 0");
    scriptflags &= ~SCRIPT_OVERRIDING;
    tick(5);
    EXPECT_EQ(evalstr("result $sleepsurvivor"), "1");
}

static std::string located;
static void probe() { located = errorlocation(sourcetext + 9, "here"); }

TEST_F(ScriptFile, ErrorLocation)
{
    std::string path = write("where.cfg", "one = 1\nwhereprobe\n");
    REGISTERCOMMAND("whereprobe", "", probe);
    runscriptfile(path.c_str(), true);
    EXPECT_EQ(located, path + ":2: here");
    EXPECT_STREQ(errorlocation("elsewhere", "plain"), "plain");
}
