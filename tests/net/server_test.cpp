// A dedicated server started from the program, spoken to over ENet with our
// own encoding: the greeting, the welcome, announcements, refusals and the
// reasons a client is dropped for.
#include "netharness.h"
#include "foundation/crypto.h"

#include <gtest/gtest.h>

static const char *const DESC = "Quill test";

// The welcome a client gets that joins an empty server without a map
// rotation, which starts an empty coop edit map (mode 1): the map switch,
// its team, and its first spawn state.
static packer firstwelcome(int cn)
{
    packer p;
    p.i(2).i(22).s("").i(1).i(1);
    p.i(61).i(cn).s("good").i(-1);
    p.i(17).i(cn).i(1).i(100).i(100).i(25).i(0).i(6).i(0).i(0).i(0).i(0).i(1).i(40);
    return p;
}

// Every server stops cleanly after its test: exit status 0, so nothing it
// held was lost or leaked.
struct servertest : ::testing::Test
{
    testserver server;
    void SetUp() override { ASSERT_TRUE(server.start({ "-c2", std::string("-n") + DESC })); }
    void TearDown() override { EXPECT_EQ(server.stop(), 0); }
};

// The next packet from the server that starts with the type; empty when
// none comes in time.
static bytes waittype(testclient &c, int type)
{
    for(;;)
    {
        bytes got = c.receive();
        if(got.empty() || reader(got).i() == type) return got;
    }
}

TEST_F(servertest, greetingwelcomeandannouncement)
{
    testclient a, b;
    ASSERT_TRUE(a.connect(server.port));
    bytes hello = a.receive();
    reader r(hello);
    ASSERT_EQ(r.i(), 1);
    ASSERT_EQ(r.i(), 0);
    ASSERT_EQ(r.i(), 259);
    int session = r.i();
    EXPECT_GE(session, 0);
    EXPECT_LT(session, 1 << 24);
    EXPECT_EQ(hello, packer().i(1).i(0).i(259).i(session).i(0).s(DESC).s("").get());

    a.send(packer().i(0).s("alice").i(3).s("").s("").s("").get());
    EXPECT_EQ(a.receive(), firstwelcome(0).get());

    ASSERT_TRUE(b.connect(server.port));
    int bcn = -1;
    ASSERT_TRUE(b.join("bob", &bcn));
    EXPECT_EQ(bcn, 1);
    // The second welcome also brings the first player's state and record.
    packer want = firstwelcome(1);
    want.i(37).i(0).i(1).i(0).i(0).i(0).i(1).i(100).i(100).i(25).i(0).i(6).i(0).i(0).i(0).i(0).i(1).i(40).i(-1);
    want.i(3).i(0).s("alice").s("good").i(3);
    EXPECT_EQ(b.receive(), want.get());
    EXPECT_EQ(a.receive(), packer().i(3).i(1).s("bob").s("good").i(3).get());

    // Leaving is announced to the others.
    enet_peer_disconnect(a.peer, 0);
    EXPECT_EQ(a.waitdisconnect(), 0);
    EXPECT_EQ(b.receive(), packer().i(7).i(0).get());
    EXPECT_TRUE(server.waitforlog("disconnected client (127.0.0.1)"));
}

TEST_F(servertest, fullserverrefusesandslotsarereusedlowestfirst)
{
    testclient a, b, c;
    ASSERT_TRUE(a.connect(server.port));
    ASSERT_TRUE(a.join("alice"));
    ASSERT_FALSE(a.receive().empty());
    ASSERT_TRUE(b.connect(server.port));
    ASSERT_TRUE(b.join("bob"));
    ASSERT_FALSE(b.receive().empty());
    ASSERT_FALSE(a.receive().empty()); // bob's record

    int ccn = -1;
    ASSERT_TRUE(c.connect(server.port));
    ASSERT_TRUE(c.join("carol", &ccn));
    EXPECT_EQ(ccn, 2);
    EXPECT_EQ(c.waitdisconnect(), 7);
    EXPECT_TRUE(server.waitforlog("client (127.0.0.1) disconnected because: server FULL"));
    EXPECT_EQ(a.receive(), packer().i(35).s("client (127.0.0.1) disconnected because: server FULL").get());

    // Client 0 leaves: the next one takes 0, the one after it the lowest free number.
    enet_peer_disconnect(a.peer, 0);
    EXPECT_EQ(a.waitdisconnect(), 0);
    ASSERT_TRUE(server.waitforlog("disconnected client (127.0.0.1)"));
    testclient d, e;
    int dcn = -1, ecn = -1;
    ASSERT_TRUE(d.connect(server.port));
    ASSERT_TRUE(d.join("dave", &dcn));
    ASSERT_TRUE(e.connect(server.port));
    ASSERT_TRUE(e.join("erin", &ecn));
    EXPECT_EQ(dcn, 0);
    EXPECT_EQ(ecn, 2);
}

