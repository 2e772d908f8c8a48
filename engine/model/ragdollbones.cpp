// Between a skeleton's bones and a ragdoll: a dying body's ragdoll placed
// from the bones of its last animated pose, and the bones posed from the
// ragdoll afterwards (each jointed bone from its triangle's frame at the
// joint's centre, the bones below it from their offset to that bone).
#include "engine/model/ragdoll.h"
#include "engine/model/skelmodel.h"
#include "engine/physics/physics.h"

namespace
{
// The bone's transform in the cache, as a matrix.
affinematrix bonetransform(const skeleton *s, const bonecache &b, int bone)
{
    int slot = s->bones[bone].animslot;
    if(slot < 0) return affinematrix();
    if(s->matrixskinning) return b.matrices ? b.matrices[slot] : affinematrix();
    return b.dualquats ? fromdualquaternion(b.dualquats[slot]) : affinematrix();
}

// The centre of a joint's points in the model space of the ragdoll's draw.
vec3 jointcentre(const ragdollstate &r, const ragdolljoint &j)
{
    vec3 sum(0, 0, 0);
    for(int v : j.vert)
        if(v >= 0) sum += r.verts[v].pos;
    return sum * j.weight / r.scale - r.translate;
}

dualquaternion toform(const affinematrix &m, dualquaternion *) { return fromaffinematrix(m); }
affinematrix toform(const affinematrix &m, affinematrix *) { return m; }

template<class T> void genbones(skeleton *s, const ragdollstate &r, bonecache &c)
{
    beginbonepose(s, c);
    T *out = skelarray<T>(c);
    // Bones that neither a joint nor a jointed ancestor moves stay put.
    for(int i = 0; i < s->numanimbones; i++) out[i] = T();
    if(!r.def) return;
    const ragdolldef &def = *r.def;
    int numjoints = std::min(r.numjoints, def.joints.count);
    for(int j = 0; j < numjoints; j++)
    {
        const ragdolljoint &joint = def.joints[j];
        int slot = s->bones[joint.bone].animslot;
        if(slot < 0) continue;
        const affinematrix &o = r.animjoints ? r.animjoints[j] : joint.orient;
        out[slot] = toform(multiplyframe(&r.tris[joint.tri].a, jointcentre(r, joint), o), out);
    }
    int numrel = std::min(r.numreljoints, def.reljoints.count);
    for(int i = 0; i < numrel; i++)
    {
        const reljoint &rj = def.reljoints[i];
        int slot = s->bones[rj.bone].animslot, parent = s->bones[def.joints[rj.joint].bone].animslot;
        if(slot < 0 || parent < 0) continue;
        out[slot] = multiply(out[parent], toform(r.reljoints[i], out));
    }
}
}

void calcanimjoint(ragdollstate &r, int j, const affinematrix &bone)
{
    if(!r.animjoints) return;
    const ragdolljoint &joint = r.def->joints[j];
    const ragdolltri &t = r.def->tris[joint.tri];
    matrix3 f;
    triangleframe(r.verts[t.vert[0]].pos, r.verts[t.vert[1]].pos, r.verts[t.vert[2]].pos, f);
    vec3 sum(0, 0, 0);
    for(int v : joint.vert)
        if(v >= 0) sum += r.verts[v].pos;
    vec3 c = sum * joint.weight;
    // The frame's inverse (its rows) times the bone's transform.
    affinematrix frame(vec4(f.a.x, f.b.x, f.c.x, c.x), vec4(f.a.y, f.b.y, f.c.y, c.y), vec4(f.a.z, f.b.z, f.c.z, c.z));
    r.animjoints[j] = invertmultiply(frame, bone);
}

void makeragdoll(skeleton *s, const bonecache &b, physbody &d, float scale, const vec3 &translate, const matrix4 &m)
{
    if(!s->ragdoll || d.ragdoll) return;
    ragdolldef &def = *s->ragdoll;
    auto *r = new ragdollstate(&def, scale);
    r->translate = translate;
    d.ragdoll = r;
    // Each point at the mean of where the bones of the joints naming it carry it.
    for(const ragdolljoint &j : def.joints)
    {
        affinematrix t = bonetransform(s, b, j.bone);
        for(int v : j.vert)
            if(v >= 0) r->verts[v].pos += t.transformpoint(def.verts[v].pos) * def.verts[v].weight;
    }
    if(r->animjoints)
        for(int j = 0; j < r->numjoints; j++) calcanimjoint(*r, j, bonetransform(s, b, def.joints[j].bone));
    for(int i = 0; i < r->numverts; i++) r->verts[i].pos = m.transformpoint((r->verts[i].pos + translate) * scale);
    for(int i = 0; i < r->numreljoints; i++)
    {
        const reljoint &rj = def.reljoints[i];
        r->reljoints[i] = invertmultiply(bonetransform(s, b, def.joints[rj.joint].bone), bonetransform(s, b, rj.bone));
    }
    initragdoll(*r, d);
}

void genragdollbones(skeleton *s, const ragdollstate &r, bonecache &c)
{
    if(s->matrixskinning) genbones<affinematrix>(s, r, c);
    else genbones<dualquaternion>(s, r, c);
}
