// A ragdoll's step against the time it simulates: the generated humanoid's
// cage (its "rd" commands run as its configuration runs them) lying on the
// floor of a world whose lower half is solid, stepped 1000 times by 10 ms
// (kept from resting). Prints the time per step, its ratio to the 10 ms it
// simulates (target at most 0.01) and the collision tests per step.
#include "engine/model/modelimpl.h"
#include "engine/model/ragdoll.h"
#include "engine/model/skelmodel.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/world/world.h"

#include "benchmain.h"
#include "collisionworld.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
enum { STEPS = 1000, STEPMS = 10 };

skelmodel::skelmeshgroup *group = nullptr;
physbody body;
double testsperstep = 0;

// The humanoid's cage on a skeleton of as many bones, set up.
bool makecage()
{
    if(group) return true;
    std::ifstream in(QM_SOURCE_DIR "/packages/models/humanoid/md5.cfg");
    if(!in) return false;
    group = new skelmodel::skelmeshgroup;
    shareskeleton(group, nullptr);
    skeleton *s = group->skel;
    s->allocbones(20);
    for(int i = 0; i < s->numbones; i++) s->bones[i].parent = i - 1;
    skelmodel *m = static_cast<skelmodel *>(newmd5model("benchcage"));
    auto *p = new skelmodel::skelpart;
    p->model = m;
    p->meshes = group;
    m->parts.add(p);
    loadingmodel = m;
    std::string line;
    while(std::getline(in, line))
        if(!line.compare(0, 2, "rd")) evalint(line.c_str());
    loadingmodel = nullptr;
    delete m;
    if(!s->ragdoll) return false;
    setupskeleton(s);
    return true;
}

// A world of 1024 with its lower half solid.
void makeworld()
{
    if(octreeroot) freechildren(octreeroot);
    octreeroot = newchildren(FACE_EMPTY, MAT_AIR);
    mapscale = 10;
    mapsize = 1 << mapscale;
    ancestordepth = -1;
    for(int i = 0; i < 4; i++) solidfaces(octreeroot[i]);
    markcollisionfaces();
    resetclipcache();
}

// The cage laid on its back just above the floor, then let settle.
ragdollstate *lyingcage()
{
    ragdolldef &def = *group->skel->ragdoll;
    auto *r = new ragdollstate(&def, 1);
    for(int i = 0; i < r->numverts; i++)
    {
        const vec3 &p = def.verts[i].pos;
        r->verts[i].pos = vec3(500 + p.z, 500 + p.y, 514 + p.x);
    }
    body.position = vec3(514, 500, 520);
    initragdoll(*r, body);
    for(int i = 0; i < 300; i++)
    {
        gamemillis += STEPMS;
        stepragdoll(*r, body, STEPMS / 1000.0f);
        r->collidemillis = 0;
    }
    return r;
}

void ragdollsteps(benchmark::State &state)
{
    if(!makecage())
    {
        state.SkipWithError("no humanoid cage");
        return;
    }
    makeworld();
    ragdollstate *r = lyingcage();
    timed(state, "steps", [&] {
        uint before = ragdolltests;
        for(int i = 0; i < STEPS; i++)
        {
            gamemillis += STEPMS;
            stepragdoll(*r, body, STEPMS / 1000.0f);
            r->collidemillis = 0;
        }
        testsperstep = double(ragdolltests - before) / STEPS;
    }, CPUCLOCK);
    benchmark::DoNotOptimize(r->center);
    delete r;
}
} // namespace

BENCHMARK(ragdollsteps)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    runbenchmarks(argc, argv);
    double steps = fastesttime("steps");
    if(steps > 0)
    {
        double perstep = steps / STEPS;
        printf("ragdoll step of the humanoid's cage on a floor: %.1f us per %d ms step, ratio %.4f "
               "(target at most 0.01), %.1f collision tests per step\n",
               perstep * 1e6, STEPMS, perstep / (STEPMS / 1000.0), testsperstep);
    }
    delete group;
    return 0;
}
