// The foundation's zip commands and debug switches as the script sees them,
// and its messages arriving on the console with their line types.
#include "foundation/stream.h"
#include "scriptrun.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct Packages : ::testing::Test
{
    // One folder per test: CTest runs the tests of this fixture at the same time.
    fs::path home = fs::path(QM_BINARY_DIR) /
        (std::string("scriptlib_home_packages_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());

    void SetUp() override
    {
        fs::remove_all(home);
        fs::create_directories(home / "src/packages");
        std::ofstream(home / "src/packages/a.cfg") << "from script";
        std::string cmd = "cd '" + (home / "src").string() + "' && zip -q -X ../pack.zip packages/a.cfg";
        ASSERT_EQ(system(cmd.c_str()), 0);
        clearsearchdirs();
        ASSERT_TRUE(setuserdir((home.string() + "/").c_str()));
        clearconsole();
        dbggz = dbgzip = 0;
    }
    void TearDown() override
    {
        while(findarchive("pack")) removezip("pack");
        clearsearchdirs();
        clearconsole();
        dbggz = dbgzip = 0;
        fs::remove_all(home);
    }

    // The newest console line's text and type.
    std::string lastline(int &type)
    {
        if(!numconsolelines()) { type = -1; return ""; }
        type = getconsoleline(0).type;
        return getconsoleline(0).text;
    }
};

TEST_F(Packages, ZipCommandsMountAndUnmount)
{
    evalint(("addzip " + std::string(quotestring("pack")) + " \"\" \"\"").c_str());
    ASSERT_NE(findarchive("pack"), nullptr);
    char *text = readwholefile("packages/a.cfg");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "from script");
    free(text);
    int type;
    EXPECT_EQ(lastline(type), "added zip pack.zip");
    EXPECT_EQ(type, CON_INFO);

    evalint("removezip pack");
    EXPECT_EQ(findarchive("pack"), nullptr);
    EXPECT_EQ(lastline(type), "removed zip pack.zip");
    evalint("removezip pack");
    EXPECT_EQ(lastline(type), "zip pack.zip is not loaded");
    EXPECT_EQ(type, CON_ERROR);
}

TEST_F(Packages, DebugSwitchesAreBoundToTheFoundation)
{
    evalint("dbgzip 1; dbggz 1");
    EXPECT_EQ(dbgzip, 1);
    EXPECT_EQ(dbggz, 1);
    evalint("dbgzip 2");
    EXPECT_EQ(dbgzip, 1);
    dbggz = 0;
    EXPECT_EQ(evalint("result $dbggz"), 0);

    // With dbgzip the accepted members are listed as debug lines.
    dbgzip = 1;
    ASSERT_TRUE(addzip("pack"));
    bool listed = false;
    for(int i = 0; i < numconsolelines(); i++)
    {
        const consoleline &l = getconsoleline(i);
        if(strstr(l.text, "file packages/a.cfg")) { listed = true; EXPECT_EQ(l.type, CON_DEBUG); }
    }
    EXPECT_TRUE(listed);
}

} // namespace
