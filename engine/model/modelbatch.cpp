// Drawing model instances: culling, light and attachments of each instance,
// and the batch runs that draw all instances of one model together, blob
// shadows first, hidden bodies through query boxes, translucent instances
// last and nearest first.
#include "engine/model/animmodel.h"
#include "engine/world/world.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/visibility/visibility.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/shader/shader.h"
#include "engine/model/ragdoll.h"

#include <algorithm>

extern int oqdynent, showboundingbox, maxmodelradiusdistance;

// While this is null, samplelight uses white light from straight above instead.
void (*modellighthook)(const vec3 &p, vec3 &colour, vec3 &dir) = nullptr;

namespace
{
bool noeffect() { return false; }
bool noshadowcast(const vec3 &, float) { return false; }
bool noshadowcaster(const vec3 &, float, float) { return false; }
void noblobshadow(int, const vec3 &, float, float) {}
void noblobs() {}
void nodynlight(const vec3 &, vec3 &, vec3 &, bool) {}
} // namespace

// The entries are positional, so they must keep the order of the struct's fields. With these
// defaults the drawing code can call each hook without testing for null.
modeleffecthooks modeleffects = { noeffect, noeffect, noshadowcast, noshadowcaster, noblobshadow, noblobs, nodynlight };

namespace
{
// One filed instance: what its render gets, its model flags with the culling
// bits cleared, and the query it belongs to.
struct batchedmodel
{
    vec3 pos, color, dir;
    int anim = 0;
    float yaw = 0, pitch = 0, transparency = 1;
    int basetime = 0, basetime2 = 0, flags = 0;
    dynent *d = nullptr;
    // An index into batchedattachments, or -1 for none. An index stays valid when that array
    // grows.
    int attached = -1;
    // Either the query set by startmodelquery or, for a body tested on its own, that body's query;
    // null when neither applies.
    occlusionquery *query = nullptr;
};

struct modelbatch
{
    model *m = nullptr;
    // The union of the flags of the filed instances, which lets the flush skip a pass that no
    // instance needs.
    int flags = 0;
    growarray<batchedmodel> batched;
};

// Batch records live from run to run so that their arrays keep their memory.
growarray<modelbatch> batches;
// -1 means no run is open and instances draw at once. From 0 up it counts the records in use,
// which can be fewer than batches holds.
int numbatches = -1;
growarray<modelattach> batchedattachments;
occlusionquery *modelquery = nullptr;

struct translucentmodel
{
    model *m;
    // Points into a record's array, which holds because nothing is filed while the flush runs.
    batchedmodel *batched;
    float dist;
};

vec3 camerapos() { return viewcamera ? viewcamera->position : vec3(0, 0, 0); }

bool waterview() { return inreflection || inrefraction != 0; }

void beginquery(occlusionquery *q) { glBeginQueryARB_(GL_SAMPLES_PASSED_ARB, q->id); }

void endquery()
{
    glEndQueryARB_(GL_SAMPLES_PASSED_ARB);
    if(ati_oq_bug) glFlush();
}

int adjustanim(int anim, int flags, float transparency)
{
    // A shadow map needs only the shape, so skins are left out and the transparency goes to the
    // shader as shadow intensity. Fullbright and ghost apply only to normal views.
    if(modeleffects.inshadowmap())
    {
        anim |= ANIM_NOSKIN;
        if(renderpath != RENDER_FIXED) setglobalparam("shadowintensity", 1, 1, transparency, 0, 0, 0);
    }
    else
    {
        if(flags & MDL_FULLBRIGHT) anim |= ANIM_FULLBRIGHT;
        if(flags & MDL_GHOST) anim |= ANIM_GHOST;
    }
    return anim;
}

void renderbatched(model *m, batchedmodel &b)
{
    int anim = adjustanim(b.anim, b.flags, b.transparency);
    m->render(anim, b.basetime, b.basetime2, b.pos, b.yaw, b.pitch, b.d,
              b.attached >= 0 ? &batchedattachments[b.attached] : nullptr, b.color, b.dir, b.transparency);
}

// The integer box around a bounding sphere that the visibility tests and
// query boxes use.
void spherebox(const vec3 &center, float radius, ivec3 &o, ivec3 &size)
{
    // With centre 10.5 and radius 2.3 on one axis, the corner is int(8.2) = 8 and the size
    // int(4.6) + 1 = 5, so the box spans 8 to 13. The added 1 keeps the size above zero for a tiny
    // radius.
    o = ivec3(int(center.x - radius), int(center.y - radius), int(center.z - radius));
    int s = int(2 * radius) + 1;
    size = ivec3(s, s, s);
}

// A query box for a hidden body, so that its query reports when it shows again.
void drawentquerybox(dynent *d, const vec3 &center, float radius)
{
    vec3 cam = camerapos();
    // With the camera in or within one unit of the box, its faces can't give a useful count.
    // Clearing the query makes the next drawmodelinstance call skip the query test and draw the
    // body.
    if(fabsf(cam.x - center.x) < radius + 1 && fabsf(cam.y - center.y) < radius + 1 && fabsf(cam.z - center.z) < radius + 1)
    {
        d->query = nullptr;
        return;
    }
    d->query = allocquery(d);
    if(!d->query) return;
    if(renderpath != RENDER_FIXED && nocolorshader)
    {
        useshader(nocolorshader);
        flushshaderparams(nocolorshader, nullptr);
    }
    // The box must only count samples: with colour or depth writes on it would show up, or hide
    // things drawn later.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_FALSE);
    beginquery(d->query);
    ivec3 o, size;
    spherebox(center, radius, o, size);
    drawquerybox(o, size, cam);
    endquery();
    // While waterfading is set, alpha writes stay off, so the mask can't simply be restored to all
    // true.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, waterfading ? GL_FALSE : GL_TRUE);
    glDepthMask(GL_TRUE);
}

// Four outlined upright faces of the box from o with size s.
void drawoutlinebox(const vec3 &o, const vec3 &s)
{
    vec3 e = o + s;
    // The fifth entry repeats the first corner, so that face i can run from corner i to i + 1 and
    // the last face closes the ring.
    const float xs[5] = { o.x, e.x, e.x, o.x, o.x }, ys[5] = { o.y, o.y, e.y, e.y, o.y };
    for(int i = 0; i < 4; i++)
    {
        glBegin(GL_LINE_LOOP);
        glVertex3f(xs[i], ys[i], o.z);
        glVertex3f(xs[i + 1], ys[i + 1], o.z);
        glVertex3f(xs[i + 1], ys[i + 1], e.z);
        glVertex3f(xs[i], ys[i], e.z);
        glEnd();
    }
    extraverts += 16;
}

void drawturnedbox(vec3 center, vec3 radius, const vec3 &pos, float yaw)
{
    // The turn comes before the move, since the box's centre is still relative to the model's
    // origin here. The yaw is cut to whole degrees.
    rotatebox(center, radius, int(yaw));
    center += pos;
    drawoutlinebox(center - radius, radius * 2);
}

void drawdebugboxes(model *m, dynent *d, const vec3 &pos, float yaw)
{
    glDisable(GL_TEXTURE_2D);
    if(renderpath != RENDER_FIXED && notextureshader) useshader(notextureshader);
    glColor3f(1, 1, 1);
    // Setting 1 shows what collides: the body's own box and ellipse, or the model's collision box
    // when there is no body. Setting 2 shows the model's bounding box in both cases.
    if(showboundingbox == 1 && d)
    {
        const vec3 &p = d->position;
        // A body's position is at eye level, so the box starts eyeheight below it and ends
        // aboveeye above it.
        drawoutlinebox(vec3(p.x - d->radius, p.y - d->radius, p.z - d->eyeheight),
                       vec3(2 * d->radius, 2 * d->radius, d->eyeheight + d->aboveeye));
        // The second modulo brings negative angles into the table's range: a yaw of -100 gives
        // -10, then 350.
        int turn = ((int(d->yaw) + 90) % 360 + 360) % 360;
        glColor3f(0.5f, 0.5f, 0.5f);
        glBegin(GL_LINE_LOOP);
        for(int angle = 0; angle < 360; angle += 24)
        {
            const sincospair &a = sincostable[angle], &t = sincostable[turn];
            float x = d->xradius * a.cosine, y = d->yradius * a.sine;
            glVertex3f(p.x + x * t.cosine - y * t.sine, p.y + x * t.sine + y * t.cosine, p.z);
        }
        glEnd();
    }
    else
    {
        vec3 center, radius;
        if(showboundingbox == 1) modelcollisionbox(m, center, radius);
        else modelboundbox(m, center, radius);
        drawturnedbox(center, radius, pos, yaw);
    }
    glColor3f(1, 1, 1);
    glEnable(GL_TEXTURE_2D);
}

// Fills a light sample at a point (with the body's hook when there is one).
void samplelight(const vec3 &p, int flags, vec3 &color, vec3 &dir, dynent *d)
{
    if(modellighthook) modellighthook(p, color, dir);
    else
    {
        color = vec3(1, 1, 1);
        dir = vec3(0, 0, 1);
    }
    // The floor is applied before dynamic lights, which then act on top of it: (0.1, 0.5, 0.2)
    // becomes (0.4, 0.5, 0.4). The body's adjustment comes last and sees the combined light.
    for(int i = 0; i < 3; i++) color[i] = std::max(color[i], 0.4f);
    modeleffects.dynlightatpoint(p, color, dir, (flags & MDL_DYNLIGHT_FAST) != 0);
    if(d) adjustactorlight(d, color, dir);
}

modelbatch &findbatch(model *m)
{
    // A model's batchindex can be left from an earlier run, so it counts only if it lies within
    // this run's records and that record names this model.
    if(m->batchindex >= 0 && m->batchindex < numbatches && batches[m->batchindex].m == m) return batches[m->batchindex];
    // Adding may move the records, so a reference returned earlier must not be kept across another
    // call. Callers must have a run open, as numbatches is used as an index.
    if(numbatches >= batches.count) batches.add();
    modelbatch &b = batches[numbatches];
    b.batched.shrink(0);
    b.m = m;
    b.flags = 0;
    m->batchindex = numbatches++;
    return b;
}

// The blob shadow of a filed instance: a body's radius and place (its
// ragdoll's centre), else the model's larger horizontal half extent.
void batchblob(const batchedmodel &b, float r)
{
    // The type is 1 for a dynamic shadow and 0 for a plain one; r matters only when there is no
    // body.
    int type = (b.flags & MDL_DYNSHADOW) != 0;
    if(b.d) modeleffects.drawblobshadow(type, b.d->ragdoll ? b.d->ragdoll->center : b.pos, b.d->radius, b.transparency);
    else modeleffects.drawblobshadow(type, b.pos, r, b.transparency);
}

float horizontalradius(model *m)
{
    vec3 center, radius;
    modelboundbox(m, center, radius);
    return std::max(radius.x, radius.y);
}
}

