// The pace of edits by address: a client that leaves and comes back from the
// same address finds its pace as it left it, an address whose client was
// dropped past its pace is refused for a while, its joins answered
// "overflow", and so is one whose client left just after an edit, for a few
// seconds, while other addresses join and edit at their own pace.
#include "netharness.h"
#include "serverfixture.h"
#include "engine/editor/editor.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "game/protocol/protocol.h"
#include "game/server/server.h"

#include <gtest/gtest.h>

namespace
{
struct editpaceaddress : loopbackclients
{
    servertime savedelapsed = serverelapsedmillis;
    void SetUp() override
    {
        openhost();
        copytext(servstate.mapname, "testmap", sizeof(servstate.mapname));
        servstate.serverlimit = 600000;
        while(!m_edit(servstate.mode)) servstate.mode++;
        serverelapsedmillis = 100000;
    }
    void TearDown() override
    {
        closehost(peers);
        servstate = saved;
        serverelapsedmillis = savedelapsed;
    }
    // A texture on the whole of a world of 1024 at grid 512: a million units
    // of the server's count.
    static bytes wholeworld()
    {
        return packer().i(msg::texedit).i(0).i(0).i(0).i(2).i(2).i(2).i(512).i(4).i(0).i(0).i(0).i(0).i(0).i(1).i(0).get();
    }
    static long long cost()
    {
        selinfo sel = { 0, 0, 0, 0, 0, ivec3(0, 0, 0), ivec3(2, 2, 2), 512, 4 };
        return editmessagecost(msg::texedit, sel, 0);
    }
    static int fit() { return int((EDITPACEBURST + EDITPACERATE / 2) / cost()); }
    // The edits sent at once; then whether the server kept the client.
    bool edits(loopbackpeer *c, int n)
    {
        packer m;
        for(int i = 0; i < n; i++) m.raw(wholeworld());
        send(c, m.get());
        send(c, packer().i(msg::latencyprobe).i(5).get());
        waitfor([&] {
            if(c->gone) return true;
            for(const bytes &b : c->inbox) if(!b.empty() && reader(b).i() == msg::latencyecho) return true;
            return false;
        });
        return !c->gone;
    }
    // Whether a join from 127.0.0.n is answered "overflow" at once.
    bool refused(int n, const char *name)
    {
        loopbackpeer *c = tryjoin(n, name);
        return c && c->gone && c->reason == DISC_OVERFLOW;
    }
    // The client leaves of its own accord; true once the server let it go.
    bool leave(loopbackpeer *c)
    {
        int cn = c->cn;
        enet_peer_disconnect_now(c->peer, 0);
        enet_host_flush(c->host);
        c->gone = true;
        return waitfor([&] { return !serverclientof(cn); });
    }
};
}

TEST_F(editpaceaddress, AClientThatComesBackFindsItsPaceAsItLeftIt)
{
    // One from 127.0.0.2 spends its pace on edits of the whole world and
    // goes; another address meanwhile has a pace of its own.
    loopbackpeer *a = join(2, "mapper");
    ASSERT_NE(a, nullptr);
    ASSERT_GE(fit(), 2);
    EXPECT_TRUE(edits(a, fit()));
    ASSERT_TRUE(leave(a));
    loopbackpeer *other = join(3, "other");
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(edits(other, fit()));
    // Back at once, the address is refused; once it may join again its
    // pace has refilled, to what one pace holds and no more.
    EXPECT_TRUE(refused(2, "mapper"));
    serverelapsedmillis += EDITREJOINDELAY;
    loopbackpeer *back = join(2, "mapper");
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(edits(back, fit() + 1));
    EXPECT_EQ(back->reason, DISC_OVERFLOW);
}

TEST_F(editpaceaddress, AClientThatLeftJustAfterAnEditMayNotJoinAgainAtOnce)
{
    // Every client gives a newcomer a full pace: one edit, a leave and a
    // join at once would buy a fresh one. So the address is answered
    // "overflow" until EDITREJOINDELAY after that edit; one that leaves
    // later, or never edited, joins again at once, and other addresses do.
    loopbackpeer *a = join(2, "mapper");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(edits(a, 1));
    serverelapsedmillis += 1000;
    ASSERT_TRUE(leave(a));
    EXPECT_TRUE(refused(2, "mapper"));
    loopbackpeer *other = join(3, "other");
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(leave(other));
    loopbackpeer *otherback = join(3, "other");
    ASSERT_NE(otherback, nullptr);
    serverelapsedmillis += EDITREJOINDELAY - 1000 - 1;
    EXPECT_TRUE(refused(2, "mapper"));
    serverelapsedmillis += 1;
    loopbackpeer *later = join(2, "mapper");
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(edits(later, 1));
    // Gone well after its last edit, it comes back at once.
    serverelapsedmillis += EDITREJOINDELAY;
    ASSERT_TRUE(leave(later));
    loopbackpeer *back = join(2, "mapper");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(edits(back, 1));
}

TEST_F(editpaceaddress, AnAddressDroppedPastItsPaceIsRefusedForAWhile)
{
    loopbackpeer *a = join(2, "flood");
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(edits(a, fit() + 1));
    EXPECT_EQ(a->reason, DISC_OVERFLOW);
    // Its joins are answered "overflow" until the refusal ends; another
    // address joins and edits.
    EXPECT_TRUE(refused(2, "flood"));
    loopbackpeer *other = join(3, "other");
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(edits(other, 1));
    serverelapsedmillis += EDITPACEREFUSAL - 1000;
    EXPECT_TRUE(refused(2, "flood"));
    serverelapsedmillis += 1001;
    // Its pace has refilled meanwhile.
    loopbackpeer *later = join(2, "flood");
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(edits(later, fit()));
}
