// The game server in this process behind a real network host on loopback,
// with test clients on their own 127.0.0.x addresses: chat and team chat,
// the relay of positions in rotated order, the flood limit, the pace of
// edits, the join time-out, names, teams and spawns, and the messages that
// cost a client its connection.
#include "netharness.h"
#include "serverfixture.h"
#include "engine/editor/editor.h"
#include "engine/map/map.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "game/server/server.h"
#include "game/server/serverimpl.h"
#include "foundation/charset.h"
#include "foundation/stream.h"

#include <chrono>
#include <deque>
#include <functional>
#include <thread>
#include <algorithm>
#include <gtest/gtest.h>
#include <zlib.h>

struct received
{
    int channel;
    bytes data;
};

struct peerclient
{
    ENetHost *host = nullptr;
    ENetPeer *peer = nullptr;
    bool connected = false;
    int reason = -1;
    int cn = -1;
    std::deque<received> inbox;
};

// One message of a relayed bundle: whose it is and its bytes.
struct bundled
{
    int cn;
    bytes data;
};

// The bundles of a relayed message packet; empty when it holds anything else.
static std::vector<bundled> unbundle(const bytes &packet)
{
    std::vector<bundled> out;
    reader r(packet);
    while(!r.atend())
    {
        if(r.i() != msg::clientbundle) return {};
        int cn = r.i(), len = unpackuint(r.b);
        if(r.overread() || len < 0 || len > r.b.remaining()) return {};
        out.push_back({ cn, bytes(r.b.data + r.b.pos, r.b.data + r.b.pos + len) });
        r.b.pos += len;
    }
    return out;
}

struct relay : loopbackfixture
{
    std::vector<peerclient *> clients;

    void SetUp() override
    {
        openhost();
        // A match runs on a named map: joining plays it instead of starting the rotation.
        copytext(servstate.mapname, "testmap", sizeof(servstate.mapname));
        servstate.serverlimit = 600000;
    }
    void TearDown() override
    {
        closehost(clients);
        clearteamscores();
        servstate = saved;
        servereditcount = coopeditcount;
    }

    // One slice of the server and of every client.
    void pump() override
    {
        runserverframe(0, 0);
        for(peerclient *c : clients)
        {
            ENetEvent ev;
            while(c->host && enet_host_service(c->host, &ev, 0) > 0)
            {
                if(ev.type == ENET_EVENT_TYPE_CONNECT) c->connected = true;
                else if(ev.type == ENET_EVENT_TYPE_DISCONNECT) { c->connected = false; c->reason = int(ev.data); }
                else if(ev.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    c->inbox.push_back({ int(ev.channelID), bytes(ev.packet->data, ev.packet->data + ev.packet->dataLength) });
                    enet_packet_destroy(ev.packet);
                }
            }
        }
    }
    // A client from 127.0.0.(2 + its index), connected and greeted.
    peerclient *connect()
    {
        peerclient *c = new peerclient;
        clients.push_back(c);
        c->host = connectfrom(1 + int(clients.size()), c->peer);
        if(!c->host) return nullptr;
        bool greeted = waitfor([&] { return !c->inbox.empty(); });
        if(!greeted) return nullptr;
        reader r(c->inbox.front().data);
        if(r.i() != msg::serverhello) return nullptr;
        c->cn = r.i();
        c->inbox.clear();
        return c;
    }
    void send(peerclient *c, const bytes &data, int channel = CHAN_MESSAGE, bool reliable = true)
    {
        sendnow(c->host, c->peer, data, channel, reliable);
    }
    // Connects and joins; the record is joined when this returns.
    peerclient *join(const char *name)
    {
        peerclient *c = connect();
        if(!c) return nullptr;
        send(c, packer().i(msg::joinrequest).s(name).i(0).s("").s("").s("").get());
        if(!waitfor([&] { serverclient *r = serverclientof(c->cn); return r && r->joined; })) return nullptr;
        return c;
    }
    // Waits for a relayed message of client from on the receiver; its bytes.
    bool waitbundle(peerclient *to, int from, int type, bytes &found, int timeoutms = 3000)
    {
        return waitfor([&] {
            for(auto it = to->inbox.begin(); it != to->inbox.end(); ++it)
                for(bundled &b : unbundle(it->data))
                    if(b.cn == from && !b.data.empty() && b.data[0] == type) { found = b.data; to->inbox.erase(it); return true; }
            return false;
        }, timeoutms);
    }
    bool hasbundle(peerclient *to, int from, int type)
    {
        for(received &r : to->inbox)
            for(bundled &b : unbundle(r.data))
                if(b.cn == from && !b.data.empty() && b.data[0] == type) return true;
        return false;
    }
    // Waits for a server message of the type starting a packet on the receiver.
    bool waitmessage(peerclient *to, int type, bytes &found, int timeoutms = 3000)
    {
        return waitfor([&] {
            for(auto it = to->inbox.begin(); it != to->inbox.end(); ++it)
                if(!it->data.empty() && reader(it->data).i() == type) { found = it->data; to->inbox.erase(it); return true; }
            return false;
        }, timeoutms);
    }
    // Sends the packet and a probe: whether the sender is still there once the echo came.
    bool kept(peerclient *c, const bytes &packet)
    {
        send(c, packet);
        send(c, packer().i(msg::latencyprobe).i(77).get());
        bytes echo;
        return waitmessage(c, msg::latencyecho, echo) && c->connected;
    }
    int waitdrop(peerclient *c)
    {
        waitfor([&] { return !c->connected; });
        return c->connected ? -1 : c->reason;
    }
    // The server charges edits their message's count for the rest of the case.
    void countbymessage();
    // 60 KB of a clipboard's packed data that no compression shrinks.
    static bytes noiseclipboard()
    {
        bytes clip(60000);
        uint seed = 1;
        for(uchar &x : clip) x = uchar((seed = seed * 1103515245u + 12345u) >> 24);
        return clip;
    }
    // The server plays the first mode with editing; its number.
    static int coopedit()
    {
        int mode = 0;
        while(!m_edit(mode)) mode++;
        servstate.mode = mode;
        return mode;
    }
};

static std::string textof(const bytes &message)
{
    reader r(message);
    r.i();
    return r.s();
}

TEST_F(relay, chatreachestheothersinoneflushcleanedandneverthesender)
{
    peerclient *a = join("alice"), *b = join("bob"), *c = join("carol");
    ASSERT_TRUE(a && b && c);
    for(peerclient *p : clients) p->inbox.clear();
    long long flushes = relaycounts.flushes;
    send(a, packer().i(msg::chattext).s("hello\r\nworld\f3!\x01 ok").get());
    bytes got;
    ASSERT_TRUE(waitbundle(b, a->cn, msg::chattext, got));
    EXPECT_EQ(relaycounts.flushes, flushes + 1);
    EXPECT_EQ(textof(got), "hello  world!\x01 ok");
    ASSERT_TRUE(waitbundle(c, a->cn, msg::chattext, got));
    EXPECT_EQ(textof(got), "hello  world!\x01 ok");
    // Whatever b says later reaches a after anything of a's own would have.
    send(b, packer().i(msg::chattext).s("marker").get());
    ASSERT_TRUE(waitbundle(a, b->cn, msg::chattext, got));
    EXPECT_FALSE(hasbundle(a, a->cn, msg::chattext));
    for(received &r : a->inbox) for(bundled &m : unbundle(r.data)) EXPECT_NE(m.cn, a->cn);
}

// A text longer than the server reads is cut, not held against its sender:
// the others get its start, and the rest of the packet is read.
TEST_F(relay, overlongtextsreachtheotherscutandthepacketgoeson)
{
    peerclient *a = join("alice"), *b = join("bob");
    ASSERT_TRUE(a && b);
    const std::string said(6000, 'a');
    struct { const char *what; int type; size_t kept; } cases[] = {
        { "chat", msg::chattext, 259 },
        { "name", msg::namechange, 15 },
    };
    for(auto &k : cases)
    {
        SCOPED_TRACE(k.what);
        b->inbox.clear();
        send(a, packer().i(k.type).s(said.c_str()).i(msg::chattext).s("next").get());
        bytes got;
        ASSERT_TRUE(waitbundle(b, a->cn, k.type, got));
        reader r(got);
        EXPECT_EQ(r.i(), k.type);
        EXPECT_EQ(r.s(), std::string(k.kept, 'a'));
        EXPECT_EQ(r.i(), msg::chattext);
        EXPECT_EQ(r.s(), "next");
        EXPECT_TRUE(r.atend());
        EXPECT_TRUE(a->connected);
    }
    ASSERT_TRUE(serverclientof(a->cn));
    EXPECT_STREQ(serverclientof(a->cn)->name, std::string(15, 'a').c_str());
}

