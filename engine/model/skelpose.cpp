// Posing a skeleton: the frames of each animation part blended and composed
// down the bones, the view pitch turned into the bones that follow it (with
// pitch targets and corrections), and the caches that keep every distinct
// pose once: bone caches per skeleton, blend and vertex caches per mesh
// group, all keyed by the animation states, not by the frame.
#include "engine/model/animmodelimpl.h"
#include "engine/model/ragdoll.h"
#include "engine/model/skelmodel.h"
#include "engine/platform/platform.h"
#include "engine/shader/shader.h"

#include <cmath>

namespace
{
const float TORADIAN = 0.017453292f;

// Two frameblends give different poses: frames differ, or the fraction
// differs between two different frames.
bool framesdiffer(const animframes &a, const animframes &b)
{
    return a.fr1 != b.fr1 || a.fr2 != b.fr2 || (a.fr1 != a.fr2 && a.t != b.t);
}

// A frame number kept inside the frame table.
int clampframe(const skeleton *s, int frame) { return std::max(0, std::min(frame, s->numframes - 1)); }

// The rows of one animation part's frames.
struct partframes
{
    // Each pointer is the start of one frame's row in frameposes and is indexed by bone number.
    // pfr1 and pfr2 stay null unless the part's interp is below 1, so readers must make that same
    // test first.
    const dualquaternion *fr1 = nullptr, *fr2 = nullptr, *pfr1 = nullptr, *pfr2 = nullptr;
};

// Turns frame numbers into row pointers once, so that blending a bone is only lookups and a
// weighted sum. It keeps pointers to the states and the mask, which must outlive it, and needs a
// skeleton with at least one frame: with none, clampframe gives row 0, which does not exist.
struct poser
{
    const skeleton *s;
    const partanimstate *states;
    const uchar *mask;
    partframes frames[MAXANIMPARTS];

    poser(const skeleton *s, const partanimstate *states, int numanimparts, const uchar *mask)
        : s(s), states(states), mask(mask)
    {
        // Rows beyond numanimparts stay null, so no byte of the mask may be numanimparts or more.
        for(int i = 0; i < numanimparts; i++)
        {
            const partanimstate &st = states[i];
            // The table is frame-major: with 30 bones, frame 2 starts at element 60.
            auto row = [&](int frame) { return &s->frameposes[clampframe(s, frame) * s->numbones]; };
            frames[i].fr1 = row(st.cur.fr1);
            frames[i].fr2 = row(st.cur.fr2);
            if(st.interp < 1)
            {
                frames[i].pfr1 = row(st.prev.fr1);
                frames[i].pfr2 = row(st.prev.fr2);
            }
        }
    }

