// The resolver and connect threads with injected lookups, connects, clock
// and Escape: giving up on Escape, lookups stuck in the browser, clearing,
// connects that never answer, and strays that finish and are joined.
#include "engine/net/net.h"
#include "engine/platform/platform.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

namespace
{
// Blocking calls wait here until the test opens the gate.
struct gate
{
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int entered = 0;
    std::vector<std::string> names;

    void pass(const char *name)
    {
        std::unique_lock<std::mutex> l(m);
        entered++;
        names.push_back(name);
        cv.notify_all();
        cv.wait(l, [this] { return open; });
    }
    void release()
    {
        std::lock_guard<std::mutex> l(m);
        open = true;
        cv.notify_all();
    }
    bool waitentered(int n)
    {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(5), [&] { return entered >= n; });
    }
    bool looked(const std::string &name)
    {
        std::lock_guard<std::mutex> l(m);
        for(const std::string &n : names) if(n == name) return true;
        return false;
    }
};

gate *blocked = nullptr;
std::atomic<uint> faketicks{ 0 };
int escapes = 0, progresses = 0;
float lastfraction = -1;

int blockinglookup(const char *name, enet_uint32 &host)
{
    if(!strncmp(name, "slow", 4)) blocked->pass(name);
    if(!strncmp(name, "bad", 3)) return -1;
    host = 0x0100007F;
    return 0;
}
int blockingconnect(ENetSocket, const ENetAddress &)
{
    blocked->pass("connect");
    return -1;
}
int quickconnect(ENetSocket, const ENetAddress &) { return 0; }
// Each reading of the clock is 6 s later than the last.
uint steppingticks() { return faketicks += 6000; }
uint stillticks() { return faketicks; }
// Escape once the lookup is under way.
bool escapewhenbusy()
{
    std::lock_guard<std::mutex> l(blocked->m);
    return blocked->entered > 0 && escapes++ == 0;
}
bool noescape() { return false; }
void countprogress(float fraction, const char *) { progresses++; lastfraction = fraction; }

struct resolvers : ::testing::Test
{
    netwaitcalls saved = netwaits;
    int savedelapsed = elapsedmillis;
    gate g;

