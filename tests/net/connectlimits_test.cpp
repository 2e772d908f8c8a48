// Callers that never join: the game server in this process behind its
// real host on loopback, with test clients on their own 127.0.0.x
// addresses. Such callers hold only a few peers of their address; whoever
// comes beyond that is told the address is busy at once, and beyond the
// peers that the server is full. Callers that send ENet's connect command
// and never answer the verify hold peers in their handshake, the oldest
// giving its place to the newest, only for a while, and get back little.
#include "netharness.h"
#include "serverfixture.h"
#include "engine/net/net.h"
#include "engine/script/script.h"
#include "game/protocol/protocol.h"
#include "game/server/server.h"

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

// A caller from 127.0.0.n that sends ENet's connect command and never
// answers, as one that forges its address would.
struct halfopencaller : loopbacksocket
{
    enet_uint32 nextid = 1;

    long long sentbytes = 0, backbytes = 0;   // UDP and IP headers counted
    int backdatagrams = 0;

    explicit halfopencaller(int n) : loopbacksocket(n) {}
    // count connect commands to the port on 127.0.0.1, each a connection of
    // its own; with again, count copies of the last one sent.
    void connect(int port, int count, bool again = false)
    {
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for(int i = 0; i < count; i++)
        {
            bytes datagram = connectdatagram(again ? nextid - 1 : nextid++);
            if(sendto(s, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)) > 0)
                sentbytes += long(datagram.size()) + UDPIPHEADERS;
        }
    }
    // Takes what the server sent back so far.
    void readreplies()
    {
        uchar buf[2048];
        for(ssize_t n; (n = recv(s, buf, sizeof(buf), MSG_DONTWAIT)) >= 0;)
        {
            backdatagrams++;
            backbytes += n + UDPIPHEADERS;
        }
    }
    static const int UDPIPHEADERS = 28;
};

// Callers from count addresses from 127.0.0.first on.
static std::vector<std::unique_ptr<halfopencaller>> halfopencallers(int first, int count)
{
    std::vector<std::unique_ptr<halfopencaller>> made;
    for(int i = 0; i < count; i++) made.emplace_back(new halfopencaller(first + i));
    return made;
}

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
    // Run in every slice as well, while set.
    std::function<void()> during;

    void pump() override
    {
        if(clockrunning) clockrunning();
        if(during) during();
        loopbackclients::pump();
    }
    void TearDown() override
    {
        during = nullptr;
        clockrunning = nullptr;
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
    static int told(const std::vector<loopbackpeer *> &made, int reason)
    {
        int n = 0;
        for(loopbackpeer *c : made) if(c->gone && c->reason == reason) n++;
        return n;
    }
    static int toldfull(const std::vector<loopbackpeer *> &made) { return told(made, DISC_MAXCLIENTS); }
    static int toldbusy(const std::vector<loopbackpeer *> &made) { return told(made, DISC_ADDRESSBUSY); }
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
    // The server's peers in their handshake.
    static int handshakesheld()
    {
        int count = 0;
        for(size_t i = 0; i < serverhost->peerCount; i++) if(inhandshake(&serverhost->peers[i])) count++;
        return count;
    }
    // The server's clock runs with the real one from now on, as the
    // dedicated loop's does.
    void runserverclock()
    {
        long long start = serverelapsedmillis = 1000000;
        auto t0 = std::chrono::steady_clock::now();
        clockrunning = [start, t0] {
            using namespace std::chrono;
            serverelapsedmillis = start + duration_cast<milliseconds>(steady_clock::now() - t0).count();
        };
    }
    std::function<void()> clockrunning;
    // A caller from 127.0.0.from through the relay, greeted by the server
    // within boundms: its number known, the greeting taken; null when no
    // greeting came.
    loopbackpeer *greetedthrough(const delayrelay &relay, int from, int boundms)
    {
        loopbackpeer *c = new loopbackpeer;
        peers.push_back(c);
        ENetAddress local, to;
        enet_address_set_host(&local, ("127.0.0." + std::to_string(from)).c_str());
        local.port = 0;
        c->host = enet_host_create(&local, 1, NUMCHANNELS, 0, 0);
        if(!c->host) return nullptr;
        to.host = relay.address();
        to.port = enet_uint16(relay.port);
        c->peer = enet_host_connect(c->host, &to, NUMCHANNELS, 0);
        if(!waitfor([&] { return !c->inbox.empty() || c->gone; }, boundms) || c->inbox.empty()) return nullptr;
        reader r(c->inbox.front());
        if(r.i() != msg::serverhello) return nullptr;
        c->cn = r.i();
        c->inbox.clear();
        return c;
    }
    // The server lets the greeted caller go at once.
    void letgo(loopbackpeer *c)
    {
        dropclient(c->cn, DISC_NONE);
        enet_peer_reset(c->peer);
    }
    // count connects from the callers in turn, a few at a time, each read by the server.
    bool floodconnects(std::vector<std::unique_ptr<halfopencaller>> &callers, int count)
    {
        for(int sent = 0; sent < count;)
        {
            enet_uint32 before = serverhost->totalReceivedPackets;
            int n = std::min(count - sent, 64);
            for(int i = 0; i < n; i++, sent++) callers[size_t(sent) % callers.size()]->connect(serverhost->address.port, 1);
            if(!readdatagrams(before, n)) return false;
        }
        return true;
    }
    // Runs the server until it has read that many more datagrams.
    bool readdatagrams(enet_uint32 before, int n)
    {
        return waitfor([&] { return serverhost->totalReceivedPackets - before >= enet_uint32(n); });
    }
};

