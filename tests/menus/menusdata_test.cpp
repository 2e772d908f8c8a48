// The menus the program ships: every one of data/menus.cfg opens and draws
// both passes without a script error, its lists fill from the files there
// are, its sliders run over the values their variables take, and its key
// fields bind the key chosen.
#include "engine/console/console.h"
#include "engine/editor/editor.h"
#include "engine/gui/gui.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "tests/menus/recordinggui.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The newest console line of error type since `before` lines, or "".
std::string errorsince(int before)
{
    for(int i = numconsolelines() - before - 1; i >= 0; i--)
        if(getconsoleline(i).type & CON_ERROR) return getconsoleline(i).text;
    return "";
}

const char *const menunames[] = { "main", "maps", "servers", "options", "editing", "entities", "notepad" };

// Opens the menu afresh, as its button in another menu does.
void openmenu(const char *name)
{
    std::string show = std::string("cleargui; showgui ") + name;
    evalint(show.c_str());
}

// The sliders of the top menu as its draw pass shows them; slider number
// `target` moves to `moveto`.
struct slidergui : recordinggui
{
    struct seen { int value, lo, hi; };
    std::vector<seen> sliders;
    int target = -1, moveto = 0;
    void slider(int &value, int lo, int hi, int, const char *) override
    {
        sliders.push_back({ value, lo, hi });
        if(int(sliders.size()) - 1 == target) value = moveto;
    }
};

std::vector<slidergui::seen> drawsliders(int target = -1, int moveto = 0)
{
    slidergui g;
    topmenu()->drawwindow(g, true);
    g.sliders.clear();
    g.target = target;
    g.moveto = moveto;
    topmenu()->drawwindow(g, false);
    return g.sliders;
}

// Reports the button labelled `hover` as under the cursor, never clicked.
struct hovergui : recordinggui
{
    std::string hover;
    int button(const char *label, int colour, const char *icon) override
    {
        recordinggui::button(label, colour, icon);
        return label == hover ? GUI_ROLLOVER : 0;
    }
};

struct MenusData : ::testing::Test
{
    char cwd[4096] = "";
    int oldapplydialog = 0, oldsearchlan = 0;
    enet_uint32 oldlanhost = 0;
    void SetUp() override
    {
        // The servers menu searches the LAN: here on loopback, no broadcast.
        oldlanhost = lanpinghost;
        oldsearchlan = searchlan;
        lanpinghost = htonl(INADDR_LOOPBACK);
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        // Run where the program runs: the folder holding data/ and packages/.
        ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
        ASSERT_TRUE(runscriptfile("data/keymap.cfg", true));
        ASSERT_TRUE(runscriptfile("data/menus.cfg", true));
        oldapplydialog = applydialog;
        applydialog = 0;
        mainmenu = 0;
    }
    void TearDown() override
    {
        evalint("cleargui");
        updatemenus();
        applydialog = oldapplydialog;
        lanpinghost = oldlanhost;
        searchlan = oldsearchlan;
        ASSERT_EQ(chdir(cwd), 0);
    }
};

