// Authentication on the server: local users and their privileges, the
// challenge and its answer, authenticated kicks, joins that a right answer
// admits, and the master server's replies; with the game server in this
// process behind a real host on loopback and test clients on their own
// 127.0.0.x addresses that sign the challenges themselves.
#include "netharness.h"
#include "serverfixture.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "game/protocol/protocol.h"
#include "game/server/server.h"
#include "foundation/crypto.h"
#include "foundation/random.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <deque>
#include <functional>
#include <thread>
#include <gtest/gtest.h>

namespace
{
// The string ends at the first zero byte, as v.length() is not consulted, so the buffer must
// already hold terminated text.
std::string text(const bytevector &v) { return reinterpret_cast<const char *>(v.data); }

// A key pair made from a fixed secret, as genauthkey makes it.
struct keypair
{
    std::string priv, pub;
    explicit keypair(const char *secret)
    {
        bytevector p, q;
        makekeypair(secret, p, q);
        priv = text(p);
        pub = text(q);
    }
    // A failed EXPECT does not leave the function, so an empty result buffer is turned into ""
    // here instead of being read as text.
    std::string sign(const std::string &challenge) const
    {
        bytevector a;
        EXPECT_TRUE(signchallenge(priv.c_str(), challenge.c_str(), a));
        return a.length() ? text(a) : "";
    }
};

typedef loopbackpeer peer;

// A challenge the server sent: its domain, request id and text.
struct challenge
{
    std::string domain, text;
    // Stays -1 when no challenge arrives, which is what the checks for an id above 0 catch before
    // a test goes on to sign.
    int id = -1;
};

struct authentication : loopbackclients
{
    // Read when the fixture is constructed, before SetUp overwrites the clock, so that TearDown
    // can put the old time back.
    servertime savedelapsed = serverelapsedmillis;
    // Only bobkey is registered in SetUp. The other key makes answers that are well formed but
    // signed by the wrong secret.
    keypair bobkey{ "bob's fixed secret" }, otherkey{ "somebody else" };

    void SetUp() override
    {
        openhost();
        servstate.mode = 0;
        serverelapsedmillis = 1000000;
        clearusers();
        adduser("bob", "dom", bobkey.pub.c_str(), "admin");
    }
    void TearDown() override
    {
        // The host goes down first; the globals the tests changed are then reset, since the server
        // shares this process and they would carry over into the next test.
        closehost(peers);
        clearusers();
        bannedaddresses.clear();
        allowedaddresses.clear();
        keptscores.clear();
        setstringvar("serverauth", "");
        servstate = saved;
        serverelapsedmillis = savedelapsed;
    }

    // Looked up afresh by client number on each call, and null for a null peer. Tests assert the
    // result again after a round trip instead of holding on to the pointer.
    serverclient *record(peer *c) { return c ? serverclientof(c->cn) : nullptr; }
    // Lets the server answer what was sent: every packet up to the echo of a probe.
    std::vector<bytes> settle(peer *c)
    {
        // The probe is sent behind the client's earlier messages, so its echo marks the point
        // where replies to those have come in. This lets a test show that nothing was sent without
        // waiting out a timeout.
        send(c, packer().i(msg::latencyprobe).i(77).get());
        std::vector<bytes> got;
        waitfor([&] {
            while(!c->inbox.empty())
            {
                bytes b = c->inbox.front();
                c->inbox.pop_front();
                reader r(b);
                // A packet that is not the echo is kept whole: the reads here go through r, while
                // b is what is stored. Whatever was already in the inbox is returned too, and is
                // no longer there for a later wait.
                if(r.i() == msg::latencyecho && r.i() == 77) return true;
                got.push_back(b);
            }
            return c->gone;
        });
        return got;
    }
    // Meant for texts that should be absent, because settle bounds the wait by the echo. It also
    // empties the inbox up to that echo.
    bool heard(peer *c, const char *s)
    {
        for(const bytes &b : settle(c)) if(holdstext(b, s)) return true;
        return false;
    }
    // Waits for the next challenge to the client.
    challenge nextchallenge(peer *c)
    {
        challenge ch;
        waitfor([&] {
            while(!c->inbox.empty())
            {
                reader r(c->inbox.front());
                c->inbox.pop_front();
                // Packets ahead of the challenge are dropped, so a text that came before it cannot
                // be looked for afterwards.
                if(r.i() != msg::authchallenge) continue;
                ch.domain = r.s();
                ch.id = r.i();
                ch.text = r.s();
                return true;
            }
            return c->gone;
        });
        return ch;
    }
    // Suits requests that should be granted. Where a refusal is expected, the tests send the
    // request by hand and call settle, since here only a challenge or a disconnect ends the wait
    // early.
    challenge request(peer *c, const char *domain, const char *user)
    {
        send(c, packer().i(msg::authrequest).s(domain).s(user).get());
        return nextchallenge(c);
    }
    // Domain and id are separate arguments, not taken from a challenge, so that a test can falsify
    // one of them and leave the signature right.
    void answer(peer *c, const char *domain, int id, const std::string &a)
    {
        send(c, packer().i(msg::authanswer).s(domain).i(id).s(a.c_str()).get());
    }
};
}

