// Entity selection and group edits: the selected and hovered entities, the
// change path every entity edit takes, undo steps of entities, dragging,
// and the entity edits received from other players.
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "engine/editor/editor.h"
#include "engine/platform/platform.h"
#include "engine/gamehooks/gamehooks.h"

// Keeps a list of selected entities plus one hovered and one focused index, and applies changes to
// them as a group. A group edit goes through groupeditents, which can borrow the hovered entity
// when nothing is selected, then rungroupedit, which records undo and calls changeentity per
// entity. changeentity takes the entity through linkentity, changes it and links it again;
// applyentedit follows the same order for edits that arrive as plain values. undopending is shared
// state: selecting sets it and entityundo clears it, so repeated edits of one selection share an
// undo step. dragstarting does the same job for a whole drag.
int focusent = -1, hoverent = -1, hoverorient = -1, lastundohover = -1, entloopdepth = 0;
bool undopending = true, dragstarting = true;

INTVARFN(entediting, 0, 0, 1, 0, {
    if(!entediting)
    {
        // Leaving entity editing drops both the selection and the hover, so no stale index is
        // acted on when the mode comes back.
        entcancel();
        focusent = hoverent = -1;
    }
});
INTVAR(entselsnap, 0, 0, 1);
INTVARFN(entmoving, 0, 0, 2, 0, {
    if(hoverent < 0 || entityeditrefused()) entmoving = 0;
    else if(entmoving == 1) entmoving = toggleentselection(hoverent) ? 1 : 0;
    else if(entmoving == 2 && entselection.find(hoverent) < 0) selectentity(hoverent);
    if(entmoving > 0) dragstarting = true;
});

// Outside edit mode this prints an error; with entity editing merely switched off it refuses
// silently.
bool entityeditrefused()
{
    if(!editing)
    {
        consoleprint(CON_ERROR, "operation only allowed in edit mode");
        return true;
    }
    return !entediting;
}

bool anyentselected() { return !entselection.empty(); }

// Both ends are inclusive: with o 0, s 2 and grid 16, the points 0 and 32 are both inside, so a
// point on a shared face belongs to both boxes.
bool pointinselection(const selinfo &sel, const vec3 &p)
{
    for(int a = 0; a < 3; a++)
        if(p[a] < sel.o[a] || p[a] > sel.o[a] + sel.s[a] * sel.grid) return false;
    return true;
}

// Adds without looking for a duplicate, so callers that care must call find first. A changed
// selection also makes the next entityundo record a new step.
void selectentity(int index)
{
    entselection.add(index);
    undopending = true;
}

bool toggleentselection(int index)
{
    undopending = true;
    int at = entselection.find(index);
    if(at >= 0)
    {
        entselection.remove(at);
        return false;
    }
    entselection.add(index);
    return true;
}

void entcancel() { entselection.clear(); }

// Returns true only for a hovered entity. With a negative index the focus falls back to the last
// selected entity, and on refusal the previous hover and focus stay as they were.
bool sethoverent(int index, int orient)
{
    if(entityeditrefused()) return false;
    hoverorient = orient;
    focusent = hoverent = index;
    if(index >= 0) return true;
    focusent = entselection.empty() ? -1 : entselection.last();
    hoverent = -1;
    return false;
}

// --- The change path -------------------------------------------------------------------

// What an entity of a new type leaves behind: its partner and its sound.
static void retypedentity(int index, worldentity &e)
{
    if(e.attached)
    {
        // Attachment is a pointer in both directions, so the partner's side is cleared first,
        // while e.attached still leads to it.
        e.attached->attached = nullptr;
        e.attached = nullptr;
    }
    if(stopentitysoundshook) stopentitysoundshook(index);
}

