// Callers that never join: the game server in this process behind a real
// host on loopback, with test clients on their own 127.0.0.x addresses.
// Such callers hold only a few peers of their address; whoever comes beyond
// that, or beyond the peers, is told "server FULL" at once.
#include "netharness.h"
#include "serverfixture.h"
#include "engine/net/net.h"
#include "game/protocol/protocol.h"
#include "game/server/server.h"

#include <gtest/gtest.h>

struct connectlimits : loopbackclients
{
    int savedmaxclients = maxclients;

    // A server for that many players, with the peers a server keeps above them.
    void openserver(int players)
    {
        maxclients = players;
        openhost(players + RESERVEDPEERS);
        copytext(servstate.mapname, "testmap", sizeof(servstate.mapname));
        servstate.serverlimit = 600000;
    }
    void TearDown() override
    {
        closehost(peers);
        servstate = saved;
        maxclients = savedmaxclients;
    }
    // n connections from 127.0.0.a that send nothing, each once it was
    // greeted or told why not.
    std::vector<loopbackpeer *> silent(int a, int n)
    {
        std::vector<loopbackpeer *> made;
        for(int i = 0; i < n; i++)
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
    reader hello(first->inbox.front());
    ASSERT_EQ(hello.i(), msg::serverhello);
    first->cn = hello.i();
    send(first, packer().i(msg::joinrequest).s("late").i(0).s("").s("").s("").get());
    ASSERT_TRUE(waitfor([&] { return serverclientof(first->cn) && serverclientof(first->cn)->joined; }));
    EXPECT_EQ(held(silent(5, 2)), 1);

    for(int i = 1; i < maxclients; i++) ASSERT_TRUE(join(10 + i, "player")) << i;
    EXPECT_EQ(countclients(), maxclients);
    EXPECT_EQ(toldfull(silent(30, 1)), 1);
}

// The last free peer only answers: with the players' slots taken, and the
// peers above them held by callers, the next caller is told the server is
// full instead of hearing nothing.
TEST_F(connectlimits, acallerbeyondthepeersistoldtheserverisfull)
{
    openserver(2);
    ASSERT_TRUE(join(2, "alice"));
    ASSERT_TRUE(join(3, "bob"));
    std::vector<loopbackpeer *> callers = silent(4, RESERVEDPEERS);
    EXPECT_EQ(held(callers), RESERVEDPEERS - 1);
    EXPECT_EQ(toldfull(callers), 1);
    std::vector<loopbackpeer *> late = silent(6, 1);
    EXPECT_EQ(toldfull(late), 1);
    // One leaving frees a peer for a caller again.
    loopbackpeer *leaving = firstheld(callers);
    ASSERT_TRUE(leaving);
    enet_peer_disconnect(leaving->peer, 0);
    ASSERT_TRUE(waitfor([&] { return leaving->gone; }));
    ASSERT_TRUE(waitfor([&] { return connectingclients.length() == RESERVEDPEERS - 2; }));
    EXPECT_EQ(held(silent(6, 1)), 1);
}
