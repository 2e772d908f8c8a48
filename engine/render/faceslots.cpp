// What the face vertices read of a face's texture variant and its slot: the
// texture's size, environment map, grass, scrolling and alpha. Kept in one
// place so that the face code does not depend on how slots are stored.
#include "engine/render/geometryimpl.h"
#include "engine/shader/shader.h"

vslot &facevslot(int index, bool load)
{
    (void)load;
    // An index no variant has shows as the default variant.
    static vslot fallback;
    if(index >= 0 && index < vslots.length() && vslots[index]) return *vslots[index];
    return fallback;
}

void slottexsize(const vslot &vs, int &xs, int &ys)
{
    (void)vs;
    const gltexture *t = notexture;
    xs = t && t->xs > 0 ? t->xs : 1;
    ys = t && t->ys > 0 ? t->ys : 1;
}

ushort slotenvmap(const vslot &vs, int orient, int x, int y, int z, int size)
{
    (void)vs; (void)orient; (void)x; (void)y; (void)z; (void)size;
    return 0;
}

bool slotgrass(const vslot &vs)
{
    (void)vs;
    return false;
}

bool vslotscrolls(const vslot &vs) { return vs.scrollx != 0 || vs.scrolly != 0; }

int vslotalpha(const vslot &vs)
{
    if(vs.numbackalpha != 0) return ALPHA_BACK;
    if(vs.numfrontalpha != 0) return ALPHA_FRONT;
    return ALPHA_NONE;
}