TEST_F(relay, teamchatreachesteammatesonlyandteamchangesareannouncedcleaned)
{
    servstate.mode = 2; // teamplay
    peerclient *a = join("alice"), *b = join("bob"), *c = join("carol");
    ASSERT_TRUE(a && b && c);
    const char *teams[3] = { "re d", "\f2red", "blue!" };
    peerclient *who[3] = { a, b, c };
    for(int i = 0; i < 3; i++)
    {
        send(who[i], packer().i(msg::teamrequest).s(teams[i]).get());
        ASSERT_TRUE(waitfor([&] {
            serverclient *r = serverclientof(who[i]->cn);
            return r && !strcmp(r->team, i < 2 ? "red" : "blue");
        }));
    }
    // Everybody hears every change, with the cleaned team.
    for(peerclient *p : clients)
    {
        int seen = 0;
        ASSERT_TRUE(waitfor([&] {
            for(auto it = p->inbox.begin(); it != p->inbox.end();)
            {
                reader r(it->data);
                if(r.i() == msg::teamchange && r.i() >= 0)
                {
                    std::string team = r.s();
                    EXPECT_TRUE(team == "red" || team == "blue") << team;
                    seen++;
                    it = p->inbox.erase(it);
                }
                else ++it;
            }
            return seen == 3;
        }));
    }
    send(a, packer().i(msg::teamchat).s("push\nleft").get());
    bytes got;
    ASSERT_TRUE(waitmessage(b, msg::teamchat, got));
    reader r(got);
    EXPECT_EQ(r.i(), msg::teamchat);
    EXPECT_EQ(r.i(), a->cn);
    EXPECT_EQ(r.s(), "push left");
    // a's next chat reaches c after any team chat would have.
    send(a, packer().i(msg::chattext).s("marker").get());
    ASSERT_TRUE(waitbundle(c, a->cn, msg::chattext, got));
    for(received &m : c->inbox) EXPECT_NE(reader(m.data).i(), msg::teamchat);
    for(received &m : a->inbox) EXPECT_NE(reader(m.data).i(), msg::teamchat);
}

// A position update as a client writes one: x, y, z in 2 bytes each.
static bytes position(int cn, int x, int speed)
{
    packer p;
    p.i(msg::posupdate);
    packuint(p.v, cn);
    p.v.put(uchar(0));
    packuint(p.v, 0);
    for(int v : { x * 16, 512 * 16, 256 * 16 }) { p.v.put(uchar(v & 0xFF)); p.v.put(uchar(v >> 8)); }
    for(int byte : { 90, 0, 90, speed & 0xFF, 90 * 360 % 256, 90 * 360 / 256 }) p.v.put(uchar(byte));
    return p.get();
}

TEST_F(relay, positionsarerelayedunchangedinrotatedorder)
{
    peerclient *pc[3] = { join("a"), join("b"), join("c") };
    ASSERT_TRUE(pc[0] && pc[1] && pc[2]);
    bytes pos[3];
    for(int i = 0; i < 3; i++)
    {
        serverclient *r = serverclientof(pc[i]->cn);
        send(pc[i], packer().i(msg::spawnconfirm).i(r->state.lifesequence).i(GUN_PISTOL).get());
        ASSERT_TRUE(waitfor([&] { return r->state.state == CS_ALIVE; }));
        pos[i] = position(pc[i]->cn, 100 + i, 10);
    }
    // Each receiver's packet holds the other two, starting after its own.
    bool seen[3] = {};
    ASSERT_TRUE(waitfor([&] {
        for(int i = 0; i < 3; i++) send(pc[i], pos[i], CHAN_POSITION, false);
        for(int i = 0; i < 3; i++)
        {
            bytes expect = pos[(i + 1) % 3];
            expect.insert(expect.end(), pos[(i + 2) % 3].begin(), pos[(i + 2) % 3].end());
            for(received &r : pc[i]->inbox)
            {
                if(r.channel != CHAN_POSITION) continue;
                // Fewer bytes: a flush that caught only some of the updates.
                if(r.data.size() == expect.size()) { EXPECT_EQ(r.data, expect) << "receiver " << i; seen[i] = true; }
                else EXPECT_LT(r.data.size(), expect.size());
                EXPECT_EQ(std::search(r.data.begin(), r.data.end(), pos[i].begin(), pos[i].end()), r.data.end()) << "own position back";
            }
            pc[i]->inbox.clear();
        }
        return seen[0] && seen[1] && seen[2];
    }));
    ASSERT_TRUE(serverclientof(pc[1]->cn));
    EXPECT_FLOAT_EQ(serverclientof(pc[1]->cn)->state.o[0], 101);
}

TEST_F(relay, floodlimitcountsmessagesbetweenflushes)
{
    peerclient *a = join("flooder"), *b = join("witness");
    ASSERT_TRUE(a && b);
    packer ok, positions, flood;
    for(int i = 0; i < 199; i++) ok.i(msg::chattext).s("x");
    for(int i = 0; i < 300; i++) positions.raw(position(a->cn, 10, 0));
    for(int i = 0; i < 200; i++) flood.i(msg::chattext).s("x");
    send(a, ok.get());
    send(a, positions.get(), CHAN_POSITION);
    bytes got;
    // 199 pass, position updates never count.
    ASSERT_TRUE(waitbundle(b, a->cn, msg::chattext, got));
    EXPECT_TRUE(a->connected);
    send(a, flood.get());
    EXPECT_EQ(waitdrop(a), DISC_OVERFLOW);
    EXPECT_TRUE(b->connected);
}

// What the server tells a client whose chat it drops.
static std::string toldchattoofast()
{
    return "you are chatting too fast: lines beyond " + std::to_string(CHATBURST) + " at once and " +
           std::to_string(CHATPERSECOND) + " a second are dropped";
}

// A client's chat and team chat share one budget of lines: a burst of
// CHATBURST, then CHATPERSECOND a second. What lies beyond reaches nobody,
// and the sender is told once each time its lines start being dropped.
TEST_F(relay, chatbeyonditsbudgetreachesnobodyandthesenderistoldonce)
{
    long long savedelapsed = serverelapsedmillis;
    servstate.mode = 2; // teamplay
    peerclient *a = join("alice"), *b = join("bob");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(serverclientof(b->cn) && serverclientof(a->cn));
    copytext(serverclientof(b->cn)->team, serverclientof(a->cn)->team, MAXTEAMLEN + 1);
    // The lines of a's chat and team chat that b heard before a's marker
    // line, which a second that passes once the server read what a sent lets through.
    auto heard = [&] {
        std::vector<std::string> lines;
        send(a, packer().i(msg::latencyprobe).i(66).get());
        bytes echo;
        EXPECT_TRUE(waitmessage(a, msg::latencyecho, echo));
        serverelapsedmillis += 1000 / CHATPERSECOND;
        send(a, packer().i(msg::chattext).s("marker").get());
        waitfor([&] {
            while(!b->inbox.empty())
            {
                received r = b->inbox.front();
                b->inbox.pop_front();
                for(bundled &m : unbundle(r.data))
                {
                    reader t(m.data);
                    while(m.cn == a->cn && !t.atend() && t.i() == msg::chattext)
                    {
                        std::string line = t.s();
                        if(line == "marker") return true;
                        lines.push_back(line);
                    }
                }
                reader t(r.data);
                if(t.i() == msg::teamchat && t.i() == a->cn) lines.push_back(t.s());
            }
            return false;
        });
        return lines;
    };
    const std::string told = toldchattoofast();
    auto toldtimes = [&] {
        int n = 0;
        for(received &r : a->inbox) if(loopbackclients::holdstext(r.data, told)) n++;
        a->inbox.clear();
        return n;
    };

    struct { const char *what; int type; } kinds[] = { { "chat", msg::chattext }, { "team chat", msg::teamchat } };
    for(auto &k : kinds)
    {
        SCOPED_TRACE(k.what);
        // A full budget.
        serverelapsedmillis += CHATBURST * 1000 / CHATPERSECOND;
        packer burst;
        for(int i = 0; i < 3 * CHATBURST; i++) burst.i(k.type).s(("line " + std::to_string(i)).c_str());
        send(a, burst.get());
        std::vector<std::string> got = heard();
        ASSERT_EQ(int(got.size()), CHATBURST);
        for(int i = 0; i < CHATBURST; i++) EXPECT_EQ(got[i], "line " + std::to_string(i));
        EXPECT_TRUE(waitfor([&] { return toldtimes() == 1; }));
    }
    // Then one line a second passes.
    for(int i = 0; i < 3; i++)
    {
        serverelapsedmillis += 1000 / CHATPERSECOND;
        send(a, packer().i(msg::chattext).s("steady").i(msg::chattext).s("extra").get());
        EXPECT_EQ(heard(), std::vector<std::string>{ "steady" }) << i;
    }
    EXPECT_TRUE(a->connected);
    serverelapsedmillis = savedelapsed;
}

