// Slot upkeep: the commands a map's configuration runs before it defines its
// textures (dropping slots beyond a count, resetting the material slots) and
// properties of the slot defined last.
#include "engine/shader/shader.h"
#include "engine/net/net.h"
#include "engine/script/script.h"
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
    lastslotrefused = false;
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
    if(lastslotrefused || slots.empty()) return;
    slot &s = *slots.last();
    free(s.autograss);
    s.autograss = name[0] ? dupstring(joinpath("packages", name, nullptr, "<ffskip><premul>")) : nullptr;
}
SCRIPTCOMMAND("autograss", "s", autograss);

static void texffenv(int *n)
{
    if(lastslotrefused || slots.empty()) return;
    slots.last()->ffenv = *n > 0;
}
SCRIPTCOMMAND("texffenv", "i", texffenv);

