// Slot variants that editing makes: an existing variant that already looks
// like the requested one is reused, so repeated edits do not multiply them;
// the list is compacted before face indices (16 bits) run out.
#include "engine/shader/shader.h"
#include "engine/world/world.h"
#include "engine/script/script.h"

// Finds or makes the variant that results from applying a delta to an existing one. variantvslot
// asks findvslot for a match first, then compacts if needed, and only then appends a new variant
// to both the global list and its slot's chain. Setting autocompactvslots to 0 stops the periodic
// compaction but not the one at MAXVSLOTS. combinevslots works differently: it fills a caller's
// variant and adds or multiplies several properties instead of replacing them.
INTVARF(autocompactvslots, 0, 256, 0x10000, IDF_PERSISTENT);
int clonedvslots = 0;

static void compactvslots()
{
    renumbervslots();
    rebuildgeometry(true);
}

vslot *findvslot(slot &s, const vslot &src, const vslot &delta)
{
    int want = src.changed | delta.changed;
    // Bounded by the list: a chain never holds more variants than exist.
    int steps = 0;
    for(vslot *d = s.variants; d && steps <= vslots.length(); d = d->next, steps++)
    {
        // A variant with no changed bits is still compared, since its plain values may happen to
        // match.
        if(d->changed && d->changed != want) continue;
        // Properties the delta sets must match the delta, the rest of src's changes must match
        // src. If src changed scale and rotation and delta only scale, rotation is checked against
        // src.
        if(comparevslot(*d, src, src.changed & ~delta.changed) && comparevslot(*d, delta, delta.changed)) return d;
    }
    return nullptr;
}

vslot *variantvslot(const vslot &src, const vslot &delta)
{
    slot *owner = src.slot;
    int want = src.changed | delta.changed;
    if(owner)
        if(vslot *d = findvslot(*owner, src, delta)) return d;
    if(vslots.length() >= MAXVSLOTS)
    {
        compactvslots();
        // Compaction may free nothing, so callers must expect nullptr.
        if(vslots.length() >= MAXVSLOTS) return nullptr;
    }
    // With the default of 256, the 256th new variant triggers compaction, before it is added
    // itself.
    if(autocompactvslots && ++clonedvslots >= autocompactvslots)
    {
        compactvslots();
        clonedvslots = 0;
    }
    vslot *vs = new vslot(owner, vslots.length());
    vslots.add(vs);
    if(owner)
    {
        // Appending at the tail keeps the head of the chain, which slotthumbnail uses as the base
        // variant, in place.
        vslot **tail = &owner->variants;
        while(*tail) tail = &(*tail)->next;
        *tail = vs;
    }
    vs->changed = want;
    propagatevslot(*vs, src, VSLOT_ALL & ~delta.changed);
    propagatevslot(*vs, delta, delta.changed, true);
    return vs;
}

void combinevslots(vslot &dst, const vslot &base, const vslot &delta)
{
    dst.changed = base.changed | delta.changed;
    propagatevslot(dst, base, VSLOT_ALL);
    if(delta.changed & VSLOT_SHPARAM)
        for(const slotparam &p : delta.params)
        {
            slotparam *same = nullptr;
            for(slotparam &q : dst.params) if(q.name == p.name) { same = &q; break; }
            if(same) memcpy(same->values, p.values, sizeof(p.values));
            else dst.params.add(p);
        }
    // The product is clamped: 4 times 4 ends at 8.
    if(delta.changed & VSLOT_SCALE) dst.scale = clampvalue(dst.scale * delta.scale, 1 / 8.0f, 8.0f);
    if(delta.changed & VSLOT_ROTATION)
    {
        // The sum stops at 5 and doesn't wrap, so 4 plus 3 gives 5.
        dst.rotation = clampvalue(dst.rotation + delta.rotation, 0, 5);
        if(dst.offsetx || dst.offsety) clampvslotoffset(dst, base.slot);
    }
    if(delta.changed & VSLOT_OFFSET)
    {
        dst.offsetx += delta.offsetx;
        dst.offsety += delta.offsety;
        clampvslotoffset(dst, base.slot);
    }
    if(delta.changed & VSLOT_SCROLL)
    {
        dst.scrollx += delta.scrollx;
        dst.scrolly += delta.scrolly;
    }
    if(delta.changed & VSLOT_LAYER) dst.layer = delta.layer;
    if(delta.changed & VSLOT_ALPHA)
    {
        dst.numfrontalpha = delta.numfrontalpha;
        dst.numbackalpha = delta.numbackalpha;
    }
    if(delta.changed & VSLOT_COLOR)
        dst.colorscale = vec3(dst.colorscale.x * delta.colorscale.x, dst.colorscale.y * delta.colorscale.y,
                              dst.colorscale.z * delta.colorscale.z);
}