TEST_F(relay, aclientthatneverjoinsisdroppedwithtimedout)
{
    peerclient *a = connect();
    ASSERT_TRUE(a);
    servertime saved = serverelapsedmillis;
    pump();
    EXPECT_TRUE(a->connected);
    ASSERT_TRUE(serverclientof(a->cn));
    serverelapsedmillis = serverclientof(a->cn)->connectmillis + 15001;
    EXPECT_EQ(waitdrop(a), DISC_TIMEOUT);
    serverelapsedmillis = saved;
}

TEST_F(relay, namechangesreacheveryonecleaned)
{
    peerclient *a = join("\f3alice"), *b = join("bob"), *c = join("");
    ASSERT_TRUE(a && b && c);
    ASSERT_TRUE(serverclientof(a->cn));
    EXPECT_STREQ(serverclientof(a->cn)->name, "alice");
    ASSERT_TRUE(serverclientof(c->cn));
    EXPECT_STREQ(serverclientof(c->cn)->name, "unnamed");
    send(a, packer().i(msg::namechange).s("The\tQuick \f1Brown Fox Jumps").get());
    bytes got;
    for(peerclient *to : { b, c })
    {
        ASSERT_TRUE(waitbundle(to, a->cn, msg::namechange, got));
        EXPECT_EQ(textof(got), "TheQuickBrownFo");
    }
    ASSERT_TRUE(serverclientof(a->cn));
    EXPECT_STREQ(serverclientof(a->cn)->name, "TheQuickBrownFo");
}

TEST_F(relay, spawnrequestgetsthespawnstatewiththelifesequenceadvanced)
{
    peerclient *a = join("alice"), *b = join("bob");
    ASSERT_TRUE(a && b);
    serverclient *r = serverclientof(a->cn);
    // The welcome spawned it; only a dead player without a pending spawn may ask.
    send(a, packer().i(msg::spawnrequest).get());
    send(a, packer().i(msg::spectatechange).i(a->cn).i(1).get());
    ASSERT_TRUE(waitfor([&] { return r->state.state == CS_SPECTATOR; }));
    send(a, packer().i(msg::spectatechange).i(a->cn).i(0).get());
    ASSERT_TRUE(waitfor([&] { return r->state.state == CS_DEAD; }));
    a->inbox.clear();
    int before = r->state.lifesequence;
    send(a, packer().i(msg::spawnrequest).i(msg::spawnrequest).get());
    bytes got;
    ASSERT_TRUE(waitmessage(a, msg::spawnloadout, got));
    reader m(got);
    m.i();
    EXPECT_EQ(m.i(), a->cn);
    EXPECT_EQ(m.i(), (before + 1) & 0x7F);
    // The second request of the same packet was refused: one loadout.
    send(b, packer().i(msg::chattext).s("marker").get());
    ASSERT_TRUE(waitbundle(a, b->cn, msg::chattext, got));
    for(received &x : a->inbox) EXPECT_NE(reader(x.data).i(), msg::spawnloadout);
    // The confirmation makes it alive and reaches the others as its game state.
    send(a, packer().i(msg::spawnconfirm).i(r->state.lifesequence).i(9).get());
    ASSERT_TRUE(waitbundle(b, a->cn, msg::spawnconfirm, got));
    EXPECT_EQ(r->state.state, CS_ALIVE);
    EXPECT_EQ(r->state.gunselect, GUN_FIST);
}

// Packets that cost their sender the connection, and the reason.
TEST_F(relay, messagesaclientmustnotsenddropit)
{
    struct { const char *what; bool joined; int channel; bytes data; int reason; } cases[] = {
        { "anything on the file channel before joining", false, CHAN_FILE, packer().i(msg::latencyprobe).i(1).get(), DISC_MSGERR },
        { "a second join request", false, CHAN_MESSAGE,
          packer().i(msg::joinrequest).s("x").i(0).s("").s("").s("").i(msg::joinrequest).s("x").i(0).s("").s("").s("").get(), DISC_MSGERR },
        { "a server-only type", true, CHAN_MESSAGE, packer().i(msg::flagreturned).i(0).i(0).i(0).get(), DISC_MSGERR },
        { "an edit outside edit mode", true, CHAN_MESSAGE, packer().i(msg::faceedit).get(), DISC_MSGERR },
        { "a type above the message set", true, CHAN_MESSAGE, packer().i(NUMMESSAGES).get(), DISC_MSGERR },
        { "a chat text that never ends", true, CHAN_MESSAGE, packer().i(msg::chattext).raw(bytes(6000, 'a')).get(), DISC_EOP },
        { "a position cut short", true, CHAN_POSITION, packer().i(msg::posupdate).i(0).get(), DISC_EOP },
        { "a fixed-size message cut short", true, CHAN_MESSAGE, packer().i(msg::weaponswitch).get(), DISC_EOP },
        { "a probe cut short before joining", false, CHAN_MESSAGE, packer().i(msg::latencyprobe).get(), DISC_EOP },
        { "a fixed-size type before joining", false, CHAN_MESSAGE, packer().i(msg::weaponswitch).get(), DISC_MSGERR },
    };
    peerclient *witness = join("witness");
    ASSERT_TRUE(witness);
    for(auto &t : cases)
    {
        SCOPED_TRACE(t.what);
        peerclient *c = t.joined ? join("x") : connect();
        ASSERT_TRUE(c);
        send(c, t.data, t.channel);
        EXPECT_EQ(waitdrop(c), t.reason);
        EXPECT_TRUE(witness->connected);
    }
    // Positions and latency probes of a client that has not joined are
    // ignored: the only echo it hears answers its probe after the join.
    peerclient *c = connect();
    ASSERT_TRUE(c);
    send(c, position(c->cn, 1, 0), CHAN_POSITION);
    send(c, packer().i(msg::latencyprobe).i(77).i(msg::joinrequest).s("late").i(0).s("").s("").s("").get());
    ASSERT_TRUE(waitfor([&] { serverclient *r = serverclientof(c->cn); return r && r->joined; }));
    EXPECT_STREQ(serverclientof(c->cn)->name, "late");
    send(c, packer().i(msg::latencyprobe).i(88).get());
    bytes echo;
    ASSERT_TRUE(waitmessage(c, msg::latencyecho, echo));
    EXPECT_EQ(echo, packer().i(msg::latencyecho).i(88).get());
}

// A dedicated server and alice, joined to it.
struct dedicatedchat : ::testing::Test
{
    testserver server;
    testclient a;

    void SetUp() override
    {
        ASSERT_TRUE(server.start({}));
        ASSERT_TRUE(a.connect(server.port));
        ASSERT_TRUE(a.join("alice"));
    }
};