TEST_F(MenusData, EveryMenuOpensWithoutAnError)
{
    for(const char *name : menunames)
    {
        SCOPED_TRACE(name);
        ASSERT_NE(findmenu(name), nullptr);
        int before = numconsolelines();
        openmenu(name);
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

// The names of the files of packages/base with that extension, sorted.
std::vector<std::string> foldermaps(const std::string &ext)
{
    std::vector<std::string> maps;
    if(DIR *d = opendir("packages/base"))
    {
        while(dirent *e = readdir(d))
        {
            std::string f = e->d_name;
            if(f.size() > ext.size() && f.compare(f.size() - ext.size(), ext.size(), ext) == 0)
                maps.push_back(f.substr(0, f.size() - ext.size()));
        }
        closedir(d);
    }
    std::sort(maps.begin(), maps.end());
    return maps;
}

// The single-player maps that ship and their modes: the classic level and
// the invasion.
const struct { const char *map; int mode; } spmaps[] = { { "spkeep", -3 }, { "spinvasion", -2 } };

TEST_F(MenusData, MapsListsEveryMapOfTheFolderAndLoadsItByName)
{
    std::vector<std::string> maps = foldermaps(".ogz");
    ASSERT_FALSE(maps.empty());
    openmenu("maps");
    for(const std::string &m : maps)
    {
        SCOPED_TRACE(m);
        hovergui g;
        g.hover = m;
        topmenu()->drawwindow(g, true);
        g.calls.clear();
        topmenu()->drawwindow(g, false);
        if(std::find(g.calls.begin(), g.calls.end(), "button " + m + " action") == g.calls.end())
        {
            ADD_FAILURE() << "no button for the map";
            continue;
        }
        // The action asks for the map by its plain name: the one form a
        // server also takes; a single-player map in its mode, on this machine.
        std::string expected = "map " + m;
        for(const auto &sp : spmaps) if(m == sp.map) expected = "playlocal " + std::to_string(sp.mode) + " " + m;
        char *action = evalstring("loopconcat i (listlen $guirolloveraction) [at $guirolloveraction $i]");
        EXPECT_EQ(std::string(action ? action : ""), expected);
        free(action);
    }
}

// The rows in name order, each with its line of what the map is for; the
// bot match offered on the maps with waypoints and only there.
TEST_F(MenusData, MapsAreSortedDescribedAndOfferTheBotMatchWhereBotsCanRun)
{
    std::vector<std::string> maps = foldermaps(".ogz"), waypoints = foldermaps(".wpt");
    ASSERT_GE(maps.size(), 12u);
    // Reports the n-th "bots" button as under the cursor.
    struct botsgui : recordinggui
    {
        int hover = -1, seen = 0;
        int button(const char *label, int colour, const char *icon) override
        {
            recordinggui::button(label, colour, icon);
            return strcmp(label, "bots") ? 0 : seen++ == hover ? GUI_ROLLOVER : 0;
        }
    };
    openmenu("maps");
    botsgui g;
    topmenu()->drawwindow(g, true);
    g.calls.clear();
    topmenu()->drawwindow(g, false);
    std::vector<std::string> rows;
    std::vector<bool> bots, described;
    for(const std::string &c : g.calls)
    {
        if(c.compare(0, 7, "button ") == 0 && c != "button bots action")
        {
            rows.push_back(c.substr(7, c.size() - 7 - strlen(" action")));
            bots.push_back(false);
            described.push_back(false);
        }
        else if(c == "button bots action" && !rows.empty()) bots.back() = true;
        else if(c.compare(0, 5, "text ") == 0 && c.size() > strlen("text  DDFFDD -") && !rows.empty()) described.back() = true;
    }
    EXPECT_EQ(rows, maps);
    int botbutton = 0;
    for(size_t i = 0; i < rows.size(); i++)
    {
        SCOPED_TRACE(rows[i]);
        EXPECT_TRUE(described[i]);
        bool haswaypoints = std::find(waypoints.begin(), waypoints.end(), rows[i]) != waypoints.end();
        EXPECT_EQ(bots[i], haswaypoints);
        if(!bots[i]) continue;
        botsgui hover;
        hover.hover = botbutton++;
        topmenu()->drawwindow(hover, true);
        topmenu()->drawwindow(hover, false);
        char *action = evalstring("loopconcat i (listlen $guirolloveraction) [at $guirolloveraction $i]");
        EXPECT_EQ(std::string(action ? action : ""), "botmatch " + rows[i]);
        free(action);
    }
}

// A click on the labelled button of the top menu, carried out as the next
// frame does.
void clickbutton(const char *label)
{
    recordinggui g;
    g.click = label;
    topmenu()->drawwindow(g, true);
    topmenu()->drawwindow(g, false);
    updatemenus();
}

// "refresh" keeps the list shown; "connect" takes the typed address with
// its port after a colon or a blank.
TEST_F(MenusData, ServersMenuRefreshesInPlaceAndConnectsToTheTypedAddress)
{
    openmenu("servers");
    clickbutton("refresh");
    EXPECT_EQ(topmenu(), findmenu("servers"));
    enet_initialize();
    const struct { const char *typed, *said; } cases[] = {
        { "127.0.0.1:40500", "attempting to connect to 127.0.0.1:40500" },
        { "127.0.0.1 40500", "attempting to connect to 127.0.0.1:40500" },
        { "127.0.0.1:40500x", "\f3bad server address 127.0.0.1:40500x (HOST, HOST:PORT or HOST PORT)" },
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.typed);
        setaliasstring("serveraddress", c.typed);
        openmenu("servers");
        int before = numconsolelines();
        clickbutton("connect");
        bool said = false;
        for(int i = numconsolelines() - before - 1; i >= 0; i--) said = said || getconsoleline(i).text == std::string(c.said);
        EXPECT_TRUE(said);
        cancelconnect();
    }
    clearservers(true);
    enet_deinitialize();
}

// The player's tab of the options: the name as the field shows and commits
// it (cleaned as the name command cleans it), and the mouse inversion.
TEST_F(MenusData, OptionsTakeTheNameAndTheMouseInversion)
{
    struct namegui : recordinggui
    {
        std::string shown, typed;
        bool commit = false;
        const char *field(const char *name, int colour, int length, int height, const char *init, int mode) override
        {
            recordinggui::field(name, colour, length, height, init, mode);
            if(strcmp(name, "optionsname")) return nullptr;
            shown = init ? init : "";
            return commit ? typed.c_str() : nullptr;
        }
    };
    evalint("name alice");
    const struct { const char *typed, *name; } cases[] = {
        { "bob", "bob" }, { "\f3carol", "carol" }, { "d a v e", "dave" }, { "", "dave" },
        { "a name much too long", "anamemuchtoolon" },
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.typed);
        openmenu("options");
        namegui g;
        g.typed = c.typed;
        g.commit = true;
        topmenu()->drawwindow(g, true);
        topmenu()->drawwindow(g, false);
        updatemenus();
        char *name = evalstring("getname");
        EXPECT_STREQ(name, c.name);
        free(name);
        // Opened again, the field shows the name kept.
        openmenu("options");
        namegui again;
        topmenu()->drawwindow(again, true);
        topmenu()->drawwindow(again, false);
        EXPECT_EQ(again.shown, c.name);
    }
    int oldinvmouse = intvarvalue("invmouse");
    for(int expected : { 1, 0 })
    {
        openmenu("options");
        clickbutton("invert the mouse");
        EXPECT_EQ(intvarvalue("invmouse"), expected);
    }
    setintvar("invmouse", oldinvmouse);
}

