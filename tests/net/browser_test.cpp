// The server browser: its list commands, the ping cadence and the reading
// of replies against a datagram socket standing in for servers, the sort
// order, two dedicated servers drawn into a recording GUI and joined from
// it, the master's list from a fake master, and "servers.cfg". Host names
// are looked up by a fake that knows numeric addresses only.
#include "fakemaster.h"
#include "netharness.h"
#include "../game/recordinggui.h"
#include "engine/net/net.h"
#include "engine/gui/gui.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace
{
int numericlookup(const char *name, enet_uint32 &host)
{
    in_addr a;
    // inet_pton gives 1 only for a well-formed numeric address, so a name like "a.example" fails
    // at once and no test depends on a real lookup. The address is already in network byte order.
    if(inet_pton(AF_INET, name, &a) != 1) return -1;
    host = a.s_addr;
    return 0;
}

// A datagram socket on 127.0.0.1 that servers' pings reach.
struct fakeinfo
{
    int s = -1, port = 0;
    // Holds the address the last ping came from, which is where reply() sends; a test must
    // therefore collect a ping before it replies.
    sockaddr_in from = {};
    fakeinfo()
    {
        s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        // The port in the address is 0, so the system picks a free one, and getsockname below
        // finds out which.
        bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~fakeinfo() { close(s); }
    // Every ping waiting (the last one's sender kept); their echoed times.
    std::vector<int> pings()
    {
        std::vector<int> got;
        pollfd p = { s, POLLIN, 0 };
        // Waits up to 50 ms for the first ping and 5 ms for each further one, so a batch is
        // collected whole and an expected silence costs little time.
        while(poll(&p, 1, got.empty() ? 50 : 5) > 0)
        {
            uchar buf[64];
            socklen_t len = sizeof(from);
            ssize_t n = recvfrom(s, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&from), &len);
            if(n <= 0) break;
            databuffer b(buf, int(n));
            // A ping begins with the time it was sent, which a reply has to echo for the round
            // trip to be measured.
            got.push_back(unpackint(b));
        }
        return got;
    }
    void reply(const bytes &data)
    {
        sendto(s, data.data(), data.size(), 0, reinterpret_cast<sockaddr *>(&from), sizeof(from));
    }
};

// The layout of a reply: the echoed time, the number of players, the count of attributes and the
// attributes, then map and description.
bytes replyof(int sent, int players, const std::vector<int> &attributes, const char *map, const char *description)
{
    packer p;
    p.i(sent).i(players).i(int(attributes.size()));
    for(int a : attributes) p.i(a);
    return p.s(map).s(description).get();
}

// One line per entry in list order, such as "a.example:1234 secret kept"; password and mark appear
// only where they are set.
std::vector<std::string> listed()
{
    std::vector<std::string> out;
    for(const serverentry *e : servers)
        out.push_back(std::string(e->name) + ":" + std::to_string(e->port) + (e->password ? " " + std::string(e->password) : "") +
                      (e->keep ? " kept" : ""));
    return out;
}

bool consoleholds(const std::string &text)
{
    for(const std::string &l : consolelines()) if(l == text) return true;
    return false;
}

// Starts with an empty list and a clock the tests move by hand, and restores the variables, the
// clock and the lookup afterwards.
struct browser : ::testing::Test
{
    netwaitcalls saved = netwaits;
    int savedelapsed = elapsedmillis;

    void SetUp() override
    {
        enet_initialize();
        netwaits.lookup = numericlookup;
        resetserverbrowser();
        // Sorting is off so that entries stay in the order in which they were added, which most
        // comparisons here rely on.
        setintvar("autosortservers", 0);
        setintvar("searchlan", 0);
        elapsedmillis = 100000;
        clearconsole();
    }
    void TearDown() override
    {
        resetserverbrowser();
        setintvar("autosortservers", 1);
        setintvar("maxservpings", 10);
        setintvar("servpingrate", 5000);
        setintvar("servpingdecay", 15000);
        setintvar("searchlan", 0);
        setstringvar("mastername", "");
        setintvar("masterport", DEFAULTMASTERPORT);
        setstringvar("connectname", "");
        setintvar("connectport", 0);
        netwaits = saved;
        elapsedmillis = savedelapsed;
        enet_deinitialize();
    }
    serverentry *entry(const char *name, int port)
    {
        // Name and port together identify an entry; null means there is none.
        for(serverentry *e : servers) if(!strcmp(e->name, name) && e->port == port) return e;
        return nullptr;
    }
    // Refreshes with the clock moving until the condition holds.
    bool refreshuntil(const std::function<bool()> &done, int step = 20)
    {
        // The limit runs on a separate clock, since elapsedmillis moves only by step and might not
        // move at all.
        long long until = fakemaster::now() + 10000;
        while(!done())
        {
            if(fakemaster::now() > until) return false;
            elapsedmillis += step;
            refreshservers();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};
} // namespace

// Adding an entry again never makes a second one but updates the first: a given password replaces
// the old one, a missing one leaves it, and the kept mark stays. Port 0 is refused, and the same
// name with another port is a new entry.
TEST_F(browser, addingkeepingandclearing)
{
    evalint("addserver a.example 1234");
    evalint("addserver a.example 1234");
    EXPECT_EQ(listed(), std::vector<std::string>{ "a.example:1234" });
    evalint("keepserver a.example 1234 secret");
    evalint("addserver a.example 1234");
    EXPECT_EQ(listed(), std::vector<std::string>{ "a.example:1234 secret kept" });
    evalint("addserver a.example 1234 other");
    evalint("addserver b.example 0; addserver b.example 28785; addserver a.example 1235");
    EXPECT_EQ(listed(), (std::vector<std::string>{ "a.example:1234 other kept", "b.example:28785", "a.example:1235" }));
    serverentry *b = entry("b.example", 28785);
    ASSERT_TRUE(b);
    // Pings go to the port after the game's, 28786 for 28785. The other tests therefore enter the
    // fake socket with its port less one.
    EXPECT_EQ(b->address.port, 28786);
    EXPECT_EQ(b->ping, UNKNOWNPING);
    // -1 means that no ping is waiting for an answer.
    EXPECT_EQ(b->lastping, -1);

    // 0 spares the kept entries, 1 removes them too.
    evalint("clearservers 0");
    EXPECT_EQ(listed(), std::vector<std::string>{ "a.example:1234 other kept" });
    evalint("clearservers 1");
    EXPECT_TRUE(listed().empty());

    // Numeric entries from a LAN answer; no name and no host adds nothing.
    EXPECT_TRUE(newserverentry(nullptr, 5000, htonl(0x7F000001)));
    EXPECT_FALSE(newserverentry(nullptr, 5000, 0));
    EXPECT_EQ(listed(), std::vector<std::string>{ "127.0.0.1:5000" });
    EXPECT_EQ(servers[0]->resolved, 2);
}

// 25 entries in batches of 10 take three rounds, so the rate of 5000 is split into steps of 5000 /
// 3 = 1666 ms: nothing goes out after 1665, and the next batch one millisecond later.
TEST_F(browser, pingsgooutinbatchesacrosstherate)
{
    fakeinfo info;
    // All entries lead to the same socket, so it can count the pings of a whole batch.
    for(int i = 0; i < 25; i++) newserverentry(("server" + std::to_string(i)).c_str(), info.port - 1, htonl(0x7F000001));
    setintvar("maxservpings", 10);
    setintvar("servpingrate", 5000);
    refreshservers();
    EXPECT_EQ(info.pings().size(), 10u);
    elapsedmillis += 1665;
    refreshservers();
    EXPECT_EQ(info.pings().size(), 0u);
    elapsedmillis += 1;
    refreshservers();
    // Each ping carries the clock's value at the time of the refresh.
    EXPECT_EQ(info.pings(), std::vector<int>(10, elapsedmillis));
    elapsedmillis += 1666;
    refreshservers();
    // The third batch is full as well: 30 pings for 25 entries, so some are pinged a second time.
    EXPECT_EQ(info.pings().size(), 10u);

    // 0 pings every entry in each round.
    setintvar("maxservpings", 0);
    elapsedmillis += 5000;
    refreshservers();
    EXPECT_EQ(info.pings().size(), 25u);
}

// Follows one entry through a series of replies; each step builds on the ping and the counters the
// step before has left.
TEST_F(browser, repliesgivethepingandwhattheserverreports)
{
    fakeinfo info;
    serverentry *e = newserverentry("127.0.0.1", info.port - 1, htonl(0x7F000001));
    refreshservers();
    int t0 = elapsedmillis;
    ASSERT_EQ(info.pings(), std::vector<int>{ t0 });
    EXPECT_EQ(e->lastping, t0);
    // The map name loses its blanks and colour codes, "ro om\f3" becoming "room", while the
    // description loses only the colour codes.
    info.reply(replyof(t0, 3, { 259, 0, 600, 8, 0 }, "ro om\f3", "a \f2fine server"));
    // The clock moves after the reply is sent and before it is read, which makes the round trip
    // exactly 40 ms.
    elapsedmillis = t0 + 40;
    refreshuntil([&] { return e->players == 3; }, 0);
    EXPECT_EQ(e->ping, 40);
    // The answer cleared the time of the waiting ping.
    EXPECT_EQ(e->lastping, -1);
    EXPECT_EQ(std::vector<int>(e->attributes.begin(), e->attributes.end()), (std::vector<int>{ 259, 0, 600, 8, 0 }));
    EXPECT_STREQ(e->map, "room");
    EXPECT_STREQ(e->description, "a fine server");

    // A round trip beyond the decay leaves the ping; the rest is taken.
    info.reply(replyof(t0, 4, { 259 }, "late", ""));
    // A round trip of 16000 is longer than the decay of 15000, so it is no sample for the ping,
    // but the player count in the reply is still taken.
    elapsedmillis = t0 + 16000;
    // Only reads replies, so no new ping goes out to disturb the times. The datagram may not have
    // arrived on the first try, hence the repeats.
    for(int i = 0; i < 1000 && e->players != 4; i++) receivepings();
    EXPECT_EQ(e->players, 4);
    EXPECT_EQ(e->ping, 40);

    // Hidden for more than a second: replies to earlier pings keep the ping.
    elapsedmillis = t0 + 20000;
    refreshservers();
    // Empties the socket, so that the ping just sent does not stay behind.
    info.pings();
    // By its time this round trip is only 1000 ms, well within the decay. It is left out of the
    // ping because it answers one from before the list was shown again.
    info.reply(replyof(t0 + 19000, 6, { 259, 0, 0, 8, 0 }, "other", "changed"));
    for(int i = 0; i < 1000 && e->players != 6; i++) receivepings();
    EXPECT_EQ(e->players, 6);
    EXPECT_STREQ(e->map, "other");
    EXPECT_EQ(e->ping, 40);

    // Two more answers: the ping is the average of the three samples.
    int t1 = elapsedmillis;
    info.reply(replyof(t1, 6, { 259 }, "other", "changed"));
    elapsedmillis = t1 + 100;
    for(int i = 0; i < 1000 && e->ping == 40; i++) receivepings();
    info.reply(replyof(t1, 6, { 259 }, "other", "changed"));
    elapsedmillis = t1 + 190;
    int before = e->ping;
    for(int i = 0; i < 1000 && e->ping == before; i++) receivepings();
    // (40 + 100 + 190) / 3 = 110. The earlier 16000 and 1000 must not have entered the average.
    EXPECT_EQ(e->ping, (40 + 100 + 190) / 3);

    // A count of attributes beyond the datagram stops at its end.
    info.reply(packer().i(t1).i(1).i(1000000).i(259).get());
    for(int i = 0; i < 1000 && e->players != 1; i++) receivepings();
    EXPECT_EQ(e->attributes.length(), 1);
}

TEST_F(browser, anentrythatstopsansweringloseswhatitreported)
{
    fakeinfo info;
    setintvar("servpingrate", 1000);
    serverentry *e = newserverentry("127.0.0.1", info.port - 1, htonl(0x7F000001));
    refreshservers();
    int t0 = elapsedmillis;
    info.pings();
    info.reply(replyof(t0, 2, { 259, 0, 0, 8, 0 }, "room", "up"));
    elapsedmillis += 10;
    refreshuntil([&] { return e->players == 2; }, 0);
    // Unanswered pings every second; 15 s after the first the data goes.
    for(int i = 0; i < 16 && e->players; i++)
    {
        elapsedmillis += 1000;
        refreshservers();
        // Up to turn 13 at most 13000 ms have passed, so the data must still be there; the last
        // two turns are left unchecked as slack.
        if(i < 14) { EXPECT_EQ(e->players, 2) << i; }
    }
    EXPECT_EQ(e->players, 0);
    EXPECT_EQ(e->ping, UNKNOWNPING);
    EXPECT_TRUE(e->attributes.empty());
}

// The rows show the precedence: entries with protocol 259 first, then kept ones, then more
// players, lower ping, name and port. So "k" leads with no players at all, while "old" is kept and
// has nine but comes behind all of the 259 entries.
TEST_F(browser, sortorder)
{
    enet_uint32 host = htonl(0x7F000001);
    struct shape
    {
        const char *name;
        int port, protocol, players, ping;
        bool keep;
    };
    // In the order they must sort.
    const shape shapes[] = {
        { "k", 1, 259, 0, 50, true },  { "m", 1, 259, 3, 90, false }, { "m", 1, 259, 2, 20, false },
        { "m", 1, 259, 2, 30, false }, { "a", 2, 259, 2, 40, false }, { "b", 1, 259, 2, 40, false },
        { "b", 2, 259, 2, 40, false }, { "old", 1, 258, 9, 5, true }, { "unanswered", 1, 0, 0, UNKNOWNPING, false },
    };
    // Added from last to first, so a sort that did nothing would fail. newserverentry also takes
    // the name "m" with the same port three times, where addserver would find the existing entry.
    for(int i = int(sizeof(shapes) / sizeof(shapes[0])) - 1; i >= 0; i--)
    {
        const shape &s = shapes[i];
        serverentry *e = newserverentry(s.name, s.port, host);
        // Protocol 0 stands for a server that has not answered, whose attributes stay empty.
        if(s.protocol) e->attributes.add(s.protocol);
        e->players = s.players;
        e->ping = s.ping;
        e->keep = s.keep;
    }
    evalint("sortservers");
    std::vector<std::string> order;
    for(const serverentry *e : servers) order.push_back(std::string(e->name) + std::to_string(e->port) + "/" + std::to_string(e->players));
    EXPECT_EQ(order, (std::vector<std::string>{ "k1/0", "m1/3", "m1/2", "m1/2", "a2/2", "b1/2", "b2/2", "old1/9", "unanswered1/0" }));
    // Two rows read "m1/2" in the comparison above, so the ping shows that the faster one comes
    // first.
    EXPECT_EQ(servers[2]->ping, 20);
}

// The second server's description, 100 characters, is more than its ping's
// reply may hold: the browser gets the first 25 of them, and the list shows 22.
TEST_F(browser, liststwoserversandconnectstothechosenone)
{
    const std::string longdescription =
        "second one, with a description that runs on well past the twenty-five characters a browser shows: on";
    ASSERT_EQ(longdescription.size(), 100u);
    testserver one, two;
    one.initcfg = "serverdesc \"first one\"\n";
    two.initcfg = "serverdesc \"" + longdescription + "\"\n";
    ASSERT_TRUE(one.start({}));
    ASSERT_TRUE(two.start({}));
    testclient alice;
    // One player on the first server makes the two lists of players differ, 1/8 and 0/8.
    ASSERT_TRUE(alice.connect(one.port));
    ASSERT_TRUE(alice.join("alice"));
    setintvar("servpingrate", 1000);
    evalint(("addserver 127.0.0.1 " + std::to_string(one.port)).c_str());
    evalint(("addserver 127.0.0.1 " + std::to_string(two.port)).c_str());
    serverentry *first = entry("127.0.0.1", one.port), *second = entry("127.0.0.1", two.port);
    ASSERT_TRUE(first && second);
    // Both conditions need a reply from the server in question, so the list is drawn only once
    // both have reported.
    EXPECT_TRUE(refreshuntil([&] { return first->players == 1 && second->description[0]; }));
    EXPECT_EQ(std::string(second->description), longdescription.substr(0, 25));
    EXPECT_EQ(second->attributes.length(), 5);

    recordinggui g;
    // Nothing is clicked yet, so no command comes back; the limit is high enough to keep
    // everything on one page.
    EXPECT_EQ(drawserverlist(&g, nullptr, 0, INT_MAX), nullptr);
    // The recorder writes down each drawing call as text, and only an exact match counts.
    auto has = [&](const std::string &call) { return std::find(g.calls.begin(), g.calls.end(), call) != g.calls.end(); };
    EXPECT_TRUE(has("1/8 |FFFFDD -"));
    EXPECT_TRUE(has("0/8 |FFFFDD -"));
    EXPECT_TRUE(has("first one|FFFFDD -"));
    EXPECT_TRUE(has(longdescription.substr(0, 22) + "|FFFFDD -"));
    const std::string secondaddress = "127.0.0.1:" + std::to_string(two.port);
    EXPECT_TRUE(has(secondaddress + "|FFFFDD -"));
    // Four columns, each listing both servers.
    EXPECT_EQ(std::count_if(g.calls.begin(), g.calls.end(), [](const std::string &c) { return !c.compare(0, 10, "127.0.0.1:"); }), 2);
    EXPECT_EQ(std::count_if(g.calls.begin(), g.calls.end(), [](const std::string &c) { return !c.compare(0, 7, "column "); }), 4);

    // A click on the second server's cell chooses it; the menu runs connectselected.
    g.calls.clear();
    // The recorder reports a click on the cell with this text, and drawing then returns the
    // command for the menu to run.
    g.click = secondaddress;
    EXPECT_STREQ(drawserverlist(&g, nullptr, 0, INT_MAX), "connectselected");
    evalint("connectselected");
    EXPECT_TRUE(isonline(true, false));
    // The click must have stored the second server's port, not that of the first entry in the
    // list.
    EXPECT_EQ(evalint("result $connectport"), two.port);
    bool seen = false;
    // netkeepalive moves the connection forward, so it has to be called until the server logs the
    // client; the number of turns bounds the wait.
    for(int i = 0; i < 2000 && !seen; i++)
    {
        netkeepalive();
        seen = two.log().find("client connected") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(seen);
    // The connection is ended here, as TearDown only resets the browser.
    cancelconnect();
}

// With a limit of 3 a page holds 2 entries, so five entries need three pages, and the first column
// is started once on each.
TEST_F(browser, pagesendatthelimit)
{
    for(int i = 0; i < 5; i++) newserverentry(("s" + std::to_string(i)).c_str(), 1000 + i, htonl(0x7F000001));
    recordinggui g;
    drawserverlist(&g, nullptr, 0, 3);
    // Pages of 2 entries: 2, 2, 1 address lines in the last column.
    int hosts = int(std::count_if(g.calls.begin(), g.calls.end(),
                                  [](const std::string &c) { return c.size() > 1 && c[0] == 's' && isdigit(uchar(c[1])); }));
    EXPECT_EQ(hosts, 5);
    EXPECT_EQ(std::count(g.calls.begin(), g.calls.end(), "column 0"), 3);
}

// The answer is data, not a script: only well-formed addserver lines count, and the list that was
// there is replaced except for kept entries.
TEST_F(browser, themasterslistaddsserversandrunsnothing)
{
    fakemaster master;
    ASSERT_TRUE(master.start());
    setstringvar("mastername", "127.0.0.1");
    setintvar("masterport", master.port);
    evalint("keepserver kept.example 1; addserver dropped.example 2");
    std::string heard;
    // updatefrommaster waits for the answer, so the fake has to serve it from a thread of its own.
    // A failed accept returns early, so that join() does not hang.
    std::thread fake([&] {
        if(!master.accept(nullptr)) return;
        heard = master.readline(nullptr);
        // Neither quit nor echo may run. The quoted name keeps its quote and semicolon, ports 0,
        // 70000 and 12ab are refused, and the comment and the bracketed line add nothing. The last
        // line has no line end and still counts.
        master.send("addserver 127.0.0.1 1234\nquit\necho x\n"
                    "addserver \"we^\"ird;quit\" 2345 \"pw\"\n"
                    "addserver spaced.example 28785; addserver\n"
                    "addserver zero.example 0\naddserver big.example 70000\naddserver nonum.example 12ab\n"
                    "// addserver comment.example 1\n"
                    "[addserver bracket.example 1]\n"
                    "addserver last.example 7");
        master.hangup();
    });
    evalint("updatefrommaster");
    // Joined before heard is read, as the thread writes it.
    fake.join();
    EXPECT_EQ(heard, "list");
    EXPECT_EQ(listed(), (std::vector<std::string>{ "kept.example:1 kept", "127.0.0.1:1234", "we\"ird;quit:2345 pw",
                                                   "spaced.example:28785", "last.example:7" }));
    // The echo in the answer would have printed this.
    EXPECT_FALSE(consoleholds("x"));
    EXPECT_FALSE(consoleholds("master server not replying"));

    // An empty answer.
    std::thread silent([&] {
        if(!master.accept(nullptr)) return;
        heard = master.readline(nullptr);
        master.hangup();
    });
    evalint("updatefrommaster");
    silent.join();
    EXPECT_TRUE(consoleholds("master server not replying"));
    // An answer without content reports the failure and leaves the five entries as they were,
    // rather than emptying the list.
    EXPECT_EQ(listed().size(), 5u);
}

TEST_F(browser, serverscfgkeepsthelist)
{
    fs::path home = fs::temp_directory_path() / ("qmbrowser" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    ASSERT_TRUE(setuserdir(home.string().c_str()));
    // The kept entry is added second but must be written first. Its name and password contain a
    // blank and a quote, and the last password a semicolon, all of which would break the script if
    // written bare.
    evalint("addserver 127.0.0.1 1234; keepserver \"k ee\" 1 \"p^\"w\"; addserver plain.example 5 \"a;b\"");
    writeserverscfg();
    std::ifstream in(home / "servers.cfg");
    std::vector<std::string> lines;
    for(std::string l; std::getline(in, l);) lines.push_back(l);
    EXPECT_EQ(lines, (std::vector<std::string>{ "// servers that should never be cleared from the server list", "",
                                                 "keepserver \"k ee\" 1 \"p^\"w\"", "",
                                                 "// servers connected to are added here automatically", "",
                                                 "addserver \"127.0.0.1\" 1234", "addserver \"plain.example\" 5 \"a;b\"" }));
    struct stat st;
    ASSERT_EQ(stat((home / "servers.cfg").c_str(), &st), 0);
    // The file holds server passwords, so only its owner may read it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    evalint("clearservers 1");
    // Running the file as a script must rebuild the same entries, with passwords and the kept
    // mark.
    ASSERT_TRUE(runscriptfile("servers.cfg", false));
    EXPECT_EQ(listed(), (std::vector<std::string>{ "k ee:1 p\"w kept", "127.0.0.1:1234", "plain.example:5 a;b" }));
    // Unset before the folder goes, so that nothing later writes into it.
    homedir[0] = '\0';
    fs::remove_all(home);
}

TEST_F(browser, alansearchaddstheserversthatanswer)
{
    testserver lan;
    lan.initcfg = "serverdesc \"on the lan\"\n";
    ASSERT_TRUE(lan.start({}));
    enet_uint32 savedhost = lanpinghost;
    // Sends the search's pings to this machine alone and not out to the network.
    lanpinghost = htonl(INADDR_LOOPBACK);
    setintvar("servpingrate", 1000);
    // Without the search nothing is added.
    refreshservers();
    EXPECT_TRUE(servers.empty());
    // The server was running during the refresh above too, so it is this switch that lets it be
    // found.
    setintvar("searchlan", 1);
    EXPECT_TRUE(refreshuntil([&] {
        serverentry *e = entry("127.0.0.1", lan.port);
        return e && !strcmp(e->description, "on the lan");
    }));
    // The search repeats while the test waits, yet each answer from the same server leads to the
    // same entry.
    EXPECT_EQ(servers.length(), 1);
    // Not part of what TearDown restores.
    lanpinghost = savedhost;
}
