// Waypoint graph queries. Routes: 1,000 random findroute calls on square
// grids of 4,096 and 65,025 waypoints (each linked to its four neighbours,
// one in eight three times as costly to step onto), against the plain form
// of the search whose heap is scanned for a waypoint whose cost dropped; the
// routes must agree. Prints the mean and the 99th percentile of a call and
// the ratio of the means; target at most 0.5 on the large grid. Nearest
// waypoint: 100,000 queries at reach 16, 64 and 1024 over 10,000 random
// waypoints against a brute force over the list, which must find the same
// distances; target at least 10 times faster.
#include "game/bots/bots.h"
#include "game/client/client.h"
#include "foundation/random.h"

#include "benchmain.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
// --- The scanning form of the route search ---------------------------------------------
growarray<waypointrec *> scanheap;
// Waypoints taken from the heap, and the heap's length summed over each scan.
long long pops = 0, scans = 0, scannedsum = 0;

// Turns a cost into a whole number, dropping the fraction, so 10.9 and 10.2 both give 10 and tie
// in the heap. The limits of 4e18 leave room for scankey to add two scores: 8e18 still fits a long
// long.
long long scanscore(float v)
{
    // Only NaN differs from itself. It would pass both limit tests below as false and reach the
    // cast, whose result is then undefined.
    if(!(v == v)) return 0;
    if(v > 4e18f) return 4000000000000000000LL;
    if(v < -4e18f) return -4000000000000000000LL;
    return (long long)v;
}
// Heap order: cost so far plus estimate to the goal, each cut to a whole number before adding, so
// 1.6 and 1.6 make 2, not 3.
long long scankey(const waypointrec *w) { return scanscore(w->pathcost) + scanscore(w->estimate); }

// Moves entry i towards the root while its key is strictly below its parent's. Equal keys stay
// put, which decides the order in which ties leave the heap.
void scansiftup(int i)
{
    while(i > 0)
    {
        int q = (i - 1) / 2;
        if(scankey(scanheap[i]) >= scankey(scanheap[q])) break;
        std::swap(scanheap[i], scanheap[q]);
        i = q;
    }
}

// Moves entry i down until neither child has a smaller key. On equal children the left one is
// taken.
void scansiftdown(int i)
{
    int n = scanheap.length();
    for(;;)
    {
        int l = 2 * i + 1;
        if(l >= n) break;
        long long k = scankey(scanheap[i]), kl = scankey(scanheap[l]);
        int to;
        // With keys 9 over 5 and 4 the right child moves up; over 5 and 5 the left. The next
        // branch covers a left child that is not smaller while the right one is.
        if(k > kl) to = l + 1 < n && kl > scankey(scanheap[l + 1]) ? l + 1 : l;
        else if(l + 1 < n && k > scankey(scanheap[l + 1])) to = l + 1;
        else break;
        std::swap(scanheap[i], scanheap[to]);
        i = to;
    }
}

