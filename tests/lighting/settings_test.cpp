// The lighting settings: ranges, defaults and flags of every variable, the
// ambient colour, the quality levels and the workers.
#include "engine/light/lightmapsimpl.h"
#include "engine/script/script.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

namespace
{
// One expected row per integer variable. The numbers stand in the order lowest, default, highest,
// so the default sits between its bounds, as in { "lmaa", 0, 3, 3, 0 }.
struct varcase
{
    const char *name;
    int lo, def, hi, flags;
};

// These names, together with sunlightscale, must match the set that declaredvariables reads from
// the settings source, so adding or removing a variable there means changing a row here.
const varcase lightvars[] = {
    { "lightprecision", 1, 32, 1024, IDF_OVERRIDE },
    { "lighterror", 1, 8, 16, IDF_OVERRIDE },
    { "bumperror", 1, 3, 16, IDF_OVERRIDE },
    { "lightlod", 0, 0, 10, IDF_OVERRIDE },
    { "ambient", 1, 0x191919, 0xFFFFFF, IDF_OVERRIDE | IDF_HEX },
    { "skylight", 0, 0, 0xFFFFFF, IDF_OVERRIDE | IDF_HEX },
    { "sunlight", 0, 0, 0xFFFFFF, IDF_OVERRIDE | IDF_HEX },
    { "sunlightyaw", 0, 0, 360, IDF_OVERRIDE },
    { "sunlightpitch", -90, 90, 90, IDF_OVERRIDE },
    { "skytexturelight", 0, 1, 1, IDF_OVERRIDE },
    { "lmshadows", 0, 2, 2, 0 },
    { "lmaa", 0, 3, 3, 0 },
    { "lerptjoints", 0, 1, 1, 0 },
    { "lightcompress", 0, 3, 6, 0 },
    { "blurlms", 0, 0, 2, IDF_OVERRIDE },
    { "blurskylight", 0, 0, 2, IDF_OVERRIDE },
    { "edgetolerance", 1, 4, 64, 0 },
    { "adaptivesample", 0, 2, 2, 0 },
    { "lightcachesize", 4, 6, 12, 0 },
    { "lightthreads", 0, 0, 16, IDF_PERSISTENT },
    { "patchnormals", 0, 0, 1, 0 },
    { "fullbright", 0, 0, 1, 0 },
    { "fullbrightlevel", 0, 128, 255, 0 },
    { "convertlms", 0, 1, 1, 0 },
    { "roundlightmaptex", 0, 4, 16, 0 },
    { "batchlightmaps", 0, 4, 256, 0 },
};

// The names of the script variables a source file declares: lines that
// start with a VAR macro, and calls of the register functions.
std::set<std::string> declaredvariables(const char *path)
{
    // A file that can't be opened yields an empty set, which fails the comparison in the test
    // instead of passing unnoticed.
    std::ifstream f(path);
    std::set<std::string> names;
    // Skips white space from the given position, then takes letters, digits and underscores. With
    // "( lmaa, 0" and the position just past the bracket it returns "lmaa".
    auto word = [](const std::string &text, size_t at) {
        while(at < text.size() && isspace(uchar(text[at]))) at++;
        size_t end = at;
        while(end < text.size() && (isalnum(uchar(text[end])) || text[end] == '_')) end++;
        return text.substr(at, end - at);
    };
    for(std::string line; std::getline(f, line);)
    {
        size_t start = line.find_first_not_of(" \t");
        if(start == std::string::npos) continue;
        for(const char *kind : { "INTVAR", "FLOATVAR", "STRINGVAR" })
        {
            // compare gives 0 on a match, so any other result skips this kind. Only the start of
            // the word is tested, so a macro with a longer name, such as INTVAR plus a suffix,
            // counts too. The bracket and the name must be on the same line.
            if(line.compare(start, strlen(kind), kind)) continue;
            size_t open = line.find('(', start);
            if(open != std::string::npos) names.insert(word(line, open + 1));
        }
        // Each pattern ends with the opening quote, so the word after it is the name itself, and
        // calls that pass the name in a variable are not picked up.
        for(const char *call : { "registerintvar(\"", "registerfloatvar(\"", "registerstringvar(\"" })
        {
            size_t at = line.find(call);
            if(at != std::string::npos) names.insert(word(line, at + strlen(call)));
        }
    }
    return names;
}

// Only these four bits are compared; an identifier may carry other flags without failing the test.
const int flagmask = IDF_PERSISTENT | IDF_OVERRIDE | IDF_HEX | IDF_READONLY;

TEST(lightsettings, variablesholdtheirrangesdefaultsandflags)
{
    for(const varcase &v : lightvars)
    {
        identifier *id = findident(v.name);
        ASSERT_TRUE(id) << v.name;
        ASSERT_EQ(id->kind, int(ID_VAR)) << v.name;
        EXPECT_EQ(id->minint, v.lo) << v.name;
        EXPECT_EQ(id->maxint, v.hi) << v.name;
        // This reads the current value, so it equals the default only while nothing run earlier
        // has left the variable changed. Tests that set one put it back.
        EXPECT_EQ(*id->intstore, v.def) << v.name;
        EXPECT_EQ(id->flags & flagmask, v.flags) << v.name;
    }
    identifier *scale = findident("sunlightscale");
    ASSERT_TRUE(scale);
    ASSERT_EQ(scale->kind, int(ID_FVAR));
    EXPECT_EQ(scale->minfloat, 0.0f);
    EXPECT_EQ(scale->maxfloat, 16.0f);
    EXPECT_EQ(*scale->floatstore, 1.0f);
    EXPECT_EQ(scale->flags & flagmask, int(IDF_OVERRIDE));
    // The checks above cover every variable the settings file declares, and
    // only those: a variable added there is checked here too.
    std::set<std::string> checked = { "sunlightscale" };
    for(const varcase &v : lightvars) checked.insert(v.name);
    // Comparing whole sets fails in both directions: for a declared variable without a row, and
    // for a row whose variable is no longer declared.
    EXPECT_EQ(declaredvariables(QM_SOURCE_DIR "/engine/light/lightsettings.cpp"), checked);
}

TEST(lightsettings, ambientgreylevelsfillallthreechannels)
{
    // Values up to 255 are grey levels copied into each channel: 100 is 0x64 and becomes 0x646464.
    // From 256 on the value is taken as a colour with red in the high byte, so 256, or 0x000100,
    // gives 0, 1, 0.
    const struct { int set, stored; uchar r, g, b; } cases[] = {
        { 100, 0x646464, 100, 100, 100 },
        { 255, 0xFFFFFF, 255, 255, 255 },
        { 256, 256, 0, 1, 0 },
        { 0x102030, 0x102030, 0x10, 0x20, 0x30 },
        { 1, 0x010101, 1, 1, 1 },
    };
    for(const auto &c : cases)
    {
        setintvar("ambient", c.set);
        EXPECT_EQ(ambient, c.stored) << c.set;
        EXPECT_EQ(ambientcolor[0], c.r) << c.set;
        EXPECT_EQ(ambientcolor[1], c.g) << c.set;
        EXPECT_EQ(ambientcolor[2], c.b) << c.set;
    }
    // Puts the default back for other tests; 0x19 is 25.
    setintvar("ambient", 0x191919);
    EXPECT_EQ(ambientcolor[0], 25);
}

TEST(lightsettings, qualitysetsthelevelsinforce)
{
    setintvar("lmshadows", 0);
    setintvar("lmaa", 2);
    setintvar("lerptjoints", 0);
    // Marker values that none of the accepted qualities below produce, so a refused quality that
    // still wrote a level would show.
    uselmshadows = 7; uselmaa = 8; uselerptjoints = 9;
    EXPECT_FALSE(setlightquality(2));
    EXPECT_FALSE(setlightquality(-2));
    EXPECT_EQ(uselmshadows, 7);
    EXPECT_EQ(uselmaa, 8);
    EXPECT_EQ(uselerptjoints, 9);

    // Quality -1 and 1 give fixed levels whatever the variables say, while 0 copies the variables,
    // here the 0, 2, 0 set above.
    const struct { int quality, shadows, aa, tjoints; } cases[] = {
        { -1, 1, 0, 0 }, { 0, 0, 2, 0 }, { 1, 2, 3, 1 },
    };
    for(const auto &c : cases)
    {
        EXPECT_TRUE(setlightquality(c.quality)) << c.quality;
        EXPECT_EQ(uselmshadows, c.shadows) << c.quality;
        EXPECT_EQ(uselmaa, c.aa) << c.quality;
        EXPECT_EQ(uselerptjoints, c.tjoints) << c.quality;
    }
    // Restores the defaults, then applies quality 0 again so that the levels in force follow them
    // too.
    setintvar("lmshadows", 2);
    setintvar("lmaa", 3);
    setintvar("lerptjoints", 1);
    EXPECT_TRUE(setlightquality(0));
    EXPECT_EQ(uselmshadows, 2);
    EXPECT_EQ(uselmaa, 3);
    EXPECT_EQ(uselerptjoints, 1);
}

TEST(lightsettings, workersaremaderesetandfreed)
{
    lightworker *w = newlightworker();
    ASSERT_TRUE(w->resultring && w->floorbuf && w->blurbuf && w->samplebuf && w->lightdirbuf);
    EXPECT_TRUE(w->clipcache);
    EXPECT_TRUE(w->blend);
    EXPECT_FALSE(w->roomcond);
    EXPECT_FALSE(w->thread);
    // The buffers are whole: writing their last byte is in bounds.
    w->resultring[LIGHTRINGSIZE - 1] = 1;
    // These two buffers hold four bytes per texel, unlike lightdirbuf, which has one vec3 per
    // texel.
    w->floorbuf[LIGHTBUFTEXELS * 4 - 1] = 1;
    w->blurbuf[LIGHTBUFTEXELS * 4 - 1] = 1;
    w->samplebuf[LIGHTSAMPLES - 1] = vec3(1, 2, 3);
    w->lightdirbuf[LIGHTBUFTEXELS - 1] = vec3(1, 2, 3);
    w->ringstart = 10;
    w->ringused = 20;
    lightresult r;
    // The result lives on this test's stack, so the reset has to drop all three pointers before
    // the worker is used further.
    w->firstresult = w->lastresult = w->taskresults = &r;
    w->waiting = w->stopping = true;
    resetlightworker(*w);
    EXPECT_EQ(w->ringstart, 0);
    EXPECT_EQ(w->ringused, 0);
    EXPECT_FALSE(w->firstresult || w->lastresult || w->taskresults);
    EXPECT_FALSE(w->waiting || w->stopping);

    // Map reset frees the workers; clearing alone keeps them.
    lightworkers.add(w);
    // The list owns both workers from here on; resetlightmaps(true) frees them, so the test
    // doesn't delete w itself.
    lightworkers.add(newlightworker());
    resetlightmaps(false);
    EXPECT_EQ(lightworkers.length(), 2);
    resetlightmaps(true);
    EXPECT_EQ(lightworkers.length(), 0);
}

TEST(lightsettings, progresstimerrepeatsandmarksprogressdue)
{
    lightprogressdue = false;
    EXPECT_EQ(lightprogresstimer(250, nullptr), 250u);
    EXPECT_TRUE(lightprogressdue);
    // With no abort requested, the check still has to clear the due mark that the timer set.
    lightaborted = false;
    checklightabort();
    EXPECT_FALSE(lightprogressdue);
}
}
