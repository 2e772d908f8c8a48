// Moving bodies among bodies: 256 seeded walkers (the local player and 255
// others) roam the terraced terrain for 10 s of game time in 5 ms steps,
// turning at random and away from the edges, each step a frame of its own.
// One run finds the bodies near a walker through the cache of bodies by cell;
// the other puts every body in one cell wider than the world, so that every
// query looks at every other body (an all-pairs loop). Prints µs per step of
// all walkers and the ratio.
//
// The walk spends most of its time in the world's octree, which both runs
// share; so the body test alone is timed too: every walker at the places of
// the walk, every 50 steps, asked against the other bodies through the cache
// and through a loop over all the others with the same distance rejection.
#include "engine/physics/physics.h"
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "game/client/client.h"

#include "benchmain.h"
#include "collisionworld.h"
#include "terraingen.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
enum { WALKERS = 256, STEPTIME = 5, STEPS = 10000 / STEPTIME };

terraingen terrain;
std::vector<dynent *> walkers;
std::vector<physbody> starts;
// Each walker's turns: the step at which it takes a new heading, and the heading.
struct turn
{
    int step;
    float yaw;
};
std::vector<std::vector<turn>> turns;

void makeworld()
{
    static bool made = false;
    if(made) return;
    made = true;
    terrainsetup setup;
    terrain.build(setup);
    markcollisionfaces();
    resetclipcache();

    createlocalplayer();
    walkers.push_back(player1);
    for(int cn = 1; cn < WALKERS; cn++) walkers.push_back(newclientplayer(cn));
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> place(64, float(setup.width - 64)), angle(0, 360);
    std::uniform_int_distribution<int> wait(100, 400);
    for(dynent *d : walkers)
    {
        d->state = CS_ALIVE;
        d->position = vec3(place(rng), place(rng), 0);
        d->position.z = float(terrain.height(int(d->position.x), int(d->position.y))) + d->eyeheight + 1;
        d->yaw = angle(rng);
        d->move = 1;
        d->physstate = PHYS_FALL;
        d->resetinterp();
        starts.push_back(*d);
        std::vector<turn> t;
        for(int step = wait(rng); step < STEPS; step += wait(rng)) t.push_back({ step, angle(rng) });
        turns.push_back(t);
    }
}

// Heads back toward the middle near the edges of the terrain.
void keepinside(physbody &b)
{
    const float lo = 48, hi = float(terrain.setup.width - 48);
    const vec3 &p = b.position;
    if(p.x < lo || p.x > hi || p.y < lo || p.y > hi)
    {
        float yaw, pitch;
        float mid = float(terrain.setup.width) / 2;
        dirtoangles(vec3(mid - p.x, mid - p.y, 0), yaw, pitch);
        b.yaw = yaw;
    }
}

// The walkers' places every 50 steps of the cached walk.
enum { SNAPSHOTEVERY = 50 };
std::vector<std::vector<vec3>> snapshots;

// Runs the 10 s from the same start; returns the sum of the distances walked.
double walk(bool snapshot)
{
    for(size_t i = 0; i < walkers.size(); i++)
    {
        physbody &b = *walkers[i];
        b = starts[i];
    }
    std::vector<size_t> next(walkers.size(), 0);
    for(int step = 0; step < STEPS; step++)
    {
        resetentcache();
        for(size_t i = 0; i < walkers.size(); i++)
        {
            physbody &b = *walkers[i];
            const std::vector<turn> &t = turns[i];
            if(next[i] < t.size() && t[next[i]].step == step) b.yaw = t[next[i]++].yaw;
            keepinside(b);
            moveentitystep(b, 1, false, STEPTIME);
        }
        if(snapshot && !(step % SNAPSHOTEVERY))
        {
            std::vector<vec3> places;
            for(dynent *d : walkers) places.push_back(d->position);
            snapshots.push_back(places);
        }
    }
    double walked = 0;
    for(size_t i = 0; i < walkers.size(); i++) walked += walkers[i]->position.dist(starts[i].position);
    return walked;
}

double walkedcached = 0, walkedallpairs = 0;

void movement(benchmark::State &state)
{
    makeworld();
    bool allpairs = state.range(0) != 0;
    setintvar("dynentsize", allpairs ? 12 : 7);
    timed(state, allpairs ? "allpairs" : "cached", [&] {
        if(!allpairs) snapshots.clear();
        double walked = walk(!allpairs);
        (allpairs ? walkedallpairs : walkedcached) = walked;
        benchmark::DoNotOptimize(walked);
    }, CPUCLOCK);
    state.SetLabel(allpairs ? "every body against every other" : "bodies by cell");
    setintvar("dynentsize", 7);
}
// Puts the walkers at a snapshot's places; the cache forgets the old ones.
void place(const std::vector<vec3> &places)
{
    for(size_t i = 0; i < walkers.size(); i++) walkers[i]->position = places[i];
    resetentcache();
}

// Every body against every other: the distance rejection, then the pair test.
bool allpairsfree(physbody &b, const vec3 &dir)
{
    for(dynent *o : walkers)
    {
        if(o == &b) continue;
        float reach = o->radius + b.radius;
        if(fabsf(o->position.x - b.position.x) > reach || fabsf(o->position.y - b.position.y) > reach) continue;
        if(!bodycollision(b, *o, dir, 0)) return false;
    }
    return true;
}

long bodiesfree[2] = { -1, -2 };

void bodies(benchmark::State &state)
{
    bool allpairs = state.range(0) != 0;
    timed(state, allpairs ? "bodiesallpairs" : "bodiescached", [&] {
        long free = 0;
        for(int round = 0; round < 20; round++)
            for(const std::vector<vec3> &places : snapshots)
            {
                place(places);
                for(dynent *d : walkers)
                {
                    vec3 dir;
                    anglestodir(d->yaw, 0, 1, 0, dir);
                    free += allpairs ? allpairsfree(*d, dir) : entitycollision(*d, dir);
                }
            }
        bodiesfree[allpairs] = free;
        benchmark::DoNotOptimize(free);
    }, CPUCLOCK);
    state.SetLabel(allpairs ? "body test, every other body" : "body test, bodies by cell");
}
} // namespace

BENCHMARK(movement)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(bodies)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    runbenchmarks(argc, argv);
    double cached = fastesttime("cached"), allpairs = fastesttime("allpairs");
    if(cached > 0 && allpairs > 0)
    {
        printf("movement of %d walkers: cached %.1f us, all pairs %.1f us per step, ratio %.3f (target at most 0.33)\n",
               WALKERS, cached * 1e6 / STEPS, allpairs * 1e6 / STEPS, cached / allpairs);
        printf("mean distance walked: %.1f cached, %.1f all pairs\n", walkedcached / WALKERS, walkedallpairs / WALKERS);
    }
    double bcached = fastesttime("bodiescached"), ballpairs = fastesttime("bodiesallpairs");
    if(bcached > 0 && ballpairs > 0)
    {
        double n = 20.0 * double(snapshots.size()) * WALKERS;
        printf("body test alone: cached %.3f us, all pairs %.3f us per query, ratio %.3f\n", bcached * 1e6 / n, ballpairs * 1e6 / n, bcached / ballpairs);
        if(bodiesfree[0] != bodiesfree[1]) printf("the two body tests disagree: %ld against %ld free\n", bodiesfree[0], bodiesfree[1]);
    }
    return 0;
}