// A dedicated server logs one line per chat message, whatever it holds.
TEST_F(dedicatedchat, achatlineinthelogisonelinewithoutcontrolcodes)
{
    a.send(packer().i(msg::chattext).s("one\ntwo\r\x01three\f3!").get());
    ASSERT_TRUE(server.waitforlog("three!"));
    std::string log = server.log();
    size_t start = log.find("alice: one two ");
    ASSERT_NE(start, std::string::npos);
    std::string line = log.substr(start, log.find('\n', start) - start);
    EXPECT_NE(line.find("three!"), std::string::npos);
    for(char ch : line) EXPECT_GE(uchar(ch), 0x20) << line;
}

// A burst of chat reaches the log only as far as the sender's budget goes.
TEST_F(dedicatedchat, aburstofchatreachesthelogonlywithinthesendersbudget)
{
    packer burst;
    for(int i = 0; i < 4 * CHATBURST; i++) burst.i(msg::chattext).s(("flood line " + std::to_string(i) + ".").c_str());
    // Answered once the server has read the whole packet.
    burst.i(msg::latencyprobe).i(91);
    a.send(burst.get());
    bool told = false;
    for(;;)
    {
        bytes got = a.receive();
        ASSERT_FALSE(got.empty()) << "no echo";
        if(loopbackclients::holdstext(got, toldchattoofast())) told = true;
        reader r(got);
        if(r.i() == msg::latencyecho && r.i() == 91) break;
    }
    EXPECT_TRUE(told);
    std::string log = server.log();
    for(int i = 0; i < 4 * CHATBURST; i++)
        EXPECT_EQ(log.find("alice: flood line " + std::to_string(i) + ".") != std::string::npos, i < CHATBURST) << i;
}

// The log holds UTF-8: a letter of the game's own character set is converted
// once, so an e with an acute accent is the two bytes C3 A9.
TEST_F(dedicatedchat, accentedlettersreachthelogasutf8)
{
    const char said[] = { 'c', 'a', 'f', char(unitointernal(0xE9)), '!', '\0' };
    a.send(packer().i(msg::chattext).s(said).get());
    ASSERT_TRUE(server.waitforlog("alice: caf"));
    std::string log = server.log();
    EXPECT_NE(log.find("alice: caf\xC3\xA9!\n"), std::string::npos) << log;
}

// Chunks stay below the MTU: a flush larger than one splits, and each chunk
// still leaves out the receiver's own bytes.
TEST_F(relay, largeflushessplitintochunksthatleaveouteachreceiversownbytes)
{
    peerclient *pc[3] = { join("a"), join("b"), join("c") };
    ASSERT_TRUE(pc[0] && pc[1] && pc[2]);
    serverhost->mtu = 300;
    for(peerclient *p : clients) p->inbox.clear();
    for(int i = 0; i < 3; i++)
    {
        std::string line(150, char('a' + i));
        send(pc[i], packer().i(msg::chattext).s(line.c_str()).get());
    }
    ASSERT_TRUE(waitfor([&] {
        for(int i = 0; i < 3; i++) for(peerclient *to : clients)
            if(to != pc[i] && !hasbundle(to, pc[i]->cn, msg::chattext)) return false;
        return true;
    }));
    for(int i = 0; i < 3; i++)
    {
        EXPECT_FALSE(hasbundle(pc[i], pc[i]->cn, msg::chattext));
        for(received &r : pc[i]->inbox) EXPECT_LE(int(r.data.size()), 200);
    }
}

// A bot's position goes to everybody but its owner; a position for
// somebody else's bot changes nothing.
TEST_F(relay, botpositionsskiptheirownerandotherscannotmovethem)
{
    peerclient *a = join("owner"), *b = join("other");
    ASSERT_TRUE(a && b);
    serverclient *bot = newserverclient();
    bot->number = BOTNUMBASE;
    bot->owner = a->cn;
    bot->joined = true;
    bot->state.bottype = 1;
    bot->state.state = CS_ALIVE;
    serverbots.add(bot);
    ASSERT_TRUE(serverclientof(a->cn));
    serverclientof(a->cn)->bots.add(bot);
    bytes mine = position(BOTNUMBASE, 300, 10), theirs = position(BOTNUMBASE, 700, 10);
    send(b, theirs, CHAN_POSITION);
    send(a, mine, CHAN_POSITION);
    bool seen = false;
    ASSERT_TRUE(waitfor([&] {
        for(received &r : b->inbox) if(r.channel == CHAN_POSITION) { EXPECT_EQ(r.data, mine); seen = true; }
        return seen;
    }));
    EXPECT_FLOAT_EQ(bot->state.o[0], 300);
    for(received &r : a->inbox) EXPECT_NE(r.channel, CHAN_POSITION);
    ASSERT_TRUE(serverclientof(a->cn));
    serverclientof(a->cn)->bots.clear();
    serverbots.clear();
    freeserverclient(bot);
}

// A teleport goes out at once, after the position that led to it, to all
// but the player who used it.
TEST_F(relay, teleportsgooutatonceafterthepositionthatledthere)
{
    peerclient *a = join("jumper"), *b = join("watcher");
    ASSERT_TRUE(a && b);
    serverclient *r = serverclientof(a->cn);
    r->state.state = CS_ALIVE;
    bytes pos = position(a->cn, 42, 10);
    send(a, packer().raw(pos).i(msg::teleportused).i(a->cn).i(5).i(6).get(), CHAN_POSITION);
    bytes teleport = packer().i(msg::teleportused).i(a->cn).i(5).i(6).get();
    std::vector<bytes> seen;
    ASSERT_TRUE(waitfor([&] {
        for(received &x : b->inbox) if(x.channel == CHAN_POSITION) seen.push_back(x.data);
        b->inbox.clear();
        return seen.size() >= 2;
    }));
    EXPECT_EQ(seen[0], pos);
    EXPECT_EQ(seen[1], teleport);
    EXPECT_TRUE(r->position.empty());
    for(received &x : a->inbox) EXPECT_NE(x.channel, CHAN_POSITION);
}

// Shots and explosion hits are read to their end and queued instead of
// costing the shooter its connection; a living player's self-kill dies
// once and is told to everybody.
TEST_F(relay, shotsandselfkills)
{
    peerclient *a = join("a"), *b = join("b");
    ASSERT_TRUE(a && b);
    serverclient *r = serverclientof(a->cn);
    r->state.state = CS_ALIVE;
    // Events run while the match lasts; the game clock stands still here,
    // so all of them are stamped at the shot's time.
    servstate.serverlimit = 600000;
    send(a, packer()
                .i(msg::fireshot).i(100).i(GUN_RIFLE).i(16).i(16).i(16).i(160).i(16).i(16).i(1)
                .i(b->cn).i(0).i(144).i(1).i(100).i(0).i(0)
                .i(msg::explosionhits).i(100).i(GUN_RL).i(150).i(0)
                .i(msg::selfkill).i(msg::selfkill).get());
    bytes got;
    ASSERT_TRUE(waitmessage(b, msg::fragged, got));
    reader m(got);
    m.i();
    EXPECT_EQ(m.i(), a->cn);
    EXPECT_EQ(m.i(), a->cn);
    EXPECT_EQ(m.i(), -1);
    EXPECT_EQ(r->state.state, CS_DEAD);
    EXPECT_EQ(r->state.deaths, 1);
    EXPECT_TRUE(a->connected);
    // A dead player's self-kill changes nothing; a shot cut short costs the connection.
    send(a, packer().i(msg::selfkill).get());
    send(b, packer().i(msg::chattext).s("marker").get());
    ASSERT_TRUE(waitbundle(a, b->cn, msg::chattext, got));
    EXPECT_EQ(r->state.deaths, 1);
    send(a, packer().i(msg::fireshot).i(100).i(GUN_RIFLE).i(16).i(16).i(16).i(160).i(16).i(16).i(2).i(b->cn).i(0).get());
    EXPECT_EQ(waitdrop(a), DISC_EOP);
}

