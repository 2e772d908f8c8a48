// The world editor as the rest of the engine sees it.
#pragma once

#include "foundation/geom.h"

struct stream;
struct mapentity;

// 1 while edit mode is on.
extern int editing;
// The editor's multiplayer guard (1: some edits refuse in multiplayer).
extern int nompedit;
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
// A lookup into the blend map of its own for each lightmap worker; freeing
// clears the pointer.
struct blendlookup;
blendlookup *newblendlookup();
void freeblendlookup(blendlookup *&lookup);

// The edit selection: the box o .. o + s * grid, the face orient under the
// cursor, and the sub-selection of that face in half cells.
struct selinfo
{
    int corner;
    int cx, cxs, cy, cys;
    ivec3 o, s;
    int grid, orient;
};
extern selinfo editsel;

// True when an edit must not run: outside edit mode (with message "operation
// only allowed in edit mode"), or when the selection is out of view unless
// skipview or entities are selected.
bool editdenied(bool skipview, bool message);
// Drops the edit selection and its drag state and the entity selection.
void cancelsel();
// Switches edit mode; unforced switches ask checkedittoggle first.
void switcheditmode(bool force);

// One record of the undo and redo lists. Entity records carry numents
// entries of an index and the entity as it was.
struct entundoentry
{
    int index;
    mapentity *ent() { return reinterpret_cast<mapentity *>(data); }
    const mapentity *ent() const { return reinterpret_cast<const mapentity *>(data); }
    alignas(4) unsigned char data[24];
};
static_assert(sizeof(entundoentry) == 28, "an entity undo entry is 28 bytes");
struct undoblock
{
    undoblock *prev, *next;
    int size;       // bytes the undo limit counts
    int timestamp;
    int numents;    // entity entries that follow the header
    entundoentry *ents() { return reinterpret_cast<entundoentry *>(this + 1); }
};
// A new entity record with room for n entries (not yet pushed).
undoblock *newentundo(int n);
void freeundo(undoblock *u);
// Appends the record to the undo list, drops the redo list and prunes the
// oldest records beyond the undo limit.
void pushundo(undoblock *u);
// Drops the oldest undo records until their total is at most limit bytes, and
// every redo record; 0 frees everything.
void trimundos(int limit);
int undocount();
int redocount();

// The blend map follows the world: reset, doubled (old map in the first
// quarter), shrunk to one octant.
void emptyblendmap();
void growblendmap();
void cropblendmap(int octant);
// Textures used lately (vslot indices); a new map empties it.
void clearrecenttextures();

// Intersects the ray from the player with the plane where coordinate axis is
// offset; on the first step stores handle = hit - entity position. The point
// is hit - handle; unchanged (false) for a parallel ray.
bool dragplane(const vec3 &entpos, const vec3 &ray, int axis, float offset, vec3 &handle, vec3 &point, bool first);
// Outlines of the six faces of a box, and of one face.
void drawboxoutline(const vec3 &corner, const vec3 &size, float scale = 1);
void drawfaceoutline(int orient, const vec3 &corner, const vec3 &size);

// Per GUI frame: adds the texture page's window while it is open (none yet).
void addtexturegui();

// --- What the HUD shows of the editor ----------------------------------------------
// The selection's child count (negative: the fraction 1/n of a cube) and the
// material under it (-1 none).
extern int selchildcount, selchildmat;
// In edit mode, in the 3D view: the blend brush at the cursor, then the edit
// cursor, the selection and the entity boxes.
void drawblendbrush();
void drawselection();
// The panel of recently used textures over a w x h canvas (2D).
void drawtexturepanel(int w, int h);
