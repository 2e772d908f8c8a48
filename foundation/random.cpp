// Mersenne twister (MT19937) with one global state, and the processor count.
#include "foundation/random.h"

#include <ctime>
#include <sched.h>
#include <unistd.h>

enum { MTSTATE = 624, MTSHIFT = 397 };

static uint32_t mtstate[MTSTATE];
static int mtnext = MTSTATE; // MTSTATE: never seeded

void seedrandom(uint32_t seed)
{
    mtstate[0] = seed;
    for(int i = 1; i < MTSTATE; i++) mtstate[i] = 1812433253U * (mtstate[i - 1] ^ (mtstate[i - 1] >> 30)) + uint32_t(i);
    mtnext = 0;
}

void unseedrandom()
{
    mtnext = MTSTATE;
}

uint32_t clockseed(int64_t seconds)
{
    return uint32_t(uint64_t(seconds)) + 5489U;
}

uint32_t nextrandom()
{
    if(mtnext >= MTSTATE) seedrandom(clockseed(int64_t(time(nullptr))));
    // One word at a time rather than regenerating the whole block, so a draw
    // costs the same every time.
    int i = mtnext, next = i + 1 < MTSTATE ? i + 1 : 0;
    uint32_t y = (mtstate[i] & 0x80000000U) | (mtstate[next] & 0x7FFFFFFFU);
    mtstate[i] = mtstate[(i + MTSHIFT) % MTSTATE] ^ (y >> 1) ^ ((y & 1) ? 0x9908B0DFU : 0);
    mtnext = next;
    y = mtstate[i];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680U;
    y ^= (y << 15) & 0xEFC60000U;
    y ^= y >> 18;
    return y;
}

int processorcount()
{
    // A process held to some cores (taskset, a container's cpuset) gains
    // nothing from more workers than it may run at once.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if(sched_getaffinity(0, sizeof(allowed), &allowed) == 0)
    {
        int n = CPU_COUNT(&allowed);
        if(n > 0) return n;
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}
