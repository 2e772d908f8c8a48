// What the editor's own files share beyond editor.h: the boxes the count of
// an edit takes from the operations that run it, and the editor's state that
// an edit world swaps in and out with the world's.
#pragma once

#include "engine/editor/editor.h"

#include <cstdint>

// --- The boxes of the operations (cubeops.cpp) ---------------------------------------
// The mode a face push takes (a fill or removal of a layer becomes a push of
// the corners when the face sub-selection is not whole cells).
int facepushmode(const selinfo &sel, int mode);
// The one layer a face push of a selection clipped to the world works on;
// border: a new layer would lie past the world's border (nothing runs).
selinfo facepushlayer(const selinfo &sel, int dir, int mode, bool &border);
// Whether that layer lies inside the world (a new layer in front of a deep
// selection may not).
bool facelayerinworld(const selinfo &layer);
// The square a quarter turn works on; false when it would leave the world
// (nothing turns).
bool rotatesquare(const selinfo &sel, selinfo &square);

// The blocks splitting a leaf of edge size at co down to the grid makes
// where the box lo .. hi overlaps it (editor.cpp, for splitblocks).
int64_t leafsplits(const ivec3 &co, int size, const int64_t *lo, const int64_t *hi, int grid);

// --- The walks that invalidate a box (editor.cpp, editrebuild.cpp) ----------------
// What both do to a node of the box once its record is seen to: its entity
// links and t-joints dropped; a leaf's surfaces back to their defaults; a
// unit cube's children (it may hold none) made one solid leaf again. True
// when the walk goes on into its children.
bool dropnodederived(cube &c, int size);

// --- The editor's state of a world (an edit world swaps it) -------------------------
// The held-block count (undo.cpp) and the list of live clipboards
// (clipboard.cpp), exchanged with the values given; the first of that list.
void swapheldblocks(int64_t &held);
void swapclipboardlist(editclipboard *&first, editclipboard *&last);
editclipboard *firstliveclipboard();

// --- The count of an edit (editcount.cpp) -------------------------------------------
// What editworkcount finds of an edit, thing by thing (the benchmark of the
// count prints them beside the time each edit takes).
struct editwork
{
    bool runs = false;             // false: no receiver runs anything of it (the floor alone)
    bool stopped = false;          // the walk stopped once the count passed the cap
    int64_t cells = 0;             // looked up at the grid (a turn's for each quarter turn)
    int64_t under = 0;             // nodes of the world overlapping the cells' box
    int64_t wideleaves = 0, wideinner = 0; // overlapping the box widened by one unit
    int64_t region = 0;            // overlapping the regions rebuilt (the widened box rounded out)
    int64_t splits = 0;            // blocks that looking the cells up adds
    int64_t clipcells = 0, clipblocks = 0; // a paste's clipboard: its cells and the blocks of its trees
    int64_t world = 0;             // a whole-world edit: the world's nodes
    int64_t growth = 0;            // blocks the world may grow by
    int64_t units = 0;             // the count
};
// Fills work (units is editworkcount's answer); false when the walk stopped
// past the cap.
bool editworkparts(const editop &e, const editclipboard *clip, int64_t cap, editwork &work);

// --- Edit worlds (editworld.cpp) -----------------------------------------------------
// Runs body with the edit world standing in for the world, as each call of
// the edit world API runs (what looks at an edit world's tree: its tests).
void ineditworld(editworld *w, void (*body)(void *), void *data);
template<class F> void ineditworld(editworld *w, F body)
{
    ineditworld(w, [](void *d) { (*static_cast<F *>(d))(); }, &body);
}
