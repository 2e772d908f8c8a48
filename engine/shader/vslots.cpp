// Texture variants: the vslot list, lookups by index, the base variant a new
// slot takes (adopting the variants a map brought), and copying, comparing
// and clamping variant properties.
#include "engine/shader/shader.h"

#include <algorithm>

using std::max;

// Looks up texture variants, ties them to slots and copies or compares their properties. A base
// variant has changed at 0 and leads a chain through next; takevslots brings in a list with no
// slots, and emptyvslot then ties one chain to each new slot in order. vslotat replaces an index
// it can't use by a fallback, and with load set it loads the slot and links the parameters if that
// hasn't been done. propagatevslot and comparevslot pick properties by the same mask bits.
ownedarray<vslot> vslots;

// Leaves slot, next, index and changed alone, so the variant keeps its place in the list and its
// chain. Clearing linked makes the next loading lookup link the parameters again.
void vslot::reset()
{
    params.setsize(0);
    linked = false;
    scale = 1;
    rotation = 0;
    offsetx = offsety = 0;
    scrollx = scrolly = 0;
    layer = 0;
    numfrontalpha = 0.5f;
    numbackalpha = 0;
    colorscale = vec3(1, 1, 1);
    glowcolor = vec3(1, 1, 1);
    pulseglowcolor = vec3(0, 0, 0);
    pulseglowspeed = 0;
    envscale = vec3(0, 0, 0);
}

// Without load this only reads the lists: the lightmap workers call it so.
static vslot &pickvslot(int index)
{
    // A variant that no slot has adopted yet counts as missing too.
    if(index >= 0 && index < vslots.length() && vslots[index]->slot) return *vslots[index];
    if(slots.length() > 1 && slots[1]->variants) return *slots[1]->variants;
    return placeholdervslot;
}

static vslot &linkedvslot(vslot &vs, bool load)
{
    if(load && !vs.linked)
    {
        if(!vs.slot->loaded) loadslot(*vs.slot, false);
        linkvslotparams(vs, true);
        vs.linked = true;
    }
    return vs;
}

vslot &vslotat(int index, bool load) { return linkedvslot(pickvslot(index), load); }

vslot &vslotat(uint index, bool load)
{
    // An index past the end becomes -1, which pickvslot answers with its fallback.
    return linkedvslot(pickvslot(index < uint(vslots.length()) ? int(index) : -1), load);
}

// Returns null if nothing is left to adopt and the list is full, so callers have to check.
vslot *emptyvslot(slot &s)
{
    // The variants a map brought wait in file order, each base variant
    // followed by its chain: the next slot adopts the first base after the
    // ones earlier slots took.
    int offset = 0;
    for(int i = slots.length() - 1; i >= 0; i--)
        if(slots[i]->variants)
        {
            offset = max(slots[i]->variants->index + 1, 0);
            break;
        }
    for(int i = offset; i < vslots.length(); i++)
    {
        vslot *vs = vslots[i];
        if(vs->changed) continue;
        s.variants = vs;
        for(vslot *v = vs; v; v = v->next)
        {
            v->slot = &s;
            v->linked = false;
        }
        return vs;
    }
    // Faces name vslots with 16 bits and the loader takes no more: a list
    // past that would be saved as a map that never loads again.
    if(vslots.length() >= MAXVSLOTS) return nullptr;
    // The index has to equal the position in the list, hence the length before the add.
    vslot *vs = new vslot(&s, vslots.length());
    vslots.add(vs);
    s.variants = vs;
    return vs;
}