    // The bone's pose blended from its animation part's frames.
    dualquaternion blended(int b) const
    {
        int i = mask ? mask[b] : 0;
        const partanimstate &st = states[i];
        const partframes &f = frames[i];
        // The four weights add up to 1. With cur.t 0.25, interp 0.5 and prev.t 0.5 they are 0.375,
        // 0.125, 0.25 and 0.25. A weighted sum of unit dual quaternions is generally not unit
        // itself, so the result still has to be normalised before it is used as one.
        dualquaternion d = f.fr1[b] * ((1 - st.cur.t) * st.interp);
        d.addweighted(f.fr2[b], st.cur.t * st.interp);
        if(st.interp < 1)
        {
            d.addweighted(f.pfr1[b], (1 - st.prev.t) * (1 - st.interp));
            d.addweighted(f.pfr2[b], st.prev.t * (1 - st.interp));
        }
        return d;
    }
};

// The translation of a unit dual quaternion.
vec3 translationof(const dualquaternion &d)
{
    // The dual part is half the translation times the real part, so multiplying by the conjugate,
    // the inverse of a unit quaternion, leaves half the translation.
    quaternion t = d.dual * d.real.conjugate();
    return t.vector() * 2;
}

// Shares the view pitch out among the correction bones. It first measures how far the animation
// alone has turned each target from its declared pose, then goes through the targets in order and
// gives their corrections what is left. The pitch ancestors must already hold this pose; bonepitch
// reads the resulting pitchangle values afterwards.
void updatepitchcorrections(skeleton *s, float pitch, const vec3 &axis, const vec3 &forward)
{
    // Projects onto the plane across axis, which must be of unit length, and normalises. A vector
    // along the axis becomes zero and is returned as it is, avoiding a division by zero.
    auto flat = [&](vec3 r) {
        r -= axis * r.dot(axis);
        float len = r.magnitude();
        return len > 0 ? r / len : r;
    };
    for(pitchtarget &t : s->pitchtargets)
    {
        vec3 r1 = flat(t.pose.real.rotate(forward));
        vec3 r2 = flat(s->pitchancestors[t.ancestor].pose.real.rotate(forward));
        // The cross product's length has no sign, so its direction against axis supplies one. The
        // deviation is then the signed angle from the declared direction to the animated one, in
        // degrees: an animation that already turns the target by 10 leaves 20 of a pitch of 30.
        vec3 c = r1.cross(r2);
        float y = std::min(c.magnitude(), 1.0f);
        if(c.dot(axis) < 0) y = -y;
        float x = std::max(-1.0f, std::min(r1.dot(r2), 1.0f));
        t.deviation = atan2f(y, x) / TORADIAN;
    }
    // The walk up the parents below also reads corrections whose target has not had its turn yet.
    // They must count as 0 there, not as their angle from the previous pose.
    for(pitchcorrection &f : s->pitchcorrections) f.pitchangle = f.pitchtotal = 0;
    for(int j = 0; j < s->pitchtargets.count; j++)
    {
        const pitchtarget &t = s->pitchtargets[j];
        float g = pitch - t.deviation;
        // Takes off what earlier targets have already given to the corrections above this target,
        // since the target bone inherits those turns.
        for(int k = t.correction; k >= 0; k = s->pitchcorrections[k].parent) g -= s->pitchcorrections[k].pitchangle;
        if(t.pitchmin || t.pitchmax) g = std::max(t.pitchmin, std::min(g, t.pitchmax));
        // Corrections are in bone order and a parent bone comes before its children, so the
        // parent's pitchtotal is ready when a child reads it.
        for(pitchcorrection &f : s->pitchcorrections)
        {
            if(f.target != j) continue;
            float total = f.parent >= 0 ? s->pitchcorrections[f.parent].pitchtotal : 0;
            // With g 30, a first correction of scale 0.5 uses 15. A child of scale 0.8 asks for 24
            // but only 15 is available, so it uses 15 and the chain ends at exactly 30.
            float avail = g - total, used = g * f.pitchscale;
            // Only the limit on the side of the turn applies, and comparing it with 0 keeps a
            // limit of the other sign from reversing the turn: it gives 0 instead. The clamp to
            // avail below works the same way. Two zero limits mean no limit.
            if(f.pitchmin || f.pitchmax)
                used = used < 0 ? std::max(used, std::min(f.pitchmin, 0.0f)) : std::min(used, std::max(f.pitchmax, 0.0f));
            used = used < 0 ? std::max(used, std::min(avail, 0.0f)) : std::min(used, std::max(avail, 0.0f));
            f.pitchangle = used;
            f.pitchtotal = total + used;
        }
    }
}

// The bone's pitch in degrees, faded with the animations that allow pitch;
// false when the bone does not follow pitch.
bool bonepitch(const skeleton *s, const skelbone &b, const partanimstate &s0, float pitch, float &angle)
{
    if(b.pitchscale)
    {
        // A bone's own scale takes precedence over a correction. Scale 0.5 and offset 5 turn a
        // pitch of 40 into 25, which limits of -20 and 20 cut to 20.
        angle = b.pitchscale * pitch + b.pitchoffset;
        if(b.pitchmin || b.pitchmax) angle = std::max(b.pitchmin, std::min(angle, b.pitchmax));
    }
    else if(b.pitchcorrection >= 0) angle = s->pitchcorrections[b.pitchcorrection].pitchangle;
    else return false;
    // The previous animation counts only while it is still being blended out. Going into an
    // animation without pitch, the angle fades out with 1 - interp (75% left at interp 0.25);
    // coming from one, it fades in with interp.
    bool curnopitch = s0.cur.anim & ANIM_NOPITCH, prevnopitch = s0.interp < 1 && (s0.prev.anim & ANIM_NOPITCH);
    if(curnopitch) angle *= prevnopitch ? 0 : 1 - s0.interp;
    else if(prevnopitch) angle *= s0.interp;
    return true;
}

// Turns the posed bone by angle degrees about axis through where its bind
// position went.
void pitchbone(affinematrix &m, const skelbone &b, const vec3 &axis, float angle)
{
    // The usual axis-angle rotation matrix, which needs axis to be of unit length.
    float a = angle * TORADIAN, sn = sinf(a), cs = cosf(a), k = 1 - cs;
    float x = axis.x, y = axis.y, z = axis.z;
    affinematrix r(vec4(x * x * k + cs, x * y * k - z * sn, x * z * k + y * sn, 0),
                   vec4(x * y * k + z * sn, y * y * k + cs, y * z * k - x * sn, 0),
                   vec4(x * z * k - y * sn, y * z * k + x * sn, z * z * k + cs, 0));
    vec3 bp = translationof(b.bindpose);
    vec3 p = m.transformnormal(bp);
    // The pivot is the old translation plus p. Subtracting the turned p gives the translation that
    // leaves the pivot in place; it replaces the one from the product below, which turns about the
    // origin.
    vec3 t = m.translation() + p - r.transformnormal(p);
    m = multiply(r, m);
    m.a.w = t.x;
    m.b.w = t.y;
    m.c.w = t.z;
}

// The same turn for dual quaternions: a quaternion takes half the angle, and the translation is
// swung around the pivot.
void pitchbone(dualquaternion &d, const skelbone &b, const vec3 &axis, float angle)
{
    float h = angle * TORADIAN * 0.5f;
    quaternion q(axis.x * sinf(h), axis.y * sinf(h), axis.z * sinf(h), cosf(h));
    vec3 t = translationof(d), pivot = d.real.rotate(translationof(b.bindpose)) + t;
    d = dualquaternion(q * d.real, q.rotate(t - pivot) + pivot);
}

// Composes a bone's own pose with its parent's finished transform, so the parent must have been
// stored first.
void store(dualquaternion &out, dualquaternion d, const dualquaternion *parent)
{
    d.normalize();
    out = parent ? multiply(*parent, d) : d;
}
void store(affinematrix &out, const dualquaternion &d, const affinematrix *parent)
{
    affinematrix m = fromdualquaternion(d);
    out = parent ? multiply(*parent, m) : m;
}

// Dual quaternions of bones that share vertices blend in one hemisphere.
void alignhemispheres(const skeleton *s, dualquaternion *out)
{
    // The pairs run in list order, so a later pair sees the sign an earlier one has set.
    for(const hemispherepair &h : s->hemispherepairs) out[h.second].alignhemisphere(out[h.first]);
}
// A matrix has no second sign for the same rotation, so there is nothing to align.
void alignhemispheres(const skeleton *, affinematrix *) {}

template<class T>
void posebones(skeleton *s, const partanimstate *states, float pitch, const vec3 &axis, const vec3 &forward,
               int numanimparts, const uchar *mask, bonecache &c)
{
    beginbonepose(s, c);
    T *out = skelarray<T>(c);
    if(!s->numframes)
    {
        // Nothing to pose from: every bone stays in its bind pose.
        for(int i = 0; i < s->numanimbones; i++) out[i] = T();
        return;
    }
    poser p(s, states, numanimparts, mask);
    // These poses hold the animation without any pitch, which is what the deviations are measured
    // from. An entry's parent comes earlier in the list, and the loop must finish before the
    // corrections are worked out.
    for(pitchancestor &a : s->pitchancestors)
    {
        dualquaternion d = p.blended(a.bone);
        d.normalize();
        a.pose = a.parent >= 0 ? multiply(s->pitchancestors[a.parent].pose, d) : d;
    }
    if(s->pitchtargets.count) updatepitchcorrections(s, pitch, axis, forward);
    for(int i = 0; i < s->numbones; i++)
    {
        const skelbone &b = s->bones[i];
        if(b.animslot < 0) continue;
        // A parent's index is below its child's, so the parent's slot is already final here, pitch
        // included, and the child inherits that turn.
        store(out[b.animslot], p.blended(i), b.animparentslot >= 0 ? &out[b.animparentslot] : nullptr);
        float angle;
        // The fade of the pitch follows the first animation part, even for bones that the mask
        // gives to another one.
        if(bonepitch(s, b, states[0], pitch, angle)) pitchbone(out[b.animslot], b, axis, angle);
    }
    alignhemispheres(s, out);
}

}

