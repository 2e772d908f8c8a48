// The script commands that make, query and edit map entities. Edits go
// through the group edit frame, so each records its undo step and takes the
// change path of every entity edit.
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "engine/editor/editor.h"
#include "engine/model/model.h"
#include "engine/physics/physics.h"
#include "engine/view/view.h"
#include "engine/gamehooks/gamehooks.h"

#include <cstdlib>

// Turns script commands into edits of the selected map entities. A command that changes entities
// hands groupeditents a small lambda that alters one entity, while the queries read focusent and
// set the script result. entloop and entselect point focusent at each entity in turn, so that a
// script body can query it, and put the old value back afterwards. New entities from newent and
// entpaste are selected while still empty and get their real type as the last step. entcopy and
// entpaste share a clipboard that keeps positions relative to the selection's origin.
INTVAR(entitysurf, 0, 0, 1);
INTVAR(entautoviewdist, 0, 25, 100);
// 0 leaves an entity where it is, 1 settles it unless it is a light or spotlight, 2 puts it
// against the selected face, and 3 does that and then settles it.
INTVAR(entdrop, 0, 2, 3);

static growarray<mapentity> entclipboard;
// The grid size in force at entcopy; entpaste scales offsets by the ratio of the current grid to
// this one.
static int entclipgrid = 8;
// Position in the selection that entautoview showed last. It outlives the selection, so
// entautoview reduces it modulo the current length before using it.
static int autoviewcounter = 0;

// Moves the entity according to the drop mode. A negative mode means the entdrop setting; mode 0
// matches no case and leaves the position alone.
bool applyentdrop(worldentity &e, int mode)
{
    if(mode < 0) mode = entdrop;
    vec3 radius(4, 4, 4);
    if(e.type == ET_MAPMODEL)
    {
        // The rotated box may be off centre, so its horizontal offset is added to the half-size to
        // make it reach far enough around the entity's own origin: centre 3 with half-size 5 gives
        // 8.
        if(model *m = modelbyname(nullptr, e.attr2))
        {
            vec3 center;
            modelboundbox(m, center, radius);
            rotatebox(center, radius, e.attr1);
            radius.x += fabsf(center.x);
            radius.y += fabsf(center.y);
        }
        // Without a height, a map model on a horizontal face has its origin exactly on that face.
        // This holds even when no model was found and the default of 4 is kept sideways.
        radius.z = 0;
    }
    switch(mode)
    {
        case 1:
            if(e.type != ET_LIGHT && e.type != ET_SPOTLIGHT) settleentity(e);
            break;
        case 2:
        case 3:
        {
            const selinfo &sel = editsel;
            int d = dimension(sel.orient), R = rowaxis[d], C = columnaxis[d];
            bool far = dimcoord(sel.orient) != 0;
            float ox = 0, oy = 0;
            // With cxs and cys both 1, the entity goes to a corner of the cell instead of its
            // middle. On a grid of 16 the offset along each face axis is 8 - 8 = 0 or 8 + 8 = 16,
            // as cx and cy choose.
            if(sel.cxs == 1 && sel.cys == 1)
            {
                ox = (sel.cx ? 1 : -1) * sel.grid / 2;
                oy = (sel.cy ? 1 : -1) * sel.grid / 2;
            }
            e.o = vec3(sel.o);
            e.o[R] += sel.grid / 2 + ox;
            e.o[C] += sel.grid / 2 + oy;
            // Pushes the entity out of the face by its half-size so that it touches the face from
            // outside: origin 512, grid 16 and half-size 4 give 532 on the far side and 508 on the
            // near side.
            if(far) e.o[d] += sel.grid + radius[d];
            else e.o[d] -= radius[d];
            if(mode == 3) settleentity(e);
            break;
        }
    }
    return true;
}

