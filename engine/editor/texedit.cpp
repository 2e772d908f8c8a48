// Texturing in the editor: putting a vslot on the selected faces, the list
// of recently used textures that edittex steps through, the record of the
// texture the last edit replaced (for replace), and the vslot commands that
// give faces a variant of their own vslot. The editor's texture references
// follow the vslots when they are renumbered.
#include "engine/editor/editor.h"
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "engine/platform/platform.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/net/net.h"
#include "engine/shader/shader.h"

#include <algorithm>
#include <vector>

// Puts textures on the selected cubes, either by storing a vslot index on their faces or by
// swapping the index already there for a variant built from a delta. Both paths check permission,
// record undo data for local edits, walk the selection and then mark it as changed. recentindex,
// lasttexture and replacetexture carry state from one edit to the next. Comparing the selection
// with lastundoselection tells whether stepping continues or starts again at the front of the
// list, so that comparison must come before the undo recording, which overwrites
// lastundoselection.
INTVAR(allfaces, 0, 0, 1);
INTVARF(usevdelta, 1, 0, 0, 0);

// The recent textures are the texture history map files carry.
growarray<ushort> &recenttextures = texmru;
// Position in recenttextures where stepping stands, or -1 when none is picked, which edittex and
// getcurtex take as the front entry.
int recentindex = -1;
// The time lets the texture page open on the tab of lasttexture when a texture was used since the
// page was last opened.
int lasttexture = 0, lasttexturetime = -1;
int replacetexture = -1;
selinfo replaceselection = { 0, 0, 0, 0, 0, ivec3(0, 0, 0), ivec3(0, 0, 0), 8, 0 };
int texpaneltime = 0;

// Set only while applyvslot runs: the delta and which vslot each old index became.
static vslot *vslotedit = nullptr;
struct vslotremap
{
    // The vslot index a face held before the edit; vs is what such faces get instead.
    int index;
    vslot *vs;
};
static growarray<vslotremap> vslotremaps;

enum { OP_TEXTURE = EDITOP_TEX };

static int recentposition(int tex)
{
    for(int i = 0; i < recenttextures.length(); i++) if(recenttextures[i] == tex) return i;
    return -1;
}

// Removes entry i, keeping recentindex on the same texture.
static void removerecent(int i)
{
    // With recentindex 3, removing entry 1 moves its texture to position 2, while removing entry 3
    // itself leaves nothing picked.
    recenttextures.remove(i);
    if(recentindex == i) recentindex = -1;
    else if(recentindex > i) recentindex--;
}

void refreshtexturelist()
{
    int count = vslots.length();
    if(recenttextures.length() == count) return;
    // Entries past the end must go first, because listed has count elements and is indexed by
    // texture below. Walking backwards keeps a removal from shifting entries still to be visited.
    for(int i = recenttextures.length() - 1; i >= 0; i--) if(recenttextures[i] >= count) removerecent(i);
    std::vector<bool> listed(count, false);
    for(ushort t : recenttextures) listed[t] = true;
    for(int i = 0; i < count; i++) if(!listed[i]) recenttextures.add(ushort(i));
}

// Moves the picked texture to the front and unpicks it. Entries 4, 7, 9 with recentindex 2 become
// 9, 4, 7 with recentindex -1, so the next step starts at 9.
void promotetexture()
{
    if(recentindex < 0) return;
    if(recenttextures.inrange(recentindex))
    {
        ushort t = recenttextures[recentindex];
        recenttextures.remove(recentindex);
        recenttextures.insert(0, t);
    }
    recentindex = -1;
}

void clearrecenttextures()
{
    recenttextures.setsize(0);
    recentindex = -1;
}

// A new replace record starts with an all-faces edit or another selection;
// true when the faces' old textures are to be tracked.
static bool startreplacetracking(const selinfo &sel, int all)
{
    if(all || !sel.samebox(replaceselection)) replacetexture = -1;
    replaceselection = sel;
    // A repeated edit of the same box finds replacetexture already set and tracks nothing:
    // painting 5 over 3, then 8 over 5, still leaves 3 as the replaced texture.
    return !all && replacetexture < 0;
}

