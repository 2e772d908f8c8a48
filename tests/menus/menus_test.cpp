// Script menus drawn into a recording GUI: the calls a menu's contents make,
// the stack that newgui, showgui and cleargui keep, and the queue of work
// that clicks leave for updatemenus.
#include "engine/platform/platform.h"
#include "tests/menus/recordinggui.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

// Drives menus through script commands and compares the calls they make while drawn with expected
// lines of text. A test defines a menu with newgui, opens it with showgui and draws it into a
// recordinggui, which can also play a click or a slider move. Drawing only queues the resulting
// work; updatemenus then runs it and closes menus if asked to. The tests share the menu stack, the
// main-menu state and the script variables, so the fixture resets the menu state and each test
// sets the variables it reads.
STRINGVAR(menuteststring, "");

namespace
{
// Draws the top menu with a click on the item of that label, then runs the
// frame's update.
void clickon(const char *label)
{
    // The click takes effect in two steps: drawing finds the item and queues its action, and the
    // update runs it, so results can be checked as soon as this returns.
    recordinggui g;
    g.click = label;
    drawtop(g);
    updatemenus();
}

// Names run from the bottom of the stack to the top, so the last one is the menu that drawtop
// draws.
std::vector<std::string> stacknames()
{
    std::vector<std::string> names;
    for(menu *m : menustack) names.push_back(m->name);
    return names;
}

// Compares whole lines, so an expected text must include the colour and icon recorded behind it.
bool has(const std::vector<std::string> &calls, const std::string &line)
{
    for(const std::string &c : calls) if(c == line) return true;
    return false;
}

// Leaves each test with an empty stack and an empty queue, whatever the one before it left open or
// pending.
struct Menus : ::testing::Test
{
    void SetUp() override
    {
        // Must be zero before the update below, which would otherwise bring back the main menu as
        // soon as it finds the stack empty.
        mainmenu = 0;
        while(!menustack.empty()) menustack.pop()->leavestack();
        closemenuslater = false;
        clickcloses = true;
        // Runs off work still queued from earlier, so that it can't show up in the next test's
        // counts.
        updatemenus();
        elapsedmillis = 1000;
    }
    void TearDown() override
    {
        mainmenu = 0;
        while(!menustack.empty()) menustack.pop()->leavestack();
    }
};

TEST_F(Menus, HeaderDecidesTheTabs)
{
    // A header that is wholly a number only switches the tab on or off, and the tab then bears the
    // menu's name; 0x0 counts as zero. An empty header acts like 1. Other text is the tab's title,
    // even if it starts with a digit as in "2 words".
    struct { const char *header; const char *window; const char *tab; } cases[] = {
        { "1", "window tabs", "tab tabbed" },
        { "", "window tabs", "tab tabbed" },
        { "0", "window", nullptr },
        { "0x0", "window", nullptr },
        { "Settings", "window tabs", "tab Settings" },
        { "2 words", "window tabs", "tab 2 words" },
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.header);
        std::string def = std::string("newgui tabbed [guitext inside] \"") + c.header + "\"";
        evalint(def.c_str());
        evalint("cleargui; showgui tabbed");
        std::vector<std::string> calls = drawtop();
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[0], c.window);
        if(c.tab) EXPECT_EQ(calls[1], c.tab);
        else EXPECT_EQ(calls[1], "text inside DDFFDD info");
    }
}

// The on-clear script is registered by the init script when showgui runs. The second newgui gives
// no init script, so it replaces the contents but leaves the registered script to run at closing.
TEST_F(Menus, RedefiningAnOpenMenuKeepsItsOnClearScript)
{
    evalint("newgui kept [guitext old] \"\" [guionclear [keptcleared = 1]]; keptcleared = 0; showgui kept");
    evalint("newgui kept [guitext new]");
    EXPECT_TRUE(has(drawtop(), "text new DDFFDD info"));
    EXPECT_FALSE(has(drawtop(), "text old DDFFDD info"));
    closemenuslater = true;
    updatemenus();
    EXPECT_TRUE(menustack.empty());
    EXPECT_EQ(evalint("keptcleared"), 1);
}

