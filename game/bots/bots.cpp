// Bots and waypoints: the places-to-avoid service.
#include "game/bots/bots.h"

growarray<waypoint> waypoints;

void avoidwaypointsnear(avoidset &avoid, const physbody *owner, float height, const vec3 &centre, float radius)
{
    float radiussq = radius * radius;
    for(int i = 0; i < waypoints.length(); i++)
        if(waypoints[i].o.squaredist(centre) <= radiussq) avoid.entries.add({ owner, height, i });
}

void botnoticeitem(int index) {}

void resetbotonspawn(playerent *d) {}
