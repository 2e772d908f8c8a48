// Visible vertex arrays of a view. No vertex array is built yet, so nothing
// is found; the walk only marks the frame's pass trace.
#include "engine/render/render.h"

void collectvisibleregions()
{
    makefrustum();
    notepass("collectvisibleregions");
}
