// The pool of node blocks: blocks do not overlap, freed ones serve the next
// tree without new slabs, and a trim gives back whole free slabs past its
// bound while keeping the ones in use; under the address sanitizer freed
// blocks are poisoned.
#include "engine/world/world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ADDRESSCHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESSCHECKED 1
#endif
#endif
#if defined(ADDRESSCHECKED)
#include <sanitizer/asan_interface.h>
#endif

namespace
{
// Takes n blocks, each filled with its own number.
std::vector<cube *> takeblocks(int n)
{
    std::vector<cube *> blocks;
    for(int i = 0; i < n; i++)
    {
        cube *b = allocnodeblock();
        memset(static_cast<void *>(b), i & 0xFF, 8 * sizeof(cube));
        blocks.push_back(b);
    }
    return blocks;
}

void giveback(std::vector<cube *> &blocks)
{
    for(cube *b : blocks) freenodeblock(b);
    blocks.clear();
}
} // namespace

TEST(NodePool, BlocksAreDistinctAndFreedOnesAreTakenAgain)
{
    trimnodepool(0);
    nodepoolstats start = nodepoolinfo();
    ASSERT_GT(start.blocksperslab, 1000); // 2 MB slabs of 8-node blocks
    int n = 3 * start.blocksperslab + start.freeblocks;
    std::vector<cube *> blocks = takeblocks(n);
    for(int i = 0; i < n; i++)
    {
        const uchar *bytes = reinterpret_cast<const uchar *>(blocks[size_t(i)]);
        ASSERT_TRUE(bytes[0] == uchar(i) && bytes[8 * sizeof(cube) - 1] == uchar(i)) << "block " << i << " overlaps another";
    }
    int slabs = nodepoolinfo().slabs;
    EXPECT_GE(slabs, start.slabs + 2);
    EXPECT_LE(slabs, start.slabs + 3);
    giveback(blocks);
    EXPECT_EQ(nodepoolinfo().freeblocks, n);
    // The same tree again comes from the free list: no new slab.
    blocks = takeblocks(n);
    EXPECT_EQ(nodepoolinfo().slabs, slabs);
    giveback(blocks);
}

TEST(NodePool, TrimGivesBackFreeSlabsPastTheBoundAndKeepsTheRest)
{
    trimnodepool(0);
    nodepoolstats start = nodepoolinfo();
    int per = start.blocksperslab;
    // A large tree in use, and one as large freed (the previous map).
    std::vector<cube *> live = takeblocks(start.freeblocks + 20 * per), old = takeblocks(20 * per);
    int held = nodepoolinfo().slabs;
    giveback(old);
    trimnodepool();
    EXPECT_EQ(nodepoolinfo().slabs, held) << "spare slabs up to the size of the live tree are kept";
    // The large tree goes too (a small map follows): the bound is now the floor.
    giveback(live);
    trimnodepool();
    nodepoolstats after = nodepoolinfo();
    EXPECT_LE(after.slabs, start.slabs + NODEPOOLKEEP);
    EXPECT_GE(after.slabs, NODEPOOLKEEP);
    // What was kept still serves: blocks come back from it without a new slab.
    std::vector<cube *> again = takeblocks(after.freeblocks);
    EXPECT_EQ(nodepoolinfo().slabs, after.slabs);
    giveback(again);
    trimnodepool(0);
    EXPECT_LE(nodepoolinfo().slabs, start.slabs + 1) << "with no bound every wholly free slab goes back";
}

// Under the address sanitizer of either compiler a freed block is out of
// bounds until it is taken again, so a use after free is caught.
TEST(NodePool, FreedBlocksArePoisonedUnderTheAddressSanitizer)
{
#if defined(ADDRESSCHECKED)
    cube *b = allocnodeblock();
    EXPECT_EQ(__asan_region_is_poisoned(b, 8 * sizeof(cube)), nullptr);
    freenodeblock(b);
    EXPECT_TRUE(__asan_address_is_poisoned(b));
    EXPECT_TRUE(__asan_address_is_poisoned(reinterpret_cast<char *>(b) + 8 * sizeof(cube) - 1));
    cube *again = allocnodeblock();
    EXPECT_EQ(again, b);
    EXPECT_EQ(__asan_region_is_poisoned(again, 8 * sizeof(cube)), nullptr);
    freenodeblock(again);
#else
    GTEST_SKIP() << "no address sanitizer";
#endif
}
