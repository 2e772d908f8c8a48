// Materials: the least that a GL reset needs until the surfaces code lands.
#include "engine/surface/surface.h"

void freeskybuffers() {}
void cleanupreflections() {}

#include "engine/render/render.h"
// Material surfaces are not collected yet: the pass only marks the trace.
void drawmatsurfaces() { notepass("drawmatsurfaces"); }
