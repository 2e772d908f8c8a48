// The key bindings of a first start (data/defaults.cfg): every command an
// action runs, and every action a key held for the wheel names, is one the
// program has once the data scripts that define the aliases ran; and the
// README's two key tables say what those keys do.
#include "engine/console/console.h"
#include "engine/script/script.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The words that name commands in an action: the first word of each
// statement, and the argument of editwheelkey.
std::vector<std::string> commandwords(const std::string &action)
{
    std::vector<std::string> words;
    std::stringstream statements(action);
    std::string statement;
    while(std::getline(statements, statement, ';'))
    {
        std::stringstream in(statement);
        std::string first, second;
        if(!(in >> first)) continue;
        words.push_back(first);
        if(first == "editwheelkey" && in >> second) words.push_back(second);
    }
    return words;
}

TEST(DefaultKeys, EveryBoundCommandExists)
{
    char cwd[4096] = "";
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
    for(const char *file : { "data/keymap.cfg", "data/stdedit.cfg", "data/menus.cfg", "data/game_fps.cfg" })
        ASSERT_TRUE(runscriptfile(file, true)) << file;
    std::ifstream defaults("data/defaults.cfg");
    ASSERT_TRUE(defaults.good());
    const std::regex binding(R"(^(bind|specbind|editbind) (\S+) \[(.*)\]\s*$)");
    std::string line;
    int bindings = 0;
    bool wheelkeys = false;
    while(std::getline(defaults, line))
    {
        std::smatch m;
        if(!std::regex_match(line, m, binding)) continue;
        bindings++;
        for(const std::string &word : commandwords(m[3]))
        {
            EXPECT_NE(findident(word.c_str()), nullptr) << m[1] << " " << m[2] << ": no command " << word;
            if(word == "editwheelkey") wheelkeys = true;
        }
    }
    EXPECT_GT(bindings, 40);
    EXPECT_TRUE(wheelkeys);
    ASSERT_EQ(chdir(cwd), 0);
}

} // namespace