// While tracking, replacetexture takes the first old texture, and tracking
// stops at the first face that held another.
static void trackreplaced(int old, bool &tracking)
{
    if(!tracking) return;
    if(replacetexture < 0) replacetexture = old;
    else if(old != replacetexture) tracking = false;
}

static void settexturetree(cube &c, int tex, int orient, bool &tracking)
{
    // A negative orient means all six faces, and these are not tracked.
    if(orient < 0) for(int i = 0; i < 6; i++) c.facevslots[i] = ushort(tex);
    else
    {
        int i = effectiveorient(c, orient);
        trackreplaced(c.facevslots[i], tracking);
        c.facevslots[i] = ushort(tex);
    }
    // Parents are written as well as their children, unlike in remapcubevslots, which changes
    // leaves alone.
    if(c.childblock) for(int i = 0; i < 8; i++) settexturetree(c.childblock[i], tex, orient, tracking);
}

// An edit that is not local changes the cubes but is not sent on, leaves the replace record alone
// and records no undo.
void applytex(int tex, int all, selinfo &sel, bool local)
{
    if(!clipselection(sel) || !admitedit(sel, true, local, local ? localeditcount({ OP_TEXTURE, sel, { tex, all, 0 } }, nullptr) : 0)) return;
    bool tracking = false;
    if(local)
    {
        sendeditop(sel, OP_TEXTURE, tex, all, 0);
        tracking = startreplacetracking(sel, all);
        // Has to run before the walk, since the undo block copies the cubes as they stand.
        recordselectionundo();
    }
    selectionwalk(sel, [&](int x, int y, int z) { settexturetree(selectioncube(sel, x, y, z, sel.grid), tex, all ? -1 : sel.orient, tracking); });
    markchanged(sel, local);
}

void selecttexture(int tex, bool find)
{
    lasttexture = tex;
    lasttexturetime = elapsedmillis;
    if(find)
    {
        // Points recentindex at the clicked texture so that the next edittex on this selection
        // steps on from there. A texture missing from the list leaves recentindex as it was.
        int pos = recentposition(tex);
        if(pos >= 0) recentindex = pos;
    }
    applytex(tex, allfaces, editsel, true);
}

// --- Variants ------------------------------------------------------------------------------

static vslot *remapvslot(int index, const vslot &delta)
{
    // Faces that shared an index before the edit share the result too, and the variant is looked
    // up once per old index.
    for(const vslotremap &r : vslotremaps) if(r.index == index) return r.vs;
    vslot &v = vslotat(index, false);
    // Index 0 has no variants to give; the null result makes the caller leave that face unchanged.
    if(v.index <= 0) return nullptr;
    vslot *base = v.slot ? v.slot->variants : nullptr;
    vslot *result = nullptr;
    // Inside vdelta the change is combined with what the vslot already has; otherwise the delta is
    // passed as it is. Either way, when no changed property remains, the face goes back to the
    // first variant of its slot.
    if(usevdelta > 0)
    {
        vslot merged;
        combinevslots(merged, v, delta);
        result = merged.changed ? variantvslot(v, merged) : base;
    }
    else result = delta.changed ? variantvslot(v, delta) : base;
    if(!result) result = &v;
    vslotremaps.add({ index, result });
    return result;
}

