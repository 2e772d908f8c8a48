// The menus the program ships: every one of data/menus.cfg opens and draws
// both passes without a script error.
#include "tests/menus/recordinggui.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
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
        recordinggui g;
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
