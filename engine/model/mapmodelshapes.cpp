// What collision and rays need of the models of map-model entities: their
// collision volumes, their triangle trees and the opacity of their skins,
// handed to the physics code through its map-model hooks.
#include "engine/model/model.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/shader/shader.h"
#include "engine/world/world.h"

#include <algorithm>

namespace
{
bool mapmodelvolume(const worldentity &e, vec3 &centre, vec3 &half, bool &ellipse)
{
    model *m = modelbyname(nullptr, e.attr2, false);
    if(!m || !m->collide) return false;
    modelcollisionbox(m, centre, half);
    ellipse = m->ellipsecollide;
    return true;
}

bihtree *mapmodeltree(const worldentity &e, int mode)
{
    mapmodelentry *slot = mapmodelslot(e.attr2);
    if(!slot) return nullptr;
    model *m = slot->m;
    // Workers only read: a slot still without its model is a miss for them.
    if(!m && lightworkersrunning <= 1) m = modelbyname(nullptr, e.attr2, false);
    if(!m) return nullptr;
    if(mode & RAY_SHADOW)
    {
        if(!m->shadow || (e.flags & EF_NOSHADOW)) return nullptr;
    }
    else if((mode & RAY_ENTBOXES) != RAY_ENTBOXES && (!m->collide || (e.flags & EF_NOCOLLIDE))) return nullptr;
    bihtree *tree = m->collisiontree;
    if(!tree && lightworkersrunning <= 1) tree = m->buildtritree();
    return tree;
}

// The skin's alpha mask is built on first need; workers only read, so for
// them a skin without one is opaque.
bool opaqueskintexel(gltexture &tex, float u, float v)
{
    if(!tex.alphamask)
    {
        if(lightworkersrunning > 1) return true;
        buildalphamask(tex);
        if(!tex.alphamask) return true;
    }
    // The mask has the source image's size.
    int w = tex.xs, h = tex.ys;
    if(w <= 0 || h <= 0) return true;
    float fx = std::max(0.0f, std::min(float(w - 1), w * u)), fy = std::max(0.0f, std::min(float(h - 1), h * v));
    int x = fx == fx ? int(fx) : 0, y = fy == fy ? int(fy) : 0;
    int rowbytes = (w + 7) / 8;
    return (tex.alphamask[y * rowbytes + x / 8] >> (x % 8)) & 1;
}
} // namespace

[[maybe_unused]] static bool sethooks = [] {
    mapmodelshapes = { mapmodelvolume, mapmodeltree, opaqueskintexel };
    return true;
}();