void clampvslotoffset(vslot &vs, slot *s)
{
    if(!s) s = vs.slot;
    if(!s || s->textures.empty())
    {
        vs.offsetx = max(vs.offsetx, 0);
        vs.offsety = max(vs.offsety, 0);
        return;
    }
    if(!s->loaded) loadslot(*s, false);
    const gltexture *t = s->textures[0].texture;
    int xs = t ? t->xs : 0, ys = t ? t->ys : 0;
    // True for rotations 1 and 3 but not for 0, 2, 4 or 5: those two swap the sides the offsets
    // wrap by.
    if((vs.rotation & 5) == 1) std::swap(xs, ys);
    if(xs <= 0 || ys <= 0)
    {
        vs.offsetx = max(vs.offsetx, 0);
        vs.offsety = max(vs.offsety, 0);
        return;
    }
    // Wraps into 0 to xs - 1: with xs at 256, 300 becomes 44, while -10 stays -10 after the % and
    // then becomes 246.
    vs.offsetx %= xs;
    if(vs.offsetx < 0) vs.offsetx += xs;
    vs.offsety %= ys;
    if(vs.offsety < 0) vs.offsety += ys;
}

void propagatevslot(vslot &dst, const vslot &src, int mask, bool edit)
{
    // Parameters are appended, not replaced, so dst has to start without any to end up equal to
    // src.
    if(mask & VSLOT_SHPARAM) for(const slotparam &p : src.params) dst.params.add(p);
    if(mask & VSLOT_SCALE) dst.scale = src.scale;
    if(mask & VSLOT_ROTATION)
    {
        dst.rotation = src.rotation;
        // A new rotation can swap the sides, so the old offset has to be wrapped again.
        if(edit && (dst.offsetx || dst.offsety)) clampvslotoffset(dst);
    }
    if(mask & VSLOT_OFFSET)
    {
        dst.offsetx = src.offsetx;
        dst.offsety = src.offsety;
        if(edit) clampvslotoffset(dst);
    }
    if(mask & VSLOT_SCROLL)
    {
        dst.scrollx = src.scrollx;
        dst.scrolly = src.scrolly;
    }
    if(mask & VSLOT_LAYER) dst.layer = src.layer;
    if(mask & VSLOT_ALPHA)
    {
        dst.numfrontalpha = src.numfrontalpha;
        dst.numbackalpha = src.numbackalpha;
    }
    if(mask & VSLOT_COLOR) dst.colorscale = src.colorscale;
}

static bool sameparams(const growarray<slotparam> &a, const growarray<slotparam> &b)
{
    if(a.length() != b.length()) return false;
    // Order counts: the same parameters in another order compare as different.
    for(int i = 0; i < a.length(); i++)
        if(a[i].name != b[i].name || memcmp(a[i].values, b[i].values, sizeof(a[i].values))) return false;
    return true;
}

bool comparevslot(const vslot &a, const vslot &b, int mask)
{
    if((mask & VSLOT_SHPARAM) && !sameparams(a.params, b.params)) return false;
    if((mask & VSLOT_SCALE) && a.scale != b.scale) return false;
    if((mask & VSLOT_ROTATION) && a.rotation != b.rotation) return false;
    if((mask & VSLOT_OFFSET) && (a.offsetx != b.offsetx || a.offsety != b.offsety)) return false;
    if((mask & VSLOT_SCROLL) && (a.scrollx != b.scrollx || a.scrolly != b.scrolly)) return false;
    if((mask & VSLOT_LAYER) && a.layer != b.layer) return false;
    if((mask & VSLOT_ALPHA) && (a.numfrontalpha != b.numfrontalpha || a.numbackalpha != b.numbackalpha)) return false;
    if((mask & VSLOT_COLOR) && !(a.colorscale.x == b.colorscale.x && a.colorscale.y == b.colorscale.y &&
                                 a.colorscale.z == b.colorscale.z)) return false;
    return true;
}

void dropallslots()
{
    resetslotshader();
    slots.deletecontents();
    vslots.deletecontents();
    for(materialslot &m : materialslots) m.reset();
    lastmaterialslot = -1;
    lastslotrefused = false;
    clonedvslots = 0;
}

void takevslots(growarray<vslot *> &list)
{
    // Has to come first: it deletes whatever vslots holds, which after the move would be the new
    // list.
    dropallslots();
    vslots = static_cast<growarray<vslot *> &&>(list);
}
