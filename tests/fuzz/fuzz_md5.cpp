// md5 mesh and animation files as the readers take them: the input is a
// mesh file, then (after a zero byte, when there is one) an animation file
// read into the mesh's skeleton, or into a small fixed skeleton when the
// mesh was refused. Smoothing is on for inputs of odd length. An accepted
// group holds together: parents before their bones, every index inside its
// array, weight sets on bones of the skeleton; an accepted animation lies
// inside the frame table.
#include "fuzzskel.h"
#include "engine/model/md5.h"

#include <cstring>

namespace
{
const char FIXED[] = "MD5Version 10\nnumJoints 2\nnumMeshes 1\njoints {\n\troot -1 ( 0 0 0 ) ( 0 0 0 )\n"
                     "\tchild 0 ( 0 0 1 ) ( 0 0 0 )\n}\nmesh {\n\tnumverts 3\n\tvert 0 ( 0 0 ) 0 1\n"
                     "\tvert 1 ( 0 0 ) 0 1\n\tvert 2 ( 0 0 ) 1 1\n\tnumtris 1\n\ttri 0 0 1 2\n\tnumweights 2\n"
                     "\tweight 0 0 1 ( 0 0 0 )\n\tweight 1 1 1 ( 1 0 0 )\n}\n";

// The scratch arrays of an accepted mesh are gone.
void checkgroup(md5::md5meshgroup &g)
{
    checkskelgroup(g, MD5MAXBONES);
    for(animmodel::mesh *am : g.meshes)
    {
        auto *m = static_cast<md5::md5mesh *>(am);
        FUZZCHECK(!m->weights && !m->vertinfo);
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quietconsole();
    const uint8_t *split = static_cast<const uint8_t *>(memchr(data, 0, size));
    size_t meshsize = split ? size_t(split - data) : size;
    double smooth = size & 1 ? 0.5 : 2.0;
    auto *g = newfuzzgroup<md5::md5meshgroup>("fuzz.md5mesh");
    memstream meshfile(data, meshsize);
    if(readmd5mesh(g, &meshfile, "fuzz.md5mesh", smooth)) checkgroup(*g);
    else
    {
        delete g;
        g = newfuzzgroup<md5::md5meshgroup>("fixed.md5mesh");
        memstream fixed(reinterpret_cast<const uint8_t *>(FIXED), sizeof(FIXED) - 1);
        FUZZCHECK(readmd5mesh(g, &fixed, "fixed.md5mesh", 2.0));
    }
    if(split)
    {
        memstream animfile(split + 1, size - meshsize - 1);
        skeleton *s = g->skel;
        int before = s->numframes;
        if(animsection *a = readmd5anim(g, &animfile, "fuzz.md5anim"))
        {
            FUZZCHECK(a->frame == before && a->range >= 1);
            FUZZCHECK(int64_t(a->frame) + a->range == s->numframes);
            FUZZCHECK(int64_t(s->numframes) * s->numbones <= MD5MAXPOSES);
        }
        FUZZCHECK(s->numframes >= before);
    }
    delete g;
    return 0;
}