// 24 callers from one address hold MAXCONNECTINGPERADDRESS peers of an
// 8-player server and the others are told their address is busy; one of them
// joining makes room for another. Players from elsewhere fill every slot
// beside them, and the next is told the server is full.
TEST_F(connectlimits, silentcallersfromoneaddressleavethepeerstotheplayers)
{
    openserver(8);
    std::vector<loopbackpeer *> callers = silent(5, 24);
    EXPECT_EQ(held(callers), MAXCONNECTINGPERADDRESS);
    EXPECT_EQ(toldbusy(callers), 24 - MAXCONNECTINGPERADDRESS);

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
// hearing nothing (one beyond its address's callers, that its address is busy).
TEST_F(connectlimits, acallerbeyondthepeersistoldtheserverisfull)
{
    openserver(2);
    ASSERT_TRUE(join(2, "alice"));
    ASSERT_TRUE(join(3, "bob"));
    std::vector<loopbackpeer *> callers = silent(4, MAXCONNECTINGPERADDRESS + 1);
    EXPECT_EQ(held(callers), MAXCONNECTINGPERADDRESS);
    EXPECT_EQ(toldbusy(callers), 1);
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

// Four players behind one address who connect at once all join an empty
// server; a fifth is told that too many are connecting from its address,
// and joins when it tries again after them.
TEST_F(connectlimits, ahouseholdthatconnectsatoncejoins)
{
    openserver(8);
    std::vector<loopbackpeer *> household = silent(7, 5);
    ASSERT_EQ(held(household), 4);
    ASSERT_EQ(toldbusy(household), 1);
    household.erase(std::remove_if(household.begin(), household.end(), [](loopbackpeer *c) { return c->gone; }),
                    household.end());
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
    EXPECT_TRUE(join(7, "fifth"));
    EXPECT_EQ(countclients(), 5);
}

// 16 connect commands from one address, renewed every HANDSHAKETIMEOUT ms
// of the server's clock for ten rounds, that never answer: each round's
// hold their places only until the server's time-out, and a player from
// another address joins at every try.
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
        EXPECT_LE(handshakesfrom(50), 16);
        loopbackpeer *player = join(60 + round, "player");
        ASSERT_TRUE(player);
        enet_peer_disconnect(player->peer, 0);
        ASSERT_TRUE(waitfor([&] { return player->gone && !countclients(); }));
        serverelapsedmillis += HANDSHAKETIMEOUT;
    }
    // Given up once they have lasted the handshake's time.
    serverelapsedmillis += HANDSHAKETIMEOUT;
    pump();
    serverelapsedmillis += 1;
    pump();
    EXPECT_EQ(handshakesfrom(50), 0);
}

// Callers that never answer fill every place for handshakes: the next
// connect, from whatever address, takes the place of the oldest; a copy of
// a connect the server holds takes none; and a player still joins.
TEST_F(connectlimits, aconnectthatfindseveryplacetakentakestheoldest)
{
    openserver(8);
    halfopencaller first(100);
    ASSERT_GE(first.s, 0);
    enet_uint32 before = serverhost->totalReceivedPackets;
    first.connect(serverhost->address.port, 1);
    ASSERT_TRUE(readdatagrams(before, 1));
    std::vector<std::unique_ptr<halfopencaller>> others = halfopencallers(101, 64);
    ASSERT_TRUE(floodconnects(others, MAXHANDSHAKES - 1));
    EXPECT_EQ(handshakesheld(), MAXHANDSHAKES);
    EXPECT_EQ(handshakesfrom(100), 1);

    before = serverhost->totalReceivedPackets;
    others.back()->connect(serverhost->address.port, 3, true);
    ASSERT_TRUE(readdatagrams(before, 3));
    EXPECT_EQ(handshakesfrom(100), 1);

    halfopencaller late(200);
    before = serverhost->totalReceivedPackets;
    late.connect(serverhost->address.port, 1);
    ASSERT_TRUE(readdatagrams(before, 1));
    EXPECT_EQ(handshakesfrom(100), 0);
    EXPECT_EQ(handshakesfrom(200), 1);
    EXPECT_EQ(handshakesheld(), MAXHANDSHAKES);
    EXPECT_TRUE(join(201, "player"));
}

