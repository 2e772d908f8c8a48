// Face surface records: cleared before lighting anew, and the upgrades that
// old maps need. Also the light cache, which lists the lights that can reach
// each column of the world, and the light stored in map entities.
#include "engine/light/lightmapsimpl.h"
#include "engine/world/world.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/model/model.h"

#include <algorithm>
#include <cstring>

void clearsurfacelightmaps(cube *block)
{
    for(int i = 0; i < 8; i++)
    {
        cube &c = block[i];
        if(c.extension) for(int o = 0; o < 6; o++)
        {
            facesurface &s = c.extension->facesurfaces[o];
            if(!s.lmid[0] && !s.lmid[1] && !(s.vertinfo & ~0x20)) continue;
            s.lmid[0] = s.lmid[1] = 0;
            int n = surfacevertcount(s);
            s.vertinfo = uchar(n | 0x20);
            if(!n) continue;
            if(!(c.mergedfaces & (1 << o))) { s.vertinfo = 0x20; continue; }
            facevert *v = &c.extension->facevertices()[s.firstvert];
            for(int k = 0; k < n; k++) v[k].u = v[k].v = v[k].normal = 0;
        }
        if(c.childblock) clearsurfacelightmaps(c.childblock);
    }
}

// Maps below version 26 numbered the reserved lightmaps differently; the ids
// they store need nothing more now.
void fixlightmapslots() {}

// Maps below version 32 lit blended quads with one triangle hidden as
// quads; they become the exposed triangle, when two corners of the quad
// share their lightmap coordinates.
static void fixblendface(cube &c, int o, const ivec3 &origin, int size)
{
    facesurface &s = c.extension->facesurfaces[o];
    if(surfacevertcount(s) != 4 || (s.lmid[0] <= 5 && s.lmid[1] <= 5)) return;
    int vis = faceexposed(c, o, origin, size, MAT_ALPHA, MAT_ALPHA);
    if(!vis || vis == 3) return;
    facevert *v = &c.extension->facevertices()[s.firstvert];
    static const int pairs[4][2] = { { 0, 1 }, { 0, 3 }, { 1, 2 }, { 2, 3 } };
    bool shared = false;
    for(const auto &p : pairs) if(v[p[0]].u == v[p[1]].u && v[p[0]].v == v[p[1]].v) { shared = true; break; }
    if(!shared) return;
    bool second = (s.vertinfo & 0x80) != 0;
    if(vis & 4)
    {
        facevert first = v[0];
        for(int k = 0; k < 3; k++) v[k].x = v[k + 1].x, v[k].y = v[k + 1].y, v[k].z = v[k + 1].z;
        v[3].x = first.x, v[3].y = first.y, v[3].z = first.z;
        if(second) for(int k = 0; k < 4; k++) v[4 + k].x = v[k].x, v[4 + k].y = v[k].y, v[4 + k].z = v[k].z;
    }
    s.vertinfo = uchar((s.vertinfo & ~0x0F) | 3);
    facevert set2[4];
    if(second) memcpy(set2, &v[4], sizeof(set2));
    static const int keep[2][3] = { { 0, 1, 2 }, { 0, 2, 3 } };
    const int *k = keep[vis & 2 ? 1 : 0];
    facevert set1[3] = { v[k[0]], v[k[1]], v[k[2]] };
    memcpy(v, set1, sizeof(set1));
    if(second) for(int j = 0; j < 3; j++) v[3 + j] = set2[k[j]];
}

static void fixblendsubtree(cube *block, const ivec3 &origin, int size)
{
    pushancestor(block);
    for(int i = 0; i < 8; i++)
    {
        cube &c = block[i];
        ivec3 o(origin.x + (i & 1) * size, origin.y + ((i >> 1) & 1) * size, origin.z + ((i >> 2) & 1) * size);
        if(c.childblock) fixblendsubtree(c.childblock, o, size / 2);
        else if(c.extension)
            for(int f = 0; f < 6; f++) if(!(c.mergedfaces & (1 << f))) fixblendface(c, f, o, size);
    }
    popancestor();
}

