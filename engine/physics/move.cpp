// The physics clock and the movement step: bodies move in fixed steps of game
// time. One step tests for liquid, applies gravity and the pull along
// slopes, jumps and steers with friction, then slides the body through the
// world in sub-moves and reports landings, jumps and liquid changes.
#include "engine/physics/physics.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/world/world.h"

#include <algorithm>
#include <cmath>

// Keeps a step clock level with or just ahead of game time and moves bodies by whole steps.
// advancephysics has to run first in a frame: it sets the step count and length that moveentity
// then uses. Each step updates two separate velocities, one for steering and jumps and one for
// gravity, and adds them only to work out the distance to travel. For local bodies stepposition
// holds the simulated position, while position may be shifted back for drawing.
int physicssteps = 0, physicssteptime = 5, physicsclock = 0;

INTVARF(maxroll, 0, 0, 20, IDF_PERSISTENT);
FLOATVAR(straferoll, 0, 0.033f, 90);
FLOATVAR(faderoll, 0, 0.95f, 1);
INTVAR(floatspeed, 1, 100, 10000);
INTVAR(physinterp, 0, 1, 1);

enum { LANDINGAIRTIME = 800, MAXSTEPTIME = 5 };
// For a unit normal, z is the cosine of the slope, so FLOORZ is about 30 degrees and SLOPEZ 60.
static const float GRAVITY = 200, JUMPSPEED = 125, LIQUIDDAMPING = 0.125f, FLOORZ = 0.867f, SLOPEZ = 0.5f;

void advancephysics()
{
    int diff = gamemillis - physicsclock;
    if(diff <= 0) physicssteps = 0;
    else
    {
        physicssteptime = clampvalue(clientspeedscale(MAXSTEPTIME) / 100, 1, int(MAXSTEPTIME));
        // Rounds up, so the clock never stays behind: 12 ms behind with 5 ms steps gives 3 steps
        // and leaves it 3 ms ahead.
        physicssteps = (diff + physicssteptime - 1) / physicssteptime;
        physicsclock += physicssteps * physicssteptime;
    }
    resetentcache();
}

static inline bool isliquid(int volume) { return volume == MAT_WATER || volume == MAT_LAVA; }

void applygravity(physbody &body, bool inliquid, int steptime)
{
    float secs = steptime / 1000.0f;
    vec3 g(0, 0, 0);
    const vec3 &n = body.floornormal;
    if(body.physstate == PHYS_FALL) g.z = -GRAVITY * secs;
    else if(n.z > 0 && n.z < FLOORZ)
    {
        // Downhill along the slope: straight down less its part along the normal.
        g = vec3(0, 0, -1) + n * n.z;
        // Normalising makes the pull equally strong on steep and gentle slopes; n.z below FLOORZ
        // keeps the length above zero.
        g.normalize();
        g *= GRAVITY * secs;
    }
    if(!inliquid)
    {
        body.fallvelocity += g;
        if(body.physstate >= PHYS_SLOPE)
        {
            // Friction grows from none at SLOPEZ to a loss of a sixth per 20 ms at FLOORZ; the
            // power keeps that rate the same for any step length.
            float f = clampvalue((n.z - SLOPEZ) / (FLOORZ - SLOPEZ), 0.0f, 1.0f);
            body.fallvelocity *= float(pow(1.0 - f / 6.0, steptime / 20.0));
        }
        return;
    }
    // A swimming body does not sink.
    if(!(maymove(&body) && (body.move || body.strafe))) body.fallvelocity += g;
    body.fallvelocity *= float(pow(0.5, steptime / 20.0));
}

void applymovement(physbody &body, bool local, bool inliquid, bool floating, int steptime)
{
    if(floating)
    {
        if(body.jumping)
        {
            body.jumping = false;
            body.velocity.z = std::max(body.velocity.z, JUMPSPEED);
        }
    }
    else
    {
        // body.liquid still holds the previous step's result, so the cut to an eighth happens only
        // on the step that enters the liquid.
        if(inliquid && !body.liquid) body.velocity *= LIQUIDDAMPING;
        // A jump asked for in the air waits for ground or a liquid.
        if((body.physstate >= PHYS_SLOPE || inliquid) && body.jumping)
        {
            body.jumping = false;
            body.velocity.z = std::max(body.velocity.z, JUMPSPEED);
            if(inliquid)
            {
                body.velocity.x *= LIQUIDDAMPING;
                body.velocity.y *= LIQUIDDAMPING;
            }
            physicsevent(&body, local, 1, 0, 0);
        }
    }
    if(body.physstate == PHYS_FALL) body.airtime += steptime;

    bool canmove = maymove(&body);
    vec3 m(0, 0, 0);
    if(canmove && (body.move || body.strafe))
    {
        bool pitched = floating || inliquid || body.type == ENT_CAMERA;
        anglestodir(body.yaw, pitched ? body.pitch : 0, body.move, body.strafe, m);
        if(!floating && body.physstate >= PHYS_SLOPE)
        {
            // Along the ground's plane.
            const vec3 &n = body.floornormal;
            // Makes m perpendicular to n: with n (0.6, 0, 0.8) and m (1, 0, 0), z is -0.75,
            // downhill. In a liquid the larger z wins, so a body can swim up off the ground but
            // not steer into it.
            float z = -(m.x * n.x + m.y * n.y) / n.z;
            m.z = inliquid ? std::max(m.z, z) : z;
        }
        m.normalize();
    }

    vec3 wanted = m * body.maxspeed;
    if(body.type == ENT_PLAYER)
    {
        if(floating)
        {
            if(&body == localplayer()) wanted *= floatspeed / 100.0f;
        }
        else if(!inliquid && canmove)
        {
            float air = body.physstate <= PHYS_SLIDE ? 1.3f : 1.0f, run = body.move && !body.strafe ? 1.3f : 1.0f;
            wanted *= air * run;
        }
    }

    double base;
    if(!floating && inliquid) base = 1.0 - 1.0 / 20;
    else base = 1.0 - 1.0 / (body.physstate <= PHYS_SLIDE && !floating ? 30 : 6);
    float keep = float(pow(base, steptime / 20.0));
    // From rest, 20 ms brings a sixth of the wanted speed on the ground but a thirtieth in the
    // air. This covers z too, so a jump's upward speed also fades.
    body.velocity = wanted + (body.velocity - wanted) * keep;
}