TEST_F(authentication, arightanswerclaimstheusersprivilege)
{
    peer *alice = join(2, "alice"), *carol = join(3, "carol");
    ASSERT_TRUE(alice && carol);
    challenge ch = request(alice, "dom", "bob");
    EXPECT_EQ(ch.domain, "dom");
    // Ids are counted by the server, not per client: alice's request gets 1 and carol's, further
    // down, gets 2.
    EXPECT_EQ(ch.id, 1);
    ASSERT_FALSE(ch.text.empty());
    answer(alice, "dom", ch.id, bobkey.sign(ch.text));
    bytes packet;
    ASSERT_TRUE(waittext(carol, "alice claimed admin as '\fs\f5bob\fr' [\fs\f0dom\fr]", &packet));
    // The privilege list travels in the same packet as the text. After the message type and the
    // string come the list's type, the master mode, and alice's client number with her new
    // privilege.
    reader r(packet);
    EXPECT_EQ(r.i(), msg::servertext);
    r.s();
    std::vector<int> list;
    for(int i = 0; i < 4; i++) list.push_back(r.i());
    EXPECT_EQ(list, (std::vector<int>{ msg::privilegelist, MM_OPEN, alice->cn, PRIV_ADMIN }));
    ASSERT_TRUE(record(alice));
    EXPECT_EQ(record(alice)->privilege, PRIV_ADMIN);
    // Zero means that no request is pending.
    EXPECT_EQ(record(alice)->authrequestid, 0);

    // The next request has the next id; a privilege that is not admin's is auth.
    adduser("bob", "dom", bobkey.pub.c_str(), "master");
    challenge next = request(carol, "dom", "bob");
    EXPECT_EQ(next.id, 2);
    // Only the hexadecimal beginning of an answer counts.
    answer(carol, "dom", next.id, bobkey.sign(next.text) + "zz!");
    EXPECT_TRUE(waittext(alice, "carol claimed auth as '\fs\f5bob\fr' [\fs\f0dom\fr]"));
}

