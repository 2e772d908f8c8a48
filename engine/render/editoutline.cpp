// The edit outline of the world. Not drawn yet; the pass marks the frame's trace.
#include "engine/render/render.h"
#include "engine/render/passesimpl.h"
#include "engine/script/script.h"

INTVAR(outline, 0, 0, 1);

void drawoutline() { notepass("drawoutline"); }

void projectblendbrush(uint, int, int, int, int) {}
