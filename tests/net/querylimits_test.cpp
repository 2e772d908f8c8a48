// What the info sockets send one address and all of them: queries need no
// handshake, so their address may be forged, and a short query brings back
// far more than it holds; and how much of a flood one server slice reads.
// The sockets of a server in this process on 127.0.0.1, with 24 joined
// players, asked from their own 127.0.x.y addresses on a clock the test
// moves.
#include "netharness.h"
#include "serverfixture.h"
#include "engine/script/script.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

// An asker from 127.0.n/256.n%256.
struct asker : loopbacksocket
{
    explicit asker(int n) : loopbacksocket(n) {}
    void send(int port, const bytes &query) const
    {
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(s, query.data(), query.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to));
    }
    // Every datagram that has arrived.
    std::vector<bytes> take() const
    {
        std::vector<bytes> got;
        uchar buf[6000];
        for(ssize_t n; (n = recv(s, buf, sizeof(buf), MSG_DONTWAIT)) >= 0;) got.push_back(bytes(buf, buf + n));
        return got;
    }
    // Whether a datagram comes within ms.
    bool answered(int ms) const
    {
        pollfd p = { s, POLLIN, 0 };
        return poll(&p, 1, ms) > 0;
    }
};

// What a datagram takes on the wire: its bytes and its IPv4 and UDP headers.
static long long wirebytes(const bytes &datagram) { return static_cast<long long>(datagram.size()) + 28; }

struct querylimits : serverfixture
{
    long long savedelapsed = serverelapsedmillis;
    int infoport = 0;
    // Asks for the uptime behind each query: once its reply is here, the
    // server has answered the query before it.
    asker marker{ 99 };
    const bytes stats = packer().i(0).i(1).i(-1).get(), basic = packer().i(1).get();
    // A browser's ping: the time it was sent.
    const bytes ping = packer().i(1000000).get();
    // Once the server has left the marker unanswered, asking again would
    // only wait as long again: the case has failed already.
    bool markerlost = false;

    void SetUp() override
    {
        enet_initialize();
        std::mt19937 rng{ unsigned(getpid()) };
        ENetAddress a;
        enet_address_set_host(&a, "127.0.0.1");
        for(int attempt = 0; attempt < 20 && !infoport; attempt++)
        {
            a.port = enet_uint16(20000 + int(rng() % 20000) * 2);
            if(openinfosockets(a)) infoport = a.port + 1;
        }
        ASSERT_GT(infoport, 0);
        ASSERT_GE(marker.s, 0);
        servstate = serverstate();
        copytext(servstate.mapname, "testmap", sizeof(servstate.mapname));
        for(int i = 0; i < 24; i++)
        {
            serverclient *c = joined();
            copytext(c->name, ("player" + std::to_string(i)).c_str(), sizeof(c->name));
            copytext(c->team, "good", sizeof(c->team));
        }
        serverelapsedmillis = 1000000;
    }
    void TearDown() override
    {
        setstringvar("serverdesc", "");
        closeinfosockets();
        serverelapsedmillis = savedelapsed;
        serverfixture::TearDown();
        enet_deinitialize();
    }
    // Sends the query from the asker to the port and returns what the
    // server sent back.
    std::vector<bytes> ask(const asker &from, int port, const bytes &query)
    {
        if(markerlost) return {};
        from.send(port, query);
        marker.send(port, packer().i(0).i(0).get());
        for(int i = 0; i < 1000; i++)
        {
            pollserversockets();
            if(marker.answered(i ? 1 : 0)) break;
        }
        size_t markers = marker.take().size();
        EXPECT_EQ(markers, 1u);
        markerlost = markers == 0;
        return from.take();
    }
    // What the replies to the query added to what it brought.
    static long long gain(const bytes &query, const std::vector<bytes> &replies)
    {
        long long n = -wirebytes(query);
        for(const bytes &r : replies) n += wirebytes(r);
        return replies.empty() ? 0 : n;
    }
};

// A flood of queries from one address brings it the burst and no more,
// on either socket; another address is answered in full, and a second
// later the first is answered again.
TEST_F(querylimits, oneaddressissentnomorethanitsbudget)
{
    asker victim(7), other(8);
    std::vector<bytes> first = ask(victim, infoport, stats);
    ASSERT_EQ(first.size(), 25u);
    // The list of the 24 players' numbers, as ever.
    reader ids(first[0]);
    for(int want : { 0, 1, -1, -1, 105, 0, -10 }) EXPECT_EQ(ids.i(), want);
    for(int i = 0; i < 24; i++) ids.i();
    EXPECT_TRUE(ids.atend());
    EXPECT_FALSE(ids.overread());
    long long sent = gain(stats, first);
    for(int i = 0; i < 100; i++)
    {
        sent += gain(stats, ask(victim, infoport, stats));
        sent += gain(basic, ask(victim, infoport, basic));
    }
    EXPECT_LE(sent, INFOREPLYBURST);
    EXPECT_GT(sent, INFOREPLYBURST / 2);
    EXPECT_TRUE(ask(victim, LANQUERYPORT, basic).empty());

    EXPECT_EQ(ask(other, infoport, stats).size(), 25u);
    EXPECT_EQ(ask(other, LANQUERYPORT, basic).size(), 1u);
    serverelapsedmillis += 1000;
    EXPECT_EQ(ask(victim, infoport, basic).size(), 1u);
}