TEST_F(authentication, addusertakesthelastkeyandprivilege)
{
    // The first letter decides, in either case: a or A gives admin, anything else, even an empty
    // string, gives auth. So the word "auth" itself yields PRIV_ADMIN, which is why bob is
    // announced as admin at the end of his part below.
    const struct { const char *text; int privilege; } cases[] = {
        { "admin", PRIV_ADMIN }, { "Admin", PRIV_ADMIN }, { "a", PRIV_ADMIN }, { "auth", PRIV_ADMIN },
        { "master", PRIV_AUTH }, { "", PRIV_AUTH }, { "x", PRIV_AUTH },
    };
    for(auto &c : cases)
    {
        // The same name and domain are added on each pass, so every expectation also shows that
        // the newest entry replaced the one before.
        adduser("eve", "dom", otherkey.pub.c_str(), c.text);
        EXPECT_EQ(userprivilege("eve", "dom"), c.privilege) << c.text;
    }
    // Both domain and name must match exactly, including the case of the name.
    EXPECT_EQ(userprivilege("eve", "other"), PRIV_NONE);
    EXPECT_EQ(userprivilege("Eve", "dom"), PRIV_NONE);

    // bob's key replaced: the old key's answer no longer counts.
    adduser("bob", "dom", otherkey.pub.c_str(), "auth");
    peer *alice = join(2, "alice");
    ASSERT_TRUE(alice);
    challenge ch = request(alice, "dom", "bob");
    answer(alice, "dom", ch.id, bobkey.sign(ch.text));
    EXPECT_FALSE(heard(alice, "claimed"));
    // A new request is needed because the failed answer used up the earlier challenge.
    ch = request(alice, "dom", "bob");
    answer(alice, "dom", ch.id, otherkey.sign(ch.text));
    EXPECT_TRUE(waittext(alice, "alice claimed admin as '\fs\f5bob\fr' [\fs\f0dom\fr]"));

    // A key that names no point of the curve: that user cannot authenticate.
    adduser("mallory", "dom", "1234", "admin");
    // The entry is listed with its privilege all the same; the bad key only shows when a challenge
    // is asked for.
    EXPECT_EQ(userprivilege("mallory", "dom"), PRIV_ADMIN);
    send(alice, packer().i(msg::authrequest).s("dom").s("mallory").get());
    for(const bytes &b : settle(alice)) EXPECT_NE(reader(b).i(), msg::authchallenge);
    ASSERT_TRUE(record(alice));
    EXPECT_EQ(record(alice)->authrequestid, 0);
}

TEST_F(authentication, wronganswersidsdomainsandusersclearsilently)
{
    peer *alice = join(2, "alice");
    ASSERT_TRUE(alice);
    // Each case spoils one part of an otherwise right answer. The second, for example, receives
    // challenge 2 and answers it as 3 with a valid signature.
    const struct { const char *what; int idoffset; const char *domain; bool wrongkey; } cases[] = {
        { "wrong answer", 0, "dom", true },
        { "wrong id", 1, "dom", false },
        { "wrong domain", 0, "other", false },
    };
    for(auto &c : cases)
    {
        challenge ch = request(alice, "dom", "bob");
        ASSERT_GT(ch.id, 0) << c.what;
        answer(alice, c.domain, ch.id + c.idoffset, (c.wrongkey ? otherkey : bobkey).sign(ch.text));
        std::vector<bytes> got = settle(alice);
        EXPECT_TRUE(got.empty()) << c.what;
        ASSERT_TRUE(record(alice));
        // Even an answer with the wrong id or domain ends the pending request, so a client gets
        // one try per challenge.
        EXPECT_EQ(record(alice)->authrequestid, 0) << c.what;
        EXPECT_EQ(record(alice)->privilege, PRIV_NONE) << c.what;
    }
    // An unlisted user gets no challenge; a user removed after its challenge gets nothing.
    send(alice, packer().i(msg::authrequest).s("dom").s("nobody").get());
    EXPECT_TRUE(settle(alice).empty());
    challenge ch = request(alice, "dom", "bob");
    // Having been challenged is not enough: the user must still be listed when the answer arrives.
    clearusers();
    answer(alice, "dom", ch.id, bobkey.sign(ch.text));
    EXPECT_TRUE(settle(alice).empty());
    ASSERT_TRUE(record(alice));
    EXPECT_EQ(record(alice)->privilege, PRIV_NONE);

    // The master's accounts need the master server, and none is configured.
    send(alice, packer().i(msg::authrequest).s("").s("bob").get());
    EXPECT_TRUE(waittext(alice, "not connected to authentication server"));
    ASSERT_TRUE(record(alice));
    EXPECT_EQ(record(alice)->authrequestid, 0);
}

TEST_F(authentication, challengesdifferunderthesamegameseed)
{
    peer *alice = join(2, "alice");
    ASSERT_TRUE(alice);
    std::string texts[2];
    for(std::string &t : texts)
    {
        // Resetting the counter and the seed makes both rounds start alike, with id 1 each time,
        // so a difference in the texts must come from elsewhere than the game's random numbers.
        servstate.nextauthid = 0;
        seedrandom(1234);
        // Called directly, right after seeding, so that no packet handling comes between the seed
        // and the making of the challenge.
        ASSERT_TRUE(startauth(record(alice), "bob", "dom"));
        challenge ch = nextchallenge(alice);
        EXPECT_EQ(ch.id, 1);
        t = ch.text;
    }
    unseedrandom();
    EXPECT_NE(texts[0], texts[1]);
}

