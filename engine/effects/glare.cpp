// Glare. Not drawn yet; the passes mark the frame's trace.
#include "engine/effects/effects.h"
#include "engine/render/render.h"

void drawglare() { notepass("drawglare"); }
void addglare() { notepass("addglare"); }
