// The program's one source of random numbers, and the processor count.
//
// Callers turn nextrandom() into ranges in two fixed ways: an integer in
// [0, n) is (nextrandom() & 0xFFFFFF) % n, a fraction in [0, 1] is
// (nextrandom() & 0xFFFFFF) / 16777215.0f. Only the main thread draws.
#pragma once

#include <cstdint>

// Next 32-bit number of the Mersenne twister (MT19937); seeds itself from the
// clock (time in seconds + 5489) on the first draw.
uint32_t nextrandom();
// Seeds the generator; the same seed gives the standard MT19937 sequence.
void seedrandom(uint32_t seed);
// Marks the state unseeded, so the next draw seeds from the clock again (tests).
void unseedrandom();
// The clock seeding rule of the first draw, with the clock reading given.
uint32_t clockseed(int64_t seconds);
// An integer in [0, n) for n > 0; 0 for n below 1 (a number is drawn all the same).
inline int randomint(int n)
{
    uint32_t r = nextrandom() & 0xFFFFFF;
    return n > 0 ? int(r % uint32_t(n)) : 0;
}
// A fraction in [0, 1].
inline float randomfraction() { return float(nextrandom() & 0xFFFFFF) / 16777215.0f; }

// The processors this process may run on (its affinity mask), else the
// online processors as sysconf reports them; at least 1.
int processorcount();
