// Drawing one instance of an animated model: the clip each animation part
// plays, its frames from the clock, the blend from the body's previous clip,
// pitch bending, the parts linked at tags and the attachments.
#include "engine/model/animmodelimpl.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/shader/shader.h"

// The matrices of the parts being drawn: one for the instance, one for each
// part's pitch and one for each link being followed.
static matrix4 matrixstack[MODELMATRIXSTACK];
// Index of the current top. Entry 0 is the instance's own matrix, and each push that succeeds is
// undone by one decrement in renderpart, so the index is back where it was when a part returns.
static int matrixtop = 0;

const matrix4 &topmodelmatrix() { return matrixstack[matrixtop]; }

// False, pushing nothing, when the stack is full: the caller then draws
// nothing below that point.
static bool pushmodelmatrix(const matrix4 &m)
{
    if(matrixtop + 1 >= MODELMATRIXSTACK) return false;
    matrixstack[++matrixtop] = m;
    return true;
}

static const float DEGREES = 3.14159265358979f / 180;

// Turns the first two columns by the angle about z.
static void rotatez(matrix4 &m, float degrees)
{
    float c = cosf(degrees * DEGREES), s = sinf(degrees * DEGREES);
    // Both columns are copied first, because each new column is mixed from both old ones.
    vec4 col0 = m.a, col1 = m.b;
    m.a = col0 * c + col1 * s;
    m.b = col1 * c - col0 * s;
}

static vec3 transformdir(const matrix4 &m, const vec3 &v) { return (m.a * v.x + m.b * v.y + m.c * v.z).xyz(); }
// The transpose of m's 3x3 times v: v in m's own frame.
static vec3 untransformdir(const matrix4 &m, const vec3 &v)
{
    // This undoes transformdir only while m's 3x3 is a pure rotation; a scale in it would be
    // applied twice instead of removed.
    return vec3(m.a.xyz().dot(v), m.b.xyz().dot(v), m.c.xyz().dot(v));
}

// The right-handed rotation by the angle about a unit axis.
static matrix4 axisrotation(const vec3 &axis, float degrees)
{
    float c = cosf(degrees * DEGREES), s = sinf(degrees * DEGREES), k = 1 - c;
    float x = axis.x, y = axis.y, z = axis.z;
    return matrix4(vec4(x * x * k + c, x * y * k + z * s, x * z * k - y * s, 0),
                   vec4(x * y * k - z * s, y * y * k + c, y * z * k + x * s, 0),
                   vec4(x * z * k + y * s, y * z * k - x * s, z * z * k + c, 0), vec4(0, 0, 0, 1));
}

void choiceframes(const animchoice &c, animframes &f)
{
    f.anim = c.anim;
    f.t = 0;
    // A single frame (or none, or a frame time that is no time at all) stands still.
    if(c.range <= 1 || c.speed <= 0)
    {
        f.fr1 = f.fr2 = c.frame;
        return;
    }
    // A base time after the clock counts as the clip's start.
    int time = c.anim & ANIM_SETTIME ? c.basetime : gamemillis - c.basetime;
    if(time < 0) time = 0;
    int fr = int(time / c.speed);
    f.t = (time - fr * c.speed) / c.speed;
    if(c.anim & ANIM_LOOP)
    {
        f.fr1 = fr % c.range + c.frame;
        f.fr2 = f.fr1 + 1 >= c.frame + c.range ? c.frame : f.fr1 + 1;
    }
    else
    {
        f.fr1 = std::min(fr, c.range - 1) + c.frame;
        f.fr2 = std::min(f.fr1 + 1, c.frame + c.range - 1);
    }
    if(c.anim & ANIM_REVERSE)
    {
        // Mirrors both frames within the clip and leaves t alone. In a clip of frames 10 to 13 the
        // pair 11, 12 becomes 12, 11, so the blend still runs from fr1 to fr2.
        int last = c.frame + c.range - 1;
        f.fr1 = last - (f.fr1 - c.frame);
        f.fr2 = last - (f.fr2 - c.frame);
    }
}

