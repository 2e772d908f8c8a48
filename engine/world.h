// World state: the size of the world and the links between entities and octree
// nodes.
#pragma once

struct cube;

// Base-2 logarithm and edge of the world (mapsize = 1 << mapscale).
extern int mapscale, mapsize;
int getmapsize();

// Drops the entity lists of a node before its extension is freed.
void dropnodeentities(cube &c);