static void placenewentity(int type, int a1, int a2, int a3, int a4, int a5)
{
    if(editwaitrefuses()) return;
    int index = -1;
    vec3 at = localplayer() ? localplayer()->position : vec3(0, 0, 0);
    worldentity *e = addmapentity(true, at, type, a1, a2, a3, a4, a5, index);
    if(!e) return;
    // The drop must run while the entity still has its real type, because the type decides the box
    // used and whether lights are left unsettled.
    applyentdrop(*e, -1);
    // The entity is emptied before entityundo runs and gets its type back through changeentity
    // afterwards, so the recorded state is an empty slot and the appearance of the entity is the
    // change.
    e->type = ET_EMPTY;
    toggleentselection(index);
    entityundo();
    int oldfocus = focusent;
    focusent = index;
    changeentity(index, [type](worldentity &n, int) { n.type = uchar(type); });
    focusent = oldfocus;
}

static void newent(char *what, int *a1, int *a2, int *a3, int *a4, int *a5)
{
    if(entityeditrefused()) return;
    int type = enttypebyname(what);
    // A name that resolves to ET_EMPTY creates nothing.
    if(type != ET_EMPTY) placenewentity(type, *a1, *a2, *a3, *a4, *a5);
}
SCRIPTCOMMAND("newent", "siiiii", newent);

static void entset(char *what, int *a1, int *a2, int *a3, int *a4, int *a5)
{
    if(entityeditrefused()) return;
    int type = enttypebyname(what);
    if(type == ET_EMPTY) return;
    int v[5] = { *a1, *a2, *a3, *a4, *a5 };
    groupeditents(true, true, [&](worldentity &e, int)
    {
        e.type = uchar(type);
        // Attributes are stored as shorts, so larger script values wrap: 40000 becomes -25536.
        for(int i = 0; i < 5; i++) e.attr(i) = short(v[i]);
    });
}
SCRIPTCOMMAND("entset", "siiiii", entset);

// With two arguments it sets an attribute on the group; with fewer it returns that attribute of
// the focused entity. Indices outside 0 to 4 change nothing and set no result.
static void entattr(int *attr, int *value, int *numargs)
{
    if(*numargs >= 2)
    {
        if(*attr < 0 || *attr > 4) return;
        int a = *attr, v = *value;
        groupeditents(true, true, [a, v](worldentity &e, int) { e.attr(a) = short(v); });
    }
    else if(worldentity *e = entityat(focusent))
    {
        if(*attr >= 0 && *attr <= 4) resultint(e->attr(*attr));
    }
}
SCRIPTCOMMAND("entattr", "iiN", entattr);

// Given a name it retypes the group, otherwise it returns the type name of the focused entity. An
// unresolved name must stop here, since writing ET_EMPTY would delete the entities.
static void enttype(char *what, int *numargs)
{
    if(*numargs >= 1)
    {
        int type = enttypebyname(what);
        if(type == ET_EMPTY) return;
        groupeditents(true, true, [type](worldentity &e, int) { e.type = uchar(type); });
    }
    else if(worldentity *e = entityat(focusent)) resultcopy(enttypename(e->type));
}
SCRIPTCOMMAND("enttype", "sN", enttype);

static void entget()
{
    worldentity *e = entityat(focusent);
    if(!e) return;
    char buf[260];
    entityinfotext(*e, buf);
    resultcopy(buf);
}
SCRIPTCOMMAND("entget", "", entget);

static void entindex() { resultint(focusent); }
SCRIPTCOMMAND("entindex", "", entindex);

static void insel()
{
    // Without a focused entity no result is set at all, rather than 0.
    if(focusent < 0) return;
    worldentity *e = entityat(focusent);
    resultint(e && pointinselection(editsel, e->o) ? 1 : 0);
}
SCRIPTCOMMAND("insel", "", insel);

static void enthavesel()
{
    // The hovered entity counts only when nothing is selected: three selected give 3 whatever is
    // hovered, none selected but one hovered gives 1.
    resultint(entselection.length() + (entselection.empty() && hoverent >= 0 ? 1 : 0));
}
SCRIPTCOMMAND("enthavesel", "", enthavesel);

static void delent()
{
    if(entityeditrefused()) return;
    // Deleting means setting the type to ET_EMPTY; the slot itself is not removed here, and
    // entselect and nearestent skip such slots.
    groupeditents(true, true, [](worldentity &e, int) { e.type = ET_EMPTY; });
    entcancel();
}
SCRIPTCOMMAND("delent", "", delent);

