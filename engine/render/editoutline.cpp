// The edit outline of the world. Not drawn yet; the pass marks the frame's trace.
#include "engine/render/render.h"
#include "engine/render/passesimpl.h"
#include "engine/script/script.h"

INTVARF(outline, 0, 0, 1, IDF_PERSISTENT);

void drawoutline() { notepass("drawoutline"); }