// Whether two choices play the same frames the same way. The animation number is not compared, so
// two animations sharing one clip do not count as a switch. Under ANIM_SETTIME the base time is
// ignored too, since it is a moving position rather than a start.
static bool samechoice(const animchoice &older, const animchoice &c)
{
    const int bits = ANIM_SETTIME | ANIM_LOOP | ANIM_START | ANIM_END | ANIM_REVERSE;
    return older.frame == c.frame && older.range == c.range && older.speed == c.speed &&
           (older.anim & bits) == (c.anim & bits) && (older.anim & ANIM_SETTIME || older.basetime == c.basetime);
}

// The clip animation part i of p plays for the word; false when it starts
// beyond the mesh group's frames (nothing of the part is drawn then).
static bool chooseanim(animmodel::part *p, int i, int anim, int basetime, int basetime2, physbody *d, animchoice &c)
{
    c.anim = anim;
    c.basetime = basetime;
    // The seed comes from the body's address, so a body keeps its variant as long as the base time
    // stays the same; a null body gives 0.
    c.varseed = uint(uintptr_t(d));
    // With ANIM_SETSPEED, basetime2 carries milliseconds per frame. A clip with a speed of its own
    // still overrides this below.
    c.speed = anim & ANIM_SETSPEED ? float(basetime2) : 100.0f;
    int framecount = p->meshes->framecount();
    if((anim & ANIM_INDEX) == ANIM_ALL)
    {
        c.frame = 0;
        c.range = framecount;
    }
    else
    {
        const animspec *clip = nullptr;
        if(growarray<animspec> *lists = p->anims[i])
        {
            int num = anim & ANIM_INDEX;
            // Picks one of several clips for the same animation: seed 10 and base time 5 with 3
            // clips give 15 % 3, the first. The sum is unsigned, so a negative base time still
            // yields a valid index.
            if(num < NUMANIMS && lists[num].count) clip = &lists[num][(c.varseed + uint(basetime)) % uint(lists[num].count)];
            int num2 = (anim >> ANIM_SECONDARY) & ANIM_INDEX;
            // The direction bits are tested along with the number, so a secondary animation
            // numbered 0 counts only when it has a direction; all bits zero means there is none.
            if(anim & ((ANIM_INDEX | ANIM_DIR) << ANIM_SECONDARY) && num2 < NUMANIMS && lists[num2].count)
            {
                const animspec &clip2 = lists[num2][(c.varseed + uint(basetime2)) % uint(lists[num2].count)];
                // On equal priority the primary clip stays.
                if(!clip || clip2.priority > clip->priority)
                {
                    clip = &clip2;
                    // The shift moves the secondary number and direction to where the primary ones
                    // sit. It displaces the flags as well, which is why they are taken from the
                    // original word again further down.
                    c.anim = anim >> ANIM_SECONDARY;
                    c.basetime = basetime2;
                }
            }
        }
        if(clip)
        {
            c.frame = clip->frame;
            c.range = clip->range;
            // Clip speeds are frames per second: 25 becomes 40 ms per frame. Zero or less keeps
            // the speed set above.
            if(clip->speed > 0) c.speed = 1000.0f / clip->speed;
        }
        else p->fallbackanim(c, anim, c.varseed + uint(basetime), d);
    }
    c.anim = (c.anim & (ANIM_INDEX | ANIM_DIR)) | (anim & ANIM_FLAGS);
    if((c.anim & ANIM_CLAMP) != ANIM_CLAMP)
    {
        if(c.anim & (ANIM_LOOP | ANIM_START | ANIM_END))
        {
            c.anim &= ~ANIM_SETTIME;
            // A zero base time becomes a start 0 to 4095 ms before clock zero, taken from the
            // seed, so bodies with different seeds loop out of step.
            if(!c.basetime) c.basetime = -int(c.varseed & 0xFFF);
        }
        if(c.anim & (ANIM_START | ANIM_END))
        {
            // ANIM_START and ANIM_END hold a single frame: for frame 10 and range 4, the end is
            // frame 13 with range 1.
            if(c.anim & ANIM_END) c.frame += c.range - 1;
            c.range = 1;
        }
    }
    if(c.frame < 0 || (int64_t(c.frame) + c.range > framecount && c.frame >= framecount)) return false;
    // A clip that starts inside the group but runs past its end is shortened: frame 8 and range 5
    // in a group of 10 frames leave range 2. The sum is taken in 64 bits because frame plus range
    // could overflow an int.
    if(int64_t(c.frame) + c.range > framecount) c.range = framecount - c.frame;
    return true;
}

