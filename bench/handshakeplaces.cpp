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

static long long nowms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

static double cpuseconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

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

struct scriptedclient
{
    ENetHost *host = nullptr;
    ENetPeer *peer = nullptr;
    int cn = -1;
    bool joined = false;
    long long nextpos = 0, nextchat = 0;
};

static void sendpacket(scriptedclient &c, const bytevector &v, int channel, bool reliable)
{
    ENetPacket *p = enet_packet_create(v.begin(), size_t(v.length()), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    enet_peer_send(c.peer, enet_uint8(channel), p);
}

// A position update: 2-byte coordinates, walking speed.
static void writeposition(bytevector &v, int cn, long long t)
{
    packint(v, msg::posupdate);
    packuint(v, cn);
    v.put(uchar(0));
    packuint(v, 0);
    int coords[3] = { int(1000 + cn * 16 + (t / 33) % 64) * 16, 512 * 16, 64 * 16 };
    for(int x : coords) { v.put(uchar(x)); v.put(uchar(x >> 8)); }
    const uchar rest[] = { 90, 0, 90, 100, uchar(90 * 360 % 256), uchar(90 * 360 / 256) };
    v.put(rest, sizeof(rest));
}

static void service(std::vector<scriptedclient> &clients, long long &received)
{
    for(scriptedclient &c : clients)
    {
        ENetEvent ev;
        while(enet_host_service(c.host, &ev, 0) > 0)
        {
            if(ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
            received += ev.packet->dataLength;
            if(c.cn < 0 && ev.packet->dataLength >= 2 && ev.packet->data[0] == msg::serverhello)
            {
                databuffer p(ev.packet);
                unpackint(p);
                c.cn = unpackint(p);
                bytevector join;
                packint(join, msg::joinrequest);
                packstring(join, "bench");
                packint(join, 0);
                for(int i = 0; i < 3; i++) packstring(join, "");
                sendpacket(c, join, CHAN_MESSAGE, true);
            }
            else if(c.cn >= 0 && ev.packet->dataLength && ev.packet->data[0] == msg::welcomestart) c.joined = true;
            enet_packet_destroy(ev.packet);
        }
    }
}

static bool runone(int kind, int seconds, runresult &result)
{
    const int count = PLAYERS;
    int control[2], report[2];
    if(pipe(control) || pipe(report)) return false;
    // The child would print whatever stdio still buffers a second time.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if(pid == 0)
    {
        close(control[1]);
        close(report[0]);
        runserver(control[0], report[1], kind);
    }
    close(control[0]);
    close(report[1]);
    int port = 0;
    if(read(report[0], &port, sizeof(port)) != sizeof(port)) return false;
    std::vector<scriptedclient> clients(static_cast<size_t>(count));
    ENetAddress server;
    enet_address_set_host(&server, "127.0.0.1");
    server.port = enet_uint16(port);
    for(int i = 0; i < count; i++)
    {
        ENetAddress local;
        std::string ip = "127.0.1." + std::to_string(i + 2);
        enet_address_set_host(&local, ip.c_str());
        local.port = 0;
        clients[size_t(i)].host = enet_host_create(&local, 1, NUMCHANNELS, 0, 0);
        if(!clients[size_t(i)].host) return false;
        clients[size_t(i)].peer = enet_host_connect(clients[size_t(i)].host, &server, NUMCHANNELS, 0);
    }
    long long received = 0, until = nowms() + 20000;
    for(;;)
    {
        service(clients, received);
        int joined = 0;
        for(scriptedclient &c : clients) joined += c.joined;
        if(joined == count) break;
        if(nowms() > until)
        {
            fprintf(stderr, "only %d of %d clients joined\n", joined, count);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return false;
        }
        usleep(1000);
    }
    if(write(control[1], "g", 1) != 1) return false;
    long long start = nowms(), end = start + seconds * 1000LL;
    for(int i = 0; i < count; i++)
    {
        clients[size_t(i)].nextpos = start + i * 33 / count;
        clients[size_t(i)].nextchat = start + i * 1000 / count;
    }
    received = 0;
    while(nowms() < end)
    {
        long long now = nowms();
        for(scriptedclient &c : clients)
        {
            bool sent = false;
            if(now >= c.nextpos)
            {
                bytevector v;
                writeposition(v, c.cn, now);
                sendpacket(c, v, CHAN_POSITION, false);
                c.nextpos += 33;
                sent = true;
            }
            if(now >= c.nextchat)
            {
                bytevector v;
                packint(v, msg::chattext);
                packstring(v, "a line of chat, as long as most are");
                sendpacket(c, v, CHAN_MESSAGE, true);
                c.nextchat += 1000;
                sent = true;
            }
            if(sent) enet_host_flush(c.host);
        }
        service(clients, received);
        usleep(500);
    }
    if(write(control[1], "s", 1) != 1) return false;
    bool ok = read(report[0], &result, sizeof(result)) == sizeof(result);
    waitpid(pid, nullptr, 0);
    for(scriptedclient &c : clients) enet_host_destroy(c.host);
    close(control[1]);
    close(report[0]);
    return ok;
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
