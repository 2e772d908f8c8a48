// The edit cursor: each frame in edit mode the face at the view's centre is
// picked on the grid, and the selection is shaped from it (a single cell,
// a dragged box, a box sliding on a plane); the commands that reshape the
// selection from the cursor.
#include "engine/editor/editor.h"
#include "engine/platform/platform.h"
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/physics/physics.h"
#include "engine/view/view.h"
#include "engine/surface/surface.h"
#include "engine/gui/gui.h"

#include <cmath>
#include <cstdlib>

int cursororient = 0, cursorgrid = 8;
// cursorcorner counts half cells of the cursor grid from the world origin, not from the cell.
ivec3 cursorcube, cursorcorner;
static ivec3 dragstartcube, dragstartcorner;
// moveanchor is where the selection was grabbed, relative to its origin; movetarget is the plane
// hit less that anchor.
static vec3 moveanchor, movetarget;
bool hmapcursor = false;
// selmaterial is -1 while no leaf with a material has been met and 0 once two differ.
int selcubecount = 0, selmaterial = -1;

// Grid and face are fixed at the start of a drag; later frames only stretch the box between the
// start cell and the cursor.
INTVARFN(dragging, 0, 0, 1, 0, {
    if(!dragging || cursorcorner.x < 0) return;
    dragstartcube = cursorcube;
    dragstartcorner = cursorcorner;
    editsel.grid = cursorgrid;
    editsel.orient = cursororient;
});
// A move starts only with the cursor on the selection. Clearing selectionactive tells updatemove
// that its next run is the first and must take the anchor.
INTVARFN(moving, 0, 0, 1, 0, {
    if(!moving) return;
    vec3 probe(cursorcube + ivec3(1, 1, 1));
    if(!pointinselection(editsel, probe)) moving = 0;
    else selectionactive = false;
});
// The grid stays below the world size: in a world of 1024, power 10 gives 1024 and is cut to 512.
// During a drag the cell size is left alone, since the box is measured in it.
INTVARFN(gridpower, 0, 3, 12, 0, {
    if(dragging) return;
    cursorgrid = 1 << gridpower;
    if(cursorgrid >= mapsize) cursorgrid = mapsize / 2;
    cancelsel();
});
INTVAR(passthroughsel, 0, 0, 1);
INTVAR(selectcorners, 0, 0, 1);
INTVAR(gridlookup, 0, 0, 1);
INTVAR(passthroughcube, 0, 1, 1);
INTVAR(selectionsurf, 0, 0, 1);

// Counts the leaves inside the selection box below a block of children of
// edge size at origin, and their common material.
static void countselection(const cube *children, const ivec3 &origin, int size)
{
    const selinfo &sel = editsel;
    for(int i = 0; i < 8; i++)
    {
        ivec3 co(i, origin.x, origin.y, origin.z, size);
        // The comparisons are strict, so a block that only touches the box is not counted.
        bool overlaps = true;
        for(int a = 0; a < 3 && overlaps; a++)
            overlaps = sel.o[a] < co[a] + size && sel.o[a] + sel.s[a] * sel.grid > co[a];
        if(!overlaps) continue;
        const cube &c = children[i];
        if(c.childblock)
        {
            countselection(c.childblock, co, size / 2);
            continue;
        }
        selcubecount++;
        // Leaves without a material are ignored and 0 is final: 0, 4, 4 gives 4, but 4, 5, 4 gives
        // 0.
        if(c.material && selmaterial)
        {
            if(selmaterial < 0) selmaterial = c.material;
            else if(selmaterial != c.material) selmaterial = 0;
        }
    }
}

// Moving: the selection slides on the plane of the cursor's face.
static void updatemove(const vec3 &eye, const vec3 &dir)
{
    int od = dimension(cursororient), side = dimcoord(cursororient);
    selinfo &sel = editsel;
    vec3 n(0, 0, 0);
    n[od] = 1;
    float offset = float(sel.o[od] + side * sel.grid * sel.s[od]);
    float along = n.dot(dir);
    // With the view parallel to the plane there is no hit, and the previous target stays.
    if(along != 0)
    {
        float t = (offset - n.dot(eye)) / along;
        movetarget = eye + dir * t;
        if(!selectionactive) moveanchor = movetarget - vec3(sel.o);
        movetarget -= moveanchor;
    }
    // On the first frame the anchor is rounded down to the grid, so the selection steps as the hit
    // crosses grid lines. With grid 8, origin 16 and a hit at 29, the anchor 13 becomes 8 and the
    // target 21 rounds to 16: nothing jumps. A hit at 33 then gives 24.
    if(!selectionactive)
    {
        movetarget += moveanchor;
        for(int i = 0; i < 3; i++) moveanchor[i] = float(int(moveanchor[i]) & -sel.grid);
        movetarget -= moveanchor;
        selectionactive = true;
    }
    ivec3 e;
    for(int i = 0; i < 3; i++) e[i] = int(movetarget[i]) & -sel.grid;
    sel.o[rowaxis[od]] = e[rowaxis[od]];
    sel.o[columnaxis[od]] = e[columnaxis[od]];
}