// What a client sends before or after joining, and the reason it is dropped for.
struct badpacket
{
    const char *what;
    bool joinfirst;
    int channel;
    bytes data;
    int reason;
};

static std::string longname(int n) { return std::string(size_t(n), 'x'); }

TEST_F(servertest, malformedpacketsdroponlytheirsender)
{
    testclient b;
    ASSERT_TRUE(b.connect(server.port));
    ASSERT_TRUE(b.join("bob"));
    ASSERT_FALSE(b.receive().empty());

    const badpacket cases[] =
    {
        { "unknown type", true, 1, packer().i(120).get(), 4 },
        { "negative type", true, 1, packer().i(-5).get(), 4 },
        { "server-only type", true, 1, packer().i(35).s("hi").get(), 4 },
        { "greeting from a client", true, 1, packer().i(1).i(0).i(259).i(0).i(0).s("").s("").get(), 4 },
        { "int cut short", true, 1, bytes{ 30, 0x80, 0x05 }, 1 },
        { "type cut short", true, 1, bytes{ 0x81, 0x01 }, 1 },
        { "fields missing", true, 1, packer().i(6).get(), 1 },
        { "variable length without a reader", true, 1, packer().i(90).s("x").get(), 4 },  // an auth demand
        { "base list cut short", true, 1, packer().i(62).i(1).i(2).i(-1).get(), 1 },  // one base, x alone
        { "second join", true, 1, packer().i(0).s("again").i(0).s("").s("").s("").get(), 4 },
        { "text without an end", true, 1, packer().i(5).raw(bytes{ 'h', 'i' }).get(), 1 },
        { "message before joining", false, 1, packer().i(21).get(), 4 },
        { "file before joining", false, 2, packer().i(0).get(), 4 },
    };
    for(const badpacket &bad : cases)
    {
        SCOPED_TRACE(bad.what);
        testclient x;
        ASSERT_TRUE(x.connect(server.port));
        if(bad.joinfirst)
        {
            ASSERT_TRUE(x.join("mallory"));
            ASSERT_FALSE(x.receive().empty());
            ASSERT_FALSE(b.receive().empty()); // mallory's record
        }
        else ASSERT_FALSE(x.receive().empty()); // the greeting
        x.send(bad.data, bad.channel);
        EXPECT_EQ(x.waitdisconnect(), bad.reason);
        // The others hear why, and are still served.
        bytes told;
        do told = b.receive(); while(!told.empty() && told[0] == 7);
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told[0], 35);
        b.send(packer().i(30).i(4321).get());
        EXPECT_EQ(b.receive(), packer().i(31).i(4321).get());
    }
}

// Texts longer than the server reads are cut, and cost nothing: a join
// with an over-long name and auth name, then an over-long chat line, and
// the sender is still served.
TEST_F(servertest, oversizedtextsarecutandtheirsenderstays)
{
    testclient x;
    ASSERT_TRUE(x.connect(server.port));
    reader hello(x.receive());
    ASSERT_EQ(hello.i(), 1);
    x.send(packer().i(0).s(longname(6000).c_str()).i(0).s("").s("").s(longname(300).c_str()).get());
    x.send(packer().i(5).s(longname(6000).c_str()).i(30).i(4321).get());
    bool echoed = false;
    while(!echoed)
    {
        bytes got = x.receive();
        if(got.empty()) break;
        echoed = got == packer().i(31).i(4321).get();
    }
    EXPECT_TRUE(echoed);
    EXPECT_TRUE(x.connected);
    ASSERT_TRUE(server.waitforlog(longname(15) + ": " + longname(259) + "\n"));
}

// Outside the edit modes an edit message costs the connection: the
// rotation starts a free-for-all map here.
TEST(servermodes, editsoutsideaneditmodedrop)
{
    testserver server;
    server.initcfg = "maprotation ffa nosuchmap\n";
    ASSERT_TRUE(server.start({}));
    testclient x;
    ASSERT_TRUE(x.connect(server.port));
    ASSERT_TRUE(x.join("mallory"));
    reader welcome(x.receive());
    EXPECT_EQ(welcome.i(), 2);
    EXPECT_EQ(welcome.i(), 22);
    EXPECT_EQ(welcome.s(), "nosuchmap");
    EXPECT_EQ(welcome.i(), 0);
    x.send(packer().i(49).get());
    EXPECT_EQ(x.waitdisconnect(), 4);
    EXPECT_EQ(server.stop(), 0);
}

// A client reports its map's checksum and items after every map switch; the
// server takes both, and a list cut short is the sender's fault.
TEST_F(servertest, mapreportsaretaken)
{
    testclient x;
    ASSERT_TRUE(x.connect(server.port));
    ASSERT_TRUE(x.join("carol"));
    ASSERT_FALSE(x.receive().empty());
    x.send(packer().i(99).s("").i(0).i(36).i(1).i(8).i(2).i(9).i(-1).i(30).i(77).get());
    EXPECT_EQ(x.receive(), packer().i(31).i(77).get());
    x.send(packer().i(99).raw(bytes{ 'a', 'b' }).get());
    EXPECT_EQ(x.waitdisconnect(), 1);
}