// While connects that never answer come in every slice, more than the
// places for handshakes hold, a player joins at each of four tries: from
// many addresses, from a few, and from the player's own address (another
// port), as one that forges the player's address sends them.
TEST_F(connectlimits, aplayerjoinsthroughconnectsthatneveranswer)
{
    const struct { const char *name; int first, count; } floods[] = {
        { "many addresses", 1000, 256 },
        { "four addresses", 60, 4 },
        { "the player's own address", 40, 1 },
    };
    openserver(8);
    for(const auto &flood : floods)
    {
        SCOPED_TRACE(flood.name);
        std::vector<std::unique_ptr<halfopencaller>> callers = halfopencallers(flood.first, flood.count);
        for(auto &c : callers) ASSERT_GE(c->s, 0);
        ASSERT_TRUE(floodconnects(callers, MAXHANDSHAKES));
        size_t next = 0;
        during = [&] {
            for(int i = 0; i < 16; i++) callers[next++ % callers.size()]->connect(serverhost->address.port, 1);
        };
        for(int attempt = 0; attempt < 4; attempt++)
        {
            SCOPED_TRACE(attempt);
            ASSERT_EQ(handshakesheld(), MAXHANDSHAKES);
            loopbackpeer *player = join(40, "player");
            ASSERT_TRUE(player);
            enet_peer_disconnect(player->peer, 0);
            ASSERT_TRUE(waitfor([&] { return player->gone && !countclients(); }));
        }
        during = nullptr;
    }
}

// Callers that never answer, 4 connects from each of 64 addresses, are
// each sent the verify at most three times and then given up by ENet (the
// server's own clock stands still here): in all they get back at most
// three times the bytes they sent, UDP and IP headers counted.
TEST_F(connectlimits, callersthatneveranswergetbacklittle)
{
    openserver(8);
    std::vector<std::unique_ptr<halfopencaller>> callers = halfopencallers(300, 64);
    for(auto &c : callers) ASSERT_GE(c->s, 0);
    ASSERT_TRUE(floodconnects(callers, 256));
    during = [&] { for(auto &c : callers) c->readreplies(); };
    EXPECT_TRUE(waitfor([&] { return handshakesheld() == 0; }));
    // What came after the last was given up.
    during();
    long long sent = 0, back = 0;
    int datagrams = 0;
    for(auto &c : callers)
    {
        sent += c->sentbytes;
        back += c->backbytes;
        datagrams += c->backdatagrams;
    }
    EXPECT_GE(datagrams, 256);
    EXPECT_LE(datagrams, 3 * 256);
    EXPECT_LE(back, 3 * sent);
    printf("never-answered connects: %lld bytes sent, %lld back (%.2f times) in %d datagrams\n", sent, back,
           double(back) / double(sent), datagrams);
}

// A caller whose link takes long both ways, or loses the server's first
// verify, is greeted at every try: the server keeps its place until its
// answer comes (a round trip of 3 s; 1.5 s once the first verify is lost).
TEST_F(connectlimits, acalleronalonglinkjoinsateverytry)
{
    const struct { const char *name; int delayms; bool losefirst; } links[] = {
        { "750 ms each way", 750, false },
        { "1,500 ms each way", 1500, false },
        { "750 ms each way, the first verify lost", 750, true },
    };
    openserver(8);
    runserverclock();
    int relayaddress = 70;
    for(const auto &link : links)
    {
        SCOPED_TRACE(link.name);
        delayrelay relay(relayaddress++, serverhost->address.port, link.delayms);
        ASSERT_GT(relay.port, 0);
        relay.dropfirstreply = link.losefirst;
        for(int attempt = 0; attempt < 2; attempt++)
        {
            SCOPED_TRACE(attempt);
            int dropped = relay.dropped;
            loopbackpeer *player = greetedthrough(relay, 80, 8 * link.delayms + 3000);
            ASSERT_TRUE(player);
            if(link.losefirst)
            {
                EXPECT_EQ(relay.dropped, dropped + 1);
            }
            letgo(player);
        }
    }
}

