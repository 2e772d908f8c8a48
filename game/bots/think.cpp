// The bots' minds: once per frame every bot this client runs is updated.
// Its state stack says what it wants (wait, defend, pursue, interest); the
// active state runs at most once a second, one bot per frame in turn, and
// the body is driven every frame (aiming, firing and walking).
#include "game/bots/bots.h"
#include "game/client/client.h"
#include "engine/model/model.h"
#include "engine/net/net.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/world/world.h"

// Drives the bots from one per-frame call: updatebots counts the bots in player order and hands
// each to thinkbot, telling it whether this is its turn to decide. A deciding bot runs the top
// state of its stack; a state that returns 0 is popped and the one below runs in the same frame,
// down to a wait state. Whatever was decided, botstep then moves the body, so walking and firing
// stay smooth between decisions. The turn counter and timers are shared by all bots, while stack,
// route and respawn request live in each bot's botbrain.
int forcedbotgun = -1;
int thinkturn = 0;
// Real times at which the last cycle of turns began and of the last refresh.
static int lastturncycle = 0, lastrefresh = 0;

// Both timers go back to zero together with the turn, so no half-finished cycle survives a clock
// that restarted.
void resetbotturns()
{
    thinkturn = 0;
    lastturncycle = lastrefresh = 0;
}

static void clearkeys(playerent *d)
{
    d->jumping = false;
    d->keyleft = d->keyright = d->keyforward = d->keybackward = 0;
    d->move = d->strafe = 0;
}

// With three bots, thinkturn goes 1, 2, 3 over three frames, then rests at 0, where no bot
// matches, until more than 1000 ms have passed since the cycle began.
void updatebots()
{
    if(intermission)
    {
        for(playerent *d : players) if(d && d->botbrain) clearkeys(d);
        return;
    }
    int now = elapsedmillis;
    // A clock that went back (a new session) starts the timers afresh.
    if(now < lastrefresh || now < lastturncycle) resetbotturns();
    if(now - lastrefresh > 1000)
    {
        buildobstacles();
        // The value -1 stands for no forced gun and is used whenever blockinmultiplayer returns
        // true.
        forcedbotgun = blockinmultiplayer(false) ? -1 : aiforcegun;
        lastrefresh = now;
    }
    if(!thinkturn && now - lastturncycle > 1000)
    {
        thinkturn = 1;
        lastturncycle = now;
    }
    int count = 0;
    for(int i = 0; i < players.length(); i++)
    {
        playerent *d = players[i];
        if(d && d->botbrain) thinkbot(d, ++count == thinkturn);
    }
    // The count is taken afresh each frame, so if bots leave in the middle of a cycle the turn
    // falls back to 0 instead of waiting for a number nobody has.
    if(thinkturn) thinkturn = thinkturn + 1 <= count ? thinkturn + 1 : 0;
}

// Asks the server to bring the dead bot back, once per life.
static void requestrespawn(playerent *d)
{
    botbrain &b = *d->botbrain;
    // A game clock that went back is a new match: an earlier request is void.
    bool open = b.spawnlife != d->lifeserial || gamemillis < b.spawnasked;
    // The request is marked as made only after it is queued, so a bot held back by the mode's
    // delay or by the 500 ms after its last pain tries again next frame.
    clientmode *m = currentclientmode();
    if(!open || (m && m->spawndelay(d) >= 1) || gamemillis - d->lastpaintime < 500) return;
    queuemessage(msg::spawnrequest, "rc", d);
    b.spawnlife = d->lifeserial;
    b.spawnasked = gamemillis;
}

static int runstate(playerent *d, botstate &s)
{
    switch(s.kind)
    {
        case BS_WAIT: return dowait(d, s);
        case BS_DEFEND: return dodefend(d, s);
        case BS_PURSUE: return dopursue(d, s);
        case BS_INTEREST: return dointerest(d, s);
    }
    return 0;
}

