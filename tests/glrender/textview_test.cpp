// Text on screen where the layout puts it: an editor with its selection, the
// console lines and the command line.
#include "glwindow.h"
#include "engine/console/console.h"
#include "engine/gui/gui.h"
#include "engine/platform/platform.h"

#include <unistd.h>

namespace
{
struct box
{
    int x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;
    int count = 0;
    void add(int x, int y)
    {
        if(x < x1) x1 = x;
        if(y < y1) y1 = y;
        if(x > x2) x2 = x;
        if(y > y2) y2 = y;
        count++;
    }
};

// The bounds of the pixels that the test says are lit, in canvas
// coordinates (y downwards; GL reads rows from the bottom).
template<class F> box litpixels(F lit)
{
    box b;
    for(int y = 0; y < GLWINDOWSIZE; y++) for(int x = 0; x < GLWINDOWSIZE; x++)
    {
        uint p = readpixel(x, GLWINDOWSIZE - 1 - y);
        if(lit((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF)) b.add(x, y);
    }
    return b;
}

bool white(int r, int g, int b) { return r > 150 && g > 150 && b > 150; }
// Small glyphs are filtered down to grey.
bool lit(int r, int g, int b) { return r > 40 && g > 40 && b > 40; }
bool highlight(int r, int g, int b) { return r == 160 && g == 128 && b == 128; }

void canvas()
{
    glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, GLWINDOWSIZE, GLWINDOWSIZE, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
}

struct TextView : ::testing::Test
{
    void SetUp() override
    {
        NEEDGL();
        startgl(0, -1);
        ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
        evalint("exec data/font.cfg");
        ASSERT_TRUE(selectfont("default"));
    }
    void TearDown() override
    {
        while(editorlist.length()) destroyeditor(editorlist.pop());
        glDisable(GL_BLEND);
    }
};
}

TEST_F(TextView, EditorSelectionLiesUnderItsText)
{
    const int fh = fontheight();
    texteditor &e = *openeditor("view", EDITORFOREVER, true, "abc");
    e.widthpx = GLWINDOWSIZE;
    e.heightpx = 2 * fh;
    e.cursorcol = 1;
    e.markcol = 2;
    e.markrow = 0;
    canvas();
    draweditor(e, 0, 0, 0xFFFFFF, false);
    float x1, x2, y;
    textcursorpos("abc", 1, x1, y);
    textcursorpos("abc", 2, x2, y);
    // The highlight spans exactly the selected character's cell.
    box h = litpixels(highlight);
    ASSERT_GT(h.count, 0);
    EXPECT_EQ(h.x1, int(x1));
    EXPECT_EQ(h.x2, int(x2) - 1);
    EXPECT_EQ(h.y1, 0);
    EXPECT_EQ(h.y2, fh - 1);
    // The text lies on top, inside the line's measured bounds.
    float w, th;
    textbounds("abc", w, th);
    box t = litpixels(white);
    ASSERT_GT(t.count, 10);
    EXPECT_LT(t.x1, int(x1));
    EXPECT_LE(t.x2, int(w) + 2);
    EXPECT_LE(t.y2, int(th));
}

TEST_F(TextView, ConsoleLinesAndCommandLine)
{
    // A smaller scale of the default font, so that lines fit the window.
    evalint("fontalias tiny default; fontscale 10");
    ASSERT_TRUE(selectfont("tiny"));
    const int f = fontheight(), margin = f / 4 + f / 3;
    evalint("clearconsole; confade 0; consize 5; miniconsize 0; fullconsole 0");
    consoleinfo("hi");
    canvas();
    drawconsole(GLWINDOWSIZE, GLWINDOWSIZE, GLWINDOWSIZE);
    float w, h;
    textbounds("hi", w, h, GLWINDOWSIZE - 2 * margin);
    box t = litpixels(lit);
    ASSERT_GT(t.count, 0);
    EXPECT_GE(t.x1, margin - 1);
    EXPECT_LE(t.x2, margin + int(w) + 1);
    EXPECT_GE(t.y1, margin - 1);
    EXPECT_LE(t.y2, margin + int(h) + 1);

    // The command line stands on its bottom edge with its prompt (the
    // cursor mark is in its dark half-second).
    elapsedmillis = 0;
    inputcommand("ab");
    canvas();
    int used = drawcommandline(0, GLWINDOWSIZE, GLWINDOWSIZE);
    inputcommand(nullptr);
    textbounds("> ab", w, h, GLWINDOWSIZE);
    EXPECT_EQ(used, int(h));
    t = litpixels(lit);
    ASSERT_GT(t.count, 0);
    EXPECT_GE(t.y1, GLWINDOWSIZE - used - 1);
    EXPECT_LE(t.x2, int(w) + 1);
    evalint("clearconsole");
    ASSERT_TRUE(selectfont("default"));
}

TEST_F(TextView, CursorMarkOfAFontWithoutUnderscore)
{
    // Glyphs for '!' to '#' only: the mark's glyph lies outside the list and
    // nothing is drawn for it, while the text still is.
    evalint("font fewglyphs data/font.png 14 29; fontchar 449 0 17 21 -1 4 14; fontchar 466 0 17 21 -1 4 14");
    ASSERT_TRUE(selectfont("fewglyphs"));
    elapsedmillis = 250;
    canvas();
    drawstring("", 0, 0, 255, 255, 255, 255, 0);
    EXPECT_EQ(litpixels(lit).count, 0);
    canvas();
    drawstring("!!", 0, 0, 255, 255, 255, 255, 2);
    box t = litpixels(lit);
    EXPECT_GT(t.count, 0);
    EXPECT_LT(t.x2, 2 * 14 + 2);
    ASSERT_TRUE(selectfont("default"));
}
