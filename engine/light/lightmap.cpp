// Lightmaps and face surfaces. For now only the default surfaces that new
// leaves get.
#include "engine/light/light.h"
#include "engine/world/world.h"

#include <cstring>

void defaultsurfaces(cube &c)
{
    cubeextra *ext = c.extension ? c.extension : reservecubeextra(c, 0);
    for(int o = 0; o < 6; o++) ext->facesurfaces[o] = makesurface(SURFACE_DEFAULT);
}


void setsurface(cube &c, int orient, const facesurface &surf, const facevert *verts, int count)
{
    // Faces keep their vertices in orientation order behind the header.
    facesurface surfs[6];
    facevert old[6 * 16];
    int total = 0;
    if(c.extension)
    {
        memcpy(surfs, c.extension->facesurfaces, sizeof(surfs));
        for(int o = 0; o < 6; o++)
        {
            int n = o == orient ? 0 : surfacevertcount(surfs[o]);
            if(n && surfs[o].firstvert + n <= c.extension->vertexcapacity)
                memcpy(&old[o * 16], &c.extension->facevertices()[surfs[o].firstvert], n * sizeof(facevert));
            else if(o != orient) surfs[o].vertinfo &= ~0x0F;
            total += o == orient ? 0 : surfacevertcount(surfs[o]);
        }
    }
    else for(int o = 0; o < 6; o++) surfs[o] = makesurface(SURFACE_DEFAULT);
    count = clampvalue(count, 0, 15);
    surfs[orient] = surf;
    surfs[orient].vertinfo = uchar((surf.vertinfo & ~0x0F) | count);
    if(count) memcpy(&old[orient * 16], verts, count * sizeof(facevert));
    total += count;
    cubeextra *ext = makecubeextra(c.extension, total);
    int next = 0;
    for(int o = 0; o < 6; o++)
    {
        int n = surfacevertcount(surfs[o]);
        surfs[o].firstvert = uchar(n ? next : 0);
        if(n) memcpy(&ext->facevertices()[next], &old[o * 16], n * sizeof(facevert));
        next += n;
    }
    memcpy(ext->facesurfaces, surfs, sizeof(surfs));
    swapcubeextra(c, ext);
}

// No light cache is computed yet (stored pages and visibility sets: lightstore.cpp).
void clearlightcache(int index) { (void)index; }
void computeentitylight(worldentity &e, float height) { (void)e; (void)height; }

// No lightmap workers run until the lightmapper lands.
int lightworkersrunning = 0;