void updateeditcursor()
{
    hmapcursor = false;
    physbody *player = localplayer();
    if(!editing || !player || !octreeroot) return;
    bool hidden = guihittest() || blendpaintmode;
    const vec3 eye = player->position, dir = viewdir;
    selinfo &sel = editsel;
    if(moving)
    {
        updatemove(eye, dir);
        return;
    }
    if(entmoving)
    {
        dragentities(dir);
        return;
    }

    int mode = RAY_SKIPFIRST;
    if(showmat) mode |= RAY_EDITMAT;
    if(!dragging && entediting) mode |= RAY_ENTBOXES;
    if(passthroughcube) mode |= RAY_PASS;
    int face = 0, ent = -1;
    float wdist = castrayent(eye, dir, 1e16f, mode, cursorgrid, face, ent);
    float sdist = 0;
    // The active selection's box can catch the ray before the world does; sdist stays 0 when it is
    // not hit.
    if((selectionactive || dragging) && !passthroughsel && !hmapedit)
    {
        vec3 size(sel.s.x * sel.grid, sel.s.y * sel.grid, sel.s.z * sel.grid);
        int orient = cursororient;
        if(rayboxhit(vec3(sel.o), size, eye, dir, sdist, orient))
        {
            cursororient = orient;
            if(sdist < wdist)
            {
                wdist = sdist;
                ent = -1;
            }
        }
        else sdist = 0;
    }
    // Under a GUI or in blend painting no entity is offered for hovering, but the cube pick goes
    // on.
    if(sethoverent(hidden ? -1 : ent, face))
    {
        if(!selectionactive)
        {
            selcubecount = 0;
            selmaterial = -1;
            sel.s = ivec3(0, 0, 0);
        }
        return;
    }

    // The point just behind what was hit, pulled back along the ray into the world.
    float world = float(mapsize);
    vec3 w = eye + dir * (wdist + 0.05f);
    auto outside = [world](const vec3 &p) { return p.x < 0 || p.y < 0 || p.z < 0 || p.x >= world || p.y >= world || p.z >= world; };
    if(outside(w))
    {
        // Shortens the ray to the first world border ahead: from x = 100 straight along +x in a
        // world of 1024, to 924.
        for(int i = 0; i < 3; i++)
            if(dir[i] != 0) wdist = std::min(wdist, ((dir[i] > 0 ? world : 0) - eye[i]) / dir[i]);
        w = eye + dir * (wdist - 0.05f);
        if(outside(w))
        {
            wdist = 0;
            for(int i = 0; i < 3; i++) w[i] = clampvalue(eye[i], 0.0f, world);
        }
    }

    ivec3 lu;
    int lusize = 0;
    const cube &c = findcube(int(w.x), int(w.y), int(w.z), 0, &lu, &lusize);
    if(gridlookup && !dragging && !moving && !selectionactive && hmapedit != 1) cursorgrid = lusize;
    // Cells per leaf edge, 0 when the leaf is smaller than the grid.
    int mag = lusize / cursorgrid;
    for(int i = 0; i < 3; i++)
    {
        // Snaps to the grid cell inside a larger leaf: leaf origin 128, grid 16 and a point at 170
        // give 160. A smaller leaf is rounded down to the cell holding it.
        if(cursorgrid < lusize) lu[i] += (int(w[i]) - lu[i]) / cursorgrid * cursorgrid;
        else if(lusize < cursorgrid) lu[i] &= -cursorgrid;
    }
    // The cell gives the face unless the selection's box was hit first, whose face is already set.
    if(sdist == 0 || sdist > wdist)
    {
        float d;
        int orient = cursororient;
        if(rayboxhit(vec3(lu), vec3(cursorgrid, cursorgrid, cursorgrid), eye, dir, d, orient)) cursororient = orient;
    }
    cursorcube = lu;
    for(int i = 0; i < 3; i++) cursorcorner[i] = int(2 * w[i] / cursorgrid);
    if(hmapedit == 1)
    {
        // The heightmap brush works on faces seen from their outer side.
        float along = dir[dimension(hmaporient)];
        if((along >= 0) == !dimcoord(hmaporient) &&
           (selectionactive || hmaptexturesempty() || !hmaptexture(c.facevslots[hmaporient])))
        {
            hmapcursor = true;
            cursororient = hmaporient;
        }
    }

    if(dragging)
    {
        for(int i = 0; i < 3; i++)
        {
            sel.o[i] = std::min(cursorcube[i], dragstartcube[i]);
            // Both end cells count: a drag from 32 to 8 on grid 8 gives origin 8 and size 4.
            sel.s[i] = abs(dragstartcube[i] - cursorcube[i]) / sel.grid + 1;
        }
        int d = dimension(sel.orient), R = rowaxis[d], C = columnaxis[d];
        sel.cx = std::min(cursorcorner[R], dragstartcorner[R]);
        sel.cy = std::min(cursorcorner[C], dragstartcorner[C]);
        sel.cxs = std::max(cursorcorner[R], dragstartcorner[R]);
        sel.cys = std::max(cursorcorner[C], dragstartcorner[C]);
        // Whole cells: half cells 5 to 8 widen to start 4 and span 6, which is three cells.
        if(!selectcorners)
        {
            sel.cx &= ~1;
            sel.cy &= ~1;
            sel.cxs &= ~1;
            sel.cys &= ~1;
            sel.cxs -= sel.cx - 2;
            sel.cys -= sel.cy - 2;
        }
        else
        {
            // Single corners: half cells 5 to 8 give start 5 and span 4. The odd start and odd end
            // make pushcellface leave out the outer corners of the rim cells.
            sel.cxs -= sel.cx - 1;
            sel.cys -= sel.cy - 1;
        }
        // Only the offset within the first cell is kept; this must follow the spans, which need
        // the absolute start.
        sel.cx &= 1;
        sel.cy &= 1;
        selectionactive = true;
    }
    else if(!selectionactive)
    {
        sel.o = lu;
        sel.s = ivec3(1, 1, 1);
        sel.cx = sel.cy = 0;
        sel.cxs = sel.cys = 2;
        sel.grid = cursorgrid;
        sel.orient = cursororient;
    }
    int d = dimension(sel.orient), R = rowaxis[d], C = columnaxis[d];
    // Bit 0 is the half of the cell along the row axis, bit 1 along the column axis, as
    // pushcellface unpacks them.
    sel.corner = (cursorcorner[R] - lu[R] * 2 / cursorgrid) + 2 * (cursorcorner[C] - lu[C] * 2 / cursorgrid);

    // countselection adds to these, so they are reset before each count.
    selcubecount = 0;
    selmaterial = -1;
    countselection(octreeroot, ivec3(0, 0, 0), mapsize / 2);
    if(mag > 0 && selcubecount == 1)
    {
        selmaterial = c.material;
        // A negative count marks a cell that is part of a larger leaf: leaf 64 on grid 16 gives
        // -4.
        if(mag != 1) selcubecount = -mag;
    }
}

