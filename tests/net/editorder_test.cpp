// One order of edits on every client: a whole-world edit goes to every
// client, its sender included, between the same two flushes, or is refused
// and reaches nobody; what the server relayed before a map switch reaches
// everyone before the switch, and what a client made on the old map and
// sent before it reported the new one reaches nobody; an edit the server's
// world has no room for goes nowhere and its sender hears why; and the
// debt a whole-world edit leaves costs a client that waits for its pace
// nothing. The server runs in this process, as in editpaceaddress_test.
#include "editfixture.h"

namespace
{
// Holds the server's flushes back while set, but for the one a whole-world
// edit or a test asks for after letting go: so that what a case relays is
// still buffered when the next thing it looks at happens.
bool holdflushes = false;
bool heldbuild() { return holdflushes ? false : buildworldstate(); }

// The count the edits are charged by, letting the held flushes go when
// the server counts a remip (right before it sends it on).
long long releasingcount(serverclient *c, const editop &e)
{
    if(e.op == EDITOP_REMIP) holdflushes = false;
    return editfixture::messagecount(c, e);
}

struct editorder : editfixture
{
    void SetUp() override
    {
        editfixture::SetUp();
        worldstatebuild = heldbuild;
        holdflushes = false;
    }
    void TearDown() override
    {
        holdflushes = false;
        worldstatebuild = buildworldstate;
        editfixture::TearDown();
    }
    // Sends the packet and waits until the server buffered a message of
    // c's for the others (the flushes being held).
    bool buffered(loopbackpeer *c, const bytes &packet)
    {
        send(c, packet);
        return waitfor([&] { return record(c) && !record(c)->messages.empty(); });
    }
    // The packets c got that hold the bundle of from alone, whose first
    // message is of the type.
    static int packetsofitsown(const std::deque<bytes> &inbox, int from, int type)
    {
        int n = 0;
        for(const bytes &packet : inbox)
        {
            reader r(packet);
            if(r.i() != msg::clientbundle || r.i() != from) continue;
            int len = int(unpackuint(r.b));
            n += len == r.b.remaining() && len > 0 && r.b.data[r.b.pos] == type;
        }
        return n;
    }
};
}

// The first editrefused in the peer's inbox, into refusal.
template<class peer> static bool findrefusal(const peer &c, bytes &refusal)
{
    for(const bytes &p : c->inbox)
        if(reader(p).i() == msg::editrefused)
        {
            refusal = p;
            return true;
        }
    return false;
}

TEST_F(editorder, awholeworldeditreacheseveryoneitssenderincludedbetweenthesameflushes)
{
    // A witness's texture is buffered (the flushes held) when a sender's
    // remip comes, and the sender's texture right behind it: every client
    // gets the witness's texture before the remip and the sender's after
    // it, the sender its own remip back in a bundle naming it and in a
    // packet of its own, though never its own texture.
    loopbackpeer *s = join(2, "sender"), *w1 = join(3, "first"), *w2 = join(4, "second");
    ASSERT_TRUE(s && w1 && w2);
    servereditcount = releasingcount;
    delivered({ s, w1, w2 });
    for(loopbackpeer *c : { s, w1, w2 }) log[c->cn].clear();
    holdflushes = true;
    ASSERT_TRUE(buffered(w1, cell(3)));
    send(s, packer().raw(remip()).raw(cell(4)).get());
    ASSERT_TRUE(waitfor([&] {
        return packetsofitsown(s->inbox, s->cn, msg::remipedit) == 1 && packetsofitsown(w2->inbox, s->cn, msg::remipedit) == 1;
    }));
    delivered({ s, w1, w2 });
    const got texture3 = { w1->cn, msg::texedit, 3 }, remipped = { s->cn, msg::remipedit, -1 },
              texture4 = { s->cn, msg::texedit, 4 };
    EXPECT_EQ(log[w2->cn], (std::vector<got> { texture3, remipped, texture4 }));
    EXPECT_EQ(log[w1->cn], (std::vector<got> { remipped, texture4 }));
    EXPECT_EQ(log[s->cn], (std::vector<got> { texture3, remipped }));
}