// The view tilts while strafing, up to maxroll, and rights itself after.
static void updateroll(physbody &body, int steptime)
{
    if(body.strafe && maxroll)
    {
        // Falls to 0 as the tilt reaches its limit, which slows the roll: with maxroll 20, strafe
        // 1 and roll -20 nothing more is added.
        double r = clampvalue(double(body.strafe) * body.roll / maxroll + 1, 0.0, 1.0);
        double roll = body.roll - pow(r, 0.33) * body.strafe * steptime * straferoll;
        body.roll = float(clampvalue(roll, double(-maxroll), double(maxroll)));
    }
    else if(steptime == MAXSTEPTIME) body.roll *= faderoll;
    else body.roll *= float(pow(faderoll, steptime / 5.0));
}

bool moveentitystep(physbody &body, int moveres, bool local, int steptime)
{
    // Three quarters of the way up from the feet.
    vec3 probe = body.position;
    probe.z += (3 * body.aboveeye - body.eyeheight) / 4;
    int material = materialat(probe);
    bool inliquid = isliquid(material & MATF_VOLUME);
    bool floating = body.type == ENT_PLAYER && (body.state == BODY_EDITING || body.state == BODY_SPECTATOR);
    float secs = steptime / 1000.0f;

    vec3 d;
    if(floating)
    {
        applymovement(body, local, inliquid, true, steptime);
        d = body.velocity;
    }
    else
    {
        applygravity(body, inliquid, steptime);
        applymovement(body, local, inliquid, false, steptime);
        d = body.velocity;
        if(inliquid) d *= 0.5f;
    }
    d = (d + body.fallvelocity) * secs;
    body.blocked = false;

    if(floating)
    {
        if(body.physstate != PHYS_FLOAT)
        {
            body.physstate = PHYS_FLOAT;
            body.airtime = 0;
            body.fallvelocity = vec3(0, 0, 0);
        }
        body.position += d;
    }
    else
    {
        int oldairtime = body.airtime;
        d /= float(moveres);
        // The first four failures repeat their sub-move; later ones count as done.
        int failures = 0;
        // Bounded at moveres + 4 calls, so a stuck body cannot loop forever.
        for(int i = 0; i < moveres; i++)
            if(!slidemove(body, d) && ++failures < 5) i--;
        if(oldairtime > LANDINGAIRTIME && !body.airtime && !inliquid) physicsevent(&body, local, -1, 0, 0);
    }

    // Must follow the move, so that bodies tested later in the frame find this one in the cells it
    // has entered.
    if(body.state == BODY_ALIVE) updateentcache(body);
    updateroll(body, steptime);

    int volume = material & MATF_VOLUME;
    // Entering is judged by the probe taken before the move, leaving by the body's middle after
    // it. The lower second point keeps a body bobbing at the surface from raising an event at each
    // step.
    if(!body.liquid)
    {
        if(inliquid) physicsevent(&body, local, 0, -1, volume);
        body.liquid = inliquid ? volume : 0;
    }
    else if(inliquid) body.liquid = volume;
    else
    {
        // Still in it at the middle of the body after the move?
        vec3 middle = body.position;
        middle.z += (body.aboveeye - body.eyeheight) / 2;
        int after = materialat(middle);
        if(isliquid(after & MATF_VOLUME))
        {
            body.liquid = after & MATF_VOLUME;
            material = after;
        }
        else
        {
            physicsevent(&body, local, 0, 1, body.liquid);
            body.liquid = 0;
        }
    }

    if(body.state == BODY_ALIVE && (body.position.z < 0 || material & MAT_DEATH)) killself(&body);
    return true;
}

// Local bodies restart from stepposition, because interpolatebody overwrote position for drawing.
// Their last step is run apart to record in drawoffset the way back to the position before it;
// other bodies just take all the steps.
void moveentity(physbody &body, int moveres, bool local)
{
    if(physicssteps <= 0)
    {
        if(!local) return;
        body.position = body.stepposition;
    }
    else
    {
        if(local) body.position = body.stepposition;
        for(int i = 0; i < physicssteps - 1; i++) moveentitystep(body, moveres, local, physicssteptime);
        if(!local)
        {
            moveentitystep(body, moveres, local, physicssteptime);
            return;
        }
        vec3 old = body.position;
        moveentitystep(body, moveres, local, physicssteptime);
        body.stepposition = body.position;
        body.drawoffset = old - body.position;
    }
    interpolatebody(body);
}

void interpolatebody(physbody &body)
{
    if(physicsclock <= gamemillis || !physinterp) return;
    // The share of the last step not yet due: with the clock 3 ms ahead and 5 ms steps, k is 0.6
    // and the body is drawn 60% of the way back.
    float k = float(std::min(physicssteptime, physicsclock - gamemillis)) / physicssteptime;
    body.position = body.stepposition + body.drawoffset * k;
}
