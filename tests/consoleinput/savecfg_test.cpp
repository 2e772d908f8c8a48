// The saved configuration: its layout, its round trip through a fresh
// program, and a failed write that must leave the old file whole.
#include "helpers.h"
#include "engine/hud/hudimpl.h"
#include "foundation/stream.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <dirent.h>
#include <unistd.h>
#include <algorithm>
#include <sys/stat.h>
#include <sys/resource.h>

// Persistent settings of this test program; the parent run changes them
// from their defaults so that the fresh run can tell a restored value.
static INTVARF(cfgtest_int, 0, 5, 100, IDF_PERSISTENT);
static INTVARF(cfgtest_hex, 0, 0, 0xFFFFFF, IDF_PERSISTENT | IDF_HEX);
static FLOATVARF(cfgtest_whole, 0, 1, 100, IDF_PERSISTENT);
static FLOATVARF(cfgtest_quarter, 0, 0, 100, IDF_PERSISTENT);
static FLOATVARF(cfgtest_tiny, 0, 0, 100, IDF_PERSISTENT);
static STRINGVARF(cfgtest_str, "", IDF_PERSISTENT);
static INTVARF(cfgtest_transient, 0, 1, 10, 0);
static int cfgtest_spaced = registerintvar("cfgtest sp;aced", 0, 3, 10, &cfgtest_spaced, nullptr, IDF_PERSISTENT);

