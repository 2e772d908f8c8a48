// The key bindings of a first start (data/defaults.cfg): every command an
// action runs, and every action a key held for the wheel names, is one the
// program has once the data scripts that define the aliases ran.
#include "engine/script/script.h"

#include <gtest/gtest.h>

#include <unistd.h>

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
