// The pace of edits as the server shares it out, by address and by
// connection: what each client is told of its share (msg::editpace), that
// every edit goes on at once, a sender's large edit slowing nobody else,
// that clients keeping their share are never dropped however many share an
// address or a link bunches their edits, that a share shrunk keeps the
// larger one while edits made under it may come, that a charge a sender
// declares is ignored, that a sender past its budget is told a burst of 1
// until it is out of debt and one flooding past its share is dropped with
// "edits past their pace", that switching edit mode cuts nobody's share for
// more than a second, and that what an active share leaves unspent goes to
// those who edit.
#include "editfixture.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace
{
struct editpaceaddress : editfixture
{
    // Sends the edit one packet at a time while the server's budget for c
    // keeps it within its tolerance after one more; how many went.
    int spenduptotolerance(loopbackpeer *c, const bytes &edit, int most = 100)
    {
        int n = 0;
        for(; n < most && level(c) - cost(edit) >= -clientedittolerance(record(c)); n++)
            if(!sent(c, edit)) break;
        return n;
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
    // A client that leaves in debt (its edits went on, all of them) comes
    // back to the budget it left, refilled since: it is told a burst of 1
    // until that is out of debt, then its share, and its edits go on. One
    // that comes back to a full budget is told its share at once.
    loopbackpeer *a = join(2, "mapper"), *witness = join(3, "witness");
    ASSERT_TRUE(a && witness);
    ASSERT_TRUE(toldpart(a, 1));
    EXPECT_TRUE(sent(a, packer().raw(largest(6)).raw(cell(7)).get()));
    long long left = level(a);
    ASSERT_LT(left, 0);
    EXPECT_TRUE(told(a, 1, part(1).second));
    delivered({ witness });
    EXPECT_EQ(texturesfrom(witness, a->cn), (std::vector<int> { 6, 7 }));
    ASSERT_TRUE(leave(a));
    log[witness->cn].clear();
    serverelapsedmillis += 100;
    loopbackpeer *back = join(2, "mapper");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(told(back, 1, part(1).second));
    EXPECT_NEAR(level(back), left + part(1).second / 10, 1);
    for(int i = 0; i < 100 && level(back) < 0; i++) advance(100, { back, witness });
    EXPECT_TRUE(toldpart(back, 1));
    EXPECT_TRUE(sent(back, cell(8)));
    delivered({ witness });
    EXPECT_EQ(texturesfrom(witness, back->cn), (std::vector<int> { 8 }));
    // Full again long since: nothing of it is kept.
    ASSERT_TRUE(leave(back));
    serverelapsedmillis += 60000;
    loopbackpeer *again = join(2, "mapper");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(toldpart(again, 1));
    EXPECT_EQ(level(again), part(1).first + part(1).second * EDITPACEHOLD / 1000);
}

TEST_F(editpaceaddress, AFlooderThatComesBackIsDroppedAtItsFirstEditAndAnAddressMateWaits)
{
    // A flooder past what its share could hold is dropped with "edits past
    // their pace", and the others are told so in those words. Back at once
    // from its address, it finds the debt it left: the edit that dropped it
    // costs it the connection again and reaches nobody. A player at that
    // address joins at once and plays; told a burst of 1 while the debt is
    // repaid, it edits once told its share, and is never dropped.
    loopbackpeer *witness = join(3, "witness"), *a = join(2, "flood");
    ASSERT_TRUE(witness && a);
    witness->inbox.clear();
    EXPECT_FALSE(edits(a, 12));
    EXPECT_EQ(a->reason, DISC_EDITPACE);
    EXPECT_STREQ(disconnectreasontext(a->reason), "edits past their pace");
    EXPECT_TRUE(waittext(witness, "disconnected because: edits past their pace"));
    delivered({ witness });
    log[witness->cn].clear();
    loopbackpeer *back = join(2, "flood");
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(sent(back, wholeworld(5)));
    EXPECT_EQ(back->reason, DISC_EDITPACE);
    delivered({ witness });
    EXPECT_TRUE(texturesfrom(witness, back->cn).empty());
    loopbackpeer *mate = join(2, "mate");
    ASSERT_NE(mate, nullptr);
    EXPECT_TRUE(sent(mate, packer().i(msg::chattext).s("hello").get()));
    EXPECT_TRUE(waittext(witness, "hello"));
    EXPECT_TRUE(told(mate, 1, part(1).second));
    for(int i = 0; i < 600 && level(mate) < 0; i++) advance(100, { mate, witness });
    EXPECT_TRUE(toldpart(mate, 1));
    EXPECT_TRUE(sent(mate, cell(6)));
    delivered({ witness });
    EXPECT_EQ(texturesfrom(witness, mate->cn), (std::vector<int> { 6 }));
}

TEST_F(editpaceaddress, AStreamHeldBackAndLetGoWithinItsHoldIsNotDropped)
{
    // A sender that keeps the share it was told (the whole pace, alone)
    // edits boxes for EDITPACEHOLD ms, and its link holds every one back
    // and lets them go together: the server takes them all at once within
    // its budget, never telling it a burst of 1, and every one reaches the
    // others at once, in order.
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
    delivered({ witness });
    std::vector<int> textures = texturesfrom(witness, a->cn);
    ASSERT_EQ(int(textures.size()), made);
    for(int i = 0; i < made; i++) EXPECT_EQ(textures[i], i + 1);
    EXPECT_GE(level(a), 0);
    for(auto &s : toldshares[a->cn]) EXPECT_NE(s.first, 1);
    EXPECT_FALSE(a->gone);
}

TEST_F(editpaceaddress, ALargeEditGoesOnAtOnceAndHoldsNoOtherSenderBack)
{
    // The largest edit, more than the shared burst, then a cell: both go
    // on at once, and another sender's cell sent right after them reaches
    // the witness in the same flush, behind them, the server's clock
    // standing still. So does a cell right after a third sender's remip,
    // and right after a fourth's remip that the pace of whole-world edits
    // refuses: that one reaches nobody.
    loopbackpeer *a = join(2, "large"), *b = join(4, "honest"), *c = join(5, "remipper"), *d = join(6, "second"),
                 *witness = join(3, "witness");
    ASSERT_TRUE(a && b && c && d && witness);
    ASSERT_GT(cost(largest()), (long long)EDITSHAREDBURST);
    EXPECT_TRUE(sent(a, packer().raw(largest(5)).raw(cell(6)).get()));
    EXPECT_TRUE(sent(b, cell(9)));
    delivered({ witness });
    EXPECT_EQ(log[witness->cn], (std::vector<got> { { a->cn, msg::texedit, 5 }, { a->cn, msg::texedit, 6 },
                                                    { b->cn, msg::texedit, 9 } }));
    log[witness->cn].clear();
    EXPECT_TRUE(sent(c, remip()));
    EXPECT_TRUE(sent(b, cell(10)));
    EXPECT_TRUE(sent(d, remip()));
    EXPECT_TRUE(sent(b, cell(11)));
    delivered({ witness, d });
    EXPECT_EQ(log[witness->cn], (std::vector<got> { { c->cn, msg::remipedit, -1 }, { b->cn, msg::texedit, 10 },
                                                    { b->cn, msg::texedit, 11 } }));
    std::vector<got> &tod = log[d->cn];
    EXPECT_NE(std::find(tod.begin(), tod.end(), got { -1, msg::editrefused, msg::remipedit }), tod.end());
    for(loopbackpeer *p : { a, b, c, d }) EXPECT_FALSE(p->gone);
}

TEST_F(editpaceaddress, ASenderInDebtIsToldABurstOfOneUntilItsBudgetRefills)
{
    // A sender whose edits take its budget below zero, within its burst
    // (as a client whose world counted them a little lower could): all go
    // on, it is told a burst of 1 so that its own pace waits, and its whole
    // share again once the refill repaid the debt. It is never dropped.
    loopbackpeer *a = join(2, "mapper"), *witness = join(3, "witness");
    ASSERT_TRUE(a && witness);
    ASSERT_TRUE(toldpart(a, 1));
    ASSERT_TRUE(sent(a, packer().raw(box(32, 8, 1)).raw(largest(2)).get()));
    ASSERT_LT(level(a), 0);
    EXPECT_GE(level(a), -part(1).first);
    EXPECT_TRUE(told(a, 1, part(1).second));
    delivered({ witness });
    EXPECT_EQ(texturesfrom(witness, a->cn), (std::vector<int> { 1, 2 }));
    size_t tellings = toldshares[a->cn].size();
    for(int i = 0; i < 100 && level(a) < 0; i++)
    {
        advance(100, { a });
        if(level(a) < 0)
        {
            EXPECT_EQ(toldshares[a->cn].size(), tellings) << "told again while still in debt";
        }
    }
    EXPECT_TRUE(toldpart(a, 1));
    EXPECT_EQ(toldshares[a->cn].size(), tellings + 1);
    EXPECT_TRUE(sent(a, cell()));
    EXPECT_FALSE(a->gone);
}

TEST_F(editpaceaddress, ASenderPastItsShareByMoreThanItsBurstIsDroppedAndLogged)
{
    // A raw peer's edits go on as long as they keep it within its burst of
    // its budget (a client that ignores the burst of 1); the next costs it
    // the connection with "edits past their pace", logged with its address
    // and what it sent past what bound; the witness stays and never gets
    // that last one.
    std::string logpath = std::string(QM_BINARY_DIR) + "/net_editpace.log";
    ASSERT_TRUE(openlogfile(logpath.c_str()));
    loopbackpeer *a = join(2, "flood"), *witness = join(3, "witness");
    ASSERT_TRUE(a && witness);
    int cn = a->cn;
    int kept = spenduptotolerance(a, wholeworld(3));
    ASSERT_GT(kept, 1);
    EXPECT_FALSE(a->gone);
    EXPECT_FALSE(sent(a, wholeworld(4)));
    EXPECT_EQ(a->reason, DISC_EDITPACE);
    EXPECT_TRUE(sent(witness, packer().i(msg::chattext).s("still here").get()));
    delivered({ witness });
    EXPECT_EQ(texturesfrom(witness, cn), std::vector<int>(size_t(kept), 3));
    closelogfile();
    std::ifstream in(logpath);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    remove(logpath.c_str());
    std::string line = "client " + std::to_string(cn) + " (127.0.0.2) sent edits charged ";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_NE(text.find("allows, more than the " + std::to_string(part(1).first) + " it may: edits past their pace"),
              std::string::npos) << text;
}

TEST_F(editpaceaddress, AShareThatShrinksKeepsTheLargerOneWhileItsEditsMayCome)
{
    // A lone mapper keeps the whole pace; a second begins to edit and the
    // first is told half. What the first made under the whole share, its
    // burst and EDITPACEHOLD ms of its rate at once as a link that holds
    // datagrams lets them go, reaches the server after it was told half:
    // within EDITPACEHOLD of that it keeps the whole share and is not
    // dropped; past it, its budget keeps to the half.
    loopbackpeer *a = join(2, "first"), *b = join(3, "second");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(toldpart(a, 1));
    EXPECT_TRUE(sent(b, cell()));
    ASSERT_TRUE(toldpart(a, 2));
    const long long whole = part(1).first + part(1).second * EDITPACEHOLD / 1000;
    packer bunch;
    int made = 0;
    for(long long spent = cost(box(32, 8)); spent <= whole; spent += cost(box(32, 8))) bunch.raw(box(32, 8, ++made));
    // More than the half could take at all.
    ASSERT_GT(made * cost(box(32, 8)), 2 * part(2).first + part(2).second * EDITPACEHOLD / 1000);
    advance(EDITPACEHOLD - 100, { a, b });
    EXPECT_TRUE(sent(a, bunch.get()));
    EXPECT_GE(level(a), 0);
    // The second goes on editing: the first keeps its half of the burst
    // (and a rate of its half at least).
    EXPECT_TRUE(sent(b, cell()));
    advance(EDITPACEHOLD, { a, b });
    EXPECT_EQ(shares[a->cn].first, part(2).first);
    EXPECT_LE(level(a), part(2).first + shares[a->cn].second * EDITPACEHOLD / 1000);
    EXPECT_EQ(clientedittolerance(record(a)), part(2).first);
}

TEST_F(editpaceaddress, EditChargesCountAboveTheServersAndGoOnRightBeforeTheirEdits)
{
    // A charge a sender declares is read and ignored: whatever it says,
    // the sender's budget pays the server's own count of the edit, and the
    // others get the edits without it, as sent otherwise.
    loopbackpeer *witness = join(3, "witness"), *a = join(2, "mapper");
    ASSERT_TRUE(witness && a);
    const long long small = cost(cell());
    const bytes chat = packer().i(msg::chattext).s("x").get();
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
        { "remip", packer().raw(charge(whole + 11)).raw(remip()).raw(chat).get(), whole, packer().raw(remip()).raw(chat).get() },
        { "alone", packer().raw(charge(small + 5)).raw(chat).get(), 0, packer().raw(chat).get() },
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        // A full pace again.
        serverelapsedmillis += 60000;
        long long before = level(a);
        ASSERT_EQ(before, part(1).first + part(1).second * EDITPACEHOLD / 1000);
        ASSERT_TRUE(sent(a, c.packet));
        EXPECT_EQ(before - level(a), c.spent);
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
    // address stops, past EDITIDLEMS, the first is told the whole pace
    // again and the two their share as they would edit. The first edits
    // boxes a second all along: it spends its share, and keeps all of it.
    loopbackpeer *a = join(2, "first");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(toldpart(a, 1));
    // Alone, the whole shared burst at once: one edit as large as it.
    EXPECT_EQ(shares[a->cn], std::make_pair((long long)EDITSHAREDBURST, (long long)EDITSHAREDRATE));
    EXPECT_TRUE(sent(a, box(32, 8)));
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
        EXPECT_TRUE(sent(a, box(32, 8)));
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

TEST_F(editpaceaddress, enteringeditmodecountsasactivityforasecondonceamap)
{
    // A mapper edits alone; a second client only enters edit mode: both are
    // told their halves before its first edit, and as it makes none its
    // half goes back to the mapper after EDITMODEMS. Switching edit mode
    // again changes nothing until it made an edit, or on a new map. Of two
    // parts, the two rates leave an eighth of the pace unspent.
    loopbackpeer *a = join(2, "mapper"), *b = join(3, "newcomer");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(sent(a, cell()));
    ASSERT_TRUE(toldpart(a, 1));
    EXPECT_TRUE(sent(b, editmode(1)));
    ASSERT_TRUE(toldpart(a, 2));
    ASSERT_TRUE(toldpart(b, 2));
    EXPECT_EQ(2 * part(2).second, EDITSHAREDRATE - EDITSHAREDRATE / 2 / EDITSHARESPARE * 2);
    EXPECT_LT(2 * part(2).second, (long long)EDITSHAREDRATE);
    advance(EDITMODEMS, { a, b });
    ASSERT_TRUE(toldpart(a, 1));
    EXPECT_EQ(part(1).second, (long long)EDITSHAREDRATE);
    size_t tellings = toldshares[a->cn].size();
    for(int i = 0; i < 3; i++)
    {
        EXPECT_TRUE(sent(b, packer().raw(editmode(0)).raw(editmode(1)).get()));
        advance(500, { a, b });
    }
    EXPECT_EQ(toldshares[a->cn].size(), tellings);
    // An edit of its: active for EDITIDLEMS, and edit mode counts again after.
    EXPECT_TRUE(sent(b, cell()));
    ASSERT_TRUE(toldpart(a, 2));
    advance(EDITIDLEMS, { a, b });
    ASSERT_TRUE(toldpart(a, 1));
    EXPECT_TRUE(sent(b, packer().raw(editmode(0)).raw(editmode(1)).get()));
    ASSERT_TRUE(toldpart(a, 2));
    advance(EDITMODEMS, { a, b });
    ASSERT_TRUE(toldpart(a, 1));
    // A new map: once more, after b reported it.
    switchmap("othermap", servstate.mode);
    EXPECT_TRUE(sent(a, checksum("othermap")));
    EXPECT_TRUE(sent(b, packer().raw(checksum("othermap")).raw(editmode(1)).get()));
    ASSERT_TRUE(toldpart(a, 2));
    advance(EDITMODEMS, { a, b });
    ASSERT_TRUE(toldpart(a, 1));
}

TEST_F(editpaceaddress, eightpeersswitchingeditmodecutamappersshareforasecondatmost)
{
    // Eight peers that never edit switch edit mode on and off together
    // every 2 s for twenty seconds of the server's clock while a mapper
    // makes a cell a second: the mapper's told share is less than the
    // whole pace for a second or two at most, once, and whole at the end.
    loopbackpeer *mapper = join(2, "mapper");
    ASSERT_NE(mapper, nullptr);
    std::vector<loopbackpeer *> peers, all = { mapper };
    for(int i = 0; i < 8; i++)
    {
        peers.push_back(join(10 + i, "switcher"));
        ASSERT_NE(peers.back(), nullptr);
        all.push_back(peers.back());
    }
    EXPECT_TRUE(sent(mapper, cell()));
    ASSERT_TRUE(toldpart(mapper, 1));
    servertime cut = 0, longest = 0, since = -1;
    for(int t = 0; t < 20000; t += 250)
    {
        serverelapsedmillis += 250;
        if(t % 2000 == 0 || t % 2000 == 1000)
            for(loopbackpeer *p : peers) send(p, editmode(t % 2000 == 0));
        if(t % 1000 == 0) send(mapper, cell(t / 1000 % 100));
        pump();
        probed(all);
        bool whole = shares[mapper->cn] == part(1);
        if(!whole && since < 0) since = serverelapsedmillis;
        if(!whole) cut += 250;
        if(whole && since >= 0)
        {
            longest = std::max(longest, serverelapsedmillis - since);
            since = -1;
        }
    }
    EXPECT_LE(longest, 2000);
    EXPECT_LE(cut, 2000);
    EXPECT_TRUE(shares[mapper->cn] == part(1));
    for(loopbackpeer *p : all) EXPECT_FALSE(p->gone);
}

TEST_F(editpaceaddress, whatanactiveshareleavesunspentgoestotheonethatedits)
{
    // Two mappers at two addresses: one pushes boxes four times a second,
    // the other makes a small box a second. Once the second has spent less
    // than a quarter of its half for EDITIDLEMS it is told a rate of a
    // quarter of its half (twice what it spends, in halvings), and the
    // first its half and what the second leaves; both keep their bursts,
    // and the rates sum to what the two halves did. When the second spends
    // its burst, both are told their halves again at the next count.
    loopbackpeer *heavy = join(2, "pusher"), *light = join(3, "texturer");
    ASSERT_TRUE(heavy && light);
    auto run = [&](int ms, bool pushes) {
        for(int t = 0; t < ms; t += 250)
        {
            serverelapsedmillis += 250;
            if(pushes) send(heavy, box(16, 8, t / 250 % 100));
            if(t % 1000 == 0) send(light, box(11, 1, t / 1000 % 100));
            pump();
            probed({ heavy, light });
        }
    };
    ASSERT_LT(4 * cost(box(16, 8)), part(2).second);
    ASSERT_GT(4 * cost(box(16, 8)), part(2).second / 2);
    run(EDITIDLEMS + 2 * EDITSHAREMS, true);
    // Three or four of the small boxes in EDITIDLEMS, whichever the count
    // finds, ask for more than an eighth and at most a quarter.
    long long quarter = part(2).second * 2 / EDITLIGHTPARTS;
    ASSERT_GT(2 * 3 * cost(box(11, 1)) * 1000 / EDITIDLEMS, quarter / 2);
    ASSERT_LE(2 * 4 * cost(box(11, 1)) * 1000 / EDITIDLEMS, quarter);
    EXPECT_TRUE(told(light, part(2).first, quarter));
    EXPECT_TRUE(told(heavy, part(2).first, 2 * part(2).second - quarter));
    EXPECT_LE(shares[light->cn].second + shares[heavy->cn].second, (long long)EDITSHAREDRATE);
    // The second spends its burst at once.
    ASSERT_LE(cost(box(64, 8)), part(2).first);
    EXPECT_TRUE(sent(light, box(64, 8)));
    run(EDITSHAREMS, false);
    EXPECT_TRUE(toldpart(light, 2));
    EXPECT_TRUE(toldpart(heavy, 2));
    EXPECT_FALSE(heavy->gone);
    EXPECT_FALSE(light->gone);
}

TEST_F(editpaceaddress, hugedeclaredchargesslownohonestmapper)
{
    // One raw peer, then four, each declaring the largest charge there is
    // before a one-cell texture: the charge is ignored, and a mapper making
    // one-cell textures five a second has every one relayed at once.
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
        ASSERT_EQ(int(mapper.arrivedat.size()), mapper.made);
        EXPECT_LE(longestwait(mapper), 100);
        for(simsender &f : flood) EXPECT_FALSE(f.peer->gone);
        for(const got &g : log[witness->cn]) EXPECT_NE(g.type, msg::editcharge);
        // The next round's senders find these at rest.
        serverelapsedmillis += 2 * EDITIDLEMS;
    }
}

TEST_F(editpaceaddress, thelargesteditsbesideamapperslowhimnot)
{
    // A sender making edits of half its burst, back to back as its told
    // share lets it, beside a mapper making one-cell textures five a
    // second: every edit of the mapper's goes on at once; the large ones
    // go too.
    loopbackpeer *witness = join(3, "witness");
    simsender big, mapper;
    big.peer = join(2, "big");
    mapper.peer = join(4, "mapper");
    ASSERT_TRUE(witness && big.peer && mapper.peer);
    big.edit = [](int n) { return box(64, 8, n % 100); };
    big.cost = cost(box(64, 8));
    ASSERT_LE(big.cost, part(2).first);
    big.every = 100;
    mapper.edit = [](int n) { return cell(n % 100); };
    mapper.cost = cost(cell());
    // Long enough for three of the large ones at half the rate.
    int ms = int(3 * big.cost * 2 * 1000 / EDITSHAREDRATE);
    simulate({ &big, &mapper }, { witness }, ms);
    EXPECT_GE(big.made, 3);
    EXPECT_GE(mapper.made, ms / 200 - 5);
    ASSERT_EQ(int(mapper.arrivedat.size()), mapper.made);
    EXPECT_LE(longestwait(mapper), 100);
    EXPECT_EQ(int(big.arrivedat.size()), big.made);
    EXPECT_FALSE(big.peer->gone);
    EXPECT_FALSE(mapper.peer->gone);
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
    EXPECT_EQ(int(a.arrivedat.size()), a.made);
    EXPECT_EQ(int(b.arrivedat.size()), b.made);
}

TEST_F(editpaceaddress, eightmapperswithintheirshareseachgetalltheothersedits)
{
    // Eight mappers at eight addresses, each keeping the share it is told,
    // make small edits as fast as it lets them for fifteen seconds: every
    // edit reaches every other mapper, at once.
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
        ASSERT_EQ(int(m.arrivedat.size()), m.made);
        EXPECT_LE(longestwait(m), 100);
    }
    for(simsender &to : mappers)
        for(simsender &from : mappers)
        {
            if(&to == &from) continue;
            EXPECT_TRUE(waitfor([&] { return editsfrom(to.peer, from.peer->cn) == from.made; }, 20000));
        }
}

TEST_F(editpaceaddress, entitiesandmapvariablesgoonatonceinthesendersorder)
{
    // A sender's large edit, then its entity and a map variable: they
    // reach the others at once, after it, in that order. And a new map,
    // then a light and "ambient 40", beside another sender's large edit:
    // everyone ends with that light and that ambient, its sender too, to
    // which its new map comes back before the two it sent after it.
    loopbackpeer *spender = join(4, "spender"), *a = join(2, "mapper"), *w = join(3, "witness");
    ASSERT_TRUE(spender && a && w);
    EXPECT_TRUE(sent(a, packer().raw(largest(5)).raw(entity(3)).raw(mapvar("ambient", 20)).get()));
    delivered({ w });
    EXPECT_EQ(log[w->cn], (std::vector<got> { { a->cn, msg::texedit, 5 }, { a->cn, msg::entityupdate, 3 },
                                              { a->cn, msg::mapvarset, 20 } }));
    log[w->cn].clear();
    log[a->cn].clear();

    serverelapsedmillis += 60000;
    EXPECT_TRUE(sent(spender, largest(1)));
    EXPECT_TRUE(sent(a, packer().raw(newmap(10)).raw(entity(0)).raw(mapvar("ambient", 40)).get()));
    delivered({ a, w, spender });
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
    std::vector<got> own;
    for(const got &g : log[a->cn]) if(g.from == a->cn) own.push_back(g);
    EXPECT_EQ(own, (std::vector<got> { { a->cn, msg::mapreset, 10 } }));
}