// Explosion hits count only for a rocket or grenade the sender fired and
// that is still in the air: the others then burst their copies (message
// 15), once. Only shots that pass the gun's checks put one in the air. A
// hit count past the packet's end costs the connection there.
TEST_F(relay, blastsofshotsinflight)
{
    peerclient *a = join("a"), *b = join("b");
    ASSERT_TRUE(a && b);
    serverclient *r = serverclientof(a->cn);
    r->state.state = CS_ALIVE;
    // The game clock runs 50 ms a slice, so that queued shots fall due,
    // while the match lasts.
    servstate.serverlimit = 600000;
    struct framestep
    {
        int saved = framemillis;
        framestep() { framemillis = 50; }
        ~framestep() { framemillis = saved; }
    } step;
    // Without rockets a shot puts nothing in the air.
    send(a, packer().i(msg::fireshot).i(100).i(GUN_RL).i(16).i(16).i(16).i(160).i(16).i(16).i(0).get());
    ASSERT_TRUE(waitfor([&] { return r->events.empty() && r->timesync; }));
    EXPECT_EQ(r->state.rockets.count, 0);
    r->timesync = false;
    r->state.ammo[GUN_RL] = r->state.ammo[GUN_GL] = 1;
    send(a, packer()
                .i(msg::fireshot).i(500).i(GUN_RL).i(16).i(16).i(16).i(160).i(16).i(16).i(0)
                .i(msg::fireshot).i(1300).i(GUN_GL).i(16).i(16).i(16).i(160).i(16).i(16).i(0).get());
    ASSERT_TRUE(waitfor([&] { return r->state.rockets.count == 1 && r->state.grenades.count == 1; }));
    EXPECT_EQ(r->state.ammo[GUN_RL], 0);
    EXPECT_EQ(r->state.ammo[GUN_GL], 0);
    // Unknown ids, the other gun's ring, another sender: nothing.
    send(a, packer()
                .i(msg::explosionhits).i(1400).i(GUN_RL).i(501).i(0)
                .i(msg::explosionhits).i(1400).i(GUN_GL).i(500).i(0)
                .i(msg::explosionhits).i(1400).i(GUN_RIFLE).i(500).i(0).get());
    send(b, packer().i(msg::explosionhits).i(900).i(GUN_RL).i(500).i(0).get());
    send(a, packer().i(msg::explosionhits).i(1400).i(GUN_RL).i(500).i(1).i(b->cn).i(0).i(16).i(1).i(100).i(0).i(0)
                .i(msg::explosionhits).i(1400).i(GUN_RL).i(500).i(0)
                .i(msg::explosionhits).i(1450).i(GUN_GL).i(1300).i(0).get());
    std::vector<bytes> blasts;
    ASSERT_TRUE(waitfor([&] {
        for(auto it = b->inbox.begin(); it != b->inbox.end();)
        {
            if(!it->data.empty() && reader(it->data).i() == msg::blasteffect)
            {
                blasts.push_back(it->data);
                it = b->inbox.erase(it);
            }
            else ++it;
        }
        return blasts.size() >= 2;
    }));
    EXPECT_EQ(blasts[0], packer().i(msg::blasteffect).i(a->cn).i(GUN_RL).i(500).get());
    EXPECT_EQ(blasts[1], packer().i(msg::blasteffect).i(a->cn).i(GUN_GL).i(1300).get());
    // The sender hears none of its own; nobody hears one twice.
    send(b, packer().i(msg::chattext).s("marker").get());
    bytes got;
    ASSERT_TRUE(waitbundle(a, b->cn, msg::chattext, got));
    EXPECT_FALSE(waitmessage(a, msg::blasteffect, got, 100));
    EXPECT_FALSE(waitmessage(b, msg::blasteffect, got, 100));
    EXPECT_EQ(r->state.rockets.count, 0);
    EXPECT_EQ(r->state.grenades.count, 0);

    // A negative count is a burst without hits; one past the packet's end
    // costs the connection where the packet runs out.
    send(a, packer().i(msg::explosionhits).i(900).i(GUN_RL).i(500).i(-1).get());
    send(a, packer().i(msg::pingreport).i(7).get());
    ASSERT_TRUE(waitfor([&] { return r->ping == 7; }));
    EXPECT_TRUE(a->connected);
    peerclient *c = join("c");
    ASSERT_TRUE(c);
    send(c, packer().i(msg::explosionhits).i(900).i(GUN_RL).i(500).i(100000).i(b->cn).i(0).i(16).i(1).get());
    EXPECT_EQ(waitdrop(c), DISC_EOP);
}

// Coop edit: a player who took the map after another copied a selection
// gets that clipboard before the paste that uses it; a copy made after the
// download is relayed with the paste as it is.
TEST_F(relay, clipboardsreachthosewhotookthemaplater)
{
    int mode = 0;
    while(!m_edit(mode)) mode++;
    servstate.mode = mode;
    stream *map = opentempfile("relaymap", "w+b");
    ASSERT_NE(map, nullptr);
    const char mapbytes[] = "a map of sorts";
    map->write(mapbytes, sizeof(mapbytes));
    servstate.mapdata = map;
    servertime savedelapsed = serverelapsedmillis;
    serverelapsedmillis = 1;
    peerclient *a = join("a"), *b = join("b");
    ASSERT_TRUE(a && b);
    const bytes clip = { 9, 8, 7 };
    const bytes copy = packer().i(msg::copyedit).i(0).i(0).i(0).i(1).i(1).i(1).i(1).i(1).i(0).i(0).i(0).i(0).i(0).get();
    const bytes paste = packer().i(msg::pasteedit).i(0).i(0).i(0).i(1).i(1).i(1).i(1).i(1).i(0).i(0).i(0).i(0).i(0).get();
    serverelapsedmillis = 1000;
    send(a, packer().raw(copy).i(msg::clipdata).i(30).i(3).raw(clip).get());
    serverclient *ra = serverclientof(a->cn), *rb = serverclientof(b->cn);
    ASSERT_TRUE(waitfor([&] { return ra->clipboard != nullptr; }));
    bytes got;
    ASSERT_TRUE(waitbundle(b, a->cn, msg::copyedit, got));
    serverelapsedmillis = 2000;
    send(b, packer().i(msg::maprequest).get());
    ASSERT_TRUE(waitmessage(a, msg::servertext, got));
    EXPECT_EQ(textof(got), "[b is getting the map]");
    ASSERT_TRUE(waitfor([&] {
        for(received &r : b->inbox) if(r.channel == CHAN_FILE) return true;
        return false;
    }));
    EXPECT_EQ(rb->clipboardwanted, 2000);
    b->inbox.clear();
    send(a, paste);
    ASSERT_TRUE(waitmessage(b, msg::clipdata, got));
    EXPECT_EQ(got, packer().i(msg::clipdata).i(a->cn).i(30).i(3).raw(clip).get());
    ASSERT_TRUE(waitbundle(b, a->cn, msg::pasteedit, got));
    // A copy after the download is not sent again.
    serverelapsedmillis = 3000;
    send(a, packer().raw(copy).i(msg::clipdata).i(30).i(3).raw(clip).raw(paste).get());
    ASSERT_TRUE(waitbundle(b, a->cn, msg::copyedit, got));
    EXPECT_EQ(got, packer().raw(copy).raw(paste).get());
    EXPECT_FALSE(waitmessage(b, msg::clipdata, got, 100));
    EXPECT_FALSE(waitmessage(a, msg::clipdata, got, 100));
    serverelapsedmillis = savedelapsed;
    servstate.mapdata = nullptr;
    delete map;
}

// A selection edit: the 13 ints of the selection (no sub-selection), then
// the operation's values.
static bytes editmessage(int type, const ivec3 &o, const ivec3 &s, int grid, std::vector<int> extra = {})
{
    packer m;
    m.i(type).i(o.x).i(o.y).i(o.z).i(s.x).i(s.y).i(s.z).i(grid).i(4).i(0).i(0).i(0).i(0).i(0);
    for(int v : extra) m.i(v);
    return m.get();
}

// The selection edits (faceedit .. deleteedit) of client from that the
// receiver's inbox holds, and of those the pastes; the inbox is emptied.
static void countedits(std::deque<received> &inbox, int from, int &edits, int &pastes)
{
    for(received &r : inbox)
        for(bundled &b : unbundle(r.data))
        {
            if(b.cn != from) continue;
            reader m(b.data);
            while(!m.atend() && !m.overread())
            {
                int type = m.i(), size = messagelengthlookup(type);
                if(size < 1) break;
                for(int i = 1; i < size; i++) m.i();
                if(type < msg::faceedit || type > msg::deleteedit) continue;
                edits++;
                pastes += type == msg::pasteedit;
            }
        }
    inbox.clear();
}

