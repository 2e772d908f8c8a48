// Sampling a face's lightmap. Until lightmaps are baked from the lights, a
// face gets one flat lightmap sized from its extent in the face's plane, of
// a colour taken from where it lies, and a hook (for tests) picks the
// outcome the sampler reports.
#include "engine/light/lightmaps.h"
#include "engine/world/world.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int (*surfacelightmapoutcome)(lightworker &w) = nullptr;

enum { STANDINMAXTEXELS = 128 };

bool gatherlights(lightworker &w, const ivec3 &origin, int size, const vec3 *pos, const vec3 *normals, int count,
                  slot *s, vslot &vs)
{
    w.lights.setsize(0);
    return count >= 3;
}

int buildsurfacelightmap(lightworker &w, const vec4 *planes, int numplanes, const vec3 *pos, const vec3 *normals,
                         int count, facevert *verts)
{
    if(count < 3) return 0;
    // The lightmap's columns and rows run along the face's two other axes.
    const vec4 &p = planes[0];
    int d = fabsf(p.x) >= fabsf(p.y) && fabsf(p.x) >= fabsf(p.z) ? 0 : (fabsf(p.y) >= fabsf(p.z) ? 1 : 2);
    int ua = columnaxis[d], va = rowaxis[d];
    float umin = pos[0][ua], umax = umin, vmin = pos[0][va], vmax = vmin;
    for(int i = 1; i < count; i++)
    {
        umin = std::min(umin, pos[i][ua]);
        umax = std::max(umax, pos[i][ua]);
        vmin = std::min(vmin, pos[i][va]);
        vmax = std::max(vmax, pos[i][va]);
    }
    auto texels = [](float extent) { return std::min(int(extent / lightprecision) + 1, int(STANDINMAXTEXELS)); };
    w.w = texels(umax - umin);
    w.h = texels(vmax - vmin);
    int outcome = surfacelightmapoutcome ? surfacelightmapoutcome(w) : 4;
    w.w = std::max(1, std::min(w.w, int(STANDINMAXTEXELS)));
    w.h = std::max(1, std::min(w.h, int(STANDINMAXTEXELS)));
    // Without a blend layer there is no alpha to vary.
    if(!(w.type & LM_ALPHA) && (outcome == 3 || outcome == 5)) outcome = 4;
    if(outcome <= 0 || outcome > 5) return 0;
    if(w.stopping || !reservelightresult(w)) return 0;
    uchar colour[3];
    uint h = uint(pos[0].x * 7 + pos[0].y * 131 + pos[0].z * 1031) * 2654435761u + uint(w.orient) * 40503u;
    for(int k = 0; k < 3; k++) colour[k] = uchar(64 + ((h >> (8 * k)) & 0x7F));
    int n = w.w * w.h;
    for(int i = 0; i < n; i++)
    {
        uchar *t = w.colourbuf + i * w.bpp;
        memcpy(t, colour, 3);
        if(w.bpp == 4) t[3] = outcome == 3 ? 0 : (outcome == 4 ? 255 : uchar(i * 255 / std::max(n - 1, 1)));
    }
    if(w.normalbuf)
        for(int i = 0; i < n; i++)
        {
            w.normalbuf[3 * i] = w.normalbuf[3 * i + 1] = 128;
            w.normalbuf[3 * i + 2] = 255;
        }
    // Vertices on texel centres, in 1/128 texel from the lightmap's corner.
    for(int i = 0; i < count; i++)
    {
        float su = umax > umin ? (pos[i][ua] - umin) / (umax - umin) : 0;
        float sv = vmax > vmin ? (pos[i][va] - vmin) / (vmax - vmin) : 0;
        verts[i].u = ushort(su * (w.w - 1) * 128 + 64);
        verts[i].v = ushort(sv * (w.h - 1) * 128 + 64);
    }
    return outcome;
}
