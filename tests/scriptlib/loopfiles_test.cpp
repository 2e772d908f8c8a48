// loopfiles over a folder that exists both beside the program and in the home folder.
#include "foundation/stream.h"
#include "scriptrun.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> words(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for(std::string w; in >> w;) out.push_back(w);
    std::sort(out.begin(), out.end());
    return out;
}

struct LoopFiles : ::testing::Test
{
    fs::path here = fs::current_path() / "scriptlib_files";
    fs::path home = fs::path(QM_BINARY_DIR) / "scriptlib_home";

    void touch(const fs::path &p) { fs::create_directories(p.parent_path()); std::ofstream(p) << "x"; }

    void SetUp() override
    {
        fs::remove_all(here);
        fs::remove_all(home);
        touch(here / "a.cfg");
        touch(here / "b.cfg");
        touch(here / "c.txt");
        touch(home / "scriptlib_files" / "a.cfg");
        touch(home / "scriptlib_files" / "d.cfg");
        ASSERT_TRUE(setuserdir(home.string().c_str()));
    }
    void TearDown() override
    {
        homedir[0] = '\0';
        fs::remove_all(here);
        fs::remove_all(home);
    }
};

TEST_F(LoopFiles, EachNameOnceFromEverySource)
{
    EXPECT_EQ(words(runscript("s = \"\"; f = old; loopfiles f scriptlib_files cfg [s = (concat $s $f)]; concat $s $f")),
              (std::vector<std::string>{"a", "b", "d", "old"}));
    // without an extension every entry counts, "." and ".." included, each once
    std::vector<std::string> all = words(runscript("s = \"\"; loopfiles f scriptlib_files \"\" [s = (concat $s $f)]; result $s"));
    EXPECT_EQ(std::count(all.begin(), all.end(), "a.cfg"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "c.txt"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "d.cfg"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "."), 1);
}

TEST_F(LoopFiles, NothingListedRunsNothing)
{
    EXPECT_EQ(runscript("s = none; f = old; loopfiles f scriptlib_nosuchfolder cfg [s = ran]; concat $s $f"), "none old");
    EXPECT_EQ(runscript("s = none; loopfiles f scriptlib_files xyz [s = ran]; result $s"), "none");
}

} // namespace
