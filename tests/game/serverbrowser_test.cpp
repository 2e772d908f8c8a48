// The server browser's columns and cells as a recording GUI sees them.
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/gui/gui.h"
#include "recordinggui.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct server
{
    int ping;
    std::vector<int> attr;
    int players;
    const char *description = "a test server";
    const char *map = "checkerroom";
};

// The nine cells of one server, each as "label|colour [icon]".
std::vector<std::string> cells(const server &s)
{
    growarray<int> attr;
    for(int a : s.attr) attr.add(a);
    std::vector<std::string> out;
    for(int i = 0; i < 9; i++)
    {
        recordinggui g;
        EXPECT_FALSE(drawservercell(g, i, "host.example", 28785, s.description, s.map, s.ping, attr, s.players));
        EXPECT_EQ(g.calls.size(), 1u) << i;
        out.push_back(g.calls.empty() ? "" : g.calls[0]);
    }
    return out;
}

std::string cell(const server &s, int i) { return cells(s)[i]; }
} // namespace

TEST(serverbrowser, columns)
{
    static const char *const titles[9] = { "ping ", "players ", "mode ", "map ", "time ", "master ", "host ",
                                           "port ", "description " };
    static const char *const widths[9] = { "7.000000", "7.000000", "12.500000", "14.000000", "7.000000",
                                           "8.000000", "14.000000", "7.000000", "24.500000" };
    for(int i = 0; i < 9; i++)
    {
        recordinggui g;
        ASSERT_TRUE(beginservercolumn(g, i));
        endservercolumn(g, i);
        std::vector<std::string> expected = { "list", std::string("text ") + titles[i] + "|FFFF80 " + (i ? "-" : "[ ]"),
                                              std::string("strut ") + widths[i], "mergehits on", "mergehits off",
                                              "column " + std::to_string(i), "endlist" };
        EXPECT_EQ(g.calls, expected) << i;
    }
    for(int i : { 9, 100, -1 })
    {
        recordinggui g;
        EXPECT_FALSE(beginservercolumn(g, i));
        EXPECT_TRUE(g.calls.empty());
    }
}

TEST(serverbrowser, answeredcells)
{
    // Protocol, mode, seconds left, most players, master mode.
    server s = { 25, { 259, 11, 754, 16, 0 }, 3 };
    EXPECT_EQ(cells(s), std::vector<std::string>({ "25 |FFFFDD [server]", "3/16 |FFFFDD -", "ctf |FFFFDD -",
                                                   "checkerroom |FFFFDD -", "12:34 |FFFFDD -", "\f0open |FFFFDD -",
                                                   "host.example |FFFFDD -", "28785 |FFFFDD -",
                                                   "a test server|FFFFDD -" }));
    static const struct
    {
        int seconds;
        const char *shown;
    } times[] = { { 3599, "59:59 " }, { 3600, "59:59 " }, { 100000, "59:59 " }, { 61, "1:01 " }, { 0, " " }, { -5, " " } };
    for(const auto &t : times)
    {
        s.attr[2] = t.seconds;
        EXPECT_EQ(cell(s, 4), std::string(t.shown) + "|FFFFDD -") << t.seconds;
    }
    static const struct
    {
        int mastermode;
        const char *icon, *shown;
    } masters[] = {
        { -1, "server", "auth " }, { 0, "server", "\f0open " }, { 1, "serverlock", "\f2veto " },
        { 2, "serverlock", "\f2locked " }, { 3, "serverpriv", "\f3private " }, { 4, "serverpriv", "\f3password " },
        { 7, "serverunk", "unknown " },
    };
    for(const auto &m : masters)
    {
        s.attr[4] = m.mastermode;
        EXPECT_EQ(cell(s, 0), std::string("25 |FFFFDD [") + m.icon + "]") << m.mastermode;
        EXPECT_EQ(cell(s, 5), std::string(m.shown) + "|FFFFDD -") << m.mastermode;
    }
    // Full: the count in red and the full icon, whatever the master mode.
    s.players = 16;
    EXPECT_EQ(cell(s, 0), "25 |FFFFDD [serverfull]");
    EXPECT_EQ(cell(s, 1), "\f316/16 |FFFFDD -");
    // Fewer attributes: what they allow.
    s = { 40, { 259, 3, 100 }, 5 };
    std::vector<std::string> few = cells(s);
    EXPECT_EQ(few[0], "40 |FFFFDD [serverunk]");
    EXPECT_EQ(few[1], "5 |FFFFDD -");
    EXPECT_EQ(few[2], "instagib |FFFFDD -");
    EXPECT_EQ(few[4], "1:40 |FFFFDD -");
    EXPECT_EQ(few[5], " |FFFFDD -");
    s = { 40, { 259 }, 5 };
    EXPECT_EQ(cell(s, 2), " |FFFFDD -");
    EXPECT_EQ(cell(s, 4), " |FFFFDD -");
    // Long map names and descriptions are cut at 25 characters.
    s = { 1, { 259, 0, 10, 8, 0 }, 1, "0123456789012345678901234567890", "abcdefghijklmnopqrstuvwxyz0123" };
    EXPECT_EQ(cell(s, 3), "abcdefghijklmnopqrstuvwxy |FFFFDD -");
    EXPECT_EQ(cell(s, 8), "0123456789012345678901234|FFFFDD -");
}

