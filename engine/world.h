// World state: the size of the world and the links between entities and octree
// nodes.
#pragma once

struct cube;

// Base-2 logarithm and edge of the world (mapsize = 1 << mapscale).
extern int mapscale, mapsize;
int getmapsize();

// Drops the entity lists of a node before its extension is freed.
void dropnodeentities(cube &c);

// Makes a new empty world of edge 1 << scale (scale clamped to 10..16); false
// when refused. Start-up makes the first world with it.
bool blankmap(int scale, bool force, const char *name, bool runmapsettings);
