// Setting a skeleton up after a model that uses it has loaded: animation
// slots (skinning bones lowest, then tag and ragdoll-joint bones, then their
// ancestors), the hemisphere schedule of bones that share vertices, and the
// links between pitch targets, their ancestors and the pitch corrections.
#include "engine/model/ragdoll.h"
#include "engine/model/skelmodel.h"

#include <cstdlib>

// Whether bone o lies in the subtree of bone b (parents precede children).
static bool isdescendant(const skeleton *s, int o, int b)
{
    while(o > b) o = s->bones[o].parent;
    return o == b;
}

// Skinning slots in the order the weight sets name their bones, and each
// weighted bone's hemisphere partner among the bones it shares vertices with.
static void assignskinslots(skeleton *s)
{
    for(skelmodel::skelmeshgroup *g : s->users)
        for(weightset &w : g->blends)
            for(int k = 0; k < MAXBONEWEIGHTS; k++)
            {
                if(!w.weights[k])
                {
                    w.slots[k] = k ? w.slots[k - 1] : 0;
                    continue;
                }
                int b = w.bones[k];
                skelbone &bone = s->bones[b];
                if(bone.animslot < 0) bone.animslot = s->numskinbones++;
                w.slots[k] = uchar(bone.animslot);
                if(bone.blendgroup < 0) continue;
                for(int e = 0; e < MAXBONEWEIGHTS && w.weights[e]; e++)
                {
                    if(e == k) continue;
                    int o = w.bones[e];
                    if(o == bone.parent || (bone.parent >= 0 && s->bones[o].parent == bone.parent))
                    {
                        bone.blendgroup = -bone.parent;
                        break;
                    }
                    if(o < bone.blendgroup && !isdescendant(s, o, b)) bone.blendgroup = o;
                }
            }
}

// The slots after the skinning ones: tag bones, ragdoll-joint bones, then
// every ancestor of a bone with a slot.
static void assignanimslots(skeleton *s)
{
    s->numanimbones = s->numskinbones;
    for(const skeltag &t : s->tags)
        if(s->bones[t.bone].animslot < 0) s->bones[t.bone].animslot = s->numanimbones++;
    if(s->ragdoll)
        for(int j = 0; j < s->ragdoll->joints.count; j++)
        {
            skelbone &bone = s->bones[s->ragdoll->joints[j].bone];
            if(bone.animslot < 0) bone.animslot = s->numanimbones++;
            bone.jointindex = j;
        }
    for(int i = 0; i < s->numbones; i++)
    {
        if(s->bones[i].animslot < 0) continue;
        for(int p = s->bones[i].parent; p >= 0 && s->bones[p].animslot < 0; p = s->bones[p].parent)
            s->bones[p].animslot = s->numanimbones++;
    }
    for(int i = 0; i < s->numbones; i++)
    {
        skelbone &bone = s->bones[i];
        if(bone.animslot >= 0) bone.animparentslot = bone.parent >= 0 ? s->bones[bone.parent].animslot : -1;
    }
}

