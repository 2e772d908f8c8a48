// The apply dialog drawn into a recording GUI: what it lists, where it goes
// on the menu stack, and what "yes" queues.
#include "tests/menus/recordinggui.h"
#include "engine/platform/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The changed settings the dialog lists.
std::vector<std::string> listed(const char *click = "")
{
    recordinggui g;
    g.click = click;
    applydialogmenu()->drawwindow(g, false);
    std::vector<std::string> texts;
    for(const std::string &c : g.calls) if(!c.compare(0, 5, "text ")) texts.push_back(c.substr(5, c.size() - 5 - 12));
    if(texts.size() < 2) return {};
    return std::vector<std::string>(texts.begin() + 1, texts.end() - 1);
}

// A setting changed from a menu's queued work (the texts are the callers'
// constants, so the command picks one of these).
const char *const settingtexts[] = { "fullscreen", "windowed", "sound configuration" };
DEFCOMMAND("testchangesetting", "ii", (int *which, int *kinds), queuechange(settingtexts[*which], *kinds));

struct ApplyDialog : ::testing::Test
{
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        mainmenu = 0;
        applydialog = 1;
        while(!menustack.empty()) menustack.pop()->leavestack();
        closemenuslater = false;
        updatemenus();
    }
};

TEST_F(ApplyDialog, ListsEachChangeOnce)
{
    queuechange("fullscreen", 1);
    queuechange("fullscreen", 1);
    queuechange("windowed", 1);
    EXPECT_EQ(listed(), (std::vector<std::string>{ "fullscreen", "windowed" }));
    ASSERT_EQ(menustack.length(), 1);
    EXPECT_EQ(topmenu(), applydialogmenu());
}

TEST_F(ApplyDialog, SwitchedOffListsNothing)
{
    applydialog = 0;
    queuechange("fullscreen", 1);
    queuechange("sound configuration", 2);
    EXPECT_EQ(numchanges(), 0);
    EXPECT_TRUE(menustack.empty());
}

TEST_F(ApplyDialog, AChangeFromAMenuPutsTheDialogBelowIt)
{
    evalint("newgui options [guibutton Full [testchangesetting 0 1]]; showgui options");
    recordinggui g;
    g.click = "Full";
    topmenu()->drawwindow(g, false);
    updatemenus();
    // The stack changed while the queue ran, so the click closed nothing.
    ASSERT_EQ(menustack.length(), 2);
    EXPECT_EQ(menustack[0], applydialogmenu());
    EXPECT_STREQ(topmenu()->name, "options");
    // Another change adds a line without moving the dialog.
    evalint("testchangesetting 1 1");
    EXPECT_EQ(menustack[0], applydialogmenu());
    EXPECT_EQ(listed(), (std::vector<std::string>{ "fullscreen", "windowed" }));
}

TEST_F(ApplyDialog, YesRestartsGraphicsBeforeSound)
{
    queuechange("sound configuration", 2);
    queuechange("fullscreen", 1);
    listed("yes");
    ASSERT_EQ(queuedupdates(), 2);
    EXPECT_STREQ(queuedtext(0), "resetgl");
    EXPECT_STREQ(queuedtext(1), "resetsound");
    EXPECT_TRUE(closemenuslater);
    closemenuslater = false;
    // What each restart does when it has run: the sound line stays until
    // the sound restart.
    clearchanges(1);
    EXPECT_EQ(listed(), (std::vector<std::string>{ "sound configuration" }));
    EXPECT_EQ(topmenu(), applydialogmenu());
    clearchanges(2);
    EXPECT_TRUE(menustack.empty());
    dropqueuedupdates(); // the restarts are the platform's
}

TEST_F(ApplyDialog, ClearingAnEmptyListStillRemovesTheDialog)
{
    pushmenu(applydialogmenu(), -1);
    clearchanges(1 | 2);
    EXPECT_TRUE(menustack.empty());
}

TEST_F(ApplyDialog, ClosingTheDialogForgetsTheChanges)
{
    queuechange("fullscreen", 1);
    evalint("cleargui");
    EXPECT_EQ(numchanges(), 0);
    EXPECT_TRUE(menustack.empty());
}
}
