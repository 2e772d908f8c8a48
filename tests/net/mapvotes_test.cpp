// Votes for the next map on a dedicated server, as four players see them:
// suggestions, the majority, the locked rotation, a master's veto, and
// names that never reach a path; and a coop editor's map upload fetched by
// another player.
#include "netharness.h"
#include "engine/gamehooks/gamehooks.h"
#include "game/protocol/protocol.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace
{
bool holdstext(const bytes &packet, const std::string &text)
{
    bytes want = packer().s(text.c_str()).get();
    return std::search(packet.begin(), packet.end(), want.begin(), want.end()) != packet.end();
}

// Everything the client receives until the server echoes a probe sent now:
// what the server had to say by then.
std::vector<bytes> settle(testclient &c, int probe)
{
    c.send(packer().i(msg::latencyprobe).i(probe).get());
    std::vector<bytes> got;
    for(;;)
    {
        bytes b = c.receive();
        if(b.empty()) break;
        got.push_back(b);
        reader r(b);
        if(r.i() == msg::latencyecho && r.i() == probe) break;
    }
    return got;
}

bool heard(const std::vector<bytes> &packets, const std::string &text)
{
    for(const bytes &b : packets) if(holdstext(b, text)) return true;
    return false;
}

bool switchedto(const std::vector<bytes> &packets, const char *map)
{
    for(const bytes &b : packets)
    {
        reader r(b);
        if(r.i() == msg::mapswitch && r.s() == map) return true;
    }
    return false;
}

TEST(mapvotes, fourplayersvote)
{
    testserver server;
    server.initcfg = "maprotation ffa [a b]\nlockmaprotation 2\n";
    ASSERT_TRUE(server.start({}));
    const char *names[4] = { "alice", "bob", "carol", "dave" };
    testclient c[4];
    int cn[4];
    for(int i = 0; i < 4; i++)
    {
        ASSERT_TRUE(c[i].connect(server.port));
        ASSERT_TRUE(c[i].join(names[i], &cn[i]));
        // The first join started the rotation's first map.
        reader welcome(c[i].receive());
        EXPECT_EQ(welcome.i(), msg::welcomestart);
        EXPECT_EQ(welcome.i(), msg::mapswitch);
        EXPECT_EQ(welcome.s(), "a");
        EXPECT_EQ(welcome.i(), 0);
    }
    int probe = 0;
    auto vote = [&](int i, const char *map, int mode) {
        c[i].send(packer().i(msg::mapballot).s(map).i(mode).get());
        return settle(c[i], ++probe);
    };
    // Two of four are no majority; the others hear the suggestion.
    vote(0, "b", 0);
    std::vector<bytes> second = vote(1, "b", 0);
    EXPECT_TRUE(heard(second, "bob suggests ffa on map b (select map to vote)"));
    EXPECT_FALSE(switchedto(second, "b"));
    EXPECT_TRUE(heard(settle(c[3], ++probe), "alice suggests ffa on map b (select map to vote)"));
    std::vector<bytes> third = vote(2, "b", 0);
    EXPECT_TRUE(heard(third, "vote passed by majority"));
    EXPECT_TRUE(switchedto(third, "b"));

    // A name that climbs out of the maps' folder is no vote at all.
    std::vector<bytes> bad = vote(3, "../x", 0);
    EXPECT_FALSE(heard(bad, "dave suggests ffa on map ../x (select map to vote)"));
    EXPECT_FALSE(switchedto(bad, "../x"));

    // Locked at 2: a master votes only for what the rotation holds.
    c[0].send(packer().i(msg::privilegeclaim).i(cn[0]).i(1).s("").get());
    EXPECT_TRUE(heard(settle(c[0], ++probe), "alice claimed master"));
    std::vector<bytes> locked = vote(0, "elsewhere", 0);
    EXPECT_TRUE(heard(locked, "This server has locked the map rotation."));
    EXPECT_FALSE(switchedto(locked, "elsewhere"));

    // In veto mode the master's vote is carried out.
    c[0].send(packer().i(msg::mastermodechange).i(1).get());
    settle(c[0], ++probe);
    std::vector<bytes> forced = vote(0, "a", 0);
    EXPECT_TRUE(heard(forced, "alice forced ffa on map a"));
    EXPECT_TRUE(switchedto(forced, "a"));
    EXPECT_EQ(server.stop(), 0);
}
// Without a rotation the server plays an empty coop edit map, where a map
// can be uploaded; the others are told and may fetch the same bytes.
TEST(mapvotes, anuploadedmapisfetchedbyanother)
{
    testserver server;
    ASSERT_TRUE(server.start({}));
    testclient a, b;
    ASSERT_TRUE(a.connect(server.port));
    ASSERT_TRUE(a.join("alice"));
    ASSERT_FALSE(a.receive().empty());
    ASSERT_TRUE(b.connect(server.port));
    ASSERT_TRUE(b.join("bob"));
    ASSERT_FALSE(b.receive().empty());
    bytes map(3000);
    for(size_t i = 0; i < map.size(); i++) map[i] = uchar(i * 13 + 1);
    a.send(map, CHAN_FILE);
    EXPECT_TRUE(heard(settle(b, 1), "[alice sent a map to server, \"/getmap\" to receive it]"));
    // Asked twice at once: the second finds the first still on its way.
    b.send(packer().i(msg::maprequest).i(msg::maprequest).get());
    bytes file;
    bool busy = false;
    for(int i = 0; i < 10 && (file.empty() || !busy); i++)
    {
        int channel = -1;
        bytes got = b.receive(5000, &channel);
        if(got.empty()) break;
        if(channel == CHAN_FILE) file = got;
        else if(holdstext(got, "already sending map")) busy = true;
    }
    EXPECT_TRUE(busy);
    ASSERT_FALSE(file.empty());
    reader r(file);
    EXPECT_EQ(r.i(), msg::mapfile);
    EXPECT_EQ(bytes(file.begin() + 1, file.end()), map);
    EXPECT_EQ(server.stop(), 0);
}
} // namespace