void beginbonepose(skeleton *s, bonecache &c)
{
    void *out = s->matrixskinning ? static_cast<void *>(c.matrices) : static_cast<void *>(c.dualquats);
    if(!out)
    {
        // At least one element is made, because skelarraydata takes the address of the first.
        if(s->matrixskinning) out = c.matrices = new affinematrix[std::max(s->numanimbones, 1)];
        else out = c.dualquats = new dualquaternion[std::max(s->numanimbones, 1)];
    }
    // The array is refilled at the same address, so a comparison by pointer would take the new
    // pose for the data already bound.
    if(modelstate.lastsdata == out || modelstate.lastbdata == out) modelstate.lastsdata = modelstate.lastbdata = nullptr;
    c.version = nextuniformversion();
    c.dirty = true;
    s->poses++;
}

bool animpartstatediffers(const partanimstate &a, const partanimstate &b)
{
    if(framesdiffer(a.cur, b.cur)) return true;
    // A finished blend ignores prev, so two finished states with equal current frames are the same
    // whatever they came from.
    if(!(a.interp < 1)) return b.interp < 1;
    return a.interp != b.interp || framesdiffer(a.prev, b.prev);
}

bool sameanimcache(const animcache &a, const animcache &b)
{
    for(int i = 0; i < MAXANIMPARTS; i++)
        if(animpartstatediffers(a.states[i], b.states[i])) return false;
    if(a.pitch != b.pitch || a.partmask != b.partmask || a.ragdoll != b.ragdoll) return false;
    // A ragdoll moves while its pointer stays the same, so both keys must be no older than its
    // last move.
    return !a.ragdoll || std::min(a.millis, b.millis) >= a.ragdoll->lastmove;
}

