// The configuration files of start-up: their order, the restore point, the
// one-shot file and which aliases become the player's own (persistent).
#include "engine/platform/platform.h"
#include "engine/app/app.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct configorder : ::testing::Test
{
    std::string home;

    void SetUp() override
    {
        char tmpl[] = "/tmp/qmconfigXXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        home = tmpl;
        ASSERT_EQ(mkdir((home + "/data").c_str(), 0777), 0);
        ASSERT_TRUE(setuserdir(home.c_str()));
        // Every file of start-up records its turn; the home folder is searched
        // first, so these stand in for the data folder's own.
        for(const char *name : { "data/keymap.cfg", "data/stdedit.cfg", "data/menus.cfg", "data/sounds.cfg",
                                 "data/brush.cfg", "mybrushes.cfg", "servers.cfg", "data/defaults.cfg",
                                 "autoexec.cfg", "data/game_fps.cfg", "auth.cfg" })
            write(name, std::string("cfgorder = (concat $cfgorder ") + name + ")\n");
        evalint("cfgorder = []"); // concat then starts each list with a blank
        scriptflags = 0;
    }
    void TearDown() override
    {
        scriptflags = 0;
        initphase = INIT_NORMAL;
        clearsearchdirs();
        EXPECT_EQ(system(("rm -rf " + home).c_str()), 0);
    }
    void write(const std::string &name, const std::string &text)
    {
        std::ofstream f(home + "/" + name);
        f << text;
    }
    bool exists(const std::string &name) { return access((home + "/" + name).c_str(), F_OK) == 0; }
    static bool persistent(const char *alias)
    {
        identifier *id = findident(alias);
        return id && (id->flags & IDF_PERSISTENT);
    }
};

TEST_F(configorder, firststartrunsthedefaults)
{
    write("data/defaults.cfg", "cfgorder = (concat $cfgorder defaults); fromdefaults = 1\n");
    write("data/game_fps.cfg", "cfgorder = (concat $cfgorder game); fromgame = 1\n");
    write("once.cfg", "cfgorder = (concat $cfgorder once); fromonce = 1\n");
    execconfigfiles();
    EXPECT_STREQ(aliastext("cfgorder"), " data/keymap.cfg data/stdedit.cfg data/menus.cfg data/sounds.cfg "
                 "data/brush.cfg mybrushes.cfg servers.cfg defaults autoexec.cfg game auth.cfg once");
    EXPECT_TRUE(exists("restore.cfg"));
    EXPECT_FALSE(exists("once.cfg")); // ran once, then deleted
    EXPECT_TRUE(persistent("fromdefaults"));
    EXPECT_FALSE(persistent("fromgame"));
    EXPECT_TRUE(persistent("fromonce"));
    EXPECT_EQ(initphase, INIT_NORMAL);
    EXPECT_TRUE(scriptflags & SCRIPT_PERSISTENT); // stays on for the rest of the run
}

TEST_F(configorder, savedconfigurationreplacesthedefaults)
{
    write("config.cfg", "cfgorder = (concat $cfgorder config)\n");
    execconfigfiles();
    EXPECT_STREQ(aliastext("cfgorder"), " data/keymap.cfg data/stdedit.cfg data/menus.cfg data/sounds.cfg "
                 "data/brush.cfg mybrushes.cfg servers.cfg config autoexec.cfg data/game_fps.cfg auth.cfg");
    EXPECT_FALSE(exists("restore.cfg"));
}

} // namespace