// The linkentity call without LINK_ADD has to run while the entity still has its old position and
// type; LINK_ADD follows once the change is made. An entity that became ET_EMPTY is not linked
// again, yet onentityedit still hears of it. An index out of range does nothing.
void changeentity(int index, entchangefn change, void *data)
{
    growarray<worldentity *> &ents = mapentities();
    if(!ents.inrange(index)) return;
    worldentity &e = *ents[index];
    int oldtype = e.type;
    linkentity(LINK_UPDATEVA, index, e);
    change(e, index, data);
    // The old partner must be released before attachnearest below looks for one that suits the new
    // type.
    if(e.type != oldtype) retypedentity(index, e);
    if(e.type != ET_EMPTY)
    {
        linkentity(LINK_ADD | LINK_UPDATEVA | LINK_LIGHT, index, e);
        if(e.type != oldtype) attachnearest(e);
    }
    onentityedit(index, true);
}

// Records the selection as it is before an edit, so it must be called first. The flag is cleared
// even when the selection is empty, and lastundohover remembers which hovered entity the step
// belonged to.
void entityundo()
{
    if(!undopending) return;
    undopending = false;
    lastundohover = hoverent;
    if(entselection.empty()) return;
    undoblock *u = newentundo(entselection.length());
    for(int i = 0; i < entselection.length(); i++)
    {
        entundoentry &en = u->ents()[i];
        en.index = entselection[i];
        // An index without an entity is stored as a default mapentity, so the block keeps one
        // entry per selected index.
        worldentity *e = entityat(en.index);
        mapentity m;
        if(e) m = *e;
        memcpy(en.data, &m, sizeof(m));
    }
    pushundo(u);
}

// Builds the counterpart of u from the present state of the same entities; pushing it is left to
// the caller. As a side effect the selection becomes u's entities.
undoblock *copyentundo(undoblock *u)
{
    entcancel();
    for(int i = 0; i < u->numents; i++) selectentity(u->ents()[i].index);
    undoblock *c = newentundo(u->numents);
    for(int i = 0; i < u->numents; i++)
    {
        entundoentry &en = c->ents()[i];
        en.index = u->ents()[i].index;
        worldentity *e = entityat(en.index);
        mapentity m;
        if(e) m = *e;
        memcpy(en.data, &m, sizeof(m));
    }
    // Entities that u holds as empty are deselected again. The inner loop repeats the search
    // because selectentity accepts duplicates.
    for(int i = 0; i < u->numents; i++)
    {
        if(u->ents()[i].ent()->type != ET_EMPTY) continue;
        for(int at; (at = entselection.find(u->ents()[i].index)) >= 0;) entselection.remove(at);
    }
    return c;
}

// Selects the hovered entity for the duration of body when nothing is selected. body must leave
// the selection's length alone, since drop takes the entry off afterwards.
void withimplicitselection(void (*body)(void *), void *data)
{
    if(entselection.empty() && hoverent >= 0)
    {
        selectentity(hoverent);
        // Overrides the flag selectentity just set: a first edit of hovered entity 7 records undo
        // and stores 7 in lastundohover, so a second edit of 7 adds no further step.
        undopending = hoverent != lastundohover;
        body(data);
        entselection.drop();
    }
    else body(data);
}

struct groupedit
{
    bool undo;
    entchangefn change;
    void *data;
};

// Inside a running loop over entities (entloopdepth above 0) an edit applies to focusent alone;
// otherwise it would run over the whole selection once per entity. The loop moves focusent along
// and restores it at the end.
static void rungroupedit(void *p)
{
    groupedit &g = *static_cast<groupedit *>(p);
    if(g.undo) entityundo();
    if(entloopdepth > 0)
    {
        if(focusent >= 0) changeentity(focusent, g.change, g.data);
        return;
    }
    entloopdepth++;
    int oldfocus = focusent;
    for(int i = 0; i < entselection.length(); i++)
    {
        focusent = entselection[i];
        if(focusent >= 0) changeentity(focusent, g.change, g.data);
    }
    focusent = oldfocus;
    entloopdepth--;
}

void groupeditents(bool implicit, bool undo, entchangefn change, void *data)
{
    if(editwaitrefuses()) return;
    groupedit g = { undo, change, data };
    if(implicit) withimplicitselection(rungroupedit, &g);
    else rungroupedit(&g);
}

// --- Dragging --------------------------------------------------------------------------

