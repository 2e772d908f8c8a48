// Fonts defined by script; measuring, wrapping, hit-testing, locating and
// drawing text with colour codes.
#include "glwindow.h"
#include "engine/gui/gui.h"
#include "engine/platform/platform.h"

#include <string>
#include <unistd.h>

namespace
{
// A font of 10 x 20 cells for every character from '!' on ('i' is 4 wide):
// the line height is 20, a space 10 and a tab stop every 40.
void definetestfont()
{
    // The font files are read from the source tree's data folder.
    ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
    std::string s = "font ftest data/font.png 10 20\n";
    for(int c = 33; c < 127; c++) s += c == 'i' ? "fontchar 0 0 4 0 0 0 0\n" : "fontchar 0 0 0 0 0 0 0\n";
    evalint(s.c_str());
    ASSERT_TRUE(selectfont("ftest"));
}

struct FontTest : ::testing::Test
{
    startfolder folder;
    void SetUp() override
    {
        NEEDGL();
        startgl(0, -1);
        definetestfont();
    }
};
}

TEST_F(FontTest, MeasuresAndWraps)
{
    const std::string forty(40, 'a');
    struct row { const char *what; std::string text; int maxwidth; float w, h; } rows[] = {
        { "empty", "", -1, 0, 20 },
        { "one newline", "\n", -1, 0, 40 },
        { "tab at 0", "\t", -1, 40, 20 },
        { "tab exactly on a stop", "\t\t", -1, 80, 20 },
        { "narrow character then tab", "i\ta", -1, 50, 20 },
        { "space", "a b", -1, 30, 20 },
        { "colour codes take no room", "ab\fs\f3cd\fr", -1, 40, 20 },
        { "trailing form feed dropped", "ab\f", -1, 20, 20 },
        { "bytes without glyph skipped", "a\xc8\x01" "b", -1, 20, 20 },
        { "widest line counts", "abc\nd", -1, 30, 40 },
        { "40 unbroken, wide limit", forty, 1000, 400, 20 },
        { "40 unbroken cut at the width", forty, 100, 100, 80 },
        { "a word moves whole", "aaaa bbbb", 60, 50, 40 },
        { "first word never breaks before itself", "aaaaaaaa", 30, 30, 60 },
        { "wrapped text keeps colour codes", "aa\f3aa\fraa", 40, 40, 40 },
    };
    for(const row &r : rows)
    {
        float w = -1, h = -1;
        textbounds(r.text.c_str(), w, h, r.maxwidth);
        EXPECT_FLOAT_EQ(w, r.w) << r.what;
        EXPECT_FLOAT_EQ(h, r.h) << r.what;
    }
    EXPECT_FLOAT_EQ(textwidth("ab\tc"), 50);
}

TEST_F(FontTest, LongWordPiecesAreAtMostEighteen)
{
    // 18 characters of 'i' (4 wide) fit 100 units; the 19th starts a new piece.
    const std::string run(40, 'i');
    float x, y;
    textcursorpos(run.c_str(), 18, x, y, 100);
    EXPECT_FLOAT_EQ(x, 72);
    EXPECT_FLOAT_EQ(y, 0);
    textcursorpos(run.c_str(), 19, x, y, 100);
    EXPECT_FLOAT_EQ(x, 4);
    EXPECT_FLOAT_EQ(y, 20);
}

TEST_F(FontTest, HitsAndLocates)
{
    struct hit { const char *text; float x, y; int maxwidth, index; } hits[] = {
        { "ab cd", 15, 5, -1, 1 },     // 'b' once its right edge reaches the point
        { "ab cd", 0, 5, -1, 0 },
        { "ab\ncd", 100, 5, -1, 2 },   // past the end of a line: its newline
        { "ab\ncd", 0, 25, -1, 3 },    // left of a line: its first character
        { "ab\ncd", 5, 100, -1, 5 },   // below the last line: the length
        { "ab\f3cd", 35, 5, -1, 5 },   // colour codes are never returned
        { "aaaa bbbb", 15, 25, 60, 6 },
    };
    for(const hit &h : hits) EXPECT_EQ(textindexat(h.text, h.x, h.y, h.maxwidth), h.index) << h.text << " " << h.x << "," << h.y;

    struct pos { const char *text; int index, maxwidth; float x, y; } poss[] = {
        { "ab", 1, -1, 10, 0 },
        { "ab", 2, -1, 20, 0 },
        { "ab", 9, -1, 20, 0 },
        { "a\tb", 2, -1, 40, 0 },
        { "ab\ncd", 4, -1, 10, 20 },
        // The first character of a word that wraps is at the end of the line before.
        { "aaaa bbbb", 5, 60, 50, 0 },
        { "aaaa bbbb", 6, 60, 10, 20 },
        { "aaaa bbbb", 99, 60, 40, 20 },
    };
    for(const pos &p : poss)
    {
        float x = -1, y = -1;
        textcursorpos(p.text, p.index, x, y, p.maxwidth);
        EXPECT_FLOAT_EQ(x, p.x) << p.text << " @" << p.index;
        EXPECT_FLOAT_EQ(y, p.y) << p.text << " @" << p.index;
    }
}

