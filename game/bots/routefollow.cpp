// Route following: where a bot routes to (a waypoint, a point, a random
// place near it, a point to guard), which route waypoint it walks to next
// and the exact point, when it jumps, and how it notices being stuck and
// gets out, in the end by killing itself.
#include "game/bots/bots.h"
#include "game/client/client.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/world/world.h"
#include "foundation/random.h"

// Refilled by buildobstacles, then read by the route searches and by the choice of the next step.
obstacleset botobstacles;

// The position is at eye height while waypoints are compared at foot level, so distances to
// waypoints should start from here.
vec3 feetof(const playerent *d)
{
    vec3 feet = d->position;
    feet.z -= d->eyeheight;
    return feet;
}

static bool isrecent(const botbrain &b, int n)
{
    for(int r : b.recentnodes) if(r == n) return true;
    return false;
}

void buildobstacles()
{
    botobstacles.clear();
    // The local player's radius stands in for that of whichever bot will use the set, because one
    // set serves them all.
    float myradius = player1 ? player1->radius : 0;
    for(playerent *d : players)
    {
        if(!d || d->state != CS_ALIVE) continue;
        // The clear height is one unit above the player's head, where remapavoided may try to
        // stand.
        avoidwaypointsnear(botobstacles, d, d->position.z + d->aboveeye + 1, feetof(d), myradius + d->radius);
    }
    int first = 0;
    for(const blocker &b : outsideavoid.blockers)
    {
        // Copied run by run so that each waypoint keeps its owner and clear height.
        for(int i = first; i < first + b.count && i < outsideavoid.blockednodes.length(); i++)
            botobstacles.add(outsideavoid.blockednodes[i], b.owner, b.clearheight);
        first += b.count;
    }
    avoidprojectiles(botobstacles, myradius);
}

// --- Routing ------------------------------------------------------------------------------

bool routetonode(playerent *d, botstate &s, int node, bool check, int retry)
{
    botbrain &b = *d->botbrain;
    // Starting from retry 0 this searches at levels 0, 1 and 2, then gives up. The check for an
    // existing route applies to the first pass only.
    for(;; retry++, check = false)
    {
        if(!validwaypoint(d->lastwaypoint)) return false;
        if(check && b.route.length() > 1 && b.route[0] == node) return true;
        if(findroute(d, d->lastwaypoint, node, b.route, botobstacles, retry))
        {
            s.override = false;
            return true;
        }
        if(retry > 1) return false;
    }
}

bool routetopoint(playerent *d, botstate &s, const vec3 &point, bool check, int retry)
{
    botbrain &b = *d->botbrain;
    int node = nearestwaypoint(point, 64, true);
    if(!validwaypoint(d->lastwaypoint)) return false;
    if(check && b.route.length() > 1 && b.route[0] == node) return true;
    if(findroute(d, d->lastwaypoint, node, b.route, botobstacles, retry))
    {
        s.override = false;
        return true;
    }
    // Moves on to the next retry level, so the levels already tried are not repeated.
    return retry < 2 && routetonode(d, s, node, false, retry + 1);
}

bool wanderaround(playerent *d, botstate &s, const vec3 &point, float guard, float wander)
{
    static growarray<int> candidates;
    botbrain &b = *d->botbrain;
    candidates.shrink(0);
    waypointswithin(point, guard, wander, candidates);
    while(candidates.length())
    {
        // Candidates are drawn at random and removed, so each is tried at most once and the loop
        // ends.
        int c = candidates.removeunordered(randomint(candidates.length()));
        // Leaves out where the bot stands, where it has just been and what others block, so that
        // it keeps moving to fresh places.
        if(c == d->lastwaypoint || isrecent(b, c) || botobstacles.blockedbyother(c, d)) continue;
        if(!validwaypoint(d->lastwaypoint)) continue;
        if(b.route.length() > 1 && b.route[0] == c) return true;
        if(findroute(d, d->lastwaypoint, c, b.route, botobstacles, 0))
        {
            s.override = false;
            return true;
        }
        if(routetonode(d, s, c, false, 1)) return true;
    }
    return false;
}

bool wandernearby(playerent *d, botstate &s, float guard, float wander)
{
    return wanderaround(d, s, feetof(d), guard, wander);
}

// The override flag marks a route that came from wandering. The next call then neither reroutes
// nor wanders, but clears the flag and lets the bot go on with that route while it lasts.
bool keepnear(playerent *d, botstate &s, const vec3 &point, float guard, float wander, int walk, bool retried)
{
    botbrain &b = *d->botbrain;
    bool maywander = true;
    // With walk 2 the bot goes straight to wandering; with 1 it does so only inside the guard
    // radius; with 0 it first tries to route to the point.
    if(s.override) maywander = false;
    else if(walk != 2 && !(walk == 1 && feetof(d).squaredist(point) <= guard * guard))
    {
        if(routetonode(d, s, nearestwaypoint(point, 64, true), true, 0))
        {
            s.override = false;
            return true;
        }
        if(s.override) maywander = false;
    }
    if(maywander && wanderaround(d, s, point, guard, wander))
    {
        // Must follow the call, because a successful search inside wanderaround clears the flag.
        s.override = true;
        return true;
    }
    s.override = false;
    if(!b.route.empty()) return true;
    if(retried) return false;
    // The flag is now clear, so the second pass can search even if the first was held back by it.
    // The retried argument limits this to one repeat.
    return keepnear(d, s, point, guard, wander, walk, true);
}

