// The bots' minds on the shipped arena, headless: 16 and then 32 bots at
// skill 80 run by this client fight for 600 frames of 16 ms each (the
// physics, the waypoint tracking and respawns as the game does them). Each
// updatebots call is timed in processor time, so that other work on a busy
// machine does not count, and each count fights RUNS times from the same
// seed: the run with the lowest mean stands. Prints that mean and the worst
// frame of that run for both counts and the ratio of the 32-bot mean to the
// 16-bot mean; target at most 3 (nothing grows with the square of the bots
// that matters).
#include "engine/effects/effects.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "foundation/random.h"
#include "foundation/stream.h"
#include "game/bots/bots.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"

#include "benchmain.h"

#include <cstdio>
#include <string>

namespace
{
enum { FRAMES = 600, FRAMETIME = 16, SKILL = 80, RUNS = 9 };
std::string home;
bool ready = false;

struct frametimes
{
    double mean = 0, worst = 0;
};
frametimes results[2];

bool loadarena()
{
    if(ready) return true;
    home = maketempfolder("qmbotbench");
    if(home.empty() || !setuserdir(home.c_str())) return false;
    addsearchdir(QM_SOURCE_DIR "/");
    openlogfile("/dev/null");
    if(!readmap("arena")) return false;
    readwaypointfile(true, nullptr);
    if(waypoints.length() < 2) return false;
    createlocalplayer();
    player1->state = CS_SPECTATOR;
    currentmode = 0;
    ready = true;
    return true;
}

void addbots(int count)
{
    clearotherplayers(false);
    for(int i = 0; i < count; i++)
    {
        playerent *d = newclientplayer(128 + i);
        d->botkind = 1;
        d->botskill = SKILL;
        d->botowned = true;
        formattext(d->name, sizeof(d->name), "bot%d", i);
        botbrain *b = createbotbrain(d);
        b->viewwide = botviewwide(SKILL);
        b->viewnarrow = botviewnarrow(SKILL);
        b->viewdist = botviewdist(SKILL);
        spawnplayer(d);
        resetbotonspawn(d);
    }
}

void fight(benchmark::State &state, int count, frametimes &out)
{
    if(!loadarena())
    {
        state.SkipWithError("the arena did not load");
        return;
    }
    for(auto _ : state)
    {
        seedrandom(count);
        setupitemspawns(true);
        addbots(count);
        double total = 0, worst = 0;
        for(int frame = 0; frame < FRAMES; frame++)
        {
            gamemillis += FRAMETIME;
            elapsedmillis += FRAMETIME;
            framemillis = FRAMETIME;
            advancephysics();
            trackplayerwaypoints();
            updateweapons(FRAMETIME);
            double start = cpuseconds();
            updatebots();
            double t = cpuseconds() - start;
            total += t;
            if(t > worst) worst = t;
            // Nobody serves this game: the dead come back at once.
            for(playerent *d : players)
                if(d && d->botbrain && d->state == CS_DEAD && gamemillis - d->lastpaintime > 500)
                {
                    spawnplayer(d);
                    resetbotonspawn(d);
                }
            effectreports.shrink(0);
        }
        if(out.mean <= 0 || total / FRAMES < out.mean)
        {
            out.mean = total / FRAMES;
            out.worst = worst;
        }
    }
}

void bots16(benchmark::State &state) { fight(state, 16, results[0]); }
void bots32(benchmark::State &state) { fight(state, 32, results[1]); }
} // namespace

BENCHMARK(bots16)->Unit(benchmark::kMillisecond)->Iterations(RUNS);
BENCHMARK(bots32)->Unit(benchmark::kMillisecond)->Iterations(RUNS);

int main(int argc, char **argv)
{
    runbenchmarks(argc, argv);
    for(int i = 0; i < 2; i++)
        if(results[i].mean > 0)
            printf("%d bots: updatebots %.3f ms of processor time a frame on average, %.3f ms at worst (best of %d runs)\n",
                   i ? 32 : 16, results[i].mean * 1e3, results[i].worst * 1e3, RUNS);
    if(results[0].mean > 0 && results[1].mean > 0)
        printf("32 bots against 16: %.2f times the mean (target at most 3)\n", results[1].mean / results[0].mean);
    clearotherplayers(false);
    clearprojectiles();
    clearbouncers();
    removefolder(home);
    return 0;
}