static vec3 draghandle, dragpoint;

// The last selected entity leads: its offset to the dragged point is worked out and added to all
// selected ones, which keeps their distances. Movement stays in the plane across axis d of the
// hovered face.
void dragentities(const vec3 &ray)
{
    if(entityeditrefused() || entselection.empty()) return;
    int d = hoverorient / 2;
    // hoverorient may be -1 or beyond the six faces, so the axis is forced into 0..2 before it
    // indexes anything.
    if(d < 0 || d > 2) d = 0;
    bool far = (hoverorient & 1) != 0;
    focusent = entselection.last();
    int r = 0, c = 0;
    worldentity *f = entityat(focusent);
    if(f)
    {
        vec3 corner, size;
        entitybox(*f, corner, size);
        dragplane(f->o, ray, d, corner[d] + (far ? size[d] : 0), draghandle, dragpoint, dragstarting);
        int R = rowaxis[d], C = columnaxis[d];
        if(entselsnap)
        {
            // The mask needs a power of two. In the plane the point rounds to the nearest line:
            // with grid 16, 27 gives 35 & ~15 = 32. A leader at 20 then moves by 12, and the
            // others also by 12, so they need not land on the grid.
            int grid = editsel.grid > 0 ? editsel.grid : 1, mask = ~(grid - 1);
            ivec3 g(int(dragpoint.x), int(dragpoint.y), int(dragpoint.z));
            for(int a = 0; a < 3; a++) g[a] = a == d ? g[a] & mask : (g[a] + grid / 2) & mask;
            r = g[R] - int(f->o[R]);
            c = g[C] - int(f->o[C]);
        }
        else
        {
            // Truncation drops moves under one unit, but the difference is taken from the entity's
            // current position, so slow motion adds up until it reaches a whole unit.
            r = int(dragpoint[R] - f->o[R]);
            c = int(dragpoint[C] - f->o[C]);
        }
    }
    // Undo is taken on the first step of a drag, before anything moves; groupeditents is therefore
    // told not to record it.
    if(dragstarting) entityundo();
    int R = rowaxis[d], C = columnaxis[d];
    groupeditents(false, false, [&](worldentity &e, int)
    {
        e.o[R] += r;
        e.o[C] += c;
    });
    dragstarting = false;
}

// --- Received edits -----------------------------------------------------------------------

bool applyentedit(int index, const vec3 &o, int type, int a1, int a2, int a3, int a4, int a5, bool local)
{
    if(index < 0 || index >= MAXENTS) return false;
    growarray<worldentity *> &ents = mapentities();
    // An index past the end creates the entity through addmapentity, which can fail. An index
    // within the list overwrites the existing entity.
    if(index >= ents.length())
    {
        worldentity *e = addmapentity(local, o, type, a1, a2, a3, a4, a5, index);
        if(!e) return false;
        if(ents.inrange(index)) linkentity(LINK_ADD | LINK_UPDATEVA | LINK_LIGHT, index, *e);
        attachnearest(*e);
    }
    else
    {
        worldentity &e = *ents[index];
        linkentity(LINK_UPDATEVA, index, e);
        // Compared before e.type is overwritten, because both the release of the old partner and
        // the later attachnearest depend on it.
        bool changed = e.type != type;
        e.type = uchar(type);
        if(changed) retypedentity(index, e);
        e.o = o;
        e.attr1 = short(a1);
        e.attr2 = short(a2);
        e.attr3 = short(a3);
        e.attr4 = short(a4);
        e.attr5 = short(a5);
        linkentity(LINK_ADD | LINK_UPDATEVA | LINK_LIGHT, index, e);
        if(changed) attachnearest(e);
    }
    onentityedit(index, local);
    return true;
}

// Falls back in order: first selected entity, hovered entity, origin of the cube selection.
vec3 selectionpos()
{
    if(!entselection.empty())
    {
        if(worldentity *e = entityat(entselection[0])) return e->o;
    }
    if(worldentity *e = entityat(hoverent)) return e->o;
    return vec3(editsel.o);
}
