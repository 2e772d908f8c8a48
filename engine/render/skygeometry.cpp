// Sky geometry of the view for the sky renderer. (Being built.)
#include "engine/render/passesimpl.h"

int drawnsky = 0, drawnexplicitsky = 0, drawnskyfaces = 0, drawnskyclip = 0x7FFFFFFF;

bool drawskygeometry(bool explicitonly)
{
    (void)explicitonly;
    drawnsky = drawnexplicitsky = drawnskyfaces = 0;
    drawnskyclip = 0x7FFFFFFF;
    return false;
}
