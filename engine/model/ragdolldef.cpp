// A skeleton's ragdoll definition: the seven "rd" commands a skeletal
// model's configuration declares its cage with, and the set-up that checks
// the declaration, derives the weights, joint orients, rotation frictions
// and reljoints, and freezes it.
#include "engine/model/model.h"
#include "engine/model/ragdoll.h"
#include "engine/model/skelmodel.h"
#include "engine/script/script.h"

namespace
{
// The definition the commands fill: that of the skeleton of the loading
// skeletal model's last part, made empty on first use; null (after the
// complaint when no skeletal model loads) when there is none or it is frozen.
ragdolldef *loadingragdoll()
{
    if(!loadingmodel || !loadingmodel->isskeletal())
    {
        consoleprint(CON_ERROR, "not loading a skeletal model");
        return nullptr;
    }
    auto *m = static_cast<skelmodel *>(loadingmodel);
    if(!m->parts.count) return nullptr;
    auto *g = static_cast<skelmodel::skelmeshgroup *>(m->parts[m->parts.count - 1]->meshes);
    if(!g || !g->skel) return nullptr;
    if(!g->skel->ragdoll) g->skel->ragdoll = new ragdolldef;
    return g->skel->ragdoll->loaded ? nullptr : g->skel->ragdoll;
}

void rdvert(float *x, float *y, float *z, float *radius)
{
    ragdolldef *r = loadingragdoll();
    if(!r) return;
    ragdollvert &v = r->verts.add();
    v.pos = vec3(*x, *y, *z);
    v.radius = *radius > 0 ? *radius : 1;
}
SCRIPTCOMMAND("rdvert", "ffff", rdvert);

void rdtri(int *a, int *b, int *c)
{
    ragdolldef *r = loadingragdoll();
    if(!r) return;
    ragdolltri &t = r->tris.add();
    t.vert[0] = *a;
    t.vert[1] = *b;
    t.vert[2] = *c;
}
SCRIPTCOMMAND("rdtri", "iii", rdtri);

void rdjoint(int *bone, int *tri, int *a, int *b, int *c)
{
    ragdolldef *r = loadingragdoll();
    if(!r) return;
    auto *m = static_cast<skelmodel *>(loadingmodel);
    const skeleton *s = static_cast<skelmodel::skelmeshgroup *>(m->parts[m->parts.count - 1]->meshes)->skel;
    if(*bone < 0 || *bone >= s->numbones) return;
    ragdolljoint &j = r->joints.add();
    j.bone = *bone;
    j.tri = *tri;
    j.vert[0] = *a;
    j.vert[1] = *b;
    j.vert[2] = *c;
}
SCRIPTCOMMAND("rdjoint", "iibbb", rdjoint);

void rdlimitdist(int *a, int *b, float *mindist, float *maxdist)
{
    ragdolldef *r = loadingragdoll();
    if(!r) return;
    distlimit &d = r->distlimits.add();
    d.vert[0] = *a;
    d.vert[1] = *b;
    d.mindist = *mindist;
    d.maxdist = std::max(*maxdist, *mindist);
}
SCRIPTCOMMAND("rdlimitdist", "iiff", rdlimitdist);

void rdlimitrot(int *t1, int *t2, float *maxangle, float *qx, float *qy, float *qz, float *qw)
{
    ragdolldef *r = loadingragdoll();
    if(!r) return;
    rotlimit &l = r->rotlimits.add();
    l.tri[0] = *t1;
    l.tri[1] = *t2;
    l.maxangle = *maxangle * 0.017453292f;
    // The quaternion's matrix as it stands: a quaternion that is not of unit
    // length gives a matrix that is no rotation.
    affinematrix q(quaternion(*qx, *qy, *qz, *qw), vec3(0, 0, 0));
    l.middle = matrix3(q.a.xyz(), q.b.xyz(), q.c.xyz());
}
SCRIPTCOMMAND("rdlimitrot", "iifffff", rdlimitrot);

void rdeye(int *v)
{
    if(ragdolldef *r = loadingragdoll()) r->eye = *v;
}
SCRIPTCOMMAND("rdeye", "i", rdeye);

void rdanimjoints(int *on)
{
    if(ragdolldef *r = loadingragdoll()) r->animjoints = *on != 0;
}
SCRIPTCOMMAND("rdanimjoints", "i", rdanimjoints);

bool validindex(int i, int count) { return i >= 0 && i < count; }

bool validtri(const ragdolldef &r, int t)
{
    if(!validindex(t, r.tris.count)) return false;
    for(int v : r.tris[t].vert)
        if(!validindex(v, r.verts.count)) return false;
    return true;
}

// Drops the records of a declaration that name a vertex, triangle or bone
// outside the arrays, so that neither set-up nor the simulation reaches
// past them; each dropped record is reported once.
void droprecords(ragdolldef &r, const skeleton *s)
{
    const char *name = loadingmodel ? loadingmodel->name() : (s->name ? s->name : "?");
    auto warn = [&](const char *kind, int i) {
        consoleprint(CON_WARN, "ragdoll of model %s: %s %d names a vertex, triangle or bone that does not exist", name,
                     kind, i);
    };
    // Triangles first: the limits and joints name triangles by their index
    // among those that stay.
    growarray<int> newindex;
    int kept = 0;
    for(int i = 0; i < r.tris.count; i++)
    {
        bool ok = validtri(r, i);
        if(!ok) warn("triangle", i);
        newindex.add(ok ? kept : -1);
        if(ok) r.tris[kept++] = r.tris[i];
    }
    r.tris.shrink(kept);
    auto retri = [&](int t) { return validindex(t, newindex.count) ? newindex[t] : -1; };

    kept = 0;
    for(int i = 0; i < r.distlimits.count; i++)
    {
        const distlimit &d = r.distlimits[i];
        if(validindex(d.vert[0], r.verts.count) && validindex(d.vert[1], r.verts.count)) r.distlimits[kept++] = d;
        else warn("distance limit", i);
    }
    r.distlimits.shrink(kept);

    kept = 0;
    for(int i = 0; i < r.rotlimits.count; i++)
    {
        rotlimit l = r.rotlimits[i];
        l.tri[0] = retri(l.tri[0]);
        l.tri[1] = retri(l.tri[1]);
        if(l.tri[0] >= 0 && l.tri[1] >= 0) r.rotlimits[kept++] = l;
        else warn("rotation limit", i);
    }
    r.rotlimits.shrink(kept);

    kept = 0;
    for(int i = 0; i < r.joints.count; i++)
    {
        ragdolljoint j = r.joints[i];
        j.tri = retri(j.tri);
        bool ok = j.tri >= 0 && validindex(j.bone, s->numbones);
        for(int v : j.vert) ok = ok && v < r.verts.count;
        if(ok) r.joints[kept++] = j;
        else warn("joint", i);
    }
    r.joints.shrink(kept);

    if(r.eye >= r.verts.count)
    {
        warn("eye", r.eye);
        r.eye = -1;
    }
}

bool sharevertex(const ragdolltri &a, const ragdolltri &b)
{
    for(int i : a.vert)
        for(int j : b.vert)
            if(i == j) return true;
    return false;
}
}

