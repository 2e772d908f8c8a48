// The coop world as the server sees it: what an edit is charged before it
// goes on, and the edit run once it went on, in the order the server lets
// them go. For now the count is the message's own and nothing is kept.
#include "game/server/serverimpl.h"
#include "engine/editor/editor.h"

#include <algorithm>

long long coopeditcount(serverclient *c, const editop &e)
{
    if(e.op == EDITOP_PASTE) return editopcost(e.op, e.sel, c->editclipcells);
    return editopcost(e.op, e.sel, 0);
}

void coopeditrun(serverclient *c, const editop &e)
{
    if(e.op == EDITOP_COPY) c->editclipcells = std::min<long long>(editopcells(e.op, e.sel, 0), MAXEDITCELLS);
}

void coopclipdata(serverclient *, const uchar *, int, int) {}

void coopworldstart() {}

void coopworldupload(stream *) {}

void coopworldleave(serverclient *) {}
