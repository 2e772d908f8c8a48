// Material names and values both ways, the HUD's description of a value,
// and the materials and water settings with their on-change rules.
#include "engine/surface/surface.h"
#include "engine/world/world.h"
#include "engine/script/script.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Checks the material tables from both sides: names to values and back, the text describing a
// combined value, and the script variables behind glass, water and lava. A material value packs a
// variant in its low two bits, a kind above them (water 4, lava 8, glass 12), and further parts in
// higher bits, so 69 is water2 with clip. The settings tests write through setvariable, which runs
// a script line and reads the stored result, then compare it with the accessors. Variables outlive
// a test, so each one changed is put back to keep the table of defaults true.
TEST(materialnames, namesAndValuesBothWays)
{
    struct { const char *name; int value; const char *named; } cases[] = {
        { "water1", 4, "water" }, { "glass1", 12, "glass" }, { "lava1", 8, "lava" }, { "water2", 5, "water2" },
        { "lava4", 11, "lava4" }, { "air", 0, "air" }, { "clip", 64, "clip" }, { "noclip", 32, "noclip" },
        { "gameclip", 96, "gameclip" }, { "death", 256, "death" }, { "alpha", 1024, "alpha" },
    };
    for(const auto &c : cases)
    {
        EXPECT_EQ(materialbyname(c.name), c.value) << c.name;
        ASSERT_NE(materialname(c.value), nullptr) << c.value;
        EXPECT_STREQ(materialname(c.value), c.named) << c.value;
    }
    // Lookup is exact: case counts, a trailing space spoils the match, and variant numbers run
    // from 1 to 4. The failure value is -1 because 0 is already air.
    for(const char *unknown : { "Water", "WATER", "water5", "", "glass0", "clip " })
        EXPECT_EQ(materialbyname(unknown), -1) << unknown;
    // Combined and unnamed values have no row.
    for(int value : { 68, 16, 128, 69, 1280, -1 }) EXPECT_EQ(materialname(value), nullptr) << value;
}

TEST(materialnames, describesEachNamedPart)
{
    struct { int value; const char *prefix, *text; } cases[] = {
        { 68, ": ", ": water, clip" }, { 5, ": ", ": water2" }, { 1280, "", "death, alpha" },
        { 16 | 64, ": ", ": clip" }, { 0, ": ", "" }, { 128 | 256, "-", "-death" }, { 15 | 96 | 256 | 1024, "", "glass4, gameclip, death, alpha" },
        { 16, ": ", "" }, { 512, ": ", "" },
    };
    // The prefix comes once, before the first named part, and not at all when nothing is named: 0
    // and 16 both give an empty text. Unnamed bits are skipped, so 16 | 64 reads as clip alone.
    // Bits 32 and 64 together are the single part gameclip, not noclip and clip.
    for(const auto &c : cases) EXPECT_STREQ(describematerial(c.value, c.prefix), c.text) << c.value;
    // One buffer: the second call overwrites the first result.
    const char *first = describematerial(68, ": ");
    const char *second = describematerial(9, "");
    // Comparing the pointers shows the reuse itself. A caller that needs two descriptions at once
    // has to copy the first.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "lava2");
    // A long prefix is cut at the buffer's end, still terminated.
    std::string longprefix(400, 'x');
    EXPECT_EQ(strlen(describematerial(68, longprefix.c_str())), size_t(TEXTBUFLEN - 1));
}

const identifier *variable(const char *name)
{
    const identifier *id = findident(name);
    // An identifier of another kind also gives null, so callers can read intstore and the integer
    // limits without checking the kind.
    return id && id->kind == ID_VAR ? id : nullptr;
}

// Sets a variable through the script, which clamps it and runs its on-change rule.
int setvariable(const char *name, int value)
{
    std::string line = std::string(name) + " " + std::to_string(value);
    evalint(line.c_str());
    // Read back from the store rather than returned from the input, so clamping and the on-change
    // rule both show: reflectsize set to 3 returns 6. The name must be an existing integer
    // variable, as the pointer is not checked.
    return *variable(name)->intstore;
}

