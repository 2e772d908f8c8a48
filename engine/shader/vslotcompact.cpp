// Vslot compaction: editing makes variants freely, so the list fills with
// variants that no face uses any more. Renumbering drops what nothing uses
// and gives the rest dense indices, rewriting every index the world stores.
// The base variant of slot i always keeps index i; base variants beyond the
// slots keep their places as long as a used one follows them.
#include "engine/shader/shader.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/world/world.h"

#include <utility>

static bool markingvslots = false;   // this walk only hands out indices
static int compactedvslots = 0;      // the next index to hand out
static int compactvslotsprogress = 0;

void (*markeditvslotshook)() = nullptr;
void (*remapeditvslotshook)() = nullptr;

// A vslot that gets an index takes its blend layer along, and that one its own.
static void markvslotlayers(vslot &vs)
{
    vslot *cur = &vs;
    for(int steps = 0; steps < vslots.length(); steps++)
    {
        int layer = cur->layer;
        if(layer <= 0 || layer >= vslots.length()) break;
        vslot &l = *vslots[layer];
        if(l.index >= 0) break;
        l.index = compactedvslots++;
        cur = &l;
    }
}

static void numbervslot(vslot &vs)
{
    if(vs.index >= 0) return;
    vs.index = compactedvslots++;
    markvslotlayers(vs);
}

void compactvslotindex(int &index)
{
    if(index < 0 || index >= vslots.length()) return;
    vslot &vs = *vslots[index];
    numbervslot(vs);
    if(!markingvslots) index = vs.index;
}

void compacttreevslots(cube *c, int n)
{
    if(!(compactvslotsprogress++ % 4096))
    {
        float frac = float(compactvslotsprogress) / float(nodeblocks > 0 ? nodeblocks : 1);
        drawprogress(frac < 1 ? frac : 1, markingvslots ? "marking slots..." : "compacting slots...");
    }
    for(int i = 0; i < n; i++)
    {
        cube &node = c[i];
        if(node.childblock) { compacttreevslots(node.childblock, 8); continue; }
        for(int k = 0; k < 6; k++)
        {
            ushort &t = node.facevslots[k];
            if(t >= vslots.length()) continue;
            vslot &vs = *vslots[t];
            numbervslot(vs);
            if(!markingvslots) t = ushort(vs.index);
        }
    }
}

// Drops from a chain every variant that got no index.
static void unlinkunnumbered(vslot &base)
{
    vslot *prev = &base;
    for(int steps = 0; prev->next && steps <= vslots.length(); steps++)
    {
        if(prev->next->index < 0) prev->next = prev->next->next;
        else prev = prev->next;
    }
}

int renumbervslots(bool *renumbered)
{
    clonedvslots = 0;
    markingvslots = false;
    compactedvslots = 0;
    compactvslotsprogress = 0;
    for(vslot *vs : vslots) vs->index = -1;
    for(int i = 0; i < slots.length(); i++)
        if(slots[i]->variants && slots[i]->variants->index < 0) slots[i]->variants->index = i;
    compactedvslots = slots.length();
    for(slot *s : slots) if(s->variants) markvslotlayers(*s->variants);
    for(vslot *vs : vslots) if(!vs->changed && vs->index < 0) { markingvslots = true; break; }

    compacttreevslots(octreeroot, 8);
    if(markeditvslotshook) markeditvslotshook();
    int total = compactedvslots;
    for(vslot *vs : vslots) if(!vs->changed) unlinkunnumbered(*vs);

    if(markingvslots)
    {
        markingvslots = false;
        compactedvslots = 0;
        compactvslotsprogress = 0;
        int lastdiscard = 0;
        for(int i = 0; i < vslots.length(); i++)
        {
            vslot &vs = *vslots[i];
            if(vs.changed || (vs.index < 0 && !vs.next)) { vs.index = -1; continue; }
            // Unused base variants before a used one keep their places.
            for(; lastdiscard < i; lastdiscard++)
            {
                vslot &ds = *vslots[lastdiscard];
                if(!ds.changed && ds.index < 0) ds.index = compactedvslots++;
            }
            vs.index = compactedvslots++;
            lastdiscard = i + 1;
        }
        compacttreevslots(octreeroot, 8);
        if(markeditvslotshook) markeditvslotshook();
        total = compactedvslots;
        // A variant that only a layer of a renumbered base held is numbered again here.
        for(vslot *vs : vslots) if(vs->index >= 0) markvslotlayers(*vs);
    }

    for(vslot *vs : vslots)
    {
        if(vs->index < 0) continue;
        if(vs->layer > 0 && vs->layer < vslots.length()) vs->layer = vslots[vs->layer]->index > 0 ? vslots[vs->layer]->index : 0;
        if(!vs->changed) unlinkunnumbered(*vs);
    }
    // The editor's recent list and texture records follow the new indices.
    if(remapeditvslotshook) remapeditvslotshook();
    if(renumbered)
    {
        *renumbered = false;
        for(int i = 0; i < vslots.length() && !*renumbered; i++) *renumbered = vslots[i]->index != i;
    }
    for(int i = 0; i < vslots.length(); i++)
        while(vslots[i]->index >= 0 && vslots[i]->index != i) std::swap(vslots[i], vslots[vslots[i]->index]);
    for(int i = compactedvslots; i < vslots.length(); i++) delete vslots[i];
    vslots.setsize(compactedvslots);
    return total;
}

