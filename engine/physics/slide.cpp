// Sliding, stepping and floors: one sub-move of a body through the world.
// A body slides along walls and steep slopes, climbs steps up to 4.1 units,
// walks down steps and ramps instead of falling off them, and keeps its
// velocity on the plane of the ground it lands on.
#include "engine/physics/physics.h"
#include "engine/gamehooks/gamehooks.h"

#include <algorithm>
#include <cmath>

// The first three are normal z values, the cosine of the slope angle: 0.867 is about 30 degrees,
// 0.5 is 60 and 0.2 about 78. slidemove tries the whole move, then a climb or a walk down, and
// otherwise asks findground what the body stands on and turns d and the velocities to suit. Trial
// positions are written straight into body.position, so the helpers restore it, and reset zmargin
// to 0, before they give up. A result in collisionwall holds only until the next collision test.
static const float FLOORZ = 0.867f, SLOPEZ = 0.5f, WALLZ = 0.2f, STEPHEIGHT = 4.1f;

// Whether the body, moving down, meets ground whose normal z reaches cutoff;
// the ground's normal is then in collisionwall.
static bool groundbelow(physbody &body, float cutoff) { return !collisiontest(body, vec3(0, 0, -1), cutoff, true); }

static inline float horizontallen(const vec3 &v) { return sqrtf(v.x * v.x + v.y * v.y); }

// Turns the velocities onto the plane of n and the remaining move d with them.
static void followsurface(physbody &body, vec3 &d, const vec3 &n)
{
    // Ground flat enough to be a floor ends the fall, even when the function returns early below.
    if(n.z >= FLOORZ) body.fallvelocity = vec3(0, 0, 0);
    vec3 oldv = body.velocity, oldf = body.fallvelocity;
    float along = oldv.dot(n), lost = 0;
    if(d.dot(n) >= 0)
    {
        // Leaving the surface: only a body running along its floor follows it.
        if(body.physstate <= PHYS_FALL || fabsf(d.dot(body.floornormal)) > 0.01f * d.magnitude()) return;
        if(along < 0) lost = along * along;
    }
    else lost = along * along;
    // Solves n.v = 0 for z, which keeps the horizontal heading. With n = (0.6, 0, 0.8) and v =
    // (-10, 0, 0), z becomes 7.5.
    if(n.z != 0) body.velocity.z = -(n.x * body.velocity.x + n.y * body.velocity.y) / n.z;
    float len = body.velocity.magnitude();
    // The speed loses only the part that ran into the surface. In that example 100 - 36 leaves a
    // speed of 8, so v becomes (-6.4, 0, 4.8). The maximum guards the root against a rounding
    // error below 0.
    if(len > 1e-6f) body.velocity *= sqrtf(std::max(oldv.squaredlen() - lost, 0.0f)) / len;
    body.fallvelocity = oldf - n * oldf.dot(n);
    float oldlen = (oldv + oldf).magnitude();
    // The remaining move shrinks or grows with the speed: if that falls from 10 to 8, a move of
    // 0.5 becomes 0.4.
    if(oldlen > 1e-6f) d = (body.velocity + body.fallvelocity) * (d.magnitude() / oldlen);
}

// Stepping onto ground after a climb.
static void landonstep(physbody &body, vec3 &d, const vec3 &floor)
{
    // On the same floor the velocity already lies in its plane, so it is left alone.
    if(body.physstate != PHYS_FALL && floor == body.floornormal) return;
    body.airtime = 0;
    // Set before the call because followsurface compares the move with body.floornormal.
    body.floornormal = floor;
    followsurface(body, d, body.floornormal);
}

// Climbs straight up by the move's length from old.
static bool climbvertically(physbody &body, vec3 &d, const vec3 &old, const vec3 &floor, bool setstate)
{
    // The whole length of the move is spent on height. On failure the body returns to old and d is
    // untouched.
    body.position = old + vec3(0, 0, d.magnitude());
    if(!collisiontest(body, vec3(0, 0, 1), 0, true))
    {
        body.position = old;
        return false;
    }
    landonstep(body, d, floor);
    if(setstate) body.physstate = PHYS_STEP_UP;
    return true;
}

