// Copy and paste, and clipboards packed for the network: what a copy leaves
// behind, pastes at other grids and transparent cells, the packed form's
// limits, and packed data that must not be trusted.
#include "editfixture.h"

#include <cstring>
#include <vector>
#include <zlib.h>

namespace
{
struct ClipboardFixture : EditFixture
{
    void SetUp() override
    {
        EditFixture::SetUp();
        freeeditbuffer(localclipboard);
    }
    void TearDown() override
    {
        freeeditbuffer(localclipboard);
        freeeditbuffer(other);
        EditFixture::TearDown();
    }
    editclipboard *other = nullptr;
};

// Raw clipboard bytes written by hand.
struct rawclip
{
    std::vector<uchar> b;
    rawclip &i32(int v)
    {
        for(int k = 0; k < 4; k++) b.push_back(uchar(uint(v) >> (8 * k)));
        return *this;
    }
    rawclip &header(ivec3 o, ivec3 s, int grid, int orient)
    {
        return i32(o.x).i32(o.y).i32(o.z).i32(s.x).i32(s.y).i32(s.z).i32(grid).i32(orient);
    }
    rawclip &bytes(std::initializer_list<int> v)
    {
        for(int x : v) b.push_back(uchar(x));
        return *this;
    }
    rawclip &fill(int n, int v)
    {
        b.insert(b.end(), size_t(n), uchar(v));
        return *this;
    }
    std::vector<uchar> packed() const
    {
        std::vector<uchar> out(compressBound(uLong(b.size())));
        uLongf len = uLongf(out.size());
        EXPECT_EQ(compress2(out.data(), &len, b.data(), uLong(b.size()), 9), Z_OK);
        out.resize(len);
        return out;
    }
};
}

TEST_F(ClipboardFixture, CopyLeavesTheWorldAsItWasAndPasteScalesToTheSelectionsGrid)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 16 solid texall 5; node 256 64 64 32 solid texall 3"));
    std::string start = dumpworld();
    // A copy finer than the world splits it only while it copies.
    editsel = box(ivec3(256, 64, 64), ivec3(1, 1, 1), 8, 5);
    run("copy");
    EXPECT_EQ(dumpworld(), start);
    // A solid cell and the empty one beside it, copied at grid 16.
    editsel = box(ivec3(64, 64, 64), ivec3(2, 1, 1), 16, 5);
    run("copy");
    ASSERT_NE(localclipboard, nullptr);
    ASSERT_NE(localclipboard->copy, nullptr);
    EXPECT_EQ(dumpworld(), start);
    EXPECT_EQ(undocount(), 0);

    // Pasted at grid 4: the solid cell becomes a 4-cube, the empty one
    // leaves the solid world under it alone.
    editsel = box(ivec3(256, 64, 64), ivec3(1, 1, 1), 4, 5);
    run("paste");
    EXPECT_EQ(editsel.s, ivec3(2, 1, 1));
    EXPECT_EQ(editsel.grid, 4);
    const cube &a = worldnode(256, 64, 64, 4);
    EXPECT_TRUE(isentirelysolid(a));
    EXPECT_EQ(a.facevslots[0], 5);
    const cube &b = worldnode(260, 64, 64, 4);
    EXPECT_TRUE(isentirelysolid(b));
    EXPECT_EQ(b.facevslots[0], 3);
    EXPECT_EQ(undocount(), 1);
}

TEST_F(ClipboardFixture, AnEmptyBlockChangesNoNodeAndPastehiliteNeedsACopy)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 8 solid split; node 128 64 64 16 solid"));
    selinfo before = box(ivec3(8, 8, 8), ivec3(1, 1, 1), 8, 2);
    editsel = before;
    run("pastehilite; paste");
    EXPECT_FALSE(selectionactive);
    EXPECT_EQ(editsel.s, before.s);
    EXPECT_EQ(editsel.orient, before.orient);

    editsel = box(ivec3(512, 512, 512), ivec3(3, 2, 1), 8, 1);
    run("copy");
    std::string start = dumpworld();
    editsel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 5);
    run("paste");
    EXPECT_EQ(dumpworld(), start);
    // The selection took the block's size, and kept its own face.
    EXPECT_EQ(editsel.s, ivec3(3, 2, 1));
    EXPECT_EQ(editsel.orient, 5);
}

