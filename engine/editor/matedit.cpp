// Material edits: setting the material of the selected cells' leaves, for
// the player's own edits and those received from other editors, with an
// optional filter on the material or the geometry a leaf already has.
#include "engine/editor/editor.h"
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "engine/platform/platform.h"
#include "engine/gamehooks/gamehooks.h"

#include <cstring>

enum { OP_MATERIAL = EDITOP_MAT };
// The geometry conditions of a filter (its high 16 bits).
enum { FILTER_EMPTY = 0x10000, FILTER_NOTEMPTY = 0x20000, FILTER_SOLID = 0x30000, FILTER_NOTSOLID = 0x40000 };

// What one material edit does to a leaf that passes its filter.
struct materialchange
{
    int bits, keep;  // the material becomes (material & keep) | bits
    int match, mask; // a leaf passes when (material & mask) == match
    int geometry;    // and its geometry meets this condition
};

static bool meetsgeometry(const cube &c, int condition)
{
    switch(condition)
    {
        case FILTER_EMPTY: return c.facewords[0] == 0;
        case FILTER_NOTEMPTY: return c.facewords[0] != 0;
        case FILTER_SOLID: return isentirelysolid(c);
        case FILTER_NOTSOLID: return !isentirelysolid(c);
        default: return true;
    }
}

static void setmaterialtree(cube &c, const materialchange &m)
{
    if(c.childblock)
    {
        for(int i = 0; i < 8; i++) setmaterialtree(c.childblock[i], m);
        return;
    }
    if((c.material & m.mask) != m.match || !meetsgeometry(c, m.geometry)) return;
    c.material = ushort(m.bits ? (c.material & m.keep) | m.bits : 0);
}

void applymaterial(int id, int filter, selinfo &sel, bool local)
{
    if(!clipselection(sel) || !admitedit(sel, true, local, local ? localeditcount({ OP_MATERIAL, sel, { id, filter, 0 } }, nullptr) : 0)) return;
    if(local) sendeditop(sel, OP_MATERIAL, id, filter, 0);
    materialchange m = { 0, 0, 0, 0, 0 };
    if(filter >= 0)
    {
        m.match = filter & 0xFFFF;
        m.mask = m.match & (MATF_VOLUME | MATF_VARIANT) ? MATF_VOLUME | MATF_VARIANT : (m.match & MATF_CLIP ? MATF_CLIP : m.match);
        m.geometry = filter & ~0xFFFF;
    }
    if(id > 0)
    {
        if(id & (MATF_VOLUME | MATF_VARIANT)) m.keep = 0;
        else if(id & MATF_CLIP) m.keep = 0xFFFF & ~MATF_CLIP;
        else m.keep = 0xFFFF & ~id;
        m.bits = id;
        if((id & MATF_VOLUME) == MAT_GLASS) m.bits |= MAT_CLIP;
        else if((id & MATF_VOLUME) == MAT_LAVA) m.bits |= MAT_DEATH;
    }
    if(local) recordselectionundo();
    selectionwalk(sel, [&](int x, int y, int z) { setmaterialtree(selectioncube(sel, x, y, z, sel.grid), m); });
    markchanged(sel, local);
}

static void editmat(const char *name, const char *filtername)
{
    if(editdenied(false, true)) return;
    int filter = -1;
    if(filtername[0])
    {
        static const struct { const char *word; int value; } words[] = {
            { "empty", FILTER_EMPTY }, { "notempty", FILTER_NOTEMPTY }, { "solid", FILTER_SOLID }, { "notsolid", FILTER_NOTSOLID },
        };
        for(const auto &w : words) if(!strcmp(filtername, w.word)) filter = w.value;
        if(filter < 0)
        {
            filter = materialbyname(filtername);
            if(filter < 0)
            {
                consoleprint(CON_ERROR, "unknown material \"%s\"", filtername);
                return;
            }
        }
    }
    if(!name[0] && filter >= 0)
    {
        applymaterial(-1, filter, editsel, true);
        return;
    }
    int id = materialbyname(name);
    if(id < 0)
    {
        consoleprint(CON_ERROR, "unknown material \"%s\"", name);
        return;
    }
    applymaterial(id, filter, editsel, true);
}
SCRIPTCOMMAND("editmat", "ss", editmat);