// What the message count gives a selection edit (editmessagecost), which
// the edit tests of this file charge edits by.
static long long servercost(const bytes &message, long long clipcells = 0)
{
    reader r(message);
    int type = r.i();
    selinfo sel = readeditselection(r.b);
    return editmessagecost(type, sel, clipcells);
}

// The largest edit the message count knows: a million cells at grid 16.
static bytes largestedit(int tex = 1)
{
    return editmessage(msg::texedit, ivec3(0, 0, 0), ivec3(128, 128, 64), 16, { tex, 0 });
}

// What c's budget on the server holds now (negative: its debt).
static long long levelof(peerclient *c)
{
    serverclient *r = serverclientof(c->cn);
    return r ? clienteditlevel(r) : 0;
}

// What a lone sender keeping the whole pace may spend at once, and how far
// past it it may go before it is one that floods.
static long long lonebudget()
{
    long long burst, rate;
    editsharepart(1, burst, rate);
    return burst + rate * EDITPACEHOLD / 1000;
}
static long long lonetolerance()
{
    long long burst, rate;
    editsharepart(1, burst, rate);
    return burst;
}

// The server charges edits their message's count (the coop world's count,
// which pastes of clipboards the server never saw leave at their cells, has
// tests of its own); as it was when the case ends.
void relay::countbymessage()
{
    servereditcount = [](serverclient *c, const editop &e) -> long long {
        return editopcost(e.op, e.sel, e.op == EDITOP_PASTE ? c->editclipcells : 0);
    };
}

TEST_F(relay, editspasttheirpacecostaremoteeditoritsconnection)
{
    // Textures on a whole world of 1024 at grid 512, 8 cells each but a
    // million units of the count, as they may make every client walk the
    // whole world, sent at once by a raw peer: as many as keep it within
    // its burst past its budget (the whole pace, alone) go on at once, the
    // server's clock standing still; one past that costs its sender the
    // connection with "edits past their pace", the witness never gets that
    // one and stays.
    coopedit();
    countbymessage();
    servertime savedelapsed = serverelapsedmillis;
    serverelapsedmillis = 10000;
    peerclient *a = join("mapper"), *b = join("witness");
    ASSERT_TRUE(a && b);
    bytes whole = editmessage(msg::texedit, ivec3(0, 0, 0), ivec3(2, 2, 2), 512, { 1, 0 });
    long long cost = servercost(whole);
    ASSERT_GE(cost, EDITWHOLEWORLD);
    int fit = int((lonebudget() + lonetolerance()) / cost);
    ASSERT_GT(fit * cost, EDITSHAREDBURST + EDITSHAREDRATE * 3);
    packer burst;
    for(int i = 0; i < fit; i++) burst.raw(whole);
    EXPECT_TRUE(kept(a, burst.get()));
    int edits = 0, pastes = 0;
    EXPECT_TRUE(waitfor([&] { countedits(b->inbox, a->cn, edits, pastes); return edits >= fit; }));
    send(a, whole);
    EXPECT_EQ(waitdrop(a), DISC_EDITPACE);
    EXPECT_TRUE(kept(b, packer().i(msg::chattext).s("still here").get()));
    countedits(b->inbox, a->cn, edits, pastes);
    EXPECT_EQ(edits, fit);
    serverelapsedmillis = savedelapsed;
}

TEST_F(relay, wholeworldeditsgoonfromafullbudgetandtheirsendersgetthemback)
{
    // A remip, a new map and a larger world each make every client work on
    // its whole world. Two at once: the first goes on, to the witness and
    // back to its sender in a bundle naming it (its client ran nothing
    // yet), the second is refused with editrefused, saying when it may
    // run, and reaches nobody. A raw peer that goes on sending them is
    // refused each time, and each refusal costs it a floor of its budget:
    // past its share it is dropped with "edits past their pace", while the
    // witness stays.
    coopedit();
    countbymessage();
    const bytes messages[] = { packer().i(msg::remipedit).get(), packer().i(msg::mapreset).i(10).get(),
                               packer().i(msg::mapreset).i(-1).get() };
    servertime savedelapsed = serverelapsedmillis;
    for(const bytes &m : messages)
    {
        int type = reader(m).i();
        SCOPED_TRACE(type);
        // Full budgets for each.
        serverelapsedmillis += 60000;
        copytext(servstate.mapname, "testmap", sizeof(servstate.mapname));
        peerclient *a = join("mapper"), *b = join("witness");
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(kept(a, packer().raw(m).raw(m).get()));
        bytes got;
        ASSERT_TRUE(waitbundle(a, a->cn, type, got));
        EXPECT_EQ(got, m);
        ASSERT_TRUE(waitbundle(b, a->cn, type, got));
        ASSERT_TRUE(waitmessage(a, msg::editrefused, got));
        reader r(got);
        r.i();
        EXPECT_EQ(r.i(), type);
        EXPECT_GT(r.i(), 0);
        EXPECT_EQ(std::string(servstate.mapname), m == messages[1] ? "" : "testmap");
        EXPECT_TRUE(kept(b, packer().i(msg::chattext).s("marker").get()));
        EXPECT_FALSE(hasbundle(b, a->cn, type));
        EXPECT_FALSE(hasbundle(a, a->cn, type));
        long long floors = (levelof(a) + lonetolerance()) / EDITFLOOR + 1;
        packer stream;
        for(long long i = 0; i <= floors; i++) stream.raw(m);
        send(a, stream.get());
        EXPECT_EQ(waitdrop(a), DISC_EDITPACE);
        EXPECT_TRUE(kept(b, packer().i(msg::chattext).s("still here").get()));
        EXPECT_FALSE(hasbundle(b, a->cn, type));
    }
    serverelapsedmillis = savedelapsed;
}

TEST_F(relay, twosendersbesideeachothergoonatonceeachinitsorder)
{
    // One sender spends its budget with the largest edit there is; a
    // second's edits, its new map and its chat all go on at once, the
    // server's clock standing still, each sender's in the order it sent
    // them; the second's new map empties the server's own map as it goes
    // on. A charge declared past the burst is ignored: the edit is charged
    // its count, and the first sender's edit after it goes on at once too.
    coopedit();
    countbymessage();
    servertime savedelapsed = serverelapsedmillis;
    serverelapsedmillis = 10000;
    peerclient *a = join("first"), *b = join("second"), *w = join("witness");
    ASSERT_TRUE(a && b && w);
    auto whole = [](int tex) { return editmessage(msg::texedit, ivec3(0, 0, 0), ivec3(2, 2, 2), 512, { tex, 0 }); };
    long long cost = servercost(whole(0));
    // What reaches the witness from the two, as (sender, texture or -1 for
    // a new map, -2 for a chat line), in order.
    std::vector<std::pair<int, int>> seen;
    auto collect = [&]() {
        for(received &r : w->inbox)
            for(bundled &x : unbundle(r.data))
            {
                if(x.cn != a->cn && x.cn != b->cn) continue;
                reader m(x.data);
                while(!m.atend() && !m.overread())
                {
                    int type = m.i();
                    if(type == msg::chattext) { m.s(); seen.push_back({ x.cn, -2 }); continue; }
                    if(type == msg::mapreset) { m.i(); seen.push_back({ x.cn, -1 }); continue; }
                    int size = messagelengthlookup(type);
                    if(size < 1) break;
                    std::vector<int> v;
                    for(int i = 1; i < size; i++) v.push_back(m.i());
                    if(type == msg::texedit) seen.push_back({ x.cn, v[13] });
                }
            }
        w->inbox.clear();
    };
    auto waitseen = [&](size_t n) { return waitfor([&] { collect(); return seen.size() >= n; }); };
    EXPECT_TRUE(kept(a, largestedit(7)));
    ASSERT_LT(levelof(a), 0);
    EXPECT_TRUE(kept(b, packer().raw(whole(1)).i(msg::mapreset).i(10).i(msg::chattext).s("soon").get()));
    EXPECT_TRUE(kept(a, whole(200)));
    ASSERT_TRUE(waitseen(5));
    std::vector<std::pair<int, int>> ofa, ofb;
    for(auto &x : seen) (x.first == a->cn ? ofa : ofb).push_back(x);
    EXPECT_EQ(ofa, (std::vector<std::pair<int, int>> { { a->cn, 7 }, { a->cn, 200 } }));
    EXPECT_EQ(ofb, (std::vector<std::pair<int, int>> { { b->cn, 1 }, { b->cn, -1 }, { b->cn, -2 } }));
    // The new map went on in a flush after everything before it.
    EXPECT_EQ((std::vector<std::pair<int, int>>(seen.begin(), seen.begin() + 3)),
              (std::vector<std::pair<int, int>> { { a->cn, 7 }, { b->cn, 1 }, { b->cn, -1 } }));
    EXPECT_STREQ(servstate.mapname, "");
    seen.clear();
    // Full budgets again.
    serverelapsedmillis += 60000;
    long long large = 4 * (long long)EDITSHAREDBURST;
    long long before = levelof(b);
    EXPECT_TRUE(kept(b, packer().i(msg::editcharge).i(int(large)).raw(whole(3)).get()));
    EXPECT_EQ(before - levelof(b), cost);
    EXPECT_TRUE(kept(a, whole(300)));
    ASSERT_TRUE(waitseen(2));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>> { { a->cn, 300 }, { b->cn, 3 } }));
    EXPECT_TRUE(a->connected && b->connected);
    serverelapsedmillis = savedelapsed;
}