TEST_F(editorder, awholeworldeditthepacecannottakeisrefusedandreachesnobody)
{
    // A first remip spends most of the pace of whole-world edits; a
    // second sender's new map then is refused with editrefused, saying in
    // how many ms the pace takes it, reaches nobody (its sender, which did
    // not run it, included), and leaves the server's map as it was; once
    // that time passed it goes on. A sender whose own budget is short of
    // its burst is refused the same way, however full the pace of all.
    loopbackpeer *a = join(2, "first"), *b = join(3, "second"), *w = join(4, "witness");
    ASSERT_TRUE(a && b && w);
    EXPECT_TRUE(sent(a, remip()));
    EXPECT_LT(wholeeditpaceleft(), EDITFLOOR + EDITWHOLEWORLD);
    EXPECT_TRUE(sent(b, newmap(10)));
    delivered({ a, b, w });
    std::vector<got> &tob = log[b->cn];
    EXPECT_NE(std::find(tob.begin(), tob.end(), got { -1, msg::editrefused, msg::mapreset }), tob.end());
    for(loopbackpeer *c : { a, b, w })
        for(const got &g : log[c->cn]) EXPECT_FALSE(g.from == b->cn && g.type == msg::mapreset);
    EXPECT_STREQ(servstate.mapname, "testmap");
    // When it may run, as the refusal says.
    send(b, newmap(10));
    bytes refusal;
    ASSERT_TRUE(waitfor([&] { return findrefusal(b, refusal); }));
    reader r(refusal);
    r.i();
    EXPECT_EQ(r.i(), msg::mapreset);
    int waitms = r.i();
    ASSERT_GT(waitms, 0);
    // The first goes on editing meanwhile, so that the shares stay as they were.
    int waited = 0;
    for(; waited + 1000 < waitms; waited += 1000)
    {
        advance(1000, { a, b, w });
        EXPECT_TRUE(sent(a, cell(waited / 1000)));
    }
    serverelapsedmillis += waitms - waited;
    EXPECT_TRUE(sent(b, newmap(10)));
    delivered({ a, b, w });
    EXPECT_EQ(log[w->cn].back(), (got { b->cn, msg::mapreset, 10 }));
    EXPECT_EQ(log[b->cn].back(), (got { b->cn, msg::mapreset, 10 }));
    EXPECT_STREQ(servstate.mapname, "");

    // Its own budget short of its burst: refused, and nobody gets it.
    serverelapsedmillis += 60000;
    ASSERT_TRUE(sent(a, largest()));
    ASSERT_LT(level(a), record(a)->editburst * 3 / 4);
    EXPECT_EQ(wholeeditpaceleft(), (long long)EDITWHOLEBURST);
    EXPECT_TRUE(sent(a, remip()));
    delivered({ a, w });
    EXPECT_EQ(log[a->cn].back(), (got { -1, msg::editrefused, msg::remipedit }));
    EXPECT_NE(log[w->cn].back(), (got { a->cn, msg::remipedit, -1 }));
    EXPECT_EQ(wholeeditpaceleft(), (long long)EDITWHOLEBURST);
}

TEST_F(editorder, aneditrightbeforeamapswitchreacheseverywitnessbeforetheswitch)
{
    // A one-cell texture is buffered for the others (the flushes held) when
    // the map switches: both witnesses get it before the map switch, on the
    // map it was made on.
    loopbackpeer *a = join(2, "mapper"), *w1 = join(3, "first"), *w2 = join(4, "second");
    ASSERT_TRUE(a && w1 && w2);
    delivered({ a, w1, w2 });
    for(loopbackpeer *c : { w1, w2 }) log[c->cn].clear();
    holdflushes = true;
    ASSERT_TRUE(buffered(a, cell(5)));
    holdflushes = false;
    switchmap("othermap", servstate.mode);
    delivered({ w1, w2 });
    for(loopbackpeer *c : { w1, w2 })
        EXPECT_EQ(log[c->cn], (std::vector<got> { { a->cn, msg::texedit, 5 }, { -1, msg::mapswitch, -1 } })) << c->cn;
}

