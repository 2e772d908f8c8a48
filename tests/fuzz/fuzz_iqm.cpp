// iqm files as the readers take them: the input is one whole file. Its
// meshes go into a new group, and its animations into that group's
// skeleton, or, when the meshes are refused, into a fixed chain of as many
// bones as the file has poses. An accepted group holds together: parents
// before their bones, every index inside its array, weight sets on bones of
// the skeleton; accepted animations lie inside the frame table, and a
// refused file adds nothing.
#include "fuzzskel.h"
#include "engine/model/iqm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quietconsole();
    iqmfile file;
    memstream f(data, size);
    if(!readiqmfile(&f, file)) return 0;
    FUZZCHECK(file.size == file.header.filesize && file.size <= size);
    iqm::iqmmeshgroup *g = newfuzzgroup<iqm::iqmmeshgroup>("fuzz.iqm");
    if(readiqmmeshes(g, "fuzz.iqm", file)) checkskelgroup(*g, SKELMAXBONES);
    else
    {
        FUZZCHECK(!g->meshes.count && !g->skel->numbones);
        delete g;
        g = newfuzzgroup<iqm::iqmmeshgroup>("fuzz.iqm");
        skeleton *s = g->skel;
        s->allocbones(int(std::max(1u, std::min(file.header.numposes, 64u))));
        for(int i = 0; i < s->numbones; i++) s->bones[i].parent = i - 1;
        linkbonechildren(s);
    }
    skeleton *s = g->skel;
    int frames = s->numframes, sections = s->animsections.count;
    if(readiqmanims(g, "fuzz.iqm", file))
    {
        for(int i = sections; i < s->animsections.count; i++)
        {
            const animsection &a = s->animsections[i];
            FUZZCHECK(a.frame >= frames && a.range >= 0 && int64_t(a.frame) + a.range <= s->numframes);
        }
        FUZZCHECK(int64_t(s->numframes) * s->numbones <= SKELMAXPOSES);
        // A second read adds nothing.
        int after = s->numframes;
        FUZZCHECK(readiqmanims(g, "fuzz.iqm", file) && s->numframes == after);
    }
    else FUZZCHECK(s->numframes == frames && s->animsections.count == sections);
    delete g;
    return 0;
}