TEST_F(relay, pastesgoonatonceandasenderkeepsoneclipboard)
{
    // A sender's copy of a 60 KB clipboard pasted twenty times in one
    // packet: all go on at once, and the server holds that clipboard once,
    // for the sender alone (no edit waits holding a reference). Each new
    // clipboard takes the place of the last. Past its pace, pastes cost the
    // sender its connection with "edits past their pace"; the others stay.
    coopedit();
    countbymessage();
    servertime savedelapsed = serverelapsedmillis;
    serverelapsedmillis = 10000;
    peerclient *a = join("other"), *b = join("paster"), *w = join("witness");
    ASSERT_TRUE(a && b && w);
    bytes copy = editmessage(msg::copyedit, ivec3(0, 0, 0), ivec3(1, 1, 1), 8);
    bytes paste = editmessage(msg::pasteedit, ivec3(64, 0, 0), ivec3(1, 1, 1), 8);
    serverclient *rb = serverclientof(b->cn);
    ASSERT_NE(rb, nullptr);
    // Copied after the others took the map: nobody needs the clipboard sent.
    serverelapsedmillis = 11000;
    bytes clip = noiseclipboard();
    packer once;
    once.raw(copy).i(msg::clipdata).i(100).i(int(clip.size())).raw(clip);
    for(int i = 0; i < 20; i++) once.raw(paste);
    ASSERT_TRUE(kept(b, once.get()));
    int edits = 0, pastes = 0;
    ASSERT_TRUE(waitfor([&] { countedits(w->inbox, b->cn, edits, pastes); return edits >= 21; }));
    EXPECT_EQ(pastes, 20);
    ASSERT_NE(rb->clipboard, nullptr);
    EXPECT_EQ(rb->clipboard->referenceCount, 1u);
    for(int i = 0; i < 3; i++)
    {
        ENetPacket *last = rb->clipboard;
        clip[0] = uchar(i);
        ASSERT_TRUE(kept(b, packer().raw(copy).i(msg::clipdata).i(100).i(int(clip.size())).raw(clip).raw(paste).get()));
        ASSERT_NE(rb->clipboard, nullptr);
        EXPECT_NE(rb->clipboard, last);
        EXPECT_EQ(rb->clipboard->referenceCount, 1u);
    }
    ASSERT_TRUE(waitfor([&] { countedits(w->inbox, b->cn, edits, pastes); return edits >= 27; }));
    long long each = servercost(paste, rb->editclipcells);
    packer flood;
    for(long long spent = 0; spent <= levelof(b) + lonetolerance(); spent += each) flood.raw(paste);
    send(b, flood.get());
    EXPECT_EQ(waitdrop(b), DISC_EDITPACE);
    EXPECT_TRUE(kept(a, packer().i(msg::chattext).s("still here").get()));
    EXPECT_TRUE(w->connected);
    serverelapsedmillis = savedelapsed;
}

TEST_F(relay, manysendersclipboardsreachanewcomerbeforetheirpastes)
{
    // Sixteen senders each copy a 60 KB clipboard of their own; a newcomer
    // then takes the map, and each sender pastes: the newcomer gets each
    // sender's clipboard right before its paste, the server keeps one
    // clipboard a sender, and nobody is dropped.
    enet_host_destroy(serverhost);
    openhost(32);
    copytext(servstate.mapname, "testmap", sizeof(servstate.mapname));
    servstate.serverlimit = 600000;
    setintvar("maxclients", 32);
    stream *map = opentempfile("relaymap", "w+b");
    ASSERT_NE(map, nullptr);
    const char mapbytes[] = "a map of sorts";
    map->write(mapbytes, sizeof(mapbytes));
    struct restore
    {
        servertime elapsed = serverelapsedmillis;
        stream *map;
        ~restore()
        {
            setintvar("maxclients", 8);
            serverelapsedmillis = elapsed;
            servstate.mapdata = nullptr;
            delete map;
        }
    } restored{ serverelapsedmillis, map };
    coopedit();
    countbymessage();
    servstate.mapdata = map;
    serverelapsedmillis = 10000;
    bytes copy = editmessage(msg::copyedit, ivec3(0, 0, 0), ivec3(1, 1, 1), 8);
    bytes paste = editmessage(msg::pasteedit, ivec3(64, 0, 0), ivec3(1, 1, 1), 8);
    bytes clip = noiseclipboard();
    std::vector<peerclient *> senders;
    for(int i = 0; i < 16; i++)
    {
        peerclient *s = join("sender");
        ASSERT_TRUE(s);
        senders.push_back(s);
    }
    // Copied after the senders took the map: only the newcomer needs them.
    serverelapsedmillis = 11000;
    for(int i = 0; i < 16; i++)
    {
        peerclient *s = senders[size_t(i)];
        clip[0] = uchar(i);
        ASSERT_TRUE(kept(s, packer().raw(copy).i(msg::clipdata).i(100).i(int(clip.size())).raw(clip).get()));
    }
    serverelapsedmillis = 20000;
    peerclient *n = join("newcomer");
    ASSERT_TRUE(n);
    send(n, packer().i(msg::maprequest).get());
    ASSERT_TRUE(waitfor([&] {
        for(received &r : n->inbox) if(r.channel == CHAN_FILE) return true;
        return false;
    }));
    n->inbox.clear();
    for(peerclient *s : senders) ASSERT_TRUE(kept(s, paste));
    // In order: each sender's clipboard, then its paste.
    std::vector<int> order;
    ASSERT_TRUE(waitfor([&] {
        for(received &r : n->inbox)
        {
            reader m(r.data);
            if(!r.data.empty() && m.i() == msg::clipdata)
            {
                order.push_back(m.i());
                continue;
            }
            for(bundled &b : unbundle(r.data))
                if(!b.data.empty() && b.data[0] == msg::pasteedit) order.push_back(-1 - b.cn);
        }
        n->inbox.clear();
        return order.size() >= 2 * senders.size();
    }, 10000));
    for(size_t i = 0; i < senders.size(); i++)
    {
        auto at = std::find(order.begin(), order.end(), senders[i]->cn);
        ASSERT_NE(at, order.end()) << i;
        auto pasted = std::find(order.begin(), order.end(), -1 - senders[i]->cn);
        ASSERT_NE(pasted, order.end()) << i;
        EXPECT_LT(at, pasted) << i;
        serverclient *r = serverclientof(senders[i]->cn);
        ASSERT_NE(r, nullptr);
        ASSERT_NE(r->clipboard, nullptr);
        EXPECT_EQ(r->clipboard->referenceCount, 1u);
    }
    for(peerclient *s : senders) EXPECT_TRUE(s->connected);
    EXPECT_TRUE(n->connected);
}