// Keeps the body's record of animation part h up to date with the choice and
// fills the state, blending from the previous clip while a switch is recent.
static void animatepart(animmodel::part *p, animhistory *h, physbody *d, int anim, const animchoice &c,
                        partanimstate &state)
{
    state.owner = p;
    choiceframes(c, state.cur);
    state.interp = 1;
    // Without a record there is nothing to blend from, so the current clip shows at full weight.
    if(!h) return;
    int interptime = animationinterpolationtime;
    if((c.anim & ANIM_CLAMP) == ANIM_CLAMP) interptime = std::min(interptime, int(c.range * c.speed * 0.0005f));
    if(d->ragdoll && !(anim & ANIM_RAGDOLL))
    {
        // A ragdoll plays no clip, so both records are emptied. The -1 sends the first frame after
        // the ragdoll into the restart branch below, instead of blending from a stale pose.
        h->prev.range = h->cur.range = 0;
        h->lastswitch = -1;
    }
    else if(h->lastpart != p || h->lastswitch < 0 || gamemillis - d->lastrendered > interptime)
    {
        // Another part, an unusable record or a body not drawn for a while restarts with the new
        // clip alone. The switch is dated back by twice the blend time so that the test at the end
        // sees no blend running.
        h->prev = h->cur = c;
        h->lastswitch = gamemillis - 2 * interptime;
    }
    else if(!samechoice(h->cur, c))
    {
        // A switch in the first half of a running blend keeps the older clip as the source, since
        // that one still dominates the pose. With a blend time of 200 ms, a switch after 60 ms
        // keeps prev and one after 150 ms replaces it.
        if(gamemillis - h->lastswitch > interptime / 2) h->prev = h->cur;
        h->cur = c;
        h->lastswitch = gamemillis;
    }
    else if(c.anim & ANIM_SETTIME) h->cur.basetime = c.basetime;
    h->lastpart = p;
    if(h->prev.range > 0 && gamemillis - h->lastswitch < interptime)
    {
        choiceframes(h->prev, state.prev);
        // The weight of the current clip: 50 ms into a 200 ms blend gives 0.25. The test above
        // keeps a zero blend time from reaching the division.
        state.interp = (gamemillis - h->lastswitch) / float(interptime);
    }
}

