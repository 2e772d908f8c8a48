// Depth effects (soft particle edges). Not drawn yet; the pass marks the frame's trace.
#include "engine/effects/effects.h"
#include "engine/render/render.h"

void drawdepthfx() { notepass("drawdepthfx"); }
