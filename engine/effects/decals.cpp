// Decals. None is placed yet; the pass marks the frame's trace.
#include "engine/effects/effects.h"
#include "engine/render/render.h"

void renderdecals(bool mainpass) { if(mainpass) notepass("renderdecals"); }
