// The server deciding a fight: 100,000 shotgun shots of 20 hits each among
// 128 joined players, as fireshot messages parsed into their shooters'
// queues and applied once the game clock reaches them (gun checks, armour,
// the damage reports, knockback and the shot's effect for the others).
// Beside it the same messages only read, field by field. Prints the time
// of each and the ratio; target at most 2. The players have slots without
// network peers: every report and effect is still built and offered to
// each slot, which is most of the applied time.
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "foundation/wire.h"
#include "game/protocol/protocol.h"
#include "game/server/server.h"

#include "benchmain.h"

#include <climits>
#include <cstdio>
#include <vector>

namespace
{
enum { PLAYERS = 128, SHOTS = 100000, HITS = 20, PERPACKET = 100, SHOTWAIT = 1400 };

std::vector<serverclient *> players;
// Per player the packets it sends, PERPACKET shots each.
std::vector<std::vector<bytevector>> packets;
long long appliedshots = 0;

void makeplayers()
{
    if(!players.empty()) return;
    servstate.mode = 0;
    servstate.servermillis = 1000;
    servstate.serverlimit = INT_MAX;
    copytext(servstate.mapname, "arena", sizeof(servstate.mapname));
    for(int i = 0; i < PLAYERS; i++)
    {
        clientslot *s = addclientslot(SLOT_REMOTE);
        serverclient *c = s->info;
        c->number = c->owner = s->number;
        c->joined = true;
        c->state.state = CS_ALIVE;
        c->state.lifesequence = 1;
        joinedclients.add(c);
        players.push_back(c);
    }
    // Each player's shots hit the 20 players after it, one ray each, 1400 ms
    // apart on its own clock.
    packets.resize(PLAYERS);
    int pershooter = SHOTS / PLAYERS;
    for(int i = 0; i < PLAYERS; i++)
    {
        int shots = pershooter + (i < SHOTS % PLAYERS ? 1 : 0);
        for(int k = 0; k < shots; k++)
        {
            if(k % PERPACKET == 0) packets[i].emplace_back();
            bytevector &v = packets[i].back();
            packint(v, msg::fireshot);
            packint(v, (k % PERPACKET) * SHOTWAIT);
            packint(v, GUN_SG);
            for(int x : { 100, 200, 300, 900, 200, 300 }) packint(v, x * 16);
            packint(v, HITS);
            for(int h = 1; h <= HITS; h++)
            {
                packint(v, players[(i + h) % PLAYERS]->number);
                packint(v, 1);
                packint(v, 64 * 16);
                packint(v, 1);
                packint(v, 100);
                packint(v, 0);
                packint(v, 0);
            }
        }
    }
}

// Everybody can take every hit and fire every shot.
void refill()
{
    for(serverclient *c : players)
    {
        c->state.health = c->state.maxhealth = INT_MAX / 2;
        c->state.ammo[GUN_SG] = INT_MAX / 2;
        c->messagecount = 0;
    }
}

void applyall()
{
    refill();
    size_t rounds = 0;
    for(auto &p : packets) rounds = std::max(rounds, p.size());
    for(size_t r = 0; r < rounds; r++)
    {
        for(int i = 0; i < PLAYERS; i++)
        {
            if(r >= packets[i].size()) continue;
            bytevector &v = packets[i][r];
            databuffer p(v.begin(), v.length());
            parseclientmessages(players[i]->number, CHAN_MESSAGE, p, 0);
            players[i]->messagecount = 0;
        }
        // The clock reaches every queued shot.
        servstate.servermillis += PERPACKET * SHOTWAIT;
        processevents();
    }
    appliedshots = 0;
    for(serverclient *c : players) appliedshots += c->state.shotdamage / (guns[GUN_SG].damage * guns[GUN_SG].rays);
}

// The same messages read field by field and nothing done with them.
uint readall()
{
    uint sum = 0;
    for(auto &list : packets)
        for(bytevector &v : list)
        {
            databuffer p(v.begin(), v.length());
            while(p.remaining() > 0)
            {
                for(int i = 0; i < 9; i++) sum += uint(unpackint(p));
                int hits = unpackint(p);
                for(int i = 0; i < hits * 7; i++) sum += uint(unpackint(p));
            }
        }
    return sum;
}

void apply(benchmark::State &state)
{
    makeplayers();
    timed(state, "apply", [] { applyall(); }, CPUCLOCK);
}

void parse(benchmark::State &state)
{
    makeplayers();
    timed(state, "parse", [] { benchmark::DoNotOptimize(readall()); }, CPUCLOCK);
}
} // namespace

BENCHMARK(parse)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(apply)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    runbenchmarks(argc, argv);
    double a = fastesttime("apply"), p = fastesttime("parse");
    if(a > 0 && p > 0)
        printf("%d shotgun shots of %d hits among %d players (%lld applied): applied %.1f ms, only read %.1f ms, ratio %.2f (target at most 2)\n",
               SHOTS, HITS, PLAYERS, appliedshots, a * 1e3, p * 1e3, a / p);
    return 0;
}
