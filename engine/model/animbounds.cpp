// An animated model's bounds and collision triangles: both walk the parts
// from the root through its links, each part placed by its translation, the
// model's scale and the tag transforms of its parents.
#include "engine/model/animmodel.h"
#include "engine/physics/physics.h"
#include "engine/shader/shader.h"

#include <cmath>

namespace
{
// The model's constant turn: yaw about z, then pitch about y.
affinematrix baseorientation(const animmodel &m)
{
    affinematrix base;
    if(m.offsetyaw)
    {
        float k = m.offsetyaw * RAD, c = cosf(k), s = sinf(k);
        for(vec4 *r : { &base.a, &base.b, &base.c }) *r = vec4(r->x * c + r->y * s, r->y * c - r->x * s, r->z, r->w);
    }
    if(m.offsetpitch)
    {
        float k = -m.offsetpitch * RAD, c = cosf(k), s = sinf(k);
        for(vec4 *r : { &base.a, &base.b, &base.c }) *r = vec4(r->x * c - r->z * s, r->y, r->z * c + r->x * s, r->w);
    }
    return base;
}

// What a walk does at each part with the part's own matrix.
template<class F> void walkparts(animmodel::part *p, int frame, const affinematrix &m, F &visit)
{
    float scale = p->model->scale;
    affinematrix t = m;
    t.a.w += p->translate.x;
    t.b.w += p->translate.y;
    t.c.w += p->translate.z;
    t = t * scale;
    visit(p, t);
    for(linkedpart &l : p->links)
    {
        if(!l.part) continue;
        affinematrix n;
        p->meshes->tagtransform(p, frame, l.tag, m, n);
        vec3 move = n.transformnormal(l.translate) * scale;
        n.a.w += move.x;
        n.b.w += move.y;
        n.c.w += move.z;
        walkparts(l.part, frame, n, visit);
    }
}

inline bool alphaskin(const skin &s)
{
    return s.tex && (s.tex->type & TEX_ALPHA);
}
} // namespace

void animmodel::getbounds(int frame, vec3 &center, vec3 &radius)
{
    if(parts.empty()) return;
    vec3 bbmin(1e16f, 1e16f, 1e16f), bbmax(-1e16f, -1e16f, -1e16f);
    auto visit = [&](part *p, const affinematrix &t) {
        if(p->meshes)
            for(mesh *m : p->meshes->meshes) m->meshbounds(frame, bbmin, bbmax, t);
    };
    walkparts(parts[0], frame, baseorientation(*this), visit);
    radius = (bbmax - bbmin) * 0.5f;
    center = bbmin + radius;
}

bihtree *animmodel::buildtritree()
{
    if(collisiontree) return collisiontree;
    growarray<bihtriangle> lists[2];
    if(!parts.empty())
    {
        auto visit = [&](part *p, const affinematrix &t) {
            if(!p->meshes) return;
            for(int i = 0; i < p->meshes->meshes.length(); i++)
            {
                gltexture *alpha = i < p->skins.length() && alphaskin(p->skins[i]) ? p->skins[i].tex : nullptr;
                p->meshes->meshes[i]->collisiontris(0, alpha, lists, t);
            }
        };
        walkparts(parts[0], 0, baseorientation(*this), visit);
    }
    collisiontree = makebihtree(lists, name());
    return collisiontree;
}

bihtree *animmodel::needtritree()
{
    if(!collisiontree) buildtritree();
    if(!collisiontree) return nullptr;
    for(part *p : parts)
        for(skin &s : p->skins)
            if(alphaskin(s) && !s.tex->alphamask) buildalphamask(*s.tex);
    return collisiontree;
}
