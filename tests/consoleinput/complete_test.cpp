// Tab completion of identifiers, folders and lists on the command line.
#include "helpers.h"
#include "foundation/stream.h"

#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>
#include <sys/stat.h>

extern int elapsedmillis;

namespace
{
struct completion : ::testing::Test
{
    std::string home;

    void SetUp() override
    {
        char tmpl[] = "/tmp/qmcompleteXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home = tmpl;
        ASSERT_TRUE(setuserdir(home.c_str()));
        scriptflags = 0;
        inputcommand(nullptr);
        elapsedmillis = 1000;
    }
    void TearDown() override
    {
        inputcommand(nullptr);
        std::string cmd = "rm -rf '" + home + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        clearsearchdirs();
    }

    void touch(const std::string &path)
    {
        std::string full = home + "/" + path;
        std::string dir = full.substr(0, full.rfind('/'));
        mkdir(dir.c_str(), 0777);
        FILE *f = fopen(full.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }

    // Opens the command line at a later time than any listing so far.
    void reopen(const char *text)
    {
        inputcommand(nullptr);
        elapsedmillis += 100;
        inputcommand(text);
    }

    // The texts after each of n Tab presses.
    std::vector<std::string> tabs(int n)
    {
        std::vector<std::string> seen;
        for(int i = 0; i < n; i++)
        {
            tapkey(TK_TAB);
            seen.push_back(commandlinetext());
        }
        return seen;
    }
};

TEST_F(completion, tabonemptylineaddsonlytheslash)
{
    inputcommand("");
    EXPECT_EQ(tabs(2), (std::vector<std::string>{ "/", "/" }));
}

TEST_F(completion, cyclesidentifiersinbyteorderandwrapsaround)
{
    evalint("qzb = 1; qzA = 1; qza = 1; qzaa = 1; qy = 1");
    reopen("qz");
    EXPECT_EQ(tabs(6), (std::vector<std::string>{ "/qzA", "/qza", "/qzaa", "/qzb", "/qzb", "/qzA" }));
    // Typing ends the completion: the next Tab matches the new text.
    typetext("a");
    EXPECT_EQ(tabs(2), (std::vector<std::string>{ "/qzAa", "/qzAa" }));
    tapkey(TK_BACKSPACE);
    tapkey(TK_BACKSPACE);
    EXPECT_EQ(tabs(2), (std::vector<std::string>{ "/qzA", "/qza" }));
}

TEST_F(completion, foldersourcelistsonceperopening)
{
    touch("cfgmaps/beta.ogz");
    touch("cfgmaps/alpha.ogz");
    touch("cfgmaps/notes.txt");
    evalint("complete loadmap cfgmaps/ ogz");
    reopen("/loadmap ");
    EXPECT_EQ(tabs(3), (std::vector<std::string>{ "/loadmap alpha", "/loadmap beta", "/loadmap beta" }));

    // A file added while the line is open shows only after it is opened again.
    touch("cfgmaps/gamma.ogz");
    EXPECT_EQ(tabs(3), (std::vector<std::string>{ "/loadmap alpha", "/loadmap beta", "/loadmap beta" }));
    reopen("/loadmap g");
    EXPECT_EQ(tabs(1), (std::vector<std::string>{ "/loadmap gamma" }));

    // Another command with the same folder (given with a trailing slash or
    // not) shares the listing.
    evalint("complete savemap cfgmaps ogz");
    touch("cfgmaps/delta.ogz");
    inputcommand(nullptr);
    inputcommand("/savemap d");
    EXPECT_EQ(tabs(1), (std::vector<std::string>{ "/savemap d" }));
}

TEST_F(completion, anyextensionandstar)
{
    touch("cfgany/one.cfg");
    touch("cfgany/two.txt");
    evalint("complete runany cfgany *");
    reopen("/runany o");
    EXPECT_EQ(tabs(2), (std::vector<std::string>{ "/runany one.cfg", "/runany one.cfg" }));
    reopen("/runany t");
    EXPECT_EQ(tabs(1), (std::vector<std::string>{ "/runany two.txt" }));
}

TEST_F(completion, listsourceandremoval)
{
    evalint("listcomplete pickmode [ffa coop \"capture the flag\" ctf]");
    reopen("/pickmode c");
    EXPECT_EQ(tabs(4), (std::vector<std::string>{ "/pickmode capture the flag", "/pickmode coop", "/pickmode ctf", "/pickmode ctf" }));

    // Removed: the whole text is matched against identifier names and
    // nothing holds a space.
    evalint("listcomplete pickmode \"\"");
    reopen("/pickmode c");
    EXPECT_EQ(tabs(2), (std::vector<std::string>{ "/pickmode c", "/pickmode c" }));
    reopen("/nosuchcommand x");
    EXPECT_EQ(tabs(1), (std::vector<std::string>{ "/nosuchcommand x" }));
}

TEST_F(completion, withoutexecuteflagthereisnoprefix)
{
    evalint("listcomplete pickteam [good evil]");
    evalint("inputcommand \"pickteam \" [] [] c");
    EXPECT_EQ(tabs(2), (std::vector<std::string>{ "pickteam evil", "pickteam good" }));
}

TEST_F(completion, overridemoderefusesregistration)
{
    scriptflags |= SCRIPT_OVERRIDING;
    evalint("listcomplete sneaky [a b]");
    scriptflags = 0;
    EXPECT_EQ(lastconsoleline(), "cannot override complete sneaky");
    reopen("/sneaky ");
    EXPECT_EQ(tabs(1), (std::vector<std::string>{ "/sneaky " }));
}
}