void setupragdoll(skeleton *s)
{
    ragdolldef &r = *s->ragdoll;
    if(!r.loaded) droprecords(r, s);
    for(ragdollvert &v : r.verts) v.weight = 0;
    for(ragdolljoint &j : r.joints)
    {
        j.weight = 0;
        vec3 sum(0, 0, 0);
        for(int v : j.vert)
        {
            if(v < 0) continue;
            j.weight += 1;
            r.verts[v].weight += 1;
            sum += r.verts[v].pos;
        }
        if(j.weight) j.weight = 1 / j.weight;
        vec3 centre = sum * j.weight;
        const ragdolltri &t = r.tris[j.tri];
        const vec3 &p0 = r.verts[t.vert[0]].pos, &p1 = r.verts[t.vert[1]].pos, &p2 = r.verts[t.vert[2]].pos;
        vec3 u = (p1 - p0).normalized(), w = u.cross(p2 - p0).normalized(), v = w.cross(u);
        j.orient = affinematrix(vec4(u, -u.dot(centre)), vec4(v, -v.dot(centre)), vec4(w, -w.dot(centre)));
    }
    for(ragdollvert &v : r.verts)
        if(v.weight) v.weight = 1 / v.weight;
    r.rotfrictions.clear();
    for(int i = 0; i < r.tris.count; i++)
        for(int j = i + 1; j < r.tris.count; j++)
            if(sharevertex(r.tris[i], r.tris[j]))
            {
                rotfriction &f = r.rotfrictions.add();
                f.tri[0] = i;
                f.tri[1] = j;
            }
    r.loaded = true;
}

void linkreljoints(skeleton *s)
{
    ragdolldef &r = *s->ragdoll;
    r.reljoints.clear();
    for(int i = 0; i < s->numbones; i++)
    {
        const skelbone &b = s->bones[i];
        if(b.animslot < 0 || b.jointindex >= 0) continue;
        // Parents precede their children, so the walk ends.
        for(int p = b.parent; p >= 0; p = s->bones[p].parent)
            if(s->bones[p].jointindex >= 0)
            {
                reljoint &rj = r.reljoints.add();
                rj.bone = i;
                rj.joint = s->bones[p].jointindex;
                break;
            }
    }
}