// Walks the stack from the top. Without a turn, or when the bot is not alive, only the top state
// is used, and it is merely stepped.
void thinkbot(playerent *d, bool run)
{
    botbrain &b = *d->botbrain;
    if(b.states.empty()) b.states.add(waitstate());
    bool refresh = false;
    for(int i = b.states.length() - 1; i >= 0; i--)
    {
        botstate &s = b.states[i];
        if(refresh)
        {
            // A state uncovered by a pop starts afresh, as if it had been entered now.
            s.millis = gamemillis;
            s.override = false;
        }
        if(d->state == CS_DEAD)
        {
            requestrespawn(d);
            botstep(d, s);
            break;
        }
        if(d->state != CS_ALIVE || !run)
        {
            botstep(d, s);
            break;
        }
        s.idle = 0;
        // The kind is read before the run because the run may change the stack. A wait state is
        // kept even when it returns 0, since it is the bottom to fall back on.
        bool waiting = s.kind == BS_WAIT;
        int result = runstate(d, s);
        // A run may have reset the stack; carry on with what stands there now.
        if(i >= b.states.length()) i = b.states.length() - 1;
        if(result > 0 || waiting)
        {
            botstep(d, b.states[i]);
            break;
        }
        b.states.remove(i);
        if(b.states.empty())
        {
            b.states.add(waitstate());
            // The loop's decrement turns this into 0, so the new wait state runs in this same
            // frame.
            i = 1;
        }
        refresh = true;
    }
    // The wipe is put off until the loop has ended, so the stack is not emptied while a state is
    // being worked on.
    if(b.wipestates)
    {
        b.route.shrink(0);
        b.states.shrink(0);
        b.states.add(waitstate());
        b.wipestates = false;
    }
    b.lastthink = gamemillis;
}

// Waiting bots only have their keys cleared, but their bodies are still moved, so they go on
// falling or sliding.
void botstep(playerent *d, botstate &s)
{
    botbrain &b = *d->botbrain;
    bool acted = false;
    if(d->state == CS_ALIVE && !intermission && s.kind != BS_WAIT)
    {
        if(!choosegun(d, s)) findenemy(d, s, d->currentgun == GUN_FIST ? 1 : 0, s.idle != 0, 0);
        fireweapon(d, b.aimpoint);
        acted = true;
    }
    else
    {
        clearkeys(d);
        if(d->state == CS_DEAD)
        {
            // A dead body without a ragdoll keeps moving for 2000 ms after its last pain, then
            // lies still.
            if(d->ragdoll) advanceragdoll(d);
            else if(gamemillis - d->lastpaintime <= 2000) moveentity(*d, 10, false);
        }
    }
    if(d->state == CS_ALIVE && !intermission)
    {
        if(d->ragdoll) freeragdoll(d);
        moveentity(*d, 10, true);
        if(acted && !s.idle) checkbotstuck(d, s);
        // The state is tested again because the steps above may have ended the bot's life.
        if(d->state == CS_ALIVE)
        {
            if(d->quadleft) quadcountdown(framemillis, d);
            touchmapitems(d);
            if(clientmode *m = currentclientmode()) m->touchmodeitems(d);
        }
    }
    // These two last a single frame; the next frame has to ask for them again.
    d->jumping = false;
    d->attackheld = false;
}

// --- The states ---------------------------------------------------------------------------

int dowait(playerent *d, botstate &s)
{
    botbrain &b = *d->botbrain;
    b.route.shrink(0);
    // findroute shuts recent nodes out of its early tries, so emptying the list opens the whole
    // graph to the next search.
    for(int &n : b.recentnodes) n = -1;
    if(modecheckgoal(d, s) || findgoals(d, s) || findenemy(d, s, 4, false, 0) || findenemy(d, s, 4, true, 0)) return 1;
    if(!wanderaround(d, s, feetof(d), 64, 1e16f)) return 0;
    botstate n = waitstate();
    n.kind = BS_INTEREST;
    n.targetkind = BT_NODE;
    // findroute lists a route from its far end back, so entry 0 is where the walk is to end.
    n.target = b.route.empty() ? -1 : b.route[0];
    pushstate(b, n);
    return 1;
}

