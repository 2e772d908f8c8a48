// The pace of edits by address: every connection of an address spends one
// budget, kept when they leave, so a client that comes back finds its pace
// as it left it; one past it is dropped with "edits past their pace", said
// to it and to the others, while an address-mate who made no edit joins at
// once; a link that held a sender's edits back for up to EDITPACEHOLD ms
// and lets them go together costs nothing; and the charge an edit declares
// counts when it is above the server's own count and goes on right before
// that edit, never alone.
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
    // A texture on the whole of a world of 1024 at grid 512, texture tex: a
    // million units of the server's count.
    static bytes wholeworld(int tex = 1)
    {
        return packer().i(msg::texedit).i(0).i(0).i(0).i(2).i(2).i(2).i(512).i(4).i(0).i(0).i(0).i(0).i(0).i(tex).i(0).get();
    }
    // One cell at grid 8: the server's least count but the floor.
    static bytes cell(int tex = 1)
    {
        return packer().i(msg::texedit).i(0).i(0).i(0).i(1).i(1).i(1).i(8).i(4).i(0).i(0).i(0).i(0).i(0).i(tex).i(0).get();
    }
    static long long cost(const bytes &edit)
    {
        reader r(edit);
        int type = r.i();
        selinfo sel = readeditselection(r.b);
        return editmessagecost(type, sel, 0);
    }
    static long long cost() { return cost(wholeworld()); }
    static int fit() { return int(addresseditcapacity() / cost()); }
    static uint address(int n)
    {
        ENetAddress a;
        enet_address_set_host(&a, ("127.0.0." + std::to_string(n)).c_str());
        return a.host;
    }
    // The ms in which a pace refills that many units.
    static long long refill(long long units) { return (units * 1000 + EDITPACERATE - 1) / EDITPACERATE; }
    // Sends the packet and a probe; then whether the server kept the client.
    bool sent(loopbackpeer *c, const bytes &packet)
    {
        send(c, packet);
        send(c, packer().i(msg::latencyprobe).i(5).get());
        waitfor([&] {
            if(c->gone) return true;
            for(const bytes &b : c->inbox) if(!b.empty() && reader(b).i() == msg::latencyecho) return true;
            return false;
        });
        c->inbox.clear();
        return !c->gone;
    }
    // The edits sent at once; then whether the server kept the client.
    bool edits(loopbackpeer *c, int n)
    {
        packer m;
        for(int i = 0; i < n; i++) m.raw(wholeworld());
        return sent(c, m.get());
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
    // What of client from the receiver's inbox holds, each bundle's bytes
    // in order; the inbox is emptied.
    static std::vector<bytes> bundlesof(loopbackpeer *to, int from)
    {
        std::vector<bytes> out;
        for(const bytes &packet : to->inbox)
        {
            reader r(packet);
            while(!r.atend())
            {
                if(r.i() != msg::clientbundle) break;
                int cn = r.i(), len = int(unpackuint(r.b));
                if(r.overread() || len < 0 || len > r.b.remaining()) break;
                if(cn == from) out.push_back(bytes(r.b.data + r.b.pos, r.b.data + r.b.pos + len));
                r.b.pos += len;
            }
        }
        to->inbox.clear();
        return out;
    }
    // Everything of from that reaches the receiver until it holds a chat
    // line, the line included: the bytes of its bundles run together.
    bytes relayeduntilchat(loopbackpeer *to, int from, const bytes &line)
    {
        bytes got;
        waitfor([&] {
            for(const bytes &b : bundlesof(to, from)) got.insert(got.end(), b.begin(), b.end());
            return std::search(got.begin(), got.end(), line.begin(), line.end()) != got.end();
        });
        return got;
    }
};
}

TEST_F(editpaceaddress, OneAddressOverTwoConnectionsSpendsOnePace)
{
    // Two connections of 127.0.0.2 at once: what one spends the other does
    // not have, and once the two have spent the pace each is dropped at its
    // next edit; another address has a pace of its own.
    loopbackpeer *a = join(2, "first"), *b = join(2, "second"), *other = join(3, "other");
    ASSERT_TRUE(a && b && other);
    ASSERT_GE(fit(), 2);
    EXPECT_TRUE(edits(a, 1));
    EXPECT_TRUE(edits(b, fit() - 1));
    EXPECT_EQ(addresspaceleft(address(2)), addresseditcapacity() - fit() * cost());
    EXPECT_FALSE(edits(a, 1));
    EXPECT_EQ(a->reason, DISC_EDITPACE);
    EXPECT_FALSE(edits(b, 1));
    EXPECT_EQ(b->reason, DISC_EDITPACE);
    EXPECT_TRUE(edits(other, fit()));
}