// Escape closes the open menus, else the editor's texture page (a window
// of its own, drawn over any menu), else it opens the main menu.
TEST_F(MenusData, EscapeClosesTheTexturePageBeforeItOpensTheMainMenu)
{
    ASSERT_TRUE(runscriptfile("data/defaults.cfg", true));
    keybinding *escape = findkey("ESCAPE");
    ASSERT_NE(escape, nullptr);
    auto press = [&]() {
        runkeybinding(*escape, true);
        runkeybinding(*escape, false);
        updatemenus();
    };
    evalint("cleargui");
    editing = 1;
    showtexgui(1);
    ASSERT_TRUE(texguishown());
    press();
    EXPECT_FALSE(texguishown());
    EXPECT_EQ(topmenu(), nullptr);
    press();
    ASSERT_NE(topmenu(), nullptr);
    EXPECT_STREQ(topmenu()->name, "main");
    // A menu opened over the page closes first, then the page.
    showtexgui(1);
    press();
    EXPECT_EQ(topmenu(), nullptr);
    EXPECT_TRUE(texguishown());
    press();
    EXPECT_FALSE(texguishown());
    EXPECT_EQ(topmenu(), nullptr);
    editing = 0;
    // Outside edit mode there is no page to close.
    press();
    ASSERT_NE(topmenu(), nullptr);
    EXPECT_STREQ(topmenu()->name, "main");
    int errors = 0;
    for(int i = 0; i < numconsolelines(); i++) errors += (getconsoleline(i).type & CON_ERROR) ? 1 : 0;
    EXPECT_EQ(errors, 0);
}

