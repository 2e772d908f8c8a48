// The named text editors: editing operations, the text* commands, files,
// the per-frame lifetimes, and the keys of a field being edited driven
// through SDL's event queue.
#include "engine/gui/gui.h"
#include "engine/platform/platform.h"
#include "engine/app/app.h"
#include "engine/script/script.h"
#include "engine/console/console.h"
#include "foundation/charset.h"
#include "foundation/stream.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
std::string run(const std::string &text)
{
    char *s = evalstring(text.c_str());
    if(!s) return "<null>";
    std::string r(s);
    free(s);
    return r;
}

std::vector<std::string> lines(const texteditor &e)
{
    std::vector<std::string> out;
    for(const editorline &l : e.lines) out.push_back(l.str());
    return out;
}

typedef std::vector<std::string> strings;

void dropeditors()
{
    while(editorlist.length()) destroyeditor(editorlist.pop());
    fieldstate = FIELDIDLE;
    scriptflags = 0;
}

// An editor holding the given lines, focused.
texteditor &editor(const char *name, const strings &text)
{
    texteditor &e = *openeditor(name, EDITORFOREVER, true);
    cleareditor(e, nullptr);
    for(const std::string &s : text) e.lines.add().set(s.c_str());
    if(e.lines.empty()) e.lines.add().set("");
    return e;
}

struct TextEditor : ::testing::Test
{
    std::string testname = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::path home = fs::path(QM_BINARY_DIR) / ("textedit_home_" + testname);

