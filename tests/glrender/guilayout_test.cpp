// The layout of GUI windows with a 64-unit line: springs, columns, automatic
// tabs, tab selection, label icons, sliders, text boxes, and the text fields
// with their keys.
#include "guitestwindow.h"
#include "engine/console/console.h"
#include "engine/gui/gui.h"
#include "engine/platform/platform.h"

#include <SDL/SDL.h>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Fixture for the layout tests. Only recordframe fills rec, because guirecord is set for that one
// frame and cleared again, so a plain frame() leaves the last recording as it was. Pointers from
// findtext point into rec.texts and hold only until the next recordframe.
struct GuiLayout : GuiTest
{
    guirecording rec;
    // A frame whose draw pass is recorded.
    void recordframe()
    {
        rec.quads.setsize(0);
        rec.texts.setsize(0);
        guirecord = &rec;
        frame();
        guirecord = nullptr;
    }
    // Null means the text was not drawn, which the tests use to tell that a line or tab is absent.
    // Entries with alpha -192 are passed over, so a match is the other drawing of the same string.
    const guidrawntext *findtext(const char *text) const
    {
        for(const guidrawntext &t : rec.texts) if(!strcmp(t.text, text) && t.alpha != -192) return &t;
        return nullptr;
    }
};

// Where a point of the first 2D window's units lies, set as the cursor.
void pointat(float ux, float uy)
{
    // Origin plus scale times units. Each test runs a frame before its first call, so the window
    // is already there to be measured.
    vec3 o = guiwindoworigin(true, 0), s = guiwindowscale(true, 0);
    guicursor[0] = o.x + s.x * ux;
    guicursor[1] = o.y + s.y * uy;
}
}

TEST_F(GuiLayout, ThreeSpringsShareTheSpareSpaceExactly)
{
    testwindow w(0, 0);
    std::vector<int> pens;
    w.content = [&](g3d_gui &g, bool layout) {
        g.strut(74 / 32.0f); // the root is 74 wide
        g.beginlist();
        for(int i = 0; i < 3; i++)
        {
            g.spring(1);
            // The content also runs in the layout pass; recording there as well would spoil the
            // count of three.
            if(!layout) pens.push_back(penx);
            if(i < 2) g.space(1); // 32 wide
        }
        g.endlist();
    };
    frame();
    ASSERT_EQ(pens.size(), 3u);
    // Windows are centred on x = 0, so a root 74 wide starts at -37.
    const int left = -(74 / 2);
    // The two spaces take 64 of the 74 units and leave 10 for three springs. The shares are 3, 3
    // and 4: the rounding remainder goes to the last spring, so no unit is lost.
    EXPECT_EQ(pens[0] - left, 3);
    EXPECT_EQ(pens[1] - pens[0], 32 + 3);
    EXPECT_EQ(pens[2] - pens[1], 32 + 4);
}

TEST_F(GuiLayout, LabelBetweenTwoSpringsIsCentred)
{
    testwindow w(0, 0);
    w.content = [&](g3d_gui &g, bool) {
        g.strut(400 / 32.0f);
        g.beginlist();
        g.spring(1);
        g.text("Hi", 0xFFFFFF);
        g.spring(1);
        g.endlist();
    };
    recordframe();
    const guidrawntext *t = findtext("Hi");
    ASSERT_TRUE(t);
    int tw = int(ceilf(textwidth("Hi")));
    // The left edge is at -200 and each spring gets half of the room the label leaves: a label 50
    // wide would start at -200 + 175 = -25.
    EXPECT_EQ(t->x, -200 + (400 - tw) / 2);
}

