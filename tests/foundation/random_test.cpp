// Mersenne twister against the standard generator, clock seeding, ranges.
#include "foundation/random.h"

#include <gtest/gtest.h>
#include <ctime>
#include <random>
#include <sched.h>
#include <vector>

TEST(random, matchesreferencegenerator)
{
    seedrandom(5489);
    // The published first outputs of MT19937 for its default seed.
    const uint32_t first[] = { 3499211612U, 581869302U, 3890346734U, 3586334585U, 545404204U };
    for(uint32_t want : first) EXPECT_EQ(nextrandom(), want);

    // Past several wraps of the 624-word state, and for other seeds.
    const uint32_t seeds[] = { 5489, 0, 1, 0xFFFFFFFFU, 19650218 };
    for(uint32_t seed : seeds)
    {
        seedrandom(seed);
        std::mt19937 ref(seed);
        for(int i = 0; i < 624 * 3 + 5; i++)
        {
            uint32_t got = nextrandom(), want = ref();
            if(got != want) { ADD_FAILURE() << "seed " << seed << " draw " << i; break; }
        }
    }
    // The 10000th output of the default seed is the standard's check value.
    seedrandom(5489);
    uint32_t v = 0;
    for(int i = 0; i < 10000; i++) v = nextrandom();
    EXPECT_EQ(v, 4123659995U);
}

TEST(random, seedsitselffromclock)
{
    EXPECT_EQ(clockseed(0), 5489U);
    EXPECT_EQ(clockseed(1000), 6489U);
    unseedrandom();
    time_t before = time(nullptr);
    uint32_t got = nextrandom();
    time_t after = time(nullptr);
    // The clock may tick between the readings: one of them seeded it.
    std::mt19937 ref;
    bool matched = false;
    for(time_t t = before; t <= after && !matched; t++)
    {
        ref.seed(clockseed(t));
        matched = ref() == got;
    }
    ASSERT_TRUE(matched);
    // From then on it continues that sequence rather than reseeding.
    EXPECT_EQ(nextrandom(), ref());
}

TEST(random, ranges)
{
    seedrandom(42);
    for(int i = 0; i < 1000; i++)
    {
        EXPECT_EQ(randomint(1), 0);
        int r = randomint(7);
        EXPECT_GE(r, 0);
        EXPECT_LT(r, 7);
        float f = randomfraction();
        EXPECT_GE(f, 0.0f);
        EXPECT_LE(f, 1.0f);
    }
    // Only all 24 low bits set reach 1.0 exactly.
    EXPECT_EQ(float(0xFFFFFF) / 16777215.0f, 1.0f);
    EXPECT_LT(float(0xFFFFFE) / 16777215.0f, 1.0f);
}

TEST(random, processorcount)
{
    EXPECT_GE(processorcount(), 1);
}

// Held to some of the cores (as taskset does), the count is those cores, not
// the machine's.
TEST(random, processorcountfollowsaffinity)
{
    cpu_set_t saved;
    CPU_ZERO(&saved);
    ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
    std::vector<int> cores;
    for(int i = 0; i < CPU_SETSIZE; i++)
        if(CPU_ISSET(i, &saved)) cores.push_back(i);
    EXPECT_EQ(processorcount(), int(cores.size()));
    if(cores.size() < 2) GTEST_SKIP() << "one core allowed: nothing to narrow";
    for(size_t keep : { size_t(1), size_t(2), cores.size() - 1 })
    {
        cpu_set_t some;
        CPU_ZERO(&some);
        for(size_t i = 0; i < keep; i++) CPU_SET(cores[i], &some);
        ASSERT_EQ(sched_setaffinity(0, sizeof(some), &some), 0);
        EXPECT_EQ(processorcount(), int(keep)) << keep << " cores allowed";
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
}