TEST(materialsettings, variablesAsTheTablesGiveThem)
{
    enum { P = IDF_PERSISTENT, O = IDF_OVERRIDE, H = IDF_HEX };
    struct row { std::string name; int lo, def, hi, flags; };
    const std::vector<row> materials = {
        { "optmats", 0, 1, 1, 0 }, { "showmat", 0, 1, 1, P }, { "glasscolour", 0, 0x2080C0, 0xFFFFFF, O | H },
        { "glass2colour", 0, 0x2080C0, 0xFFFFFF, O | H }, { "glass3colour", 0, 0x2080C0, 0xFFFFFF, O | H },
        { "glass4colour", 0, 0x2080C0, 0xFFFFFF, O | H }, { "glassenv", 0, 1, 1, P }, { "waterfallenv", 0, 1, 1, P },
    };
    std::vector<row> water = {
        { "waterreflect", 0, 1, 1, P }, { "waterrefract", 0, 1, 1, P }, { "waterenvmap", 0, 1, 1, P },
        { "waterfallrefract", 0, 0, 1, P }, { "watersubdiv", 0, 2, 3, P }, { "waterlod", 0, 1, 3, P },
        { "vertwater", 0, 1, 1, P }, { "reflectdist", 0, 2000, 10000, P },
    };
    // The first variant carries no number in its variable names: watercolour, then water2colour.
    static const char *const numbers[4] = { "", "2", "3", "4" };
    for(std::string n : numbers)
    {
        water.push_back({ "water" + n + "colour", 0, 0x144650, 0xFFFFFF, O | H });
        water.push_back({ "water" + n + "fog", 0, 150, 10000, O });
        water.push_back({ "water" + n + "spec", 0, 150, 1000, O });
        water.push_back({ "water" + n + "fallcolour", 0, 0, 0xFFFFFF, O | H });
    }
    // Lava needs a loop of its own because the order of rows is tested: all four water variants
    // are registered before the first lava one.
    for(std::string n : numbers)
    {
        water.push_back({ "lava" + n + "colour", 0, 0xFF4000, 0xFFFFFF, O | H });
        water.push_back({ "lava" + n + "fog", 0, 50, 10000, O });
    }
    water.insert(water.end(), {
        { "oqwater", 0, 2, 2, 0 }, { "waterfade", 0, 1, 1, P }, { "reflectsize", 6, 8, 10, P },
        { "maxreflect", 1, 1, 8, P }, { "maskreflect", 0, 2, 16, 0 }, { "reflectscissor", 0, 1, 1, 0 },
        { "reflectvfc", 0, 1, 1, 0 }, { "refractclear", 0, 0, 1, O },
    });
    // Both list elements must have the same type. The water table is not const because the loops
    // above extend it, hence the cast on its address.
    for(const std::vector<row> *table : { &materials, const_cast<const std::vector<row> *>(&water) })
    {
        // Starts afresh for each table, so order is checked within a table and not between the
        // two.
        int last = -1;
        for(const row &r : *table)
        {
            const identifier *id = variable(r.name.c_str());
            ASSERT_NE(id, nullptr) << r.name;
            EXPECT_EQ(id->minint, r.lo) << r.name;
            EXPECT_EQ(id->maxint, r.hi) << r.name;
            EXPECT_EQ(*id->intstore, r.def) << r.name;
            // Other flag bits are masked off, so a variable may carry some without failing here.
            EXPECT_EQ(id->flags & (P | O | H), r.flags) << r.name;
            EXPECT_GT(id->index, last) << r.name << " is registered in table order";
            last = id->index;
        }
    }
}

