// Script files, the entry points and the sleep queue.
#include "scripttest.h"
#include "foundation/charset.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

// A file in a fresh temporary folder, removed with the fixture.
struct ScriptFile : testing::Test
{
    // Empty until SetUp has made the folder, so write() may be called only from a test body.
    std::string dir;
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so this must be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/scripttestXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::string cmd = "rm -rf '" + dir + "'"; (void)!system(cmd.c_str()); }
    std::string write(const std::string &name, const std::string &text)
    {
        std::string path = dir + "/" + name;
        // Binary mode keeps carriage returns and the byte order mark exactly as given. The stream
        // is a temporary, so the file is flushed and closed before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(ScriptFile, ExecOfAMissingFile)
{
    EXPECT_EQ(outputof("exec /nonexistent/folder/none.cfg"), lines{ "could not read \"/nonexistent/folder/none.cfg\"" });
    // With false as the second argument a missing file is reported by the return value alone and
    // prints nothing, unlike exec above.
    EXPECT_TRUE(capture([] { EXPECT_FALSE(runscriptfile("/nonexistent/none.cfg", false)); }).empty());
}

TEST_F(ScriptFile, RunsAFile)
{
    // The first line ends in a carriage return and a newline, and neither may end up in the value.
    // The newline inside the brackets belongs to the text and must survive.
    std::string path = write("run.cfg", "filealias = one\r\nfilealias2 = [two\nlines]\n");
    std::string cmd = "exec " + path;
    EXPECT_TRUE(outputof(cmd.c_str()).empty());
    EXPECT_EQ(evalstr("result $filealias"), "one");
    EXPECT_EQ(evalstr("result $filealias2"), "two\nlines");
}

TEST_F(ScriptFile, TextIsDecodedFromUtf8)
{
    // The first three bytes are the UTF-8 byte order mark, which must not become part of the alias
    // name. C3 A9 is the two-byte form of U+00E9.
    std::string path = write("utf.cfg", "\xEF\xBB\xBFutfalias = \"caf\xC3\xA9\"\n");
    EXPECT_TRUE(runscriptfile(path.c_str(), true));
    // After decoding, the accented letter is one internal character, so the value has four
    // characters where the file had five bytes.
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
    // The name consists of printf conversions. It must appear unchanged in the message, which
    // would not happen if the path were ever used as a format string.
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
    // Entries come in groups of four. The last of each group copies the text alias two places
    // before it, so 3999 takes its value from 3997.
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
    // The loop's last setting is 98, from i = 3998; this line makes the file end with a fixed
    // value.
    text += "dbgalias 4\n";
    std::string path = write("big.cfg", text);
    lines out = capture([&] { EXPECT_TRUE(runscriptfile(path.c_str(), true)); });
    // out[0] is evaluated only when the expectation fails, and then the list has at least one
    // element.
    EXPECT_TRUE(out.empty()) << out[0];
    EXPECT_EQ(evalstr("result $bigcfg3997"), "text \"3997\"");
    EXPECT_EQ(evalstr("result $bigcfg3999"), "text \"3997\"");
    // Calling the alias by name runs its body, so the echo is captured while the result comes back
    // as the value.
    out = capture([] { EXPECT_EQ(evalstr("bigcfg3996"), "3996"); });
    EXPECT_EQ(out, lines{ "value 3996" });
}

// Sleeps: tests drive the game clock by hand, as the main loop does once a frame.
extern int gamemillis __attribute__((weak));
static void tick(int now)
{
    // A weak symbol that nothing defines has a null address, so the address is tested before the
    // write. The clock moves first, so that scripts run by runduesleeps see the new time.
    if(&gamemillis) gamemillis = now;
    runduesleeps(now);
}
// Each scenario queues at its start time, then checks one alias after each tick.
TEST(ScriptSleep, Scenarios)
{
    struct step { int now; const char *value; };
    struct scenario { const char *what; int start; const char *script, *alias; std::vector<step> steps; };
    // An entry is due once the clock reaches start plus delay: 1000 + 100 still waits at 1099 and
    // fires at 1100. A sleep 0 queued at 2010 does not fire on a second tick at 2010, only at
    // 2011. The expected " a b" starts with a space because the first substitution is empty.
    const scenario scenarios[] = {
        { "fires on the game clock", 1000, "sleepfired = 0; sleep 100 [sleepfired = 1]", "sleepfired",
          { { 1050, "0" }, { 1099, "0" }, { 1100, "1" } } },
        { "trailing words form the command", 0, "sleepword = none; sleep 5 sleepword = joined words", "sleepword",
          { { 4, "none" }, { 5, "joined" } } },
        { "delay 0 waits for the next frame", 2000, "sleepchain = 0; sleep 10 [sleepchain = 1; sleep 0 [sleepchain = 2]]",
          "sleepchain", { { 2010, "1" }, { 2010, "1" }, { 2011, "2" } } },
        { "equal times run in queue order", 0,
          "sleeporder = \"\"; sleep 5 [sleeporder = [@sleeporder a]]; sleep 5 [sleeporder = [@sleeporder b]]",
          "sleeporder", { { 5, " a b" } } },
        { "clearsleep inside a sleep drops the rest", 0,
          "sleepcleared = 0; sleep 5 [clearsleep]; sleep 5 [sleepcleared = 1]; sleep 50 [sleepcleared = 2]",
          "sleepcleared", { { 10, "0" }, { 100, "0" } } },
    };
    for(const scenario &sc : scenarios)
    {
        // Start times go back to 0 between scenarios, so entries left from an earlier one must not
        // stay queued.
        dropsleeps(false);
        // The clock has to be set before the script queues anything, because delays count from it.
        tick(sc.start);
        evalint(sc.script);
        for(const step &st : sc.steps)
        {
            tick(st.now);
            EXPECT_EQ(evalstr((std::string("result $") + sc.alias).c_str()), st.value) << sc.what << " at " << st.now;
        }
    }
}

TEST(ScriptSleep, OverrideEntries)
{
    dropsleeps(false);
    tick(0);
    evalint("sleepkind = none; sleep 5 [sleepkind = [@sleepkind normal]]");
    // Setting the flag by hand makes the next entries count as queued by a map's script.
    scriptflags |= SCRIPT_OVERRIDING;
    evalint("sleep 5 [sleepkind = [@sleepkind map]]; sleep 5 [sleepmapvalue = set]");
    scriptflags &= ~SCRIPT_OVERRIDING;
    // The map change drops only what the map's scripts queued.
    evalint("sleepkeep = 0; sleepmapvalue = unset; sleep 5 [sleepkeep = 1]");
    // Entries queued before and after the map's own must both survive, so the drop has to pick by
    // entry and not by position.
    dropsleeps(true);
    tick(5);
    EXPECT_EQ(evalstr("result $sleepkind"), "none normal");
    EXPECT_EQ(evalstr("result $sleepkeep"), "1");
    EXPECT_EQ(evalstr("result $sleepmapvalue"), "unset");

    // An entry queued while overriding runs overriding.
    evalint("sleepover = before");
    scriptflags |= SCRIPT_OVERRIDING;
    evalint("sleep 5 [sleepover = during]");
    scriptflags &= ~SCRIPT_OVERRIDING;
    // The clock stood at 5, so the entry is due at 10. The flag is clear again by now, so the
    // overridden mark can only come from what the entry recorded when it was queued.
    tick(10);
    EXPECT_TRUE(findident("sleepover")->flags & IDF_OVERRIDDEN);
    restoreoverrides();
    // Undoing the override leaves the alias empty; the earlier "before" does not come back.
    EXPECT_EQ(evalstr("result $sleepover"), "");
}

TEST(ScriptSleep, ClearSleepInsideAMapScript)
{
    dropsleeps(false);
    tick(0);
    evalint("sleepsurvivor = 0; sleepmaponly = 0; sleep 5 [sleepsurvivor = 1]");
    scriptflags |= SCRIPT_OVERRIDING;
    evalint("sleep 5 [sleepmaponly = 1]; clearsleep 0");
    scriptflags &= ~SCRIPT_OVERRIDING;
    // Both entries would be due now, so one tick shows which of them clearsleep removed.
    tick(5);
    // A map's script clears only what the map queued.
    EXPECT_EQ(evalstr("result $sleepsurvivor"), "1");
    EXPECT_EQ(evalstr("result $sleepmaponly"), "0");
}

static std::string located;
static void probe() { located = errorlocation(sourcetext + 9, "here"); }

TEST_F(ScriptFile, ErrorLocation)
{
    std::string path = write("where.cfg", "one = 1\nwhereprobe\n");
    REGISTERCOMMAND("whereprobe", "", probe);
    runscriptfile(path.c_str(), true);
    EXPECT_EQ(located, path + ":2: here");
    // A pointer outside the current source has no position, so the message comes back without a
    // prefix.
    EXPECT_STREQ(errorlocation("elsewhere", "plain"), "plain");
}