bool guardpoint(playerent *d, botstate &s, const vec3 &point, float guard, float wander, int walk)
{
    bool attacked = findenemynear(d, s, wander, d->currentgun == GUN_FIST);
    // Only walk 0 lets a bot inside the guard radius stand still, idling at 2 if it found an enemy
    // and at 1 if not. Outside the radius, walk 0 is treated as 1.
    if(!walk && feetof(d).squaredist(point) <= guard * guard)
    {
        s.idle = attacked ? 2 : 1;
        return true;
    }
    return keepnear(d, s, point, guard, wander, walk ? walk : 1, false);
}

// --- Walking the route ----------------------------------------------------------------------

int closestroutenode(playerent *d)
{
    botbrain &b = *d->botbrain;
    if(b.route.empty()) return -1;
    vec3 feet = feetof(d);
    int best = -1, fallback = -1;
    float bestdist = 1024, fallbackdist = 1024;
    for(int i = 0; i < b.route.length(); i++)
    {
        int w = b.route[i];
        if(!validwaypoint(w)) continue;
        float dist = waypoints[w].pos.squaredist(feet);
        // Waypoints over 128 units away are skipped before the costlier remapping. To be chosen,
        // the remapped point must lie within 32 units, as the limits start at 1024 squared.
        if(dist > 16384) continue;
        vec3 pos = waypoints[w].pos;
        if(remapavoided(botobstacles, d, w, pos, false) >= 0)
        {
            float remapped = feet.squaredist(pos);
            if(remapped < bestdist)
            {
                bestdist = remapped;
                best = i;
            }
        }
        else if(dist < fallbackdist)
        {
            fallbackdist = dist;
            fallback = i;
        }
    }
    // A waypoint with no way around its blocker is used only when no other qualifies.
    return best >= 0 ? best : fallback;
}

// The waypoint to walk to instead of w when others block it, and where;
// -1 when there is none.
static int remapstep(playerent *d, int w, vec3 &pos)
{
    pos = waypoints[w].pos;
    int r = remapavoided(botobstacles, d, w, pos, false);
    if(validwaypoint(r)) return r;
    pos = waypoints[w].pos;
    // The second try accepts the blocked waypoint itself, so that the bot keeps walking instead of
    // losing its route.
    return remapavoided(botobstacles, d, w, pos, true);
}

bool nextroutestep(playerent *d, botstate &s)
{
    botbrain &b = *d->botbrain;
    int n = closestroutenode(d);
    if(b.route.inrange(n))
    {
        int next = n > 0 ? n - 1 : 0;
        // The route runs from the goal at index 0 back to the start, so the next step is one index
        // lower and the part already walked is cut from the end. With the bot at index 3 of 6, it
        // walks to index 2 and four entries remain.
        if(n > 0) b.route.shrink(n + 1);
        int w = b.route[next];
        vec3 pos;
        int r = validwaypoint(w) ? remapstep(d, w, pos) : -1;
        if(validwaypoint(r))
        {
            b.movepoint = pos;
            b.goalnode = r;
            // Within 4 units of the final waypoint the route is finished and emptied, so a later
            // call has to find a new one.
            if(!n && feetof(d).squaredist(b.movepoint) <= 16) b.route.shrink(0);
            return true;
        }
    }
    // The route is empty, too far away or has no usable step, so the bot sets off at random.
    s.override = false;
    return randomroute(d, s, 6);
}

int randomnextnode(playerent *d, int node)
{
    static growarray<int> candidates;
    if(!validwaypoint(node)) return -1;
    const botbrain &b = *d->botbrain;
    const waypointrec &w = waypoints[node];
    candidates.shrink(0);
    // The neighbour list ends at the first 0 or when all slots are used.
    for(int i = 0; i < MAXWAYPOINTLINKS && w.neighbours[i]; i++)
    {
        int n = w.neighbours[i];
        // Recent waypoints and those already on the route are left out so that a random walk does
        // not turn back on itself.
        if(validwaypoint(n) && !isrecent(b, n) && b.route.find(n) < 0) candidates.add(n);
    }
    return candidates.empty() ? -1 : candidates[randomint(candidates.length())];
}

