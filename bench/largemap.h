// The map benchmarks' start: a fresh home folder holding a large generated
// map (packages/base/large.ogz, over a million octree nodes), with the log
// silenced. Needs QM_SOURCE_DIR for the generator.
#pragma once

#include "benchmain.h"
#include "engine/platform/platform.h"
#include "foundation/stream.h"

// Makes the home folder (with a trailing slash); the program stops when it cannot.
inline std::string largemaphome(const char *prefix)
{
    std::string home = maketempfolder(prefix);
    if(home.empty()) abort();
    std::string cmd = std::string("python3 ") + QM_SOURCE_DIR + "/tools/makemaps.py " + home + " --large 1000000";
    if(system(cmd.c_str())) abort();
    clearsearchdirs();
    setuserdir(home.c_str());
    openlogfile("/dev/null");
    return home;
}

// The main of a map benchmark: runs the benchmarks, prints the fastest "map"
// run against the fastest "zlib" run (clock: "" or " (CPU time)"), and
// removes the home folder when one was made.
inline int runmapbenchmark(int argc, char **argv, const std::string &home, const char *clock, const char *ours,
                           const char *peer, const char *target)
{
    runbenchmarks(argc, argv);
    double m = fastesttime("map"), z = fastesttime("zlib");
    if(m > 0 && z > 0)
        printf("\nfastest run%s: %s %.1f ms, %s alone %.1f ms, ratio %.3f (target at most %s)\n", clock, ours, m * 1000, peer,
               z * 1000, m / z, target);
    removefolder(home);
    return 0;
}
