// A selection set from a script, for scripted editing in tests: the box
// o .. o + s * grid on face orient, whole-face, made the active selection.
#include "engine/editor/editor.h"
#include "engine/script/script.h"

static void dbgselect(int *x, int *y, int *z, int *sx, int *sy, int *sz, int *grid, int *orient)
{
    if(*grid < 1 || (*grid & (*grid - 1)) || *orient < 0 || *orient > 5) return;
    selinfo &sel = editsel;
    sel.o = ivec3(*x, *y, *z);
    sel.s = ivec3(*sx, *sy, *sz);
    sel.grid = *grid;
    sel.orient = *orient;
    int d = dimension(sel.orient);
    sel.cx = sel.cy = 0;
    sel.cxs = 2 * sel.s[rowaxis[d]];
    sel.cys = 2 * sel.s[columnaxis[d]];
    sel.corner = 0;
    selectionactive = true;
}
SCRIPTCOMMAND("dbgselect", "iiiiiiii", dbgselect);