TEST_F(Menus, ShowguiOfTheTopRestartsItAndOfALowerOneClosesTheAbove)
{
    evalint("newgui lowest [guitab two]; newgui middle []; "
            "newgui upper [] \"\" [guionclear [uppercleared = 1]]; uppercleared = 0");
    evalint("showgui lowest; showgui middle; showgui upper");
    // Moves the tab and the clock away from their start values, so that the checks below can tell
    // a restart from no change.
    menutab = 3;
    elapsedmillis = 2000;
    evalint("showgui upper");
    EXPECT_EQ(menutab, 1);
    EXPECT_EQ(menustart, 2000);
    EXPECT_EQ(stacknames(), (std::vector<std::string>{ "lowest", "middle", "upper" }));

    menutab = 2;
    elapsedmillis = 3000;
    // The menu is already on the stack, so it isn't pushed again: middle and upper are taken off
    // until it is on top, and its tab and start time are reset.
    evalint("showgui lowest");
    EXPECT_EQ(stacknames(), (std::vector<std::string>{ "lowest" }));
    EXPECT_EQ(menutab, 1);
    EXPECT_EQ(menustart, 3000);
    // The dropped on-clear script never runs, not even at the next clear.
    closemenuslater = true;
    updatemenus();
    EXPECT_EQ(evalint("uppercleared"), 0);
}

// The argument limits how many menus go, with 0 for no limit, and the result is normally the
// number removed. With main alone on the stack the result is 1 although main stays.
TEST_F(Menus, ClearguiKeepsMainWhileNoGameRuns)
{
    evalint("newgui main [guitext main]; newgui second []; newgui third []");
    mainmenu = 1;
    evalint("showgui main");
    EXPECT_EQ(evalint("cleargui 0"), 1);
    EXPECT_EQ(stacknames(), (std::vector<std::string>{ "main" }));
    evalint("showgui second; showgui third");
    EXPECT_EQ(evalint("cleargui 0"), 2);
    EXPECT_EQ(stacknames(), (std::vector<std::string>{ "main" }));
    evalint("showgui second; showgui third");
    EXPECT_EQ(evalint("cleargui 1"), 1);
    EXPECT_EQ(stacknames(), (std::vector<std::string>{ "main", "second" }));
    // Outside the main-menu state every menu goes.
    mainmenu = 0;
    // Main and second were still open, so both are counted now that main has no protection.
    EXPECT_EQ(evalint("cleargui 0"), 2);
    EXPECT_TRUE(menustack.empty());
}

// Nothing calls showgui here: the update itself opens the menu named main when it finds the stack
// empty.
TEST_F(Menus, MainReturnsWhenTheStackEmptiesInTheMainMenuState)
{
    evalint("newgui main [guitext main]");
    mainmenu = 1;
    updatemenus();
    EXPECT_EQ(stacknames(), (std::vector<std::string>{ "main" }));
}

// A menu that redefines itself from its contents or its init script frees
// the code that is running; the menu keeps it alive until it returns.
TEST_F(Menus, NewguiInsideTheRunningMenu)
{
    // The running contents go on to their end after the redefinition, so this draw still gives
    // "first"; the new contents appear at the next one.
    evalint("newgui selfish [newgui selfish [guitext second]; guitext first]");
    evalint("showgui selfish");
    recordinggui g;
    topmenu()->drawwindow(g, true);
    EXPECT_TRUE(has(g.calls, "text first DDFFDD info"));
    EXPECT_TRUE(has(drawtop(), "text second DDFFDD info"));

    // Here the redefinition happens in the init script, during showgui. The assignment behind it
    // shows that the rest of the old script still runs.
    evalint("newgui selfinit [guitext before] \"\" [newgui selfinit [guitext after]; selfinitran = 1]");
    evalint("showgui selfinit");
    EXPECT_EQ(evalint("selfinitran"), 1);
    EXPECT_TRUE(has(drawtop(), "text after DDFFDD info"));
}

