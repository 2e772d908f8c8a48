// Slot upkeep: the commands a map's configuration runs before it defines its
// textures (dropping slots beyond a count, resetting the material slots),
// properties of the slot defined last, and painting the world's hidden faces.
#include "engine/shader/shader.h"
#include "engine/editor/editor.h"
#include "engine/net/net.h"
#include "engine/render/render.h"
#include "engine/script/script.h"
#include "engine/surface/surface.h"
#include "engine/world/world.h"
#include "foundation/stream.h"
#include "engine/gamehooks/gamehooks.h"

// A map's configuration may reset the slots; otherwise only whoever may
// enter edit mode now.
static bool mayresetslots()
{
    return (scriptflags & SCRIPT_OVERRIDING) || checkedittoggle();
}

void textureresetto(int n)
{
    resetslotshader();
    if(n < 0) n = 0;
    if(n > slots.length()) n = slots.length();
    for(int i = n; i < slots.length(); i++)
    {
        slot *s = slots[i];
        // Faces keep their indices: their variants now draw the placeholder.
        for(vslot *vs = s->variants; vs; vs = vs->next) vs->slot = &placeholderslot;
        delete s;
    }
    slots.setsize(n);
}

static void texturereset(int *n)
{
    if(!mayresetslots()) return;
    textureresetto(*n);
}
SCRIPTCOMMAND("texturereset", "i", texturereset);

static void materialreset()
{
    if(!mayresetslots()) return;
    for(materialslot &m : materialslots) m.reset();
}
SCRIPTCOMMAND("materialreset", "", materialreset);

static void autograss(const char *name)
{
    if(slots.empty()) return;
    slot &s = *slots.last();
    free(s.autograss);
    s.autograss = name[0] ? dupstring(joinpath("packages", name, nullptr, "<ffskip><premul>")) : nullptr;
}
SCRIPTCOMMAND("autograss", "s", autograss);

static void texffenv(int *n)
{
    if(slots.empty()) return;
    slots.last()->ffenv = *n > 0;
}
SCRIPTCOMMAND("texffenv", "i", texffenv);

static void fixinsidenodes(cube *block, const ivec3 &origin, int size, ushort index)
{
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
    if(index <= 0 || index >= vslots.length()) index = 1;
    fixinsidenodes(octreeroot, ivec3(0, 0, 0), mapsize / 2, ushort(index));
    rebuildgeometry(true);
}
SCRIPTCOMMAND("fixinsidefaces", "i", fixinsidefaces);