// Every slider starts on its variable's value and every position it offers
// is one its variable keeps: moved there, the next frame shows it there.
TEST_F(MenusData, EverySliderRunsOverValuesItsVariableTakes)
{
    for(const char *name : menunames)
    {
        openmenu(name);
        std::vector<slidergui::seen> sliders = drawsliders();
        for(int k = 0; k < int(sliders.size()); k++)
        {
            SCOPED_TRACE(std::string(name) + " slider " + std::to_string(k));
            const slidergui::seen s = sliders[k];
            ASSERT_LT(s.lo, s.hi);
            EXPECT_GE(s.value, s.lo);
            EXPECT_LE(s.value, s.hi);
            std::vector<int> positions;
            if(s.hi - s.lo <= 16) for(int v = s.lo; v <= s.hi; v++) positions.push_back(v);
            else positions = { s.lo, s.hi, (s.lo + s.hi) / 2 };
            positions.push_back(std::min(std::max(s.value, s.lo), s.hi)); // back where it was
            for(int v : positions)
            {
                openmenu(name);
                drawsliders(k, v);
                updatemenus();
                openmenu(name);
                std::vector<slidergui::seen> after = drawsliders();
                ASSERT_EQ(after.size(), sliders.size());
                EXPECT_EQ(after[k].value, v) << "moved to " << v;
            }
        }
    }
}

// A key field captures every key pressed until it is left, Return pressed
// to confirm included; the first key is bound and nothing else.
TEST_F(MenusData, KeyFieldBindsTheFirstKeyItCaptured)
{
    struct keygui : recordinggui
    {
        std::string field, captured;
        const char *keyfield(const char *name, int colour, int length, int height, const char *init, int mode) override
        {
            recordinggui::keyfield(name, colour, length, height, init, mode);
            return name == field ? captured.c_str() : nullptr;
        }
    };
    struct { const char *field, *captured, *key, *action; int state; } cases[] = {
        { "menukey", "F9 RETURN", "F9", "togglemainmenu", KEYSTATE_NORMAL },
        { "menukey", "RETURN", "RETURN", "togglemainmenu", KEYSTATE_NORMAL },
        { "notepadkey", "F8", "F8", "notepad", KEYSTATE_EDIT },
        { "menukey", "", nullptr, nullptr, 0 }, // left without a key: nothing bound
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(std::string(c.field) + " <- \"" + c.captured + "\"");
        if(c.key) setbinding(c.key, "", c.state, "bind");
        openmenu("options");
        int before = numconsolelines();
        keygui g;
        g.field = c.field;
        g.captured = c.captured;
        topmenu()->drawwindow(g, true);
        topmenu()->drawwindow(g, false);
        updatemenus();
        EXPECT_EQ(errorsince(before), "");
        if(!c.key) continue;
        keybinding *k = findkey(c.key);
        ASSERT_NE(k, nullptr);
        EXPECT_STREQ(k->actions[c.state], c.action);
        EXPECT_STREQ(aliastext(c.field), c.key); // the field shows the key bound
    }
    setbinding("F9", "", KEYSTATE_NORMAL, "bind");
    setbinding("RETURN", "", KEYSTATE_NORMAL, "bind");
    setbinding("F8", "", KEYSTATE_EDIT, "editbind");
}
}
