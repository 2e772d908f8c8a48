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