// Draws a part and, recursively, the parts linked below it. The axis and forward direction are in
// world space and are turned into each part's own frame. as needs room for every animation part;
// it is filled here, except under ANIM_REUSE, when the caller must pass states already filled.
void renderpart(animmodel::part *p, int anim, int basetime, int basetime2, float pitch, const vec3 &axis,
                const vec3 &forward, physbody *d, partanimstate *as)
{
    if(!p->meshes) return;
    animmodel *m = p->model;
    if(!(anim & ANIM_REUSE))
    {
        for(int i = 0; i < p->numanimparts; i++)
        {
            // A part whose slots would run past the body's records gets none and plays without
            // blending.
            animhistory *h = d && p->index + p->numanimparts <= MAXANIMPARTS ? &d->animinterp[p->index + i] : nullptr;
            animchoice c;
            // This return comes before any push, so the stack stays balanced; the parts linked
            // below are not drawn either.
            if(!chooseanim(p, i, anim, basetime, basetime2, d, c)) return;
            animatepart(p, h, d, anim, c, as[i]);
        }
    }

    vec3 localaxis = untransformdir(topmodelmatrix(), axis);
    float amount = pitch * p->pitchscale + p->pitchoffset;
    // Both limits at 0 mean no limit, not a pitch held at 0.
    if(p->pitchmin || p->pitchmax) amount = std::max(p->pitchmin, std::min(amount, p->pitchmax));
    bool curnopitch = (as[0].cur.anim & ANIM_NOPITCH) != 0;
    bool prevnopitch = as[0].interp < 1 && (as[0].prev.anim & ANIM_NOPITCH);
    // A clip with ANIM_NOPITCH contributes no pitch, weighted by the blend so the bend fades
    // instead of jumping. If only the current clip has it and interp is 0.25, 0.75 of the pitch
    // remains.
    if(curnopitch || prevnopitch) amount *= (curnopitch ? 0 : as[0].interp) + (prevnopitch ? 0 : 1 - as[0].interp);
    bool pitched = amount != 0;
    if(pitched && !pushmodelmatrix(topmodelmatrix() * axisrotation(localaxis, amount))) return;
    const matrix4 &top = topmodelmatrix();
    // Taken after the pitch, which turns the forward direction; the axis could be taken before it,
    // as a rotation leaves its own axis unchanged.
    vec3 localforward = untransformdir(top, forward);

    bool draw = !(anim & ANIM_NORENDER);
    if(draw)
    {
        glPushMatrix();
        glMultMatrixf(top.data());
        // Scale and translation go to GL only and not onto the matrix stack, so the camera
        // position and the link offsets below have to account for them separately.
        if(m->scale != 1) glScalef(m->scale, m->scale, m->scale);
        if(!p->translate.iszero()) glTranslatef(p->translate.x, p->translate.y, p->translate.z);
        if(renderpath != RENDER_FIXED && modelstate.envmapunit >= 0)
        {
            glMatrixMode(GL_TEXTURE);
            glLoadMatrixf(top.data());
            glMatrixMode(GL_MODELVIEW);
        }
        if(!(anim & ANIM_NOSKIN) && renderpath != RENDER_FIXED)
        {
            vec3 dir = untransformdir(top, modelstate.lightdir);
            setglobalparam("lightdir", SHPARAM_VERTEX, 0, dir.x, dir.y, dir.z, 0);
            setglobalparam("lightdir", SHPARAM_PIXEL, 0, dir.x, dir.y, dir.z, 0);
            vec3 camera = viewcamera ? viewcamera->position : vec3();
            // Undoes the drawing transform in reverse: origin, rotation, scale, then translation.
            // A camera 10 units along the part's x axis, with scale 2 and a translation of 1, ends
            // up at 4.
            camera = untransformdir(top, camera - top.d.xyz()) / m->scale - p->translate;
            setglobalparam("camera", SHPARAM_VERTEX, 1, camera.x, camera.y, camera.z, 1);
        }
    }
    p->meshes->render(as, pitch, localaxis, localforward, d, p);
    if(draw) glPopMatrix();

    // A draw that reuses states leaves out the part's own links.
    if(!(anim & ANIM_REUSE))
    {
        for(int i = 0; i < p->links.count; i++)
        {
            linkedpart &link = p->links[i];
            // The offset is turned into the tag's frame and scaled by hand. It is added into the
            // stored matrix itself, so that matrix must be written afresh before each pass or the
            // offsets would pile up.
            link.matrix.d += vec4(transformdir(link.matrix, link.translate) * m->scale, 0);
            if(!pushmodelmatrix(topmodelmatrix() * link.matrix)) continue;
            // The tag's position is reported even when no part hangs there, which serves
            // attachments that only ask for a position.
            if(link.pos) *link.pos = topmodelmatrix().d.xyz();
            if(link.part)
            {
                // Linked parts get states of their own, because the parent's may be reused by an
                // attachment after this call.
                partanimstate fresh[MAXANIMPARTS];
                if(link.anim >= 0)
                    renderpart(link.part, link.anim | (anim & ANIM_FLAGS), link.basetime, 0, pitch, axis, forward, d, fresh);
                else renderpart(link.part, anim, basetime, basetime2, pitch, axis, forward, d, fresh);
            }
            matrixtop--;
        }
    }
    if(pitched) matrixtop--;
}

