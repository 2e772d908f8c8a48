// What the fuzz targets over engine and game code share beside fuzzhelpers.h.
#pragma once

#include "fuzzhelpers.h"
#include "engine/model/model.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"

#include <cstdlib>
#include <unistd.h>

// Refusals are expected by the thousand: the log and the foundation's
// messages go nowhere.
inline void quietconsole()
{
    static bool done = false;
    if(done) return;
    done = true;
    openlogfile("/dev/null");
    quietreports();
    // Models a target loaded go before the leak check looks.
    atexit([] { deleteallmodels(); });
}

// The map targets load the models of the map-model entities they read: the
// slots name every map model and the humanoid in its three formats. They are
// found in packages/ of the current folder (a run by hand from the source
// tree) or else of the source tree the target was built from (the test
// suite's replay). There is no GL: skins take a stand-in texture. Call after
// fuzzhome, which forgets the package folders.
inline void fuzzmapmodels()
{
    static bool done = false;
    if(done) return;
    done = true;
#ifdef QM_SOURCE_DIR
    if(access("packages/models", R_OK)) addsearchdir(QM_SOURCE_DIR "/packages/models");
#endif
    static gltexture missing;
    if(!notexture) notexture = &missing;
    for(const char *name : { "banner", "barrel", "bigcrate", "box", "crate", "door", "elevator", "fan", "lamp",
                             "pillar", "platform", "rock", "tree" })
    {
        textbuf line;
        formatbuf(line, "mmodel mapmodels/%s", name);
        evalint(line);
    }
    evalint("mmodel humanoid; mmodel humanoid/iqm; mmodel humanoid/smd");
}
