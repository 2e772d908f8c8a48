// The blend map's commands: clearing, inverting and moving it, or the part
// under the selection, each followed by relighting what changed. Beside them
// the texture history that map files carry.
#include "engine/editor/editor.h"
#include "engine/script/script.h"
#include "engine/net/net.h"
#include "engine/light/light.h"

growarray<ushort> texmru;

// --- Commands -------------------------------------------------------------------------
// Blend-map edits are the player's own: nothing is sent to other players.
static bool blendeditallowed(bool skipview)
{
    if(editdenied(skipview, true)) return false;
    return !(nompedit && blockinmultiplayer(true)) && !editwaitrefuses();
}

static void relightworld()
{
    relightregion(ivec3(0, 0, 0), ivec3(mapsize, mapsize, mapsize));
}

static void clearblendmap()
{
    if(!blendeditallowed(true)) return;
    emptyblendmap();
    if(blendeditallowed(true)) relightworld();
}
SCRIPTCOMMAND("clearblendmap", "", clearblendmap);

// The selection's texel rectangle (x and y only).
static void selblendrect(int &x1, int &y1, int &x2, int &y2)
{
    const selinfo &sel = editsel;
    x1 = sel.o.x >> 1;
    y1 = sel.o.y >> 1;
    x2 = int((int64_t(sel.o.x) + int64_t(sel.s.x) * sel.grid + 1) >> 1);
    y2 = int((int64_t(sel.o.y) + int64_t(sel.s.y) * sel.grid + 1) >> 1);
}

static void editblendsel(bool invert)
{
    if(!blendeditallowed(false)) return;
    int x1, y1, x2, y2;
    selblendrect(x1, y1, x2, y2);
    if(invert) invertblendregion(x1, y1, x2 - x1, y2 - y1);
    else fillblendregion(x1, y1, x2 - x1, y2 - y1, 255);
    relightregion(ivec3(2 * x1, 2 * y1, 0), ivec3(2 * (x2 - x1), 2 * (y2 - y1), mapsize));
}
static void clearblendmapsel() { editblendsel(false); }
static void invertblendmapsel() { editblendsel(true); }
SCRIPTCOMMAND("clearblendmapsel", "", clearblendmapsel);
SCRIPTCOMMAND("invertblendmapsel", "", invertblendmapsel);

static void invertblendmap()
{
    if(!blendeditallowed(false)) return;
    invertblendregion(0, 0, blendmapsize(), blendmapsize());
    relightworld();
}
SCRIPTCOMMAND("invertblendmap", "", invertblendmap);

static void moveblendmap(int *dx, int *dy)
{
    if(!blendeditallowed(true)) return;
    if(*dx % 128 || *dy % 128)
    {
        consoleprint(CON_ERROR, "blendmap movement must be in multiples of %d", 128);
        return;
    }
    if(*dx > -mapsize && *dx < mapsize && *dy > -mapsize && *dy < mapsize) shiftblendmap(*dx / 2, *dy / 2);
    else emptyblendmap();
    if(blendeditallowed(true)) relightworld();
}
SCRIPTCOMMAND("moveblendmap", "ii", moveblendmap);
