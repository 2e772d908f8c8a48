// The PVS section: what a saved map carries back, what the reader refuses
// with the whole map, and what damaged contents cost (the PVS alone, with
// one console error).
#include "pvstest.h"
#include "engine/map/map.h"
#include "worldbuilder.h"
#include "maptest.h"

#include "engine/script/script.h"

#include <gtest/gtest.h>

namespace
{
// Packs one record of 9 bytes: the mask, then one byte per slot. A set mask bit makes that slot's
// byte a leaf value, a clear bit makes it the distance, in records, to a child's record. With mask
// 0xFE and first byte 1, slot 0 leads to the record 9 bytes further on.
std::vector<uchar> record(int mask, std::vector<int> bytes)
{
    std::vector<uchar> r = { uchar(mask) };
    for(int b : bytes) r.push_back(uchar(b));
    return r;
}
// Joins parts with nothing between them, so an entry is just its leading mask bytes, if there are
// any, followed by its records.
std::vector<uchar> cat(std::vector<std::vector<uchar>> parts)
{
    std::vector<uchar> out;
    for(const std::vector<uchar> &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// All eight slots are leaves with value 0, so this record hides nothing and needs no other record
// after it. That makes it a valid end for a chain.
const std::vector<uchar> visible = record(0xFF, { 0, 0, 0, 0, 0, 0, 0, 0 });

// A tree whose child 0 holds nodes nested depth deep (depth 0: a flat root),
// every leaf slot naming entry index.
std::vector<uchar> nestedtree(int depth, int index = 0)
{
    sectionbytes t;
    // As in a record, a clear bit means a child node: 0xFE nests slot 0 alone, 0xFF makes all
    // eight slots cell indices.
    t.byte(depth ? 0xFE : 0xFF);
    // The child goes in whole before slots 1 to 7 of its parent, since the tree is stored depth
    // first. Depth 1 gives 0xFE, then 0xFF with 8 indices, then 7 more indices.
    if(depth) t.bytes(nestedtree(depth - 1, index));
    else t.i32(index);
    for(int i = 1; i < 8; i++) t.i32(index);
    return t.b;
}

// A record chain: record k's child 0 is record k + 1; n records.
std::vector<uchar> recordchain(int n)
{
    std::vector<uchar> e;
    for(int k = 0; k < n; k++)
    {
        // The last record has to be a leaf record, because a distance of 1 there would point past
        // the end of the entry. For n = 4 that means three linking records and one visible one, 36
        // bytes.
        std::vector<uchar> r = k + 1 < n ? record(0xFE, { 1, 0, 0, 0, 0, 0, 0, 0 }) : visible;
        e.insert(e.end(), r.begin(), r.end());
    }
    return e;
}

// n records that name no children.
std::vector<uchar> recordrun(int n)
{
    std::vector<uchar> e;
    for(int k = 0; k < n; k++) e.insert(e.end(), visible.begin(), visible.end());
    return e;
}

// The PVS is global state, so it is cleared on both sides of a test. newworld(4) makes a world of
// edge 16, and the depth limits in the cases below follow from that size.
struct pvssection : ::testing::Test
{
    void SetUp() override { newworld(4); clearpvs(); }
    void TearDown() override { clearpvs(); }
};
}

TEST_F(pvssection, damagedContentsDropThePvsAlone)
{
    const int all[8] = { 0, 0, 0, 0, 0, 0, 0, 0 };
    // An entry may start with up to 4 mask bytes, and the rest must be whole records of 9. So 13
    // bytes are accepted as 4 + 9, while 14 leave 5 over and are refused. Distances are checked
    // against the record they start from: in an entry of 8 records, 7 from the first reaches the
    // last one, and 8 lands on the end.
    struct { const char *what; std::vector<std::vector<uchar>> entries; std::vector<uchar> tree; bool good; } cases[] = {
        { "one record", { visible }, flattree(all), true },
        { "four mask bytes", { cat({ { 1, 2, 3, 4 }, visible }) }, flattree(all), true },
        { "an entry of 8 bytes", { std::vector<uchar>(8, 0xFF) }, flattree(all), false },
        { "an entry of 4 bytes", { { 0xFF, 0, 0, 0 } }, flattree(all), false },
        { "five mask bytes", { cat({ { 1, 2, 3, 4, 5 }, visible }) }, flattree(all), false },
        { "a distance past the entry", { record(0xFE, { 1, 0, 0, 0, 0, 0, 0, 0 }) }, flattree(all), false },
        // Distances that land exactly on the end of the entry, for entries of
        // 1, 2 and 8 records, next to the longest ones that stay inside.
        { "a last-slot distance past one record", { record(0x7F, { 0, 0, 0, 0, 0, 0, 0, 1 }) }, flattree(all), false },
        { "the second of two records past the entry", { cat({ record(0xFE, { 1, 0, 0, 0, 0, 0, 0, 0 }), record(0xFE, { 1, 0, 0, 0, 0, 0, 0, 0 }) }) },
          flattree(all), false },
        { "eight records, the first naming the other seven", { cat({ record(0x80, { 1, 2, 3, 4, 5, 6, 7, 0 }), recordrun(7) }) },
          flattree(all), true },
        { "eight records, the first one past them", { cat({ record(0x00, { 1, 2, 3, 4, 5, 6, 7, 8 }), recordrun(7) }) },
          flattree(all), false },
        { "eight records, the last one past them",
          { cat({ record(0x80, { 1, 2, 3, 4, 5, 6, 7, 0 }), recordrun(6), record(0xFE, { 1, 0, 0, 0, 0, 0, 0, 0 }) }) }, flattree(all),
          false },
        { "a distance of 0", { cat({ record(0xFE, { 0, 0, 0, 0, 0, 0, 0, 0 }), visible }) }, flattree(all), false },
        { "a distance into the next entry", { cat({ record(0xFE, { 2, 0, 0, 0, 0, 0, 0, 0 }), visible }), visible }, flattree(all),
          false },
        { "two slots naming one record", { cat({ record(0xFC, { 1, 1, 0, 0, 0, 0, 0, 0 }), visible }) }, flattree(all), false },
        // The first record's children have edge 8 in a world of 16: records
        // go down to children of edge 1, four records deep.
        { "records four deep", { recordchain(4) }, flattree(all), true },
        { "records five deep", { recordchain(5) }, flattree(all), false },
        { "a cell index of -1", { visible }, flattree({ -1, 0, 0, 0, 0, 0, 0, 0 }), true },
        { "a cell index of -2", { visible }, flattree({ -2, 0, 0, 0, 0, 0, 0, 0 }), false },
        { "a cell index past the entries", { visible }, flattree({ 0, 0, 0, 1, 0, 0, 0, 0 }), false },
        { "a huge cell index", { visible }, flattree({ 0, 0, 0, 0, 0, 0, 0, 0x7FFFFFFF }), false },
        // Nodes nest down to cells of edge 1: 4 levels in a world of 16.
        { "cells nested 3 below the root", { visible }, nestedtree(3), true },
        { "cells nested 4 below the root", { visible }, nestedtree(4), false },
        { "a damaged cell after good ones", { visible }, nestedtree(2, 1), false },
    };
    for(const auto &c : cases)
    {
        // Without this, a good case would leave its PVS behind and the zero counts expected from
        // the next damaged case could not be told from a failed clean-up.
        clearpvs();
        int mark = consolemark();
        // Loading reports success for the damaged cases too, as the section could still be read to
        // its end. The leading :: is needed because the plain name means the fixture class in
        // here, not the helper function.
        ASSERT_TRUE(loadsection(::pvssection(c.entries, { 8, -1 }, c.tree), int(c.entries.size()))) << c.what;
        std::vector<std::string> lines = consolesince(mark);
        if(c.good)
        {
            EXPECT_EQ(getnumpvs(), int(c.entries.size())) << c.what;
            EXPECT_TRUE(lines.empty()) << c.what;
            EXPECT_NE(viewcelltree, nullptr) << c.what;
            // Both planes of { 8, -1 } count, the negative height included.
            EXPECT_EQ(numwaterplanes, 2) << c.what;
            continue;
        }
        // One bad entry or cell drops everything: entries, bytes, cell tree and water planes, so
        // no part of the PVS can refer to another part that is gone.
        EXPECT_EQ(getnumpvs(), 0) << c.what;
        EXPECT_EQ(pvsbytes.length(), 0) << c.what;
        EXPECT_EQ(viewcelltree, nullptr) << c.what;
        EXPECT_EQ(numwaterplanes, 0) << c.what;
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_EQ(lines[0].find("ignoring the map's damaged PVS"), 0u) << c.what << ": " << lines[0];
        // Nothing is hidden then.
        pickviewcell(vec3(1, 1, 1));
        EXPECT_FALSE(hiddenbypvs(ivec3(1, 1, 1), ivec3(1, 1, 1))) << c.what;
    }
}

// These cases call the reader directly and expect false, unlike the damaged contents above, where
// loading still returns true.
TEST_F(pvssection, readerRefusesWhatHidesTheRestOfTheFile)
{
    const int all[8] = { 0, 0, 0, 0, 0, 0, 0, 0 };
    std::vector<uchar> good = ::pvssection({ visible, visible }, {}, flattree(all));
    // The uncut section has to load first, or the refusals of its altered copies below would prove
    // nothing.
    ASSERT_TRUE(loadsection(good, 2));
    std::vector<uchar> planes33 = ::pvssection({ visible }, std::vector<int>(33, 8), flattree(all));
    std::vector<uchar> planes32 = ::pvssection({ visible }, std::vector<int>(32, 8), flattree(all));
    std::vector<uchar> sum = good;
    // Only this one byte differs from the section that loads, so the refusal can have no other
    // cause.
    sum[0] = 19;
    // The entry count is passed in from outside the section, which is why a whole section fails
    // when 3 entries are asked of 2. The plane limit is tested on both sides, 32 and 33. A tree 17
    // deep is refused by the reader itself, while one 4 below the root only costs the PVS in the
    // test above.
    struct { const char *what; std::vector<uchar> bytes; int count; bool read; } cases[] = {
        { "whole", good, 2, true },
        { "cut in the tree", std::vector<uchar>(good.begin(), good.end() - 1), 2, false },
        { "cut in the entries", std::vector<uchar>(good.begin(), good.begin() + 12), 2, false },
        { "lengths beyond the total", sum, 2, false },
        { "one entry more than the lengths say", good, 3, false },
        { "32 planes", planes32, 1, true },
        { "33 planes", planes33, 1, false },
        { "a tree 17 deep", ::pvssection({ visible }, {}, nestedtree(17)), 1, false },
    };
    for(const auto &c : cases)
    {
        bytestream in;
        in.b = c.bytes;
        bytevector raw;
        EXPECT_EQ(readpvssection(in, c.count, raw), c.read) << c.what;
    }
}

TEST(pvsmaps, savedAndReloadedMapsKeepTheirPvs)
{
    maphome();
    newworld(10);
    ASSERT_TRUE(worldbuilt("node 0 0 0 64 solid; node 512 0 0 256 solid"));
    // Four mask bytes and two records, 22 bytes in all. Bit 1 of 0xFD is clear, so slot 1 leads
    // one record on, to the visible one.
    std::vector<uchar> masked = cat({ { 0x03, 0x00, 0x00, 0x80 }, record(0xFD, { 0xFF, 1, 0, 0x0F, 0, 0, 0, 0 }), visible });
    std::vector<uchar> hidden = record(0xFF, { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF });
    sectionbytes tree;
    // 0xFB clears bit 2, so the node's parts must follow in slot order: indices for slots 0 and 1,
    // the nested tree for slot 2, then indices for slots 3 to 7.
    tree.byte(0xFB);
    for(int i = 0; i < 2; i++) tree.i32(i);
    tree.bytes(nestedtree(2, 2));
    // Slots 3, 5 and 7 get -1, the index for a cell without an entry, and slots 4 and 6 share
    // entry 1 with slot 1.
    for(int i = 3; i < 8; i++) tree.i32(i % 2 ? -1 : 1);
    std::vector<uchar> section = ::pvssection({ masked, hidden, visible }, { 40, 8, -1 }, tree.b);
    ASSERT_TRUE(loadsection(section, 3));
    ASSERT_EQ(getnumpvs(), 3);
    EXPECT_EQ(savedsection(), section) << "the section saves as it was read";

    // Flattens the loaded PVS into lines of text: the pvsstats output, view cells, raw bytes,
    // entry ranges and plane heights. A difference after reloading then shows up as a readable
    // line.
    auto state = [] {
        int mark = consolemark();
        evalint("pvsstats");
        std::vector<std::string> out = consolesince(mark);
        for(const viewcell &c : viewcells())
            out.push_back(std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.z) + " " + std::to_string(c.size) +
                          " " + std::to_string(c.index));
        std::string bytes;
        for(uchar b : pvsbytes) bytes += std::to_string(b) + " ";
        out.push_back(bytes);
        for(const pvsentry &e : pvsentries) out.push_back(std::to_string(e.offset) + "+" + std::to_string(e.length));
        for(int i = 0; i < numwaterplanes; i++) out.push_back("plane " + std::to_string(waterplanes[i].height));
        return out;
    };
    std::vector<std::string> before = state();
    ASSERT_TRUE(writemap("pvsround", false));
    // With the PVS gone from memory, whatever the next state() finds must have come from the file.
    clearpvs();
    ASSERT_TRUE(readmap("pvsround"));
    EXPECT_EQ(state(), before);
    EXPECT_EQ(savedsection(), section);

    // The send form carries no PVS; a map without one saves no section.
    ASSERT_TRUE(writemap("pvssend", true));
    ASSERT_TRUE(readmap("pvssend"));
    // The PVS read from pvsround was still loaded before this read, so 0 also shows that reading a
    // map without one does not keep the old one.
    EXPECT_EQ(getnumpvs(), 0);
}

TEST(pvsmaps, aDamagedPvsLeavesTheMapLoading)
{
    maphome();
    newworld(10);
    ASSERT_TRUE(worldbuilt("node 0 0 0 64 solid"));
    const int all[8] = { 0, 0, 0, 0, 0, 0, 0, 0 };
    ASSERT_TRUE(loadsection(::pvssection({ visible }, {}, flattree(all)), 1));
    ASSERT_TRUE(writemap("pvsdamaged", false));
    // Turn the one cell index into 5 in the file's bytes: the last int32 but
    // the blend map's absence (there is none) ends the file.
    std::string path = maphome() + "packages/base/pvsdamaged.ogz";
    // Reading through the gzip stream gives the unpacked bytes, where the cell index can be
    // changed in place.
    stream *in = opengzip(path.c_str(), "rb", nullptr, 9);
    ASSERT_NE(in, nullptr);
    std::vector<uchar> bytes;
    uchar buf[4096];
    for(size_t n; (n = in->read(buf, sizeof(buf))) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    // The stream goes before the same path is written again below.
    delete in;
    ASSERT_GE(bytes.size(), 4u);
    // The int32 is stored low byte first and was 0, so setting its first byte makes it 5, past the
    // single entry.
    bytes[bytes.size() - 4] = 5;
    writemap("pvsdamaged", bytes);
    int mark = consolemark();
    ASSERT_TRUE(readmap("pvsdamaged"));
    EXPECT_EQ(getnumpvs(), 0);
    int errors = 0;
    // Reading a whole map may print other lines as well, so only those about the PVS are counted.
    for(const std::string &l : consolesince(mark)) if(l.find("damaged PVS") != std::string::npos) errors++;
    EXPECT_EQ(errors, 1);
    // The size and the solid node show that the world itself arrived in spite of the damage.
    EXPECT_EQ(mapsize, 1024);
    EXPECT_TRUE(worldnode(0, 0, 0, 64).facewords[0] == FACE_SOLID);
    clearpvs();
}
