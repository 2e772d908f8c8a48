// What the in-process server tests share: joined clients on remote slots
// without a network (and the local player's slot), packets parsed as if
// they had come from them, the server state put back afterwards, and a
// running match of a team mode with its players.
#pragma once

#include "netharness.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "game/protocol/protocol.h"
#include "game/server/server.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Forgets every ban: an address that a test banned (a kick bans it for
// hours) would be refused by the servers of the tests after it in this
// process.
inline void forgetbans()
{
    bannedaddresses.clear();
    clearglobalbans();
    clearservereditpace();
}

struct serverfixture : ::testing::Test
{
    serverstate saved = servstate;
    growarray<clientslot *> taken;

    // A client on a new slot of the type, joined.
    serverclient *joinslot(int type)
    {
        clientslot *s = addclientslot(type);
        taken.add(s);
        serverclient *c = s->info;
        c->number = c->owner = s->number;
        c->joined = true;
        joinedclients.add(c);
        return c;
    }
    // A client on a new remote slot, joined and alive.
    serverclient *joined()
    {
        serverclient *c = joinslot(SLOT_REMOTE);
        c->state.state = CS_ALIVE;
        return c;
    }
    // The slot of the player in this process, joined: what the server sends
    // it reaches this process's client.
    serverclient *joinedlocal() { return joinslot(SLOT_LOCAL); }
    void parse(serverclient *c, const bytes &data, int channel = CHAN_POSITION)
    {
        bytes copy = data;
        databuffer p(copy.data(), int(copy.size()));
        parseclientmessages(c->number, channel, p, 0);
    }
    void TearDown() override
    {
        for(clientslot *s : taken)
        {
            int i = joinedclients.find(s->info);
            if(i >= 0) joinedclients.remove(i);
            freeclientslot(s);
        }
        taken.shrink(0);
        servstate = saved;
        forgetbans();
    }
};

// A match of a team mode on the map of the given name, 100 s into the game
// with ten minutes to go, and its players.
struct servermatchfixture : serverfixture
{
    servertime savedgamemillis = servergamemillis;

    void startmatch(const char *map)
    {
        servergamemillis = 100000;
        servstate.servermillis = 1000;
        servstate.serverlimit = 600000;
        servstate.intermissionend = 0;
        copytext(servstate.mapname, map, sizeof(servstate.mapname));
    }
    // A joined player of the team on the match's map, standing at (x, y, z).
    serverclient *player(const char *team, float x = 500, float y = 500, float z = 0)
    {
        serverclient *c = joined();
        copytext(c->team, team, sizeof(c->team));
        copytext(c->clientmap, servstate.mapname, sizeof(c->clientmap));
        c->state.o[0] = x;
        c->state.o[1] = y;
        c->state.o[2] = z;
        return c;
    }
    // A team mode takes only the two teams: a request for another is refused.
    void expectonlygoodandevil()
    {
        serverclient *c = player("good");
        parse(c, packer().i(msg::teamrequest).s("red").get(), CHAN_MESSAGE);
        EXPECT_STREQ(c->team, "good");
        parse(c, packer().i(msg::teamrequest).s("evil").get(), CHAN_MESSAGE);
        EXPECT_STREQ(c->team, "evil");
    }
    void TearDown() override
    {
        servergamemillis = savedgamemillis;
        serverfixture::TearDown();
    }
};

// The server's own ENet host on a free port of 127.0.0.1, run a frame at a
// time in this process from a fresh server state, and the ENet client
// hosts a test connects to it.
struct loopbackfixture : ::testing::Test
{
    serverstate saved = servstate;

