// Route search: best-first over the waypoint graph, in the manner of A*.
// Step costs grow with the cost factor of the waypoint stepped onto, the open
// list is a binary heap ordered by whole-number scores, and the search ends
// when the goal is first reached. Each waypoint remembers its place in the
// heap, so lowering its cost moves it without a search of the heap.
#include "game/bots/bots.h"
#include "game/client/client.h"

#include <cmath>

ushort routecounter = 1;

namespace
{
// The open list: waypoints with their scores, which change only where the
// search lowers a waypoint's cost (and then moves it up at once), so the
// heap compares its own copies. heapplace[w] is w's position while it is
// on the heap (valid only for waypoints stamped in this search).
struct heapentry
{
    long long key;
    int waypoint;
};
growarray<heapentry> routeheap;
growarray<int> heapplace;

// A score truncated toward zero; costs beyond any real route stay ordered.
long long wholescore(float v)
{
    if(!(v == v)) return 0;
    if(v > 4e18f) return 4000000000000000000LL;
    if(v < -4e18f) return -4000000000000000000LL;
    return (long long)v;
}

long long heapkey(int w) { return wholescore(waypoints[w].pathcost) + wholescore(waypoints[w].estimate); }

void heapset(int i, const heapentry &e)
{
    routeheap[i] = e;
    heapplace[e.waypoint] = i;
}

void siftup(int i)
{
    heapentry e = routeheap[i];
    while(i > 0)
    {
        int q = (i - 1) / 2;
        if(e.key >= routeheap[q].key) break;
        heapset(i, routeheap[q]);
        i = q;
    }
    heapset(i, e);
}

void siftdown(int i)
{
    heapentry e = routeheap[i];
    int n = routeheap.length();
    for(;;)
    {
        int l = 2 * i + 1;
        if(l >= n) break;
        long long kl = routeheap[l].key;
        int to;
        if(e.key > kl) to = l + 1 < n && kl > routeheap[l + 1].key ? l + 1 : l;
        else if(l + 1 < n && e.key > routeheap[l + 1].key) to = l + 1;
        else break;
        heapset(i, routeheap[to]);
        i = to;
    }
    heapset(i, e);
}

void heappush(int w)
{
    routeheap.add({ heapkey(w), w });
    heapplace[w] = routeheap.length() - 1;
    siftup(routeheap.length() - 1);
}

int heappop()
{
    int top = routeheap[0].waypoint;
    heapentry last = routeheap.pop();
    if(!routeheap.empty())
    {
        heapset(0, last);
        siftdown(0);
    }
    heapplace[top] = -1;
    return top;
}

void exclude(int w)
{
    waypointrec &r = waypoints[w];
    r.searchstamp = routecounter;
    r.pathcost = -1;
    r.estimate = 0;
}

bool linksto(const waypointrec &w, int n)
{
    for(int i = 0; i < MAXWAYPOINTLINKS; i++) if(w.neighbours[i] == n) return true;
    return false;
}
} // namespace

bool findroute(const playerent *d, int start, int goal, growarray<int> &route, const obstacleset &obstacles, int retry)
{
    if(waypoints.empty() || !validwaypoint(start) || !validwaypoint(goal) || start == goal ||
       !waypoints[start].haslinks())
        return false;
    if(!routecounter)
    {
        for(waypointrec &w : waypoints) w.searchstamp = 0;
        routecounter = 1;
    }
    int total = waypoints.length();
    if(d && d->botbrain && retry <= 1)
        for(int n : d->botbrain->recentnodes)
            if(validwaypoint(n) && n != start) exclude(n);
    if(d && retry <= 0)
    {
        const waypointrec &s = waypoints[start], &g = waypoints[goal];
        int first = 0;
        for(const blocker &b : obstacles.blockers)
        {
            int end = first + b.count;
            if(b.owner != d)
                for(int i = first; i < end && i < obstacles.blockednodes.length(); i++)
                {
                    int n = obstacles.blockednodes[i];
                    if(validwaypoint(n) && n != start && n != goal && !linksto(s, n) && !linksto(g, n)) exclude(n);
                }
            first = end;
        }
    }

    waypointrec &s = waypoints[start];
    s.searchstamp = routecounter;
    s.pathcost = 0;
    s.estimate = 0;
    s.parent = 0;
    heapplace.setsize(total);
    routeheap.shrink(0);
    heappush(start);
    route.shrink(0);
    const vec3 goalpos = waypoints[goal].pos;
    int best = -1;
    while(!routeheap.empty())
    {
        int m = heappop();
        waypointrec &cur = waypoints[m];
        float p = cur.pathcost;
        cur.pathcost = -1;
        bool reached = false;
        for(int j = 0; j < MAXWAYPOINTLINKS && cur.neighbours[j]; j++)
        {
            int n = cur.neighbours[j];
            if(n >= total) continue;
            waypointrec &next = waypoints[n];
            if(n != start && n != goal && !next.haslinks()) continue;
            float f = float(std::max(next.costfactor, 1));
            float c = p + next.pos.dist(cur.pos) * f;
            if(next.searchstamp == routecounter && !(c < next.pathcost)) continue;
            next.pathcost = c;
            next.parent = ushort(m);
            if(next.searchstamp != routecounter)
            {
                next.estimate = next.pos.dist(goalpos) * f;
                if(next.estimate <= 64 && (best < 0 || next.estimate <= waypoints[best].estimate)) best = n;
                next.searchstamp = routecounter;
                if(n == goal)
                {
                    reached = true;
                    break;
                }
                heappush(n);
            }
            else
            {
                int at = heapplace[n];
                routeheap[at].key = heapkey(n);
                if(at > 0) siftup(at);
            }
        }
        if(reached) break;
    }
    routecounter++;
    for(int n = best; n > 0 && route.length() < total; n = waypoints[n].parent) route.add(n);
    return !route.empty();
}