    void SetUp() override
    {
        dropeditors();
        fs::remove_all(home);
        fs::create_directories(home);
        ASSERT_TRUE(setuserdir(home.string().c_str()));
    }
    void TearDown() override
    {
        dropeditors();
        homedir[0] = '\0';
        fs::remove_all(home);
    }
    std::string readhome(const char *name)
    {
        std::ifstream in(home / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void writehome(const char *name, const std::string &text) { std::ofstream(home / name, std::ios::binary) << text; }
};
}

TEST_F(TextEditor, LineBuffersGrowInSteps)
{
    struct row { int total, capacity; } rows[] = { { 0, 256 }, { 255, 256 }, { 256, 512 }, { 700, 768 } };
    for(const row &r : rows)
    {
        editorline l;
        EXPECT_TRUE(l.grow(r.total));
        EXPECT_EQ(l.capacity, r.capacity) << r.total;
        EXPECT_FALSE(l.grow(r.total));
        l.release();
    }
    editorline l;
    l.set("hello");
    l.insert("XY", 99, 0);    // clamped to the end
    l.insert("abc", 1, 2);    // two bytes only
    l.erase(0, 1);
    EXPECT_STREQ(l.str(), "abelloXY");
    l.truncate(-5);
    EXPECT_STREQ(l.str(), "");
    l.release();
    EXPECT_EQ(l.capacity, 0);
}

TEST_F(TextEditor, InsertAndDelete)
{
    texteditor &e = editor("ed", { "hello" });
    e.cursorcol = 2;
    insertchar(e, '\n');
    EXPECT_EQ(lines(e), (strings{ "he", "llo" }));
    EXPECT_EQ(e.cursorrow, 1);
    EXPECT_EQ(e.cursorcol, 0);
    insertchar(e, 'X');
    EXPECT_EQ(lines(e), (strings{ "he", "Xllo" }));

    // The row limit: a newline in the middle cuts the line and adds none.
    texteditor &one = editor("one", { "abcdef" });
    one.maxrows = 1;
    one.cursorcol = 3;
    insertchar(one, '\n');
    EXPECT_EQ(lines(one), (strings{ "abc" }));
    EXPECT_EQ(one.cursorcol, 0);

    // The column limit bounds where typing is possible, not the length.
    texteditor &cols = editor("cols", { "abcd" });
    cols.maxcols = 4;
    cols.cursorcol = 4;
    insertchar(cols, 'x');
    EXPECT_EQ(lines(cols), (strings{ "abcd" }));
    cols.cursorcol = 1;
    insertchar(cols, 'x');
    EXPECT_EQ(lines(cols), (strings{ "axbcd" }));

    // A selection over three rows goes whole, the rest joins up.
    texteditor &sel = editor("sel", { "hello", "big", "world" });
    sel.markcol = 2; sel.markrow = 0;
    sel.cursorcol = 1; sel.cursorrow = 2;
    EXPECT_TRUE(deleteselection(sel));
    EXPECT_EQ(lines(sel), (strings{ "heorld" }));
    EXPECT_EQ(sel.cursorcol, 2);
    EXPECT_EQ(sel.markcol, -1);
    EXPECT_FALSE(deleteselection(sel));

    // Selecting everything and typing leaves one line: never none.
    selectall(sel);
    insertchar(sel, 'z');
    EXPECT_EQ(lines(sel), (strings{ "z" }));
    selectall(sel);
    EXPECT_TRUE(deleteselection(sel));
    EXPECT_EQ(lines(sel), (strings{ "" }));
    cleareditor(sel, nullptr);
    EXPECT_STREQ(currentline(sel).str(), "");
    EXPECT_EQ(sel.lines.length(), 1);
}

TEST_F(TextEditor, SelectionCopyAndPaste)
{
    texteditor &e = editor("ed", { "hello", "world" });
    e.cursorcol = 2;
    e.markcol = 1; e.markrow = 1;
    editorregion r = region(e);
    EXPECT_TRUE(r.selected);
    EXPECT_EQ(r.startrow, 0);
    EXPECT_EQ(r.startcol, 2);
    EXPECT_EQ(r.endrow, 1);
    EXPECT_EQ(r.endcol, 1);
    EXPECT_EQ(run("textcopy"), "<null>");
    EXPECT_EQ(lines(pastebuffer()), (strings{ "llo", "w" }));
    EXPECT_EQ(run("textfocus \"\" 0"), "ed");
    EXPECT_EQ(run("textlist"), "#pastebuffer, ed");

    // Pasting two lines into one: the first joins the cursor's line.
    texteditor &b = pastebuffer();
    cleareditor(b, nullptr);
    b.lines.add().set("x");
    b.lines.add().set("y");
    texteditor &t = editor("t", { "hello" });
    t.cursorcol = 2;
    run("textpaste");
    EXPECT_EQ(lines(t), (strings{ "hellox", "y" }));
    EXPECT_EQ(t.cursorcol, 2);
    EXPECT_EQ(t.cursorrow, 2);
    EXPECT_EQ(currentline(t).str(), std::string("y"));

    // One line into a column-limited editor: only what fits.
    cleareditor(b, "abcdef");
    texteditor &c = editor("c", { "" });
    c.maxcols = 4;
    c.cursorcol = 1;
    c.lines[0].set("-");
    run("textpaste");
    EXPECT_EQ(lines(c), (strings{ "-abc" }));
    EXPECT_EQ(c.cursorcol, 4);

    // Marks through the commands.
    texteditor &m = editor("m", { "" });
    EXPECT_EQ(run("textselectall; textmark 0"), "2");
    m.lines[0].set("abc");
    EXPECT_EQ(run("textselectall; textmark 0"), "1");
    EXPECT_EQ(run("textmark 1; textmark 0"), "2");
    EXPECT_EQ(run("textmark -1; textcurrentline"), "abc");
}

TEST_F(TextEditor, CommandsAndFocus)
{
    EXPECT_EQ(run("textlist"), "");
    // Without an editor the commands set no result.
    EXPECT_EQ(run("textshow"), "<null>");
    EXPECT_EQ(run("textfocus \"\" 0"), "<null>");
    run("textfocus a 0; textfocus b 0; textfocus c 0");
    EXPECT_EQ(run("textlist"), "a, b, c");
    run("textprev");
    EXPECT_EQ(run("textlist"), "c, a, b");
    EXPECT_EQ(run("textfocus \"\" 0"), "b");
    EXPECT_EQ(run("textmode 0"), "3");
    run("textmode 2");
    run("textfocus a 1");  // found: the mode stays
    EXPECT_EQ(run("textmode 0"), "3");
    EXPECT_EQ(run("textlist"), "c, b, a");

    texteditor &e = editor("show", { "a", "", "b" });
    EXPECT_EQ(run("textshow"), "a\n\nb");
    run("textclear");
    EXPECT_EQ(lines(e), (strings{ "" }));

    // textexec runs the whole text, or the selection followed by a newline.
    editor("exec", { "x = 5", "y = (+ $x 1)" });
    run("textexec 0");
    EXPECT_EQ(run("result $y"), "6");
    texteditor &s = editor("sel", { "hello", "world" });
    s.cursorcol = 2;
    s.markcol = 1; s.markrow = 1;
    run("alias llo [z = 7]; alias w [z = (+ $z 1)]; z = 0");
    EXPECT_EQ(run("textexec 1"), "<null>");
    EXPECT_EQ(run("result $z"), "8");
}

TEST_F(TextEditor, OverrideModeTouchesNothing)
{
    texteditor &e = editor("ed", { "keep" });
    writehome("in.txt", "loaded\n");
    scriptflags = SCRIPT_OVERRIDING;
    EXPECT_EQ(run("textshow"), "<null>");
    run("textsave out.txt; textload in.txt; textclear; textexec 0");
    run("textfocus other 0");  // focusing is still allowed
    scriptflags = 0;
    EXPECT_FALSE(fs::exists(home / "out.txt"));
    EXPECT_EQ(lines(e), (strings{ "keep" }));
    EXPECT_EQ(run("textfocus \"\" 0"), "other");
}

TEST_F(TextEditor, LoadAndSaveUtf8)
{
    // Non-ASCII letters go through the internal character set both ways.
    const std::string text = "Zażółć gęślą jaźń\nЖизнь Щит\n\nlast";
    writehome("in.txt", text);
    texteditor &e = editor("ed", { "old" });
    EXPECT_EQ(run("textload in.txt"), "<null>");
    EXPECT_EQ(run("textload \"\""), "in.txt");
    ASSERT_EQ(e.lines.length(), 4);
    EXPECT_EQ(e.lines[2].length, 0);
    EXPECT_EQ(e.lines[0].length, 17);  // one byte per letter
    run("textsave out.txt");
    EXPECT_EQ(readhome("out.txt"), text + "\n");
    // Saving replaces the file whole and binds the editor to it.
    cleareditor(e, "a");
    e.lines.add().set("");
    run("textsave \"\"");
    EXPECT_EQ(readhome("out.txt"), "a\n\n");
    EXPECT_EQ(run("textload \"\""), "out.txt");

    // Limits while loading.
    writehome("cut.txt", "abcdef\nxy\n" + std::string(600, 'q') + "\n");
    texteditor &c = editor("cut", { "" });
    c.maxcols = 3;
    run("textload cut.txt");
    EXPECT_EQ(lines(c), (strings{ "abc", "xy", "qqq" }));
    c.maxcols = -1;
    c.maxrows = 1;
    run("textload cut.txt");
    EXPECT_EQ(lines(c), (strings{ "abcdef" }));

    // A missing file leaves one empty line; no name outside the home folder is written.
    run("textload nosuchfile.txt");
    EXPECT_EQ(lines(c), (strings{ "" }));
    run("textsave ../escape.txt");
    EXPECT_FALSE(fs::exists(home.parent_path() / "escape.txt"));
    run("textsave /tmp/textedit_absolute.txt");
    EXPECT_FALSE(fs::exists("/tmp/textedit_absolute.txt"));

    // textinit loads once, only into a shown, untouched editor without a file.
    texteditor &i = editor("init", { "start" });
    run("textinit init in.txt start");
    EXPECT_EQ(lines(i), (strings{ "start" }));
    i.shown = true;
    run("textinit init in.txt other");
    EXPECT_EQ(lines(i), (strings{ "start" }));
    run("textinit init in.txt start");
    EXPECT_EQ(i.lines.length(), 4);
}

TEST_F(TextEditor, FrameLifetimes)
{
    openeditor("focusbound", EDITORFOCUSED, false);
    openeditor("usebound", EDITORUSED, false);
    openeditor("forever", EDITORFOREVER, false);
    pastebuffer();
    // A frame in which every widget used its editor keeps them all.
    starteditorframe();
    openeditor("focusbound", EDITORFOCUSED, false);
    openeditor("usebound", EDITORUSED, false);
    endeditorframe();
    EXPECT_EQ(run("textlist"), "#pastebuffer, forever, usebound, focusbound");
    // A focus-bound editor whose edit ended goes even though it was used.
    starteditorframe();
    texteditor *f = openeditor("focusbound", EDITORFOCUSED, false);
    openeditor("usebound", EDITORUSED, false);
    f->inuse = f->mode != EDITORFOCUSED;
    endeditorframe();
    EXPECT_EQ(run("textlist"), "#pastebuffer, forever, usebound");
    // Unused editors go unless permanent; the focus passes to the one before.
    starteditorframe();
    endeditorframe();
    EXPECT_EQ(run("textlist"), "#pastebuffer, forever");
    EXPECT_EQ(run("textfocus \"\" 0"), "forever");
}

// --- Keys -------------------------------------------------------------------------

namespace
{
struct EditorKeys : ::testing::Test
{
    static void SetUpTestSuite()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        screensurface = SDL_SetVideoMode(320, 240, 0, SDL_SWSURFACE);
        ASSERT_TRUE(screensurface);
    }
    static void TearDownTestSuite()
    {
        screensurface = nullptr;
        SDL_Quit();
    }
    void SetUp() override
    {
        dropeditors();
        clearkeymap();
        inputcommand(nullptr);
        SDL_Event ev;
        while(SDL_PollEvent(&ev)) {}
        clearpendingevents();
        inputfocus = true;
        fieldstate = FIELDEDIT;
    }
    void TearDown() override { dropeditors(); }