// The row and column axes change with the face, so the sub-selection is reset to the full new
// face, in half cells: 3 cells give 6.
void reorient()
{
    selinfo &sel = editsel;
    int d = dimension(cursororient);
    sel.cx = sel.cy = 0;
    sel.cxs = 2 * sel.s[rowaxis[d]];
    sel.cys = 2 * sel.s[columnaxis[d]];
    sel.orient = cursororient;
}
SCRIPTCOMMAND("reorient", "", reorient);

static void selextend()
{
    if(editdenied(true, true)) return;
    selinfo &sel = editsel;
    for(int i = 0; i < 3; i++)
    {
        if(cursorcube[i] < sel.o[i])
        {
            // The size grows before the origin moves, so the far side stays put: origin 32, size
            // 2, grid 8 and cursor 16 give size 4 from 16, still ending at 48.
            sel.s[i] += (sel.o[i] - cursorcube[i]) / sel.grid;
            sel.o[i] = cursorcube[i];
        }
        else if(cursorcube[i] >= sel.o[i] + sel.s[i] * sel.grid) sel.s[i] = (cursorcube[i] - sel.o[i]) / sel.grid + 1;
    }
}
SCRIPTCOMMAND("selextend", "", selextend);

static void pushsel(int *dir)
{
    if(editdenied(moving != 0, true)) return;
    int d = dimension(cursororient);
    // A positive dir moves into the face from either side, as in applyface.
    int amount = (dimcoord(cursororient) ? -*dir : *dir) * editsel.grid;
    editsel.o[d] += amount;
    physbody *player = localplayer();
    if(selectionsurf && player)
    {
        player->position[d] += amount;
        player->resetinterp();
    }
}
SCRIPTCOMMAND("pushsel", "i", pushsel);