TEST_F(authentication, anadminuserkicksamasterwithoutaprivilegeofitsown)
{
    peer *alice = join(2, "alice"), *carol = join(3, "carol");
    ASSERT_TRUE(alice && carol);
    // Gives the target a privilege of its own, so the kick has to be judged by bob's admin rank
    // and not by carol's, who has none.
    send(alice, packer().i(msg::privilegeclaim).i(alice->cn).i(1).s("").get());
    ASSERT_TRUE(waittext(carol, "alice claimed master"));

    // A name the domain does not list kicks nobody and asks nothing.
    send(carol, packer().i(msg::authkickrequest).s("dom").s("nobody").i(alice->cn).s("x").get());
    EXPECT_TRUE(settle(carol).empty());

    send(carol, packer().i(msg::authkickrequest).s("dom").s("bob").i(alice->cn).s("too loud").get());
    challenge ch = nextchallenge(carol);
    ASSERT_GT(ch.id, 0);
    answer(carol, "dom", ch.id, bobkey.sign(ch.text));
    EXPECT_TRUE(waittext(carol, "carol as '\fs\f5bob\fr' [\fs\f0dom\fr] kicked alice because: too loud"));
    EXPECT_TRUE(waitfor([&] { return alice->gone; }));
    EXPECT_EQ(alice->reason, DISC_KICK);
    ASSERT_TRUE(record(carol));
    // The user's privilege served for the kick alone; carol does not keep it, and a target of -1
    // means no kick is waiting.
    EXPECT_EQ(record(carol)->privilege, PRIV_NONE);
    EXPECT_EQ(record(carol)->authkicktarget, -1);
}

TEST_F(authentication, arefusedjoinofthedomainwaitsforitsanswer)
{
    setstringvar("serverauth", "dom");
    // Private mode refuses each of these joins, so only an authenticated user can get in. The
    // domain set above is the one for which the server holds a refused join open.
    servstate.mastermode = MM_PRIVATE;
    auto asktojoin = [&](peer *c, const char *domain) {
        // The player's name and the user's name differ on purpose, so the claim text shows which
        // of them ends up where.
        send(c, packer().i(msg::joinrequest).s("bobby").i(0).s("").s(domain).s("bob").get());
    };

    // A right answer admits it, and with the user's privilege.
    peer *a = connect(2);
    ASSERT_TRUE(a);
    asktojoin(a, "dom");
    challenge ch = nextchallenge(a);
    ASSERT_GT(ch.id, 0);
    ASSERT_TRUE(record(a));
    EXPECT_FALSE(record(a)->joined);
    // The reason for the refusal is kept while the answer is awaited: a right answer clears it to
    // 0, a wrong one makes it the disconnect reason.
    EXPECT_EQ(record(a)->connectreason, DISC_PRIVATE);
    answer(a, "dom", ch.id, bobkey.sign(ch.text));
    EXPECT_TRUE(waittext(a, "bobby claimed admin as '\fs\f5bob\fr' [\fs\f0dom\fr]"));
    ASSERT_TRUE(record(a));
    EXPECT_TRUE(record(a)->joined);
    EXPECT_EQ(record(a)->connectreason, 0);
    EXPECT_FALSE(a->gone);

    // A wrong answer drops it with the reason of the refusal; so does
    // another domain at once, and a server in local mode always.
    peer *b = connect(3);
    ASSERT_TRUE(b);
    asktojoin(b, "dom");
    ch = nextchallenge(b);
    answer(b, "dom", ch.id, otherkey.sign(ch.text));
    EXPECT_TRUE(waitfor([&] { return b->gone; }));
    EXPECT_EQ(b->reason, DISC_PRIVATE);

    peer *c = connect(4);
    ASSERT_TRUE(c);
    asktojoin(c, "else");
    EXPECT_TRUE(waitfor([&] { return c->gone; }));
    EXPECT_EQ(c->reason, DISC_PRIVATE);

    peer *d = connect(5);
    ASSERT_TRUE(d);
    // Set last, since it changes the whole server. Domain and user are the ones that earned a
    // challenge above, yet the join ends with DISC_LOCAL and not DISC_PRIVATE.
    servstate.mode = -2;
    asktojoin(d, "dom");
    EXPECT_TRUE(waitfor([&] { return d->gone; }));
    EXPECT_EQ(d->reason, DISC_LOCAL);
}

