// The skeletal model classes: what their parts, mesh groups and meshes own,
// and the answers they give the model system about tags, links, bounds and
// collision triangles (all in the bind pose).
#include "engine/model/skelmodel.h"

int skelmodel::linkmode(animmodel *other)
{
    if(other->type() != type() || !parts.count || !other->parts.count) return 0;
    auto *mine = static_cast<skelmeshgroup *>(parts[0]->meshes);
    auto *theirs = static_cast<skelmeshgroup *>(other->parts[0]->meshes);
    return mine && theirs && mine->skel == theirs->skel ? 2 : 0;
}

skelmodel::skelpart::~skelpart() { free(pendingmask); }

skelmodel::skelmesh::~skelmesh()
{
    delete[] verts;
    delete[] tangents;
    delete[] tris;
}

void skelmodel::skelmesh::meshbounds(int frame, vec3 &bbmin, vec3 &bbmax, const affinematrix &m)
{
    for(int i = 0; i < numverts; i++)
    {
        vec3 p = m.transformpoint(verts[i].pos);
        for(int k = 0; k < 3; k++)
        {
            bbmin[k] = std::min(bbmin[k], p[k]);
            bbmax[k] = std::max(bbmax[k], p[k]);
        }
    }
}

void skelmodel::skelmesh::collisiontris(int frame, gltexture *texture, growarray<bihtriangle> *lists,
                                        const affinematrix &m)
{
    growarray<bihtriangle> &list = lists[noclip ? 1 : 0];
    for(int i = 0; i < numtris; i++)
    {
        const skelvertex &a = verts[tris[i].vert[0]], &b = verts[tris[i].vert[1]], &c = verts[tris[i].vert[2]];
        bihtriangle &t = list.add();
        t.a = m.transformpoint(a.pos);
        t.b = m.transformpoint(b.pos);
        t.c = m.transformpoint(c.pos);
        const float tc[6] = { a.u, a.v, b.u, b.v, c.u, c.v };
        memcpy(t.texcoords, tc, sizeof(tc));
        t.texture = texture;
    }
}

// Groups live until the program ends, when the GL context may be gone: their
// GL objects are released by cleanup while it is current, not here.
skelmodel::skelmeshgroup::~skelmeshgroup()
{
    freeskincaches(this, false);
    // A named skeleton stays for the other groups (and later loads); an
    // unnamed one belongs to this group alone.
    if(skel)
    {
        if(skel->shares)
        {
            int i = skel->users.find(this);
            if(i >= 0) skel->users.remove(i);
        }
        else delete skel;
    }
}

int skelmodel::skelmeshgroup::tagindex(const char *name) { return skel->findtag(name); }

void skelmodel::skelmeshgroup::tagtransform(part *p, int frame, int tag, const affinematrix &m, affinematrix &out)
{
    const skeltag &t = skel->tags[tag];
    affinematrix placed = multiply(fromdualquaternion(skel->bones[t.bone].bindpose), t.matrix);
    vec3 move = p->translate * p->model->scale;
    placed.a.w += move.x;
    placed.b.w += move.y;
    placed.c.w += move.z;
    out = multiply(m, placed);
}

int skelmodel::skelmeshgroup::framecount() { return skel->numframes ? skel->numframes : 1; }

void skelmodel::skelmeshgroup::cleanup()
{
    freeskincaches(this);
    if(skel) clearbonecaches(skel);
}