TEST(serverbrowser, serversthatcannotbejoined)
{
    // Another protocol: blanks, where it is, and why.
    static const struct
    {
        int ping;
        std::vector<int> attr;
        const char *why;
    } cases[] = {
        { 30, { 260, 0, 100, 16, 0 }, "[newer protocol] " },
        { 30, { 258 }, "[older protocol] " },
        { 30, {}, "[unknown protocol] " },
        { -1, { 259, 0, 100, 16, 0 }, "a test server" },
        { -1, {}, "a test server" },
    };
    for(const auto &c : cases)
    {
        server s = { c.ping, c.attr, 2 };
        EXPECT_EQ(cells(s), std::vector<std::string>({ " |FFFFDD [serverunk]", " |FFFFDD -", " |FFFFDD -", " |FFFFDD -",
                                                       " |FFFFDD -", " |FFFFDD -", "host.example |FFFFDD -",
                                                       "28785 |FFFFDD -", std::string(c.why) + "|FFFFDD -" }))
            << c.why;
    }
}

TEST(serverbrowser, clicksandtextsfromtheserver)
{
    growarray<int> attr;
    for(int a : { 259, 0, 100, 16, 0 }) attr.add(a);
    // A click on the cell selects the server.
    recordinggui g;
    g.click = "28785 ";
    EXPECT_TRUE(drawservercell(g, 7, "h", 28785, "d", "m", 10, attr, 1));
    EXPECT_FALSE(drawservercell(g, 6, "h", 28785, "d", "m", 10, attr, 1));
    // Past the last column: nothing drawn, never clicked.
    g.calls.clear();
    g.click = "no such label";
    EXPECT_FALSE(drawservercell(g, 9, "h", 28785, "d", "m", 10, attr, 1));
    EXPECT_FALSE(drawservercell(g, -1, "h", 28785, "d", "m", 10, attr, 1));
    EXPECT_TRUE(g.calls.empty());
    // What a server sends is never read as a format; a host as long as any
    // text fits the 260-byte buffer, ended.
    std::string longhost(600, 'h');
    longhost[0] = '%';
    longhost[1] = 's';
    EXPECT_FALSE(drawservercell(g, 6, longhost.c_str(), 1, "%s%s%n", "%s", 10, attr, 1));
    EXPECT_FALSE(drawservercell(g, 8, "h", 1, "%s%s%n", "%n", 10, attr, 1));
    EXPECT_FALSE(drawservercell(g, 3, "h", 1, "%s%s%n", "%n%s", 10, attr, 1));
    ASSERT_EQ(g.calls.size(), 3u);
    EXPECT_EQ(g.calls[0], longhost.substr(0, 259) + "|FFFFDD -");
    EXPECT_EQ(g.calls[1], "%s%s%n|FFFFDD -");
    EXPECT_EQ(g.calls[2], "%n%s |FFFFDD -");
    // Missing texts read as empty.
    g.calls.clear();
    EXPECT_FALSE(drawservercell(g, 6, nullptr, 1, nullptr, nullptr, -1, attr, 1));
    EXPECT_FALSE(drawservercell(g, 8, nullptr, 1, nullptr, nullptr, -1, attr, 1));
    EXPECT_EQ(g.calls, std::vector<std::string>({ " |FFFFDD -", "|FFFFDD -" }));
}