TEST_F(GuiLayout, CellsOfOneColumnLineUp)
{
    for(bool nested : { false, true })
    {
    testwindow w(0, 0);
    w.content = [&](g3d_gui &g, bool) {
        const char *first[2] = { "WWWWWW", "W" }, *second[2] = { "a", "b" };
        for(int row = 0; row < 2; row++)
        {
            g.beginlist();
            // Each cell is a list of its own that names its column; the widths are matched across
            // rows by that number.
            g.beginlist(); g.column(0); g.text(first[row], 0xFFFFFF); g.endlist();
            g.beginlist(); g.column(1); g.text(second[row], 0xFFFFFF); g.endlist();
            if(nested && !row)
            {
                // The first row ends two lists deep: the next row's cells are
                // still vertical lists, whose widths line up.
                g.beginlist();
                g.beginlist();
                g.text("x", 0xFFFFFF);
                g.endlist();
                g.endlist();
            }
            g.endlist();
        }
    };
    recordframe();
    const guidrawntext *a = findtext("a"), *b = findtext("b"), *wide = findtext("WWWWWW");
    ASSERT_TRUE(a && b && wide);
    // "W" is much narrower than "WWWWWW", so b stands under a only if the first column takes the
    // width of its widest cell in both rows.
    EXPECT_EQ(a->x, b->x) << nested;
    EXPECT_EQ(a->x - wide->x, int(ceilf(textwidth("WWWWWW")))) << nested;
    EXPECT_EQ(b->y - a->y, 64) << nested;
    }
}

TEST_F(GuiLayout, TallContentStartsANumberedTabOnlyDirectlyInTheWindow)
{
    // The limit counts lines of 64 units, so 6 means 384. Six lines reach it without passing it,
    // which is why the seventh still stays in the first tab.
    guiautotab = 6;
    int selected = 2;
    testwindow w(0, 0);
    w.tabs = &selected;
    bool nested = false;
    w.content = [&](g3d_gui &g, bool) {
        g.tab("one", 0xFFFFFF);
        if(nested) g.beginlist();
        char label[8];
        for(int i = 1; i <= 8; i++)
        {
            formatbuf(label, "line%d", i);
            g.text(label, 0xFFFFFF);
        }
        if(nested) g.endlist();
    };
    recordframe();
    // Seven lines fill 448 units; the eighth follows more than 384.
    EXPECT_TRUE(findtext("2"));
    EXPECT_TRUE(findtext("line8"));
    EXPECT_FALSE(findtext("line7"));
    // Content ends at y = 0 and the window keeps the height of its tallest tab, seven lines, so
    // the first line of tab 2 is at -448.
    EXPECT_EQ(findtext("line8")->y, -(7 * 64));

    // Inside a list the same eight lines must not be split, however tall they get, so no second
    // header appears.
    nested = true;
    selected = 2;
    recordframe();
    EXPECT_FALSE(findtext("2"));
    EXPECT_EQ(selected, 1); // clamped to the one tab there is
    EXPECT_TRUE(findtext("line8"));
}

TEST_F(GuiLayout, TabIsSelectedByPointingOrByPressing)
{
    int selected = 1;
    testwindow w(0, 0);
    w.tabs = &selected;
    w.content = [&](g3d_gui &g, bool) {
        g.tab("one", 0xFFFFFF);
        g.text("first", 0xFFFFFF);
        g.tab("two", 0xFFFFFF);
        g.text("second", 0xFFFFFF);
    };
    frame();
    // The second header: right of the first (112 units + its text beyond 24).
    const int width = int(ceilf(textwidth("second"))), height = 192;
    // A header is 112 wide until its text passes 24 units: text 40 wide gives 112 + 16 = 128.
    const int first = 112 + max(int(ceilf(textwidth("one"))) - 24, 0);
    // With guiclicktab 0 pointing alone selects; with 1 pointing leaves the first tab and only a
    // press changes it.
    struct { int clicktab, actions, expect; } cases[] = { { 0, 0, 2 }, { 1, 0, 1 }, { 1, GUI_DOWN, 2 } };
    for(const auto &c : cases)
    {
        selected = 1;
        guiclicktab = c.clicktab;
        frame();
        // From the window's left edge, past the first header and 30 units into the second, 60
        // above the top of the content.
        pointat(float(-(max(width, 2 * first) / 2) + first + 30), float(-height - 60));
        frame(); // hovered now
        guiactions = c.actions;
        frame();
        EXPECT_EQ(selected, c.expect) << c.clicktab << " " << c.actions;
    }
}

