// Test hook: the statistics of the last frame, read from a script until the
// HUD shows them. Between two frames the counters hold what the frame just
// drawn counted, and the visible list is still the main view's.
#include "engine/view/view.h"
#include "engine/render/passesimpl.h"
#include "engine/script/script.h"

// Vertex arrays the main view drew: visible records with opaque sets whose
// occlusion state let them be drawn.
int framevertexarrays()
{
    int n = 0;
    for(const vertexarray *va = visiblelist; va; va = va->next)
        if(va->numbatches && !va->occluded) n++;
    return n;
}

// "framestats" answers "drawcalls batches vertexarrays" of the last frame.
static void framestats()
{
    deftextbuf(text, "%d %d %d", framedrawcalls, framebatches, framevertexarrays());
    resultcopy(text);
}
SCRIPTCOMMAND("framestats", "", framestats);