namespace
{
// The key names that one cell of the README's key column stands for. SDL
// 1.2 numbers the mouse buttons 1 left, 2 middle, 3 right and the wheel 4
// up, 5 down; a button arrives as its number negated, which keymap.cfg names.
std::vector<std::string> readmekeys(std::string cell)
{
    static const struct { const char *words; std::vector<int> buttons; std::vector<std::string> keys; } phrases[] = {
        { "left mouse button", { -1 }, {} },   { "middle mouse button", { -2 }, {} },
        { "right mouse button", { -3 }, {} },  { "mouse wheel", { -4, -5 }, {} },
        { "arrow keys", {}, { "UP", "DOWN", "LEFT", "RIGHT" } },
        { "space", {}, { "SPACE" } },          { "tab", {}, { "TAB" } },
        { "escape", {}, { "ESCAPE" } },        { "pause", {}, { "PAUSE" } },
        { "delete", {}, { "DELETE" } },        { "shift", {}, { "LSHIFT" } },
        { "keypad enter", {}, { "KP_ENTER" } }, { "/", {}, { "SLASH" } },
        { "\\`", {}, { "BACKQUOTE" } },
    };
    // Remarks in brackets and the wheel that goes with a held key say how,
    // not which key.
    cell = std::regex_replace(cell, std::regex(R"(\s*\([^)]*\))"), "");
    cell = std::regex_replace(cell, std::regex(R"(\s+held \+ wheel)"), "");
    std::vector<std::string> keys;
    std::smatch range;
    if(std::regex_match(cell, range, std::regex(R"((\d) \.\. (\d))")))
    {
        for(char c = range[1].str()[0]; c <= range[2].str()[0]; c++) keys.push_back(std::string(1, c));
        return keys;
    }
    std::string part;
    std::stringstream parts(std::regex_replace(cell, std::regex(R"(, | or )"), "\n"));
    while(std::getline(parts, part))
    {
        std::string lower = part;
        for(char &c : lower) c = char(tolower(c));
        bool found = false;
        for(const auto &p : phrases)
        {
            if(lower != p.words) continue;
            found = true;
            for(int b : p.buttons)
            {
                const char *name = keyname(b);
                keys.push_back(name ? name : "no name for " + std::to_string(b));
            }
            keys.insert(keys.end(), p.keys.begin(), p.keys.end());
        }
        if(found) continue;
        // Letters, digits and function keys, one word each.
        std::stringstream words(part);
        std::string word;
        while(words >> word) keys.push_back(word);
    }
    return keys;
}

// The rows of the README table whose header row is `header`: key cell and
// action cell.
std::vector<std::pair<std::string, std::string>> readmetable(const std::string &readme, const std::string &header)
{
    std::vector<std::pair<std::string, std::string>> rows;
    size_t at = readme.find("\n" + header + "\n");
    if(at == std::string::npos) return rows;
    std::stringstream lines(readme.substr(at + header.size() + 2));
    std::string line;
    std::getline(lines, line); // |---|---|
    const std::regex row(R"(^\| (.*) \| (.*) \|$)");
    std::smatch m;
    while(std::getline(lines, line) && std::regex_match(line, m, row)) rows.push_back({ m[1], m[2] });
    return rows;
}

// The action a key runs in a binding state: its own for the state, else its
// normal one, as key presses find it.
std::string boundaction(const std::string &key, int state)
{
    keybinding *k = findkey(key.c_str());
    if(!k) return "no key " + key;
    const char *action = k->actions[state] && k->actions[state][0] ? k->actions[state] : k->actions[KEYSTATE_NORMAL];
    return action ? action : "";
}

// What each action of the README's two key tables runs, key by key.
struct readmeaction
{
    const char *action;
    std::vector<std::pair<std::string, std::string>> commands;
};

const readmeaction playactions[] = {
    { "move", { { "W", "forward" }, { "A", "left" }, { "S", "backward" }, { "D", "right" }, { "UP", "forward" },
                { "DOWN", "backward" }, { "LEFT", "left" }, { "RIGHT", "right" } } },
    { "jump", { { "SPACE", "jump" }, { "MOUSE3", "jump" } } },
    { "shoot", { { "MOUSE1", "attack" } } },
    { "switch weapon", { { "MOUSE2", "weapon" } } },
    { "choose a weapon (7: the fist)", { { "1", "setweapon 1" }, { "2", "setweapon 2" }, { "3", "setweapon 3" },
                                         { "4", "setweapon 4" }, { "5", "setweapon 5" }, { "6", "setweapon 6" },
                                         { "7", "setweapon 0" } } },
    { "drop the flag you carry", { { "R", "dropflag" } } },
    { "scores", { { "TAB", "showscores" } } },
    { "main menu (and closes menus)", { { "ESCAPE", "togglemainmenu" } } },
    { "say something to all, to your team", { { "T", "saycommand" }, { "Y", "sayteamcommand" } } },
    { "the command line, a command typed behind the slash", { { "SLASH", "saycommand /" } } },
    { "the console's log, full size (it takes no typing: commands go behind /, chat behind T)",
      { { "BACKQUOTE", "toggleconsole" }, { "F11", "toggleconsole" } } },
    { "screenshot", { { "F12", "screenshot" } } },
    { "pause the game", { { "PAUSE", "pausegame (! $paused)" } } },
    { "edit mode on and off", { { "E", "edittoggle" } } },
};

const readmeaction editactions[] = {
    { "select faces, or move the entity under the cursor", { { "MOUSE1", "editdrag" } } },
    { "grow the selection to the face under the cursor, or add an entity to it", { { "MOUSE3", "editextend" } } },
    { "select corners", { { "MOUSE2", "selcorners" } } },
    { "push or pull the selected faces (or entities)", { { "MOUSE4", "editwheel 1" }, { "MOUSE5", "editwheel -1" } } },
    { "grid larger or smaller", { { "G", "editwheelkey editgrid" } } },
    { "next or previous texture on the selection", { { "Y", "editwheelkey edittex" } } },
    { "rotate the selection a quarter turn", { { "R", "editwheelkey editrotate" } } },
    { "push or pull the selected corner", { { "Q", "editwheelkey editcornerwheel" } } },
    { "add or remove a layer of whole cubes", { { "LSHIFT", "editwheelkey editcubewheel" } } },
    { "next or previous blend brush", { { "B", "editwheelkey nextblendbrush" } } },
    { "flip the selection", { { "F", "editflip" }, { "X", "editflip" } } },
    { "delete the selected cubes or entities", { { "DELETE", "editdel" } } },
    { "copy, paste", { { "C", "editcopy" }, { "V", "editpaste" } } },
    { "undo, redo (alone only, unless `nompedit` is 0: below)", { { "Z", "undo" }, { "U", "undo" }, { "I", "redo" } } },
    { "cancel the selection", { { "SPACE", "cancelsel" } } },
    { "heightmap brush on and off", { { "H", "hmapedit (! $hmapedit)" } } },
    { "show materials on and off", { { "M", "showmat (! $showmat)" } } },
    { "select the entities in the selection", { { "N", "entselect [insel]" } } },
    { "entity selection (`entselect`)", { { "KP_ENTER", "entselect" } } },
    { "texture menu, entity menu (Escape closes them)", { { "F2", "showtexgui" }, { "F3", "showentgui" } } },
    { "save the map", { { "F5", "savemap" } } },
    { "notepad", { { "F6", "notepad" } } },
    { "print the selected texture", { { "F9", "echo (getseltex)" } } },
};

// Every row of the README's table: its keys are the ones the action is
// meant for, and each runs that action's command in the binding state.
template<size_t N>
void checkreadmetable(const std::string &readme, const char *header, const readmeaction (&actions)[N], int state)
{
    std::vector<std::pair<std::string, std::string>> rows = readmetable(readme, header);
    ASSERT_EQ(rows.size(), N) << header;
    for(const auto &row : rows)
    {
        SCOPED_TRACE(row.first + " | " + row.second);
        const readmeaction *meant = nullptr;
        for(const readmeaction &a : actions) if(row.second == a.action) meant = &a;
        ASSERT_NE(meant, nullptr) << "an action the test does not know";
        std::vector<std::string> keys = readmekeys(row.first), expected;
        for(const auto &c : meant->commands) expected.push_back(c.first);
        EXPECT_EQ(keys, expected);
        for(const auto &c : meant->commands) EXPECT_EQ(boundaction(c.first, state), c.second) << c.first;
    }
}

TEST(DefaultKeys, ReadmeKeyTablesAreTheBindingsOfAFirstStart)
{
    char cwd[4096] = "";
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
    for(const char *file : { "data/keymap.cfg", "data/stdedit.cfg", "data/menus.cfg", "data/game_fps.cfg",
                             "data/defaults.cfg" })
        ASSERT_TRUE(runscriptfile(file, true)) << file;
    std::ifstream in("README.md");
    std::stringstream readme;
    readme << in.rdbuf();
    ASSERT_EQ(chdir(cwd), 0);
    checkreadmetable(readme.str(), "| Key | Action |", playactions, KEYSTATE_NORMAL);
    checkreadmetable(readme.str(), "| Key in edit mode | Action |", editactions, KEYSTATE_EDIT);
}

} // namespace
