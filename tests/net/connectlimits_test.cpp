// Callers that never join: the game server in this process behind its
// real host on loopback, with test clients on their own 127.0.0.x
// addresses. Such callers hold only a few peers of their address; whoever
// comes beyond that, or beyond the peers, is told "server FULL" at once.
// Callers that send ENet's connect command and never answer the verify
// hold peers in their handshake: few of one address, and only for a while.
#include "netharness.h"
#include "serverfixture.h"
#include "engine/net/net.h"
#include "engine/script/script.h"
#include "game/protocol/protocol.h"
#include "game/server/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

// A caller from 127.0.0.n that sends ENet's connect command and never
// answers, as one that forges its address would.
struct halfopencaller : loopbacksocket
{
    enet_uint32 nextid = 1;

    explicit halfopencaller(int n) : loopbacksocket(n) {}
    // count connect commands to the port on 127.0.0.1, each a connection of its own.
    void connect(int port, int count)
    {
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for(int i = 0; i < count; i++)
        {
            ENetProtocolHeader header = {};
            header.peerID = ENET_HOST_TO_NET_16(ENET_PROTOCOL_MAXIMUM_PEER_ID | ENET_PROTOCOL_HEADER_FLAG_SENT_TIME);
            ENetProtocolConnect c = {};
            c.header.command = ENET_PROTOCOL_COMMAND_CONNECT | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE;
            c.header.channelID = 0xFF;
            c.header.reliableSequenceNumber = ENET_HOST_TO_NET_16(1);
            c.incomingSessionID = c.outgoingSessionID = 0xFF;
            c.mtu = ENET_HOST_TO_NET_32(ENET_HOST_DEFAULT_MTU);
            c.windowSize = ENET_HOST_TO_NET_32(ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE);
            c.channelCount = ENET_HOST_TO_NET_32(NUMCHANNELS);
            c.packetThrottleInterval = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_INTERVAL);
            c.packetThrottleAcceleration = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_ACCELERATION);
            c.packetThrottleDeceleration = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_DECELERATION);
            c.connectID = ENET_HOST_TO_NET_32(nextid++);
            uchar datagram[sizeof(header) + sizeof(c)];
            memcpy(datagram, &header, sizeof(header));
            memcpy(datagram + sizeof(header), &c, sizeof(c));
            sendto(s, datagram, sizeof(datagram), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to));
        }
    }
};

struct connectlimits : loopbackclients
{
    int savedmaxclients = maxclients;
    long long savedelapsed = serverelapsedmillis;

    // The server's own host for that many players, bound on 127.0.0.1 as
    // the program binds it.
    void openserver(int players)
    {
        enet_initialize();
        maxclients = players;
        setstringvar("serverip", "127.0.0.1");
        std::mt19937 rng{ unsigned(getpid()) };
        for(int attempt = 0; attempt < 20 && !serverhost; attempt++)
        {
            setintvar("serverport", 20000 + int(rng() % 20000) * 2);
            setupserverhost(false);
        }
        ASSERT_TRUE(serverhost);
        servstate = serverstate();
        copytext(servstate.mapname, "testmap", sizeof(servstate.mapname));
        servstate.serverlimit = 600000;
    }
    void TearDown() override
    {
        closehost(peers);
        closeinfosockets();
        setstringvar("serverip", "");
        setintvar("serverport", 0);
        servstate = saved;
        maxclients = savedmaxclients;
        serverelapsedmillis = savedelapsed;
    }
    // A connection from each address that sends nothing, once each was
    // greeted or told why not.
    std::vector<loopbackpeer *> silentfrom(const std::vector<int> &addresses)
    {
        std::vector<loopbackpeer *> made;
        for(int a : addresses)
        {
            loopbackpeer *c = new loopbackpeer;
            peers.push_back(c);
            made.push_back(c);
            c->host = connectfrom(a, c->peer);
        }
        EXPECT_TRUE(waitfor([&] {
            for(loopbackpeer *c : made) if(!c->gone && c->inbox.empty()) return false;
            return true;
        }));
        return made;
    }
    // n such connections from 127.0.0.a.
    std::vector<loopbackpeer *> silent(int a, int n) { return silentfrom(std::vector<int>(size_t(n), a)); }
    static int held(const std::vector<loopbackpeer *> &made)
    {
        int n = 0;
        for(loopbackpeer *c : made) if(!c->gone) n++;
        return n;
    }
    static loopbackpeer *firstheld(const std::vector<loopbackpeer *> &made)
    {
        for(loopbackpeer *c : made) if(!c->gone) return c;
        return nullptr;
    }
    static int toldfull(const std::vector<loopbackpeer *> &made)
    {
        int n = 0;
        for(loopbackpeer *c : made) if(c->gone && c->reason == DISC_MAXCLIENTS) n++;
        return n;
    }
    // The server's peers in their handshake with callers of 127.0.0.n.
    static int handshakesfrom(int n)
    {
        int count = 0;
        for(size_t i = 0; i < serverhost->peerCount; i++)
        {
            const ENetPeer &p = serverhost->peers[i];
            if(p.address.host == htonl(0x7F000000u | uint(n)) && p.state != ENET_PEER_STATE_DISCONNECTED &&
               p.state != ENET_PEER_STATE_CONNECTED)
                count++;
        }
        return count;
    }
    // Runs the server until it has read that many more datagrams.
    bool readdatagrams(enet_uint32 before, int n)
    {
        return waitfor([&] { return serverhost->totalReceivedPackets - before >= enet_uint32(n); });
    }
};

