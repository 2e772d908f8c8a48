// Environment maps. Until they are collected from the map's entities and
// rendered, every face takes the sky's (id 0) and there is nothing to build.
#include "engine/shader/shader.h"
#include "engine/script/script.h"

INTVAR(envmapradius, 0, 128, 10000);

ushort faceenvmap(int orient, int x, int y, int z, int size)
{
    (void)orient; (void)x; (void)y; (void)z; (void)size;
    return 0;
}

void collectenvmaps() {}
void makeenvmaps() {}