static void remapcubevslots(cube &c, const vslot &delta, int orient, bool &tracking, vslot *&findedit)
{
    if(c.childblock)
    {
        for(int i = 0; i < 8; i++) remapcubevslots(c.childblock[i], delta, orient, tracking, findedit);
        return;
    }
    // For a single face this loop runs once and k is just the counter; the face to change comes
    // from effectiveorient, as it can differ from cube to cube.
    for(int k = orient < 0 ? 0 : orient; k < (orient < 0 ? 6 : orient + 1); k++)
    {
        int i = orient < 0 ? k : effectiveorient(c, orient);
        vslot *e = remapvslot(c.facevslots[i], delta);
        if(!e) continue;
        if(orient >= 0) trackreplaced(c.facevslots[i], tracking);
        c.facevslots[i] = ushort(e->index);
        // Keeps the first vslot given out, which applyvslot then makes the current texture.
        if(!findedit) findedit = e;
    }
}

void applyvslot(vslot &delta, int all, selinfo &sel, bool local)
{
    // Not sent to the others: it keeps no pace.
    if(!clipselection(sel) || !editwithinbound(sel.cells(), local) || !worldroomfor(splitblocks(sel), local)) return;
    bool tracking = false;
    if(local)
    {
        // Must precede recordselectionundo, after which this selection would compare as already
        // recorded and the promotion would be skipped.
        if(!sel.samebox(lastundoselection)) promotetexture();
        tracking = startreplacetracking(sel, all);
    }
    vslotedit = &delta;
    vslot *findedit = nullptr;
    if(local) recordselectionundo();
    selectionwalk(sel, [&](int x, int y, int z) {
        remapcubevslots(selectioncube(sel, x, y, z, sel.grid), delta, all ? -1 : sel.orient, tracking, findedit);
    });
    markchanged(sel, true);
    vslotedit = nullptr;
    // The remembered results hold for this delta alone; left in place, they would give the next
    // command's faces the wrong variant.
    vslotremaps.setsize(0);
    if(local && findedit && findedit->index >= 0)
    {
        lasttexture = findedit->index;
        lasttexturetime = elapsedmillis;
        recentindex = recentposition(lasttexture);
        // A variant made just now is not in the list yet, so it is appended and picked there.
        if(recentindex < 0)
        {
            recenttextures.add(ushort(lasttexture));
            recentindex = recenttextures.length() - 1;
        }
    }
}

// --- Renumbering ---------------------------------------------------------------------------

void markeditvslots()
{
    // During applyvslot the layer index may be held by the delta alone, with no face using it yet,
    // so it has to be reported here as well.
    if(vslotedit && vslotedit->layer) compactvslotindex(vslotedit->layer);
    compactundovslots();
    compactclipboardvslots();
}

void remapeditvslots()
{
    // The remembered results are keyed by old indices, which mean nothing after renumbering.
    vslotremaps.setsize(0);
    // Expects vslots still in its old order, with each element's index already holding the new
    // number, negative for one that is dropped. If vslots[12] has index 9, a reference to 12
    // becomes 9.
    auto newindex = [](int old) { return old >= 0 && old < vslots.length() ? vslots[old]->index : -1; };
    // Entries beyond the list (as a map may carry them) are left to
    // refreshtexturelist, so that a saved map keeps the list it was read with.
    for(int i = recenttextures.length() - 1; i >= 0; i--)
    {
        if(recenttextures[i] >= vslots.length()) continue;
        int n = newindex(recenttextures[i]);
        if(n < 0) removerecent(i);
        else recenttextures[i] = ushort(n);
    }
    int n = newindex(lasttexture);
    lasttexture = n < 0 ? 0 : n;
    replacetexture = newindex(replacetexture);
}

// --- Commands ------------------------------------------------------------------------------

static void edittex(int *step)
{
    if(editdenied(false, true)) return;
    refreshtexturelist();
    if(recenttextures.empty()) return;
    texpaneltime = 5000;
    if(!editsel.samebox(lastundoselection)) promotetexture();
    // On a new selection the promotion has reset recentindex, so the first call applies the front
    // texture whatever the step. Later calls on that selection move by step and stop at either
    // end: from 2, a step of -5 gives 0.
    recentindex = clampvalue(recentindex < 0 ? 0 : recentindex + *step, 0, recenttextures.length() - 1);
    lasttexture = recenttextures[recentindex];
    lasttexturetime = elapsedmillis;
    applytex(lasttexture, allfaces, editsel, true);
}
SCRIPTCOMMAND("edittex", "i", edittex);