// 24 callers from one address hold MAXCONNECTINGPERADDRESS peers of an
// 8-player server and the others are told the server is full; one of them
// joining makes room for another. Players from elsewhere fill every slot
// beside them, and the next is told the server is full.
TEST_F(connectlimits, silentcallersfromoneaddressleavethepeerstotheplayers)
{
    openserver(8);
    std::vector<loopbackpeer *> callers = silent(5, 24);
    EXPECT_EQ(held(callers), MAXCONNECTINGPERADDRESS);
    EXPECT_EQ(toldfull(callers), 24 - MAXCONNECTINGPERADDRESS);

    loopbackpeer *first = firstheld(callers);
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->inbox.empty());
    reader hello(first->inbox.front());
    ASSERT_EQ(hello.i(), msg::serverhello);
    first->cn = hello.i();
    send(first, packer().i(msg::joinrequest).s("late").i(0).s("").s("").s("").get());
    ASSERT_TRUE(waitfor([&] { return serverclientof(first->cn) && serverclientof(first->cn)->joined; }));
    EXPECT_EQ(held(silent(5, 2)), 1);

    for(int i = 1; i < maxclients; i++) ASSERT_TRUE(join(10 + i, "player")) << i;
    EXPECT_EQ(countclients(), maxclients);
    // The reserved peers beyond that one address's callers: one more.
    std::vector<loopbackpeer *> late = silent(30, 2);
    EXPECT_EQ(held(late), RESERVEDPEERS - MAXCONNECTINGPERADDRESS);
    EXPECT_EQ(toldfull(late), 2 - (RESERVEDPEERS - MAXCONNECTINGPERADDRESS));
}

// With the players' slots taken and the reserved peers held by callers of
// two addresses, the next caller is told the server is full instead of
// hearing nothing.
TEST_F(connectlimits, acallerbeyondthepeersistoldtheserverisfull)
{
    openserver(2);
    ASSERT_TRUE(join(2, "alice"));
    ASSERT_TRUE(join(3, "bob"));
    std::vector<loopbackpeer *> callers = silent(4, MAXCONNECTINGPERADDRESS + 1);
    EXPECT_EQ(held(callers), MAXCONNECTINGPERADDRESS);
    EXPECT_EQ(toldfull(callers), 1);
    std::vector<loopbackpeer *> others = silent(5, RESERVEDPEERS - MAXCONNECTINGPERADDRESS);
    EXPECT_EQ(held(others), RESERVEDPEERS - MAXCONNECTINGPERADDRESS);
    std::vector<loopbackpeer *> late = silent(6, 1);
    EXPECT_EQ(toldfull(late), 1);
    // One leaving frees a peer for a caller again.
    loopbackpeer *leaving = firstheld(callers);
    ASSERT_TRUE(leaving);
    enet_peer_disconnect(leaving->peer, 0);
    ASSERT_TRUE(waitfor([&] { return leaving->gone; }));
    ASSERT_TRUE(waitfor([&] { return connectingclients.length() == RESERVEDPEERS - 1; }));
    EXPECT_EQ(held(silent(6, 1)), 1);
}

// At the most players a server takes, every client number is in use: the
// next caller still finds a peer and is told the server is full.
TEST_F(connectlimits, acallertoaserverofthemostplayersistolditisfull)
{
    openserver(MAXSERVERPEERS);
    for(int first = 0; first < MAXSERVERPEERS; first += 16)
    {
        std::vector<int> addresses;
        for(int i = first; i < first + 16; i++) addresses.push_back(256 + i);
        ASSERT_EQ(held(silentfrom(addresses)), 16) << first;
    }
    std::vector<loopbackpeer *> late = silent(9, 1);
    EXPECT_EQ(toldfull(late), 1);
}

// Four players behind one address who connect at once all join an empty server.
TEST_F(connectlimits, ahouseholdthatconnectsatoncejoins)
{
    openserver(8);
    std::vector<loopbackpeer *> household = silent(7, 4);
    ASSERT_EQ(held(household), 4);
    for(loopbackpeer *c : household)
    {
        ASSERT_FALSE(c->inbox.empty());
        reader hello(c->inbox.front());
        ASSERT_EQ(hello.i(), msg::serverhello);
        c->cn = hello.i();
        send(c, packer().i(msg::joinrequest).s("family").i(0).s("").s("").s("").get());
    }
    EXPECT_TRUE(waitfor([&] {
        for(loopbackpeer *c : household) if(!serverclientof(c->cn) || !serverclientof(c->cn)->joined) return false;
        return true;
    }));
    EXPECT_EQ(countclients(), 4);
}

// 16 connect commands from one address, renewed every 2 s for 20 s, that
// never answer: they hold at most MAXHANDSHAKESPERADDRESS peers, and a
// player from another address joins at every try.
TEST_F(connectlimits, halfopenhandshakesleavetheserveropen)
{
    openserver(8);
    serverelapsedmillis = 1000000;
    halfopencaller flood(50);
    ASSERT_GE(flood.s, 0);
    for(int round = 0; round < 10; round++)
    {
        SCOPED_TRACE(round);
        enet_uint32 before = serverhost->totalReceivedPackets;
        flood.connect(serverhost->address.port, 16);
        ASSERT_TRUE(readdatagrams(before, 16));
        EXPECT_GT(handshakesfrom(50), 0);
        EXPECT_LE(handshakesfrom(50), MAXHANDSHAKESPERADDRESS);
        loopbackpeer *player = join(60 + round, "player");
        ASSERT_TRUE(player);
        enet_peer_disconnect(player->peer, 0);
        ASSERT_TRUE(waitfor([&] { return player->gone && !countclients(); }));
        serverelapsedmillis += 2000;
    }
    // Given up once they have lasted the handshake's time.
    serverelapsedmillis += HANDSHAKETIMEOUT;
    pump();
    serverelapsedmillis += 1;
    pump();
    EXPECT_EQ(handshakesfrom(50), 0);
}