TEST_F(ClipboardFixture, PackingKeepsEveryField)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 8 solid split; node 64 64 64 4 push 5 3 mat water tex 2 7;"
                           "node 72 64 64 8 corner 3 6 6 6 mat glass+alpha; node 64 72 64 8 solid texall 9"));
    std::string start = dumpworld();
    editsel = box(ivec3(64, 64, 64), ivec3(2, 2, 1), 8, 4);
    run("copy");
    int rawlen = 0, packedlen = 0;
    uchar *packed = nullptr;
    ASSERT_TRUE(packeditbuffer(localclipboard, rawlen, packed, packedlen));
    EXPECT_TRUE(unpackeditbuffer(other, packed, packedlen, rawlen));
    free(packed);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other->copy, nullptr);

    run("delcube");
    ASSERT_NE(dumpworld(), start);
    selinfo sel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 0);
    applypaste(other, sel, false);
    EXPECT_EQ(dumpworld(), start);
}

// Incompressible leaves and child markers, so the packed length can be steered byte by byte.
static cubeblock *noiseblock(int cells, int nodes, uint seed)
{
    cubeblock *b = static_cast<cubeblock *>(malloc(sizeof(cubeblock) + size_t(cells) * sizeof(cube)));
    b->o = ivec3(0, 0, 0);
    b->s = ivec3(cells, 1, 1);
    b->grid = 8;
    b->orient = 0;
    memset(b->c(), 0, size_t(cells) * sizeof(cube));
    auto noise = [&seed](cube &c)
    {
        for(uchar &e : c.edgebytes) e = uchar((seed = seed * 1103515245u + 12345u) >> 16);
        for(ushort &t : c.facevslots) t = ushort((seed = seed * 1103515245u + 12345u) >> 8);
        c.material = ushort(seed >> 3);
    };
    for(int i = 0; i < cells; i++)
    {
        cube &c = b->c()[i];
        if(i < nodes)
        {
            c.childblock = newchildren(FACE_EMPTY, 0);
            for(int k = 0; k < 8; k++) noise(c.childblock[k]);
        }
        else noise(c);
    }
    return b;
}

// A clipboard whose packed form is exactly target bytes long, or none.
static editclipboard *clipboardpacking(int target)
{
    // raw = 32 + 26 cells + 183 nodes: any length can be reached.
    int overhead = 30;
    for(int attempt = 0; attempt < 12; attempt++)
    {
        int want = target - overhead - 32;
        int nodes = 0;
        while((want - 183 * nodes) % 26) nodes++;
        int cells = (want - 183 * nodes) / 26;
        editclipboard *clip = nullptr;
        selinfo sel = EditFixture::box(ivec3(0, 0, 0), ivec3(1, 1, 1), 8, 0);
        applycopy(clip, sel, false);
        freecubeblock(clip->copy);
        clip->copy = noiseblock(cells, nodes, 77);
        int rawlen, packedlen;
        uchar *packed;
        if(!packeditbuffer(clip, rawlen, packed, packedlen))
        {
            // Too long to pack: measure it with zlib itself.
            bytevector raw;
            writeblockheader(*clip->copy, raw);
            for(int i = 0; i < cells; i++) writecubetree(clip->copy->c()[i], raw);
            std::vector<uchar> out(compressBound(uLong(raw.length())));
            uLongf len = uLongf(out.size());
            compress2(out.data(), &len, raw.data, uLong(raw.length()), 9);
            rawlen = raw.length();
            packedlen = int(len);
            raw.release();
        }
        else free(packed);
        if(packedlen == target) return clip;
        overhead = packedlen - rawlen;
        freeeditbuffer(clip);
    }
    return nullptr;
}