namespace
{
std::string readfile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> splitlines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for(size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) lines.push_back(text.substr(start, nl - start));
    if(start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

bool ownline(const std::string &line)
{
    for(const char *mark : { "cfgtest", "\"cfgtest" }) if(!line.compare(0, strlen(mark), mark)) return true;
    for(const char *mark : { "complete cfgtest", "listcomplete cfgtest", "listcomplete \"cfgtest" }) if(!line.compare(0, strlen(mark), mark)) return true;
    return false;
}

// The file cut into its sections: header and game lines, then the blocks
// that empty lines separate.
struct sections
{
    std::string head;
    std::vector<std::string> crosshairs, vars, binds, aliases, completions;
};

sections parseconfig(const std::string &text)
{
    sections s;
    std::vector<std::string> lines = splitlines(text);
    size_t i = 0;
    // Header (3 lines and an empty one), the name line and an empty line.
    for(; i < 6 && i < lines.size(); i++) s.head += lines[i] + "\n";
    // Then the crosshair lines, the variables, binds, aliases and completions,
    // each block ended by an empty line.
    std::vector<std::string> *blocks[] = { &s.crosshairs, &s.vars, &s.binds, &s.aliases, &s.completions };
    int block = 0;
    for(; i < lines.size(); i++)
    {
        if(lines[i].empty() && block < 4) { block++; continue; }
        blocks[block]->push_back(lines[i]);
    }
    return s;
}

std::vector<std::string> own(const std::vector<std::string> &lines)
{
    std::vector<std::string> r;
    for(const std::string &l : lines) if(ownline(l)) r.push_back(l);
    return r;
}

std::string makehome()
{
    char tmpl[] = "/tmp/qmsavecfgXXXXXX";
    if(!mkdtemp(tmpl)) return "";
    return tmpl;
}

const char *const keymapscript = "keymap 97 A; keymap 98 B; keymap 99 C; keymap 100 D; keymap -1 MOUSE1";

struct savecfg : ::testing::Test
{
    std::string home;

    void SetUp() override
    {
        home = makehome();
        ASSERT_FALSE(home.empty());
        ASSERT_TRUE(setuserdir(home.c_str()));
        clearkeymap();
        scriptflags = 0;
        evalint(keymapscript);
    }
    void TearDown() override
    {
        scriptflags = 0;
        clearkeymap();
        std::string cmd = "rm -rf '" + home + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        clearsearchdirs();
    }

    // Everything the configuration holds, set away from its defaults.
    void setupconfiguration()
    {
        cfgtest_int = 42;
        cfgtest_hex = 0xFF00;
        cfgtest_whole = 2;
        cfgtest_quarter = 0.25f;
        cfgtest_tiny = 1e-8f;
        setstringvar("cfgtest_str", "say \"hi\"^");
        cfgtest_transient = 7;
        cfgtest_spaced = 7;

        evalint("bind a [say hello; echo x]; bind C \"a // b\"; editbind b [x = 1]; specbind mouse1 [y]");

        scriptflags = SCRIPT_PERSISTENT;
        evalint("cfgtest_block = [echo a; echo b]; cfgtest_comment = \"a // b\"; cfgtest_open = \"a [ b\"; cfgtest_empty = \"\"");
        scriptvalue v;
        v.setint(5);
        setalias("cfgtest_int5", v);
        v.setfloat(2.5f);
        setalias("cfgtest_float", v);
        v.setfloat(3);
        setalias("cfgtest_wholefloat", v);
        scriptflags = SCRIPT_PERSISTENT | SCRIPT_OVERRIDING;
        evalint("cfgtest_overridden = [not saved]");
        scriptflags = 0;
        evalint("cfgtest_transientalias = [not saved]");

        evalint("complete cfgtestmaps \"cfgmaps/\" ogz; complete cfgtestany cfgmaps \"*.*\"; complete cfgtestgone cfgmaps ogz");
        evalint("listcomplete cfgtestlist [a b \"c d\"]; listcomplete \"cfgtest;odd\" \"x @y\"; complete cfgtestgone \"\"");
    }
};

TEST_F(savecfg, layout)
{
    setupconfiguration();
    ASSERT_TRUE(writecfg(nullptr));
    sections s = parseconfig(readfile(home + "/config.cfg"));
    EXPECT_EQ(s.head,
              "// automatically written on exit, DO NOT MODIFY\n"
              "// delete this file to have data/defaults.cfg overwrite these settings\n"
              "// modify settings in game, or put settings in autoexec.cfg to override anything\n"
              "\n"
              "name \"unnamed\"\n"
              "\n");
    // No crosshair is loaded without a window.
    EXPECT_TRUE(s.crosshairs.empty());
    EXPECT_EQ(own(s.vars), (std::vector<std::string>{
        "\"cfgtest sp;aced\" 7",
        "cfgtest_hex 65280",
        "cfgtest_int 42",
        "cfgtest_quarter 0.25",
        "cfgtest_str \"say ^\"hi^\"^^\"",
        "cfgtest_tiny 1e-08",
        "cfgtest_whole 2.0",
    }));
    // Sorted by name: a quoted name's line starts with its quote, so compare the test's own lines.
    std::vector<std::string> ownvars = own(s.vars);
    EXPECT_TRUE(std::is_sorted(ownvars.begin(), ownvars.end()));
    EXPECT_EQ(s.binds, (std::vector<std::string>{
        "bind \"A\" [say hello; echo x]",
        "bind \"C\" \"a // b\"",
        "specbind \"MOUSE1\" [y]",
        "editbind \"B\" [x = 1]",
    }));
    EXPECT_EQ(s.aliases, (std::vector<std::string>{
        "cfgtest_block = [echo a; echo b]",
        "cfgtest_comment = \"a // b\"",
        "cfgtest_float = [2.5]",
        "cfgtest_int5 = [5]",
        "cfgtest_open = \"a [ b\"",
        "cfgtest_wholefloat = [3.0]",
    }));
    EXPECT_EQ(own(s.completions), (std::vector<std::string>{
        "listcomplete \"cfgtest;odd\" \"x @y\"",
        "complete cfgtestany \"cfgmaps\" \"*\"",
        "listcomplete cfgtestlist [a b \"c d\"]",
        "complete cfgtestmaps \"cfgmaps\" \"ogz\"",
    }));
}

// The renderer's edit outline is switched per session; its colour is kept.
TEST_F(savecfg, editoutlinesettings)
{
    setintvar("outline", 1);
    setintvar("outlinecolour", 0x123456);
    ASSERT_TRUE(writecfg(nullptr));
    sections s = parseconfig(readfile(home + "/config.cfg"));
    bool colour = false;
    for(const std::string &line : s.vars)
    {
        EXPECT_NE(line.compare(0, 8, "outline "), 0) << line;
        if(line == "outlinecolour 1193046") colour = true;
    }
    EXPECT_TRUE(colour);
    setintvar("outline", 0);
    setintvar("outlinecolour", 0);
}

TEST_F(savecfg, namesarequotedonlywhenneeded)
{
    struct { const char *name, *written; } cases[] = {
        { "plain_name", "plain_name" },
        { "a b", "\"a b\"" },
        { "a;b", "\"a;b\"" },
        { "x/y", "\"x/y\"" },
        { "@x", "\"@x\"" },
        { "f(x)", "\"f(x)\"" },
        { "[x]", "\"[x]\"" },
        { "q\"", "\"q^\"\"" },
        { "t\tn\nf\f", "\"t^tn^nf^f\"" },
        { "cr\r", "\"cr^\r\"" },
        { "caret^", "caret^" },
    };
    for(auto &c : cases) EXPECT_STREQ(quotename(c.name), c.written) << c.name;
}

TEST_F(savecfg, writecfgcommandwritesthenamedfile)
{
    evalint("bind a [echo one]");
    evalint("writecfg sub/my.cfg");
    std::string text = readfile(home + "/sub/my.cfg");
    EXPECT_NE(text.find("\nbind \"A\" [echo one]\n"), std::string::npos);
    evalint("writecfg");
    EXPECT_EQ(readfile(home + "/config.cfg"), text);
}

TEST_F(savecfg, nonasciitextiswrittenasutf8)
{
    // Internal code 139 is U+00E9.
    setstringvar("cfgtest_str", "caf\x8b");
    ASSERT_TRUE(writecfg("utf.cfg"));
    EXPECT_NE(readfile(home + "/utf.cfg").find("cfgtest_str \"caf\xc3\xa9\"\n"), std::string::npos);
}

// Runs the saved file in a new process of this test program, which writes it
// again: what comes back must be the same bytes.
TEST_F(savecfg, freshprogramrestoreseverything)
{
    setupconfiguration();
    ASSERT_TRUE(writecfg(nullptr));
    std::string first = readfile(home + "/config.cfg");

    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    setenv("QM_CFGCHILD_HOME", home.c_str(), 1);
    std::string cmd = std::string("'") + exe + "' --gtest_also_run_disabled_tests"
                      " --gtest_filter=savecfgchild.DISABLED_runsconfig > '" + home + "/child.log' 2>&1";
    int status = system(cmd.c_str());
    unsetenv("QM_CFGCHILD_HOME");
    std::string childlog = readfile(home + "/child.log");
    EXPECT_EQ(status, 0) << childlog;
    EXPECT_NE(childlog.find("[  PASSED  ] 1 test."), std::string::npos) << "the child ran nothing\n" << childlog;
    EXPECT_EQ(readfile(home + "/again.cfg"), first);
}

// The second half of the test above, in the new process: disabled, so that
// only its parent runs it.
TEST(savecfgchild, DISABLED_runsconfig)
{
    const char *home = getenv("QM_CFGCHILD_HOME");
    ASSERT_TRUE(home) << "run by savecfg.freshprogramrestoreseverything";
    ASSERT_TRUE(setuserdir(home));
    ASSERT_EQ(chdir(home), 0);
    // The key names come from the key map script, which runs before the
    // saved configuration at start-up.
    evalint(keymapscript);
    // As at start-up: aliases assigned by the saved configuration are persistent.
    scriptflags = SCRIPT_PERSISTENT;
    ASSERT_TRUE(runscriptfile("config.cfg", true));
    EXPECT_EQ(cfgtest_int, 42);
    EXPECT_EQ(cfgtest_hex, 0xFF00);
    EXPECT_EQ(cfgtest_whole, 2.0f);
    EXPECT_EQ(cfgtest_quarter, 0.25f);
    EXPECT_EQ(cfgtest_tiny, 1e-8f);
    EXPECT_STREQ(cfgtest_str, "say \"hi\"^");
    EXPECT_EQ(cfgtest_spaced, 7);
    EXPECT_EQ(cfgtest_transient, 1);
    EXPECT_EQ(evaltext("getbind a"), "say hello; echo x");
    EXPECT_EQ(evaltext("geteditbind b"), "x = 1");
    EXPECT_EQ(aliasvalue("cfgtest_open"), "a [ b");
    EXPECT_EQ(aliasvalue("cfgtest_transientalias"), "");
    ASSERT_TRUE(writecfg("again.cfg"));
}

TEST_F(savecfg, failedwritekeepstheoldfile)
{
    setupconfiguration();
    ASSERT_TRUE(writecfg(nullptr));
    std::string before = readfile(home + "/config.cfg");
    ASSERT_GT(before.size(), 200u);

    // Writes past 64 bytes fail as on a full disk.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*oldhandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    evalint("bind a [changed]");
    bool written = writecfg(nullptr);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldhandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(readfile(home + "/config.cfg"), before);
    // No temporary file is left behind.
    std::vector<std::string> names;
    DIR *d = opendir(home.c_str());
    ASSERT_NE(d, nullptr);
    while(dirent *e = readdir(d)) if(e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    EXPECT_EQ(names, (std::vector<std::string>{ "config.cfg" }));
}

TEST_F(savecfg, unopenablefileisskipped)
{
    // A plain file where the folder should be: the file cannot be opened.
    FILE *f = fopen((home + "/blocked").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("keep", f);
    fclose(f);
    EXPECT_FALSE(writecfg("blocked/x.cfg"));
    EXPECT_EQ(readfile(home + "/blocked"), "keep");
}
}
