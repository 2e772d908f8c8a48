// What the map-file tests share: a private home folder with the generated
// maps, a dump of the loaded map in the generator's format, and a small
// writer of hand-made map files.
#pragma once

#include "engine/world/world.h"
#include "engine/map/map.h"
#include "foundation/stream.h"

#include <string>
#include <vector>

// The home folder of this test program, with the generator's maps written
// into its packages/base once.
const std::string &maphome();
// The current map as lines: world, entities, vslots, texture history,
// octree nodes with their faces, lightmap pages, section sizes.
std::vector<std::string> dumpmap();
// Whether a console line holds text.
bool consolehas(const char *text);
// Lines of a text file.
std::vector<std::string> readlines(const std::string &path);

// Little-endian bytes of a hand-made map.
struct mapbytes
{
    std::vector<uchar> b;
    void byte(int v) { b.push_back(uchar(v)); }
    void u16(int v) { byte(v); byte(v >> 8); }
    void i32(int v) { u16(v); u16(v >> 16); }
    void f32(float f) { int i; memcpy(&i, &f, 4); i32(i); }
    void text(const char *s) { while(*s) byte(*s++); }
    // A version 33 header and the sections up to the entities.
    void header(int version, int worldsize, int numents, int numvars = 0, int numvslots = 0, int lightmaps = 0);
    // Game data and an empty texture history of a version 16+ map of this game.
    void gamedata();
    // 8 empty root children of version 32+.
    void emptytree();
};
// Writes bytes gzipped into the home folder as packages/base/NAME.ogz.
void writemap(const char *name, const std::vector<uchar> &bytes);
// Writes raw (not gzipped) bytes into the home folder.
void writeraw(const char *path, const std::vector<uchar> &bytes);
// A small valid map loaded as "the previous map" of a refusal test.
void loadbasemap();
// Blocks of 8 nodes of the tree below a block, the block included (what
// the loader weighs against the block limit).
int treeblocks(const cube *block);