    // Opens the host for up to maxclients clients.
    void openhost(int maxclients = 16)
    {
        enet_initialize();
        ENetAddress a;
        enet_address_set_host(&a, "127.0.0.1");
        a.port = 0;
        serverhost = enet_host_create(&a, maxclients, NUMCHANNELS, 0, 0);
        ASSERT_NE(serverhost, nullptr);
        servstate = serverstate();
    }
    // Drops the server's clients, then destroys the test's client hosts
    // (each peer's host) and the server's own, and forgets the bans.
    template<class peertype> static void closehost(std::vector<peertype *> &peers)
    {
        dropremoteclients(DISC_NONE);
        forgetbans();
        for(peertype *c : peers)
        {
            enet_host_destroy(c->host);
            delete c;
        }
        peers.clear();
        enet_host_destroy(serverhost);
        serverhost = nullptr;
        enet_deinitialize();
    }
    // A client host from the address 127.0.0.n (above 255: 127.0.n/256.n%256),
    // connecting to the server through link; null when the host cannot be made.
    static ENetHost *connectfrom(int n, ENetPeer *&link)
    {
        ENetAddress local, server;
        enet_address_set_host(&local, ("127.0." + std::to_string(n >> 8) + "." + std::to_string(n & 255)).c_str());
        local.port = 0;
        ENetHost *host = enet_host_create(&local, 1, NUMCHANNELS, 0, 0);
        if(!host) return nullptr;
        enet_address_set_host(&server, "127.0.0.1");
        server.port = serverhost->address.port;
        link = enet_host_connect(host, &server, NUMCHANNELS, 0);
        return host;
    }
    // Sends data to the server at once.
    static void sendnow(ENetHost *host, ENetPeer *link, const bytes &data, int channel = CHAN_MESSAGE,
                        bool reliable = true)
    {
        enet_peer_send(link, enet_uint8(channel),
                       enet_packet_create(data.data(), data.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0));
        enet_host_flush(host);
    }
    // One slice of the server and of every client.
    virtual void pump() = 0;
    // Pumps until done holds; false once timeoutms have passed.
    bool waitfor(const std::function<bool()> &done, int timeoutms = 5000)
    {
        using namespace std::chrono;
        steady_clock::time_point until = steady_clock::now() + milliseconds(timeoutms);
        while(!done())
        {
            if(steady_clock::now() > until) return false;
            pump();
            // Polls again shortly rather than spinning.
            std::this_thread::sleep_for(milliseconds(1));
        }
        return true;
    }
};

// Test clients of the server's host, each from its own address 127.0.0.n.
struct loopbackclients : loopbackfixture
{
    std::vector<loopbackpeer *> peers;

    void pump() override
    {
        runserverframe(0, 0);
        servicepeers(peers);
    }
    void send(loopbackpeer *c, const bytes &data) { sendnow(c->host, c->peer, data); }
    // A client from 127.0.0.n, greeted: its number known and the greeting
    // taken from its inbox; null when no greeting came.
    loopbackpeer *connect(int n)
    {
        loopbackpeer *c = new loopbackpeer;
        peers.push_back(c);
        c->host = connectfrom(n, c->peer);
        if(!c->host) return nullptr;
        if(!waitfor([&] { return !c->inbox.empty() || c->gone; }) || c->inbox.empty()) return nullptr;
        reader r(c->inbox.front());
        if(r.i() != msg::serverhello) return nullptr;
        c->cn = r.i();
        c->inbox.clear();
        return c;
    }
    // Connects from 127.0.0.n and asks to join under the name with the
    // password answer; the client once it joined or the server dropped it
    // (gone tells which), null when neither happened.
    loopbackpeer *tryjoin(int n, const char *name, const char *answer = "")
    {
        loopbackpeer *c = connect(n);
        if(!c) return nullptr;
        send(c, packer().i(msg::joinrequest).s(name).i(0).s(answer).s("").s("").get());
        bool done = waitfor([&] {
            serverclient *s = serverclientof(c->cn);
            return c->gone || (s && s->joined);
        });
        return done ? c : nullptr;
    }
    // The client once it joined; null when it was refused.
    loopbackpeer *join(int n, const char *name)
    {
        loopbackpeer *c = tryjoin(n, name);
        return c && !c->gone ? c : nullptr;
    }
    // Whether the packet holds the text as the wire packs it.
    static bool holdstext(const bytes &packet, const std::string &text)
    {
        bytes want = packer().s(text.c_str()).get();
        return std::search(packet.begin(), packet.end(), want.begin(), want.end()) != packet.end();
    }
    // Waits for a packet holding the text (found gets it); the inbox is
    // emptied up to it.
    bool waittext(loopbackpeer *c, const std::string &text, bytes *found = nullptr)
    {
        return waitfor([&] {
            while(!c->inbox.empty())
            {
                bytes b = c->inbox.front();
                c->inbox.pop_front();
                if(holdstext(b, text))
                {
                    if(found) *found = b;
                    return true;
                }
            }
            return false;
        });
    }
};