TEST_F(Menus, ButtonsQueueTheirActionAndCloseUnlessHeldOpen)
{
    struct { const char *contents; bool staysopen; } cases[] = {
        { "guibutton Go [buttonran = 1]", false },
        { "guistayopen [guibutton Go [buttonran = 1]]", true },
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.contents);
        std::string def = std::string("newgui buttons [") + c.contents + "]";
        evalint(def.c_str());
        evalint("buttonran = 0; showgui buttons");
        recordinggui g;
        g.click = "Go";
        drawtop(g);
        // Only queued: nothing ran while drawing.
        EXPECT_EQ(evalint("buttonran"), 0);
        updatemenus();
        EXPECT_EQ(evalint("buttonran"), 1);
        EXPECT_EQ(menustack.length(), c.staysopen ? 1 : 0);
        evalint("cleargui");
    }
    // The hold lasts only for the contents of guistayopen; left off, it would keep later menus
    // open after a click.
    EXPECT_TRUE(clickcloses);
}

// Without an icon argument the action decides: one that calls showgui gets "menu", others
// "action". An icon of 0 means none, and another name is passed on as it is. A button with an
// empty action runs its own label as the command.
TEST_F(Menus, ButtonIconsAndEmptyActions)
{
    evalint("newgui icons [guibutton plain [echo]; guibutton opener [showgui icons]; "
            "guibutton none [] 0; guibutton own [] star; guibutton [emptyran = 7] []]");
    evalint("emptyran = 0; showgui icons");
    std::vector<std::string> calls = drawtop();
    EXPECT_TRUE(has(calls, "button plain action"));
    EXPECT_TRUE(has(calls, "button opener menu"));
    EXPECT_TRUE(has(calls, "button none -"));
    EXPECT_TRUE(has(calls, "button own star"));
    clickon("emptyran = 7");
    EXPECT_EQ(evalint("emptyran"), 7);
}

// The action changes the stack while the queue runs, which cancels the closing that the click
// asked for. Otherwise the new menu would vanish at once.
TEST_F(Menus, ButtonOpeningAMenuLeavesTheMenusOpen)
{
    evalint("newgui opener [guibutton Open [showgui opened]]; newgui opened [guitext here]");
    evalint("showgui opener");
    clickon("Open");
    EXPECT_EQ(stacknames(), (std::vector<std::string>{ "opener", "opened" }));
    EXPECT_FALSE(closemenuslater);
}

TEST_F(Menus, PicturesPassTheirModelAndRunTheirActionWhenClicked)
{
    // The animation word: a number (modulo 127) or the first animation of
    // that name, 127 for none, always with bit 128.
    evalint("newgui pictures [guiplayerpreview 1 2 3 [picked = player]; guimodelpreview box idle [picked = box]; "
            "guimodelpreview num 130 []; guimodelpreview none \"\" []; guimodelpreview bad nosuchanim []]");
    evalint("picked = none; showgui pictures");
    // The name idle gives 2, and 2 with bit 128 is 130. The number 130 modulo 127 is 3, which
    // becomes 131. An empty or unknown name gives 127, which becomes 255.
    std::vector<std::string> calls = drawtop();
    for(const char *line : { "playerpreview 1 2 3", "modelpreview box 130", "modelpreview num 131",
                             "modelpreview none 255", "modelpreview bad 255" })
        EXPECT_TRUE(has(calls, line)) << line;
    clickon("playerpreview");
    EXPECT_STREQ(menuvaluetext("picked"), "player");
    EXPECT_TRUE(menustack.empty()) << "a clicked picture closes the menus like a button";
    evalint("showgui pictures");
    clickon("modelpreview");
    EXPECT_STREQ(menuvaluetext("picked"), "box");
}

// Equal on and off values would leave nothing to toggle, so on becomes 1. The change script counts
// its runs, which shows that ticking and unticking each run it once.
TEST_F(Menus, CheckboxWithOnAndOffZeroSetsOne)
{
    evalint("newgui boxes [guicheckbox Box boxvalue 0 0 [boxchanged = (+ $boxchanged 1)]]");
    evalint("boxvalue = 0; boxchanged = 0; showgui boxes");
    EXPECT_TRUE(has(drawtop(), "button Box checkbox_off"));
    clickon("Box");
    EXPECT_EQ(evalint("boxvalue"), 1);
    EXPECT_EQ(evalint("boxchanged"), 1);
    // A click keeps the menus open only when held; open it again to untick.
    evalint("showgui boxes");
    EXPECT_TRUE(has(drawtop(), "button Box checkbox_on"));
    clickon("Box");
    EXPECT_EQ(evalint("boxvalue"), 0);
    EXPECT_EQ(evalint("boxchanged"), 2);
}