TEST_F(GuiLayout, BlankIconKeepsItsRoomAndDrawsNothing)
{
    testwindow w(0, 0);
    w.content = [&](g3d_gui &g, bool) {
        g.text("label", 0xFFFFFF, " ");
        g.text("plain", 0xFFFFFF);
    };
    recordframe();
    const guidrawntext *a = findtext("label"), *b = findtext("plain");
    ASSERT_TRUE(a && b);
    // The blank icon still takes a line less 4, 60 units, and a gap of 10, so the label starts 70
    // to the right of the plain text.
    EXPECT_EQ(a->x - b->x, 64 - 4 + 10);
    for(const guidrawnquad &q : rec.quads) EXPECT_FALSE(q.y == a->y && q.w == 60 && q.h == 60);
}

TEST_F(GuiLayout, SliderFollowsTheCursorInEitherOrder)
{
    struct { int min, max; } cases[] = { { 0, 10 }, { 10, 0 } };
    for(const auto &c : cases)
    {
        int value = c.min;
        testwindow w(0, 0);
        w.content = [&](g3d_gui &g, bool) {
            g.strut(640 / 32.0f);
            g.slider(value, c.min, c.max, 0xFFFFFF);
        };
        frame();
        int lo = std::min(c.min, c.max), hi = std::max(c.min, c.max);
        int previous = value, seen[3];
        for(int i = 0; i < 3; i++)
        {
            // The track runs from -320 to 320; the points are -220, -20 and 180, halfway down the
            // first line.
            pointat(-320 + 100 + 200 * i, -192 + 32);
            frame();
            guibuttonheld = true;
            guiactions = GUI_PRESSED;
            frame();
            // Released again so that the next position starts with a frame that only hovers.
            guibuttonheld = false;
            seen[i] = value;
            EXPECT_GE(value, lo);
            EXPECT_LE(value, hi);
        }
        (void)previous;
        // Moving right moves the value away from the first bound towards the second.
        if(c.min < c.max) EXPECT_TRUE(seen[0] < seen[1] && seen[1] < seen[2]) << seen[0] << seen[1] << seen[2];
        else EXPECT_TRUE(seen[0] > seen[1] && seen[1] > seen[2]) << seen[0] << seen[1] << seen[2];
    }
}

TEST_F(GuiLayout, SliderWhoseLabelFillsTheTrackKeepsItsValue)
{
    int value = 4;
    testwindow w(0, 0);
    w.content = [&](g3d_gui &g, bool) {
        g.strut(1); // 32 units across: less than the label
        g.slider(value, 0, 10, 0xFFFFFF, "a long label");
    };
    frame();
    // No track is left beside the label to map the cursor to. Left end, middle and right end must
    // all keep 4, which is neither a bound nor the midpoint.
    for(float x : { -16.0f, 0.0f, 15.0f })
    {
        pointat(x, -192 + 32);
        guibuttonheld = true;
        guiactions = GUI_PRESSED;
        frame();
        guibuttonheld = false;
        EXPECT_EQ(value, 4) << x;
    }
}

TEST_F(GuiLayout, TextboxOfNoHeightIsAsTallAsItsText)
{
    const char *text = "words that wrap over a few rows of a narrow box";
    // Height 0 has no fixed answer, so -1 asks for the measured text height; 10 lines of 64 make
    // 640.
    struct { int height, expect; } cases[] = { { 0, -1 }, { 10, 640 } };
    for(const auto &c : cases)
    {
        testwindow w(0, 0);
        int before = 0, after = 0;
        w.content = [&](g3d_gui &g, bool layout) {
            if(!layout) before = peny;
            g.textbox(text, 8, c.height);
            if(!layout) after = peny;
        };
        frame();
        float tw, th;
        textbounds(text, tw, th, 8 * 32);
        int expect = c.expect < 0 ? int(ceilf(th)) : c.expect;
        // The text must wrap to more than one row, or the case of no height would prove nothing.
        EXPECT_GT(th, 64);
        EXPECT_EQ(after - before, expect) << c.height;
    }
}

