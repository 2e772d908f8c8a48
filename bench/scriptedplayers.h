// The players the server benchmarks drive: test clients of their own, one
// on each loopback address from 127.0.1.2 on, that join a server run in a
// child process and then send a position every 33 ms and a line of chat
// every second, each in turn, for the seconds of the run.
#pragma once
#include "engine/net/net.h"
#include "foundation/wire.h"
#include "game/protocol/protocol.h"
#include "benchclocks.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// Runs a server in a child process (runserver(control, report): it writes
// its port to report, plays once control says "g", and writes what it
// measured, resultsize bytes, to report once control says "s"), joins
// count players to it and plays them for the seconds; result gets what the
// server wrote. False when the server or a player did not come.
template<class serve> bool runplayers(int count, int seconds, serve &&runserver, void *result, size_t resultsize)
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
        runserver(control[0], report[1]);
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
    bool ok = read(report[0], result, resultsize) == ssize_t(resultsize);
    waitpid(pid, nullptr, 0);
    for(scriptedclient &c : clients) enet_host_destroy(c.host);
    close(control[1]);
    close(report[0]);
    return ok;
}
