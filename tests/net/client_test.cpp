// The client's connection: attempts and their retries on the loop clock,
// the commands around them, the addresses they take, and a real connection
// to a dedicated server.
#include "netharness.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

static std::string lastline() { return numconsolelines() ? getconsoleline(0).text : ""; }

static bool seenline(const char *text, int within = 8)
{
    for(int i = 0; i < numconsolelines() && i < within; i++) if(!strcmp(getconsoleline(i).text, text)) return true;
    return false;
}

struct clientconnection : ::testing::Test
{
    void SetUp() override
    {
        enet_initialize();
        clearconsole();
        elapsedmillis = 1000;
    }
    void TearDown() override
    {
        cancelconnect();
        closeconnection(false, true);
        enet_deinitialize();
    }
};

// A loopback port where nothing answers.
static int silentport()
{
    ENetAddress a;
    enet_address_set_host(&a, "127.0.0.1");
    a.port = 0;
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    enet_socket_bind(s, &a);
    enet_socket_get_address(s, &a);
    enet_socket_destroy(s);
    return a.port;
}

TEST_F(clientconnection, retriesthreetimesthreesecondsapart)
{
    int port = silentport();
    std::string cmd = "connect 127.0.0.1 " + std::to_string(port);
    evalint(cmd.c_str());
    EXPECT_TRUE(seenline(("attempting to connect to 127.0.0.1:" + std::to_string(port)).c_str()));
    EXPECT_TRUE(isonline(true, false));
    EXPECT_FALSE(isonline(false, false));
    EXPECT_EQ(evalint("isconnected 1 0"), 1);

    pollconnection();
    elapsedmillis = 2999; // still the first 3-second bucket
    pollconnection();
    EXPECT_NE(lastline(), "attempting to connect...");
    for(int retry = 1; retry <= 3; retry++)
    {
        elapsedmillis = retry * 3000;
        clearconsole();
        pollconnection();
        EXPECT_EQ(lastline(), "attempting to connect...") << retry;
        EXPECT_TRUE(isonline(true, false));
    }
    elapsedmillis = 12000;
    pollconnection();
    EXPECT_EQ(lastline(), "\f3could not connect to server");
    EXPECT_FALSE(isonline(true, false));
    EXPECT_EQ(evalint("isconnected 1 0"), 0);
}

TEST_F(clientconnection, commandswithoutaserver)
{
    evalint("connect 127.0.0.1 0");
    EXPECT_TRUE(seenline("attempting to connect to 127.0.0.1:28785"));
    EXPECT_EQ(evalint("result $connectport"), 28785);
    evalint("disconnect");
    EXPECT_EQ(lastline(), "aborting connection attempt");
    EXPECT_FALSE(isonline(true, false));
    evalint("disconnect 0");
    EXPECT_EQ(lastline(), "not connected");
    EXPECT_EQ(evalint("connectedport"), -1);
    setstringvar("connectname", "");
    evalint("reconnect");
    EXPECT_EQ(lastline(), "no previous connection");
    EXPECT_FALSE(blockinmultiplayer(true));
}

// The address as the servers menu's field or the console gives it: a port
// after a colon or a blank; anything else is refused before a lookup, and
// nothing of it reaches the server list.
TEST_F(clientconnection, addresseswithandwithoutaport)
{
    const int port = silentport();
    const std::string p = std::to_string(port);
    const struct { std::string text; int portarg; std::string attempt; } cases[] = {
        { "127.0.0.1:" + p, 0, "127.0.0.1:" + p },
        { "127.0.0.1 " + p, 0, "127.0.0.1:" + p },
        { "  127.0.0.1:" + p + " ", 0, "127.0.0.1:" + p },
        { "127.0.0.1\t" + p, 0, "127.0.0.1:" + p },
        { "127.0.0.1", port, "127.0.0.1:" + p },
        { "127.0.0.1:0", 0, "127.0.0.1:28785" },
        // Refused:
        { "127.0.0.1:", 0, "" },
        { ":" + p, 0, "" },
        { "127.0.0.1:4x", 0, "" },
        { "127.0.0.1 " + p + " 5", 0, "" },
        { "127.0.0.1:65536", 0, "" },
        { "127.0.0.1:0000040500", 0, "" },
        { "a:b:" + p, 0, "" },
        { "127.0.0.1:" + p, 5, "" }, // two ports
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE("\"" + c.text + "\" " + std::to_string(c.portarg));
        clearservers(true);
        clearconsole();
        std::string cmd = "connect \"" + c.text + "\" " + std::to_string(c.portarg);
        evalint(cmd.c_str());
        if(c.attempt.empty())
        {
            EXPECT_EQ(lastline(), "\f3bad server address " + c.text + " (HOST, HOST:PORT or HOST PORT)");
            EXPECT_EQ(evalint("isconnected 1 0"), 0);
            EXPECT_EQ(servers.length(), 0);
            continue;
        }
        EXPECT_TRUE(seenline(("attempting to connect to " + c.attempt).c_str()));
        EXPECT_EQ(evalint("isconnected 1 0"), 1);
        ASSERT_EQ(servers.length(), 1);
        EXPECT_STREQ(servers[0]->name, "127.0.0.1");
        cancelconnect();
    }
    clearservers(true);
}