// The addresses counted stay within MAXQUERYADDRESSES, each answered;
// once their budgets are full again they are let go.
TEST_F(querylimits, theaddressescountedarebounded)
{
    for(int i = 0; i < MAXQUERYADDRESSES + 100; i++)
    {
        asker from(1024 + i);
        ASSERT_GE(from.s, 0) << i;
        ASSERT_EQ(ask(from, infoport, basic).size(), 1u) << i;
        ASSERT_LE(queryaddresscount(), MAXQUERYADDRESSES) << i;
    }
    EXPECT_EQ(queryaddresscount(), MAXQUERYADDRESSES);
    serverelapsedmillis += 60000;
    asker late(3000);
    EXPECT_EQ(ask(late, infoport, basic).size(), 1u);
    EXPECT_LE(queryaddresscount(), 2);
}

// A reply cut short by its address's budget leaves the next query whole,
// another address's and the marker's alike.
TEST_F(querylimits, acutreplyleavesthenextwhole)
{
    asker victim(7), other(8);
    size_t last = 25;
    for(int i = 0; i < 40 && last == 25; i++) last = ask(victim, infoport, stats).size();
    ASSERT_LT(last, 25u) << "the victim's budget never ran out";
    EXPECT_EQ(ask(other, infoport, stats).size(), 25u);
    EXPECT_LT(ask(victim, infoport, stats).size(), 25u);
}

// Player statistics asked from 3,000 addresses, each once, on a clock held
// still: each address's budget would send every one its 25 datagrams, but
// all of them get back at most INFOREPLYFACTOR times what they sent
// beyond the whole server's burst, and less than that factor in all. A
// browser's ping among them is answered every time: its reply is within
// the factor, or with a long description the first datagrams' half of the
// whole server's budget pays what goes beyond. Once that budget is full
// again the players are listed whole.
TEST_F(querylimits, alladdressesgetbackafactoroftheirbytes)
{
    struct { const char *what, *description; } cases[] = {
        { "a ping's reply within the factor", "" },
        { "a ping's reply beyond it", "a description long enough to take the reply past three times" },
    };
    int next = 4096;
    for(auto &t : cases)
    {
        SCOPED_TRACE(t.what);
        setstringvar("serverdesc", t.description);
        // Every budget full again.
        serverelapsedmillis += 1000LL * INFOPOOLBURST / INFOPOOLRATE;
        long long in = 0, out = 0;
        int pings = 0, answers = 0;
        asker browser(5);
        for(int i = 0; i < 3000; i++)
        {
            asker from(next++);
            ASSERT_GE(from.s, 0) << i;
            in += wirebytes(stats);
            for(const bytes &r : ask(from, infoport, stats)) out += wirebytes(r);
            ASSERT_FALSE(markerlost);
            if(i % 100 == 0)
            {
                pings++;
                in += wirebytes(ping);
                std::vector<bytes> replies = ask(browser, infoport, ping);
                if(replies.size() == 1 && replies[0].size() > ping.size()) answers++;
                for(const bytes &r : replies) out += wirebytes(r);
            }
        }
        EXPECT_LE(out, INFOREPLYFACTOR * in + INFOPOOLBURST);
        EXPECT_LE(out, INFOREPLYFACTOR * in);
        EXPECT_EQ(answers, pings);
        printf("%s: 3000 addresses asked for player statistics: %lld bytes back for %lld, %.2f times;"
               " %d of %d pings answered\n", t.what, out, in, double(out) / double(in), answers, pings);

        asker late(9);
        EXPECT_LT(ask(late, infoport, stats).size(), 25u);
        serverelapsedmillis += 1000LL * INFOPOOLBURST / INFOPOOLRATE;
        EXPECT_EQ(ask(late, infoport, stats).size(), 25u);
    }
    setstringvar("serverdesc", "");
}

// What waits on the info socket is read in one server slice, up to
// INFOQUERIESPERSLICE datagrams; a datagram too long to read counts as
// one and stops nothing.
TEST_F(querylimits, aslicereadswhatwaitsuptoitsbound)
{
    struct { const char *what; int queries; bool toolong; } cases[] = {
        { "a few", 20, false },
        { "a few behind one too long", 20, true },
        { "more than a slice reads", INFOQUERIESPERSLICE + 20, false },
    };
    for(auto &t : cases)
    {
        SCOPED_TRACE(t.what);
        std::vector<std::unique_ptr<asker>> askers;
        asker sender(6);
        if(t.toolong) sender.send(infoport, bytes(INFOBUFLEN + 1000, 1));
        for(int i = 0; i < t.queries; i++)
        {
            askers.emplace_back(new asker(8192 + i));
            ASSERT_GE(askers.back()->s, 0);
            askers.back()->send(infoport, basic);
        }
        int first = (t.toolong ? 1 : 0) + t.queries < INFOQUERIESPERSLICE ? t.queries :
                    INFOQUERIESPERSLICE - (t.toolong ? 1 : 0);
        // The replies come in the order of the queries: once one is not
        // there, those after it are not waited for.
        auto answered = [&](int upto) {
            int n = 0;
            for(int i = 0; i < t.queries; i++) if(askers[i]->answered(n == i && i < upto ? 1000 : 0)) n++;
            return n;
        };
        pollserversockets();
        EXPECT_EQ(answered(first), first);
        // The rest in the next slice: the socket's buffer held them all.
        pollserversockets();
        EXPECT_EQ(answered(t.queries), t.queries);
        EXPECT_TRUE(sender.take().empty());
    }
}
