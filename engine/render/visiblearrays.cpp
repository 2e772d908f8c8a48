// Visible vertex arrays of a view. (Being built: for now nothing is found.)
#include "engine/render/passesimpl.h"

vertexarray *visiblelist = nullptr, *reflectedlist = nullptr;

void collectvisibleregions(bool cull)
{
    if(cull) makefrustum();
    visiblelist = nullptr;
    notepass("collectvisibleregions");
}

bool boxoccluded(const ivec3 &o, const ivec3 &size)
{
    (void)o; (void)size;
    return false;
}