// No player and no obstacles: the benchmark's searches exclude nothing.
bool scanroute(int start, int goal, growarray<int> &route)
{
    // An early return leaves route as the caller had it; it is emptied only once the search
    // starts.
    if(!validwaypoint(start) || !validwaypoint(goal) || start == goal || !waypoints[start].haslinks()) return false;
    // A stamp equal to routecounter marks a waypoint as seen in this search. At zero the counter
    // could match old or unset stamps, so all are cleared and counting restarts at 1.
    if(!routecounter)
    {
        for(waypointrec &w : waypoints) w.searchstamp = 0;
        routecounter = 1;
    }
    int total = waypoints.length();
    waypointrec &s = waypoints[start];
    s.searchstamp = routecounter;
    s.pathcost = s.estimate = 0;
    // Parent 0 ends the walk back along the route; waypoint 0 is never part of one.
    s.parent = 0;
    // The previous search may have stopped at its goal with entries still in the heap.
    scanheap.shrink(0);
    scanheap.add(&s);
    route.shrink(0);
    const vec3 goalpos = waypoints[goal].pos;
    int best = -1;
    bool reached = false;
    while(!scanheap.empty() && !reached)
    {
        waypointrec *m = scanheap[0];
        pops++;
        scanheap[0] = scanheap.last();
        scanheap.drop();
        if(!scanheap.empty()) scansiftdown(0);
        float p = m->pathcost;
        // Closes the waypoint: a cost through any link is at least 0 and so never below -1, and
        // the test further down then skips it. p keeps the real cost for the links.
        m->pathcost = -1;
        // A link of 0 ends the list early.
        for(int j = 0; j < MAXWAYPOINTLINKS && m->neighbours[j]; j++)
        {
            int n = m->neighbours[j];
            if(n >= total) continue;
            waypointrec &next = waypoints[n];
            if(n != start && n != goal && !next.haslinks()) continue;
            float f = float(std::max(next.costfactor, 1));
            // The factor of the waypoint stepped onto scales the distance: 32 units cost 32 at
            // factor 1 and 96 at factor 3.
            float c = p + next.pos.dist(m->pos) * f;
            if(next.searchstamp == routecounter && !(c < next.pathcost)) continue;
            next.pathcost = c;
            next.parent = ushort(m - waypoints.data);
            if(next.searchstamp != routecounter)
            {
                next.estimate = next.pos.dist(goalpos) * f;
                // best is the fallback end of the route when the goal is not reached: the seen
                // waypoint with the lowest estimate, if that is at most 64. The goal's own
                // estimate is 0, so with <= it always takes over.
                if(next.estimate <= 64 && (best < 0 || next.estimate <= waypoints[best].estimate)) best = n;
                next.searchstamp = routecounter;
                if(n == goal)
                {
                    // The search ends when the goal is first seen, not when it leaves the heap, so
                    // the route need not be the cheapest.
                    reached = true;
                    break;
                }
                scanheap.add(&next);
                scansiftup(scanheap.length() - 1);
            }
            else
            {
                scans++;
                scannedsum += scanheap.length();
                // The linear search being measured. A waypoint whose cost dropped is still in the
                // heap, since closed ones were skipped above; at position 0 it cannot rise
                // further.
                int at = scanheap.find(&next);
                if(at > 0) scansiftup(at);
            }
        }
    }
    routecounter++;
    // Lists the route from its end back to the start, both included. The length limit stops the
    // walk should the parents ever form a loop.
    for(int n = best; n > 0 && route.length() < total; n = waypoints[n].parent) route.add(n);
    return !route.empty();
}

// --- Graphs ----------------------------------------------------------------------------------
void makegrid(int side)
{
    // Waypoint 0 is a filler, because link 0 means none; the grid starts at index 1.
    wipewaypoints(false);
    appendwaypoint(vec3(0, 0, 0), 0);
    seedrandom(101 + side);
    for(int y = 0; y < side; y++)
        for(int x = 0; x < side; x++) appendwaypoint(vec3(16 + 32.0f * x, 16 + 32.0f * y, 64), randomint(8) ? 1 : 3);
    // Links go in a second pass because they also name waypoints to the right and below. On side
    // 64, x 2, y 1 is waypoint 67, linked to 66, 68, 3 and 131.
    for(int y = 0; y < side; y++)
        for(int x = 0; x < side; x++)
        {
            waypointrec &w = waypoints[1 + y * side + x];
            if(x > 0) connectwaypoint(w, y * side + x);
            if(x + 1 < side) connectwaypoint(w, 2 + y * side + x);
            if(y > 0) connectwaypoint(w, 1 + (y - 1) * side + x);
            if(y + 1 < side) connectwaypoint(w, 1 + (y + 1) * side + x);
        }
}

struct stats
{
    double mean, p99;
};
// Sorts the caller's vector in place and needs at least one time in it. Of 1,000 times the 99th
// percentile is index 990.
stats summarise(std::vector<double> &times)
{
    double sum = 0;
    for(double t : times) sum += t;
    std::sort(times.begin(), times.end());
    return { sum / times.size(), times[std::min(times.size() - 1, times.size() * 99 / 100)] };
}

