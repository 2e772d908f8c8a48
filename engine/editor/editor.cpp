// World editor: the least the engine needs until the editor lands. Edit mode,
// the selection record, the undo lists of entity steps, the blend-map hooks
// and the outline drawing that the entity markers use.
#include "engine/editor/editor.h"
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "engine/platform/platform.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"

#include <GL/gl.h>

INTVARF(editing, 1, 0, 0, 0);
INTVARF(nompedit, 0, 1, 1, IDF_PERSISTENT);
INTVARF(undomegs, 0, 5, 100, IDF_PERSISTENT);

selinfo editsel = { 0, 0, 0, 0, 0, ivec3(0, 0, 0), ivec3(0, 0, 0), 8, 0 };

void editframe() {}
void freeblendbrushtextures() {}

bool editdenied(bool skipview, bool message)
{
    if(!editing)
    {
        if(message) consoleprint(CON_ERROR, "operation only allowed in edit mode");
        return true;
    }
    // Without a camera there is no view to test the selection against.
    (void)skipview;
    return false;
}

void cancelsel() { entcancel(); }
SCRIPTCOMMAND("cancelsel", "", cancelsel);
SCRIPTCOMMAND("entcancel", "", entcancel);

void switcheditmode(bool force)
{
    if(!force && !checkedittoggle()) return;
    int mode = editing ? 0 : 1;
    if(mode) prepareedit();
    editing = mode;
    entcancel();
    setkeyrepeat(mode != 0);
    setintvar("entediting", mode);
    resetzoom();
}
static void edittoggle() { switcheditmode(false); }
SCRIPTCOMMAND("edittoggle", "", edittoggle);

// --- Undo lists -------------------------------------------------------------------

struct undolist
{
    undoblock *first = nullptr, *last = nullptr;
    int bytes = 0, count = 0;

    void add(undoblock *u)
    {
        u->prev = last;
        u->next = nullptr;
        if(last) last->next = u; else first = u;
        last = u;
        bytes += u->size;
        count++;
    }
    undoblock *poplast()
    {
        undoblock *u = last;
        if(!u) return nullptr;
        last = u->prev;
        if(last) last->next = nullptr; else first = nullptr;
        bytes -= u->size;
        count--;
        return u;
    }
    undoblock *popfirst()
    {
        undoblock *u = first;
        if(!u) return nullptr;
        first = u->next;
        if(first) first->prev = nullptr; else last = nullptr;
        bytes -= u->size;
        count--;
        return u;
    }
    void clear() { while(undoblock *u = popfirst()) freeundo(u); }
};
static undolist undos, redos;

undoblock *newentundo(int n)
{
    undoblock *u = static_cast<undoblock *>(checkedalloc(sizeof(undoblock) + size_t(n) * sizeof(entundoentry)));
    u->prev = u->next = nullptr;
    u->size = int(sizeof(entundoentry)) * n;
    u->timestamp = 0;
    u->numents = n;
    return u;
}

void freeundo(undoblock *u) { free(u); }

void trimundos(int limit)
{
    while(undos.bytes > limit && undos.first) freeundo(undos.popfirst());
    redos.clear();
}

void pushundo(undoblock *u)
{
    u->size = int(sizeof(entundoentry)) * u->numents;
    u->timestamp = elapsedmillis;
    undos.add(u);
    trimundos(undomegs << 20);
}

int undocount() { return undos.count; }
int redocount() { return redos.count; }

// Gives the recorded entities their stored state through the ordinary change path.
static void pasteundoents(undoblock *u)
{
    for(int i = 0; i < u->numents; i++)
    {
        const entundoentry &en = u->ents()[i];
        if(!entityat(en.index)) continue;
        mapentity m = *en.ent();
        changeentity(en.index, [&m](worldentity &e, int) { static_cast<mapentity &>(e) = m; });
    }
}

static void swapundo(undolist &from, undolist &to, const char *what)
{
    if(editdenied(true, true)) return;
    undoblock *u = from.poplast();
    if(!u)
    {
        consoleprint(CON_WARN, "nothing more to %s", what);
        return;
    }
    undoblock *opposite = copyentundo(u);
    pasteundoents(u);
    freeundo(u);
    if(opposite) to.add(opposite);
}
static void undocmd() { swapundo(undos, redos, "undo"); }
static void redocmd() { swapundo(redos, undos, "redo"); }
SCRIPTCOMMAND("undo", "", undocmd);
SCRIPTCOMMAND("redo", "", redocmd);

// --- Blend map and recent textures ------------------------------------------------
// The blend map is kept as its map-file section until it lands (blendmapfile.cpp);
// the recent textures are the texture history of map files. The section fits
// only the world size it was read for, so resizing the world drops it.
static void dropblendmap()
{
    if(!hasblendmap()) return;
    emptyblendmap();
    consoleprint(CON_WARN, "the blend map was dropped: it cannot be resized yet");
}
void growblendmap() { dropblendmap(); }
void cropblendmap(int octant)
{
    (void)octant;
    dropblendmap();
}
void clearrecenttextures() { texmru.setsize(0); }

// --- Dragging and outlines ------------------------------------------------------------

bool dragplane(const vec3 &entpos, const vec3 &ray, int axis, float offset, vec3 &handle, vec3 &point, bool first)
{
    if(!localplayer() || ray[axis] == 0) return false;
    float t = (offset - localplayer()->position[axis]) / ray[axis];
    vec3 hit = localplayer()->position + ray * t;
    if(first) handle = hit - entpos;
    point = hit - handle;
    return true;
}

void drawboxoutline(const vec3 &corner, const vec3 &size, float scale)
{
    vec3 lo = corner, hi = corner + size * scale;
    glBegin(GL_LINES);
    for(int d = 0; d < 3; d++)
    {
        int r = (d + 1) % 3, c = (d + 2) % 3;
        for(int k = 0; k < 4; k++)
        {
            vec3 a = lo, b;
            a[r] = k & 1 ? hi[r] : lo[r];
            a[c] = k & 2 ? hi[c] : lo[c];
            b = a;
            b[d] = hi[d];
            glVertex3f(a.x, a.y, a.z);
            glVertex3f(b.x, b.y, b.z);
        }
    }
    glEnd();
}

void drawfaceoutline(int orient, const vec3 &corner, const vec3 &size)
{
    int d = orient >> 1, r = rowaxis[d], c = columnaxis[d];
    vec3 p = corner;
    if(orient & 1) p[d] += size[d];
    glBegin(GL_LINE_LOOP);
    for(int k = 0; k < 4; k++)
    {
        vec3 v = p;
        if(k == 1 || k == 2) v[r] += size[r];
        if(k >= 2) v[c] += size[c];
        glVertex3f(v.x, v.y, v.z);
    }
    glEnd();
}

// The texture page is not built yet: it adds no window.
void addtexturegui() {}

// What the HUD asks of the editor until the selection, the blend brush and
// the texture panel land: a selection of one cube over air, nothing drawn.
int selchildcount = 0, selchildmat = -1;
void drawblendbrush() {}
void drawselection() {}
void drawtexturepanel(int, int) {}
