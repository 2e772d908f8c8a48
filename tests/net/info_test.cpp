// The info port of a running server: the basic reply the browser shows, the
// extended replies, and the LAN port (asked by unicast on loopback).
#include "netharness.h"

#include <algorithm>
#include <gtest/gtest.h>

struct infotest : ::testing::Test
{
    testserver server;
    testclient a, b;
    void SetUp() override
    {
        ASSERT_TRUE(server.start({ "-c5", "-nQuill info" }));
        ASSERT_TRUE(a.connect(server.port));
        ASSERT_TRUE(a.join("alice"));
        ASSERT_FALSE(a.receive().empty());
        ASSERT_TRUE(b.connect(server.port));
        ASSERT_TRUE(b.join("bob"));
        ASSERT_FALSE(b.receive().empty());
    }
    std::vector<bytes> ask(const bytes &query, int replies = 1)
    {
        return infoquery(server.port + 1, query, 2000, replies);
    }
};

// players, 5 attributes (protocol, mode, seconds left, maxclients, master mode), map, description;
// without a map rotation the first join started an empty coop edit map (mode 1).
static bytes basicreply(const bytes &echo)
{
    return packer().raw(echo).i(2).i(5).i(259).i(1).i(0).i(5).i(0).s("").s("Quill info").get();
}

TEST_F(infotest, basicreplyechoesthequery)
{
    bytes query = packer().i(123456).get();
    std::vector<bytes> replies = ask(query);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], basicreply(query));
    // Whatever else the query held comes back too.
    bytes longer = packer().i(7).i(8).s("extra").get();
    replies = ask(longer);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], basicreply(longer));
}

TEST_F(infotest, lanqueryisansweredfromtheinfoport)
{
    bytes query = packer().i(99).get();
    std::vector<bytes> replies = infoquery(28784, query, 2000);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], basicreply(query));
}

TEST_F(infotest, extendedreplies)
{
    // Uptime: the whole seconds the server has run.
    std::vector<bytes> replies = ask(packer().i(0).i(0).get());
    ASSERT_EQ(replies.size(), 1u);
    reader up(replies[0]);
    EXPECT_EQ(up.i(), 0);
    EXPECT_EQ(up.i(), 0);
    EXPECT_EQ(up.i(), -1);
    EXPECT_EQ(up.i(), 105);
    EXPECT_GE(up.i(), 0);
    EXPECT_TRUE(up.atend());

    // Team scores in a mode without teams.
    replies = ask(packer().i(0).i(2).get());
    ASSERT_EQ(replies.size(), 1u);
    reader teams(replies[0]);
    for(int want : { 0, 2, -1, 105, 1, 1 }) EXPECT_EQ(teams.i(), want);
    EXPECT_GE(teams.i(), 0); // the seconds left
    EXPECT_TRUE(teams.atend());

    // Unknown types and unknown clients are errors.
    replies = ask(packer().i(0).i(7).get());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], packer().i(0).i(7).i(-1).i(105).i(1).get());
    replies = ask(packer().i(0).i(1).i(5).get());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], packer().i(0).i(1).i(5).i(-1).i(105).i(1).get());
}

// One statistics datagram: the header, then the player's figures and the
// first three bytes of its address.
static bytes playerstats(const bytes &header, int cn, const char *name)
{
    return packer().raw(header).i(-11).i(cn).i(0).s(name).s("good").i(0).i(0).i(0).i(0).i(0).i(100).i(25).i(6).i(0).i(1)
        .raw(bytes{ 127, 0, 0 }).get();
}

TEST_F(infotest, playerstatistics)
{
    bytes all = packer().i(0).i(1).i(-1).get();
    bytes header = packer().raw(all).i(-1).i(105).i(0).get();
    std::vector<bytes> replies = ask(all, 3);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0], packer().raw(header).i(-10).i(0).i(1).get());
    EXPECT_EQ(replies[1], playerstats(header, 0, "alice"));
    EXPECT_EQ(replies[2], playerstats(header, 1, "bob"));

    bytes one = packer().i(0).i(1).i(1).get();
    header = packer().raw(one).i(-1).i(105).i(0).get();
    replies = ask(one, 3);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0], packer().raw(header).i(-10).i(1).get());
    EXPECT_EQ(replies[1], playerstats(header, 1, "bob"));
}

// Queries read as far as they go and as zeros after that; replies are cut
// at the 5000-byte buffer's end and sent as far as they got.
TEST_F(infotest, emptycutandfullqueries)
{
    bytes filling = packer().i(1).raw(bytes(4989, 'x')).get(), full = packer().i(1).raw(bytes(4999, 'x')).get();
    bytes cutbasic = basicreply(filling);
    cutbasic.resize(5000);
    // uptime: the reply is the echo, -1, 105 and the seconds; else exactly reply.
    struct { const char *what; bytes query; bool uptime; bytes reply; } cases[] = {
        { "an empty query asks for the uptime", {}, true, {} },
        { "a query cut inside its second number", bytes{ 0x00, 0x80 }, true, {} },
        { "an extended query without its type", packer().i(0).get(), true, {} },
        { "a basic reply behind a 4990-byte query", filling, false, cutbasic },
        { "a 5000-byte query leaves no room", full, false, full },
    };
    for(auto &t : cases)
    {
        SCOPED_TRACE(t.what);
        std::vector<bytes> replies = ask(t.query);
        ASSERT_EQ(replies.size(), 1u);
        if(!t.uptime)
        {
            EXPECT_EQ(replies[0], t.reply);
            continue;
        }
        ASSERT_GE(replies[0].size(), t.query.size());
        EXPECT_TRUE(std::equal(t.query.begin(), t.query.end(), replies[0].begin()));
        reader r(bytes(replies[0].begin() + t.query.size(), replies[0].end()));
        EXPECT_EQ(r.i(), -1);
        EXPECT_EQ(r.i(), 105);
        EXPECT_GE(r.i(), 0);
        EXPECT_TRUE(r.atend());
        EXPECT_FALSE(r.overread());
    }
}