TEST_F(editpaceaddress, AClientThatComesBackFindsItsPaceAsItLeftIt)
{
    // One from 127.0.0.2 spends its pace on edits of the whole world and
    // goes; another address meanwhile has a pace of its own. Back at once,
    // the address joins, its pace as it left it: empty, and refilled by as
    // much as the time since gave it, no more.
    loopbackpeer *a = join(2, "mapper");
    ASSERT_NE(a, nullptr);
    ASSERT_GE(fit(), 2);
    EXPECT_TRUE(edits(a, fit()));
    ASSERT_TRUE(leave(a));
    loopbackpeer *other = join(3, "other");
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(edits(other, fit()));
    loopbackpeer *back = join(2, "mapper");
    ASSERT_NE(back, nullptr);
    long long left = addresseditcapacity() - fit() * cost();
    serverelapsedmillis += refill(cost() - left);
    EXPECT_TRUE(edits(back, 1));
    EXPECT_FALSE(edits(back, 1));
    EXPECT_EQ(back->reason, DISC_EDITPACE);
}

TEST_F(editpaceaddress, AnAddressMateWhoMadeNoEditJoinsAtOnce)
{
    // A flooder past its pace is dropped with "edits past their pace", and
    // the others are told so in those words; a player at its address who
    // made no edit joins at once and plays. Its edits come from the debt.
    loopbackpeer *witness = join(3, "witness"), *a = join(2, "flood");
    ASSERT_TRUE(witness && a);
    witness->inbox.clear();
    EXPECT_FALSE(edits(a, fit() + 1));
    EXPECT_EQ(a->reason, DISC_EDITPACE);
    EXPECT_STREQ(disconnectreasontext(a->reason), "edits past their pace");
    EXPECT_TRUE(waittext(witness, "disconnected because: edits past their pace"));
    loopbackpeer *mate = join(2, "mate");
    ASSERT_NE(mate, nullptr);
    EXPECT_TRUE(sent(mate, packer().i(msg::chattext).s("hello").get()));
    EXPECT_TRUE(waittext(witness, "hello"));
    EXPECT_FALSE(edits(mate, 1));
    EXPECT_EQ(mate->reason, DISC_EDITPACE);
}

TEST_F(editpaceaddress, AStreamHeldBackAndLetGoWithinItsHoldIsNotDropped)
{
    // A sender that keeps its own pace (EDITPACEBURST at once, EDITPACERATE
    // a second) edits for EDITPACEHOLD ms, and its link holds every one
    // back and lets them go together: the server takes them all at once,
    // and every one reaches the others, in order, as the pace of all
    // senders lets them go.
    loopbackpeer *witness = join(3, "witness"), *a = join(2, "mapper");
    ASSERT_TRUE(witness && a);
    ratebudget own;
    initbudget(own, EDITPACEBURST, EDITPACERATE, 0);
    packer stream;
    int made = 0;
    for(int t = 0; t <= EDITPACEHOLD; t += 10)
        while(spendbudget(own, cost(), t)) stream.raw(wholeworld(++made));
    ASSERT_GT(made, int(EDITPACEBURST / cost()));
    EXPECT_TRUE(sent(a, stream.get()));
    // The server's clock runs on until it holds none of them.
    serverclient *held = serverclientof(a->cn);
    ASSERT_NE(held, nullptr);
    for(int step = 0; step < 1000 && held->heldfirst < held->held.length(); step++)
    {
        serverelapsedmillis += 100;
        pump();
    }
    std::vector<int> textures;
    EXPECT_TRUE(waitfor([&] {
        for(const bytes &b : bundlesof(witness, a->cn))
        {
            reader r(b);
            while(!r.atend() && !r.overread() && r.i() == msg::texedit)
            {
                for(int i = 0; i < 13; i++) r.i();
                textures.push_back(r.i());
                r.i();
            }
        }
        return int(textures.size()) >= made;
    }));
    ASSERT_EQ(int(textures.size()), made);
    for(int i = 0; i < made; i++) EXPECT_EQ(textures[i], i + 1);
    EXPECT_FALSE(a->gone);
}

