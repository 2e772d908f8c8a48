// The mini-map. Not drawn yet; making it marks the frame's trace.
#include "engine/render/render.h"
#include "engine/render/passesimpl.h"

void makeminimap() { notepass("makeminimap"); }
void cleanupminimap() {}