TEST_F(editorder, editsmadeontheoldmapreachnobodyandthoseafterthereportgoon)
{
    // After a map switch, what a client sends before it reports the new map
    // (mapchecksum) was made on the old one: its cube edits, entities, map
    // variables, remips and new maps, copies and clipboards and edit mode
    // switches are read and dropped. Its report of the new map, first in
    // its packet as the client sends it, ends that: what follows goes on,
    // its first edits after the switch reaching the others. A client that
    // joins after the switch took the new map in its welcome and edits at
    // once; one whose welcome named the map before the switch skips the
    // report of that one.
    loopbackpeer *a = join(2, "mapper"), *w = join(3, "witness");
    ASSERT_TRUE(a && w);
    EXPECT_TRUE(sent(a, editmode(1)));
    ASSERT_EQ(record(a)->state.state, CS_EDITING);
    switchmap("othermap", servstate.mode);
    delivered({ a, w });
    log[w->cn].clear();
    bytes copy = packer().i(msg::copyedit).i(0).i(0).i(0).i(1).i(1).i(1).i(8).i(4).i(0).i(0).i(0).i(0).i(0).get();
    const bytes clip = { 1, 2, 3 };
    EXPECT_TRUE(sent(a, packer().raw(editmode(1)).raw(cell(6)).raw(entity(1)).raw(mapvar("ambient", 9)).raw(remip())
                            .raw(newmap(10)).raw(copy).i(msg::clipdata).i(30).i(3).raw(clip).raw(cell(16)).get()));
    delivered({ a, w });
    ASSERT_NE(record(a), nullptr);
    EXPECT_EQ(log[w->cn], std::vector<got>());
    EXPECT_NE(record(a)->state.state, CS_EDITING);
    EXPECT_EQ(record(a)->clipboard, nullptr);
    EXPECT_EQ(record(a)->clipboardtime, 0);
    EXPECT_STREQ(servstate.mapname, "othermap");
    EXPECT_EQ(level(a), shares[a->cn].first + shares[a->cn].second * EDITPACEHOLD / 1000);
    // The witness has not reported either: its edits go nowhere meanwhile.
    EXPECT_TRUE(sent(w, cell(8)));
    EXPECT_TRUE(sent(a, packer().raw(checksum("othermap")).raw(cell(7)).raw(entity(2)).get()));
    delivered({ a, w });
    EXPECT_EQ(log[w->cn], (std::vector<got> { { a->cn, msg::texedit, 7 }, { a->cn, msg::entityupdate, 2 } }));
    for(const got &g : log[a->cn]) EXPECT_NE(g.from, w->cn);

    // A newcomer, then a switch before its report of its welcome's map.
    loopbackpeer *n = join(4, "newcomer");
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(sent(n, cell(9)));
    delivered({ a, n });
    EXPECT_EQ(texturesfrom(a, n->cn), (std::vector<int> { 9 }));
    loopbackpeer *late = join(5, "late");
    ASSERT_NE(late, nullptr);
    switchmap("thirdmap", servstate.mode);
    EXPECT_TRUE(sent(a, checksum("thirdmap")));
    EXPECT_TRUE(sent(late, packer().raw(checksum("othermap")).raw(cell(10)).get()));
    EXPECT_TRUE(sent(late, packer().raw(checksum("thirdmap")).raw(cell(11)).get()));
    delivered({ a, late });
    EXPECT_EQ(texturesfrom(a, late->cn), (std::vector<int> { 11 }));
}

