// The pace of edits as the server shares it out, by address and by
// connection: what each client is told of its share (msg::editpace), that
// clients keeping their share are never dropped however many share an
// address or a link bunches their edits, that a charge a sender declares
// is ignored, that one sender's large edits or huge declared charges slow
// nobody else, that a sender's entities and map variables keep their
// place behind its held edits, and that a sender flooding past what its
// share could hold is dropped with "edits past their pace". The server
// runs in this process behind its ENet host; its clock (serverelapsedmillis)
// is the test's, moved a step at a time.
#include "netharness.h"
#include "serverfixture.h"
#include "engine/editor/editor.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "game/protocol/protocol.h"
#include "game/server/server.h"

#include <gtest/gtest.h>
#include <map>

namespace
{
// What a receiver got of a sender, in order: the message type and a value
// (a texture, an entity's index, a map variable's int; -1 else).
struct got
{
    int from, type, value;
    bool operator==(const got &o) const { return from == o.from && type == o.type && value == o.value; }
};

// A sender of a simulated session: what it sends and how. One that keeps
// its share paces itself as its client would: a budget of the share it was
// told last (the whole shared pace until then), an edit larger than it
// running from a full budget into debt.
struct simsender
{
    loopbackpeer *peer = nullptr;
    std::function<bytes(int)> edit;   // its n-th edit message (the packet)
    long long cost = 0;               // what the server counts of each
    int every = 200;                  // ms between its tries
    bool keeps = true;                // paces itself by its share, else sends at every try
    int link = 0;                     // ms its link holds packets back and lets them go together
    int limit = 1 << 30;              // the most edits it makes
    ratebudget pace;
    long long burst = 0, rate = 0;
    int made = 0, delivered = 0;
    servertime next = 0, lastdelivery = 0;
    bytes pending;
    std::vector<servertime> madeat, relayedat;   // server time of each edit's sending and relay
};

struct editpaceaddress : loopbackclients
{
    servertime savedelapsed = serverelapsedmillis;
    // The share each client was told last (by number), and what each got.
    std::map<int, std::pair<long long, long long>> shares;
    std::map<int, int> echoes;   // the latest probe answered, by client
    int probes = 0;
    std::map<int, std::vector<got>> log;