static void dropent()
{
    if(entityeditrefused()) return;
    groupeditents(true, true, [](worldentity &e, int) { applyentdrop(e, -1); });
}
SCRIPTCOMMAND("dropent", "", dropent);

static void attachent()
{
    if(entityeditrefused()) return;
    groupeditents(true, true, [](worldentity &e, int) { attachnearest(e); });
}
SCRIPTCOMMAND("attachent", "", attachent);

static void entflip()
{
    if(entityeditrefused()) return;
    int d = dimension(editsel.orient);
    // The middle plane of the selection along the face's axis. Mirroring gives 2 * mid - o: origin
    // 512 with two cells of 16 has its middle at 528, so an entity at 520 moves to 536.
    float mid = float(editsel.s[d] * editsel.grid / 2 + editsel.o[d]);
    groupeditents(false, true, [d, mid](worldentity &e, int) { e.o[d] -= (e.o[d] - mid) * 2; });
}
SCRIPTCOMMAND("entflip", "", entflip);

// Makes a quarter turn out of a mirror and a swap of the two face axes. The axis that is mirrored
// sets the direction, and the test on dimcoord reverses the choice for the opposite face. Only
// positions turn; attributes such as a model's angle stay.
static void entrotate(int *dir)
{
    if(entityeditrefused()) return;
    int d = dimension(editsel.orient), R = rowaxis[d], C = columnaxis[d];
    int e = (*dir < 0) == (dimcoord(editsel.orient) != 0) ? R : C;
    float mid = float(editsel.s[e] * editsel.grid / 2 + editsel.o[e]);
    vec3 origin(editsel.o);
    groupeditents(false, true, [=](worldentity &ent, int)
    {
        // The mirror uses the selection's middle but the swap is made about its origin, so the
        // block keeps its corner. With 32 units along R, the offset (4, 2) becomes (28, 2) and
        // then (2, 28).
        ent.o[e] -= (ent.o[e] - mid) * 2;
        ent.o -= origin;
        float t = ent.o[R];
        ent.o[R] = ent.o[C];
        ent.o[C] = t;
        ent.o += origin;
    });
}
SCRIPTCOMMAND("entrotate", "i", entrotate);

static void entpush(int *dir)
{
    if(entityeditrefused()) return;
    // The hovered face encodes the axis in orient / 2 and the side in the low bit: face 5 with dir
    // 1 and grid 8 moves entities by -8 along axis 2.
    int d = hoverorient / 2;
    if(d < 0 || d > 2) d = 0;
    int s = (hoverorient & 1) ? -*dir : *dir;
    float step = float(s * editsel.grid);
    auto push = [d, step](worldentity &e, int) { e.o[d] += step; };
    if(entmoving) groupeditents(false, false, push);
    else groupeditents(true, true, push);
    // The player is carried along by the same step, once, however many entities were pushed.
    if(entitysurf == 1 && localplayer())
    {
        localplayer()->position[d] += step;
        localplayer()->resetinterp();
    }
}
SCRIPTCOMMAND("entpush", "i", entpush);

static void entcopy()
{
    if(entityeditrefused()) return;
    entclipgrid = editsel.grid;
    // Cleared before the loop, so copying with nothing selected leaves an empty clipboard and
    // entpaste then does nothing.
    entclipboard.clear();
    vec3 origin(editsel.o);
    int oldfocus = focusent;
    for(int i = 0; i < entselection.length(); i++)
    {
        focusent = entselection[i];
        worldentity *e = entityat(focusent);
        if(!e) continue;
        mapentity m = *e;
        m.o -= origin;
        entclipboard.add(m);
    }
    focusent = oldfocus;
}
SCRIPTCOMMAND("entcopy", "", entcopy);

