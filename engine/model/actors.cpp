// Players and monsters: their state and times become an animation word with
// a primary and a secondary animation, a base time, a ragdoll kept or
// freed, and the model flags actors are drawn with.
#include "engine/model/animmodel.h"
#include "engine/model/ragdoll.h"

#include <algorithm>
#include "engine/gamehooks/gamehooks.h"
#include "engine/platform/platform.h"
#include "engine/view/view.h"

extern int animoverride, testanims, testpitch;

namespace
{
// The game's client states that choose an animation.
enum { STATE_DEAD = 1, STATE_LAGGED = 3, STATE_EDITING = 4, STATE_SPECTATOR = 5 };
// Actor flags a model picture drops: culling, the query, the moving blob and light.
enum { PREVIEWDROPPED = 0x16f };

int secondary(int anim) { return anim << ANIM_SECONDARY; }

// The movement of a living body as a secondary animation, or 0.
int movementanim(dynent *d)
{
    bool steering = maymove(d) && (d->move || d->strafe);
    if(d->liquid && d->physstate <= PHYS_FALL)
        return secondary((steering || d->velocity.z + d->fallvelocity.z > 0 ? ANIM_SWIM : ANIM_SINK) | ANIM_LOOP);
    if(d->airtime > 100) return secondary(ANIM_JUMP | ANIM_END);
    if(!steering) return 0;
    int anim = d->move > 0 ? ANIM_FORWARD : (d->strafe > 0 ? ANIM_LEFT : (d->strafe < 0 ? ANIM_RIGHT : ANIM_BACKWARD));
    return secondary(anim | ANIM_LOOP);
}
}

actordrawing chooseactordrawing(dynent *d, int hold, int attack, int attackdelay, int lastaction, int lastpain,
                                float transparency, bool ragdoll)
{
    actordrawing a;
    int anim = hold ? hold : ANIM_IDLE | ANIM_LOOP, basetime = 0;
    bool local = d == localplayer();
    a.yaw = testanims && local ? 0 : d->yaw + 90;
    a.pitch = testpitch && local ? float(testpitch) : d->pitch;
    a.pos = d->position;
    a.pos.z -= d->eyeheight;
    // Where the ragdoll steps start: housekeeping, the idle secondary, or
    // straight to the flags for a body whose new ragdoll this render makes.
    enum { HOUSEKEEP, SECONDARY, FLAGS } next = HOUSEKEEP;
    if(animoverride)
        anim = (animoverride < 0 ? ANIM_ALL : animoverride) | ANIM_LOOP;
    else if(d->state == STATE_DEAD)
    {
        basetime = lastpain;
        if(!ragdoll)
            anim = gamemillis - lastpain <= 1000 ? ANIM_DYING | ANIM_NOPITCH : ANIM_DEAD | ANIM_LOOP | ANIM_NOPITCH;
        else if(d->ragdoll && d->ragdoll->millis >= lastpain)
        {
            anim = ANIM_DYING | ANIM_NOPITCH;
            next = SECONDARY;
        }
        else
        {
            freeragdoll(d);
            anim = ANIM_DYING | ANIM_NOPITCH | ANIM_RAGDOLL | secondary(ANIM_IDLE | ANIM_LOOP);
            next = FLAGS;
        }
    }
    else if(d->state == STATE_EDITING || d->state == STATE_SPECTATOR) anim = ANIM_EDIT | ANIM_LOOP;
    else if(d->state == STATE_LAGGED) anim = ANIM_LAG | ANIM_LOOP;
    else
    {
        if(gamemillis - lastpain < 300)
        {
            anim = ANIM_PAIN;
            basetime = lastpain;
        }
        else if(lastpain < lastaction && (attack < 0 || (d->type != ENT_MONSTER && gamemillis - lastaction < attackdelay)))
        {
            anim = attack < 0 ? -attack : attack;
            basetime = lastaction;
        }
        anim |= movementanim(d);
        if((anim & ANIM_INDEX) == ANIM_IDLE && ((anim >> ANIM_SECONDARY) & ANIM_INDEX)) anim >>= ANIM_SECONDARY;
    }
    if(next == HOUSEKEEP && d->ragdoll && !(ragdoll && (anim & ANIM_INDEX) == ANIM_DYING)) freeragdoll(d);
    if(next != FLAGS && !((anim >> ANIM_SECONDARY) & ANIM_INDEX)) anim |= secondary(ANIM_IDLE | ANIM_LOOP);

    int flags = local || (anim & ANIM_RAGDOLL) ? MDL_LIGHT : MDL_CULL_VFC | MDL_CULL_OCCLUDED | MDL_CULL_QUERY | MDL_LIGHT;
    flags |= d->type != ENT_PLAYER ? MDL_CULL_DIST : MDL_FULLBRIGHT;
    if(d->state != STATE_LAGGED) flags |= MDL_DYNSHADOW;
    else transparency = std::min(transparency, 0.3f);
    if(modelpreviewing) flags &= ~PREVIEWDROPPED;
    a.anim = anim;
    a.basetime = basetime;
    a.flags = flags;
    a.transparency = transparency;
    return a;
}

void renderactor(dynent *d, const char *name, modelattach *attached, int hold, int attack, int attackdelay, int lastaction,
                 int lastpain, float transparency, bool ragdoll)
{
    actordrawing a = chooseactordrawing(d, hold, attack, attackdelay, lastaction, lastpain, transparency, ragdoll);
    drawmodelinstance(nullptr, name, a.anim, a.pos, a.yaw, a.pitch, a.flags, d, attached, a.basetime, 0, a.transparency);
}
