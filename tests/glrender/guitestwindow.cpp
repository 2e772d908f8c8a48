#include "guitestwindow.h"
#include "engine/gui/gui.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"

#include <fstream>
#include <sstream>
#include <cstdlib>
#include <unistd.h>
#include <gtest/gtest.h>

namespace
{
growarray<testwindow *> openwindows;

void addtestwindows()
{
    for(testwindow *w : openwindows) addguiwindow(w, &w->origin, w->flags);
}

// The default font again under another name, its line 64 units high.
void definetestfont()
{
    std::ifstream f("data/font.cfg");
    std::stringstream text;
    text << f.rdbuf();
    std::string script = text.str();
    size_t start = script.find("font \"default\"");
    size_t end = script.find("\nfont \"", start + 1);
    std::string block = script.substr(start, end == std::string::npos ? std::string::npos : end - start);
    block.replace(0, 14, "font \"guitest\"");
    block.insert(block.find('\n'), "\nfontscale 64");
    // Run from a file: scripts read from files are turned from UTF-8 into
    // the program's character set (the font names its first glyph by one).
    char path[] = "/tmp/qmguifontXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, block.data(), block.size()), ssize_t(block.size()));
    close(fd);
    std::string cmd = std::string("exec \"") + path + "\"";
    evalint(cmd.c_str());
    unlink(path);
}
}

testwindow::testwindow(int w, int h, int flags, const vec3 &origin, float scale)
    : origin(origin), flags(flags), starttime(elapsedmillis - 100000), scale(scale), w(w), h(h)
{
    openwindows.add(this);
}

testwindow::~testwindow()
{
    int i = openwindows.find(this);
    if(i >= 0) openwindows.remove(i);
}

void testwindow::drawwindow(g3d_gui &g, bool layoutpass)
{
    g.beginwindow(starttime, scale, tabs, allowinput);
    if(content) content(g, layoutpass);
    else
    {
        // A strut of 2 half-lines is 64 units wide, a space of 1 line 64 high.
        g.strut(w / 32.0f);
        g.space(h / 64.0f);
    }
    if(!layoutpass) drawnactions = guiactions;
    g.endwindow();
}

void GuiTest::SetUp()
{
    NEEDGL();
    startgl(0, -1);
    ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
    static bool fontmade = false;
    if(!fontmade)
    {
        evalint("exec data/keymap.cfg");
        definetestfont();
        fontmade = true;
    }
    ASSERT_TRUE(selectfont("guitest"));
    ASSERT_EQ(fontheight(), 64);
    ASSERT_NEAR(textwidth("W"), 14 * 64 / 29.0f, 0.01f);
    guitestwindows = addtestwindows;
    guicursor[0] = guicursor[1] = 0.5f;
    guiactions = 0;
    guibuttonheld = false;
    guiscalelimit = 1;
    guifadein = 1;
    guiautotab = 16;
    guiclicktab = 0;
    guisens = 1;
    aspect = 0;
    mainmenu = 0;
    inputfocus = true;
    fieldstate = FIELDIDLE;
    viewcamera = nullptr;
    viewdir = vec3(0, 1, 0);
}

void GuiTest::TearDown()
{
    // No menu stays open for the frames of later tests, the main menu's
    // included, and windows grow in again as the settings have it.
    mainmenu = 0;
    closemenus(0);
    guifadein = 1;
    openwindows.setsize(0);
    frame();
    guitestwindows = nullptr;
    while(editorlist.length()) destroyeditor(editorlist.pop());
    fieldstate = FIELDIDLE;
    selectfont("default");
}

void GuiTest::frame()
{
    glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
    guiframe(800, 600);
}