static void entpaste()
{
    if(entityeditrefused() || entclipboard.empty() || editwaitrefuses()) return;
    entcancel();
    // Offsets grow or shrink with the grid: an entity 24 units from the origin, copied at grid 8
    // and pasted at 16, lands 48 units away. A zero copy grid falls back to no scaling.
    float m = entclipgrid ? float(editsel.grid) / float(entclipgrid) : 1.0f;
    vec3 origin(editsel.o);
    for(int i = 0; i < entclipboard.length(); i++)
    {
        const mapentity &c = entclipboard[i];
        vec3 o = c.o * m + origin;
        int index = -1;
        if(!addmapentity(true, o, ET_EMPTY, c.attr1, c.attr2, c.attr3, c.attr4, c.attr5, index)) continue;
        selectentity(index);
        // The slot just filled is still ET_EMPTY and would look free to the next addition, so the
        // search start is moved past it. It goes back to 0 after the loop so that later additions
        // can use earlier free slots.
        if(freeslotstart < index + 1) freeslotstart = index + 1;
    }
    freeslotstart = 0;
    int next = 0;
    // The types are written inside the group edit so that the edit starts from empty entities, as
    // in placenewentity.
    groupeditents(false, true, [&next](worldentity &e, int)
    {
        if(next < entclipboard.length()) e.type = entclipboard[next++].type;
    });
}
SCRIPTCOMMAND("entpaste", "", entpaste);

static void entloopbody(void *p)
{
    const uint *body = static_cast<const uint *>(p);
    // Marks that a script loop is running for as long as the body may issue edits; it is a counter
    // so that loops can nest.
    entloopdepth++;
    int oldfocus = focusent;
    // The length is read again on each pass because the body may change the selection.
    for(int i = 0; i < entselection.length(); i++)
    {
        focusent = entselection[i];
        if(focusent >= 0) changeentity(focusent, [body](worldentity &, int) { runcodeint(body); });
    }
    focusent = oldfocus;
    entloopdepth--;
}

static void entloop(const uint *body)
{
    if(entityeditrefused() || editwaitrefuses()) return;
    withimplicitselection(entloopbody, const_cast<uint *>(body));
}
SCRIPTCOMMAND("entloop", "e", entloop);

static void entselect(const uint *body)
{
    if(entityeditrefused()) return;
    int oldfocus = focusent;
    for(int i = 0; i < entitycount(); i++)
    {
        focusent = i;
        worldentity *e = entityat(i);
        // Entities already selected are skipped before the body runs, so it neither tests them nor
        // adds them twice.
        if(!e || e->type == ET_EMPTY || entselection.find(i) >= 0) continue;
        if(runcodebool(body)) selectentity(i);
    }
    focusent = oldfocus;
}
SCRIPTCOMMAND("entselect", "e", entselect);

static void nearestent()
{
    if(entityeditrefused()) return;
    vec3 at = localplayer() ? localplayer()->position : vec3(0, 0, 0);
    int best = -1;
    float bestdist = 1e16f;
    for(int i = 0; i < entitycount(); i++)
    {
        worldentity *e = entityat(i);
        if(e->type == ET_EMPTY) continue;
        float dist = e->o.dist(at);
        // The strict comparison keeps the lowest index when two entities are equally near.
        if(dist < bestdist)
        {
            best = i;
            bestdist = dist;
        }
    }
    if(best >= 0) selectentity(best);
}
SCRIPTCOMMAND("nearestent", "", nearestent);

static void entautoview(int *step)
{
    int n = entselection.length();
    if(!n) return;
    int t = autoviewcounter + *step;
    // Wraps the counter in both directions: with five selected, 4 + 1 becomes 0, and 0 - 1 gives 1
    // and then 5 - 1 = 4.
    autoviewcounter = abs(t) % n;
    if(t < 0 && autoviewcounter) autoviewcounter = n - autoviewcounter;
    // Unlike in the loops above, focusent is left on the entity shown, so entget and entattr then
    // read that one.
    focusent = entselection[autoviewcounter];
    worldentity *e = entityat(focusent);
    if(!e || !localplayer()) return;
    // Keeps the direction from the cursor's world position to the player and applies it at the
    // entity, entautoviewdist units out, so the view angle carries over from one entity to the
    // next.
    vec3 v = localplayer()->position - cursorworldpos;
    v.normalize();
    v *= float(entautoviewdist);
    localplayer()->position = e->o + v;
    localplayer()->resetinterp();
}
SCRIPTCOMMAND("entautoview", "i", entautoview);