// The root part with the attachments hung at their tags or drawn beside it.
static void renderparts(animmodel *m, int anim, int basetime, int basetime2, float pitch, const vec3 &axis,
                        const vec3 &forward, physbody *d, modelattach *attached)
{
    if(!m->loaded || !m->parts.count) return;
    animmodel::part *root = m->parts[0];
    if(!attached)
    {
        partanimstate as[MAXANIMPARTS];
        renderpart(root, anim, basetime, basetime2, pitch, axis, forward, d, as);
        return;
    }
    // Attachments take the record slots after the model's own: if the last part has index 1 and
    // one animation part, the first attachment starts at 2.
    int index = m->parts.last()->index + m->parts.last()->numanimparts;
    for(modelattach *a = attached; a->tag; a++)
    {
        animmodel *am = static_cast<animmodel *>(a->attachedmodel);
        if(!am || !am->loaded)
        {
            if(a->pos) linkpart(root, nullptr, a->tag, vec3(), 0, 0, a->pos);
            continue;
        }
        animmodel::part *p = am->parts[0];
        // Mode 0 hangs the attachment at a tag, to be drawn with the root; mode 1 draws it
        // afterwards with its own states and mode 2 with the root's.
        switch(m->linkmode(am))
        {
            case 0:
                // An index of -1 marks a link that failed, so the second loop does not try to
                // unlink it.
                p->index = linkpart(root, p, a->tag, vec3(), a->anim, a->basetime, a->pos) ? index : -1;
                index += p->numanimparts;
                break;
            case 1:
                p->index = index;
                index += p->numanimparts;
                break;
        }
    }
    partanimstate as[MAXANIMPARTS];
    renderpart(root, anim, basetime, basetime2, pitch, axis, forward, d, as);
    for(modelattach *a = attached; a->tag; a++)
    {
        animmodel *am = static_cast<animmodel *>(a->attachedmodel);
        if(!am || !am->loaded)
        {
            if(a->pos) unlinkpart(root, nullptr);
            continue;
        }
        animmodel::part *p = am->parts[0];
        switch(m->linkmode(am))
        {
            case 0:
                // Links last for this one call; left in place, they would show up on the next
                // instance that draws this root.
                if(p->index >= 0) unlinkpart(root, p);
                p->index = 0;
                break;
            case 1:
            {
                partanimstate fresh[MAXANIMPARTS];
                renderpart(p, anim, basetime, basetime2, pitch, axis, forward, d, fresh);
                p->index = 0;
                break;
            }
            case 2:
                // Relies on the states the root's call has just filled, so it has to come after
                // that call.
                renderpart(p, anim | ANIM_REUSE, basetime, basetime2, pitch, axis, forward, d, as);
                break;
        }
    }
}

