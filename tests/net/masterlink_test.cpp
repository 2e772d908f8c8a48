// The master-server link against a fake master on loopback: registration
// and its replies, lines split across reads, a new link when the master's
// port changes, global bans, and master accounts authenticated through the
// link; with the game server in this process behind a real host and test
// clients on their own 127.0.0.x addresses.
#include "fakemaster.h"
#include "netharness.h"
#include "serverfixture.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "game/protocol/protocol.h"
#include "game/server/server.h"

#include <algorithm>
#include <deque>
#include <thread>
#include <gtest/gtest.h>

namespace
{
typedef loopbackpeer masterpeer;

bool consoleholds(const std::string &text)
{
    for(const std::string &l : consolelines()) if(l == text) return true;
    return false;
}

struct masterlink : loopbackclients
{
    long long savedelapsed = serverelapsedmillis;
    int savedupdate = updatemaster;
    fakemaster master;
    std::function<void()> pumper = [this] { pump(); };

    void SetUp() override
    {
        openhost();
        servstate.mode = 0;
        serverelapsedmillis = 1000000;
        clearconsole();
        ASSERT_TRUE(master.start());
        setintvar("updatemaster", 1);
        setintvar("masterport", master.port);
        setstringvar("mastername", "127.0.0.1");
    }
    void TearDown() override
    {
        setstringvar("mastername", "");
        setintvar("masterport", DEFAULTMASTERPORT);
        setintvar("updatemaster", savedupdate);
        closehost(peers);
        clearglobalbans();
        servstate = saved;
        serverelapsedmillis = savedelapsed;
    }
    bool waitconsole(const std::string &text)
    {
        return waitfor([&] { return consoleholds(text); });
    }
    // The first slice registers: the master hears "regserv" on a new link.
    void registered(fakemaster &m)
    {
        ASSERT_TRUE(m.accept(pumper));
        EXPECT_EQ(m.readline(pumper), "regserv " + std::to_string(serverport));
    }
};
} // namespace

TEST_F(masterlink, registersandreportsthemastersanswer)
{
    registered(master);
    EXPECT_EQ(serverport, DEFAULTSERVERPORT);
    EXPECT_NE(lastupdatemaster, 0);

    master.send("succreg\n");
    EXPECT_TRUE(waitconsole("master server registration succeeded"));
    master.send("failreg why\n");
    EXPECT_TRUE(waitconsole("master server registration failed: why"));
    // A beginning of the keyword, and the keyword with more words, count.
    clearconsole();
    master.send("succ\nsuccreg and more words\n");
    EXPECT_TRUE(waitfor([] {
        std::vector<std::string> lines = consolelines();
        return std::count(lines.begin(), lines.end(), "master server registration succeeded") == 2;
    }));

    // Two lines in one read, the second unterminated: the first is handled,
    // the second when its line feed comes.
    clearconsole();
    master.send("failreg first\nfailreg sec");
    EXPECT_TRUE(waitconsole("master server registration failed: first"));
    for(int i = 0; i < 20; i++) pump();
    for(const std::string &l : consolelines()) EXPECT_EQ(l.find("sec"), std::string::npos) << l;
    master.send("ond\n");
    EXPECT_TRUE(waitconsole("master server registration failed: second"));

    // No new registration within the hour; one after it.
    for(int i = 0; i < 10; i++) pump();
    serverelapsedmillis += MASTERUPDATEINTERVAL + 1;
    EXPECT_EQ(master.readline(pumper), "regserv " + std::to_string(serverport));
}

TEST_F(masterlink, anewportclosesthelinkandregistersagain)
{
    registered(master);
    fakemaster other;
    ASSERT_TRUE(other.start());
    setintvar("masterport", other.port);
    EXPECT_EQ(mastersocket(), ENET_SOCKET_NULL);
    EXPECT_EQ(lastupdatemaster, 0);
    registered(other);
    // The old master sees its connection closed.
    EXPECT_EQ(master.readline(pumper), "<closed>");

    // The master closing the link: registered again on a new one.
    other.hangup();
    registered(other);
}

TEST_F(masterlink, alinetoolongwithoutalinefeedclosesthelink)
{
    registered(master);
    master.send("failreg ok\n" + std::string(MAXMASTERINPUT / 2, 'x'));
    EXPECT_TRUE(waitconsole("master server registration failed: ok"));
    EXPECT_NE(mastersocket(), ENET_SOCKET_NULL);
    master.send(std::string(MAXMASTERINPUT, 'y'));
    EXPECT_TRUE(waitconsole("master server sent a line that is too long"));
    EXPECT_EQ(master.readline(pumper), "<closed>");
}

TEST_F(masterlink, globalbansdropandclear)
{
    registered(master);
    masterpeer *carol = join(5, "carol");
    ASSERT_TRUE(carol);
    master.send("addgban 127.0.0.5\n");
    EXPECT_TRUE(waitfor([&] { return carol->gone; }));
    EXPECT_EQ(carol->reason, DISC_IPBAN);
    EXPECT_FALSE(join(5, "carol"));

    master.send("cleargbans\n");
    EXPECT_TRUE(waitfor([] { return !isgloballybanned(htonl(0x7F000005)); }));
    EXPECT_TRUE(join(5, "carol"));
}

