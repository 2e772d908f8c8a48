// Waypoint files as read after the gzip layer. An accepted graph holds
// together: at most 65534 records, every link a waypoint of the file, links
// packed from the front. It then takes the whole round of what a graph goes
// through: weighing over a world with lava in it, purging, the cache's
// queries, obstacle sets and route searches at every retry level.
#include "fuzzengine.h"
#include "engine/world/world.h"
#include "game/bots/bots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quietconsole();
    static bool world = false;
    if(!world)
    {
        world = true;
        freechildren(octreeroot);
        octreeroot = newchildren(FACE_EMPTY, MAT_AIR);
        mapscale = 10;
        mapsize = 1 << mapscale;
        octreeroot[1].material = MAT_LAVA;
        setfaces(octreeroot[2], FACE_SOLID);
    }
    memstream source(data, size);
    growarray<waypointrec> list;
    if(!parsewaypointfile(&source, list)) return 0;
    FUZZCHECK(list.length() >= 1 && list.length() <= MAXWAYPOINTS);
    for(const waypointrec &w : list)
    {
        bool ended = false;
        for(ushort n : w.neighbours)
        {
            if(!n) ended = true;
            else FUZZCHECK(!ended && n < list.length());
        }
    }
    waypoints = std::move(list);
    for(int i = 1; i < waypoints.length(); i++) waypoints[i].costfactor = waypointweight(waypoints[i].pos);
    if(!purgewaypoints()) resetwaypointcache();
    int count = waypoints.length();
    for(int i = 1; i < count; i++) FUZZCHECK(!waypointclipped(waypoints[i].pos));

    obstacleset obstacles;
    growarray<int> found, route;
    for(int q = 0; q < 8; q++)
    {
        vec3 o = count > 1 ? waypoints[1 + (q * 7919) % (count - 1)].pos : vec3(float(q * 100), 50, 50);
        int n = nearestwaypoint(o, 64, q & 1);
        FUZZCHECK(n == -1 || (n > 0 && n < count));
        found.shrink(0);
        waypointswithin(o, 8, 128, found);
        for(int w : found) FUZZCHECK(w > 0 && w < count);
        avoidwaypointsnear(obstacles, nullptr, o.z + 16, o, 24);
        if(count > 2)
        {
            int start = 1 + (q * 31) % (count - 1), goal = 1 + (q * 131 + 1) % (count - 1);
            for(int retry = 0; retry < 3; retry++)
                if(findroute(nullptr, start, goal, route, obstacles, retry))
                {
                    FUZZCHECK(route.last() == start);
                    for(int w : route) FUZZCHECK(w > 0 && w < count);
                }
        }
    }
    // Appending after the build and compacting keep the cache's answers valid.
    appendwaypoint(vec3(10, 10, 10), 1);
    if(count > 1) waypoints[1].mark();
    compactwaypoints();
    resetwaypointcache();
    int n = nearestwaypoint(vec3(10, 10, 10), 1, false);
    FUZZCHECK(n > 0 && waypoints[n].pos == vec3(10, 10, 10));
    wipewaypoints(true);
    return 0;
}
