// What the skeletal model fuzz targets share: a fresh group for a reader,
// and what they check of a mesh group the reader accepted: parents before their bones, every mesh with vertices and
// triangles whose corners lie among them, every vertex on a weight set of
// the group, the sets sorted and on bones of the skeleton, and no more
// vertices than the group can index.
#pragma once

#include "fuzzengine.h"
#include "engine/model/skelread.h"

inline void checkskelgroup(skelmodel::skelmeshgroup &g, int maxbones)
{
    skeleton *s = g.skel;
    FUZZCHECK(s->numbones >= 1 && s->numbones <= maxbones);
    FUZZCHECK(boneparentsvalid(s->bones, s->numbones));
    int total = 0;
    for(animmodel::mesh *am : g.meshes)
    {
        auto *m = static_cast<skelmodel::skelmesh *>(am);
        FUZZCHECK(m->numverts > 0 && m->numtris > 0);
        total += m->numverts;
        for(int i = 0; i < m->numtris; i++)
            for(ushort v : m->tris[i].vert) FUZZCHECK(v < m->numverts);
        for(int i = 0; i < m->numverts; i++) FUZZCHECK(m->verts[i].blend >= 0 && m->verts[i].blend < g.blends.count);
        growarray<bihtriangle> lists[2];
        m->collisiontris(0, nullptr, lists, affinematrix());
        FUZZCHECK(lists[0].count == m->numtris);
    }
    FUZZCHECK(total <= SKELMAXVERTS);
    for(int i = 0; i < g.blends.count; i++)
    {
        const weightset &w = g.blends[i];
        for(int k = 0; k < MAXBONEWEIGHTS; k++) FUZZCHECK(w.bones[k] < s->numbones);
        if(i) FUZZCHECK(!weightsetorder(w, g.blends[i - 1]));
    }
}

// A group of the reader's class with a skeleton of its own, named name.
template<class G> G *newfuzzgroup(const char *name)
{
    auto *g = new G;
    shareskeleton(g, nullptr);
    g->name = dupstring(name);
    return g;
}