    // Presses and releases a key through SDL's queue and the input loop.
    static void key(int sym, int unicode = 0, bool down = true, bool up = true)
    {
        for(int pass = 0; pass < 2; pass++)
        {
            bool press = pass == 0;
            if(press ? !down : !up) continue;
            SDL_Event e = {};
            e.type = press ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.state = press ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.sym = SDLKey(sym);
            e.key.keysym.unicode = Uint16(press ? unicode : 0);
            SDL_PushEvent(&e);
        }
        pollinput();
    }
    static void type(const char *text)
    {
        for(const char *c = text; *c; c++) key(*c, uchar(*c));
    }
};
}

TEST_F(EditorKeys, CommitAndAbort)
{
    struct row { const char *what; int sym, unicode, maxrows, state; } rows[] = {
        { "Return in a single-row field", SDLK_RETURN, 13, 1, FIELDCOMMIT },
        { "Return without a typed character", SDLK_RETURN, 0, -1, FIELDCOMMIT },
        { "Return in a multi-row field", SDLK_RETURN, 13, -1, FIELDEDIT },
        { "Tab in a single-row field", SDLK_TAB, 9, 1, FIELDCOMMIT },
        { "Tab in a multi-row field", SDLK_TAB, 9, -1, FIELDEDIT },
        { "keypad Enter", SDLK_KP_ENTER, 13, -1, FIELDCOMMIT },
        { "Escape", SDLK_ESCAPE, 27, -1, FIELDABORT },
    };
    for(const row &r : rows)
    {
        dropeditors();
        texteditor &e = editor("f", { "ab" });
        e.maxrows = r.maxrows;
        e.cursorcol = 1;
        fieldstate = FIELDEDIT;
        key(r.sym, r.unicode);
        EXPECT_EQ(fieldstate, r.state) << r.what;
        if(r.state == FIELDEDIT)
        {
            strings expect = r.sym == SDLK_TAB ? strings{ "a\tb" } : strings{ "a", "b" };
            EXPECT_EQ(lines(e), expect) << r.what;
        }
        else EXPECT_EQ(lines(e), (strings{ "ab" })) << r.what;
    }
}

