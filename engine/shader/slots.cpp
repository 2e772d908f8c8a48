// Texture slots: the slot list, the material slots, the placeholder that
// unusable indices fall back on, and loading a slot's textures on first use.
#include "engine/shader/shader.h"
#include "engine/gl/gl.h"

ownedarray<slot> slots;
materialslot materialslots[NUMMATERIALSLOTS];
slot placeholderslot;
vslot placeholdervslot(&placeholderslot, -1);
int lastmaterialslot = -1;
bool lastslotrefused = false;

static bool placeholderready = [] {
    placeholderslot.variants = &placeholdervslot;
    return true;
}();

slot::~slot()
{
    free(autograss);
    free(layermaskname);
    delete layermask;
}

void slot::reset()
{
    textures.setsize(0);
    shader = nullptr;
    params.setsize(0);
    loaded = false;
    texmask = 0;
    free(autograss);
    autograss = nullptr;
    grasstexture = thumbnail = nullptr;
    free(layermaskname);
    layermaskname = nullptr;
    layermaskmode = 0;
    layermaskscale = 1;
    delete layermask;
    layermask = nullptr;
    ffenv = false;
}

const char *slot::name() const { return textures.empty() ? "" : textures[0].name; }

void materialslot::reset()
{
    slot::reset();
    base.reset();
    base.slot = this;
    base.next = nullptr;
    base.index = -1;
    base.changed = 0;
    variants = &base;
}

slot &slotat(int index, bool load)
{
    slot *s = index >= 0 && index < slots.length() ? slots[index] : (slots.length() > 1 ? slots[1] : &placeholderslot);
    if(load && !s->loaded) loadslot(*s, false);
    return *s;
}

materialslot &materialslotat(int id, bool load)
{
    // The volume and variant bits pick the slot; the clip, death and alpha
    // bits above have no slot of their own.
    materialslot &m = materialslots[id & (NUMMATERIALSLOTS - 1)];
    if(load && !m.base.linked)
    {
        if(!m.loaded) loadslot(m, true);
        linkvslotparams(m.base, true);
        m.base.linked = true;
    }
    return m;
}

void loadslot(slot &s, bool forced)
{
    linkslotparams(s, true);
    // Merges are chosen afresh: entries added since the last load may
    // change which maps go together.
    for(slottex &t : s.textures)
    {
        t.combined = -1;
        t.texture = nullptr;
    }
    for(int i = 0; i < s.textures.length(); i++)
    {
        slottex &t = s.textures[i];
        if(t.combined >= 0) continue;
        if(t.type == TEX_ENVMAP)
        {
            // A cube map, read only where it can be shown: any shader path,
            // or the fixed-function path when the slot asks for it.
            bool shown = forced || renderpath != RENDER_FIXED ||
                         (s.shader && s.shader->type & SHADER_ENVMAP && s.ffenv && maxtmus >= 2);
            if(glcaps.cubemaps && shown) t.texture = readenvmap(t.name, true, true, false);
            continue;
        }
        loadslottexture(s, i, t, forced);
    }
    s.loaded = true;
}

// The slot's textures, thumbnail and grass texture may be transient records
// that a release removes: the slot lets go of them and loads again on next use.
static void unloadslot(slot &s)
{
    s.loaded = false;
    s.grasstexture = s.thumbnail = nullptr;
    for(slottex &t : s.textures)
    {
        t.texture = nullptr;
        t.combined = -1;
    }
}

void releaseslottextures()
{
    for(slot *s : slots) unloadslot(*s);
    for(vslot *vs : vslots) vs->linked = false;
    for(materialslot &m : materialslots)
    {
        unloadslot(m);
        m.base.linked = false;
    }
    placeholderslot.loaded = false;
    placeholdervslot.linked = false;
}
