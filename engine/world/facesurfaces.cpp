// Face surface records: the lightmap ids and vertex runs that a node keeps
// for its six faces in its extension, set by the map reader, the geometry
// builder, face merging and lighting.
#include "engine/world/world.h"

#include <cstring>

void defaultsurfaces(cube &c)
{
    // An edit world keeps no surfaces: its nodes stay without extensions.
    if(nogeometry) return;
    cubeextra *ext = c.extension ? c.extension : reservecubeextra(c, 0, false);
    for(int o = 0; o < 6; o++) ext->facesurfaces[o] = makesurface(SURFACE_DEFAULT);
}

int surfacevertrun(const facesurface &s) { return (s.vertinfo & 0x80 ? 2 : 1) * surfacevertcount(s); }

void setsurface(cube &c, int orient, const facesurface &surf, const facevert *verts, int count)
{
    int start = 0;
    if(!c.extension) reservecubeextra(c, count, true);
    else
    {
        cubeextra *ext = c.extension;
        facesurface *faces = ext->facesurfaces;
        int before = 0, prevend = 0, after = 0, nextstart = -1;
        for(int o = 0; o < orient; o++) if(int n = surfacevertrun(faces[o]))
        {
            before += n;
            prevend = faces[o].firstvert + n;
        }
        for(int o = orient + 1; o < 6; o++) if(int n = surfacevertrun(faces[o]))
        {
            after += n;
            if(nextstart < 0) nextstart = faces[o].firstvert;
        }
        if(nextstart < 0) nextstart = ext->vertexcapacity;
        if(count <= nextstart - prevend) start = prevend;
        else
        {
            // Pack the runs in face order around the new one, in a new
            // extension sized exactly to them when the node's is too small.
            start = before;
            int need = before + count + after;
            cubeextra *dst = ext;
            if(need > ext->vertexcapacity)
            {
                dst = makecubeextra(ext, need);
                memcpy(dst->facesurfaces, faces, sizeof(dst->facesurfaces));
            }
            if(prevend != before || dst != ext)
            {
                for(int o = 0, next = 0; o < orient; o++) if(int n = surfacevertrun(faces[o]))
                {
                    memmove(&dst->facevertices()[next], &ext->facevertices()[faces[o].firstvert], n * sizeof(facevert));
                    dst->facesurfaces[o].firstvert = uchar(next);
                    next += n;
                }
            }
            if(after && (nextstart < before + count || dst != ext))
            {
                for(int o = 5, end = need; o > orient; o--) if(int n = surfacevertrun(faces[o]))
                {
                    end -= n;
                    memmove(&dst->facevertices()[end], &ext->facevertices()[faces[o].firstvert], n * sizeof(facevert));
                    dst->facesurfaces[o].firstvert = uchar(end);
                }
            }
            if(dst != ext) swapcubeextra(c, dst);
        }
    }
    cubeextra *ext = c.extension;
    ext->facesurfaces[orient] = surf;
    ext->facesurfaces[orient].firstvert = uchar(start);
    if(verts && count) memcpy(&ext->facevertices()[start], verts, count * sizeof(facevert));
}

void setsurfaces(cube &c, const facesurface *surfs, const facevert *verts, int count)
{
    cubeextra *ext = reservecubeextra(c, count, false);
    memcpy(ext->facesurfaces, surfs, sizeof(ext->facesurfaces));
    if(count) memcpy(ext->facevertices(), verts, size_t(count) * sizeof(facevert));
}
