// Map models in the view. None is drawn yet; the pass marks the frame's trace.
#include "engine/render/render.h"
#include "engine/render/passesimpl.h"

void drawmapmodels() { notepass("drawmapmodels"); }
