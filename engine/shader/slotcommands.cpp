// The commands that define texture slots: one texture line per file (the
// diffuse line starts a slot or fills a material's slot) and the property
// commands that set the look of the last slot's base variant.
#include "engine/shader/shader.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "foundation/stream.h"

#include <algorithm>
#include <cstdlib>

using std::max;
using std::min;

// A type word: one of the letters, else the number its leading digits give.
static int texturetype(const char *word)
{
    static const char letters[] = "cudngsze";
    if(word[0] && !word[1])
        if(const char *p = strchr(letters, word[0])) return int(p - letters);
    int n = 0;
    // Past the last type bit any number is as unusable as another.
    for(const char *p = word; *p >= '0' && *p <= '9'; p++) n = min(n * 10 + (*p - '0'), 1000);
    return n;
}

// Every other variant of the base's slot that does not claim the bits takes them from the base.
static void propagatebase(vslot &base, int mask)
{
    for(vslot *v = base.next; v; v = v->next)
    {
        int m = mask & ~v->changed;
        if(m) propagatevslot(*v, base, m);
    }
}

// A new slot at the end of the list with its base variant, or null (said
// once for a run of them) when either list is full: a slot without a
// variant could be named by no face, and taking another's would draw and
// save faces with the wrong texture.
static slot *newtextureslot(const char *name)
{
    int held;
    const char *what;
    if(slots.length() >= MAXSLOTS)
    {
        held = slots.length();
        what = "texture slots";
    }
    else
    {
        slot *s = new slot(slots.length());
        if(emptyvslot(*s))
        {
            slots.add(s);
            return s;
        }
        delete s;
        held = vslots.length();
        what = "texture variants (vslots)";
    }
    if(!lastslotrefused)
        consoleprint(CON_ERROR, "texture slot %d (%s) and the ones after it not made: the map holds %d %s, the most it may hold",
                     slots.length(), name, held, what);
    return nullptr;
}

void texturecmd(const char *type, const char *name, int rotation, int xoffset, int yoffset, float scale)
{
    int tnum = texturetype(type), matslot = materialbyname(type);
    // The clip kinds, death and alpha have no slot.
    if(matslot >= NUMMATERIALSLOTS) return;
    slot *s = nullptr;
    if(tnum == TEX_DIFFUSE)
    {
        lastmaterialslot = matslot;
        if(matslot >= 0) s = &materialslots[matslot];
        else if(!(s = newtextureslot(name)))
        {
            lastslotrefused = true;
            return;
        }
        lastslotrefused = false;
    }
    // The lines of a slot that was not made go with it.
    else if(lastslotrefused) return;
    else if(lastmaterialslot >= 0) s = &materialslots[lastmaterialslot];
    else if(slots.empty()) return;
    else s = matslot >= 0 ? &materialslots[matslot] : slots.last();

    s->loaded = false;
    if(tnum < 32) s->texmask |= 1 << tnum;
    if(s->textures.length() > 7) consoleprint(CON_WARN, "warning: too many textures in slot %d", slots.length() - 1);
    slottex &t = s->textures.add();
    t.type = tnum;
    t.texture = nullptr;
    t.combined = -1;
    copytext(t.name, name, sizeof(t.name));
    normalizepath(t.name);
    if(tnum != TEX_DIFFUSE) return;

    setslotshader(*s);
    vslot &vs = matslot >= 0 ? materialslots[matslot].base : *s->variants;
    vs.reset();
    vs.rotation = clampvalue(rotation, 0, 5);
    vs.offsetx = max(xoffset, 0);
    vs.offsety = max(yoffset, 0);
    vs.scale = scale > 0 ? scale : 1;
    propagatebase(vs, VSLOT_ALL);
}
static void texturecommand(const char *type, const char *name, int *rot, int *xoffset, int *yoffset, float *scale)
{
    texturecmd(type, name, *rot, *xoffset, *yoffset, *scale);
}
SCRIPTCOMMAND("texture", "ssiiif", texturecommand);

// The base variant of the last slot, or null while there is none (or the
// last diffuse line made none).
static vslot *lastbase()
{
    if(lastslotrefused || slots.empty() || !slots.last()->variants) return nullptr;
    return slots.last()->variants;
}

static void texcolor(float *r, float *g, float *b)
{
    vslot *vs = lastbase();
    if(!vs) return;
    vs->colorscale = vec3(clampvalue(*r, 0.0f, 1.0f), clampvalue(*g, 0.0f, 1.0f), clampvalue(*b, 0.0f, 1.0f));
    propagatebase(*vs, VSLOT_COLOR);
}
SCRIPTCOMMAND("texcolor", "fff", texcolor);

static void texalpha(float *front, float *back)
{
    vslot *vs = lastbase();
    if(!vs) return;
    vs->numfrontalpha = clampvalue(*front, 0.0f, 1.0f);
    vs->numbackalpha = clampvalue(*back, 0.0f, 1.0f);
    propagatebase(*vs, VSLOT_ALPHA);
}
SCRIPTCOMMAND("texalpha", "ff", texalpha);

static void texlayer(int *layer, const char *name, int *mode, float *scale)
{
    vslot *vs = lastbase();
    if(!vs) return;
    slot &s = *slots.last();
    vs->layer = *layer >= 0 ? *layer : max(slots.length() - 1 + *layer, 0);
    // The slot keeps one mask name: a new line replaces the old one.
    free(s.layermaskname);
    s.layermaskname = nullptr;
    if(name[0]) s.layermaskname = normalizepath(dupstring(joinpath("packages", name)));
    s.layermaskmode = *mode;
    s.layermaskscale = *scale > 0 ? *scale : 1;
    propagatebase(*vs, VSLOT_LAYER);
}
SCRIPTCOMMAND("texlayer", "isif", texlayer);

static void texscale(float *scale)
{
    vslot *vs = lastbase();
    if(!vs) return;
    vs->scale = *scale > 0 ? *scale : 1;
    propagatebase(*vs, VSLOT_SCALE);
}
SCRIPTCOMMAND("texscale", "f", texscale);

static void texrotate(int *rot)
{
    vslot *vs = lastbase();
    if(!vs) return;
    vs->rotation = clampvalue(*rot, 0, 5);
    propagatebase(*vs, VSLOT_ROTATION);
}
SCRIPTCOMMAND("texrotate", "i", texrotate);

static void texoffset(int *x, int *y)
{
    vslot *vs = lastbase();
    if(!vs) return;
    vs->offsetx = max(*x, 0);
    vs->offsety = max(*y, 0);
    propagatebase(*vs, VSLOT_OFFSET);
}
SCRIPTCOMMAND("texoffset", "ii", texoffset);

static void texscroll(float *x, float *y)
{
    vslot *vs = lastbase();
    if(!vs) return;
    vs->scrollx = *x / 1000.0f;
    vs->scrolly = *y / 1000.0f;
    propagatebase(*vs, VSLOT_SCROLL);
}
SCRIPTCOMMAND("texscroll", "ff", texscroll);
