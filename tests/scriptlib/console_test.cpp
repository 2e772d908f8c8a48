// The console buffer: line storage and the log copy, trimming, clearing and scrolling.
#include "engine/script/script.h"
#include "engine/console/console.h"
#include "engine/platform/platform.h"
#include "engine/gui/gui.h"
extern int elapsedmillis __attribute__((weak)); // the main loop's clock, when linked
#include "scriptrun.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

std::string readfile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct ConsoleTest : ::testing::Test
{
    void SetUp() override { clearconsole(); evalint("maxcon 200; confilter 0x7FFFFFF"); }
    void TearDown() override { clearconsole(); evalint("maxcon 200; confilter 0x7FFFFFF"); }
};

TEST_F(ConsoleTest, LongLinesAreCutInTheConsoleAndTheLog)
{
    std::string path = std::string(QM_BINARY_DIR) + "/scriptlib_console.log";
    ASSERT_TRUE(openlogfile(path.c_str()));
    std::string text = "\f3" + std::string(598, 'x');
    if(&elapsedmillis) elapsedmillis = 4321;
    consoleprint(CON_WARN, "%s", text.c_str());
    consoleinfo("\f1plain ^ %d", 5);
    closelogfile();
    std::string logged = readfile(path);
    remove(path.c_str());

    ASSERT_EQ(numconsolelines(), 2);
    const consoleline &first = getconsoleline(1);
    EXPECT_EQ(strlen(first.text), 511u);
    EXPECT_EQ(std::string(first.text), text.substr(0, 511)); // colour codes stay in the console
    EXPECT_EQ(first.type, CON_WARN);
    if(&elapsedmillis) { EXPECT_EQ(first.time, 4321); }
    EXPECT_STREQ(getconsoleline(0).text, "\f1plain ^ 5");
    EXPECT_EQ(getconsoleline(0).type, CON_INFO);
    // the log gets 259 characters without the colour code, then the plain line
    EXPECT_EQ(logged, std::string(259, 'x') + "\nplain ^ 5\n");
}

TEST_F(ConsoleTest, TheLogIsWrittenInUtf8)
{
    std::string path = std::string(QM_BINARY_DIR) + "/scriptlib_console_utf8.log";
    ASSERT_TRUE(openlogfile(path.c_str()));
    evalint("echo \x8B"); // e acute in the internal set
    consoleinfo("\xE4 x");      // Cyrillic small be, two bytes in UTF-8 as well
    logprint("%s", "plain");
    closelogfile();
    std::string logged = readfile(path);
    remove(path.c_str());
    EXPECT_EQ(logged, "\xC3\xA9\n\xD0\xB1 x\nplain\n");
}

// A log file keeps within maxlogsize megabytes: the line that would take it
// past begins a new file, the full one kept as NAME.1 in place of an older
// one, so no line is lost at the change and at most two files exist.
TEST_F(ConsoleTest, TheLogFileKeepsWithinItsSizeInTwoFiles)
{
    const std::string path = std::string(QM_BINARY_DIR) + "/scriptlib_console_rotate.log", older = path + ".1";
    const long limit = 1 << 20;
    remove(older.c_str());
    ASSERT_TRUE(openlogfile(path.c_str()));
    evalint("maxlogsize 1");
    const std::string pad(480, 'x');
    const int lines = 5000; // two and a third megabytes: the log begins anew twice
    for(int i = 0; i < lines; i++) logprint("%07d %s", i, pad.c_str());
    closelogfile();
    evalint("maxlogsize 16");
    std::string current = readfile(path), old = readfile(older);
    EXPECT_FALSE(std::ifstream(older + ".1").good());
    remove(path.c_str());
    remove(older.c_str());

    ASSERT_FALSE(current.empty());
    ASSERT_FALSE(old.empty());
    EXPECT_LE(long(current.size()), limit);
    EXPECT_LE(long(old.size()), limit);
    EXPECT_GT(long(old.size()), limit - long(pad.size()) - 10); // it was full
    auto number = [](const std::string &text, size_t at) { return std::stoi(text.substr(at, 7)); };
    size_t lastold = old.rfind('\n', old.size() - 2) + 1;
    EXPECT_EQ(number(current, 0), number(old, lastold) + 1);
    EXPECT_EQ(number(current, current.rfind('\n', current.size() - 2) + 1), lines - 1);
    EXPECT_EQ(current.back(), '\n');
}

TEST_F(ConsoleTest, BufferIsTrimmedAtMaxcon)
{
    for(int i = 0; i < 500; i++) addconsoleline(CON_INFO, std::to_string(i).c_str());
    EXPECT_EQ(numconsolelines(), 201);
    EXPECT_STREQ(getconsoleline(0).text, "499");
    EXPECT_STREQ(getconsoleline(200).text, "299");
    evalint("maxcon 10");
    EXPECT_EQ(numconsolelines(), 10);
    EXPECT_STREQ(getconsoleline(0).text, "499");
    EXPECT_STREQ(getconsoleline(9).text, "490");
    addconsoleline(CON_INFO, "next");
    addconsoleline(CON_INFO, "last");
    EXPECT_EQ(numconsolelines(), 11);
    EXPECT_STREQ(getconsoleline(0).text, "last");
    EXPECT_STREQ(getconsoleline(10).text, "491");
    evalint("clearconsole");
    EXPECT_EQ(numconsolelines(), 0);
    evalint("clearconsole");
    EXPECT_EQ(numconsolelines(), 0);
}