TEST(materialsettings, coloursKeepTheirBytes)
{
    // set is what the script is given and value what must be stored. For glass, water and lava
    // colours 0 stands for a preset colour, while a waterfall colour of 0 stays 0.
    struct { const char *name; int set, value; int variant; const uchar *(*bytes)(int); } cases[] = {
        { "glass3colour", 0, 0x2080FF, 2, getglasscolour },
        { "glass3colour", 0x123456, 0x123456, 2, getglasscolour },
        { "glasscolour", 0xFFFFFF, 0xFFFFFF, 0, getglasscolour },
        { "watercolour", 0, 0x144650, 0, getwatercolour },
        { "water4colour", 0x123456, 0x123456, 3, getwatercolour },
        { "lava3colour", 0, 0xFF4000, 2, getlavacolour },
        { "lava2colour", 0xABCDEF, 0xABCDEF, 1, getlavacolour },
        { "waterfallcolour", 0, 0, 0, getwaterfallcolour },
        { "water2fallcolour", 0x010203, 0x010203, 1, getwaterfallcolour },
        // Clamped by the script before the rule runs.
        { "glass2colour", 0x1000000, 0xFFFFFF, 1, getglasscolour },
    };
    for(const auto &c : cases)
    {
        int old = *variable(c.name)->intstore;
        // For glass3colour 0 is stored as 0x2080FF, which differs from the variable's starting
        // value 0x2080C0.
        EXPECT_EQ(setvariable(c.name, c.set), c.value) << c.name;
        // Any material of the variant reads the same bytes: the other bits are ignored.
        for(int mat : { c.variant, c.variant | 4, c.variant | 0x48, c.variant | 0x40C })
        {
            const uchar *b = c.bytes(mat);
            // The bytes are in red, green, blue order: 0x123456 gives 0x12, 0x34, 0x56.
            EXPECT_EQ(b[0], (c.value >> 16) & 0xFF) << c.name << " " << mat;
            EXPECT_EQ(b[1], (c.value >> 8) & 0xFF) << c.name << " " << mat;
            EXPECT_EQ(b[2], c.value & 0xFF) << c.name << " " << mat;
        }
        setvariable(c.name, old);
    }
    // glass3colour at 0 gives the bytes (32, 128, 255).
    setvariable("glass3colour", 0);
    const uchar *glass = getglasscolour(MAT_GLASS + 2);
    EXPECT_EQ(glass[0], 32);
    EXPECT_EQ(glass[1], 128);
    EXPECT_EQ(glass[2], 255);
    EXPECT_EQ(getglasscolourvalue(14), 0x2080FF);
    // The starting colour is written out, because setting 0 would store 0x2080FF instead.
    setvariable("glass3colour", 0x2080C0);
}

TEST(materialsettings, accessorsPickTheVariant)
{
    setvariable("water2colour", 0x112233);
    setvariable("water2fog", 77);
    setvariable("water2spec", 333);
    setvariable("water2fallcolour", 0x445566);
    setvariable("lava4colour", 0x778899);
    setvariable("lava4fog", 12);
    // 5 is water with variant 1; 69 adds clip (64) and the last adds alpha (1024). The low two
    // bits are the same in all three, so each reads the water2 settings.
    for(int mat : { 5, 69, 5 | 1024 })
    {
        EXPECT_EQ(getwatercolourvalue(mat), 0x112233) << mat;
        EXPECT_EQ(getwaterfog(mat), 77) << mat;
        EXPECT_EQ(getwaterspec(mat), 333) << mat;
        EXPECT_EQ(getwaterfallcolourvalue(mat), 0x445566) << mat;
    }
    // Variant 0 must still have its defaults, which shows that the changes above reached only
    // water2.
    EXPECT_EQ(getwatercolourvalue(4), 0x144650);
    EXPECT_EQ(getwaterfog(4), 150);
    // 11 is lava (8) plus variant 3, which reads the variables numbered 4.
    EXPECT_EQ(getlavacolourvalue(11), 0x778899);
    EXPECT_EQ(getlavacolour(11)[2], 0x99);
    EXPECT_EQ(getlavafog(11), 12);
    EXPECT_EQ(getlavafog(8), 50);
    EXPECT_EQ(setvariable("reflectsize", 3), 6);
    EXPECT_EQ(setvariable("reflectsize", 30), 10);
    setvariable("reflectsize", 8);
    // These are the defaults that variablesAsTheTablesGiveThem expects, so it also holds when it
    // runs after this test.
    setvariable("water2colour", 0x144650);
    setvariable("water2fog", 150);
    setvariable("water2spec", 150);
    setvariable("water2fallcolour", 0);
    setvariable("lava4colour", 0xFF4000);
    setvariable("lava4fog", 50);
}
}
