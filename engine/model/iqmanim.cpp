// Reading the animations of iqm files into a skeleton's frame table: every
// animation of a file at once, named "FILE:NAME". Each frame's channels
// (the pose's offsets, plus the 16-bit values times the scales for the
// channels its mask sets) give each bone a pose relative to its parent,
// which becomes a frame pose with the iqm adjustments of the model being
// loaded baked in. The whole file is checked before a frame is added.
#include "engine/model/iqm.h"
#include "foundation/stream.h"

#include <cstring>

namespace
{
enum { POSERECORD = 88, ANIMRECORD = 20, NUMCHANNELS = 10 };

// A bone's channels: translation x y z, rotation x y z w, scale x y z.
struct posechannels
{
    uint mask;
    float offset[NUMCHANNELS], scale[NUMCHANNELS];

    int numvalues() const
    {
        int n = 0;
        for(int c = 0; c < NUMCHANNELS; c++)
            if(mask & (1 << c)) n++;
        return n;
    }
};

struct animrecord
{
    textbuf name;
    uint firstframe, numframes;
};

bool listed(const growarray<animrecord> &anims, const char *name)
{
    for(const animrecord &a : anims)
        if(!strcmp(a.name, name)) return true;
    return false;
}

// Poses the frames of one animation from its first value on.
void readframes(const iqmfile &f, skeleton *s, const growarray<posechannels> &poses, int first, const animrecord &r)
{
    int numbones = s->numbones;
    uint64_t value = uint64_t(r.firstframe) * f.header.numframechannels;
    for(uint frame = 0; frame < r.numframes; frame++)
        for(int k = 0; k < numbones; k++)
        {
            const posechannels &p = poses[k];
            float v[NUMCHANNELS];
            for(int c = 0; c < NUMCHANNELS; c++)
            {
                v[c] = p.offset[c];
                if(p.mask & (1 << c)) v[c] += f.u16(f.header.frameoffset + 2 * value++) * p.scale[c];
            }
            vec3 t(v[0], -v[1], v[2]);
            quaternion q = unitquaternion(quaternion(-v[3], v[4], -v[5], v[6]));
            dualquaternion l = animframepose(s, k, s->bones[k].parent, dualquaternion(q, t), iqm::adjustments);
            l.alignhemisphere(s->frameposes[k]);
            s->frameposes[(int64_t(first) + frame) * numbones + k] = l;
        }
}

// "FILE:NAME" matches only itself; a bare file name also matches the first
// animation of that file.
animsection *findiqmanim(skeleton *s, const char *name)
{
    bool full = strchr(name, ':') != nullptr;
    size_t len = strlen(name);
    for(animsection &a : s->animsections)
    {
        if(!strcmp(a.name, name)) return &a;
        const char *colon = full ? nullptr : strchr(a.name, ':');
        if(colon && size_t(colon - a.name) == len && !strncmp(a.name, name, len)) return &a;
    }
    return nullptr;
}
}

bool readiqmanims(iqm::iqmmeshgroup *g, const char *filename, const iqmfile &f)
{
    const iqmheader &h = f.header;
    skeleton *s = g->skel;
    int numbones = s->numbones;
    if(numbones < 1 || !f.holds(h.animoffset, h.numanims, ANIMRECORD)) return false;
    // One pose per bone, taken in bone order.
    growarray<posechannels> poses;
    int perframe = 0;
    if(h.numanims)
    {
        if(h.numposes != uint(numbones) || !f.holds(h.poseoffset, h.numposes, POSERECORD)) return false;
        for(int k = 0; k < numbones; k++)
        {
            uint64_t at = h.poseoffset + uint64_t(k) * POSERECORD;
            posechannels &p = poses.add();
            p.mask = f.u32(at + 4);
            for(int c = 0; c < NUMCHANNELS; c++)
            {
                p.offset[c] = f.f32(at + 8 + 4 * c);
                p.scale[c] = f.f32(at + 48 + 4 * c);
            }
            perframe += p.numvalues();
        }
    }
    // The animations the skeleton lacks, each with its values inside the
    // frame data, and all of them within the frame table's limit.
    growarray<animrecord> added;
    int64_t newframes = 0;
    uint64_t numvalues = h.frameoffset <= f.size ? (f.size - h.frameoffset) / 2 : 0;
    for(uint i = 0; i < h.numanims; i++)
    {
        uint64_t at = h.animoffset + uint64_t(i) * ANIMRECORD;
        const char *own = f.name(f.u32(at));
        if(!own) return false;
        animrecord r;
        formatbuf(r.name, "%s:%s", filename, own);
        r.firstframe = f.u32(at + 4);
        r.numframes = f.u32(at + 8);
        if(findanimsection(s, r.name) || listed(added, r.name)) continue;
        uint64_t start = uint64_t(r.firstframe) * h.numframechannels, needed = uint64_t(r.numframes) * perframe;
        if(r.numframes && (start > numvalues || needed > numvalues - start)) return false;
        newframes += r.numframes;
        if((s->numframes + newframes) * numbones > SKELMAXPOSES) return false;
        added.add(r);
    }
    for(const animrecord &r : added)
    {
        int first = addanimframes(s, r.name, int(r.numframes)).frame;
        readframes(f, s, poses, first, r);
    }
    return true;
}

animsection *readiqmanim(iqm::iqmmeshgroup *g, const char *name)
{
    if(animsection *a = findiqmanim(g->skel, name)) return a;
    const char *colon = strchr(name, ':');
    textbuf filename;
    copytext(filename, name, colon ? std::min(size_t(colon - name) + 1, sizeof(filename)) : sizeof(filename));
    iqmfile file;
    stream *f = openstream(filename, "rb");
    bool ok = f && readiqmfile(f, file);
    delete f;
    if(!ok || !readiqmanims(g, filename, file)) return nullptr;
    return findiqmanim(g->skel, name);
}

animsection *iqm::iqmmeshgroup::readanims(const char *name) { return readiqmanim(this, name); }
