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

static bool runone(int count, bool naive, int seconds, runresult &result)
{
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
        runserver(control[0], report[1], naive, count);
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
