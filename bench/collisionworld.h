// Marks the collision faces of every leaf of the world (the low six bits of
// its visibility byte) as the geometry build does, without the renderer: a
// face collides where the octree says it can be clipped against. For the
// collision benchmark and the physics tests, whose worlds never see a
// geometry build.
#pragma once

#include "engine/world/world.h"

inline void markcollisionfaces(cube *block, const ivec3 &origin, int size)
{
    pushancestor(block);
    for(int i = 0; i < 8; i++)
    {
        cube &c = block[i];
        ivec3 o(i, origin.x, origin.y, origin.z, size);
        if(c.childblock)
        {
            markcollisionfaces(c.childblock, o, size / 2);
            continue;
        }
        int vis = 0;
        if(!isempty(c))
            for(int f = 0; f < 6; f++)
                if(faceclass(c, f, o, size) & 2) vis |= 1 << f;
        c.visibility = uchar(vis);
    }
    popancestor();
}

inline void markcollisionfaces() { markcollisionfaces(octreeroot, ivec3(0, 0, 0), mapsize / 2); }
