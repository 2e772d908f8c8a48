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

void rebuildgeometry(bool full)
{
    if(rebuildgeometryhook) rebuildgeometryhook(full);
}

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
        if(!c.childblock) c.childblock = newchildren(isempty(c) ? FACE_EMPTY : FACE_SOLID, 0);
        presplitworld(c.childblock, size / 2);
    }
}

bool octantempty(const cube &c)
{
    if(!c.childblock) return isempty(c);
    for(int i = 0; i < 8; i++) if(!octantempty(c.childblock[i])) return false;
    return true;
}
