// The menus the program ships: every one of data/menus.cfg opens and draws
// both passes without a script error.
#include "engine/gui/menusimpl.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Draws without reporting anything: only the script's errors matter here.
struct silentgui : g3d_gui
{
    void beginwindow(int, float, int *, bool) override {}
    void endwindow() override {}
    int text(const char *, int, const char *) override { return 0; }
    int button(const char *, int, const char *) override { return 0; }
    int title(const char *, int, const char *) override { return 0; }
    void backdrop(int, int, int) override {}
    void setautotab(bool) override {}
    void tab(const char *, int) override {}
    int image(gltexture *, float, bool) override { return 0; }
    int vslotpreview(vslot &, float, bool) override { return 0; }
    void slider(int &, int, int, int, const char *) override {}
    void bar() override {}
    void fillbar(float) override {}
    void strut(float) override {}
    void space(float) override {}
    void spring(int) override {}
    void column(int) override {}
    const char *keyfield(const char *, int, int, int, const char *, int) override { return nullptr; }
    const char *field(const char *, int, int, int, const char *, int) override { return nullptr; }
    void textbox(const char *, int, int, int) override {}
    void axishits(bool) override {}
};

// The newest console line of error type since `before` lines, or "".
std::string errorsince(int before)
{
    for(int i = numconsolelines() - before - 1; i >= 0; i--)
        if(getconsoleline(i).type & CON_ERROR) return getconsoleline(i).text;
    return "";
}

TEST(MenusData, EveryMenuOpensWithoutAnError)
{
    ASSERT_TRUE(runscriptfile(QM_SOURCE_DIR "/data/menus.cfg", true));
    const char *names[] = { "main", "maps", "servers", "options", "editing", "entities", "notepad" };
    for(const char *name : names)
    {
        SCOPED_TRACE(name);
        ASSERT_NE(findmenu(name), nullptr);
        int before = numconsolelines();
        std::string show = std::string("cleargui; showgui ") + name;
        evalint(show.c_str());
        ASSERT_EQ(topmenu(), findmenu(name));
        silentgui g;
        topmenu()->drawwindow(g, true);
        topmenu()->drawwindow(g, false);
        EXPECT_EQ(errorsince(before), "");
    }
    // The aliases the key bindings name.
    evalint("cleargui; togglemainmenu");
    ASSERT_NE(topmenu(), nullptr);
    EXPECT_STREQ(topmenu()->name, "main");
    evalint("togglemainmenu");
    EXPECT_EQ(topmenu(), nullptr);
    evalint("notepad");
    EXPECT_STREQ(topmenu()->name, "notepad");
    evalint("showentgui");
    EXPECT_STREQ(topmenu()->name, "entities");
    evalint("cleargui");
}
}