TEST_F(GuiLayout, ClickedFieldTakesKeysAndCommitsOrAborts)
{
    testwindow w(0, 0);
    const char *committed = nullptr;
    std::string result;
    w.content = [&](g3d_gui &g, bool layout) {
        g.strut(10);
        const char *r = g.field("guitestfield", 0xFFFFFF, 8, 0, "ab");
        // Kept only when not null, since the field returns null on passes without a commit.
        if(r) { committed = r; result = r; }
    };
    frame();
    pointat(-100, -192 + 10);
    frame();
    // Key -1 is the mouse button; the frame before it put the cursor over the field.
    guikeypress(-1, true, 0);
    frame();
    ASSERT_EQ(fieldstate, FIELDEDIT);
    ASSERT_TRUE(focusededitor());
    EXPECT_STREQ(focusededitor()->name, "guitestfield");
    guikeypress(-1, false, 0);
    // Moves the caret behind "ab", so that the typed c gives "abc".
    guikeypress(SDLK_END, true, 0);
    EXPECT_TRUE(guikeypress('c', true, 'c'));
    EXPECT_TRUE(guikeypress('c', false, 'c'));
    EXPECT_FALSE(guikeypress(SDLK_F5, true, 0)); // keys that type nothing keep their bindings
    frame();
    EXPECT_FALSE(committed);
    guikeypress(SDLK_RETURN, true, '\r');
    frame();
    EXPECT_EQ(result, "abc");
    EXPECT_EQ(fieldstate, FIELDIDLE);

    // Escape drops the edit: nothing is handed back.
    committed = nullptr;
    result.clear();
    guikeypress(-1, true, 0);
    frame();
    guikeypress(-1, false, 0);
    ASSERT_EQ(fieldstate, FIELDEDIT);
    guikeypress('x', true, 'x');
    guikeypress(SDLK_ESCAPE, true, 0);
    frame();
    EXPECT_FALSE(committed);
    EXPECT_EQ(fieldstate, FIELDIDLE);
}

TEST_F(GuiLayout, KeyFieldTakesThePressedKeysNames)
{
    testwindow w(0, 0);
    std::string result;
    w.content = [&](g3d_gui &g, bool) {
        g.strut(10);
        const char *r = g.keyfield("guitestkeys", 0xFFFFFF, 12, 0, "");
        if(r) result = r;
    };
    frame();
    pointat(-100, -192 + 10);
    frame();
    guikeypress(-1, true, 0);
    frame();
    ASSERT_EQ(fieldstate, FIELDKEYCAPTURE);
    // The release is captured too, but the button is no longer held.
    EXPECT_TRUE(guikeypress(-1, false, 0));
    EXPECT_FALSE(guibuttonheld);
    EXPECT_TRUE(guikeypress(SDLK_F5, true, 0));
    EXPECT_TRUE(guikeypress(SDLK_F5, false, 0));
    EXPECT_TRUE(guikeypress('a', true, 'a'));
    // Escape ends the capture and is not listed itself. Releases are taken but add no name, so F5
    // appears once.
    EXPECT_TRUE(guikeypress(SDLK_ESCAPE, true, 0));
    frame();
    std::string expect = std::string(keyname(SDLK_F5)) + " " + keyname('a');
    EXPECT_EQ(result, expect);
}

// The notepad's editor is taller than a tab: its file controls stay in the
// one tab rather than moving to a second.
TEST_F(GuiLayout, NotepadMenuKeepsItsControlsBelowItsEditor)
{
    // The result depends on the default limit of 16 lines, so a value left by another test is
    // caught here.
    ASSERT_EQ(guiautotab, 16);
    ASSERT_TRUE(runscriptfile("data/menus.cfg", true));
    mainmenu = 1; // flat on the screen
    evalint("cleargui; showgui notepad");
    recordframe();
    // The menu is closed before the checks, because a failing ASSERT leaves the test at once and
    // would keep it open; the recording is already made.
    evalint("cleargui");
    mainmenu = 0;
    ASSERT_TRUE(findtext("notepad"));
    EXPECT_TRUE(findtext("load"));
    EXPECT_TRUE(findtext("save"));
    EXPECT_FALSE(findtext("2"));
}