template<class F> double timeone(F body)
{
    auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

enum { ROUTES = 1000, QUERIES = 100000, SCATTERED = 10000 };
// Summed over all benchmarks; main turns it into the exit code.
int mismatches = 0;

void routes(benchmark::State &state)
{
    int side = int(state.range(0));
    makegrid(side);
    std::vector<std::pair<int, int>> pairs;
    seedrandom(7);
    for(int i = 0; i < ROUTES; i++)
    {
        int a = 1 + randomint(side * side), b = 1 + randomint(side * side);
        // Equal ends would be refused without a search, so b moves to the next waypoint, wrapping
        // from the last to 1.
        if(a == b) b = b % (side * side) + 1;
        pairs.push_back({ a, b });
    }
    obstacleset none;
    growarray<int> route, expect;
    std::vector<double> kept, scanned;
    for(auto _ : state)
    {
        kept.clear();
        scanned.clear();
        for(const auto &p : pairs)
        {
            bool got = false, want = false;
            // Both searches run back to back on each pair, each timed on its own.
            kept.push_back(timeone([&] { got = findroute(nullptr, p.first, p.second, route, none, 0); }));
            scanned.push_back(timeone([&] { want = scanroute(p.first, p.second, expect); }));
            if(got != want || route.length() != expect.length() ||
               !std::equal(route.begin(), route.end(), expect.begin()))
                mismatches++;
        }
    }
    printf("%d waypoints: %lld taken from the heap, %lld costs lowered on it, %lld long on average there\n", side * side,
           pops, scans, scans ? scannedsum / scans : 0);
    // The counters are global, so the next grid must start from zero.
    pops = scans = scannedsum = 0;
    stats k = summarise(kept), s = summarise(scanned);
    printf("%d waypoints, %d routes: kept places %.1f us mean, %.1f us p99; scanning %.1f us mean, %.1f us p99; "
           "ratio %.3f (target at most 0.5 on the large grid)\n",
           side * side, ROUTES, k.mean * 1e6, k.p99 * 1e6, s.mean * 1e6, s.p99 * 1e6, k.mean / s.mean);
}
// Side 255 gives 65,025 waypoints plus the filler, which still fits the 16-bit parent index; side
// 256 would not.
BENCHMARK(routes)->Arg(64)->Arg(255)->Iterations(1)->Unit(benchmark::kMillisecond);

void nearest(benchmark::State &state)
{
    float reach = float(state.range(0));
    wipewaypoints(false);
    appendwaypoint(vec3(0, 0, 0), 0);
    seedrandom(11);
    for(int i = 0; i < SCATTERED; i++)
        appendwaypoint(vec3(randomfraction() * 1024, randomfraction() * 1024, randomfraction() * 1024), 1);
    std::vector<vec3> points;
    for(int i = 0; i < QUERIES; i++) points.push_back(vec3(randomfraction() * 1024, randomfraction() * 1024, randomfraction() * 1024));
    std::vector<int> tree(QUERIES), brute(QUERIES);
    double treetime = 0, brutetime = 0;
    for(auto _ : state)
    {
        // Runs before the clock starts, so the reset itself is not part of treetime.
        resetwaypointcache();
        treetime = timeone([&] {
            for(int i = 0; i < QUERIES; i++) tree[i] = nearestwaypoint(points[i], reach, false);
        });
        brutetime = timeone([&] {
            for(int i = 0; i < QUERIES; i++)
            {
                // Squared distances spare the root. The strict comparison leaves out a waypoint
                // exactly at reach, and the first of several equally near ones wins.
                float best = reach * reach;
                int found = -1;
                for(int w = 1; w < waypoints.length(); w++)
                {
                    float d = waypoints[w].pos.squaredist(points[i]);
                    if(d < best)
                    {
                        best = d;
                        found = w;
                    }
                }
                brute[i] = found;
            }
        });
    }
    // Compares distances, not indices, as two waypoints may be equally near. Finding nothing must
    // also agree.
    for(int i = 0; i < QUERIES; i++)
        if((tree[i] < 0) != (brute[i] < 0) ||
           (tree[i] >= 0 && waypoints[tree[i]].pos.squaredist(points[i]) != waypoints[brute[i]].pos.squaredist(points[i])))
            mismatches++;
    printf("nearest within %.0f over %d waypoints, %d queries: tree %.3f s, brute force %.3f s, %.1f times faster "
           "(target at least 10)\n",
           reach, SCATTERED, QUERIES, treetime, brutetime, brutetime / treetime);
}
// Away from the edges of the 1024 cube, a reach of 16 covers about 0.16 waypoints on average, so
// many queries find none; a reach of 64 covers about 10.
BENCHMARK(nearest)->Arg(16)->Arg(64)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

// Only differing results make the run fail; the speed targets are just printed.
int main(int argc, char **argv)
{
    runbenchmarks(argc, argv);
    wipewaypoints(true);
    printf("%d results differ from the reference\n", mismatches);
    return mismatches ? 1 : 0;
}
