// What the fuzz targets over engine and game code share beside fuzzhelpers.h.
#pragma once

#include "fuzzhelpers.h"
#include "engine/platform/platform.h"

// Refusals are expected by the thousand: the log and the foundation's
// messages go nowhere.
inline void quietconsole()
{
    static bool done = false;
    if(done) return;
    done = true;
    openlogfile("/dev/null");
    quietreports();
}