TEST_F(editorder, aneditthatthecoopworldhasnoroomforgoesnowhereanditssenderhearswhy)
{
    // The server's world would pass the blocks a map may hold: the edit is
    // neither relayed nor sent back, and its sender is told so; a
    // whole-world one is refused for good as well (editrefused, -1), so
    // that its sender, which waits for it, stops waiting. Edits it has
    // room for go on as ever.
    servereditcount = [](serverclient *c, const editop &e) -> long long {
        return e.op == EDITOP_REMIP || (e.op == EDITOP_TEX && e.args[0] == 13) ? -1 : messagecount(c, e);
    };
    loopbackpeer *a = join(2, "mapper"), *w = join(3, "witness");
    ASSERT_TRUE(a && w);
    EXPECT_TRUE(sent(a, packer().raw(cell(12)).raw(cell(13)).raw(cell(14)).raw(remip()).get()));
    delivered({ a, w });
    EXPECT_EQ(texturesfrom(w, a->cn), (std::vector<int> { 12, 14 }));
    for(loopbackpeer *c : { a, w })
        for(const got &g : log[c->cn]) EXPECT_NE(g.type, msg::remipedit);
    int told = 0;
    for(const std::string &t : texts[a->cn]) told += t.find("edit refused") != std::string::npos;
    EXPECT_EQ(told, 2);
    for(const std::string &t : texts[w->cn]) EXPECT_EQ(t.find("edit refused"), std::string::npos) << t;
    bytes refusal;
    send(a, remip());
    ASSERT_TRUE(waitfor([&] { return findrefusal(a, refusal); }));
    reader r(refusal);
    r.i();
    EXPECT_EQ(r.i(), msg::remipedit);
    EXPECT_EQ(r.i(), -1);
}

TEST_F(editorder, thedebtofawholeworldeditcostsaclientthatwaitsforitspacenothing)
{
    // A remip counted far past any budget goes on from a full one and
    // leaves its sender deep in debt, told a burst of 1. One that waits, as
    // its own pace makes it, until the server tells it its share again is
    // never dropped, and edits on. One that goes on sending in the debt is
    // dropped once what it sent after the remip passes its burst.
    const long long huge = 10LL * EDITSHAREDBURST;
    servereditcount = [](serverclient *c, const editop &e) -> long long {
        return e.op == EDITOP_REMIP ? 10LL * EDITSHAREDBURST : messagecount(c, e);
    };
    loopbackpeer *a = join(2, "patient"), *w = join(3, "witness");
    ASSERT_TRUE(a && w);
    ASSERT_TRUE(toldpart(a, 1));
    long long full = level(a);
    EXPECT_TRUE(sent(a, remip()));
    EXPECT_EQ(level(a), full - huge);
    EXPECT_TRUE(told(a, 1, part(1).second));
    EXPECT_EQ(clienteditexcused(record(a)), huge - full);
    for(int i = 0; i < 200 && shares[a->cn].first == 1; i++) advance(1000, { a, w });
    ASSERT_TRUE(toldpart(a, 1));
    EXPECT_FALSE(a->gone);
    EXPECT_EQ(clienteditexcused(record(a)), 0);
    EXPECT_TRUE(sent(a, box(32, 8, 20)));
    delivered({ w });
    EXPECT_EQ(texturesfrom(w, a->cn), (std::vector<int> { 20 }));

    // Another sender, the pace of whole-world edits full again.
    clearservereditpace();
    loopbackpeer *b = join(4, "eager");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(sent(b, remip()));
    long long after = level(b);
    int kept = 0;
    while(kept < 100 && level(b) - cost(box(32, 8)) >= after - clientedittolerance(record(b)))
    {
        ASSERT_TRUE(sent(b, box(32, 8)));
        kept++;
    }
    EXPECT_GT(kept, 1);
    EXPECT_FALSE(sent(b, box(32, 8)));
    EXPECT_EQ(b->reason, DISC_EDITPACE);
    EXPECT_FALSE(a->gone);
}
