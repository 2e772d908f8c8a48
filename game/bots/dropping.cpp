// Waypoint dropping: players who record leave waypoints behind them as they
// walk, linked both ways while on the ground and only forward while in the
// air, and every player keeps the waypoint it was last at. Teleports link
// the teleporter to its destination one way.
#include "game/bots/bots.h"
#include "game/client/client.h"
#include "engine/physics/physics.h"

bool waypointsneeded()
{
    if(dropwaypoints) return true;
    for(int i = players.length() - 1; i >= 0; i--)
        if(players[i] && players[i]->botkind) return true;
    return false;
}

// Only people drop waypoints: while dropping is on, or on a map whose
// waypoints did not come from a file.
static bool records(const playerent *d) { return !d->botbrain && (dropwaypoints || !loadedwaypointfile[0]); }

void updateplayerwaypoint(playerent *d)
{
    if(d->state != CS_ALIVE)
    {
        d->lastwaypoint = -1;
        return;
    }
    vec3 feet = feetof(d);
    bool dropping = records(d) && !waypointclipped(feet);
    float reach = dropping || d->botbrain ? 16 : 64;
    int current = nearestwaypoint(feet, reach, false), previous = d->lastwaypoint;
    if(!validwaypoint(current))
    {
        if(dropping)
        {
            if(waypoints.empty()) primewaypoints();
            current = appendwaypoint(feet);
        }
        if(!validwaypoint(current))
        {
            if(!validwaypoint(d->lastwaypoint) || waypoints[d->lastwaypoint].pos.squaredist(feet) > 64 * 64)
                d->lastwaypoint = nearestwaypoint(feet, 1024, false);
            return;
        }
    }
    if(dropping && validwaypoint(d->lastwaypoint) && d->lastwaypoint != current)
    {
        connectwaypoint(waypoints[d->lastwaypoint], current);
        if(!d->airtime) connectwaypoint(waypoints[current], d->lastwaypoint);
    }
    d->lastwaypoint = current;
    if(botbrain *b = d->botbrain)
        if(validwaypoint(previous) && previous != current && previous != b->recentnodes[0])
            pushrecentnode(*b, previous);
}

void trackplayerwaypoints()
{
    if(!waypointsneeded()) return;
    for(int i = 0; i < players.length(); i++)
        if(playerent *d = players[i]) updateplayerwaypoint(d);
}

void linkteleportwaypoints(playerent *d, const vec3 &from, const vec3 &to, float reach)
{
    if(!waypointsneeded()) return;
    if(!records(d))
    {
        d->lastwaypoint = nearestwaypoint(to, 32, false);
        return;
    }
    if(waypoints.empty()) primewaypoints();
    int a = nearestwaypoint(from, reach, false), b = nearestwaypoint(to, reach, false);
    if(!validwaypoint(a)) a = appendwaypoint(from);
    if(!validwaypoint(b)) b = appendwaypoint(to);
    if(validwaypoint(a) && validwaypoint(d->lastwaypoint) && d->lastwaypoint != a)
        connectwaypoint(waypoints[d->lastwaypoint], a);
    if(!validwaypoint(b)) return;
    if(validwaypoint(a) && a != b) connectwaypoint(waypoints[a], b);
    d->lastwaypoint = b;
}
