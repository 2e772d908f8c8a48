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
#include <sys/resource.h>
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

// A text of n characters, the alphabet over and over from the given start.
static std::string lettered(int n, char first = 'a')
{
    std::string text;
    for(int i = 0; i < n; i++) text += char('a' + (first - 'a' + i) % 26);
    return text;
}

// What a browser reads from a basic reply behind the query's echo.
struct basicfields
{
    bool echoed = false, whole = false;
    int players = -1;
    std::vector<int> attributes;
    std::string map, description;
};
static basicfields readbasic(const bytes &query, const bytes &reply)
{
    basicfields f;
    f.echoed = reply.size() > query.size() && std::equal(query.begin(), query.end(), reply.begin());
    if(!f.echoed) return f;
    reader r(bytes(reply.begin() + query.size(), reply.end()));
    f.players = r.i();
    int count = r.i();
    for(int i = 0; i < count && !r.atend(); i++) f.attributes.push_back(r.i());
    f.map = r.s();
    f.description = r.s();
    f.whole = r.atend() && !r.overread();
    return f;
}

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

// A browser's ping, its clock packed into 1, 3 or 5 bytes, is answered
// within INFOREPLYFACTOR times its bytes, headers counted, whatever the
// map and the description. Where the whole of them would not fit, the
// reply holds what the browser shows: the first 25 characters of the
// description as the browser keeps it (no colour codes), and the map as
// far as it fits, at least the 13 characters the list shows; a reply with
// a map cut short is as long as the factor lets it be.
TEST_F(querylimits, abrowserspingisansweredwithinthefactor)
{
    const std::string longmap = lettered(259, 'm');
    struct
    {
        const char *what;
        std::string description, map;
        bool whole;
        std::string shown;  // the description the reply holds when cut
    } cases[] = {
        { "a short description", "a quiet server", "testmap", true, "" },
        { "a 100-character description", lettered(100), "testmap", false, lettered(25) },
        { "a 259-character description", lettered(259, 'q'), "testmap", false, lettered(25, 'q') },
        { "a 100-character description and a long map name", lettered(100), longmap, false, lettered(25) },
        { "a 259-character description and a long map name", lettered(259, 'q'), longmap, false, lettered(25, 'q') },
        { "colour codes in a long description", "\f3red \f7team " + lettered(100), "testmap", false,
          ("red team " + lettered(100)).substr(0, 25) },
        // Code 128 packs to three bytes: as many of them as fit.
        { "characters that pack to three bytes", std::string(100, '\x80'), longmap, false, std::string(25, '\x80') },
    };
    asker browser(5);
    for(auto &t : cases)
        for(int clock : { 50, 20000, 1000000 })
        {
            SCOPED_TRACE(std::string(t.what) + ", a ping of " + std::to_string(clock));
            setstringvar("serverdesc", t.description.c_str());
            copytext(servstate.mapname, t.map.c_str(), sizeof(servstate.mapname));
            bytes ping = packer().i(clock).get();
            std::vector<bytes> replies = ask(browser, infoport, ping);
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_LE(wirebytes(replies[0]), INFOREPLYFACTOR * wirebytes(ping));
            basicfields f = readbasic(ping, replies[0]);
            ASSERT_TRUE(f.echoed);
            EXPECT_TRUE(f.whole);
            EXPECT_EQ(f.players, 24);
            ASSERT_EQ(f.attributes.size(), 5u);
            EXPECT_EQ(f.attributes[0], PROTOCOL_VERSION);
            if(t.whole)
            {
                EXPECT_EQ(f.description, t.description);
                EXPECT_EQ(f.map, t.map);
                continue;
            }
            bool packedlong = t.shown[0] == '\x80';
            if(!packedlong) { EXPECT_EQ(f.description, t.shown); }
            else
            {
                EXPECT_GE(f.description.size(), 8u);
                EXPECT_EQ(t.shown.compare(0, f.description.size(), f.description), 0);
            }
            EXPECT_GE(f.map.size(), std::min<size_t>(13, t.map.size()));
            EXPECT_EQ(t.map.compare(0, f.map.size(), f.map), 0) << f.map;
            if(f.map.size() < t.map.size()) { EXPECT_EQ(wirebytes(replies[0]), INFOREPLYFACTOR * wirebytes(ping)); }
        }
    copytext(servstate.mapname, "testmap", sizeof(servstate.mapname));
}

