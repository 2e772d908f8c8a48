// World state: the size settings, the hooks through which the world reaches
// the subsystems above it, and the octree's whole-world helpers.
#include "engine/world/world.h"
#include "engine/script/script.h"

INTVARF(mapversion, 1, 33, 0, IDF_OVERRIDE);
INTVARF(mapscale, 1, 0, 0, IDF_OVERRIDE);
INTVARF(mapsize, 1, 0, 0, IDF_OVERRIDE);

int getmapsize() { return mapsize; }

void (*stopentitysoundshook)(int index) = nullptr;
void (*clearemittershook)() = nullptr;
void (*freednodeentitieshook)() = nullptr;
bool (*particleentinfohook)(const worldentity &e, char *buf) = nullptr;

// What the world asks of the subsystems above it does nothing until they
// set their hooks.
void (*rebuildgeometryhook)(bool full) = nullptr;

bool nogeometry = false;

void rebuildgeometry(bool full)
{
    if(rebuildgeometryhook && !nogeometry) rebuildgeometryhook(full);
}

// Empty functions stand in rather than null pointers, so these hooks can be called before their
// owner sets them.
vertexarrayhooks vahooks =
{
    [](vertexarray *, bool) {},
    [](const vertexarray *) { return false; },
    [](vertexarray *) {},
    [](const vertexarray *) { return false; },
    [](vertexarray *, nodeentities *) {},
    [](vertexarray *, nodeentities *) {},
    [](vertexarray *, bool) {},
};

entitylighthooks entlighthooks =
{
    [](int) {},
    [](worldentity &, float) {},
};

entitymodelhooks entmodelhooks =
{
    [](int) -> model * { return nullptr; },
    [](const char *) -> model * { return nullptr; },
    [](model *, vec3 &center, vec3 &radius) { center = radius = vec3(0, 0, 0); },
    [](model *, vec3 &center, vec3 &radius) { center = radius = vec3(0, 0, 0); },
};

float (*playeryawhook)() = []() { return 0.0f; };
bool (*sendremiphook)() = []() { return true; };

void presplitworld(cube *block, int size)
{
    if(size <= PRESPLITSIZE) return;
    for(int i = 0; i < 8; i++)
    {
        cube &c = block[i];
        // Only empty or solid passes down to the new children, not the leaf's material or
        // textures, which suits the uniform leaves of a fresh block.
        if(!c.childblock) c.childblock = newchildren(isempty(c) ? FACE_EMPTY : FACE_SOLID, 0);
        presplitworld(c.childblock, size / 2);
    }
}

bool octantempty(const cube &c)
{
    if(!c.childblock) return isempty(c);
    // A parent's own face words say nothing here: remipnode leaves them solid on nodes that keep
    // their children.
    for(int i = 0; i < 8; i++) if(!octantempty(c.childblock[i])) return false;
    return true;
}

void blankoctree()
{
    freechildren(octreeroot);
    // Trimming comes after the old tree is freed, when its blocks are back in the pool.
    trimnodepool();
    octreeroot = newchildren(FACE_EMPTY, 0);
    // Children 0 to 3 have the z bit clear, so they form the lower half.
    for(int i = 0; i < 4; i++) solidfaces(octreeroot[i]);
    if(mapsize > PRESPLITSIZE) presplitworld(octreeroot, mapsize / 2);
}

int64_t enlargegrowth()
{
    int64_t growth = 1, size = int64_t(mapsize) * 2;
    // Counts one block for each node above 4096 in the doubled world, the old tree's octant
    // included, so this is an upper bound. From 8192 it gives 1 + 8 = 9.
    for(int64_t edge = size / 2; edge > PRESPLITSIZE; edge /= 2) growth += (size / edge) * (size / edge) * (size / edge);
    return growth;
}

bool enlargeoctree()
{
    // Refuses to double 65536, the largest size.
    if(mapsize > 65535) return false;
    mapscale++;
    mapsize *= 2;
    cube *old = octreeroot;
    octreeroot = newchildren(FACE_EMPTY, 0);
    // The old root becomes octant 0 at the origin, so existing coordinates stay valid.
    octreeroot[0].childblock = old;
    for(int i = 1; i < 4; i++) solidfaces(octreeroot[i]);
    if(mapsize > PRESPLITSIZE) presplitworld(octreeroot, mapsize / 2);
    return true;
}