// Tries to climb an obstacle of at most height h.
static bool stepup(physbody &body, vec3 &d, const vec3 &obstacle, float h, const vec3 &floor)
{
    vec3 old = body.position;
    // Steps straight toward a steep obstacle, otherwise along the horizontal part of the move.
    vec3 s = obstacle.z >= 0 && obstacle.z < SLOPEZ ? vec3(-obstacle.x, -obstacle.y, 0) : vec3(d.x, d.y, 0);
    if(s.magnitude() > 1e-6f) s.normalize();
    // A body already climbing passed this room test when its climb began. The test uses no
    // direction, so that contact counts whichever way the body moves.
    if(body.physstate != PHYS_STEP_UP)
    {
        body.position = old + s * 0.1f + vec3(0, 0, h + 0.1f);
        if(!collisiontest(body, vec3(0, 0, 0), 0, true))
        {
            // No room at step height.
            body.position = old;
            if(!groundbelow(body, SLOPEZ)) return false;
            return climbvertically(body, d, old, floor, false);
        }
    }
    // Probes for the stairs' steepness one step height ahead and up. k becomes the run per unit of
    // rise: 1 for a 45 degree climb, 2 for a gentler one.
    vec3 v(h * s.x, h * s.y, h);
    body.position = old + v;
    int k = 0;
    if(!collisiontest(body, v, 0, true))
    {
        // What blocks the raised body must itself have ground under the probe, or it is a wall and
        // not a step.
        if(!groundbelow(body, SLOPEZ))
        {
            body.position = old;
            return false;
        }
        body.position = old + v * 2;
        if(groundbelow(body, SLOPEZ)) k = 1;
    }
    if(!k)
    {
        // Looks two step heights back and one down: ground there fits stairs that rise 1 in 2.
        body.position = old - vec3(2 * v.x, 2 * v.y, v.z);
        k = groundbelow(body, SLOPEZ) ? 2 : 1;
    }
    body.position = old;
    float hd = horizontallen(d);
    if(hd > 1e-9f)
    {
        vec3 climb = d;
        // Only a move flatter than the stairs is redirected. With d = (1, 0, 0) and k = 2 the
        // climb is (0.894, 0, 0.447), as long as d was.
        if(hd > k * d.z)
        {
            climb = vec3(d.x / hd, d.y / hd, 1.0f / k);
            climb *= d.magnitude() / climb.magnitude();
        }
        // Room is tested above the step, but the body is then set down on the climbing line, where
        // it may still overlap the step's edge. PHYS_STEP_UP tells later moves to expect that.
        body.position = old + climb + vec3(0, 0, h + 0.1f);
        if(collisiontest(body, climb, 0, true))
        {
            body.position.z -= h + 0.1f;
            landonstep(body, d, floor);
            body.physstate = PHYS_STEP_UP;
            return true;
        }
    }
    return climbvertically(body, d, old, floor, true);
}

// Keeps the body on ground going down along d: a slope of 1 in 4 (hterm to
// vterm) below the move must meet ground within a step.
static bool stepdown(physbody &body, vec3 &d, float len, float hterm, float vterm, bool init)
{
    // With hterm 4 and vterm 1 a move of (4, 0, 0) gives the direction (4, 0, -1). A move with no
    // horizontal part gives z = 0 and is refused.
    vec3 s(d.x, d.y, -horizontallen(d) * vterm / hterm);
    if(s.z == 0) return false;
    s.normalize();
    vec3 old = body.position;
    // Follows the slope until it has dropped 4.1, which is 16.4 further on, then looks another 4.1
    // down.
    body.position += s * (STEPHEIGHT / fabsf(s.z));
    body.position.z -= STEPHEIGHT;
    body.zmargin = -STEPHEIGHT;
    if(!groundbelow(body, SLOPEZ))
    {
        body.position = old;
        body.zmargin = 0;
        return false;
    }
    body.position = old + s * len;
    body.zmargin = 0;
    // Ground already touching the body on the slope line is too high for this descent, so the
    // ordinary move handles it.
    if(groundbelow(body, 0))
    {
        body.position = old;
        return false;
    }
    // The upward normal of the slope, perpendicular to s: for 4 to 1 it is about (0.243, 0,
    // 0.970).
    vec3 n = vec3(-s.x * s.z, -s.y * s.z, 1 - s.z * s.z).normalize();
    if(body.physstate >= PHYS_SLOPE && n != body.floornormal)
    {
        vec3 cur = body.position;
        body.position.z -= 0.5f;
        body.zmargin = -0.5f;
        if(!collisiontest(body, s, 0, true) && collisionwall == body.floornormal)
        {
            // Still on its own floor.
            body.position = old;
            if(!init)
            {
                body.position.x += d.x;
                body.position.y += d.y;
                if(d.z <= 0 || !collisiontest(body, d, 0, true)) body.position.z += d.z;
            }
            body.zmargin = 0;
            body.physstate = PHYS_STEP_DOWN;
            body.airtime = 0;
            return true;
        }
        // With init the caller has already settled the position, so only velocity and state
        // change. Without it the body stays at the end of the slope move.
        body.position = init ? old : cur;
        body.zmargin = 0;
    }
    if(init) body.position = old;
    // Runs before floornormal is replaced, so that the move is compared with the floor the body is
    // leaving.
    followsurface(body, d, n);
    body.floornormal = n;
    body.physstate = PHYS_STEP_DOWN;
    body.airtime = 0;
    return true;
}

