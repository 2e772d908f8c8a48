// Reading smd animation files into a skeleton's frame table: the nodes must
// number the skeleton's bones, and each time of the skeleton section is a
// frame whose bone lines become frame poses with the smd adjustments of the
// model being loaded baked in. Frames and bones the file skips copy the
// first frame's; the frames enter the skeleton only once the whole file is
// read.
#include "engine/model/smd.h"
#include "foundation/stream.h"

#include <cstdio>

namespace
{
// The frames of one skeleton section appended to frames; false when they
// would grow the skeleton's frame table past its limit.
bool readframes(skeleton *s, stream *f, char *line, growarray<dualquaternion> &frames)
{
    int numbones = s->numbones, frame = -1, next = 0, cursor = numbones;
    // Bones of the current frame that no line gave take the first frame's.
    auto fill = [&](int from, int to) {
        if(frame < 0) return;
        for(int j = from; j < to; j++) frames[frame * numbones + j] = frames[j];
    };
    const char *c;
    while((c = smdline(f, line)) && !smdkeyword(c, "end"))
    {
        int time, bone;
        dualquaternion pose;
        if(sscanf(c, " time %d", &time) == 1)
        {
            fill(cursor, numbones);
            if(time >= next)
            {
                int64_t grow = (int64_t(time) - next + 1) * numbones;
                if((int64_t(s->numframes) * numbones + frames.count + grow) > SKELMAXPOSES) return false;
                for(int64_t i = 0; i < grow; i++) frames.add();
                for(int skipped = next; skipped < time; skipped++)
                    for(int j = 0; j < numbones; j++) frames[skipped * numbones + j] = frames[j];
                next = time + 1;
            }
            // A time below the next frame's writes that frame again.
            frame = time;
            cursor = 0;
            continue;
        }
        if(frame < 0 || !smdboneline(c, bone, pose) || bone < 0 || bone >= numbones) continue;
        if(bone > cursor) fill(cursor, bone);
        cursor = std::max(cursor, bone) + 1;
        pose = animframepose(s, bone, s->bones[bone].parent, pose, smd::adjustments);
        pose.alignhemisphere(s->numframes ? s->frameposes[bone] : frames[bone]);
        frames[frame * numbones + bone] = pose;
    }
    fill(cursor, numbones);
    return true;
}
}

animsection *readsmdanim(smd::smdmeshgroup *g, stream *f, const char *filename)
{
    skeleton *s = g->skel;
    if(s->numbones <= 0) return nullptr;
    growarray<smdnode> nodes;
    growarray<dualquaternion> frames;
    char line[SMDLINESIZE];
    bool ok = true;
    const char *c;
    while(ok && (c = smdline(f, line)))
    {
        int version;
        if(sscanf(c, " version %d", &version) == 1) ok = version == 1;
        else if(smdkeyword(c, "nodes"))
        {
            nodes.setsize(0);
            ok = readsmdnodes(f, line, nodes) && nodes.count == s->numbones;
        }
        else if(smdkeyword(c, "triangles") || smdkeyword(c, "vertexanimation")) skipsmdsection(f, line);
        else if(smdkeyword(c, "skeleton")) ok = readframes(s, f, line, frames);
    }
    if(!ok) return nullptr;
    int numframes = frames.count / s->numbones;
    animsection &a = addanimframes(s, filename, numframes);
    for(int i = 0; i < numframes * s->numbones; i++) s->frameposes[a.frame * s->numbones + i] = frames[i];
    return &a;
}

animsection *readsmdanim(smd::smdmeshgroup *g, const char *filename)
{
    if(animsection *a = findanimsection(g->skel, filename)) return a;
    if(g->skel->numbones <= 0) return nullptr;
    stream *f = openstream(filename, "r");
    if(!f) return nullptr;
    animsection *a = readsmdanim(g, f, filename);
    delete f;
    return a;
}

animsection *smd::smdmeshgroup::readanims(const char *filename) { return readsmdanim(this, filename); }
