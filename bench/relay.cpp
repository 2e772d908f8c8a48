// The server's relay under load: 32, 64 and 128 scripted clients on
// loopback, each sending its position at 30 Hz and a chat line a second.
// The server runs in a child process so its CPU time is its own; every
// count runs twice, with the shared flush buffer and with a naive relay
// that builds a packet per receiver, and prints the server's CPU share of
// one core, the bytes copied per flush against the bytes buffered, and the
// ratios of the two builds.
//
//   bench_relay [seconds of play per run, default 3]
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

// The naive relay: for each receiver a packet of its own, into which every
// other client's buffered bytes are copied.
static void naiveappend(bytevector &out, serverclient *c, bool bundle)
{
    bytevector &v = bundle ? c->messages : c->position;
    if(v.empty()) return;
    if(bundle)
    {
        packint(out, msg::clientbundle);
        packint(out, c->number);
        packuint(out, v.length());
    }
    out.put(v.begin(), v.length());
}

static void naivesend(int cn, int channel, bytevector &out, int flags)
{
    if(out.empty()) return;
    ENetPacket *packet = enet_packet_create(out.begin(), size_t(out.length()), enet_uint32(flags));
    relaycounts.copied += 2 * out.length(); // into the vector, then into the packet
    relaycounts.relayed += out.length();
    relaycounts.packets++;
    sendtoclients(cn, channel, packet);
    if(!packet->referenceCount) enet_packet_destroy(packet);
    out.clear();
}

static bool naivebuild()
{
    int total = 0;
    for(serverclient *c : joinedclients)
    {
        c->messagecount = 0;
        total += c->position.length() + (c->messages.empty() ? 0 : c->messages.length() + 10);
    }
    if(!total) return false;
    relaycounts.flushes++;
    relaycounts.buffered += total;
    int limit = servermtu() > 100 ? servermtu() - 100 : 1 << 30;
    bytevector out;
    for(int channel = CHAN_POSITION; channel <= CHAN_MESSAGE; channel++)
    {
        int flags = channel == CHAN_POSITION ? 0 : servstate.reliableflush ? ENET_PACKET_FLAG_RELIABLE : 0;
        for(serverclient *to : joinedclients)
        {
            for(serverclient *c : joinedclients)
            {
                if(c == to) continue;
                bytevector &v = channel == CHAN_MESSAGE ? c->messages : c->position;
                if(out.length() + v.length() + 10 > limit) naivesend(to->number, channel, out, flags);
                naiveappend(out, c, channel == CHAN_MESSAGE);
            }
            naivesend(to->number, channel, out, flags);
        }
    }
    for(serverclient *c : joinedclients)
    {
        c->position.clear();
        c->messages.clear();
    }
    servstate.reliableflush = false;
    return true;
}

struct runresult
{
    double cpu, seconds;
    relaystats counts;
};

// The server: reports its port, plays until told to stop, reports its figures.
[[noreturn]] static void runserver(int control, int report, bool naive, int clients)
{
    // The server's log lines would drown the figures.
    if(!freopen("/dev/null", "w", stdout)) _exit(1);
    enet_initialize();
    ENetAddress a;
    enet_address_set_host(&a, "127.0.0.1");
    a.port = 0;
    serverhost = enet_host_create(&a, size_t(clients + 4), NUMCHANNELS, 0, 0);
    if(!serverhost) _exit(1);
    maxclients = clients;
    servstate = serverstate();
    if(naive) worldstatebuild = naivebuild;
    int port = serverhost->address.port;
    if(write(report, &port, sizeof(port)) != sizeof(port)) _exit(1);
    fcntl(control, F_SETFL, O_NONBLOCK);
    double cpustart = 0;
    long long start = 0;
    relaystats before;
    for(;;)
    {
        runserverframe(1, 5); // as the dedicated loop runs it
        // Scripted clients never ask to spawn: everybody plays.
        for(serverclient *c : joinedclients) c->state.state = CS_ALIVE;
        char cmd;
        if(read(control, &cmd, 1) != 1) continue;
        if(cmd == 'g')
        {
            cpustart = cpuseconds();
            start = nowms();
            before = relaycounts;
        }
        else break;
    }
    runresult r;
    r.cpu = cpuseconds() - cpustart;
    r.seconds = (nowms() - start) / 1000.0;
    r.counts.flushes = relaycounts.flushes - before.flushes;
    r.counts.buffered = relaycounts.buffered - before.buffered;
    r.counts.copied = relaycounts.copied - before.copied;
    r.counts.relayed = relaycounts.relayed - before.relayed;
    r.counts.packets = relaycounts.packets - before.packets;
    if(write(report, &r, sizeof(r)) != sizeof(r)) _exit(1);
    _exit(0);
}

static bool runone(int count, bool naive, int seconds, runresult &result)
{
    return runplayers(count, seconds, [&](int control, int report) { runserver(control, report, naive, count); },
                      &result, sizeof(result));
}

int main(int argc, char **argv)
{
    int seconds = argc > 1 ? atoi(argv[1]) : 3;
    if(seconds < 1) seconds = 1;
    enet_initialize();
    printf("%d s of play per run; server CPU as a share of one core; bytes per flush\n", seconds);
    printf("%8s %8s %8s %10s %10s %10s %8s\n", "clients", "relay", "cpu %", "buffered", "copied", "relayed", "copy/buf");
    for(int count : { 32, 64, 128 })
    {
        runresult r[2];
        for(int naive = 0; naive < 2; naive++)
        {
            if(!runone(count, naive != 0, seconds, r[naive]))
            {
                fprintf(stderr, "run with %d clients failed\n", count);
                return 1;
            }
            const relaystats &s = r[naive].counts;
            double flushes = s.flushes ? double(s.flushes) : 1;
            printf("%8d %8s %8.1f %10.0f %10.0f %10.0f %8.2f\n", count, naive ? "naive" : "shared",
                   100 * r[naive].cpu / r[naive].seconds, s.buffered / flushes, s.copied / flushes, s.relayed / flushes,
                   s.buffered ? double(s.copied) / double(s.buffered) : 0.0);
        }
        double cpu0 = r[0].cpu / r[0].seconds, cpu1 = r[1].cpu / r[1].seconds;
        double copy0 = r[0].counts.buffered ? double(r[0].counts.copied) / double(r[0].counts.buffered) : 0;
        double copy1 = r[1].counts.buffered ? double(r[1].counts.copied) / double(r[1].counts.buffered) : 0;
        printf("%8d shared/naive: cpu %.2f, copies per buffered byte %.3f\n", count, cpu1 > 0 ? cpu0 / cpu1 : 0.0,
               copy1 > 0 ? copy0 / copy1 : 0.0);
    }
    enet_deinitialize();
    return 0;
}