// Bones without a partner go first; each bone in the order brings the bones
// whose partner it is, aligned to it. A partner that never came up (its
// chain has no unpartnered start) is taken, smallest first, without a pair.
static void schedulehemispheres(skeleton *s)
{
    s->hemispherepairs.clear();
    // The bones of each partner, in ascending bone order, so that a long
    // skeleton is scheduled in one pass over its bones.
    growarray<int> partnered, nextpartnered, order;
    partnered.setsize(s->numbones);
    nextpartnered.setsize(s->numbones);
    for(int &j : partnered) j = -1;
    for(int i = s->numbones - 1; i >= 0; i--)
    {
        skelbone &bone = s->bones[i];
        bone.blendorder = -1;
        if(bone.blendgroup >= s->numbones) continue;
        int g = std::abs(bone.blendgroup);
        nextpartnered[i] = partnered[g];
        partnered[g] = i;
    }
    for(int i = 0; i < s->numbones; i++)
    {
        skelbone &bone = s->bones[i];
        if(bone.blendgroup < s->numbones) continue;
        bone.blendorder = order.count;
        order.add(i);
    }
    // The smallest partner still waiting only grows: bones are never taken
    // out of the order again.
    for(int next = 0, g = 0;;)
    {
        for(; next < order.count; next++)
        {
            int x = order[next];
            for(int j = partnered[x]; j >= 0; j = nextpartnered[j])
            {
                skelbone &bone = s->bones[j];
                if(bone.blendorder >= 0) continue;
                hemispherepair &h = s->hemispherepairs.add();
                h.first = s->bones[x].animslot;
                h.second = bone.animslot;
                bone.blendorder = order.count;
                order.add(j);
            }
        }
        for(; g < s->numbones; g++)
        {
            int j = partnered[g];
            while(j >= 0 && s->bones[j].blendorder >= 0) j = nextpartnered[j];
            if(j >= 0) break;
        }
        if(g >= s->numbones) break;
        s->bones[g].blendorder = order.count;
        order.add(g);
    }
}

// The entry of a bone in the sorted ancestor list, or where it would go.
static int ancestorpos(const skeleton *s, int bone)
{
    int lo = 0, hi = s->pitchancestors.count;
    while(lo < hi)
    {
        int mid = (lo + hi) / 2;
        if(s->pitchancestors[mid].bone < bone) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

static int findancestor(const skeleton *s, int bone)
{
    int i = ancestorpos(s, bone);
    return i < s->pitchancestors.count && s->pitchancestors[i].bone == bone ? i : -1;
}

// The correction on bone or its nearest ancestor that has one, -1 when none.
static int nearestcorrection(const skeleton *s, int bone)
{
    for(; bone >= 0; bone = s->bones[bone].parent)
        for(int i = 0; i < s->pitchcorrections.count; i++)
            if(s->pitchcorrections[i].bone == bone) return i;
    return -1;
}

static void linkpitch(skeleton *s)
{
    s->pitchancestors.clear();
    if(!s->pitchtargets.count) return;
    // The first target through a bone gives it the pose of its frame.
    for(pitchtarget &t : s->pitchtargets)
    {
        t.ancestor = -1;
        for(int b = t.bone; b >= 0; b = s->bones[b].parent)
        {
            int pos = ancestorpos(s, b);
            if(pos < s->pitchancestors.count && s->pitchancestors[pos].bone == b) continue;
            pitchancestor a;
            a.bone = b;
            a.pose = s->frameposes[t.frame * s->numbones + b];
            s->pitchancestors.insert(pos, a);
        }
    }
    // Sorted by bone, so parents are composed before their children.
    for(pitchancestor &a : s->pitchancestors)
    {
        int parent = s->bones[a.bone].parent;
        a.parent = parent >= 0 ? findancestor(s, parent) : -1;
        if(a.parent >= 0) a.pose = multiply(s->pitchancestors[a.parent].pose, a.pose);
    }
    for(pitchtarget &t : s->pitchtargets)
    {
        t.ancestor = findancestor(s, t.bone);
        t.pose = s->pitchancestors[t.ancestor].pose;
        t.correction = nearestcorrection(s, t.bone);
    }
    for(int i = 0; i < s->pitchcorrections.count; i++)
    {
        pitchcorrection &f = s->pitchcorrections[i];
        s->bones[f.bone].pitchcorrection = i;
        f.parent = nearestcorrection(s, s->bones[f.bone].parent);
    }
}

void setupskeleton(skeleton *s)
{
    clearbonecaches(s, true);
    if(s->ragdoll) setupragdoll(s);
    for(int i = 0; i < s->numbones; i++) s->bones[i].animslot = s->bones[i].jointindex = -1;
    s->numskinbones = 0;
    assignskinslots(s);
    assignanimslots(s);
    if(s->ragdoll) linkreljoints(s);
    schedulehemispheres(s);
    linkpitch(s);
}
