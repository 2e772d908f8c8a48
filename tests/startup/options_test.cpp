// The command-line options, checked through the variables they set.
#include "engine/platform/platform.h"
#include "engine/app/app.h"
#include "engine/gui/gui.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "foundation/stream.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Feeds option strings to the start-up parser and compares the variables and startoptions fields
// it leaves behind. Tests normally go through runoptions, which first puts the option variables
// back to fixed values, so one table row does not leak into the next, then builds an argument list
// and hands back the result. Two tests go round it: one needs an earlier variable value to
// survive, the other checks the separate home-folder pass. The last test steps the init phase by
// hand and watches which changes are queued.
struct parsed
{
    startoptions opts;
    std::vector<std::string> gameargs;
};

// Runs the option pass over "quillmarrow" followed by args, from the
// variables' defaults.
parsed runoptions(std::vector<std::string> args)
{
    scr_w = scr_h = -1;
    colorbits = depthbits = stencilbits = 0;
    fsaa = vsync = -1;
    fullscreen = 1;
    shaders = forceglsl = -1;
    shaderprecision = 0;
    gameargs.setsize(0);

    // Static storage keeps the argument text alive after the return, for results such as loadmap
    // that the tests read later and that may point into it. The next call replaces the text.
    static std::vector<std::string> storage;
    storage = args;
    storage.insert(storage.begin(), "quillmarrow");
    static std::vector<char *> argv;
    argv.clear();
    // The pointers are taken after the insert above, because inserting can move the strings. The
    // closing null is not part of the count passed to the parser.
    for(std::string &s : storage) argv.push_back(&s[0]);
    argv.push_back(nullptr);

    parsed p;
    parsestartoptions(int(storage.size()), argv.data(), p.opts);
    // Copied into strings, since the next run empties gameargs.
    for(const char *a : gameargs) p.gameargs.push_back(a);
    return p;
}

TEST(options, screensizeclampsandautomaticside)
{
    // A -1 means the side was left automatic: "-w800" alone does not touch scr_h. Widths are held
    // to 320 to 10000 and heights to 200 to 10000.
    struct { std::vector<std::string> args; int w, h; } cases[] = {
        { { "-w800" }, 800, -1 },
        { { "-w800", "-h600" }, 800, 600 },
        { { "-h600", "-w800" }, 800, 600 },
        { { "-w100" }, 320, -1 },
        { { "-w20000" }, 10000, -1 },
        { { "-h50" }, -1, 200 },
        { { "-h20000" }, -1, 10000 },
        { { "-wabc" }, 320, -1 }, // no number reads as 0, then the clamp
    };
    for(auto &c : cases)
    {
        runoptions(c.args);
        EXPECT_EQ(scr_w, c.w) << c.args[0];
        EXPECT_EQ(scr_h, c.h) << c.args[0];
    }
}

TEST(options, numbersarestoredwithoutrangecheck)
{
    runoptions({ "-a4", "-b32", "-s8", "-t0", "-v1", "-z24" });
    EXPECT_EQ(fsaa, 4);
    EXPECT_EQ(colorbits, 32);
    EXPECT_EQ(stencilbits, 8);
    EXPECT_EQ(fullscreen, 0);
    EXPECT_EQ(vsync, 1);
    EXPECT_EQ(depthbits, 24);

    runoptions({ "-z99", "-t5" }); // outside the ranges, kept as given
    EXPECT_EQ(depthbits, 99);
    EXPECT_EQ(fullscreen, 5);

    runoptions({ "-zabc" });
    EXPECT_EQ(depthbits, 0);
}

TEST(options, dedicatedlevels)
{
    // A missing, zero or negative number gives level 2, while a positive one is kept, so "-d7"
    // gives 7.
    struct { const char *arg; int level; } cases[] = {
        { "-d", 2 }, { "-d0", 2 }, { "-d-3", 2 }, { "-d1", 1 }, { "-d2", 2 }, { "-d7", 7 },
    };
    for(auto &c : cases) EXPECT_EQ(runoptions({ c.arg }).opts.dedicated, c.level) << c.arg;
    EXPECT_EQ(runoptions({}).opts.dedicated, 0);
}

