// Connects that never answer against a dedicated server of the built
// program on loopback. For each flood (none, the peer; 2,000 a second from
// 256 addresses; 2,000 a second from the joining player's own address, on
// ports of its own; 20,000 a second from 256 addresses) it prints the
// server's processor time as a share of one core and against the peer's,
// the slowest of the player's connects (the harness's client from
// 127.0.0.1 tries every 200 ms, greeted or given up after 5 s), the same
// for a player whose link takes 500 ms each way (a relay on 127.0.0.2,
// where the server sees it: a quarter of the flood "from the player's
// address" comes from there), and what
// the flood's callers got back against what they sent, UDP and IP headers
// counted on both ways.
//
//   bench_handshakes [seconds of each flood, default 5]
#include "netharness.h"
#include "engine/net/net.h"

#include "benchclocks.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

enum { UDPIPHEADERS = 28, PLAYERWAITMS = 5000, TRYSPACINGMS = 200, LINKDELAYMS = 500 };

struct floodkind
{
    const char *name;
    int rate;            // connects a second; 0: no flood
    int first, count;    // the sources: 127.0.0.0/8 + first, count of them
};

struct floodresult
{
    double cpushare = 0;
    long long sent = 0, sentbytes = 0, back = 0, backbytes = 0;
    int tries = 0, greeted = 0;
    long long slowestms = 0;
    int slowtries = 0, slowgreeted = 0;    // the player behind the delay
    long long slowestslowms = 0;
};

// One try of a player through the relay: connected and greeted (the
// server's first message) within waitms.
static bool greetedthrough(const delayrelay &relay, int waitms)
{
    ENetHost *host = enet_host_create(nullptr, 1, 3, 0, 0);
    if(!host) return false;
    ENetAddress to = { relay.address(), enet_uint16(relay.port) };
    ENetPeer *peer = enet_host_connect(host, &to, 3, 0);
    long long until = nowms() + waitms;
    bool greeted = false;
    ENetEvent ev;
    while(peer && !greeted && nowms() < until)
    {
        if(enet_host_service(host, &ev, 5) <= 0) continue;
        if(ev.type == ENET_EVENT_TYPE_RECEIVE)
        {
            greeted = true;
            enet_packet_destroy(ev.packet);
        }
        else if(ev.type == ENET_EVENT_TYPE_DISCONNECT) break;
    }
    if(peer) enet_peer_disconnect_now(peer, 0);
    enet_host_destroy(host);
    return greeted;
}

// The flood's callers: sockets of their own addresses, sending at the rate
// and reading every reply, until stopped.
struct flood
{
    std::vector<std::unique_ptr<loopbacksocket>> sockets;
    std::atomic<bool> sending{ true }, reading{ true };
    std::atomic<long long> sent{ 0 }, sentbytes{ 0 }, back{ 0 }, backbytes{ 0 };
    std::thread sender, reader;

    flood(const floodkind &k, int port)
    {
        for(int i = 0; i < k.count; i++) sockets.emplace_back(new loopbacksocket(k.first + i));
        if(!k.rate) return;
        sender = std::thread([this, k, port] {
            sockaddr_in to = {};
            to.sin_family = AF_INET;
            to.sin_port = htons(uint16_t(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            long long start = nowms(), n = 0;
            while(sending)
            {
                long long due = (nowms() - start) * k.rate / 1000;
                for(; n < due; n++)
                {
                    bytes d = connectdatagram(enet_uint32(n + 1));
                    int s = sockets[size_t(n) % sockets.size()]->s;
                    if(sendto(s, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)) > 0)
                    {
                        sent++;
                        sentbytes += long(d.size()) + UDPIPHEADERS;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        reader = std::thread([this] {
            std::vector<pollfd> fds;
            for(auto &s : sockets) fds.push_back({ s->s, POLLIN, 0 });
            uchar buf[2048];
            while(reading)
            {
                if(poll(fds.data(), fds.size(), 50) <= 0) continue;
                for(pollfd &p : fds)
                    for(ssize_t n; (p.revents & POLLIN) && (n = recv(p.fd, buf, sizeof(buf), MSG_DONTWAIT)) >= 0;)
                    {
                        back++;
                        backbytes += n + UDPIPHEADERS;
                    }
            }
        });
    }
    // Stops sending, and reading once the server has given its callers up
    // (3.4 s after their connects).
    void stop()
    {
        sending = false;
        if(sender.joinable()) sender.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(HANDSHAKETIMEOUT + 600));
        reading = false;
        if(reader.joinable()) reader.join();
    }
};

static bool runflood(const floodkind &k, int seconds, floodresult &r)
{
    testserver server;
    if(!server.start({})) return false;
    flood f(k, server.port);
    delayrelay relay(2, server.port, LINKDELAYMS);
    // The places fill before the player tries.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    double cpu = cpuseconds(server.pid);
    long long start = nowms();
    while(nowms() - start < seconds * 1000LL)
    {
        long long t = nowms();
        testclient player;
        bool in = player.connect(server.port, PLAYERWAITMS) && !player.receive(PLAYERWAITMS).empty();
        r.tries++;
        if(in) r.greeted++;
        r.slowestms = std::max(r.slowestms, nowms() - t);
        if(player.peer) enet_peer_disconnect_now(player.peer, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(TRYSPACINGMS));
    }
    long long slowstart = nowms();
    while(nowms() - slowstart < std::max(seconds, 6) * 1000LL)
    {
        long long t = nowms();
        bool in = greetedthrough(relay, PLAYERWAITMS + 4 * LINKDELAYMS);
        r.slowtries++;
        if(in) r.slowgreeted++;
        r.slowestslowms = std::max(r.slowestslowms, nowms() - t);
        std::this_thread::sleep_for(std::chrono::milliseconds(TRYSPACINGMS));
    }
    r.cpushare = (cpuseconds(server.pid) - cpu) / ((nowms() - start) / 1000.0);
    f.stop();
    r.sent = f.sent;
    r.sentbytes = f.sentbytes;
    r.back = f.back;
    r.backbytes = f.backbytes;
    return true;
}

int main(int argc, char **argv)
{
    int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const floodkind kinds[] = {
        { "no flood (the peer)", 0, 0, 0 },
        { "2000/s from 256 addresses", 2000, 256 * 4, 256 },
        { "2000/s from the player's address", 2000, 1, 4 },
        { "20000/s from 256 addresses", 20000, 256 * 4, 256 },
    };
    double peer = 0;
    bool ok = true;
    for(const floodkind &k : kinds)
    {
        floodresult r;
        if(!runflood(k, seconds, r))
        {
            printf("%-34s the server did not start\n", k.name);
            fflush(stdout);
            ok = false;
            continue;
        }
        if(!k.rate) peer = r.cpushare;
        printf("%-34s server %5.1f%% of a core (%5.1f times the peer); player greeted %d of %d, slowest %lld ms",
               k.name, 100 * r.cpushare, peer > 0 ? r.cpushare / peer : 0.0, r.greeted, r.tries, r.slowestms);
        printf("; %d ms away: greeted %d of %d, slowest %lld ms", int(LINKDELAYMS), r.slowgreeted, r.slowtries,
               r.slowestslowms);
        if(k.rate)
            printf("; back %.2f times what was sent (%lld datagrams for %lld)", double(r.backbytes) / double(r.sentbytes),
                   r.back, r.sent);
        printf("\n");
        // Before the next server's fork, which would print it again.
        fflush(stdout);
        if(r.greeted < r.tries || (k.rate <= 2000 && r.slowgreeted < r.slowtries)) ok = false;
    }
    return ok ? 0 : 1;
}