TEST_F(FontTest, DefinitionCommands)
{
    // fontchar's defaults, fontskip's minimum of one empty glyph.
    evalint("font fskip data/font.png 8 16; fontskip 0; fontchar 0 0 0 0 2 0 0; fontskip -3; fontchar 0 0 0 0 0 0 3");
    ASSERT_TRUE(selectfont("fskip"));
    EXPECT_FLOAT_EQ(textwidth("!"), 0);
    EXPECT_FLOAT_EQ(textwidth("\""), 10);
    EXPECT_FLOAT_EQ(textwidth("#"), 0);
    EXPECT_FLOAT_EQ(textwidth("$"), 3);
    EXPECT_FLOAT_EQ(textwidth("%"), 0);
    // fontoffset moves the first code; fontscale scales widths and the line.
    evalint("fontoffset A; fontscale 32");
    EXPECT_FLOAT_EQ(textwidth("B"), 20);
    EXPECT_EQ(fontheight(), 32);
    evalint("fontscale 0");
    EXPECT_EQ(fontheight(), 16);

    // Fonts that cannot be drawn are refused; later definition lines go nowhere.
    evalint("font fbad data/font.png 8 0; fontchar 0 0 0 0 0 0 0");
    EXPECT_FALSE(selectfont("fbad"));
    EXPECT_FALSE(selectfont("nosuchfont"));
    EXPECT_EQ(fontheight(), 16);

    // An alias copies; an alias of a font to itself changes nothing.
    evalint("fontalias falias ftest; fontalias ftest ftest; fontalias fnone nosuchfont");
    EXPECT_FALSE(selectfont("fnone"));
    ASSERT_TRUE(selectfont("ftest"));
    EXPECT_FLOAT_EQ(textwidth("abc"), 30);
    ASSERT_TRUE(selectfont("falias"));
    EXPECT_FLOAT_EQ(textwidth("abi"), 24);

    // The saved fonts come back in reverse order.
    EXPECT_FALSE(restorefont());
    savefont();
    ASSERT_TRUE(selectfont("fskip"));
    savefont();
    ASSERT_TRUE(selectfont("ftest"));
    EXPECT_TRUE(restorefont());
    EXPECT_EQ(fontheight(), 16);
    EXPECT_TRUE(restorefont());
    EXPECT_FLOAT_EQ(textwidth("abi"), 24);
    EXPECT_FALSE(restorefont());
}

TEST_F(FontTest, TabifyAndFitMinScreen)
{
    struct row { const char *cmd, *result; } rows[] = {
        { "tabify abc 0", "abc" },
        { "tabify abc -2", "abc" },
        { "tabify \"\" 2", "\t\t" },
        { "tabify a 2", "a\t\t" },
        { "tabify aaaa 2", "aaaa\t" },   // 40 wide: one stop to 80
    };
    for(const row &r : rows)
    {
        char *s = evalstring(r.cmd);
        EXPECT_STREQ(s, r.result) << r.cmd;
        free(s);
    }
    struct size { int w, h, fw, fh; } sizes[] = {
        { 320, 240, 640, 480 }, { 1000, 300, 1600, 480 }, { 800, 600, 800, 600 }, { 600, 800, 640, 853 },
    };
    for(const size &s : sizes)
    {
        int w = s.w, h = s.h;
        fitminscreen(w, h);
        EXPECT_EQ(w, s.fw) << s.w << "x" << s.h;
        EXPECT_EQ(h, s.fh) << s.w << "x" << s.h;
    }
}

// Draws a text into the cleared window and counts the lit pixels that are
// red (red well above green) and the ones that are grey or white.
static void drawcount(const char *text, int alpha, int &red, int &white, int cursor = -1)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, GLWINDOWSIZE, GLWINDOWSIZE, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    drawstring(text, 0, 0, 255, 255, 255, alpha, cursor);
    red = white = 0;
    for(int y = 0; y < GLWINDOWSIZE; y++) for(int x = 0; x < GLWINDOWSIZE; x++)
    {
        uint p = readpixel(x, y);
        int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if(r < 40 && g < 40 && b < 40) continue;
        if(r > g + 60) red++;
        else if(r > 40 && g > 40 && b > 40) white++;
    }
    glDisable(GL_BLEND);
}

TEST(FontDrawing, ColourCodesSaveAndRestore)
{
    startfolder folder;
    NEEDGL();
    startgl(0, -1);
    ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
    evalint("exec data/font.cfg");
    ASSERT_TRUE(selectfont("default"));
    int red, white;
    drawcount("X", 255, red, white);
    EXPECT_GT(white, 10);
    EXPECT_EQ(red, 0);
    // A code without a save replaces the bottom entry: "\fr" keeps it red.
    drawcount("\f3\frX", 255, red, white);
    EXPECT_GT(red, 10);
    EXPECT_EQ(white, 0);
    drawcount("\fs\f3\frX", 255, red, white);
    EXPECT_EQ(red, 0);
    EXPECT_GT(white, 10);
    // Negative alpha: codes are ignored and never print.
    drawcount("\f3X", -255, red, white);
    EXPECT_EQ(red, 0);
    EXPECT_GT(white, 10);
    // Codes other than s, r and the digits go back to the base colour.
    drawcount("\f3\fzX", 255, red, white);
    EXPECT_EQ(red, 0);
    // The cursor mark blinks with the clock.
    int on, off, dummy;
    elapsedmillis = 250;
    drawcount("", 255, dummy, on, 0);
    elapsedmillis = 500;
    drawcount("", 255, dummy, off, 0);
    EXPECT_GT(on, 0);
    EXPECT_EQ(off, 0);
    // Printing characters only: an all-space text draws nothing.
    drawcount("   \t", 255, red, white);
    EXPECT_EQ(red + white, 0);
}