void beginmodelbatches()
{
    // From here until flushmodelbatches, drawmodelinstance files instances instead of drawing
    // them. Attachment indexes from the last run become invalid.
    numbatches = 0;
    batchedattachments.shrink(0);
}

// Only notes the query; no GL query begins here. Instances filed until finishmodelquery carry it
// unless they get a query of their own.
void startmodelquery(occlusionquery *q) { modelquery = q; }

// Culls first, then works out light and attachments, and finally files the instance if a run is
// open or else draws it at once. An early return means nothing is filed, though a hidden body may
// still get a query box. The body's occluded count and query carry results from one call to later
// ones, including the shadow map pass.
void drawmodelinstance(lightsample *light, const char *name, int anim, const vec3 &pos, float yaw, float pitch, int flags,
                       dynent *d, modelattach *attached, int basetime, int basetime2, float transparency)
{
    if(modeleffects.inshadowmap() && !(flags & (MDL_SHADOW | MDL_DYNSHADOW))) return;
    model *m = modelbyname(name, -1, false);
    if(!m) return;
    bool doblob = (flags & (MDL_SHADOW | MDL_DYNSHADOW)) && modeleffects.blobshadows() && !glarepass;
    bool doquery = (flags & MDL_CULL_QUERY) && glcaps.occlusion && oqfrags && oqdynent;
    // The shadow flags also ask for bounds, because the shadow caster test and the water surface
    // test below need the centre and radius. Without any of these flags the radius stays 0.
    bool culling = (flags & (MDL_CULL_VFC | MDL_CULL_DIST | MDL_CULL_OCCLUDED | MDL_CULL_QUERY | MDL_SHADOW | MDL_DYNSHADOW)) != 0;
    vec3 center(0, 0, 0);
    float radius = 0;
    if(culling)
    {
        needbounds(m);
        // The length of the half extents reaches the box's corners, so yaw can't push the model
        // out of the sphere: half extents (3, 4, 12) with no extension give 13.
        radius = (m->bbradius + m->bbextend).magnitude();
        const sincospair &turn = sincostable[((int(yaw) % 360) + 360) % 360];
        center = vec3(m->bbcenter.x * turn.cosine - m->bbcenter.y * turn.sine,
                      m->bbcenter.x * turn.sine + m->bbcenter.y * turn.cosine, m->bbcenter.z);
        center += pos;
        // A ragdoll can lie away from pos, so its own centre replaces the turned one.
        if(d && d->ragdoll)
        {
            center = d->ragdoll->center;
            radius = std::max(radius, d->ragdoll->radius);
        }
        vec3 cam = camerapos();
        // The limit scales with size: at a limit of 200, a model of radius 2 is dropped beyond 400
        // units and one of radius 10 beyond 2000.
        if((flags & MDL_CULL_DIST) && center.dist(cam) / radius > maxmodelradiusdistance) return;
        if(flags & MDL_CULL_VFC)
        {
            // These views show what is above the water surface, so a sphere that doesn't rise past
            // reflectionheight is dropped.
            if(inreflection || inrefraction > 0)
            {
                if(center.z + radius <= reflectionheight) return;
                if(center.dist(cam) - radius > reflectdist) return;
            }
            else if(inrefraction < 0)
            {
                if(waterfading && center.z + radius < reflectionheight - refractfogdist) return;
                // A body wholly above the surface has no place in this view, but its blob shadow
                // may fall below it. Such an instance is kept for the shadow alone and marked
                // further down.
                if(!doblob && center.z - radius >= reflectionheight) return;
                if(center.dist(cam) - radius > reflectdist) return;
            }
            if(sphereculled(center, radius)) return;
            if(modeleffects.inshadowmap() && !modeleffects.canshadowcast(center, radius)) return;
        }
        if(!modeleffects.inshadowmap())
        {
            if(flags & MDL_CULL_OCCLUDED)
            {
                ivec3 o, size;
                spherebox(center, radius, o, size);
                if(hiddenbypvs(o, size) || boxoccluded(o, size))
                {
                    // The occlusion state belongs to the main view, so water views leave it
                    // unchanged.
                    if(waterview() || !d) return;
                    // The value 3 is set only here, and the shadow map pass tests for it to skip
                    // the body.
                    d->occluded = 3;
                    if(doquery) drawentquerybox(d, center, radius);
                    return;
                }
            }
            // A query can pass to another owner, so its result counts only while it still names
            // this body.
            if(doquery && d && d->query && d->query->owner == d && queryoccluded(d->query, true))
            {
                if(waterview()) return;
                // Query results raise the count to 2 at most: 0, 1, 2, 2, and a former 3 drops
                // back to 2. The shadow map pass therefore doesn't skip such a body on the count
                // alone but asks the query again.
                d->occluded = std::min(d->occluded + 1, 2);
                drawentquerybox(d, center, radius);
                return;
            }
        }
        else if(d)
        {
            if((flags & MDL_CULL_OCCLUDED) && d->occluded > 2) return;
            if(doquery && d->occluded > 0 && d->query && d->query->owner == d && queryoccluded(d->query, true)) return;
            if(!modeleffects.addshadowcaster(center, radius, radius)) return;
        }
    }

    if(flags & MDL_NORENDER) anim |= ANIM_NORENDER;
    else if(showboundingbox && editing && !modeleffects.inshadowmap() && !waterview()) drawdebugboxes(m, d, pos, yaw);

    vec3 color(1, 1, 1), dir(0, 0, 1);
    if(!modeleffects.inshadowmap())
    {
        if(d)
        {
            if(!waterview()) d->occluded = 0;
            if(!light) light = &d->light;
            // The sample is kept for one value of gamemillis, so several views of the same moment
            // share the work.
            if((flags & MDL_LIGHT) && light->millis != gamemillis)
            {
                vec3 p = pos;
                if(d->ragdoll) p = d->ragdoll->center + vec3(0, 0, radius / 2);
                else if(d->type <= ENT_MOVABLE) p.z += 0.75f * (d->eyeheight + d->aboveeye);
                samplelight(p, flags, light->color, light->dir, d);
                light->millis = gamemillis;
            }
        }
        else if(flags & MDL_LIGHT)
        {
            if(!light) samplelight(pos, flags, color, dir, nullptr);
            else if(light->millis != gamemillis)
            {
                samplelight(pos, flags, light->color, light->dir, nullptr);
                light->millis = gamemillis;
            }
        }
        if(light)
        {
            color = light->color;
            dir = light->dir;
        }
        // This changes the local copies, so the stored sample doesn't gather dynamic light from
        // one call to the next.
        if(flags & MDL_DYNLIGHT) modeleffects.dynlightatpoint(pos, color, dir, (flags & MDL_DYNLIGHT_FAST) != 0);
    }

    int numattached = 0;
    if(attached)
    {
        // The list ends at the first entry without a tag. An entry without a name keeps the
        // attachedmodel it came with.
        for(modelattach *a = attached; a->tag; a++)
        {
            if(a->name) a->attachedmodel = modelbyname(a->name, -1, false);
            numattached++;
        }
    }

    // Also guards the uses of d->query below, which need a body. Other views must not replace the
    // query that the main view relies on.
    if(!d || waterview() || modeleffects.inshadowmap()) doquery = false;

    if(numbatches >= 0)
    {
        modelbatch &b = findbatch(m);
        batchedmodel &bm = b.batched.add();
        bm.pos = pos;
        bm.color = color;
        bm.dir = dir;
        bm.anim = anim;
        bm.yaw = yaw;
        bm.pitch = pitch;
        bm.transparency = transparency;
        bm.basetime = basetime;
        bm.basetime2 = basetime2;
        bm.d = d;
        bm.query = modelquery;
        bm.flags = flags & ~(MDL_CULL_VFC | MDL_CULL_DIST | MDL_CULL_OCCLUDED);
        // With culling done, MDL_CULL_VFC is free for a second meaning in the filed flags: draw
        // the blob shadow but not the model. The flush tests for it before each render.
        if(!doblob || inreflection || inrefraction > 0) bm.flags &= ~(MDL_SHADOW | MDL_DYNSHADOW);
        else if((flags & MDL_CULL_VFC) && inrefraction < 0 && center.z - radius >= reflectionheight) bm.flags |= MDL_CULL_VFC;
        b.flags |= bm.flags;
        if(attached)
        {
            bm.attached = batchedattachments.count;
            // The extra entry is the one without a tag, so the copied list still has its end mark.
            batchedattachments.put(attached, numattached + 1);
        }
        if(doquery) bm.query = d->query = allocquery(d);
        return;
    }

    // The blob goes down before the model, and a body above the surface in a refraction view stops
    // after it.
    if(doblob && !inreflection && inrefraction <= 0)
    {
        float r = d ? d->radius : horizontalradius(m);
        vec3 at = d && d->ragdoll ? d->ragdoll->center : (d ? d->position : pos);
        modeleffects.drawblobshadow((flags & MDL_DYNSHADOW) != 0, at, r, transparency);
        modeleffects.endblobs();
        if((flags & MDL_CULL_VFC) && inrefraction < 0 && center.z - radius >= reflectionheight) return;
    }
    m->beginbatch();
    anim = adjustanim(anim, flags, transparency);
    occlusionquery *q = doquery ? (d->query = allocquery(d)) : nullptr;
    if(q) beginquery(q);
    m->render(anim, basetime, basetime2, pos, yaw, pitch, d, attached, color, dir, transparency);
    if(q) endquery();
    m->endbatch();
}