// Only a body that may move and is being steered walks down; one that merely drifts over an edge
// falls.
static bool probestepdown(physbody &body, vec3 &d, bool init)
{
    if(!maymove(&body) || (!body.move && !body.strafe)) return false;
    vec3 old = body.position;
    body.position.z -= STEPHEIGHT;
    // Matches the lowered position: it deepens by the same 4.1 the overlap at which the top of
    // another volume still stops the body. It must be back at 0 before the body is used again.
    body.zmargin = -STEPHEIGHT;
    bool ground = groundbelow(body, SLOPEZ);
    body.position = old;
    body.zmargin = 0;
    return ground && stepdown(body, d, d.magnitude(), 4, 1, init);
}

// Whether the body stands on ground after a sub-move (collided: it was
// stopped by obstacle), and the normal of that ground in floor.
static bool findground(physbody &body, bool collided, const vec3 &obstacle, bool &slide, vec3 &floor)
{
    vec3 old = body.position;
    body.position.z -= 0.1f;
    int state = body.physstate;
    bool found = false;
    // A body already on a slope or walking down accepts ground up to 60 degrees; others need a
    // real floor here.
    if(groundbelow(body, state == PHYS_SLOPE || state == PHYS_STEP_DOWN ? SLOPEZ : FLOORZ))
    {
        floor = collisionwall;
        found = true;
    }
    else if(collided && obstacle.z >= SLOPEZ)
    {
        floor = obstacle;
        slide = false;
        found = true;
    }
    else if(state == PHYS_STEP_UP || state == PHYS_SLIDE)
    {
        if(groundbelow(body, 0) && collisionwall.z > 0)
        {
            floor = collisionwall;
            // A steeper normal still stays in floor although found is false, because slidemove
            // uses it to slide the body.
            found = floor.z >= SLOPEZ;
        }
    }
    else if((state == PHYS_SLOPE || state == PHYS_FLOOR || state == PHYS_STEP_DOWN) && body.floornormal.z < 1)
    {
        bool ground = true;
        if(!collisiontest(body, -body.floornormal, 0.95f, true)) floor = collisionwall;
        else if(groundbelow(body, 0)) floor = collisionwall;
        else ground = false;
        found = ground && floor.z >= SLOPEZ && floor.z < 1;
    }
    if(collided)
    {
        if(found)
        {
            // The greater z is the flatter surface, and the body stands on that one.
            if(obstacle.z > floor.z)
            {
                floor = obstacle;
                slide = false;
            }
        }
        else
        {
            floor = obstacle;
            // A steep slope between WALLZ and SLOPEZ is not treated as a wall: slidemove turns the
            // body along it in the PHYS_SLIDE state instead.
            slide = !(obstacle.z >= WALLZ && obstacle.z < SLOPEZ);
        }
    }
    body.position = old;
    return found;
}