TEST_F(editpaceaddress, AnEditLargerThanTheBurstRunsFromAFullPaceIntoDebt)
{
    // An edit that declares more than the burst goes from a full pace and
    // leaves the address in debt: its next edit is dropped until that is
    // repaid, and then goes.
    loopbackpeer *a = join(2, "mapper");
    ASSERT_NE(a, nullptr);
    long long large = addresseditcapacity() + EDITPACEBURST;
    ASSERT_LE(large, EDITMAXCHARGE);
    EXPECT_TRUE(sent(a, packer().i(msg::editcharge).i(int(large)).i(msg::remipedit).get()));
    EXPECT_EQ(addresspaceleft(address(2)), addresseditcapacity() - large);
    serverelapsedmillis += refill(large - addresseditcapacity() + cost(cell())) - 1;
    EXPECT_FALSE(sent(a, cell()));
    EXPECT_EQ(a->reason, DISC_EDITPACE);
    loopbackpeer *back = join(2, "mapper");
    ASSERT_NE(back, nullptr);
    serverelapsedmillis += 1;
    EXPECT_TRUE(sent(back, cell()));
}

TEST_F(editpaceaddress, EditChargesCountAboveTheServersAndGoOnRightBeforeTheirEdits)
{
    // What each packet of the sender's makes of its pace and what the
    // others get of it: a declared charge counts when it is above the
    // server's count and then goes on right before its edit; one below
    // goes on raised to that count; without one the server's count alone;
    // the last of two declared before an edit counts; one followed by
    // other messages still goes with the next edit; one alone goes nowhere.
    loopbackpeer *witness = join(3, "witness"), *a = join(2, "mapper");
    ASSERT_TRUE(witness && a);
    const long long small = cost(cell());
    const bytes chat = packer().i(msg::chattext).s("x").get();
    const bytes remip = packer().i(msg::remipedit).get();
    const long long whole = EDITFLOOR + EDITWHOLEWORLD;
    auto charge = [](long long n) { return packer().i(msg::editcharge).i(int(n)).get(); };
    const struct
    {
        const char *what;
        bytes packet;
        long long spent;
        bytes relayed;
    } cases[] = {
        { "above", packer().raw(charge(small + 500)).raw(cell()).raw(chat).get(), small + 500,
          packer().raw(charge(small + 500)).raw(cell()).raw(chat).get() },
        { "below", packer().raw(charge(1)).raw(cell()).raw(chat).get(), small,
          packer().raw(charge(small)).raw(cell()).raw(chat).get() },
        { "none", packer().raw(cell()).raw(chat).get(), small, packer().raw(cell()).raw(chat).get() },
        { "two", packer().raw(charge(small + 7)).raw(charge(small + 9)).raw(cell()).raw(chat).get(), small + 9,
          packer().raw(charge(small + 9)).raw(cell()).raw(chat).get() },
        { "apart", packer().raw(charge(small + 3)).raw(chat).raw(cell()).raw(cell(2)).raw(chat).get(), 2 * small + 3,
          packer().raw(chat).raw(charge(small + 3)).raw(cell()).raw(cell(2)).raw(chat).get() },
        { "remip", packer().raw(charge(whole + 11)).raw(remip).raw(chat).get(), whole + 11,
          packer().raw(charge(whole + 11)).raw(remip).raw(chat).get() },
        { "alone", packer().raw(charge(small + 5)).raw(chat).get(), 0, packer().raw(chat).get() },
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        // A pace full again, and room for everything in the pace of all.
        serverelapsedmillis += 60000;
        ASSERT_GE(sharededitpaceleft(), whole + 11);
        long long before = addresspaceleft(address(2));
        ASSERT_EQ(before, addresseditcapacity());
        ASSERT_TRUE(sent(a, c.packet));
        EXPECT_EQ(before - addresspaceleft(address(2)), c.spent);
        EXPECT_EQ(relayeduntilchat(witness, a->cn, chat), c.relayed);
        // What the one alone declared goes with no later edit.
        if(c.spent == 0)
        {
            ASSERT_TRUE(sent(a, packer().raw(cell()).raw(chat).get()));
            EXPECT_EQ(relayeduntilchat(witness, a->cn, chat), packer().raw(cell()).raw(chat).get());
        }
    }
}

TEST_F(editpaceaddress, EditChargesOutOfRangeAreMessageErrors)
{
    for(long long n : { -1LL, (long long)EDITMAXCHARGE + 1, -2147483647LL })
    {
        SCOPED_TRACE(n);
        loopbackpeer *a = join(2, "odd");
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(sent(a, packer().i(msg::editcharge).i(int(n)).raw(cell()).get()));
        EXPECT_EQ(a->reason, DISC_MSGERR);
    }
    loopbackpeer *b = join(2, "even");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(sent(b, packer().i(msg::editcharge).i(EDITMAXCHARGE).get()));
}
