// World geometry build. No geometry is built yet; what the callers rely on is
// that every entity is linked again afterwards.
#include "engine/render/render.h"

#include "engine/world/world.h"

void rebuildgeometry(bool full) { (void)full; linkallentities(); }