TEST_F(ConsoleTest, ScrollingCountsOnlyLinesThatPassTheFilter)
{
    evalint("conskip -1000");
    evalint("conskip 5");
    EXPECT_EQ(consolescroll(), 0);
    for(int i = 0; i < 20; i++) addconsoleline(i % 2 ? CON_CHAT : CON_INFO, "line");
    evalint("conskip 1000");
    EXPECT_EQ(consolescroll(), 19);
    evalint("conskip -1000");
    EXPECT_EQ(consolescroll(), 0);
    // line 0 (the newest) is chat, 1 info, 2 chat...: with only chat shown,
    // each step passes over the info lines
    evalint("confilter 0x100");
    evalint("conskip 1");
    EXPECT_EQ(consolescroll(), 2);
    evalint("conskip 2");
    EXPECT_EQ(consolescroll(), 6);
    evalint("conskip -1");
    EXPECT_EQ(consolescroll(), 4);
    // the mini console has its own offset and filter (nothing passes by default)
    evalint("miniconskip 3");
    EXPECT_EQ(miniconsolescroll(), 19);
    evalint("miniconskip -100");
    EXPECT_EQ(miniconsolescroll(), 0);
    // the full console scrolls with its own filter
    evalint("toggleconsole; fullconfilter 1");
    EXPECT_EQ(fullconsole, 1);
    evalint("conskip -100; conskip 1");
    EXPECT_EQ(consolescroll(), 1);
    evalint("toggleconsole; fullconfilter 0x7FFFFFF");
    EXPECT_EQ(fullconsole, 0);
    // an offset beyond a buffer that shrank is clamped on the next use
    evalint("conskip 1000");
    clearconsole();
    addconsoleline(CON_INFO, "only");
    evalint("conskip 0");
    EXPECT_EQ(consolescroll(), 0);
}

// Without a font loaded the text layout uses a stand-in cell of 32 x 64:
// F = 64, so the normal console's margin is 64 / 4 + 64 / 3 = 37 and a
// 640-wide screen wraps its lines at 17 characters.
TEST_F(ConsoleTest, DrawingTakesTheHeightOfTheVisibleLines)
{
    ASSERT_EQ(fontheight(), 64);
    ASSERT_TRUE(&elapsedmillis);
    elapsedmillis = 100000;
    evalint("consize 5; confade 30; fullconsole 0; fullconsize 75; miniconsize 5; miniconwidth 40; conskip -1000");
    struct row { const char *what; int lines, length, type, age; int height; };
    const row rows[] = {
        { "empty: the two margins", 0, 0, CON_INFO, 0, 2 * 37 },
        { "one line", 1, 1, CON_INFO, 0, 2 * 37 + 64 },
        { "a long line wraps", 1, 40, CON_INFO, 0, 2 * 37 + 3 * 64 },
        { "at most consize lines", 10, 1, CON_INFO, 0, 2 * 37 + 5 * 64 },
        { "faded lines take no room", 3, 1, CON_INFO, 31000, 2 * 37 },
        { "lines still young", 3, 1, CON_INFO, 29000, 2 * 37 + 3 * 64 },
        { "filtered out", 3, 1, CON_CHAT, 0, 2 * 37 },
    };
    for(const row &r : rows)
    {
        clearconsole();
        evalint("confilter 0x7FFFFFF; conskip -1000");
        if(r.type == CON_CHAT) evalint("confilter 1");
        elapsedmillis = 100000 - r.age;
        for(int i = 0; i < r.lines; i++) addconsoleline(r.type, std::string(r.length, 'x').c_str());
        elapsedmillis = 100000;
        EXPECT_EQ(drawconsole(640, 480, 400), r.height) << r.what;
    }

    // Scrolled back, faded lines show again.
    clearconsole();
    evalint("confilter 0x7FFFFFF");
    elapsedmillis = 0;
    for(int i = 0; i < 3; i++) addconsoleline(CON_INFO, "old");
    elapsedmillis = 100000;
    EXPECT_EQ(drawconsole(640, 480, 400), 2 * 37);
    evalint("conskip 1");
    EXPECT_EQ(drawconsole(640, 480, 400), 2 * 37 + 3 * 64);
    evalint("conskip -1000");

    // The full console: whole lines of 75 % of the screen, at most the
    // screen less two lines, with a margin of a line around.
    evalint("fullconsole 1");
    EXPECT_EQ(drawconsole(640, 480, 400), (360 / 64) * 64 + 2 * 64);
    evalint("fullconsize 100");
    EXPECT_EQ(drawconsole(640, 480, 400), 480 - 2 * 64 + 2 * 64);
    evalint("fullconsole 0; fullconsize 75");
    elapsedmillis = 0;
}

} // namespace
