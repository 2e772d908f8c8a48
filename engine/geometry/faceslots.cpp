// What the face vertices read of a face's texture variant and its slot: the
// texture's size, environment map, grass, scrolling and alpha. Kept in one
// place so that the face code does not depend on how slots are stored.
#include "engine/geometry/geometryimpl.h"
#include "engine/shader/shader.h"

vslot &facevslot(int index, bool load)
{
    return vslotat(index, load);
}

void slottexsize(const vslot &vs, int &xs, int &ys)
{
    const slot *s = vs.slot;
    const gltexture *t = s && s->textures.length() ? s->textures[0].texture : nullptr;
    if(!t) t = notexture;
    // Without any texture (no GL yet) a size of 1 keeps the coordinates finite.
    xs = t && t->xs > 0 ? t->xs : 1;
    ys = t && t->ys > 0 ? t->ys : 1;
}

ushort slotenvmap(const vslot &vs, int orient, int x, int y, int z, int size)
{
    const slot *s = vs.slot;
    if(!s || !s->shader || !(s->shader->type & SHADER_ENVMAP)) return 0;
    if(s->texmask & (1 << TEX_ENVMAP)) return 1;
    return faceenvmap(orient, x, y, z, size);
}

bool slotgrass(const vslot &vs)
{
    return vs.slot && vs.slot->autograss && vs.slot->autograss[0];
}

bool vslotscrolls(const vslot &vs) { return vs.scrollx != 0 || vs.scrolly != 0; }

int vslotalpha(const vslot &vs)
{
    if(vs.numbackalpha != 0) return ALPHA_BACK;
    if(vs.numfrontalpha != 0) return ALPHA_FRONT;
    return ALPHA_NONE;
}