bool randomroute(playerent *d, botstate &s, int steps)
{
    botbrain &b = *d->botbrain;
    if(!validwaypoint(d->lastwaypoint)) return false;
    int n = -1, r = -1;
    vec3 pos;
    for(int attempt = 0; attempt < 2 && !validwaypoint(r); attempt++)
    {
        // The first attempt may fail because all neighbours are recent, so the second forgets
        // them.
        if(attempt) for(int &recent : b.recentnodes) recent = -1;
        b.route.shrink(0);
        n = randomnextnode(d, d->lastwaypoint);
        if(validwaypoint(n)) r = remapstep(d, n, pos);
    }
    if(!validwaypoint(r)) return false;
    b.movepoint = pos;
    b.goalnode = r;
    // Keeps the goal-first order: the first step goes before the current waypoint, and each later
    // step is put in front. With 6 steps the route holds at most 8 entries.
    b.route.add(n);
    b.route.add(d->lastwaypoint);
    for(int i = 0; i < steps; i++)
    {
        n = randomnextnode(d, n);
        if(n < 0) break;
        b.route.insert(0, n);
    }
    return true;
}

// --- Jumping and getting unstuck --------------------------------------------------------------

void botjump(playerent *d, botstate &s, const vec3 &point)
{
    botbrain &b = *d->botbrain;
    int now = gamemillis;
    if((d->airtime && !d->liquid) || now < b.nextjump) return;
    // A bot that is not stuck and has less than 4 units to climb jumps only when its random timer
    // has run out.
    if(!b.blockretries && !b.goalnoderetries && point.z - feetof(d).z < 4 && now < b.nextrandomjump) return;
    vec3 old = d->position;
    // Places the bot at the point for a moment to see whether it fits there, with its eye raised
    // from foot level.
    d->position = point;
    d->position.z += d->eyeheight;
    bool free = collisiontest(*d, vec3(0, 0, 1), 0, true);
    d->position = old;
    if(!free) return;
    // Near a jump pad the bot does not jump by itself.
    for(const worldentity *e : mapentities())
        if(e && e->type == JUMPPAD && e->o.squaredist(point) <= 18 * 18) return;
    d->jumping = true;
    // Better bots jump more often. On land, skill 101 gives 10 * 5 = 50, so a wait of 50 to 99
    // milliseconds; skill 1 gives 550 as the base. The random jump timer is 25 times longer, or 50
    // times when idle.
    int w = (111 - clampvalue(d->botskill, 1, 101)) * (d->liquid ? 3 : 5);
    b.nextjump = now + w + randomint(w);
    int w2 = w * (s.idle ? 50 : 25);
    b.nextrandomjump = now + w2 + randomint(w2);
}

// The goal waypoint goes among the recent ones, and the route with it.
static void forgetgoalnode(botbrain &b)
{
    // Being recent keeps the waypoint out of later random picks, so the bot tries another way.
    if(validwaypoint(b.goalnode) && b.goalnode != b.recentnodes[0]) pushrecentnode(b, b.goalnode);
    b.route.shrink(0);
}

// One step up the blocked or same-goal ladder; true when the bot killed itself.
static bool stuckstep(playerent *d, int step)
{
    // The measures get harsher: steps 1 to 3 change the route, 4 and 5 reset the bot, and 6 kills
    // it.
    if(step <= 3) forgetgoalnode(*d->botbrain);
    else if(step == 4) softresetbot(d);
    else if(step == 5) fullresetbot(d);
    else
    {
        killself(d);
        return true;
    }
    return false;
}

void checkbotstuck(playerent *d, botstate &)
{
    botbrain &b = *d->botbrain;
    int now = gamemillis, elapsed = now - b.lastthink;
    if(d->blocked)
    {
        b.blocktime += elapsed;
        // Each further second of being blocked climbs one step, the first after more than 1000
        // milliseconds. A kill ends the checks at once, so the other clocks do not act on the dead
        // bot.
        if(b.blocktime > (b.blockretries + 1) * 1000 && stuckstep(d, ++b.blockretries)) return;
    }
    else b.blocktime = b.blockretries = 0;
    // Catches a bot that moves freely but keeps heading for the same waypoint, which the blocked
    // test would miss.
    if(b.goalnode == b.lastgoalnode)
    {
        b.goalnodetime += elapsed;
        if(b.goalnodetime > (b.goalnoderetries + 1) * 1000 && stuckstep(d, ++b.goalnoderetries)) return;
    }
    else
    {
        b.goalnodetime = b.goalnoderetries = 0;
        b.lastgoalnode = b.goalnode;
    }
    // Zero means that no progress time has been set, so there is nothing to measure from.
    if(!b.lastprogress) return;
    int t = now - b.lastprogress;
    if(t <= 1000) b.progressretries = 0;
    else if(t > (b.progressretries + 1) * 1000)
    {
        // This ladder is shorter: a soft reset after one second without progress, a full reset
        // after two and death after three.
        int step = ++b.progressretries;
        if(step == 1) softresetbot(d);
        else if(step == 2) fullresetbot(d);
        else killself(d);
    }
}

vec3 viewraypoint(const vec3 &o, float yaw, float pitch)
{
    vec3 dir, hit;
    anglestodir(yaw, pitch, 1, 0, dir);
    // A negative result means that the ray hit nothing; the point is then set two map sizes away
    // along the view direction.
    if(castraypos(o, dir, hit, 0, RAY_GLASS | RAY_SKIPFIRST, 0) >= 0) return hit;
    return o + dir * (2.0f * getmapsize());
}
