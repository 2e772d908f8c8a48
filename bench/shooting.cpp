// A shotgun shot among 256 live bodies: the local player fires its 20 rays
// into a crowd of 255 others standing in front of it in an empty world, in
// a networked game, so that the hits become records packed into the shot's
// message. Every ray tests every body. Prints the time of one shot against
// a 60 Hz frame (16.7 ms) and the ratio; target at most 0.01.
#include "engine/physics/physics.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"

#include "benchmain.h"

#include <cstdio>
#include <random>

namespace
{
enum { BODIES = 256, SHOTS = 200 };
const double FRAME = 1.0 / 60;
const vec3 aim(1400, 2048, 2300);
int hits = 0;

void makecrowd()
{
    static bool made = false;
    if(made) return;
    made = true;
    blankmap(12, true, nullptr, false);
    createlocalplayer();
    startsession(true);
    currentmode = 0;
    player1->cn = 0;
    player1->state = CS_ALIVE;
    player1->position = vec3(400, 2048, 2300);
    std::mt19937 rng(55);
    std::uniform_real_distribution<float> x(700, 1400), y(1848, 2248), z(2260, 2340);
    for(int cn = 1; cn < BODIES; cn++)
    {
        playerent *d = newclientplayer(cn);
        d->state = CS_ALIVE;
        d->position = vec3(x(rng), y(rng), z(rng));
    }
}

void shot(benchmark::State &state)
{
    makecrowd();
    timed(state, "shot", []
    {
        for(int i = 0; i < SHOTS; i++)
        {
            player1->currentgun = GUN_SG;
            player1->ammo[GUN_SG] = 10;
            player1->attackheld = true;
            player1->shotwait = 0;
            player1->velocity = vec3(0, 0, 0);
            fireweapon(player1, aim);
            hits += pendinghits.length();
            clearmessagequeue();
        }
    }, CPUCLOCK);
}
} // namespace

BENCHMARK(shot)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    runbenchmarks(argc, argv);
    double t = fastesttime("shot") / SHOTS;
    if(t > 0)
        printf("shotgun shot among %d bodies: %.1f us, %.5f of a 60 Hz frame (target at most 0.01); %.1f bodies hit a shot\n",
               BODIES, t * 1e6, t / FRAME, double(hits) / (5.0 * SHOTS));
    return 0;
}