struct masterreplies : serverfixture
{
    void TearDown() override
    {
        clearglobalbans();
        serverfixture::TearDown();
    }
};

TEST_F(masterreplies, verdictsandbans)
{
    serverclient *c = joined();
    copytext(c->name, "alice", sizeof(c->name));
    copytext(c->authname, "acct", sizeof(c->authname));
    // The pending request is written by hand, so the replies can be parsed without a master
    // server.
    c->authrequestid = 5;
    // The second argument is the length of the command word: 8 for failauth and succauth, 7 for
    // addgban. Ids 9 and 6 do not match the pending 5, so neither verdict may touch the client.
    parsemasterreply("failauth 9", 8);
    parsemasterreply("succauth 6", 8);
    EXPECT_EQ(c->authrequestid, 5);
    parsemasterreply("succauth 5", 8);
    EXPECT_EQ(c->authrequestid, 0);
    EXPECT_EQ(c->privilege, PRIV_AUTH);

    c->authrequestid = 7;
    parsemasterreply("failauth 7", 8);
    EXPECT_EQ(c->authrequestid, 0);

    parsemasterreply("addgban 10.1", 7);
    EXPECT_EQ(globalbans.length(), 1);
    // An empty reply and a word that is no ban command must leave the ban list as it was.
    parsemasterreply("", 0);
    parsemasterreply("list", 4);
    EXPECT_EQ(globalbans.length(), 1);
    parsemasterreply("clearg", 6);
    EXPECT_EQ(globalbans.length(), 0);
}

// The real program: users from its start-up script, its domain in the greeting.
TEST(dedicatedauthentication, usersfromtheinitconfigauthenticate)
{
    keypair bob("bob's fixed secret");
    testserver server;
    server.initcfg = "serverauth dom\nadduser bob dom \"" + bob.pub + "\" admin\n";
    ASSERT_TRUE(server.start({}));
    testclient a;
    ASSERT_TRUE(a.connect(server.port, 5000, "127.0.0.2"));
    reader hello(a.receive());
    ASSERT_EQ(hello.i(), msg::serverhello);
    // Four integers and a string stand between the message type and the domain in the greeting,
    // and have to be read past in order.
    for(int i = 0; i < 4; i++) hello.i();
    hello.s();
    EXPECT_EQ(hello.s(), "dom");
    a.send(packer().i(msg::joinrequest).s("alice").i(0).s("").s("dom").s("bob").get());
    a.send(packer().i(msg::authrequest).s("dom").s("bob").get());
    // The challenge comes in a packet of its own, after the welcome.
    challenge ch;
    // Ends with a challenge or with an empty receive; in the latter case the id is still -1 and
    // the assertion after the loop fails.
    while(ch.id < 0)
    {
        bytes got = a.receive();
        if(got.empty()) break;
        reader r(got);
        if(r.i() != msg::authchallenge) continue;
        ch.domain = r.s();
        ch.id = r.i();
        ch.text = r.s();
    }
    EXPECT_EQ(ch.domain, "dom");
    ASSERT_GT(ch.id, 0);
    a.send(packer().i(msg::authanswer).s("dom").i(ch.id).s(bob.sign(ch.text).c_str()).get());
    bool heard = false;
    while(!heard)
    {
        bytes got = a.receive();
        if(got.empty()) break;
        heard = loopbackclients::holdstext(got, "alice claimed admin as '\fs\f5bob\fr' [\fs\f0dom\fr]");
    }
    EXPECT_TRUE(heard);
    EXPECT_EQ(server.stop(), 0);
}
