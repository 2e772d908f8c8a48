// What flies in a busy frame: 100 rockets and 200 pieces of debris moved by
// one 16 ms frame (three physics steps) in a generated room, the blank
// map's floor of 512 under 512 of air walled by the world's edges. Rockets
// fly at the floor and the walls from random points and burst there with
// their explosions and debris; the pieces fall, bounce and roll with the
// real physics. Before each frame the counts are topped up to 100 and 200.
// Prints the time of one frame against a 60 Hz frame (16.7 ms) and the
// ratio; target at most 0.05.
#include "engine/effects/effects.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "foundation/random.h"

#include "benchmain.h"
#include "collisionworld.h"

#include <cstdio>

namespace
{
enum { ROCKETS = 100, DEBRIS = 200, FRAMES = 50, FRAMETIME = 16 };
const double FRAME = 1.0 / 60;
playerent *shooter = nullptr;

void makeroom()
{
    static bool made = false;
    if(made) return;
    made = true;
    blankmap(10, true, nullptr, false);
    markcollisionfaces();
    resetclipcache();
    createlocalplayer();
    startsession(true);
    currentmode = 0;
    player1->cn = 0;
    player1->state = CS_ALIVE;
    player1->position = vec3(512, 512, 900);
    shooter = newclientplayer(1);
    shooter->state = CS_ALIVE;
    shooter->position = vec3(100, 100, 600);
    seedrandom(61);
}

vec3 randompoint(float zlow, float zhigh)
{
    return vec3(16 + randomfraction() * 992, 16 + randomfraction() * 992, zlow + randomfraction() * (zhigh - zlow));
}

int debriscount()
{
    int n = 0;
    for(const bouncer *b : bouncers) n += b->kind == BNC_DEBRIS;
    return n;
}

void topup()
{
    // The copies of another player's rockets: no messages, no blast.
    while(projectiles.length() < ROCKETS)
    {
        vec3 from = randompoint(600, 1000), to = randompoint(512, 1000);
        to[randomint(3)] = randomint(2) ? 1024 : (to.z < 600 ? 512 : 0);
        launchprojectile(from, to, 320, false, 0, shooter, GUN_RL);
    }
    while(debriscount() < DEBRIS) scatterbouncer(randompoint(520, 700), shooter, BNC_DEBRIS, nullptr);
    while(debriscount() > DEBRIS)
        for(int i = bouncers.length() - 1; i >= 0; i--)
            if(bouncers[i]->kind == BNC_DEBRIS)
            {
                delete bouncers.remove(i);
                break;
            }
}

void frame(benchmark::State &state)
{
    makeroom();
    timed(state, "frame", []
    {
        for(int i = 0; i < FRAMES; i++)
        {
            topup();
            physicssteptime = 5;
            physicssteps = FRAMETIME / 5;
            gamemillis += FRAMETIME;
            updateprojectiles(FRAMETIME);
            updatebouncers(FRAMETIME);
            effectreports.shrink(0);
        }
    }, CPUCLOCK);
}
} // namespace

BENCHMARK(frame)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    runbenchmarks(argc, argv);
    clearprojectiles();
    clearbouncers();
    double t = fastesttime("frame") / FRAMES;
    if(t > 0)
        printf("%d rockets and %d debris pieces: %.3f ms a frame, %.4f of a 60 Hz frame (target at most 0.05)\n", int(ROCKETS),
               int(DEBRIS), t * 1e3, t / FRAME);
    return 0;
}