void animmodel::render(int anim, int basetime, int basetime2, const vec3 &o, float yaw, float pitch, physbody *d,
                       modelattach *attached, const vec3 &color, const vec3 &lightdir, float transparency)
{
    if(!loaded) return;
    // spinpitch is in degrees per second, like spinyaw below.
    pitch += gamemillis * spinpitch / 1000 + offsetpitch;
    // The model faces +x, and a positive turn about -y lifts +x towards +z, so a positive pitch
    // raises the front.
    vec3 axis(0, -1, 0), forward(1, 0, 0);
    matrixtop = 0;
    matrix4 &m = matrixstack[0];
    m.identity();
    if(!d || !d->ragdoll || anim & ANIM_RAGDOLL)
    {
        m.d = vec4(o, 1);
        rotatez(m, spinyaw * gamemillis / 1000 + yaw);
        axis = transformdir(m, axis);
        forward = transformdir(m, forward);
        // Applied after the axis and forward direction are taken, so the model still pitches about
        // the body's side, whatever its own yaw offset.
        if(offsetyaw) rotatez(m, offsetyaw);
    }
    else pitch = 0;

    // Without drawing, the parts are still walked so that tag positions and animation records stay
    // current, but no GL state is touched here.
    if(anim & ANIM_NORENDER)
    {
        renderparts(this, anim, basetime, basetime2, pitch, axis, forward, d, attached);
        if(d) d->lastrendered = gamemillis;
        return;
    }

    if(!(anim & ANIM_NOSKIN))
    {
        if(renderpath == RENDER_FIXED && lightmodels)
        {
            // The fourth component 0 makes this a directional light. GL transforms it by the
            // modelview matrix current at this call, so it must be set before the parts multiply
            // in their own.
            float pos[4] = { lightdir.x * 1000, lightdir.y * 1000, lightdir.z * 1000, 0 };
            glLightfv(GL_LIGHT0, GL_POSITION, pos);
        }
        modelstate.transparency = transparency;
        modelstate.lightdir = lightdir;
        modelstate.lightcolour = color;
        bool envmap = usesenvmap();
        for(modelattach *a = attached; a && a->tag && !envmap; a++)
            if(a->attachedmodel && a->attachedmodel->usesenvmap()) envmap = true;
        if(envmap) modelstate.envmapunit = 2;
        if(modelstate.envmapunit >= 0) modelstate.closestenvmap = envmaptex(nearestenvmap(o));
    }
    if(depthoffset && !modelstate.depthoffsetactive)
    {
        pushdepthbias(GL_POLYGON_OFFSET_FILL);
        // Left on for the instances that follow, as is blending below; the flag spares them from
        // setting it again.
        modelstate.depthoffsetactive = true;
    }
    if(modelstate.envmapunit >= 0)
    {
        if(renderpath == RENDER_FIXED)
        {
            glActiveTextureARB_(GL_TEXTURE0_ARB + modelstate.envmapunit);
            configtexunit(modelstate.envmapunit, "T , P @ Pa", glcaps.crossbar || glcaps.combine4 ? "Ca * $1a" : "= Ca");
            glMatrixMode(GL_TEXTURE);
            glLoadMatrixf(envmapmatrix.data());
            glMatrixMode(GL_MODELVIEW);
            glActiveTextureARB_(GL_TEXTURE0_ARB);
        }
        else setglobalparam("lightdirworld", SHPARAM_PIXEL, 1, lightdir.x, lightdir.y, lightdir.z, 0);
    }
    if(transparency < 1)
    {
        if(anim & ANIM_GHOST)
        {
            // A ghost shows only where it lies behind what is already drawn, and leaves the depth
            // buffer as it is.
            glDepthFunc(GL_GREATER);
            glDepthMask(GL_FALSE);
        }
        else if(alphadepth)
        {
            // The first pass lays down depth alone. GL_LEQUAL then lets the colour pass draw just
            // the nearest surface, so hidden layers of the model do not blend through; a strict
            // GL_LESS would reject that surface too.
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            renderparts(this, anim | ANIM_NOSKIN, basetime, basetime2, pitch, axis, forward, d, attached);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, waterfading ? GL_FALSE : GL_TRUE);
            glDepthFunc(GL_LEQUAL);
        }
        if(!modelstate.alphablendactive)
        {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            modelstate.alphablendactive = true;
        }
    }

    renderparts(this, anim, basetime, basetime2, pitch, axis, forward, d, attached);

    if(modelstate.envmapunit >= 0)
    {
        // On the fixed path the matrix belongs to the cube map's unit; on the shader paths
        // renderpart loaded it into the unit that was active.
        if(renderpath == RENDER_FIXED) glActiveTextureARB_(GL_TEXTURE0_ARB + modelstate.envmapunit);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        if(renderpath == RENDER_FIXED) glActiveTextureARB_(GL_TEXTURE0_ARB);
    }
    if(transparency < 1)
    {
        if(alphadepth)
        {
            glDepthFunc(GL_LESS);
            if(anim & ANIM_GHOST) glDepthMask(GL_TRUE);
        }
        else if(anim & ANIM_GHOST)
        {
            glDepthFunc(GL_LESS);
            glDepthMask(GL_TRUE);
        }
    }
    // Set after the parts are drawn, because animatepart measures from it how long the body went
    // undrawn; set earlier, that gap would always be zero.
    if(d) d->lastrendered = gamemillis;
}