TEST_F(relay, pastescountthecellsoftheclipboardtheypaste)
{
    // Three hundred pastes of a copied cell are charged a cell each and all
    // go on; pastes of a copy of a million cells are charged a million
    // cells each, so a copy and a few pastes of it at once are past what a
    // client keeping its share could send, and cost the connection; and so
    // do pastes of a cell whose clipboard, sent packed since, says it
    // holds a million: receivers that take it paste that many.
    coopedit();
    countbymessage();
    servertime savedelapsed = serverelapsedmillis;
    serverelapsedmillis = 10000;
    peerclient *a = join("stamper"), *b = join("witness"), *c = join("packer");
    ASSERT_TRUE(a && b && c);
    bytes cell = editmessage(msg::copyedit, ivec3(0, 0, 0), ivec3(1, 1, 1), 8);
    bytes paste = editmessage(msg::pasteedit, ivec3(64, 0, 0), ivec3(1, 1, 1), 8);
    packer stamps;
    stamps.raw(cell);
    for(int i = 0; i < 300; i++) stamps.raw(paste);
    ASSERT_LE(servercost(cell) + 300 * servercost(paste, 1), EDITSHAREDBURST);
    send(a, stamps.get());
    int edits = 0, pastes = 0;
    ASSERT_TRUE(waitfor([&] { countedits(b->inbox, a->cn, edits, pastes); return edits == 301; }));
    EXPECT_EQ(pastes, 300);
    bytes layer = editmessage(msg::copyedit, ivec3(0, 0, 0), ivec3(1024, 1024, 1), 1);
    long long big = servercost(paste, 1024 * 1024);
    ASSERT_GT(big, 100 * servercost(paste, 1));
    // Past the bound even from a full budget.
    packer large;
    large.raw(layer);
    for(long long spent = servercost(layer); spent <= lonebudget() + lonetolerance(); spent += big) large.raw(paste);
    send(a, large.get());
    EXPECT_EQ(waitdrop(a), DISC_EDITPACE);
    // The shares are counted again without it.
    EXPECT_TRUE(kept(b, packer().i(msg::chattext).s("still here").get()));

    // The packed form of a header claiming 1024 x 1024 x 1 cells at grid 1.
    uchar header[32] = {};
    const int fields[8] = { 0, 0, 0, 1024, 1024, 1, 1, 4 };
    for(int i = 0; i < 8; i++)
        for(int k = 0; k < 4; k++) header[4 * i + k] = uchar(uint(fields[i]) >> (8 * k));
    uchar packed[128];
    uLongf packedlen = sizeof(packed);
    ASSERT_EQ(compress2(packed, &packedlen, header, sizeof(header), 9), Z_OK);
    bytes clip(packed, packed + packedlen);
    // Within the bound from a full budget.
    serverelapsedmillis += 60000;
    int fit = int((lonebudget() + lonetolerance() - servercost(cell)) / big);
    ASSERT_GE(fit, 1);
    packer first;
    first.raw(cell).i(msg::clipdata).i(int(sizeof(header))).i(int(packedlen)).raw(clip);
    for(int i = 0; i < fit; i++) first.raw(paste);
    send(c, first.get());
    bytes got;
    ASSERT_TRUE(waitbundle(b, c->cn, msg::copyedit, got));
    EXPECT_TRUE(kept(c, packer().i(msg::chattext).s("still here").get()));
    EXPECT_LT(levelof(c), lonebudget() - (fit - 1) * big);
    packer more;
    for(long long spent = 0; spent <= levelof(c) + lonetolerance(); spent += big) more.raw(paste);
    send(c, more.get());
    EXPECT_EQ(waitdrop(c), DISC_EDITPACE);
    EXPECT_TRUE(b->connected);
    serverelapsedmillis = savedelapsed;
}

TEST_F(relay, amapperssessionatarealpacemeetsnorefusal)
{
    // This process's editor, in coop edit on a world of 1024 solid below half
    // its height, works as a mapper does: the whole top face pushed and
    // pulled with the wheel held (a step each 30 ms, as key repeat gives)
    // at grid 16 (30 steps) and at grid 8 (10 steps: each some 120,000 of
    // the count, a tenth of a second of every receiver's work), the texture
    // wheel spun 30 notches (80 ms apart) over a room at grid 8, a quarter
    // of the lower half copied at grid 8 (262,144 cells), pasted twice
    // above it and deleted again, pausing after each until its pace is full
    // again. Neither its own pace nor the server's refuses any of it,
    // though what it sends reaches the server in bunches, the packets of
    // each 400 ms at once, and every edit goes on as it comes.
    int mode = coopedit();
    // This process's client goes back to no game however the case ends.
    struct restore
    {
        int elapsed = elapsedmillis;
        servertime serverelapsed = serverelapsedmillis;
        ~restore()
        {
            currentmode = INVALIDMODE;
            editing = 0;
            freeeditbuffer(localclipboard);
            clearsessionstate(true);
            clearmapstate();
            elapsedmillis = elapsed;
            serverelapsedmillis = serverelapsed;
        }
    } restored;
    // The loop's clock and the server's, which the main loop moves together.
    elapsedmillis = 10000;
    serverelapsedmillis = 10000;
    peerclient *a = join("mapper"), *b = join("witness");
    ASSERT_TRUE(a && b);
    startclientsession();
    currentmode = mode;
    editing = 1;
    blankmap(10, true, nullptr, false);
    initeditpace(localeditpace, PACE_LOCAL, elapsedmillis);
    flushedmessages();
    clearconsole();

    std::vector<bytes> pending;
    int made = 0, edits = 0, pastes = 0;
    // Every edit delivered goes on at once: the edits relayed come to those made.
    auto deliver = [&]() {
        for(const bytes &p : pending) send(a, p);
        pending.clear();
        ASSERT_TRUE(waitfor([&] { countedits(b->inbox, a->cn, edits, pastes); return edits == made || !a->connected; }));
    };
    auto wait = [&](int ms) {
        int window = elapsedmillis / 400;
        elapsedmillis += ms;
        serverelapsedmillis += ms;
        if(elapsedmillis / 400 != window) deliver();
    };
    auto edit = [&](const selinfo &sel, int op, int dir, int pause) {
        editsel = sel;
        switch(op)
        {
            case EDIT_FACE: applyface(dir, 0, editsel, true); break;
            case EDIT_TEX: applytex(dir, 0, editsel, true); break;
            case EDIT_COPY: applycopy(localclipboard, editsel, true); break;
            case EDIT_PASTE: applypaste(localclipboard, editsel, true); break;
            case EDIT_DELETE: applydelete(editsel, true); break;
        }
        made++;
        if(ENetPacket *p = buildmessagepacket())
        {
            pending.push_back(bytes(p->data, p->data + p->dataLength));
            enet_packet_destroy(p);
        }
        wait(pause);
    };
    auto topface = [](int grid) {
        return selinfo { 0, 0, 2 * (1024 / grid), 0, 2 * (1024 / grid), ivec3(0, 0, 512 - grid), ivec3(1024 / grid, 1024 / grid, 1), grid, 5 };
    };
    // A pause until the pace is full again.
    auto rest = [&]() { wait(int(budgetwait(localeditpace, localeditpace.capacity, elapsedmillis)) + 500); };
    auto hold = [&](int grid, int steps) {
        for(int i = 0; i < steps; i++) edit(topface(grid), EDIT_FACE, i % 2 ? -1 : 1, 30);
        rest();
    };
    selinfo lower = { 0, 0, 128, 0, 128, ivec3(0, 0, 0), ivec3(64, 64, 64), 8, 5 };
    selinfo upper = lower;
    upper.o.z = 512;
    hold(16, 30);
    hold(8, 10);
    selinfo room = { 0, 0, 32, 0, 32, ivec3(448, 448, 480), ivec3(16, 16, 8), 8, 5 };
    for(int i = 0; i < 30; i++) edit(room, EDIT_TEX, 1 + i % 3, 80);
    rest();
    for(int op : { EDIT_COPY, EDIT_PASTE, EDIT_PASTE, EDIT_DELETE })
    {
        edit(op == EDIT_COPY ? lower : upper, op, 0, 0);
        rest();
    }
    deliver();

    for(const std::string &line : consolelines()) EXPECT_EQ(line.find("edit refused"), std::string::npos) << line;
    EXPECT_TRUE(a->connected);
    EXPECT_EQ(edits, made);
}