TEST_F(clientconnection, connectsandleavesadedicatedserver)
{
    testserver server;
    ASSERT_TRUE(server.start({}));
    std::string cmd = "connect 127.0.0.1 " + std::to_string(server.port);
    evalint(cmd.c_str());
    auto start = std::chrono::steady_clock::now();
    while(!isonline(false, false) && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        pollconnection();
    ASSERT_TRUE(isonline(false, false));
    EXPECT_TRUE(seenline("connected to server"));
    EXPECT_EQ(evalint("connectedport"), server.port);
    EXPECT_TRUE(blockinmultiplayer(true));
    EXPECT_EQ(lastline(), "operation not available in multiplayer");
    EXPECT_TRUE(server.waitforlog("client connected (127.0.0.1)"));

    evalint("disconnect");
    EXPECT_TRUE(seenline("attempting to disconnect..."));
    start = std::chrono::steady_clock::now();
    while(isonline(false, false) && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        pollconnection();
    EXPECT_FALSE(isonline(false, false));
    EXPECT_TRUE(seenline("disconnected"));
    EXPECT_TRUE(server.waitforlog("disconnected client (127.0.0.1)"));
}

// Polls the connection until the condition holds; false after 10 s, or
// at once when the condition that rules it out holds.
static bool pollfor(const std::function<bool()> &done, const std::function<bool()> &cannot = nullptr)
{
    auto start = std::chrono::steady_clock::now();
    while(!done())
    {
        if(std::chrono::steady_clock::now() - start > std::chrono::seconds(10) || (cannot && cannot())) return false;
        pollconnection();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// With as many connections from the client's address as the server lets
// wait to join, the client is refused: its console and the server's log say
// that too many are connecting from the address, and it tries again by
// itself a moment later, getting in once one of them has gone. Each wait
// ends as soon as what it waits for can no longer come.
TEST_F(clientconnection, refusedforabusyaddressitsayssoandtriesagain)
{
    testserver server;
    ASSERT_TRUE(server.start({}));
    std::vector<std::unique_ptr<testclient>> waiting;
    for(int i = 0; i < MAXCONNECTINGPERADDRESS; i++)
    {
        waiting.emplace_back(new testclient);
        ASSERT_TRUE(waiting.back()->connect(server.port)) << i;
    }
    // Each is in a slot of its own before the client calls.
    auto count = [&](const std::string &text) {
        std::string log = server.log();
        int n = 0;
        for(size_t at = 0; (at = log.find(text, at)) != std::string::npos; at++) n++;
        return n;
    };
    ASSERT_TRUE(pollfor([&] { return count("client connected (127.0.0.1)") == MAXCONNECTINGPERADDRESS; },
                        [&] { return count("refused because") > 0; }))
        << server.log();
    std::string cmd = "connect 127.0.0.1 " + std::to_string(server.port);
    evalint(cmd.c_str());
    const std::string busy = disconnectreasontext(DISC_ADDRESSBUSY);
    const std::string refused = "\f3could not connect to server (" + busy + ")";
    // Not once the client has stopped trying, or the server took it.
    ASSERT_TRUE(pollfor([&] { return seenline(refused.c_str()); },
                        [&] {
                            return !isonline(true, false) ||
                                   count("client connected (127.0.0.1)") > MAXCONNECTINGPERADDRESS;
                        }))
        << server.log();
    EXPECT_TRUE(seenline("trying again in a moment (1 of 5)"));
    // Logged before the refusal was sent.
    EXPECT_TRUE(server.waitforlog("client (127.0.0.1) refused because: " + busy, 2000));
    EXPECT_FALSE(isonline(false, false));
    EXPECT_EQ(evalint("isconnected 1 0"), 1);

    enet_peer_disconnect(waiting[0]->peer, 0);
    EXPECT_GE(waiting[0]->waitdisconnect(), 0);
    ASSERT_TRUE(server.waitforlog("disconnected client (127.0.0.1)"));
    // The wait is over on the client's clock: the next poll tries again.
    elapsedmillis += 2000;
    pollconnection();
    ASSERT_TRUE(seenline("attempting to connect again...", 16));
    ASSERT_TRUE(pollfor([] { return isonline(false, false); }, [] { return !isonline(true, false); }));
    EXPECT_TRUE(seenline("connected to server"));
}

// A server host in this process on 127.0.0.1 that takes ENet connections:
// serviced with the client, it records its peers' connects and the
// packets they send, and sends nothing of its own unless told.
struct fakeserver
{
    ENetHost *host = nullptr;
    int connects = 0;
    ENetPeer *last = nullptr;

    fakeserver()
    {
        ENetAddress a;
        enet_address_set_host(&a, "127.0.0.1");
        a.port = 0;
        host = enet_host_create(&a, 4, NUMCHANNELS, 0, 0);
    }
    ~fakeserver()
    {
        if(host) enet_host_destroy(host);
    }
    void service()
    {
        ENetEvent ev;
        while(enet_host_service(host, &ev, 0) > 0)
        {
            if(ev.type == ENET_EVENT_TYPE_CONNECT)
            {
                connects++;
                last = ev.peer;
            }
            if(ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
        }
    }
};

// A log whose writes block until the test lets them go: a FIFO, filled up
// to the brim, that the console's log is opened on. The next line the
// program logs stalls it inside that write.
struct stalledlog
{
    char folder[64] = "/tmp/qmlogXXXXXX";
    std::string path;
    int reader = -1, filler = -1;

    // A narrow pipe holds one page: a write that does not fit waits until
    // the reader has taken all of it.
    bool open(bool narrow = false)
    {
        if(!mkdtemp(folder)) return false;
        path = std::string(folder) + "/log";
        if(mkfifo(path.c_str(), 0600)) return false;
        // Opened without blocking at each end, so that the log's own
        // opening (for writing, blocking) finds a reader.
        reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        filler = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if(reader < 0 || filler < 0) return false;
        if(narrow && fcntl(reader, F_SETPIPE_SZ, 4096) < 0) return false;
        return openlogfile(path.c_str());
    }
    // Fills the pipe: the log's next write blocks.
    void fill()
    {
        char block[4096] = {};
        while(write(filler, block, sizeof(block)) > 0) {}
        while(write(filler, block, 1) > 0) {}
    }
    // Reads what waits, so that a stalled write goes on.
    void drain()
    {
        char block[4096];
        while(read(reader, block, sizeof(block)) > 0) {}
    }
    ~stalledlog()
    {
        if(reader >= 0) drain();
        closelogfile();
        if(filler >= 0) close(filler);
        if(reader >= 0) close(reader);
        if(!path.empty()) unlink(path.c_str());
        rmdir(folder);
    }
};

// ENet's verify from a server is acknowledged at once, before the client
// goes on to the session's set-up: a client whose log stalls on the line
// it prints after connecting (a log on a slow pipe or disk) has already
// finished the handshake, which the server, serviced alone meanwhile,
// sees. An acknowledgement left to the next service of the connection
// would wait for the stall, and the server lets callers go that do not
// answer within its time.
TEST_F(clientconnection, theacknowledgementoftheverifygoesatonce)
{
    fakeserver server;
    ASSERT_TRUE(server.host);
    stalledlog log;
    ASSERT_TRUE(log.open());
    std::string cmd = "connect 127.0.0.1 " + std::to_string(server.host->address.port);
    evalint(cmd.c_str());
    log.fill();
    std::atomic<bool> connected(false);
    std::thread client([&connected] {
        auto start = std::chrono::steady_clock::now();
        while(!isonline(false, false) && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
        {
            pollconnection();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        connected = isonline(false, false);
    });
    auto start = std::chrono::steady_clock::now();
    while(!server.connects && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
    {
        server.service();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int connects = server.connects;
    bool stalled = !connected;
    // The stall let go: the client's poll ends.
    while(!connected && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
    {
        log.drain();
        server.service();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    log.drain();
    client.join();
    EXPECT_TRUE(connected);
    EXPECT_TRUE(stalled) << "the client's log did not stall it";
    EXPECT_EQ(connects, 1) << "the server had no acknowledgement while the client stalled after connecting";
}

// A packet of messages that keeps the client long (its log is a pipe of
// one page that the test empties every 40 ms, and each message logs a long
// line): a reliable packet the server sends meanwhile is acknowledged
// before the client is done with the long one, for a server drops a peer
// that leaves its packets unacknowledged for seconds (a burst of others'
// edits, each run as it is read, takes a loaded client that long).
TEST_F(clientconnection, alongpacketofmessagesleavesnothingunacknowledged)
{
    fakeserver server;
    ASSERT_TRUE(server.host);
    std::string cmd = "connect 127.0.0.1 " + std::to_string(server.host->address.port);
    evalint(cmd.c_str());
    auto start = std::chrono::steady_clock::now();
    auto since = [&start] { return std::chrono::steady_clock::now() - start; };
    while((!server.last || !isonline(false, false)) && since() < std::chrono::seconds(10))
    {
        server.service();
        pollconnection();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(server.last && isonline(false, false));
    auto send = [&server](const bytes &b) {
        enet_peer_send(server.last, CHAN_MESSAGE, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(server.host);
    };
    // About 19 lines fill a page: the packet takes the client some seven
    // turns of the test.
    enum { LINES = 120 };
    const std::string padding(200, 'x');
    packer lines;
    for(int i = 0; i < LINES; i++) lines.i(msg::servertext).s(("a long line " + std::to_string(i) + " " + padding).c_str());
    send(lines.get());
    stalledlog log;
    ASSERT_TRUE(log.open(true));
    log.fill();
    std::thread client([] { pollconnection(); });
    // The client waits on its first line; another packet comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    send(packer().i(msg::servertext).s("meanwhile").get());
    bool ackedmeanwhile = false;
    std::string logged;
    const std::string last = "a long line " + std::to_string(LINES - 1) + " ";
    start = std::chrono::steady_clock::now();
    while(logged.find(last) == std::string::npos && since() < std::chrono::seconds(20))
    {
        char block[4096];
        ssize_t n;
        while((n = read(log.reader, block, sizeof(block))) > 0) logged.append(block, size_t(n));
        server.service();
        if(logged.find(last) == std::string::npos && enet_list_empty(&server.last->sentReliableCommands) &&
           enet_list_empty(&server.last->outgoingCommands))
            ackedmeanwhile = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    log.drain();
    client.join();
    EXPECT_NE(logged.find(last), std::string::npos) << "the client never got through the long packet";
    EXPECT_TRUE(ackedmeanwhile) << "the server's packet waited for its acknowledgement until the long packet was done";
}

// A server that takes the connection and never sends its welcome: after 5 s
// of the client's clock the client says so and connects anew, three times,
// then gives up. One that does send it is kept.
TEST_F(clientconnection, nowelcomeafterconnectingitsayssoandtriesagain)
{
    fakeserver server;
    ASSERT_TRUE(server.host);
    std::string cmd = "connect 127.0.0.1 " + std::to_string(server.host->address.port);
    evalint(cmd.c_str());
    auto polluntil = [&](const std::function<bool()> &done) {
        auto start = std::chrono::steady_clock::now();
        while(!done() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        {
            server.service();
            pollconnection();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    for(int attempt = 1; attempt <= 3; attempt++)
    {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(polluntil([&] { return isonline(false, false) && server.connects == attempt; }));
        elapsedmillis += 4999;
        pollconnection();
        EXPECT_TRUE(isonline(false, false));
        clearconsole();
        elapsedmillis += 1;
        pollconnection();
        EXPECT_TRUE(seenline("\f3the server did not answer after connecting"));
        EXPECT_TRUE(seenline(("attempting to connect again (" + std::to_string(attempt) + " of 3)...").c_str()));
        EXPECT_TRUE(isonline(true, false));
    }
    ASSERT_TRUE(polluntil([&] { return isonline(false, false) && server.connects == 4; }));
    clearconsole();
    elapsedmillis += 5000;
    pollconnection();
    EXPECT_TRUE(seenline("\f3could not connect to server"));
    EXPECT_FALSE(isonline(true, false));

    // A server that greets: whatever it sends first is its welcome.
    evalint(cmd.c_str());
    ASSERT_TRUE(polluntil([&] { return isonline(false, false) && server.connects == 5; }));
    bytes hello = packer().i(msg::servertext).s("welcome").get();
    enet_peer_send(server.last, CHAN_MESSAGE, enet_packet_create(hello.data(), hello.size(), ENET_PACKET_FLAG_RELIABLE));
    enet_host_flush(server.host);
    ASSERT_TRUE(polluntil([&] { return seenline("welcome", 16); }));
    clearconsole();
    elapsedmillis += 20000;
    pollconnection();
    EXPECT_TRUE(isonline(false, false));
    EXPECT_FALSE(seenline("\f3the server did not answer after connecting"));
    EXPECT_EQ(server.connects, 5);
}

// The game's client through a link that takes 1 s each way is welcomed by
// a dedicated server at its first attempt.
TEST_F(clientconnection, aclientonalonglinkiswelcomed)
{
    testserver server;
    ASSERT_TRUE(server.start({}));
    delayrelay relay(40, server.port, 1000);
    ASSERT_GT(relay.port, 0);
    createlocalplayer();
    player1->cn = -1;
    std::string cmd = "connect 127.0.0.40 " + std::to_string(relay.port);
    evalint(cmd.c_str());
    ASSERT_TRUE(pollfor([] { return player1 && player1->cn >= 0; }, [] { return !isonline(true, false); }))
        << server.log();
    EXPECT_FALSE(seenline("\f3the server did not answer after connecting", 32));
    EXPECT_TRUE(server.waitforlog("client connected (127.0.0.40)", 2000));
}

// A free even port whose neighbour is free too.
static int freeportpair()
{
    for(int port = 30000 + (getpid() % 1000) * 10; port < 65000; port += 2)
    {
        ENetAddress a;
        enet_address_set_host(&a, "127.0.0.1");
        ENetSocket s[2];
        bool ok = true;
        for(int i = 0; i < 2; i++)
        {
            a.port = enet_uint16(port + i);
            s[i] = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
            if(enet_socket_bind(s[i], &a) < 0) ok = false;
        }
        for(ENetSocket x : s) enet_socket_destroy(x);
        if(ok) return port;
    }
    return 0;
}

TEST_F(clientconnection, listenserverbesidetheclient)
{
    int port = freeportpair();
    ASSERT_GT(port, 0);
    setintvar("serverport", port);
    setstringvar("serverip", "127.0.0.1");
    evalint("startlistenserver 0");
    EXPECT_EQ(lastline(), "listen server started for 8 clients");
    evalint("startlistenserver 0");
    EXPECT_EQ(lastline(), "listen server is already running");

    // The main loop's server slice answers the info port.
    std::vector<bytes> replies;
    std::thread asker([&] { replies = infoquery(port + 1, packer().i(77).get(), 3000); });
    auto start = std::chrono::steady_clock::now();
    while(replies.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) runserverframe(0, 0);
    asker.join();
    ASSERT_EQ(replies.size(), 1u);
    reader r(replies[0]);
    EXPECT_EQ(r.i(), 77);
    EXPECT_EQ(r.i(), 0);  // players
    EXPECT_EQ(r.i(), 5);
    EXPECT_EQ(r.i(), 259);

    evalint("stoplistenserver");
    EXPECT_EQ(lastline(), "listen server stopped");
    evalint("stoplistenserver");
    EXPECT_EQ(lastline(), "listen server is not running");
    setintvar("serverport", 0);
    EXPECT_EQ(serverport, 28785);
    setstringvar("serverip", "");
}
