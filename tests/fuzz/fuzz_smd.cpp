// smd files as the readers take them: the input is a mesh file, then (after
// a zero byte, when there is one) an animation file read into the mesh's
// skeleton, or into a small fixed skeleton when the mesh was refused. An
// accepted group holds together: parents before their bones, every index
// inside its array, weight sets on bones of the skeleton; an accepted
// animation lies inside the frame table, and a refused one adds nothing.
#include "fuzzskel.h"
#include "engine/model/smd.h"

#include <cstring>

namespace
{
const char FIXED[] = "version 1\nnodes\n0 root -1\n1 child 0\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\n"
                     "1 0 0 1 0 0 0\nend\ntriangles\nskin\n0 0 0 0 0 0 1 0 0\n0 1 0 0 0 0 1 1 0\n"
                     "1 0 0 1 0 0 1 0 1 2 1 0.5 0 0.5\nend\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quietconsole();
    const uint8_t *split = static_cast<const uint8_t *>(memchr(data, 0, size));
    size_t meshsize = split ? size_t(split - data) : size;
    smd::smdmeshgroup *g = newfuzzgroup<smd::smdmeshgroup>("fuzz.smd");
    memstream meshfile(data, meshsize);
    if(readsmd(g, &meshfile)) checkskelgroup(*g, SMDMAXNODES);
    else
    {
        FUZZCHECK(!g->skel->numbones);
        delete g;
        g = newfuzzgroup<smd::smdmeshgroup>("fuzz.smd");
        memstream fixed(reinterpret_cast<const uint8_t *>(FIXED), sizeof(FIXED) - 1);
        FUZZCHECK(readsmd(g, &fixed));
    }
    if(split)
    {
        memstream animfile(split + 1, size - meshsize - 1);
        skeleton *s = g->skel;
        int before = s->numframes, sections = s->animsections.count;
        if(animsection *a = readsmdanim(g, &animfile, "fuzz.smd"))
        {
            FUZZCHECK(a->frame == before && a->range >= 0);
            FUZZCHECK(int64_t(a->frame) + a->range == s->numframes);
            FUZZCHECK(int64_t(s->numframes) * s->numbones <= SKELMAXPOSES);
        }
        else FUZZCHECK(s->numframes == before && s->animsections.count == sections);
    }
    delete g;
    return 0;
}
