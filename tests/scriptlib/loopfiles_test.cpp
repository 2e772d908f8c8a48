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
    // CTest runs each test in a process of its own and in parallel: every
    // test keeps to folders named after itself.
    std::string testname = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string dir = "scriptlib_files_" + testname;
    fs::path here = fs::current_path() / dir;
    fs::path home = fs::path(QM_BINARY_DIR) / ("scriptlib_home_" + testname);

    void touch(const fs::path &p) { fs::create_directories(p.parent_path()); std::ofstream(p) << "x"; }

    void SetUp() override
    {
        fs::remove_all(here);
        fs::remove_all(home);
        touch(here / "a.cfg");
        touch(here / "b.cfg");
        touch(here / "c.txt");
        touch(home / dir / "a.cfg");
        touch(home / dir / "d.cfg");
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
    EXPECT_EQ(words(runscript(("s = \"\"; f = old; loopfiles f " + dir + " cfg [s = (concat $s $f)]; concat $s $f").c_str())),
              (std::vector<std::string>{"a", "b", "d", "old"}));
    // without an extension every entry counts, "." and ".." included, each once
    std::vector<std::string> all = words(runscript(("s = \"\"; loopfiles f " + dir + " \"\" [s = (concat $s $f)]; result $s").c_str()));
    EXPECT_EQ(std::count(all.begin(), all.end(), "a.cfg"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "c.txt"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "d.cfg"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "."), 1);
}

TEST_F(LoopFiles, NothingListedRunsNothing)
{
    EXPECT_EQ(runscript("s = none; f = old; loopfiles f scriptlib_nosuchfolder cfg [s = ran]; concat $s $f"), "none old");
    EXPECT_EQ(runscript(("s = none; loopfiles f " + dir + " xyz [s = ran]; result $s").c_str()), "none");
}

} // namespace