TEST(options, shaderletters)
{
    // Letters combine within one option. In "-f02" the 0 turns shaders off and the 2 still sets
    // precision 1; in "-fG0" forceglsl becomes 1 although shaders end at 0.
    struct { const char *arg; int shaders, precision, forceglsl; } cases[] = {
        { "-f", 0, 0, -1 },
        { "-f2", 1, 1, -1 },
        { "-f02", 0, 1, -1 },
        { "-fg", 1, 0, 1 },
        { "-fA", 1, 0, 0 },
        { "-fx", 0, 0, -1 },
        { "-f3F", 0, 2, -1 },
        { "-fG0", 0, 0, 1 },
    };
    for(auto &c : cases)
    {
        runoptions({ c.arg });
        EXPECT_EQ(shaders, c.shaders) << c.arg;
        EXPECT_EQ(shaderprecision, c.precision) << c.arg;
        EXPECT_EQ(forceglsl, c.forceglsl) << c.arg;
    }
    // Without precision letters the current precision stays.
    shaderprecision = 2;
    // The parser is called directly here because runoptions would set shaderprecision back to 0.
    std::vector<std::string> keep = { "quillmarrow", "-f" };
    char *argv[] = { &keep[0][0], &keep[1][0], nullptr };
    startoptions opts;
    parsestartoptions(2, argv, opts);
    EXPECT_EQ(shaderprecision, 2);
    EXPECT_EQ(shaders, 0);
}

TEST(options, mapandscript)
{
    // Text up to and including "packages/" is cut off, so a full file path and a short map name
    // give the same map.
    EXPECT_STREQ(runoptions({ "-l/home/a/game/packages/base/metl3" }).opts.loadmap, "base/metl3");
    EXPECT_STREQ(runoptions({ "-lbase/metl3" }).opts.loadmap, "base/metl3");
    EXPECT_STREQ(runoptions({ "-lmaps/./x/../metl3" }).opts.loadmap, "maps/metl3");
    EXPECT_STREQ(runoptions({ "-lpackages\\base\\a" }).opts.loadmap, "base/a");
    parsed none = runoptions({});
    EXPECT_EQ(none.opts.loadmap, nullptr);
    EXPECT_EQ(none.opts.initscript, nullptr);
    EXPECT_STREQ(runoptions({ "-xecho hi" }).opts.initscript, "echo hi");
}

TEST(options, otherargumentsgotothegameorserver)
{
    // "-c12" and "-j4000" end up in server variables and "-y5" and "map" reach the game in their
    // given order, while "-r" and "-q" are not passed on.
    parsed p = runoptions({ "-y5", "map", "-c12", "-r", "-qsomewhere", "-j4000" });
    EXPECT_EQ(p.gameargs, (std::vector<std::string>{ "-y5", "map" }));
    EXPECT_EQ(intvarvalue("maxclients"), 12);
    EXPECT_EQ(intvarvalue("serverport"), 4000);
}

TEST(options, latehomefolderstillapplies)
{
    // mkdtemp writes the folder's real name over the X characters, so this must be a writable
    // array.
    char tmpl[] = "/tmp/qmhomeXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    std::string opt = std::string("-q") + tmpl;
    std::vector<std::string> args = { "quillmarrow", "-w800", "-t0", opt };
    std::vector<char *> argv;
    for(std::string &s : args) argv.push_back(&s[0]);
    applyhomeoptions(int(argv.size()), argv.data());
    EXPECT_EQ(std::string(homedir), std::string(tmpl) + "/");
    rmdir(tmpl);
}

TEST(options, deferchangefollowsinitphase)
{
    clearchanges(CHANGE_GFX | CHANGE_SOUND);
    initphase = INIT_RESET;
    // A change is queued when the current phase is later than the one it needs. During INIT_LOAD,
    // a change that needs INIT_RESET waits, but one that needs INIT_LOAD does not.
    EXPECT_FALSE(deferchange("shaders", INIT_RESET, CHANGE_GFX));
    initphase = INIT_LOAD;
    EXPECT_FALSE(deferchange("texture quality", INIT_LOAD, CHANGE_GFX));
    EXPECT_TRUE(deferchange("shaders", INIT_RESET, CHANGE_GFX));
    initphase = INIT_NORMAL;
    EXPECT_TRUE(deferchange("texture quality", INIT_LOAD, CHANGE_GFX));
    EXPECT_TRUE(deferchange("shaders", INIT_RESET, CHANGE_GFX)); // queued once
    ASSERT_EQ(numchanges(), 2);
    EXPECT_STREQ(changetext(0), "shaders");
    EXPECT_STREQ(changetext(1), "texture quality");
    clearchanges(CHANGE_GFX);
    EXPECT_EQ(numchanges(), 0);
}

} // namespace