TEST_F(masterlink, masteraccountsauthenticatethroughthelink)
{
    registered(master);
    masterpeer *alice = join(2, "alice"), *bob = join(3, "bobby");
    ASSERT_TRUE(alice && bob);
    send(alice, packer().i(msg::authrequest).s("").s("bob").get());
    EXPECT_EQ(master.readline(pumper), "reqauth 1 bob");

    master.send("chalauth 1 c0ffee\n");
    bool challenged = waitfor([&] {
        while(!alice->inbox.empty())
        {
            reader r(alice->inbox.front());
            alice->inbox.pop_front();
            if(r.i() != msg::authchallenge) continue;
            EXPECT_EQ(r.s(), "");
            EXPECT_EQ(r.i(), 1);
            EXPECT_EQ(r.s(), "c0ffee");
            return true;
        }
        return false;
    });
    ASSERT_TRUE(challenged);
    send(alice, packer().i(msg::authanswer).s("").i(1).s("abc123").get());
    EXPECT_EQ(master.readline(pumper), "confauth 1 abc123");

    master.send("succauth 1\n");
    EXPECT_TRUE(waittext(bob, "alice claimed auth as '\fs\f5bob\fr'"));
    ASSERT_TRUE(serverclientof(alice->cn));
    EXPECT_EQ(serverclientof(alice->cn)->privilege, PRIV_AUTH);
}

TEST_F(masterlink, nomasternamednothingisqueued)
{
    setstringvar("mastername", "");
    EXPECT_FALSE(queuemasterrequest("regserv 1\n"));
    registerwithmaster();
    EXPECT_EQ(mastersocket(), ENET_SOCKET_NULL);
    EXPECT_NE(lastupdatemaster, 0);
}

TEST(dedicatedclock, runspasttwotothethirtyoneofenettime)
{
    static enet_uint32 fake = 0;
    enet_uint32 (*saved)() = serverclockticks;
    long long savedelapsed = serverelapsedmillis, savedgame = servergamemillis, savedlast = lastupdatemaster;
    int savedframe = framemillis, savedsecs = totalsecs;
    std::string savedname = mastername;
    serverstate savedstate = servstate;
    servstate.speed = 100;
    servstate.paused = false;
    serverclockticks = [] { return fake; };
    fake = 0x7FFFFFFFu - 1500;
    advanceserverclocks();
    long long start = serverelapsedmillis, game = servergamemillis;
    fake += 1000;
    advanceserverclocks();
    EXPECT_EQ(serverelapsedmillis - start, 1000);
    fake += 1000; // past 2^31
    advanceserverclocks();
    EXPECT_EQ(serverelapsedmillis - start, 2000);
    EXPECT_EQ(servergamemillis - game, 2000);
    // Past 2^32 the clock wraps; the steps still count.
    fake = 0xFFFFFFFFu - 100;
    lastupdatemaster = serverelapsedmillis;
    advanceserverclocks();
    long long before = serverelapsedmillis;
    fake += 300;
    advanceserverclocks();
    EXPECT_EQ(serverelapsedmillis - before, 300);

    // An hour later registration is due again.
    lastupdatemaster = serverelapsedmillis;
    for(int i = 0; i < 4; i++)
    {
        fake += 900001;
        advanceserverclocks();
    }
    setstringvar("mastername", "");
    updatemasterserver();
    EXPECT_EQ(lastupdatemaster, serverelapsedmillis);

    // The clocks as they were: one reading of the real clock first, so that
    // the next one does not count the step from the fake one, then the
    // frame's milliseconds (a step of 15 minutes here) and the counts.
    serverclockticks = saved;
    advanceserverclocks();
    setstringvar("mastername", savedname.c_str());
    servstate = savedstate;
    serverelapsedmillis = savedelapsed;
    servergamemillis = savedgame;
    framemillis = savedframe;
    totalsecs = savedsecs;
    lastupdatemaster = savedlast;
}

TEST(dedicatedmaster, registersatstartandlogsthereply)
{
    fakemaster master;
    ASSERT_TRUE(master.start());
    testserver server;
    server.initcfg = "masterport " + std::to_string(master.port) + "\n";
    ASSERT_TRUE(server.start({ "-m127.0.0.1" }));
    ASSERT_TRUE(master.accept(nullptr));
    EXPECT_EQ(master.readline(nullptr), "regserv " + std::to_string(server.port));
    master.send("succreg\n");
    EXPECT_TRUE(server.waitforlog("master server registration succeeded"));
    // The master closing the link: the server registers again on a new one.
    master.hangup();
    ASSERT_TRUE(master.accept(nullptr));
    EXPECT_EQ(master.readline(nullptr), "regserv " + std::to_string(server.port));
}
