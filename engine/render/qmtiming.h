/*
 * Prints to stderr, when QM_BUILDTIMES is set, the wall and CPU milliseconds since the previous
 * qmphase call.
 */
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
inline double qmnow() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() * 1000; }
inline void qmphase(const char *name)
{
    static double last = 0, lastcpu = 0;
    static bool on = getenv("QM_BUILDTIMES") != nullptr;
    double t = qmnow(), c = double(std::clock()) * 1000 / CLOCKS_PER_SEC;
    if(on && name) fprintf(stderr, "  %-24s %8.1f ms  cpu %8.1f\n", name, t - last, c - lastcpu);
    /* Stored even when nothing is printed, so a null name just restarts the measurement. */
    last = t;
    lastcpu = c;
}