    void SetUp() override
    {
        blocked = &g;
        netwaits.lookup = blockinglookup;
        netwaits.connect = blockingconnect;
        netwaits.ticks = stillticks;
        netwaits.escape = noescape;
        netwaits.progress = countprogress;
        escapes = progresses = 0;
        elapsedmillis = 50000;
        startresolvers();
    }
    void TearDown() override
    {
        g.release();
        EXPECT_TRUE(strayswound());
        clearresolvers();
        netwaits = saved;
        elapsedmillis = savedelapsed;
        blocked = nullptr;
    }
    // Waits until every abandoned thread has finished and was joined.
    bool strayswound()
    {
        for(int i = 0; i < 5000; i++)
        {
            reapnetthreads();
            if(!straynetthreads()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool nomoreresults()
    {
        const char *name;
        enet_uint32 host;
        return !pollresolved(name, host);
    }
};
} // namespace

TEST_F(resolvers, resolvewaitanswersthelookup)
{
    const char *good = "good.example", *bad = "bad.example";
    enet_uint32 host = 0;
    EXPECT_TRUE(resolvewait(good, host));
    EXPECT_EQ(host, 0x0100007Fu);
    EXPECT_FALSE(resolvewait(bad, host));
    EXPECT_EQ(host, 0u);
    EXPECT_GE(progresses, 1);
    EXPECT_EQ(lastfraction, 0.0f);
    EXPECT_TRUE(nomoreresults());
}

TEST_F(resolvers, escapegivesupatthenextsliceandthelateresultisdropped)
{
    netwaits.escape = escapewhenbusy;
    const char *name = "slow.example";
    enet_uint32 host = 1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(resolvewait(name, host));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(2000));
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(host, 0u);
    // The lookup was given up: its thread finishes alone.
    EXPECT_EQ(straynetthreads(), 1);
    g.release();
    EXPECT_TRUE(strayswound());
    EXPECT_TRUE(nomoreresults());
    // The pool goes on with fresh threads.
    const char *next = "good.example";
    EXPECT_TRUE(resolvewait(next, host));
}

TEST_F(resolvers, resolvewaitgivesupafterthreeseconds)
{
    netwaits.ticks = steppingticks;
    const char *name = "slow.example";
    enet_uint32 host = 1;
    EXPECT_FALSE(resolvewait(name, host));
    EXPECT_EQ(lastfraction, 1.0f);
    g.release();
    EXPECT_TRUE(strayswound());
    EXPECT_TRUE(nomoreresults());
}

TEST_F(resolvers, astucklookupisreportedoncewithnoaddress)
{
    const char *name = "slow.example";
    queueresolve(name);
    ASSERT_TRUE(g.waitentered(1));
    EXPECT_TRUE(nomoreresults());
    elapsedmillis += 3000;
    EXPECT_TRUE(nomoreresults());
    elapsedmillis += 1000;
    const char *got = nullptr;
    enet_uint32 host = 1;
    ASSERT_TRUE(pollresolved(got, host));
    EXPECT_EQ(got, name);
    EXPECT_EQ(host, 0u);
    EXPECT_TRUE(nomoreresults());
    g.release();
    EXPECT_TRUE(strayswound());
    EXPECT_TRUE(nomoreresults());
}

TEST_F(resolvers, theframeclockrunswhilelookupsaretaken)
{
    // The browser's frames move elapsedmillis on while the resolvers take
    // names (a data race under ThreadSanitizer if a resolver reads it). A
    // lookup's time is counted from when a poll first sees it under way.
    const char *names[] = { "one.example", "two.example", "three.example", "four.example" };
    for(const char *name : names)
    {
        queueresolve(name);
        elapsedmillis += 5;
    }
    int got = 0;
    for(int i = 0; i < 5000 && got < 4; i++)
    {
        elapsedmillis += 5;
        const char *name;
        enet_uint32 host;
        while(pollresolved(name, host))
        {
            EXPECT_EQ(host, 0x0100007Fu) << name;
            got++;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(got, 4);

    // A lookup taken long before the first poll is not given up at once.
    const char *slow = "slow.example";
    queueresolve(slow);
    ASSERT_TRUE(g.waitentered(1));
    elapsedmillis += 10000;
    EXPECT_TRUE(nomoreresults());
    elapsedmillis += 3001;
    const char *name = nullptr;
    enet_uint32 host = 1;
    ASSERT_TRUE(pollresolved(name, host));
    EXPECT_EQ(name, slow);
    EXPECT_EQ(host, 0u);
}

TEST_F(resolvers, finishedlookupsarematchedbypointer)
{
    // Two requesters of the same name each get their own result.
    char first[] = "same.example", second[] = "same.example";
    queueresolve(first);
    queueresolve(second);
    std::vector<const char *> got;
    for(int i = 0; i < 5000 && got.size() < 2; i++)
    {
        const char *name;
        enet_uint32 host;
        while(pollresolved(name, host))
        {
            EXPECT_EQ(host, 0x0100007Fu);
            got.push_back(name);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0], got[1]);
    EXPECT_TRUE(got[0] == first || got[0] == second);
    EXPECT_TRUE(got[1] == first || got[1] == second);
}

TEST_F(resolvers, clearingforgetsqueuedandbusylookups)
{
    const char *a = "slow.a", *b = "slow.b", *c = "slow.c";
    queueresolve(a);
    queueresolve(b);
    ASSERT_TRUE(g.waitentered(2));
    queueresolve(c);
    clearresolvers();
    EXPECT_EQ(straynetthreads(), 2);
    g.release();
    EXPECT_TRUE(strayswound());
    EXPECT_TRUE(nomoreresults());
    EXPECT_FALSE(g.looked("slow.c"));
}

TEST_F(resolvers, aconnectthatneveranswersisgivenupanditsthreadclosesthesocket)
{
    netwaits.ticks = steppingticks;
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_STREAM);
    ASSERT_NE(s, ENET_SOCKET_NULL);
    ENetAddress address = { 0x0100007F, 9 };
    EXPECT_EQ(timedconnect(s, "slow.example", address), -1);
    EXPECT_EQ(lastfraction, 1.0f);
    // Still the thread's: open until its connect returns.
    ASSERT_TRUE(g.waitentered(1));
    EXPECT_NE(fcntl(s, F_GETFD), -1);
    g.release();
    EXPECT_TRUE(strayswound());
    EXPECT_EQ(fcntl(s, F_GETFD), -1);

    // Escape gives up too; a connect that answers keeps its socket.
    netwaits.ticks = stillticks;
    netwaits.connect = quickconnect;
    s = enet_socket_create(ENET_SOCKET_TYPE_STREAM);
    EXPECT_EQ(timedconnect(s, "quick.example", address), 0);
    EXPECT_NE(fcntl(s, F_GETFD), -1);
    enet_socket_destroy(s);
    EXPECT_TRUE(strayswound());
}

TEST_F(resolvers, afailedconnectclosesthesocket)
{
    g.release();
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_STREAM);
    ENetAddress address = { 0x0100007F, 9 };
    EXPECT_EQ(timedconnect(s, "refused.example", address), -1);
    EXPECT_EQ(fcntl(s, F_GETFD), -1);
    EXPECT_TRUE(strayswound());
}