    void SetUp() override
    {
        openhost(32);
        setintvar("maxclients", 32);
        copytext(servstate.mapname, "testmap", sizeof(servstate.mapname));
        servstate.serverlimit = 600000;
        while(!m_edit(servstate.mode)) servstate.mode++;
        serverelapsedmillis = 100000;
    }
    void TearDown() override
    {
        closehost(peers);
        setintvar("maxclients", 8);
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
    // A texture on a box of s cells a side at the grid.
    static bytes box(int s, int grid, int tex = 1)
    {
        return packer().i(msg::texedit).i(0).i(0).i(0).i(s).i(s).i(s).i(grid).i(4).i(0).i(0).i(0).i(0).i(0).i(tex).i(0).get();
    }
    // The largest edit the server counts: a million cells at grid 16.
    static bytes largest(int tex = 1)
    {
        return packer().i(msg::texedit).i(0).i(0).i(0).i(128).i(128).i(64).i(16).i(4).i(0).i(0).i(0).i(0).i(0).i(tex).i(0).get();
    }
    static bytes charge(long long n) { return packer().i(msg::editcharge).i(int(n)).get(); }
    static bytes entity(int index) { return packer().i(msg::entityupdate).i(index).i(16).i(16).i(16).i(ET_LIGHT).i(255).i(0).i(0).i(0).i(0).get(); }
    static bytes mapvar(const char *name, int v) { return packer().i(msg::mapvarset).i(0).s(name).i(v).get(); }
    static long long cost(const bytes &edit)
    {
        reader r(edit);
        int type = r.i();
        selinfo sel = readeditselection(r.b);
        return editmessagecost(type, sel, 0);
    }
    static long long cost() { return cost(wholeworld()); }
    // How many edits c's record holds back.
    static int heldof(loopbackpeer *c)
    {
        serverclient *r = serverclientof(c->cn);
        return r ? r->held.length() - r->heldfirst : 0;
    }
    // Takes in what reached c: shares, echoes, and the relayed messages in order.
    void drain(loopbackpeer *c)
    {
        for(const bytes &packet : c->inbox)
        {
            reader r(packet);
            int type = r.i();
            if(type == msg::editpace)
            {
                long long burst = r.i(), rate = r.i();
                shares[c->cn] = { burst, rate };
                continue;
            }
            if(type == msg::latencyecho)
            {
                echoes[c->cn] = std::max(echoes[c->cn], r.i());
                continue;
            }
            reader b(packet);
            while(!b.atend() && !b.overread())
            {
                if(b.i() != msg::clientbundle) break;
                int from = b.i(), len = int(unpackuint(b.b));
                if(b.overread() || len < 0 || len > b.b.remaining()) break;
                reader m(bytes(b.b.data + b.b.pos, b.b.data + b.b.pos + len));
                b.b.pos += len;
                while(!m.atend() && !m.overread())
                {
                    int t = m.i(), value = -1;
                    if(t == msg::mapvarset)
                    {
                        int kind = m.i();
                        m.s();
                        if(kind == 0) value = m.i();
                        else if(kind == 1) unpackfloat(m.b);
                        else m.s();
                    }
                    else if(t == msg::chattext) m.s();
                    else
                    {
                        int size = messagelengthlookup(t);
                        if(size < 1) break;
                        std::vector<int> v;
                        for(int i = 1; i < size; i++) v.push_back(m.i());
                        if(t == msg::texedit) value = v[13];
                        if(t == msg::entityupdate) value = v[0];
                        if(t == msg::mapreset) value = v[0];
                    }
                    log[c->cn].push_back({ from, t, value });
                }
            }
        }
        c->inbox.clear();
    }
    // The cube edits of from that reached c so far.
    int editsfrom(loopbackpeer *c, int from)
    {
        drain(c);
        int n = 0;
        for(const got &g : log[c->cn]) n += g.from == from && g.type >= msg::faceedit && g.type <= msg::mapreset;
        return n;
    }
    // Whether c was told that share (waiting for it).
    bool told(loopbackpeer *c, long long burst, long long rate)
    {
        return waitfor([&] {
            drain(c);
            return shares.count(c->cn) && shares[c->cn] == std::make_pair(burst, rate);
        });
    }
    // The share of the whole pace in parts.
    static std::pair<long long, long long> part(int n)
    {
        long long burst, rate;
        editsharepart(n, burst, rate);
        return { burst, rate };
    }
    bool toldpart(loopbackpeer *c, int n) { return told(c, part(n).first, part(n).second); }
    // Sends the packet and a probe; then whether the server kept the client.
    bool sent(loopbackpeer *c, const bytes &packet)
    {
        send(c, packet);
        return probed({ c });
    }
    // Probes each client still there and waits for every answer: what they
    // sent before has been read. The answers come unreliably: a probe not
    // answered soon goes again.
    bool probed(const std::vector<loopbackpeer *> &clients)
    {
        int id = ++probes;
        auto answered = [&](loopbackpeer *c) {
            drain(c);
            return c->gone || echoes[c->cn] >= id;
        };
        for(int tries = 0; tries < 40; tries++)
        {
            for(loopbackpeer *c : clients)
                if(!answered(c)) send(c, packer().i(msg::latencyprobe).i(id).get());
            if(waitfor([&] {
                   for(loopbackpeer *c : clients) if(!answered(c)) return false;
                   return true;
               }, 500))
                break;
        }
        bool all = true;
        for(loopbackpeer *c : clients) all = all && !c->gone;
        return all;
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
    // The server's clock moves on by ms, and its slices run.
    void advance(int ms, const std::vector<loopbackpeer *> &clients)
    {
        serverelapsedmillis += ms;
        pump();
        probed(clients);
    }
    // Runs the senders for ms of the server's clock in steps (the
    // receivers are probed along, and their inboxes drained), then on
    // without new edits until nothing is held (at most a simulated minute).
    void simulate(std::vector<simsender *> senders, const std::vector<loopbackpeer *> &receivers, int ms, int step = 100)
    {
        std::vector<loopbackpeer *> all = receivers;
        for(simsender *s : senders) all.push_back(s->peer);
        for(int t = 0; t <= ms + 60000; t += step)
        {
            serverelapsedmillis += step;
            servertime now = serverelapsedmillis;
            bool holds = false;
            for(simsender *s : senders)
            {
                if(s->peer->gone) continue;
                drain(s->peer);
                if(shares.count(s->peer->cn)) retell(*s, shares[s->peer->cn], now);
                if(!s->pace.capacity) initbudget(s->pace, EDITSHAREDBURST, EDITSHAREDRATE, now);
                if(t < ms && now >= s->next && s->made < s->limit)
                {
                    s->next = now + s->every;
                    if(!s->keeps || spendbudgetindebt(s->pace, s->cost, s->pace.capacity, now))
                    {
                        bytes e = s->edit(s->made++);
                        s->pending.insert(s->pending.end(), e.begin(), e.end());
                        s->madeat.push_back(now);
                    }
                }
                if(!s->pending.empty() && (!s->link || now - s->lastdelivery >= s->link || t >= ms))
                {
                    send(s->peer, s->pending);
                    s->pending.clear();
                    s->delivered = s->made;
                    s->lastdelivery = now;
                }
            }
            probed(all);
            for(simsender *s : senders)
            {
                int relayed = s->delivered - heldof(s->peer);
                while(int(s->relayedat.size()) < relayed) s->relayedat.push_back(now);
                holds = holds || heldof(s->peer) > 0 || !s->pending.empty();
            }
            if(t >= ms && !holds) break;
        }
    }
    // A new share for the sender's own pace: what it holds stays, cut to
    // the new burst.
    static void retell(simsender &s, std::pair<long long, long long> share, servertime now)
    {
        if(share.first == s.burst && share.second == s.rate) return;
        s.burst = share.first;
        s.rate = share.second;
        if(!s.pace.capacity) initbudget(s.pace, s.burst, s.rate, now);
        budgetleft(s.pace, now);
        s.pace.capacity = s.burst;
        s.pace.persecond = s.rate;
        s.pace.level = std::min(s.pace.level, s.burst * 1000);
    }
    // The longest any of the sender's edits waited on the server.
    static servertime longestwait(const simsender &s)
    {
        servertime most = 0;
        for(size_t i = 0; i < s.relayedat.size(); i++) most = std::max(most, s.relayedat[i] - s.madeat[i]);
        return most;
    }
};
}

TEST_F(editpaceaddress, OneAddressOverTwoConnectionsSpendsOnePace)
{
    // Two connections of 127.0.0.2 at once share the share of their
    // address: each is told half of it. One of them flooding past what
    // that could hold is dropped alone; its address-mate, editing within
    // its share, and another address go on.
    loopbackpeer *a = join(2, "first"), *b = join(2, "second"), *other = join(3, "other");
    ASSERT_TRUE(a && b && other);
    EXPECT_TRUE(sent(other, cell()));
    EXPECT_TRUE(sent(a, cell()));
    EXPECT_TRUE(sent(b, cell()));
    EXPECT_TRUE(toldpart(a, 4));
    EXPECT_TRUE(toldpart(b, 4));
    EXPECT_TRUE(toldpart(other, 2));
    EXPECT_FALSE(edits(a, 12));
    EXPECT_EQ(a->reason, DISC_EDITPACE);
    EXPECT_TRUE(sent(b, cell(2)));
    EXPECT_TRUE(sent(other, cell(3)));
}

TEST_F(editpaceaddress, AClientThatComesBackFindsItsPaceAsItLeftIt)
{
    // What a client held back when it left goes nowhere, and it comes back
    // in no debt: its pace is what the shares give it, told again, and its
    // edits within it go on.
    loopbackpeer *a = join(2, "mapper"), *witness = join(3, "witness");
    ASSERT_TRUE(a && witness);
    EXPECT_TRUE(sent(a, packer().raw(largest()).raw(cell(7)).get()));
    ASSERT_EQ(heldof(a), 2);
    int cn = a->cn;
    ASSERT_TRUE(leave(a));
    loopbackpeer *back = join(2, "mapper");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(toldpart(back, 1));
    for(int i = 0; i < 20 && sharededitpaceleft() < EDITSHAREDBURST; i++) advance(1000, { witness, back });
    EXPECT_TRUE(sent(back, cell(8)));
    EXPECT_TRUE(waitfor([&] { return editsfrom(witness, back->cn) == 1; }));
    for(const got &g : log[witness->cn]) EXPECT_FALSE(g.from == cn && g.value == 7) << "held edit of one who left";
}

TEST_F(editpaceaddress, AnAddressMateWhoMadeNoEditJoinsAtOnce)
{
    // A flooder past what its share could hold is dropped with "edits past
    // their pace", and the others are told so in those words; a player at
    // its address joins at once, plays, and edits: no debt was kept.
    loopbackpeer *witness = join(3, "witness"), *a = join(2, "flood");
    ASSERT_TRUE(witness && a);
    witness->inbox.clear();
    EXPECT_FALSE(edits(a, 12));
    EXPECT_EQ(a->reason, DISC_EDITPACE);
    EXPECT_STREQ(disconnectreasontext(a->reason), "edits past their pace");
    EXPECT_TRUE(waittext(witness, "disconnected because: edits past their pace"));
    loopbackpeer *mate = join(2, "mate");
    ASSERT_NE(mate, nullptr);
    EXPECT_TRUE(sent(mate, packer().i(msg::chattext).s("hello").get()));
    EXPECT_TRUE(waittext(witness, "hello"));
    EXPECT_TRUE(sent(mate, cell()));
}

TEST_F(editpaceaddress, AStreamHeldBackAndLetGoWithinItsHoldIsNotDropped)
{
    // A sender that keeps the share it was told (the whole pace, alone)
    // edits boxes for EDITPACEHOLD ms, and its link holds every one back
    // and lets them go together: the server takes them all at once, and
    // every one reaches the others, in order, as the pace of all senders
    // lets them go.
    loopbackpeer *witness = join(3, "witness"), *a = join(2, "mapper");
    ASSERT_TRUE(witness && a);
    ASSERT_TRUE(toldpart(a, 1));
    ratebudget own;
    initbudget(own, shares[a->cn].first, shares[a->cn].second, 0);
    packer stream;
    int made = 0;
    const long long each = cost(box(32, 8));
    for(int t = 0; t <= EDITPACEHOLD; t += 10)
        while(spendbudget(own, each, t)) stream.raw(box(32, 8, ++made));
    // More than the burst it was told: three seconds of its rate came at once.
    ASSERT_GT(made, int(part(1).first / each) + int(part(1).second / each));
    EXPECT_TRUE(sent(a, stream.get()));
    for(int step = 0; step < 1000 && heldof(a); step++)
    {
        serverelapsedmillis += 100;
        pump();
    }
    EXPECT_TRUE(waitfor([&] { return editsfrom(witness, a->cn) >= made; }));
    std::vector<int> textures;
    for(const got &g : log[witness->cn]) if(g.from == a->cn && g.type == msg::texedit) textures.push_back(g.value);
    ASSERT_EQ(int(textures.size()), made);
    for(int i = 0; i < made; i++) EXPECT_EQ(textures[i], i + 1);
    EXPECT_FALSE(a->gone);
}

TEST_F(editpaceaddress, AnEditLargerThanTheBurstRunsFromAFullPaceIntoDebt)
{
    // The largest edit, more than the shared burst, from a full pace: the
    // server holds what the pace has not paid, a quantum a turn, and its
    // sender's next edit waits behind it; its sender is not dropped, and
    // another sender's edits go on meanwhile.
    loopbackpeer *a = join(2, "mapper"), *b = join(4, "other"), *witness = join(3, "witness");
    ASSERT_TRUE(a && b && witness);
    ASSERT_EQ(cost(largest()), largesteditcost());
    ASSERT_GT(largesteditcost(), EDITSHAREDBURST);
    EXPECT_TRUE(sent(a, packer().raw(largest(5)).raw(cell(6)).get()));
    EXPECT_EQ(heldof(a), 2);
    EXPECT_TRUE(sent(b, cell(9)));
    // The other's edit waits a quantum's refill at most.
    advance(100, { a, b, witness });
    EXPECT_TRUE(waitfor([&] { return editsfrom(witness, b->cn) == 1; }));
    EXPECT_EQ(editsfrom(witness, a->cn), 0);
    EXPECT_EQ(heldof(a), 2);
    for(int i = 0; i < 60 && heldof(a); i++) advance(500, { a, b, witness });
    EXPECT_TRUE(waitfor([&] { return editsfrom(witness, a->cn) == 2; }));
    std::vector<got> froma;
    for(const got &g : log[witness->cn]) if(g.from == a->cn) froma.push_back(g);
    EXPECT_EQ(froma, (std::vector<got> { { a->cn, msg::texedit, 5 }, { a->cn, msg::texedit, 6 } }));
    EXPECT_FALSE(a->gone);
}

TEST_F(editpaceaddress, asenderwhoseeditswaitistoldaburstlesswhatitholdsuntiltheywenton)
{
    // The largest edit from a full pace leaves more held than a quarter of
    // the sender's burst: it is told a burst less what it holds (none is
    // left: 1), so that what it made and may make stay within one burst,
    // and its whole share again once its edits went on. It is not dropped.
    loopbackpeer *a = join(2, "mapper"), *witness = join(3, "witness");
    ASSERT_TRUE(a && witness);
    ASSERT_TRUE(toldpart(a, 1));
    // Alone, a mapper is told two seconds of the rate, not the whole burst.
    EXPECT_EQ(shares[a->cn].first, 2LL * EDITSHAREDRATE);
    ASSERT_GT(largesteditcost() - EDITSHAREDBURST, part(1).first);
    EXPECT_TRUE(sent(a, largest(5)));
    ASSERT_EQ(heldof(a), 1);
    EXPECT_TRUE(told(a, 1, part(1).second));
    for(int i = 0; i < 60 && heldof(a); i++) advance(500, { a, witness });
    EXPECT_EQ(heldof(a), 0);
    EXPECT_TRUE(toldpart(a, 1));
    EXPECT_TRUE(waitfor([&] { return editsfrom(witness, a->cn) == 1; }));
    EXPECT_FALSE(a->gone);
}

TEST_F(editpaceaddress, EditChargesCountAboveTheServersAndGoOnRightBeforeTheirEdits)
{
    // A charge a sender declares is read and ignored: whatever it says,
    // the shared pace spends the server's own count of the edit, and the
    // others get the edits without it, as sent otherwise.
    loopbackpeer *witness = join(3, "witness"), *a = join(2, "mapper");
    ASSERT_TRUE(witness && a);
    const long long small = cost(cell());
    const bytes chat = packer().i(msg::chattext).s("x").get();
    const bytes remip = packer().i(msg::remipedit).get();
    const long long whole = EDITFLOOR + EDITWHOLEWORLD;
    const struct
    {
        const char *what;
        bytes packet;
        long long spent;
        bytes relayed;
    } cases[] = {
        { "above", packer().raw(charge(small + 500)).raw(cell()).raw(chat).get(), small, packer().raw(cell()).raw(chat).get() },
        { "below", packer().raw(charge(1)).raw(cell()).raw(chat).get(), small, packer().raw(cell()).raw(chat).get() },
        { "none", packer().raw(cell()).raw(chat).get(), small, packer().raw(cell()).raw(chat).get() },
        { "huge", packer().raw(charge(EDITMAXCHARGE)).raw(cell()).raw(chat).get(), small,
          packer().raw(cell()).raw(chat).get() },
        { "two", packer().raw(charge(small + 7)).raw(charge(small + 9)).raw(cell()).raw(chat).get(), small,
          packer().raw(cell()).raw(chat).get() },
        { "apart", packer().raw(charge(small + 3)).raw(chat).raw(cell()).raw(cell(2)).raw(chat).get(), 2 * small,
          packer().raw(chat).raw(cell()).raw(cell(2)).raw(chat).get() },
        { "remip", packer().raw(charge(whole + 11)).raw(remip).raw(chat).get(), whole, packer().raw(remip).raw(chat).get() },
        { "alone", packer().raw(charge(small + 5)).raw(chat).get(), 0, packer().raw(chat).get() },
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        // A full pace again.
        serverelapsedmillis += 60000;
        long long before = sharededitpaceleft();
        ASSERT_EQ(before, EDITSHAREDBURST);
        ASSERT_TRUE(sent(a, c.packet));
        EXPECT_EQ(before - sharededitpaceleft(), c.spent);
        bytes relayed;
        waitfor([&] {
            for(const bytes &packet : witness->inbox)
            {
                reader b(packet);
                if(b.i() != msg::clientbundle || b.i() != a->cn) continue;
                int len = int(unpackuint(b.b));
                relayed.insert(relayed.end(), b.b.data + b.b.pos, b.b.data + b.b.pos + len);
            }
            witness->inbox.clear();
            return relayed.size() >= c.relayed.size();
        });
        EXPECT_EQ(relayed, c.relayed);
    }
}

TEST_F(editpaceaddress, EditChargesOutOfRangeAreMessageErrors)
{
    // A declared charge out of any range is ignored too: no message error,
    // and the edit after it goes on.
    loopbackpeer *witness = join(3, "witness");
    ASSERT_NE(witness, nullptr);
    int n = 0;
    for(long long v : { -1LL, (long long)EDITMAXCHARGE + 1, -2147483647LL, 2147483647LL })
    {
        SCOPED_TRACE(v);
        loopbackpeer *a = join(2, "odd");
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(sent(a, packer().i(msg::editcharge).i(int(v)).raw(cell(++n)).get()));
        EXPECT_TRUE(waitfor([&] {
            drain(witness);
            for(const got &g : log[witness->cn]) if(g == got { a->cn, msg::texedit, n }) return true;
            return false;
        }));
        ASSERT_TRUE(leave(a));
    }
}

TEST_F(editpaceaddress, thesharestoldfollowtheactiveaddressesandconnections)
{
    // One mapper is told the whole pace; a second address that edits
    // halves both; a second connection at that address is told half of
    // its address's share, and its edits halve its mate's; once the second
    // address stops and holds nothing, past EDITIDLEMS, the first is told
    // the whole pace again and the two their share as they would edit.
    loopbackpeer *a = join(2, "first");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(toldpart(a, 1));
    EXPECT_TRUE(sent(a, cell()));
    loopbackpeer *b = join(3, "second");
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(toldpart(b, 2));
    EXPECT_TRUE(shares[a->cn] == part(1));
    EXPECT_TRUE(sent(b, cell()));
    ASSERT_TRUE(toldpart(a, 2));
    loopbackpeer *c = join(3, "third");
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(toldpart(c, 4));
    EXPECT_TRUE(sent(c, cell()));
    ASSERT_TRUE(toldpart(b, 4));
    EXPECT_TRUE(shares[a->cn] == part(2));
    // a goes on editing; b and c stop.
    for(int t = 0; t <= EDITIDLEMS; t += 1000)
    {
        serverelapsedmillis += 1000;
        EXPECT_TRUE(sent(a, cell()));
    }
    advance(100, { a, b, c });
    ASSERT_TRUE(toldpart(a, 1));
    ASSERT_TRUE(toldpart(b, 2));
    ASSERT_TRUE(toldpart(c, 2));
    // Leaving ends a share as well.
    EXPECT_TRUE(sent(b, cell()));
    ASSERT_TRUE(toldpart(a, 2));
    ASSERT_TRUE(leave(b));
    advance(100, { a, c });
    ASSERT_TRUE(toldpart(a, 1));
}

TEST_F(editpaceaddress, enteringeditmodecountsasactivityandthepartsleaveaspare)
{
    // A mapper edits alone; a second client only enters edit mode: both are
    // told their halves before its first edit, and when it makes none its
    // half goes back to the mapper once EDITIDLEMS is past. Of two parts,
    // the two rates leave an eighth of the pace unspent.
    loopbackpeer *a = join(2, "mapper"), *b = join(3, "newcomer");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(sent(a, cell()));
    ASSERT_TRUE(toldpart(a, 1));
    EXPECT_TRUE(sent(b, packer().i(msg::editmodeswitch).i(1).get()));
    ASSERT_TRUE(toldpart(a, 2));
    ASSERT_TRUE(toldpart(b, 2));
    EXPECT_EQ(2 * part(2).second, EDITSHAREDRATE - EDITSHAREDRATE / 2 / EDITSHARESPARE * 2);
    EXPECT_LT(2 * part(2).second, (long long)EDITSHAREDRATE);
    for(int t = 0; t <= EDITIDLEMS; t += 1000)
    {
        serverelapsedmillis += 1000;
        EXPECT_TRUE(sent(a, cell()));
    }
    advance(100, { a, b });
    ASSERT_TRUE(toldpart(a, 1));
    EXPECT_EQ(part(1).second, (long long)EDITSHAREDRATE);
}

TEST_F(editpaceaddress, hugedeclaredchargesslownohonestmapper)
{
    // One raw peer, then four, each declaring the largest charge there is
    // before a one-cell texture: the charge is ignored, and a mapper making
    // one-cell textures five a second has every one relayed within the
    // server slice it came in.
    for(int raws : { 1, 4 })
    {
        SCOPED_TRACE(raws);
        int base = 10 * raws;
        loopbackpeer *witness = join(base + 1, "witness");
        simsender mapper;
        mapper.peer = join(base + 2, "mapper");
        ASSERT_TRUE(witness && mapper.peer);
        mapper.edit = [](int n) { return cell(n % 100); };
        mapper.cost = cost(cell());
        std::vector<simsender> flood(raws);
        std::vector<simsender *> senders = { &mapper };
        for(int i = 0; i < raws; i++)
        {
            flood[i].peer = join(base + 3 + i, "raw");
            ASSERT_NE(flood[i].peer, nullptr);
            flood[i].edit = [](int) { return packer().raw(charge(EDITMAXCHARGE)).raw(cell(200)).get(); };
            flood[i].cost = cost(cell());
            flood[i].keeps = false;
            flood[i].limit = 1;
            senders.push_back(&flood[i]);
        }
        simulate(senders, { witness }, 10000);
        EXPECT_GE(mapper.made, 45);
        ASSERT_EQ(int(mapper.relayedat.size()), mapper.made);
        EXPECT_LE(longestwait(mapper), 100);
        for(simsender &f : flood) EXPECT_FALSE(f.peer->gone);
        EXPECT_TRUE(waitfor([&] { return editsfrom(witness, mapper.peer->cn) == mapper.made; }));
        for(const got &g : log[witness->cn]) EXPECT_NE(g.type, msg::editcharge);
        // The next round's senders find these at rest.
        serverelapsedmillis += 2 * EDITIDLEMS;
    }
}

TEST_F(editpaceaddress, thelargesteditsbesideamapperslowhimnot)
{
    // A sender making the largest edits the server counts, back to back as
    // its told share lets it (each from a full pace into debt), beside a
    // mapper making one-cell textures five a second: the mapper's edits go
    // on at his share, each within a few slices; the large ones go too.
    loopbackpeer *witness = join(3, "witness");
    simsender big, mapper;
    big.peer = join(2, "big");
    mapper.peer = join(4, "mapper");
    ASSERT_TRUE(witness && big.peer && mapper.peer);
    big.edit = [](int n) { return largest(n); };
    big.cost = largesteditcost();
    big.every = 100;
    mapper.edit = [](int n) { return cell(n % 100); };
    mapper.cost = cost(cell());
    // Long enough for three of the large ones at half the rate.
    int ms = int(3 * largesteditcost() * 2 * 1000 / EDITSHAREDRATE);
    simulate({ &big, &mapper }, { witness }, ms);
    EXPECT_GE(big.made, 3);
    EXPECT_GE(mapper.made, ms / 200 - 5);
    ASSERT_EQ(int(mapper.relayedat.size()), mapper.made);
    EXPECT_LE(longestwait(mapper), 300);
    EXPECT_FALSE(big.peer->gone);
    EXPECT_FALSE(mapper.peer->gone);
    EXPECT_TRUE(waitfor([&] {
        return editsfrom(witness, mapper.peer->cn) == mapper.made && editsfrom(witness, big.peer->cn) == big.made;
    }, 20000));
}

TEST_F(editpaceaddress, twoclientsatoneaddresskeepingtheirsharesgoon)
{
    // Two clients behind one address, each keeping the share it is told,
    // edit large boxes together for twenty seconds, one of them through a
    // link that holds its packets back EDITPACEHOLD ms at a time: neither
    // is dropped, and every edit of both arrives.
    loopbackpeer *witness = join(3, "witness");
    simsender a, b;
    a.peer = join(2, "first");
    b.peer = join(2, "second");
    ASSERT_TRUE(witness && a.peer && b.peer);
    for(simsender *s : { &a, &b })
    {
        s->edit = [](int n) { return box(32, 8, n % 100); };
        s->cost = cost(box(32, 8));
        s->every = 100;
    }
    b.link = EDITPACEHOLD;
    simulate({ &a, &b }, { witness }, 20000);
    EXPECT_FALSE(a.peer->gone);
    EXPECT_FALSE(b.peer->gone);
    // Each had half the pace: half of what that pays in the time, at least.
    long long half = std::min<long long>(200, (EDITSHAREDBURST / 2 + EDITSHAREDRATE / 2 * 20) / a.cost);
    EXPECT_GE(a.made, half / 2);
    EXPECT_GE(b.made, half / 2);
    EXPECT_TRUE(waitfor([&] {
        return editsfrom(witness, a.peer->cn) == a.made && editsfrom(witness, b.peer->cn) == b.made;
    }, 20000));
}

TEST_F(editpaceaddress, eightmapperswithintheirshareseachgetalltheothersedits)
{
    // Eight mappers at eight addresses, each keeping the share it is told,
    // make small edits as fast as it lets them for fifteen seconds: every
    // edit reaches every other mapper, and none waits on the server more
    // than about two seconds.
    std::vector<simsender> mappers(8);
    std::vector<simsender *> senders;
    for(int i = 0; i < 8; i++)
    {
        mappers[i].peer = join(2 + i, "mapper");
        ASSERT_NE(mappers[i].peer, nullptr);
        mappers[i].edit = [](int n) { return box(16, 1, n % 100); };
        mappers[i].cost = cost(box(16, 1));
        mappers[i].every = 100;
        senders.push_back(&mappers[i]);
    }
    simulate(senders, {}, 15000);
    long long eighth = std::min<long long>(150, (EDITSHAREDBURST / 8 + EDITSHAREDRATE / 8 * 15) / mappers[0].cost);
    for(simsender &m : mappers)
    {
        EXPECT_FALSE(m.peer->gone);
        EXPECT_GE(m.made, eighth / 2);
        ASSERT_EQ(int(m.relayedat.size()), m.made);
        EXPECT_LE(longestwait(m), 2000);
    }
    for(simsender &to : mappers)
        for(simsender &from : mappers)
        {
            if(&to == &from) continue;
            EXPECT_TRUE(waitfor([&] { return editsfrom(to.peer, from.peer->cn) == from.made; }, 20000));
        }
}

TEST_F(editpaceaddress, entitiesandmapvariablesfollowthesendersheldedits)
{
    // A sender's held large edit, then its entity and a map variable: they
    // reach the others after it, in that order. And a new map held back,
    // then a light and "ambient 40": everyone ends with that light and
    // that ambient, as its sender has them.
    loopbackpeer *spender = join(4, "spender"), *a = join(2, "mapper"), *w = join(3, "witness");
    ASSERT_TRUE(spender && a && w);
    EXPECT_TRUE(sent(a, packer().raw(largest(5)).raw(entity(3)).raw(mapvar("ambient", 20)).get()));
    ASSERT_EQ(heldof(a), 3);
    for(int i = 0; i < 60 && heldof(a); i++) advance(500, { a, w });
    ASSERT_TRUE(waitfor([&] { drain(w); return log[w->cn].size() >= 3; }));
    EXPECT_EQ(log[w->cn], (std::vector<got> { { a->cn, msg::texedit, 5 }, { a->cn, msg::entityupdate, 3 },
                                              { a->cn, msg::mapvarset, 20 } }));
    log[w->cn].clear();

    // Another sender spends the pace; the mapper's new map waits its turn.
    serverelapsedmillis += 60000;
    EXPECT_TRUE(sent(spender, largest(1)));
    EXPECT_TRUE(sent(a, packer().i(msg::mapreset).i(10).raw(entity(0)).raw(mapvar("ambient", 40)).get()));
    EXPECT_EQ(heldof(a), 3);
    for(int i = 0; i < 60 && (heldof(a) || heldof(spender)); i++) advance(500, { a, w, spender });
    ASSERT_TRUE(waitfor([&] {
        drain(w);
        int n = 0;
        for(const got &g : log[w->cn]) n += g.from == a->cn;
        return n >= 3;
    }));
    // What the witness's world ends with: a new map empties it.
    std::map<int, int> entities;
    int ambient = -1;
    for(const got &g : log[w->cn])
    {
        if(g.from != a->cn) continue;
        if(g.type == msg::mapreset) { entities.clear(); ambient = -1; }
        if(g.type == msg::entityupdate) entities[g.value] = 1;
        if(g.type == msg::mapvarset) ambient = g.value;
    }
    EXPECT_EQ(entities, (std::map<int, int> { { 0, 1 } }));
    EXPECT_EQ(ambient, 40);
}

TEST_F(editpaceaddress, editsheldatamapchangereachnobodyonthenewmap)
{
    // An edit held back when the map changes goes nowhere: the sender's
    // next edit, on the new map, reaches the witness, and the held one
    // never does.
    loopbackpeer *a = join(2, "mapper"), *w = join(3, "witness");
    ASSERT_TRUE(a && w);
    EXPECT_TRUE(sent(a, packer().raw(largest(5)).raw(cell(6)).get()));
    ASSERT_EQ(heldof(a), 2);
    switchmap("othermap", servstate.mode);
    EXPECT_EQ(heldof(a), 0);
    serverelapsedmillis += 60000;
    EXPECT_TRUE(sent(a, cell(7)));
    ASSERT_TRUE(waitfor([&] { return editsfrom(w, a->cn) >= 1; }));
    for(int i = 0; i < 5; i++) advance(1000, { a, w });
    std::vector<int> textures;
    for(const got &g : log[w->cn]) if(g.from == a->cn && g.type == msg::texedit) textures.push_back(g.value);
    EXPECT_EQ(textures, (std::vector<int> { 7 }));
}