static bool fists(const playerent *d) { return d->currentgun == GUN_FIST; }

// Looks out for enemies while it stays near the point.
static int defendpoint(playerent *d, botstate &s, const vec3 &point)
{
    // The result is ignored: whether the state lasts depends on keepnear alone.
    findenemynear(d, s, 1024, fists(d));
    return keepnear(d, s, point, 64, 1024, 1, false) ? 1 : 0;
}

static playerent *liveplayer(int cn)
{
    playerent *p = cn >= 0 ? clientplayer(cn) : nullptr;
    return p && p->state == CS_ALIVE ? p : nullptr;
}

// Returning 0 ends the state, which happens once the target is gone or its kind has no case here.
// Where modecheckgoal is asked, it comes before the target is looked at.
int dodefend(playerent *d, botstate &s)
{
    if(d->state != CS_ALIVE) return 0;
    switch(s.targetkind)
    {
        case BT_NODE:
            if(modecheckgoal(d, s)) return 1;
            return validwaypoint(s.target) ? defendpoint(d, s, waypoints[s.target].pos) : 0;
        case BT_PLAYER:
        {
            if(modecheckgoal(d, s)) return 1;
            playerent *p = liveplayer(s.target);
            return p ? defendpoint(d, s, feetof(p)) : 0;
        }
        case BT_AFFINITY:
        {
            clientmode *m = currentclientmode();
            return m && m->botdefend(d, s) ? 1 : 0;
        }
        case BT_ENTITY:
        {
            if(modecheckgoal(d, s)) return 1;
            const worldentity *e = entityat(s.target);
            return e ? defendpoint(d, s, e->o) : 0;
        }
    }
    return 0;
}

int dopursue(playerent *d, botstate &s)
{
    if(d->state != CS_ALIVE) return 0;
    switch(s.targetkind)
    {
        case BT_PLAYER:
        {
            playerent *p = liveplayer(s.target);
            if(!p) return 0;
            // The gun number is clamped so that it cannot index outside the guns table. The gun's
            // range is the outer distance to keep; the inner one is 64, or 0 with fists, which
            // must close in.
            float range = float(guns[clampvalue(d->currentgun, 0, NUMGUNS - 1)].range);
            return keepnear(d, s, feetof(p), fists(d) ? 0 : 64, range, 1, false) ? 1 : 0;
        }
        case BT_AFFINITY:
        {
            clientmode *m = currentclientmode();
            return m && m->botpursue(d, s) ? 1 : 0;
        }
        case BT_NODE:
            if(modecheckgoal(d, s)) return 1;
            return validwaypoint(s.target) ? defendpoint(d, s, waypoints[s.target].pos) : 0;
    }
    return 0;
}

int dointerest(playerent *d, botstate &s)
{
    if(d->state != CS_ALIVE) return 0;
    if(s.targetkind == BT_ENTITY)
    {
        // Only ammunition keeps its interest; other items end at the next run.
        const worldentity *e = entityat(s.target);
        if(!e || !e->spawned || !isammotype(e->type)) return 0;
        const itemstat *is = itemstatof(e->type);
        // Interest in ammunition ends as soon as the bot carries the maximum, even if it is still
        // on its way.
        if(!is || d->ammo[is->info] >= is->max) return 0;
        return routetonode(d, s, nearestwaypoint(e->o, 64, true), true, 0) ? 1 : 0;
    }
    if(s.targetkind == BT_NODE)
    {
        if(modecheckgoal(d, s) || findgoals(d, s) || findenemy(d, s, 4, true, 0)) return 1;
        // Being within 32 units counts as arrival: at 30 units the squared distance is 900, below
        // 1024, and the state ends.
        if(!validwaypoint(s.target) || feetof(d).squaredist(waypoints[s.target].pos) <= 32 * 32) return 0;
        return routetonode(d, s, nearestwaypoint(waypoints[s.target].pos, 64, true), true, 0) ? 1 : 0;
    }
    return 0;
}