// Player statistics asked from 3,000 addresses, each once, on a clock held
// still: each address's budget would send every one its 25 datagrams, but
// all of them get back at most INFOREPLYFACTOR times what they sent
// beyond the whole server's burst, and less than that factor in all. A
// browser's ping among them is answered every time, its reply within the
// factor, a long description cut to fit. Once the whole server's budget
// is full again the players are listed whole.
TEST_F(querylimits, alladdressesgetbackafactoroftheirbytes)
{
    struct { const char *what, *description; } cases[] = {
        { "a ping's reply within the factor", "" },
        { "a ping's reply cut to the factor", "a description long enough to take the reply past three times" },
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

// 200 browsers, each pinging every 5 s as the game's does, keep a server
// with a 100-character description: on the server's clock, moved 20 ms a
// slice, each gets 19 answers to its 20 pings or more, and none misses the
// three pings in a row after which a browser forgets the server (15 s
// without an answer), with no other queries and under basic queries from
// 3,000 addresses at 2,000 a second. All the replies together are within
// INFOREPLYFACTOR times all the queries, headers counted.
TEST_F(querylimits, twohundredbrowserskeepaserverwithalongdescription)
{
    enum { BROWSERS = 200, PINGS = 20, EVERY = 5000, SLICE = 20, FLOODERS = 3000, LOSTAFTER = 3 };
    rlimit files;
    if(!getrlimit(RLIMIT_NOFILE, &files) && files.rlim_cur < BROWSERS + FLOODERS + 1024)
    {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, BROWSERS + FLOODERS + 1024);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    std::vector<std::unique_ptr<asker>> browsers, flooders;
    for(int i = 0; i < BROWSERS; i++)
    {
        browsers.emplace_back(new asker(256 + i));
        ASSERT_GE(browsers.back()->s, 0) << i;
    }
    for(int i = 0; i < FLOODERS; i++)
    {
        flooders.emplace_back(new asker(16384 + i));
        ASSERT_GE(flooders.back()->s, 0) << i;
    }
    setstringvar("serverdesc", lettered(100).c_str());
    const bytes uptime = packer().i(0).i(0).get();
    struct { const char *what; int rate; } cases[] = {
        { "no other queries", 0 },
        { "basic queries from 3,000 addresses at 2,000 a second", 2000 },
    };
    for(auto &t : cases)
    {
        SCOPED_TRACE(t.what);
        // Every budget full again.
        serverelapsedmillis += 1000LL * INFOPOOLBURST / INFOPOOLRATE;
        const long long start = serverelapsedmillis;
        std::vector<int> answers(BROWSERS, 0), missedinarow(BROWSERS, 0), mostmissed(BROWSERS, 0);
        long long in = 0, out = 0;
        int queries = 0;
        auto collect = [&](const asker &from) {
            std::vector<bytes> got = from.take();
            for(const bytes &r : got) out += wirebytes(r);
            return got;
        };
        for(long long since = 0; since < 1LL * PINGS * EVERY; since += SLICE)
        {
            serverelapsedmillis = start + since;
            int first = queries;
            for(int due = int((since + SLICE) * t.rate / 1000); queries < due; queries++)
            {
                flooders[queries % FLOODERS]->send(infoport, basic);
                in += wirebytes(basic);
            }
            // The browsers' pings spread evenly over the 5 s, each its clock.
            std::vector<std::pair<int, bytes>> pinged;
            for(int b = 0; b < BROWSERS; b++)
            {
                long long phase = since - 1LL * b * EVERY / BROWSERS;
                if(phase < 0 || phase % EVERY >= SLICE) continue;
                bytes ping = packer().i(int(serverelapsedmillis)).get();
                browsers[b]->send(infoport, ping);
                in += wirebytes(ping);
                pinged.push_back({ b, ping });
            }
            // The marker's reply comes once the server has answered all of them.
            marker.send(infoport, uptime);
            in += wirebytes(uptime);
            bool marked = false;
            for(int i = 0; i < 1000 && !marked; i++)
            {
                pollserversockets();
                marked = marker.answered(i ? 1 : 0);
            }
            ASSERT_TRUE(marked) << "at " << since << " ms";
            collect(marker);
            for(int q = first; q < queries; q++) collect(*flooders[q % FLOODERS]);
            for(auto &p : pinged)
            {
                bool answered = false;
                for(const bytes &r : collect(*browsers[p.first])) answered = answered || readbasic(p.second, r).whole;
                int b = p.first;
                if(answered)
                {
                    answers[b]++;
                    missedinarow[b] = 0;
                }
                else mostmissed[b] = std::max(mostmissed[b], ++missedinarow[b]);
            }
        }
        int fewest = PINGS, short19 = 0, lost = 0, answered = 0;
        for(int b = 0; b < BROWSERS; b++)
        {
            fewest = std::min(fewest, answers[b]);
            short19 += answers[b] * 20 < PINGS * 19;
            lost += mostmissed[b] >= LOSTAFTER;
            answered += answers[b];
        }
        EXPECT_EQ(short19, 0) << "the fewest answers one browser got: " << fewest << " of " << PINGS;
        EXPECT_EQ(lost, 0);
        EXPECT_LE(out, INFOREPLYFACTOR * in);
        printf("%s: %d browsers got %d of %d pings answered (%.1f%%), %d at least each, %d lost the server;"
               " %lld bytes back for %lld, %.2f times\n", t.what, BROWSERS, answered, BROWSERS * PINGS,
               100.0 * answered / (BROWSERS * PINGS), fewest, lost, out, in, double(out) / double(in));
    }
    setstringvar("serverdesc", "");
}
