// What the places for callers in their handshake cost a server of 128
// players: 128 scripted clients from 128 loopback addresses, each sending
// its position at 30 Hz and a chat line a second, against a server in a
// child process (its CPU time its own) whose host is, in turn:
//   - "few peers": the players' and the reserved peers only, no places;
//   - "places": the program's own host, with MAXHANDSHAKES places;
//   - "all shown, walked": as many peers, all shown to ENet, and every
//     slice looking at each of them, as the server did before its callers
//     were kept in order and ENet was shown only the peers in use;
//   - "1,024 places, walked": the same with the 1,024 places it had then.
// Prints the server's CPU share of one core for each and the ratio to the
// first.
//
//   bench_handshakeplaces [seconds of play per run, default 5]
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "foundation/wire.h"
#include "game/protocol/protocol.h"
#include "game/server/server.h"
#include "scriptedplayers.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

enum { PLAYERS = 128 };
enum { FEWPEERS = 0, PLACES, ALLWALKED, OLDWALKED, NUMHOSTS };
static const char *const hostnames[NUMHOSTS] = { "few peers", "places", "all shown, walked", "1,024 places, walked" };
static const int hostpeers[NUMHOSTS] = { PLAYERS + RESERVEDPEERS, 0, PLAYERS + RESERVEDPEERS + MAXHANDSHAKES,
                                         PLAYERS + RESERVEDPEERS + 1024 };

struct runresult
{
    double cpu, seconds;
    long long slices;
    int peers;
};

// The server: reports its port, plays until told to stop, reports its figures.
[[noreturn]] static void runserver(int control, int report, int kind)
{
    // The server's log lines would drown the figures.
    if(!freopen("/dev/null", "w", stdout)) _exit(1);
    enet_initialize();
    ENetAddress a;
    enet_address_set_host(&a, "127.0.0.1");
    a.port = 0;
    maxclients = PLAYERS;
    serverhost = kind == PLACES ? createserverhost(a, PLAYERS, 0)
                                : enet_host_create(&a, size_t(hostpeers[kind]), NUMCHANNELS, 0, 0);
    if(!serverhost) _exit(1);
    servstate = serverstate();
    int port = serverhost->address.port;
    if(write(report, &port, sizeof(port)) != sizeof(port)) _exit(1);
    fcntl(control, F_SETFL, O_NONBLOCK);
    double cpustart = 0;
    long long start = 0, slices = 0;
    volatile int seen = 0;
    for(;;)
    {
        runserverframe(1, 5); // as the dedicated loop runs it
        slices++;
        if(kind >= ALLWALKED)
        {
            int n = 0;
            for(size_t i = 0; i < serverhost->peerCount; i++) if(inhandshake(&serverhost->peers[i])) n++;
            seen = seen + n;
        }
        // Scripted clients never ask to spawn: everybody plays.
        for(serverclient *c : joinedclients) c->state.state = CS_ALIVE;
        char cmd;
        if(read(control, &cmd, 1) != 1) continue;
        if(cmd == 'g')
        {
            cpustart = cpuseconds();
            start = nowms();
            slices = 0;
        }
        else break;
    }
    runresult r;
    r.cpu = cpuseconds() - cpustart;
    r.seconds = (nowms() - start) / 1000.0;
    r.slices = slices;
    r.peers = kind == PLACES ? serverpeercount(PLAYERS) : hostpeers[kind];
    if(write(report, &r, sizeof(r)) != sizeof(r)) _exit(1);
    _exit(0);
}

static bool runone(int kind, int seconds, runresult &result)
{
    return runplayers(PLAYERS, seconds, [&](int control, int report) { runserver(control, report, kind); },
                      &result, sizeof(result));
}

int main(int argc, char **argv)
{
    int seconds = argc > 1 ? atoi(argv[1]) : 5;
    if(seconds < 1) seconds = 1;
    enet_initialize();
    printf("%d players, %d s of play per run; server CPU as a share of one core\n", int(PLAYERS), seconds);
    runresult r[NUMHOSTS];
    // Twice over, in turn, so that a machine's drift falls on all alike.
    double cpu[NUMHOSTS] = {}, secs[NUMHOSTS] = {};
    long long slices[NUMHOSTS] = {};
    for(int round = 0; round < 2; round++)
        for(int kind = 0; kind < NUMHOSTS; kind++)
        {
            if(!runone(kind, seconds, r[kind]))
            {
                fprintf(stderr, "run of %s failed\n", hostnames[kind]);
                return 1;
            }
            cpu[kind] += r[kind].cpu;
            secs[kind] += r[kind].seconds;
            slices[kind] += r[kind].slices;
        }
    for(int kind = 0; kind < NUMHOSTS; kind++)
    {
        double share = cpu[kind] / secs[kind], base = cpu[FEWPEERS] / secs[FEWPEERS];
        printf("%-22s %5d peers: server %5.1f%% of a core (%.2f times the few peers'), %.0f slices a second\n",
               hostnames[kind], r[kind].peers, 100 * share, base > 0 ? share / base : 0.0, slices[kind] / secs[kind]);
    }
    enet_deinitialize();
    return 0;
}
