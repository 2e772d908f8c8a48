// The Linux launcher: data and home folders, and the extra argument.
#include "platform/linux/launcher.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string launch(const char *arg)
{
    char out[260] = "";
    if(!launchoption(arg, out, sizeof(out))) return "(none)";
    return out;
}

TEST(launcher, linksbecomeaquotedconnect)
{
    EXPECT_EQ(launch("quillmarrow://example.org:28785"), "-xconnect \"example.org\" 28785");
    EXPECT_EQ(launch("quillmarrow://example.org"), "-xconnect \"example.org\" 0");
    EXPECT_EQ(launch("quillmarrow://10.0.0.2:4000/"), "-xconnect \"10.0.0.2\" 4000");
    // Script characters in the host stay inside the quotes.
    EXPECT_EQ(launch("quillmarrow://a\";quit;\"b:1"), "-xconnect \"a^\";quit;^\"b\" 1");
    EXPECT_EQ(launch("quillmarrow://a[quit]:1"), "-xconnect \"a[quit]\" 1");
    for(const char *bad : { "quillmarrow://", "quillmarrow://:1", "quillmarrow://host:x", "quillmarrow://host:70000",
                            "quillmarrow://host:-1", "quillmarrow://host:12ab" })
        EXPECT_EQ(launch(bad), "(none)") << bad;
}

TEST(launcher, mapfilesbecomealoadoption)
{
    EXPECT_EQ(launch("/home/a/packages/base/metl3.ogz"), "-l/home/a/packages/base/metl3");
    char *cwd = getcwd(nullptr, 0);
    EXPECT_EQ(launch("maps/x.ogz"), std::string("-l") + cwd + "/maps/x");
    free(cwd);
    EXPECT_EQ(launch("notes.txt"), "(none)");
    EXPECT_EQ(launch("-w800"), "(none)");
}

struct folders : ::testing::Test
{
    std::string root;
    void SetUp() override
    {
        char tmpl[] = "/tmp/qmlaunchXXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        root = tmpl;
    }
    void TearDown() override { EXPECT_EQ(system(("rm -rf " + root).c_str()), 0); }
    // Called as ASSERT_TRUE(touch(...)), so that a failure ends the test.
    static bool touch(const std::string &path)
    {
        FILE *f = fopen(path.c_str(), "w");
        if(!f) return false;
        fclose(f);
        return true;
    }
    std::string datadir(const std::string &exe)
    {
        char out[260] = "";
        return finddatadir(exe.c_str(), out, sizeof(out)) ? out : "(none)";
    }
};

TEST_F(folders, datafolderorder)
{
    ASSERT_TRUE(makefolders((root + "/inst/bin").c_str()));
    ASSERT_TRUE(makefolders((root + "/inst/share/quillmarrow/data").c_str()));
    ASSERT_TRUE(touch(root + "/inst/bin/quillmarrow"));
    char *cwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(root.c_str()), 0);
    EXPECT_EQ(datadir(root + "/inst/bin/quillmarrow"), root + "/inst/share/quillmarrow/");

    // A build folder inside the source tree: one folder up.
    ASSERT_TRUE(makefolders((root + "/inst/data").c_str()));
    EXPECT_EQ(datadir(root + "/inst/bin/quillmarrow"), root + "/inst/");
    // Next to the executable wins.
    ASSERT_TRUE(makefolders((root + "/inst/bin/data").c_str()));
    EXPECT_EQ(datadir(root + "/inst/bin/quillmarrow"), root + "/inst/bin/");

    // Nothing around the executable: the current folder, when it holds data/.
    ASSERT_TRUE(makefolders((root + "/lone").c_str()));
    ASSERT_TRUE(touch(root + "/lone/quillmarrow"));
    EXPECT_EQ(datadir(root + "/lone/quillmarrow"), "(none)");
    ASSERT_TRUE(makefolders((root + "/elsewhere/data").c_str()));
    ASSERT_EQ(chdir((root + "/elsewhere").c_str()), 0);
    EXPECT_EQ(datadir(root + "/lone/quillmarrow"), root + "/elsewhere/");
    ASSERT_EQ(chdir(cwd), 0);
    free(cwd);
}

