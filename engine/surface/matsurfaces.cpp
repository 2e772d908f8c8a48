// Material surfaces before drawing. Nothing draws them yet, so there is
// nothing to prepare.
#include "engine/surface/surface.h"

void preparematsurfaces(vertexarray *va, int count)
{
    (void)va;
    (void)count;
}