// Reads without splitting leaves: a leaf shows its texture on every cell it covers.
static void gettex()
{
    if(editdenied(true, true)) return;
    refreshtexturelist();
    const selinfo &sel = editsel;
    // orient indexes the six faces directly below.
    if(sel.orient < 0 || sel.orient > 5) return;
    int t = -1;
    selectionwalk(sel, [&](int x, int y, int z) {
        const cube &c = selectioncube(sel, x, y, z, -sel.grid);
        // Each cell overwrites t, so the last one walked decides the texture.
        t = c.facevslots[sel.orient];
    });
    int pos = t < 0 ? -1 : recentposition(t);
    if(pos < 0) return;
    recentindex = pos;
    // Leaves the found texture at the front with nothing picked, which is where getcurtex and the
    // next edittex look.
    promotetexture();
}
SCRIPTCOMMAND("gettex", "", gettex);

static void getcurtex()
{
    if(editdenied(true, true)) return;
    refreshtexturelist();
    int i = recentindex < 0 ? 0 : recentindex;
    if(i < recenttextures.length()) resultint(recenttextures[i]);
}
SCRIPTCOMMAND("getcurtex", "", getcurtex);

static void getreptex()
{
    if(editdenied(false, true)) return;
    // Gives -1 when no replaced texture is recorded or its index is out of range.
    resultint(replacetexture >= 0 && replacetexture < vslots.length() ? replacetexture : -1);
}
SCRIPTCOMMAND("getreptex", "", getreptex);

static bool vslotdenied()
{
    return editdenied(false, true) || (nompedit && blockinmultiplayer(true)) || editwaitrefuses();
}

static void vdelta(const char *body)
{
    if(vslotdenied()) return;
    // A counter rather than a flag, so that a vdelta nested in another one returns to 1 and the
    // rest of the outer body still works relatively.
    usevdelta++;
    evalint(body);
    usevdelta--;
}
SCRIPTCOMMAND("vdelta", "s", vdelta);

// Each vslot command changes one property of the selected faces' vslots.
template<class F> static void vslotcommand(int mask, F set)
{
    if(vslotdenied()) return;
    vslot ds;
    // The mask names the property the delta carries; set then fills in its value.
    ds.changed = mask;
    set(ds);
    applyvslot(ds, allfaces, editsel, true);
}

static void vshaderparam(const char *name, float *x, float *y, float *z, float *w)
{
    vslotcommand(VSLOT_SHPARAM, [&](vslot &ds) {
        if(!name[0]) return;
        slotparam &p = ds.params.add();
        p.name = internparamname(name);
        p.type = 0;
        p.index = -1;
        p.location = -1;
        p.values[0] = *x;
        p.values[1] = *y;
        p.values[2] = *z;
        p.values[3] = *w;
    });
}
SCRIPTCOMMAND("vshaderparam", "sffff", vshaderparam);

static void vreset()
{
    // An empty mask makes remapvslot choose the slot's first variant when used outside vdelta.
    vslotcommand(0, [](vslot &) {});
}
SCRIPTCOMMAND("vreset", "", vreset);

static void vcolor(float *r, float *g, float *b)
{
    vslotcommand(VSLOT_COLOR, [&](vslot &ds) { ds.colorscale = vec3(clampvalue(*r, 0.0f, 1.0f), clampvalue(*g, 0.0f, 1.0f), clampvalue(*b, 0.0f, 1.0f)); });
}
SCRIPTCOMMAND("vcolor", "fff", vcolor);

static void valpha(float *front, float *back)
{
    vslotcommand(VSLOT_ALPHA, [&](vslot &ds) {
        ds.numfrontalpha = clampvalue(*front, 0.0f, 1.0f);
        ds.numbackalpha = clampvalue(*back, 0.0f, 1.0f);
    });
}
SCRIPTCOMMAND("valpha", "ff", valpha);