void posebones(skeleton *s, const partanimstate *states, float pitch, const vec3 &axis, const vec3 &forward,
               int numanimparts, const uchar *partmask, bonecache &c)
{
    if(s->matrixskinning) posebones<affinematrix>(s, states, pitch, axis, forward, numanimparts, partmask, c);
    else posebones<dualquaternion>(s, states, pitch, axis, forward, numanimparts, partmask, c);
}

// Blend and vertex caches name their bone cache by this index. Entries used at this gamemillis are
// kept, as their poses may still be needed; the search ends at the first older one that does not
// match and poses over it. At gamemillis 500, with non-matching entries stamped 500, 480 and 500,
// entry 1 is taken and entry 2 is not looked at.
int findbonecache(skeleton *s, const animcache &key, int numanimparts, const vec3 &axis, const vec3 &forward)
{
    int found = -1;
    for(int i = 0; i < s->bonecaches.count; i++)
    {
        bonecache &c = s->bonecaches[i];
        bool match = c.pitch == key.pitch && c.partmask == key.partmask && c.ragdoll == key.ragdoll &&
                     (!key.ragdoll || c.millis >= key.ragdoll->lastmove);
        for(int k = 0; k < numanimparts && match; k++) match = !animpartstatediffers(c.states[k], key.states[k]);
        if(match)
        {
            s->bonecaches[i].millis = gamemillis;
            return i;
        }
        if(c.millis < gamemillis)
        {
            found = i;
            break;
        }
    }
    if(found < 0)
    {
        found = s->bonecaches.count;
        s->bonecaches.add();
    }
    bonecache &c = s->bonecaches[found];
    for(int k = 0; k < numanimparts; k++) c.states[k] = key.states[k];
    c.pitch = key.pitch;
    c.partmask = key.partmask;
    c.ragdoll = key.ragdoll;
    // A ragdoll supplies the bones itself; the states and the pitch then serve only as part of the
    // key.
    if(c.ragdoll) genragdollbones(s, *c.ragdoll, c);
    else posebones(s, c.states, c.pitch, axis, forward, numanimparts, c.partmask, c);
    c.millis = gamemillis;
    return found;
}

namespace
{
// The entry of owner while its key is the same; otherwise (that entry given
// up) the first of the others that may be taken, or the last one.
template<class C, class F> C &findskelcache(C *caches, const animcache &key, int owner, F free)
{
    for(int i = 0; i < MAXSKELCACHES; i++)
        if(caches[i].owner == owner)
        {
            if(sameanimcache(caches[i], key)) return caches[i];
            // Giving the entry up makes it free for the search below and keeps one owner from
            // having two entries.
            caches[i].owner = -1;
            break;
        }
    for(int i = 0; i < MAXSKELCACHES - 1; i++)
        if(free(caches[i])) return caches[i];
    // The last entry is handed out even if it was used at this gamemillis. No key, owner or time
    // is written here, so the caller has to fill those in along with the data.
    return caches[MAXSKELCACHES - 1];
}
}

blendcache &findblendcache(skelmodel::skelmeshgroup *g, const animcache &key, int owner)
{
    return findskelcache(g->blendcaches, key, owner,
                         [](const blendcache &c) { return c.owner < 0 || c.millis < gamemillis; });
}

vertexcache &findvertexcache(skelmodel::skelmeshgroup *g, const animcache &key, int owner)
{
    return findskelcache(g->vertexcaches, key, owner, [](const vertexcache &c) {
        // An entry with neither a buffer nor a client copy has nothing to lose, whatever its owner
        // and time.
        return !(c.vbuf || c.vdata) || c.owner < 0 || c.millis < gamemillis;
    });
}

bool skelcachestale(const skeleton *s)
{
    if(!s->numframes) return false;
    if(!s->bonecaches.count) return true;
    // Both forms depend on settings that can change between calls, so they are compared with the
    // ones the caches were built in.
    return gpuskinfits(s) != s->gpuskinning || (matskel != 0) != s->matrixskinning;
}

void refreshbonecaches(skeleton *s)
{
    if(!skelcachestale(s)) return;
    // The groups' caches have to go as well: their owner numbers would otherwise match new bone
    // caches that reuse the same indices.
    clearbonecaches(s, true);
    s->gpuskinning = gpuskinfits(s);
    s->matrixskinning = matskel != 0;
}