// The server decides a fight: a hit is reported to everybody, the shot's
// effect to the others, the death as a frag; an item claim that the
// server grants is told to everybody.
TEST_F(servertest, shotsdamageandpickups)
{
    testclient a, b;
    int acn = -1, bcn = -1;
    ASSERT_TRUE(a.connect(server.port));
    ASSERT_TRUE(a.join("alice", &acn));
    ASSERT_FALSE(a.receive().empty());
    ASSERT_TRUE(b.connect(server.port));
    ASSERT_TRUE(b.join("bob", &bcn));
    ASSERT_FALSE(b.receive().empty());
    // Both take the life the welcome gave them; alice reports the items.
    a.send(packer().i(18).i(1).i(0).i(36).i(2).i(8).i(-1).get());
    b.send(packer().i(18).i(1).i(0).get());
    // bob claims the shells: both hear it.
    b.send(packer().i(26).i(2).get());
    bytes granted = packer().i(27).i(2).i(bcn).get();
    EXPECT_EQ(waittype(a, 27), granted);
    EXPECT_EQ(waittype(b, 27), granted);

    // Three punches 250 ms apart on alice's clock; bob wears 25 basic armour,
    // which takes a quarter while it lasts.
    packer shots;
    for(int t : { 1000, 1250, 1500 })
        shots.i(8).i(t).i(0).i(0).i(0).i(0).i(160).i(0).i(0).i(1).i(bcn).i(1).i(16).i(1).i(100).i(0).i(0);
    a.send(shots.get());
    bytes first = packer().i(12).i(bcn).i(acn).i(50).i(13).i(62).get();
    EXPECT_EQ(waittype(a, 12), first);
    // The shot's effect goes out before the hit it makes.
    EXPECT_EQ(waittype(b, 14), packer().i(14).i(acn).i(0).i(1000).i(0).i(0).i(0).i(160).i(0).i(0).get());
    EXPECT_EQ(waittype(b, 12), first);
    bytes frag = packer().i(11).i(bcn).i(acn).i(1).i(0).get();
    EXPECT_EQ(waittype(a, 11), frag);
    EXPECT_EQ(waittype(b, 11), frag);
}

TEST_F(servertest, floodofmessagesoverflows)
{
    testclient x;
    ASSERT_TRUE(x.connect(server.port));
    ASSERT_TRUE(x.join("mallory"));
    ASSERT_FALSE(x.receive().empty());
    // 199 counted messages pass; the 200th between two flushes is one too many.
    packer p;
    for(int i = 0; i < 199; i++) p.i(21);
    x.send(p.i(30).i(1).get());
    EXPECT_EQ(x.waitdisconnect(), 9);
}

TEST(serverpassword, answersarecheckedandthepasswordstaysoutofthelog)
{
    testserver server;
    ASSERT_TRUE(server.start({ "-ysecretword", "-pcaptainword" }));
    // A password server tells browsers master mode 4, whatever its own.
    std::vector<bytes> info = infoquery(server.port + 1, packer().i(1).get());
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0], packer().i(1).i(0).i(5).i(259).i(0).i(0).i(8).i(4).s("").s("").get());
    for(int round = 0; round < 2; round++)
    {
        testclient x;
        ASSERT_TRUE(x.connect(server.port));
        bytes hello = x.receive();
        reader r(hello);
        ASSERT_EQ(r.i(), 1);
        int cn = r.i();
        r.i();
        int session = r.i();
        EXPECT_EQ(r.i(), 1); // a password is asked for
        char text[300], answer[PASSWORDDIGESTLEN + 1];
        snprintf(text, sizeof(text), "%d %d %s", cn, session, round ? "secretword" : "wrongword");
        ASSERT_TRUE(hashpassword(text, answer, sizeof(answer)));
        x.send(packer().i(0).s("guest").i(0).s(answer).s("").s("").get());
        if(round) EXPECT_EQ(reader(x.receive()).i(), 2); // the welcome
        else EXPECT_EQ(x.waitdisconnect(), 10);
    }
    EXPECT_EQ(server.stop(), 0);
    std::string log = server.log();
    EXPECT_EQ(log.find("secretword"), std::string::npos) << log;
    EXPECT_EQ(log.find("captainword"), std::string::npos) << log;
    EXPECT_NE(log.find("dedicated server stopped"), std::string::npos) << log;
}

TEST(publicserver, openserverwithoutmasterclaimsreportsauth)
{
    testserver server;
    ASSERT_TRUE(server.start({ "-o1" }));
    std::vector<bytes> info = infoquery(server.port + 1, packer().i(1).get());
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0], packer().i(1).i(0).i(5).i(259).i(0).i(0).i(8).i(-1).s("").s("").get());
    EXPECT_EQ(server.stop(), 0);
}