TEST_F(EditorKeys, TypingAndBindings)
{
    texteditor &e = editor("f", { "" });
    // A key that types nothing reaches its binding; typed characters do not.
    evalint("keymap 282 F1; keymap 104 H; bind F1 [f1 = 1]; bind H [h = 1]; f1 = 0; h = 0");
    type("hi");
    key(SDLK_F1);
    EXPECT_EQ(lines(e), (strings{ "hi" }));
    EXPECT_EQ(run("result $f1"), "1");
    EXPECT_EQ(run("result $h"), "0");
    // Idle: keys go past the GUI.
    fieldstate = FIELDIDLE;
    key('h', 'h');
    EXPECT_EQ(run("result $h"), "1");
    EXPECT_EQ(lines(e), (strings{ "hi" }));
    // Non-ASCII typed characters arrive in the internal character set.
    fieldstate = FIELDEDIT;
    key('l', 0x0142);  // ł, typed with a modifier
    EXPECT_EQ(e.lines[0].length, 3);
    EXPECT_EQ(uchar(e.lines[0].text[2]), uchar(unitointernal(0x0142)));
}

TEST_F(EditorKeys, CursorKeysAndDeletion)
{
    texteditor &e = editor("f", { "abc", "de", "fgh" });
    // Left at column 0 goes to -1, clamped on use; Right stops at the line's end.
    key(SDLK_LEFT);
    EXPECT_EQ(e.cursorcol, -1);
    type("x");
    EXPECT_EQ(lines(e)[0], "xabc");
    key(SDLK_RIGHT); key(SDLK_RIGHT); key(SDLK_RIGHT); key(SDLK_RIGHT); key(SDLK_RIGHT);
    key(SDLK_DOWN);
    type("y");
    EXPECT_EQ(lines(e)[1], "dey");
    // Backspace at column 0 joins with the line above.
    e.cursorcol = 0;
    e.cursorrow = 2;
    key(SDLK_BACKSPACE);
    EXPECT_EQ(lines(e), (strings{ "xabc", "deyfgh" }));
    EXPECT_EQ(e.cursorcol, 3);
    EXPECT_EQ(e.cursorrow, 1);
    // Delete at the end of a line joins the next one; at the very end nothing.
    key(SDLK_UP);
    key(SDLK_END);
    key(SDLK_DELETE);
    EXPECT_EQ(lines(e), (strings{ "xabc", "deyfgh" }));
    e.cursorrow = 0;
    e.cursorcol = 4;
    key(SDLK_DELETE);
    EXPECT_EQ(lines(e), (strings{ "xabcdeyfgh" }));
    key(SDLK_HOME);
    key(SDLK_BACKSPACE);
    EXPECT_EQ(lines(e), (strings{ "xabcdeyfgh" }));
    key(SDLK_END);
    type("!");
    EXPECT_EQ(lines(e), (strings{ "xabcdeyfgh!" }));
    // With a selection Backspace removes only the selection, a character replaces it.
    e.cursorcol = 1;
    e.markcol = 4; e.markrow = 0;
    key(SDLK_BACKSPACE);
    EXPECT_EQ(lines(e), (strings{ "xdeyfgh!" }));
    e.markcol = 3; e.markrow = 0;
    type("Q");
    EXPECT_EQ(lines(e), (strings{ "xQyfgh!" }));
}