static void vlayer(int *n)
{
    vslotcommand(VSLOT_LAYER, [&](vslot &ds) { ds.layer = *n >= 0 && *n < vslots.length() ? *n : 0; });
}
SCRIPTCOMMAND("vlayer", "i", vlayer);

static void vscale(float *x)
{
    // Zero or less means scale 1. Outside vdelta 20 becomes 8; inside it 20 is kept, as it is
    // combined with the existing scale.
    vslotcommand(VSLOT_SCALE, [&](vslot &ds) { ds.scale = *x <= 0 ? 1 : (usevdelta ? *x : clampvalue(*x, 1 / 8.0f, 8.0f)); });
}
SCRIPTCOMMAND("vscale", "f", vscale);

static void vscroll(float *s, float *t)
{
    vslotcommand(VSLOT_SCROLL, [&](vslot &ds) {
        ds.scrollx = *s / 1000.0f;
        ds.scrolly = *t / 1000.0f;
    });
}
SCRIPTCOMMAND("vscroll", "ff", vscroll);

static void voffset(int *x, int *y)
{
    vslotcommand(VSLOT_OFFSET, [&](vslot &ds) {
        // Inside vdelta a negative number can move the existing offset back, so it is cut to 0
        // only outside.
        ds.offsetx = usevdelta ? *x : std::max(*x, 0);
        ds.offsety = usevdelta ? *y : std::max(*y, 0);
    });
}
SCRIPTCOMMAND("voffset", "ii", voffset);

static void vrotate(int *n)
{
    vslotcommand(VSLOT_ROTATION, [&](vslot &ds) { ds.rotation = usevdelta ? *n : clampvalue(*n, 0, 5); });
}
SCRIPTCOMMAND("vrotate", "i", vrotate);

// --- Vslot upkeep ---------------------------------------------------------------------------

static void fixinsidenodes(cube *block, const ivec3 &origin, int size, ushort index)
{
    // size is the edge of these eight nodes, and the bits of i choose their corner: with origin 0
    // and size 512, node 5 (bits 1 and 4) lies at 512, 0, 512.
    for(int i = 0; i < 8; i++)
    {
        cube &c = block[i];
        ivec3 o(i & 1 ? origin.x + size : origin.x, i & 2 ? origin.y + size : origin.y, i & 4 ? origin.z + size : origin.z);
        if(c.childblock) { fixinsidenodes(c.childblock, o, size / 2, index); continue; }
        for(int k = 0; k < 6; k++)
            if(!faceexposed(c, k, o, size, MAT_ALPHA, MAT_ALPHA)) c.facevslots[k] = index;
    }
}

static void fixinsidefaces(int *vslotindex)
{
    if(editdenied(true, true) || (nompedit && blockinmultiplayer(true))) return;
    int index = *vslotindex;
    // Zero and indices outside the list fall back to 1.
    if(index <= 0 || index >= vslots.length()) index = 1;
    fixinsidenodes(octreeroot, ivec3(0, 0, 0), mapsize / 2, ushort(index));
    rebuildgeometry(true);
}
SCRIPTCOMMAND("fixinsidefaces", "i", fixinsidefaces);

static void compactvslotscmd()
{
    if(nompedit && blockinmultiplayer(true)) return;
    renumbervslots();
    rebuildgeometry(true);
}
SCRIPTCOMMAND("compactvslots", "", compactvslotscmd);

// Renumbering the vslots reaches the editor's references through these hooks.
static bool hookeditvslots()
{
    markeditvslotshook = markeditvslots;
    remapeditvslotshook = remapeditvslots;
    return true;
}
// Exists for its initializer, which sets the hooks during static initialization.
[[maybe_unused]] static bool editvslotshooked = hookeditvslots();