TEST_F(ClipboardFixture, APackedFormOfAtMost64KiBIsSent)
{
    for(int target : { 65536, 65537 })
    {
        editclipboard *clip = clipboardpacking(target);
        ASSERT_NE(clip, nullptr) << target;
        int rawlen, packedlen;
        uchar *packed = nullptr;
        bool ok = packeditbuffer(clip, rawlen, packed, packedlen);
        EXPECT_EQ(ok, target == 65536) << target;
        if(ok)
        {
            EXPECT_EQ(packedlen, 65536);
            EXPECT_TRUE(unpackeditbuffer(other, packed, packedlen, rawlen));
        }
        else EXPECT_EQ(packed, nullptr);
        free(packed);
        freeeditbuffer(clip);
    }
    // Nothing to pack: an empty clipboard, or none.
    int rawlen, packedlen;
    uchar *packed;
    EXPECT_FALSE(packeditbuffer(nullptr, rawlen, packed, packedlen));
    editclipboard empty;
    EXPECT_FALSE(packeditbuffer(&empty, rawlen, packed, packedlen));
}

TEST_F(ClipboardFixture, ACutStreamEndsInEmptyCubes)
{
    rawclip r;
    r.header(ivec3(0, 0, 0), ivec3(3, 1, 1), 8, 0);
    // A solid leaf with material 0x0102, then a leaf cut after its material.
    r.bytes({ 2, 1 }).fill(12, 0x80).fill(12, 0).bytes({ 3, 0 });
    std::vector<uchar> p = r.packed();
    ASSERT_TRUE(unpackeditbuffer(other, p.data(), int(p.size()), int(r.b.size())));
    const cube *c = other->copy->c();
    EXPECT_TRUE(isentirelysolid(c[0]));
    EXPECT_EQ(c[0].material, 0x0102);
    EXPECT_TRUE(isempty(c[1]));
    EXPECT_EQ(c[1].material, 3);
    EXPECT_TRUE(isempty(c[2]));
    EXPECT_EQ(c[2].material, 0);
    EXPECT_EQ(c[2].childblock, nullptr);
    // A raw length above what the data holds reads the same.
    EXPECT_TRUE(unpackeditbuffer(other, p.data(), int(p.size()), int(r.b.size()) + 100));
    EXPECT_EQ(other->copy->c()[0].material, 0x0102);
}

TEST_F(ClipboardFixture, CraftedPackedFormsLeaveTheClipboardEmpty)
{
    std::vector<uchar> deep;
    deep.assign(MAXMAPSCALE + 1, 0xFF);
    struct crafted
    {
        const char *what;
        rawclip raw;
        int rawlen; // -1: the raw form's own length
    };
    std::vector<crafted> cases;
    auto add = [&](const char *what, ivec3 s, int grid, int orient, int rawlen = -1)
    {
        rawclip r;
        r.header(ivec3(0, 0, 0), s, grid, orient);
        cases.push_back({ what, r, rawlen });
    };
    add("shorter than its header", ivec3(1, 1, 1), 8, 0, 20);
    add("negative size", ivec3(1, -1, 1), 8, 0);
    add("grid 0", ivec3(1, 1, 1), 0, 0);
    add("grid 3", ivec3(1, 1, 1), 3, 0);
    add("orient 6", ivec3(1, 1, 1), 8, 6);
    add("orient -1", ivec3(1, 1, 1), 8, -1);
    add("one cell too many", ivec3(1025, 1024, 1), 8, 0);
    add("a count that wraps in 32 bits", ivec3(65536, 65536, 1), 8, 0);
    add("too deep", ivec3(1, 1, 1), 8, 0);
    cases.back().raw.b.insert(cases.back().raw.b.end(), deep.begin(), deep.end());
    for(crafted &c : cases)
    {
        // The clipboard held a block before.
        selinfo sel = box(ivec3(0, 0, 0), ivec3(1, 1, 1), 8, 0);
        applycopy(other, sel, false);
        ASSERT_NE(other->copy, nullptr);
        std::vector<uchar> p = c.raw.packed();
        int rawlen = c.rawlen < 0 ? int(c.raw.b.size()) : c.rawlen;
        EXPECT_FALSE(unpackeditbuffer(other, p.data(), int(p.size()), rawlen)) << c.what;
        EXPECT_EQ(other->copy, nullptr) << c.what;
    }
    // Bytes that are no zlib data, and a negative raw length.
    uchar junk[40] = { 1, 2, 3 };
    EXPECT_FALSE(unpackeditbuffer(other, junk, sizeof(junk), 100));
    EXPECT_FALSE(unpackeditbuffer(other, junk, sizeof(junk), -5));
    EXPECT_EQ(other->copy, nullptr);
}
