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
// The open list: waypoint indices; heapplace[w] is w's position while it is
// on the heap (valid only for waypoints stamped in this search).
growarray<int> routeheap;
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

void heapset(int i, int w)
{
    routeheap[i] = w;
    heapplace[w] = i;
}

void siftup(int i)
{
    int w = routeheap[i];
    long long k = heapkey(w);
    while(i > 0)
    {
        int q = (i - 1) / 2;
        if(k >= heapkey(routeheap[q])) break;
        heapset(i, routeheap[q]);
        i = q;
    }
    heapset(i, w);
}

void siftdown(int i)
{
    int w = routeheap[i], n = routeheap.length();
    long long k = heapkey(w);
    for(;;)
    {
        int l = 2 * i + 1;
        if(l >= n) break;
        long long kl = heapkey(routeheap[l]);
        int to;
        if(k > kl) to = l + 1 < n && kl > heapkey(routeheap[l + 1]) ? l + 1 : l;
        else if(l + 1 < n && k > heapkey(routeheap[l + 1])) to = l + 1;
        else break;
        heapset(i, routeheap[to]);
        i = to;
    }
    heapset(i, w);
}

int heappop()
{
    int top = routeheap[0], last = routeheap.pop();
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
    if(d && d->botstate && retry <= 1)
        for(int n : d->botstate->recentnodes)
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
    routeheap.add(start);
    heapplace[start] = 0;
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
                routeheap.add(n);
                heapplace[n] = routeheap.length() - 1;
                siftup(routeheap.length() - 1);
            }
            else if(heapplace[n] > 0) siftup(heapplace[n]);
        }
        if(reached) break;
    }
    routecounter++;
    for(int n = best; n > 0 && route.length() < total; n = waypoints[n].parent) route.add(n);
    return !route.empty();
}