void flushmodelbatches()
{
    if(numbatches <= 0)
    {
        numbatches = -1;
        return;
    }
    growarray<translucentmodel> translucent;
    occlusionquery *query = nullptr;
    // Blob shadows and solid instances are finished record by record. Translucent ones are only
    // collected, because their order has to run across all models.
    for(int i = 0; i < numbatches; i++)
    {
        modelbatch &b = batches[i];
        if(b.flags & (MDL_SHADOW | MDL_DYNSHADOW))
        {
            float r = horizontalradius(b.m);
            for(batchedmodel &bm : b.batched)
                if(bm.flags & (MDL_SHADOW | MDL_DYNSHADOW)) batchblob(bm, r);
            modeleffects.endblobs();
        }
        bool rendered = false;
        if(b.flags & MDL_GHOST)
        {
            for(batchedmodel &bm : b.batched)
            {
                if((bm.flags & (MDL_CULL_VFC | MDL_GHOST)) != MDL_GHOST || bm.query) continue;
                if(!rendered)
                {
                    b.m->beginbatch();
                    rendered = true;
                }
                renderbatched(b.m, bm);
            }
            if(rendered)
            {
                b.m->endbatch();
                rendered = false;
            }
        }
        for(batchedmodel &bm : b.batched)
        {
            if(bm.flags & (MDL_CULL_VFC | MDL_GHOST)) continue;
            // Only one sample query can be active at a time, so the open one ends before the next
            // begins. Neighbours with the same query share one count.
            if(bm.query != query)
            {
                if(query) endquery();
                query = bm.query;
                if(query) beginquery(query);
            }
            // An instance under a query that isn't its body's own stays in this pass; moving it to
            // the sorted one would split that query's count.
            if(bm.transparency < 1 && (!bm.query || bm.query->owner == bm.d) && !modeleffects.inshadowmap())
            {
                vec3 at = bm.d && bm.d->ragdoll ? bm.d->ragdoll->center : bm.pos;
                translucent.add({ b.m, &bm, at.dist(camerapos()) });
                continue;
            }
            if(!rendered)
            {
                b.m->beginbatch();
                rendered = true;
            }
            renderbatched(b.m, bm);
        }
        if(query)
        {
            endquery();
            query = nullptr;
        }
        if(rendered) b.m->endbatch();
    }
    if(translucent.count)
    {
        sortrange(translucent, [](const translucentmodel &x, const translucentmodel &y) { return x.dist < y.dist; });
        model *last = nullptr;
        for(translucentmodel &t : translucent)
        {
            // Sorting mixes the models, so setup is repeated only where the model changes between
            // neighbours.
            if(t.m != last)
            {
                if(last) last->endbatch();
                last = t.m;
                last->beginbatch();
            }
            if(t.batched->query != query)
            {
                if(query) endquery();
                query = t.batched->query;
                if(query) beginquery(query);
            }
            renderbatched(t.m, *t.batched);
        }
        if(query) endquery();
        if(last) last->endbatch();
    }
    // Closes the run, so later instances draw at once; the records stay for reuse.
    numbatches = -1;
}

