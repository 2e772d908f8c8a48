// The world editor as the rest of the engine sees it.
#pragma once

// 1 while edit mode is on.
extern int editing;
// Per frame: repeated blend-map painting while it is held.
void editframe();
// GL reset: deletes the blend brushes' textures.
void freeblendbrushtextures();

// --- What map files carry of the editor -------------------------------------------
#include "foundation/tools.h"

struct stream;

// Recently used vslot indices, stored in map files.
extern growarray<ushort> texmru;
// Until the blend map lands, its map-file section is kept as read.
extern bytevector blendmapdata;
bool hasblendmap();
// Reads a blend-map section for a world of edge worldsize, appending its bytes
// to raw; false when it is cut short or malformed.
bool readblendsection(stream &f, int worldsize, bytevector &raw);
// Takes the section read by readblendsection (raw is emptied).
void takeblendmap(bytevector &raw);
// Empties the blend map (map reset).
void emptyblendmap();