// While never-answered connects come at 2,000 a second, from many
// addresses or from the address the server sees the player at, a player
// whose link takes 500 ms each way is greeted at every try.
TEST_F(connectlimits, aplayerwithaslowlinkjoinsthroughconnectsthatneveranswer)
{
    const struct { const char *name; int first, count; } floods[] = {
        { "many addresses", 1024, 256 },
        { "the player's own address", 90, 1 },
    };
    openserver(8);
    runserverclock();
    delayrelay relay(90, serverhost->address.port, 500);
    ASSERT_GT(relay.port, 0);
    for(const auto &flood : floods)
    {
        SCOPED_TRACE(flood.name);
        std::vector<std::unique_ptr<halfopencaller>> callers = halfopencallers(flood.first, flood.count);
        for(auto &c : callers) ASSERT_GE(c->s, 0);
        auto t0 = std::chrono::steady_clock::now();
        long long sent = 0;
        during = [&] {
            using namespace std::chrono;
            long long due = duration_cast<milliseconds>(steady_clock::now() - t0).count() * 2;
            for(; sent < due; sent++) callers[size_t(sent) % callers.size()]->connect(serverhost->address.port, 1);
        };
        ASSERT_TRUE(waitfor([] { return handshakecount() >= MAXHANDSHAKES; }, 20000))
            << handshakecount() << " held, " << sent << " sent, " << serverhost->totalReceivedPackets << " read";
        for(int attempt = 0; attempt < 3; attempt++)
        {
            SCOPED_TRACE(attempt);
            loopbackpeer *player = greetedthrough(relay, 91, 8000);
            ASSERT_TRUE(player);
            letgo(player);
            EXPECT_EQ(handshakecount(), MAXHANDSHAKES);
        }
        during = nullptr;
    }
}

// A player who answered has ENet's own time-outs again: a link that stalls
// for 6 s (the relay holds every datagram while the server goes on sending)
// leaves him in the game, where the short wait for a caller in its
// handshake would have dropped him.
TEST_F(connectlimits, ajoinedplayerwhoselinkstallsisnotdropped)
{
    openserver(8);
    runserverclock();
    delayrelay relay(95, serverhost->address.port, 750);
    ASSERT_GT(relay.port, 0);
    loopbackpeer *player = greetedthrough(relay, 96, 10000);
    ASSERT_TRUE(player);
    send(player, packer().i(msg::joinrequest).s("slow").i(0).s("").s("").s("").get());
    ASSERT_TRUE(waitfor([&] { return serverclientof(player->cn) && serverclientof(player->cn)->joined; }, 10000));
    relay.holding = true;
    auto last = std::chrono::steady_clock::now();
    during = [&] {
        // Something reliable for him every 100 ms.
        if(std::chrono::steady_clock::now() - last < std::chrono::milliseconds(100)) return;
        last = std::chrono::steady_clock::now();
        sendformatted(player->cn, CHAN_MESSAGE, "ris", msg::servertext, "still there?");
    };
    ASSERT_FALSE(waitfor([&] { return !serverclientof(player->cn) || player->gone; }, 6000));
    during = nullptr;
    relay.holding = false;
    int before = relay.returned;
    EXPECT_TRUE(waitfor([&] { return relay.returned > before && !player->inbox.empty(); }, 10000));
    EXPECT_TRUE(serverclientof(player->cn));
    EXPECT_FALSE(player->gone);
}

// The host shows ENet (which walks them at every service) only its peers
// up to the last one in use: the slots' and the reserved ones on an idle
// server, more while callers hold places, as few again once they have been
// let go; and players join all along.
TEST_F(connectlimits, enetseesonlythepeersinuse)
{
    openserver(8);
    const size_t fewest = size_t(maxclients + RESERVEDPEERS);
    EXPECT_EQ(serverhost->peerCount, fewest);
    serverelapsedmillis = 1000000;
    loopbackpeer *first = join(470, "first");
    ASSERT_TRUE(first);
    std::vector<std::unique_ptr<halfopencaller>> callers = halfopencallers(400, 64);
    for(auto &c : callers) ASSERT_GE(c->s, 0);
    ASSERT_TRUE(floodconnects(callers, 500));
    EXPECT_EQ(handshakesheld(), 500);
    EXPECT_EQ(serverhost->peerCount, size_t(501));
    // One joining now takes the next peer.
    loopbackpeer *second = join(471, "second");
    ASSERT_TRUE(second);
    EXPECT_EQ(serverhost->peerCount, size_t(502));
    serverelapsedmillis += HANDSHAKETIMEOUT;
    pump();
    EXPECT_EQ(handshakesheld(), 0);
    // The second player holds the last peer until he leaves.
    EXPECT_EQ(serverhost->peerCount, size_t(502));
    enet_peer_disconnect(second->peer, 0);
    ASSERT_TRUE(waitfor([&] { return second->gone && serverhost->peerCount == fewest; }));
    EXPECT_TRUE(serverclientof(first->cn));
    EXPECT_TRUE(join(472, "third"));
}