// Must run before flushmodelbatches, while the instances filed under the query are still at the
// ends of their records.
void finishmodelquery()
{
    occlusionquery *q = modelquery;
    modelquery = nullptr;
    if(!q) return;
    int owned = 0;
    for(int i = 0; i < numbatches; i++)
    {
        modelbatch &b = batches[i];
        if(b.batched.count && b.batched.last().query == q) owned++;
    }
    // With a single record the flush can count all of them in one stretch, so they stay filed.
    if(owned == 1) return;
    if(!owned)
    {
        // Nothing was filed under the query, so its result is set to zero samples without asking
        // GL.
        q->fragments = 0;
        return;
    }
    int minattached = batchedattachments.count;
    // Across several records the flush would begin the same query once per record, and each begin
    // restarts the count. Drawing them all here keeps one total.
    beginquery(q);
    for(int i = 0; i < numbatches; i++)
    {
        modelbatch &b = batches[i];
        if(!b.batched.count || b.batched.last().query != q) continue;
        b.m->beginbatch();
        while(b.batched.count && b.batched.last().query == q)
        {
            // Popping removes the instance, so the flush won't draw it again. The copy stays
            // usable after the array shrinks.
            batchedmodel bm = b.batched.pop();
            if(bm.attached >= 0) minattached = std::min(minattached, bm.attached);
            renderbatched(b.m, bm);
        }
        b.m->endbatch();
    }
    endquery();
    // Has to wait until the rendering above is done, as renderbatched reads these lists. If no
    // popped instance had attachments, minattached is still the full count and nothing is removed.
    batchedattachments.shrink(minattached);
}
