// Octree walks: the node at a point, the neighbour across a face, the material
// at a point, counting and freeing subtrees, and a parent's side textures.
//
// The world's scale can come from a map file, so every walk takes its bit
// numbers from worldscale(), which keeps shifts within 0..30, and stops
// descending at edge 1 even when a malformed tree goes deeper.
#include "engine/world/world.h"
#include "engine/script/script.h"

cube *ancestorstack[ANCESTORMAX];
int ancestordepth = -1;

ivec3 lookuporigin(0, 0, 0);
int lookupsize = 0;

static inline int worldscale() { return clampvalue(mapscale, 1, 30); }

cube &findcube(int x, int y, int z, int size, ivec3 *origin, int *edge)
{
    int scale = worldscale(), limit = (1 << scale) - 1;
    x = clampvalue(x, 0, limit);
    y = clampvalue(y, 0, limit);
    z = clampvalue(z, 0, limit);
    uint want = size < 0 ? 0u - uint(size) : uint(size);
    int bit = scale - 1;
    cube *c = &octreeroot[octaindex(x, y, z, bit)];
    while(!(want >> bit) && bit > 0)
    {
        if(!c->childblock)
        {
            if(size <= 0) break;
            splitcube(*c, true, true);
        }
        bit--;
        c = &c->childblock[octaindex(x, y, z, bit)];
    }
    if(origin)
    {
        int mask = ~((1 << bit) - 1);
        *origin = ivec3(x & mask, y & mask, z & mask);
    }
    if(edge) *edge = 1 << bit;
    return *c;
}

cube &findneighbour(cube &c, int o, const ivec3 &origin, int size, ivec3 &norigin, int &nsize)
{
    return findneighbour(c, o, origin, size, norigin, nsize, nullptr);
}

cube &findneighbour(cube &c, int o, const ivec3 &origin, int size, ivec3 &norigin, int &nsize, const ancestorpath *path)
{
    cube *const *stack = path ? path->blocks : ancestorstack;
    int pathdepth = path ? path->depth : ancestordepth;
    int d = dimension(o);
    norigin = origin;
    nsize = size;
    if(size <= 0 || mapsize <= 0) return c;
    norigin[d] += dimcoord(o) ? size : -size;
    uint diff = uint(origin[d] ^ norigin[d]);
    if(diff >= uint(mapsize)) return c;

    int scale = worldscale(), b;
    cube *block;
    if(pathdepth < 0)
    {
        block = octreeroot;
        b = scale - 1;
    }
    else
    {
        // Any block on the path at or above the one that holds both nodes will
        // do; entries past the stack's room were never stored.
        int depth = pathdepth < ANCESTORMAX ? pathdepth : ANCESTORMAX - 1;
        int k = 31 - __builtin_clz(diff), top = scale - depth, j = top > k + 1 ? top : k + 1;
        if(j > scale) j = scale;
        block = stack[scale - j];
        b = j - 1;
    }
    cube *n = &block[octaindex(norigin.x, norigin.y, norigin.z, b)];
    while(!(size >> b) && n->childblock && b > 0)
    {
        b--;
        n = &n->childblock[octaindex(norigin.x, norigin.y, norigin.z, b)];
    }
    int mask = ~((1 << b) - 1);
    norigin = ivec3(norigin.x & mask, norigin.y & mask, norigin.z & mask);
    nsize = 1 << b;
    return *n;
}

ushort materialat(const vec3 &p)
{
    // Truncation toward zero: -0.5 still reads the leaf at 0. The range check
    // comes first so that no float is converted out of int range.
    float limit = float(mapsize);
    if(!(p.x > -1.0f && p.x < limit && p.y > -1.0f && p.y < limit && p.z > -1.0f && p.z < limit)) return 0;
    int x = int(p.x), y = int(p.y), z = int(p.z);
    if(uint(x) >= uint(mapsize) || uint(y) >= uint(mapsize) || uint(z) >= uint(mapsize)) return 0;
    int bit = worldscale() - 1;
    const cube *c = &octreeroot[octaindex(x, y, z, bit)];
    while(c->childblock && bit > 0)
    {
        bit--;
        c = &c->childblock[octaindex(x, y, z, bit)];
    }
    return c->material;
}

int countnodes(const cube &c)
{
    int n = 1;
    if(c.childblock) for(int i = 0; i < 8; i++) n += countnodes(c.childblock[i]);
    return n;
}

void freecube(cube &c, bool fix, int depth)
{
    c.material = 0;
    c.visibility = 0;
    c.mergedfaces = 0;
    if(c.extension)
    {
        if(c.extension->geometry)
        {
            vahooks.free(c.extension->geometry, true);
            c.extension->geometry = nullptr;
        }
        c.extension->tjointstart = -1;
        dropnodeentities(c);
        freecubeextra(c);
    }
    if(!c.childblock) return;
    uint filled = 0;
    for(int i = 0; i < 8; i++)
    {
        freecube(c.childblock[i], fix, depth + 1);
        filled |= c.childblock[i].facewords[0];
    }
    if(fix)
    {
        for(int o = 0; o < 6; o++) c.facevslots[o] = childsidetexture(c, o);
        // A parent with anything in it must not read as empty.
        if(depth > 0 && filled) c.facewords[0] = FACE_SOLID;
    }
    freenodeblock(c.childblock);
    c.childblock = nullptr;
    nodeblocks--;
}

void freechildren(cube *block)
{
    if(!block) return;
    for(int i = 0; i < 8; i++) freecube(block[i], false, 0);
    freenodeblock(block);
    nodeblocks--;
}

ushort childsidetexture(const cube &c, int o)
{
    if(!c.childblock) return c.facevslots[o];
    int d = dimension(o), behind = 1 << depthaxis[d];
    ushort seen[4];
    int n = 0;
    for(int r = 0; r < 2; r++) for(int col = 0; col < 2; col++)
    {
        int i = (dimcoord(o) << depthaxis[d]) | (r << rowaxis[d]) | (col << columnaxis[d]);
        const cube *ch = &c.childblock[i];
        if(isempty(*ch))
        {
            ch = &c.childblock[i ^ behind];
            if(isempty(*ch)) continue;
        }
        ushort v = ch->facevslots[o];
        if(v) for(int k = 0; k < n; k++) if(seen[k] == v) return v;
        seen[n++] = v;
    }
    if(!n) return 1;
    for(int k = n - 1; k >= 1; k--) if(seen[k] > 0) return seen[k];
    return seen[0];
}

void printcube()
{
    cube &c = findcube(lookuporigin.x, lookuporigin.y, lookuporigin.z, 0, &lookuporigin, &lookupsize);
    consoleprint(CON_DEBUG, "= %p = (%d, %d, %d) @ %d", (void *)&c, lookuporigin.x, lookuporigin.y, lookuporigin.z, lookupsize);
    consoleprint(CON_DEBUG, " x  %.8x", c.facewords[0]);
    consoleprint(CON_DEBUG, " y  %.8x", c.facewords[1]);
    consoleprint(CON_DEBUG, " z  %.8x", c.facewords[2]);
}
SCRIPTCOMMAND("printcube", "", printcube);