void fixblendsurfaces()
{
    if(octreeroot) fixblendsubtree(octreeroot, ivec3(0, 0, 0), mapsize / 2);
}

// --- Light cache -------------------------------------------------------------------------
// Columns of the world seen from above, 2^lightcachesize units square, each
// with the indices of the light entities whose square of reach touches it.
struct lightcacheentry
{
    int x = -1, y = -1;
    growarray<int> lights;
};

enum { LIGHTCACHESIZE = 1024 };
static lightcacheentry lightcache[LIGHTCACHESIZE];

static lightcacheentry &lightcacheentryof(int cx, int cy)
{
    uint h = uint(cx ^ cy);
    return lightcache[((h >> 5) + (h << 5)) & (LIGHTCACHESIZE - 1)];
}

static void emptylightcacheentry(lightcacheentry &entry)
{
    entry.x = -1;
    entry.lights.setsize(0);
}

const growarray<int> &lookuplightcache(int x, int y)
{
    int cx = x >> lightcachesize, cy = y >> lightcachesize;
    lightcacheentry &entry = lightcacheentryof(cx, cy);
    if(entry.x == cx && entry.y == cy) return entry.lights;
    entry.lights.setsize(0);
    float cellsize = float(1 << lightcachesize);
    float minx = cx * cellsize, maxx = (cx + 1) * cellsize, miny = cy * cellsize, maxy = (cy + 1) * cellsize;
    const growarray<worldentity *> &ents = mapentities();
    for(int i = 0; i < ents.length(); i++)
    {
        const worldentity &e = *ents[i];
        if(e.type != ET_LIGHT) continue;
        int r = e.attr1;
        if(r > 0 && (minx > e.o.x + r || maxx < e.o.x - r || miny > e.o.y + r || maxy < e.o.y - r)) continue;
        entry.lights.add(i);
    }
    entry.x = cx;
    entry.y = cy;
    return entry.lights;
}

void clearlightcache(int index)
{
    const growarray<worldentity *> &ents = mapentities();
    const worldentity *light = index >= 0 && index < ents.length() ? ents[index] : nullptr;
    // A light of unlimited reach (radius 0 or below) is listed in every cell.
    if(!light || light->attr1 <= 0)
    {
        for(lightcacheentry &entry : lightcache) emptylightcacheentry(entry);
        return;
    }
    int r = light->attr1;
    int x0 = lightcachecoord(std::max(0.0f, light->o.x - r)) >> lightcachesize;
    int x1 = lightcachecoord(std::min(light->o.x + r, float(mapsize - 1))) >> lightcachesize;
    int y0 = lightcachecoord(std::max(0.0f, light->o.y - r)) >> lightcachesize;
    int y1 = lightcachecoord(std::min(light->o.y + r, float(mapsize - 1))) >> lightcachesize;
    // The cells of the square that an entry holds are the entries whose cell
    // lies in it: one pass over the entries however large the square.
    for(lightcacheentry &entry : lightcache)
        if(entry.x >= x0 && entry.x <= x1 && entry.y >= y0 && entry.y <= y1) emptylightcacheentry(entry);
}

// --- Entity light -----------------------------------------------------------------------

void computeentitylight(worldentity &e, float height)
{
    float minambient = 0;
    switch(e.type)
    {
        case ET_LIGHT: return;
        case ET_MAPMODEL:
            if(model *m = modelbyname(nullptr, e.attr2))
            {
                needbounds(m);
                height = (m->bbradius.z + m->bbextend.z + m->bbcenter.z) * 0.75f;
            }
            break;
        default:
            if(e.type > ET_SPOTLIGHT) minambient = 0.4f;
            break;
    }
    lightatpoint(vec3(e.o.x, e.o.y, e.o.z + height), e.light.color, e.light.dir, false, &e, minambient);
}