TEST_F(EditorKeys, ShiftAndSelection)
{
    // The Shift keys are taken without effect; a mark set by a command
    // follows the cursor keys, and the selection spans mark and cursor.
    texteditor &e = editor("f", { "hello", "world" });
    key(SDLK_LSHIFT, 0, true, false);
    key(SDLK_RIGHT); key(SDLK_RIGHT);
    key(SDLK_LSHIFT, 0, false, true);
    EXPECT_EQ(run("textmark 0"), "2");
    evalint("textmark 1");
    key(SDLK_RSHIFT);
    key(SDLK_DOWN);
    key(SDLK_RIGHT);
    EXPECT_EQ(run("textmark 0"), "1");
    run("textcopy");
    EXPECT_EQ(lines(pastebuffer()), (strings{ "llo", "wor" }));
    key(SDLK_DELETE);
    EXPECT_EQ(lines(e), (strings{ "held" }));
}

TEST_F(EditorKeys, ScrollingAndWrappedRows)
{
    // Without a font the layout uses 32 x 64 cells: FH 64.
    const int fh = fontheight();
    texteditor &e = editor("f", strings(20, "line"));
    e.heightpx = 3 * fh;
    key(SDLK_PAGEDOWN);
    EXPECT_EQ(e.cursorrow, 3);
    key(SDLK_PAGEDOWN);
    key(SDLK_PAGEUP);
    EXPECT_EQ(e.cursorrow, 3);
    // The wheel arrives as mouse buttons.
    SDL_Event w = {};
    w.type = SDL_MOUSEBUTTONDOWN;
    w.button.button = SDL_BUTTON_WHEELDOWN;
    w.button.state = SDL_PRESSED;
    SDL_PushEvent(&w);
    pollinput();
    EXPECT_EQ(e.cursorrow, 4);
    EXPECT_EQ(scrolllimit(e), 17);

    // A wrapping line: Down walks its rows before leaving it, Up comes back.
    float cw, ch;
    textbounds("a", cw, ch);
    texteditor &r = editor("wrap", { "aaaa aaaa aaaa", "next" });
    r.wrap = true;
    r.widthpx = int(5 * cw);
    r.heightpx = 10 * fh;
    // Rows "aaaa ", "aaaa ", "aaaa". A character is hit once its right edge
    // reaches the point; the first character of a wrapped word stands at
    // the end of the row before.
    r.cursorcol = 1;
    const int downs[] = { 5, 9, 13 };
    for(int col : downs)
    {
        key(SDLK_DOWN);
        EXPECT_EQ(r.cursorrow, 0);
        EXPECT_EQ(r.cursorcol, col);
    }
    key(SDLK_DOWN);
    EXPECT_EQ(r.cursorrow, 1);
    r.cursorrow = 0;
    const int ups[] = { 8, 3 };
    for(int col : ups)
    {
        key(SDLK_UP);
        EXPECT_EQ(r.cursorrow, 0);
        EXPECT_EQ(r.cursorcol, col);
    }
    key(SDLK_UP);
    EXPECT_EQ(r.cursorrow, -1);

    // Clicking: a point below the shown lines changes nothing.
    r.cursorcol = 0;
    clickeditor(r, int(2.5f * cw), fh + fh / 2, false);
    EXPECT_EQ(r.cursorcol, 7);
    clickeditor(r, 0, 50 * fh, false);
    EXPECT_EQ(r.cursorcol, 7);
    clickeditor(r, int(cw), fh / 2, true);
    EXPECT_EQ(r.markcol, 0);
    EXPECT_EQ(r.markrow, 0);
}

TEST_F(EditorKeys, KeyCapture)
{
    evalint("keymap 97 A; keymap 282 F1; keymap -1 MOUSE1");
    texteditor &e = editor("k", { "" });
    fieldstate = FIELDKEYCAPTURE;
    key('a', 'a');
    key(SDLK_F1);
    SDL_Event b = {};
    b.type = SDL_MOUSEBUTTONDOWN;
    b.button.button = SDL_BUTTON_LEFT;
    b.button.state = SDL_PRESSED;
    SDL_PushEvent(&b);
    pollinput();
    EXPECT_EQ(lines(e), (strings{ "A F1 MOUSE1" }));
    key(SDLK_ESCAPE);
    EXPECT_EQ(fieldstate, FIELDCOMMIT);
}