TEST_F(folders, homefolder)
{
    std::string oldhome = getenv("HOME") ? getenv("HOME") : "";
    const char *oldxdg = getenv("XDG_DATA_HOME");
    std::string savedxdg = oldxdg ? oldxdg : "";
    char out[260];

    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    ASSERT_TRUE(defaulthomedir(out, sizeof(out)));
    EXPECT_EQ(std::string(out), root + "/xdg/quillmarrow");

    setenv("XDG_DATA_HOME", "relative/path", 1); // not absolute: ignored
    setenv("HOME", root.c_str(), 1);
    ASSERT_TRUE(defaulthomedir(out, sizeof(out)));
    EXPECT_EQ(std::string(out), root + "/.local/share/quillmarrow");
    unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(defaulthomedir(out, sizeof(out)));
    EXPECT_EQ(std::string(out), root + "/.local/share/quillmarrow");
    EXPECT_TRUE(makefolders(out));
    struct stat st;
    EXPECT_EQ(stat(out, &st), 0);
    EXPECT_TRUE(makefolders(out)); // already there

    unsetenv("HOME");
    EXPECT_FALSE(defaulthomedir(out, sizeof(out)));

    setenv("HOME", oldhome.c_str(), 1);
    if(oldxdg) setenv("XDG_DATA_HOME", savedxdg.c_str(), 1);
}

// The game's arguments as the launcher builds them, for a command line.
std::vector<std::string> gameargsfor(std::vector<std::string> cmdline)
{
    std::vector<char *> argv;
    for(std::string &a : cmdline) argv.push_back(&a[0]);
    growarray<char *> args;
    launchargs(int(argv.size()), argv.data(), args);
    std::vector<std::string> out;
    for(char *a : args) { out.push_back(a); free(a); }
    return out;
}

TEST_F(folders, gamearguments)
{
    std::string oldhome = getenv("HOME") ? getenv("HOME") : "";
    const char *oldxdg = getenv("XDG_DATA_HOME");
    std::string savedxdg = oldxdg ? oldxdg : "";
    setenv("HOME", root.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    std::string home = root + "/.local/share/quillmarrow";

    // No -q: the default home folder, created; always a 24-bit depth buffer
    // first, so that the user's own -z wins.
    EXPECT_EQ(gameargsfor({ "qm", "-z16", "-t0" }),
              (std::vector<std::string>{ "qm", "-z24", "-q" + home, "-z16", "-t0" }));
    struct stat st;
    EXPECT_EQ(stat(home.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // A given -q (made absolute) and a relative -k; one map file converted.
    char *cwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(root.c_str()), 0);
    EXPECT_EQ(gameargsfor({ "qm", "-qmine", "-kextra", "a.ogz", "b.ogz" }),
              (std::vector<std::string>{ "qm", "-z24", "-q" + root + "/mine", "-k" + root + "/extra",
                                         "-l" + root + "/a", "b.ogz" }));
    EXPECT_EQ(stat((root + "/mine").c_str(), &st), 0);
    ASSERT_EQ(chdir(cwd), 0);
    free(cwd);

    setenv("HOME", oldhome.c_str(), 1);
    if(oldxdg) setenv("XDG_DATA_HOME", savedxdg.c_str(), 1);
}

// A dedicated server's arguments stay as given but for its folders, made
// absolute: it runs from the data folder, not where it was started.
TEST_F(folders, dedicatedarguments)
{
    char *cwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(root.c_str()), 0);
    std::vector<std::string> cmdline = { "qm", "-d", "-qhome", "-k/abs/pkg", "-kpkg", "-j1234", "a.ogz" };
    std::vector<char *> argv;
    for(std::string &a : cmdline) argv.push_back(&a[0]);
    growarray<char *> args;
    dedicatedargs(int(argv.size()), argv.data(), args);
    std::vector<std::string> out;
    for(char *a : args) { out.push_back(a); free(a); }
    EXPECT_EQ(out, (std::vector<std::string>{ "qm", "-d", "-q" + root + "/home", "-k/abs/pkg", "-k" + root + "/pkg",
                                             "-j1234", "a.ogz" }));
    ASSERT_EQ(chdir(cwd), 0);
    free(cwd);
}

} // namespace
