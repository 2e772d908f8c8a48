// The renderer's list of the vertex arrays seen this frame, nearest first.
// Nothing draws the world yet, so it is only ever emptied.
#include "engine/render/render.h"

vertexarray *visiblelist = nullptr;