// The recorded numbers are value, minimum and maximum. Without bounds they come from the variable
// itself, here 40 within 16 to 256; sliderval takes 2 and 9 from the arguments.
TEST_F(Menus, SliderWithoutMaxSpansTheVariablesRange)
{
    evalint("newgui sliders [guislider menudistance; guislider menudistance 5; guislider sliderval 2 9]");
    evalint("sliderval = 4; showgui sliders");
    std::vector<std::string> calls = drawtop();
    EXPECT_TRUE(has(calls, "slider 40 16 256 -"));
    EXPECT_TRUE(has(calls, "slider 4 2 9 -"));
}

TEST_F(Menus, ListSliderStartsAtTheFirstValueNotBelowTheVariable)
{
    // The slider moves over indices 0 to 2 of the list, while its label shows the variable's real
    // value. For 3 the first value not below it is 4, at index 2; 9 is above them all and gets the
    // last index.
    struct { int value; const char *slider; } cases[] = {
        { -5, "slider 0 0 2 -5" },
        { 0, "slider 0 0 2 0" },
        { 1, "slider 1 0 2 1" },
        { 3, "slider 2 0 2 3" },
        { 9, "slider 2 0 2 9" },
    };
    evalint("newgui lists [guilistslider listval \"0 2 4\"] 0");
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.value);
        std::string set = "listval = " + std::to_string(c.value) + "; showgui lists";
        evalint(set.c_str());
        // The header 0 leaves out the tab, so the slider is the call right after the window.
        EXPECT_EQ(drawtop()[1], c.slider);
    }
    // Moving the slider queues the value at the new index.
    recordinggui g;
    g.slideto = 1;
    drawtop(g);
    updatemenus();
    EXPECT_EQ(evalint("listval"), 2);
    // An empty list has no index to stand on, so no slider is drawn. The menu is still open, and
    // redefining it is enough.
    evalint("newgui lists [guilistslider listval \"\"] 0");
    EXPECT_EQ(drawtop(), (std::vector<std::string>{ "window", "end" }));
}

TEST_F(Menus, ValuesConvertToTheVariablesKind)
{
    evalint("newgui radios [guiradio Up menuteststring 2.7; guiradio Down menuteststring -0.5]");
    evalint("showgui radios");
    clickon("Up");
    EXPECT_STREQ(menuteststring, "2");
    evalint("showgui radios");
    clickon("Down");
    EXPECT_STREQ(menuteststring, "-1");
}

TEST_F(Menus, ReadingValuesByName)
{
    // Text is read as a number as far as it goes: 0x1F is 31 and "12abc" is 12. Reading 2.5 as an
    // integer cuts it to 2, while its text stays "2.5".
    evalint("readhex = \"0x1F\"; readfloat = 2.5; readtext = \"12abc\"");
    EXPECT_EQ(menuvaluefloat("readhex"), 31);
    EXPECT_EQ(menuvalueint("readhex"), 31);
    EXPECT_EQ(menuvaluefloat("readfloat"), 2.5f);
    EXPECT_EQ(menuvalueint("readfloat"), 2);
    EXPECT_STREQ(menuvaluetext("readfloat"), "2.5");
    EXPECT_EQ(menuvalueint("readtext"), 12);
    EXPECT_EQ(menuvalueint("menudistance"), 40);
    EXPECT_STREQ(menuvaluetext("menudistance"), "40");
    // An unknown name isn't an error: it reads as 0 or as empty text, never as null.
    EXPECT_EQ(menuvalueint("no such name here"), 0);
    EXPECT_STREQ(menuvaluetext("no such name here"), "");
}

TEST_F(Menus, WidgetsOutsideAMenuDoNothing)
{
    // The widgets draw into menugui, which is set only while a menu is drawn. The fixture emptied
    // the queue, so a count of 0 shows that none of the three added work.
    EXPECT_EQ(menugui, nullptr);
    evalint("guibutton x [notqueued = 1]; guicheckbox x notqueued 1 0; guitext x");
    EXPECT_EQ(queuedupdates(), 0);
}
}