// Returns true when the body has moved, climbed or walked down. On false it is back at its start,
// with d and the velocities adjusted for the surface it met.
bool slidemove(physbody &body, vec3 &d)
{
    vec3 old = body.position;
    body.position += d;
    bool collided = !collisiontest(body, d, 0, true);
    // For these types a second test without direction, against the world only, catches overlaps
    // that the moving test lets pass.
    if(!collided && (body.type == ENT_MONSTER || body.type == ENT_MOVABLE) && !collisiontest(body, vec3(0, 0, 0), 0, false))
        collided = true;

    vec3 obstacle(0, 0, 0);
    bool flatten = false;
    if(!collided)
    {
        if(body.physstate == PHYS_STEP_UP)
        {
            if(groundbelow(body, SLOPEZ))
            {
                vec3 floor = collisionwall;
                body.position = old;
                // The body is still over the stairs, so the climb goes on even though nothing
                // stopped it. The obstacle (0, 0, 1) makes stepup follow the move's own direction.
                if(stepup(body, d, vec3(0, 0, 1), STEPHEIGHT, floor)) return true;
                body.position = old + d;
            }
        }
        else if(body.physstate == PHYS_STEP_DOWN && d.dot(body.floornormal) <= 1e-6f)
        {
            body.position = old;
            if(probestepdown(body, d, false)) return true;
            body.position = old + d;
        }
    }
    else
    {
        obstacle = collisionwall;
        // A player pushed up or down by a flattish surface: does the level
        // move hit something too?
        bool steep = (obstacle.z >= SLOPEZ && d.z < 0) || (obstacle.z <= -SLOPEZ && d.z > 0);
        if(body.type == ENT_PLAYER && steep && (d.x || d.y) && !collisiontest(body, vec3(d.x, d.y, 0), 0, true))
        {
            // The wall met by the level move replaces the flattish surface, so that the body
            // slides along the wall.
            obstacle = collisionwall;
            flatten = obstacle.dot(d) >= 0;
        }

        body.position = old;
        body.position.z -= STEPHEIGHT;
        body.zmargin = -STEPHEIGHT;
        bool onground = body.physstate == PHYS_SLOPE || body.physstate == PHYS_FLOOR, tryclimb = true;
        vec3 ground(0, 0, 1);
        if(!onground)
        {
            if(!groundbelow(body, SLOPEZ)) tryclimb = false;
            else
            {
                ground = collisionwall;
                // A falling or sliding body may climb only from a real floor close below; one
                // already on steps may also do so from a slope.
                if(body.physstate != PHYS_STEP_UP && body.physstate != PHYS_STEP_DOWN && ground.z < FLOORZ) tryclimb = false;
            }
        }
        body.position = old;
        body.zmargin = 0;
        if(tryclimb && stepup(body, d, obstacle, STEPHEIGHT, onground ? body.floornormal : ground)) return true;
    }

    bool slide = collided;
    vec3 floor(0, 0, 0);
    bool found = findground(body, collided, obstacle, slide, floor);

    if(slide || (!collided && floor.z > 0 && floor.z < WALLZ))
    {
        vec3 n = slide ? obstacle : floor;
        if(found) flatten = n.z > 0;
        if(flatten)
        {
            // A leaning wall is treated as upright so that running into it does not lift the body.
            // With n = (-0.96, 0, 0.28) a velocity of (10, 0, 0) would otherwise gain 2.688
            // upward.
            n.z = 0;
            float len = horizontallen(n);
            if(len > 0) n /= len;
        }
        vec3 oldsum = body.velocity + body.fallvelocity;
        body.velocity -= n * body.velocity.dot(n);
        body.fallvelocity -= n * body.fallvelocity.dot(n);
        float oldlen = oldsum.magnitude();
        if(oldlen > 1e-6f) d = (body.velocity + body.fallvelocity) * (d.magnitude() / oldlen);
        body.blocked = true;
    }

    if(found)
    {
        followsurface(body, d, floor);
        body.airtime = 0;
        // Bumping into something on stairs keeps the step state, so the climb or descent can
        // continue on the next move.
        bool keepstep = collided && (body.physstate == PHYS_STEP_UP || body.physstate == PHYS_STEP_DOWN);
        if(!keepstep) body.physstate = floor.z >= FLOORZ ? PHYS_FLOOR : PHYS_SLOPE;
        body.floornormal = floor;
    }
    else if(floor.z > 0 && floor.z < SLOPEZ)
    {
        // Below WALLZ the surface was already handled as a wall above, so only
        // steeper-than-walkable slopes turn the velocity here.
        if(floor.z >= WALLZ) followsurface(body, d, floor);
        body.airtime = 0;
        body.physstate = PHYS_SLIDE;
        body.floornormal = floor;
    }
    else
    {
        bool wasonground = body.physstate >= PHYS_SLOPE, alongfloor = d.dot(body.floornormal) <= 0.01f * d.magnitude();
        // Last chance before falling: a body that was on ground and is not leaving it may walk
        // down. On success probestepdown has set the state itself.
        if(!(wasonground && alongfloor && (floor.z == 0 || floor.z == 1) && probestepdown(body, d, true))) body.physstate = PHYS_FALL;
    }
    return !collided;
}

// Refreshes floornormal after the ground may have changed. It leaves physstate alone, and a failed
// probe keeps the old normal.
void recheckground(physbody &body)
{
    if(body.physstate == PHYS_FALL) return;
    body.airtime = 0;
    vec3 old = body.position;
    switch(body.physstate)
    {
        case PHYS_SLIDE:
            body.position.z -= 0.15f;
            if(groundbelow(body, 0) && collisionwall.z < SLOPEZ) body.floornormal = collisionwall;
            break;
        case PHYS_SLOPE:
        case PHYS_FLOOR:
        case PHYS_STEP_DOWN:
            body.position.z -= 0.15f;
            if(groundbelow(body, body.physstate == PHYS_FLOOR ? FLOORZ : SLOPEZ)) body.floornormal = collisionwall;
            break;
        case PHYS_STEP_UP:
            // A climbing body can hang a full step height above its ground, so the probe reaches
            // 4.1 + 0.15 down.
            body.position.z -= 4.25f;
            if(groundbelow(body, SLOPEZ)) body.floornormal = collisionwall;
            break;
    }
    // The other code expects a standing body's floor normal to point upward, so an unusable one
    // becomes straight up.
    if(body.physstate > PHYS_FALL && body.floornormal.z <= 0) body.floornormal = vec3(0, 0, 1);
    body.position = old;
}
