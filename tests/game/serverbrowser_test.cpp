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

// The four cells of one server, each as its two lines "label|colour [icon]"
// joined by " / ".
std::vector<std::string> cells(const server &s, const char *host = "host.example")
{
    growarray<int> attr;
    for(int a : s.attr) attr.add(a);
    std::vector<std::string> out;
    for(int i = 0; i < 4; i++)
    {
        recordinggui g;
        EXPECT_FALSE(drawservercell(g, i, host, 28785, s.description, s.map, s.ping, attr, s.players));
        EXPECT_EQ(g.calls.size(), 2u) << i;
        out.push_back(g.calls.size() == 2 ? g.calls[0] + " / " + g.calls[1] : "");
    }
    return out;
}

std::string cell(const server &s, int i) { return cells(s)[i]; }
} // namespace

TEST(serverbrowser, columns)
{
    static const char *const titles[4] = { "ping ", "players ", "mode, map ", "server " };
    static const char *const widths[4] = { "6.000000", "7.500000", "13.500000", "21.000000" };
    for(int i = 0; i < 4; i++)
    {
        recordinggui g;
        ASSERT_TRUE(beginservercolumn(g, i));
        endservercolumn(g, i);
        std::vector<std::string> expected = { "list", std::string("text ") + titles[i] + "|FFFF80 " + (i ? "-" : "[ ]"),
                                              std::string("strut ") + widths[i], "mergehits on", "mergehits off",
                                              "column " + std::to_string(i), "endlist" };
        EXPECT_EQ(g.calls, expected) << i;
    }
    for(int i : { 4, 9, 100, -1 })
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
    EXPECT_EQ(cells(s), std::vector<std::string>({ "25 |FFFFDD [server] /  |FFFFDD -", "3/16 |FFFFDD - / 12:34 |FFFFDD -",
                                                   "ctf |FFFFDD - / checkerroom |FFFFDD -",
                                                   "a test server|FFFFDD - / host.example:28785|FFFFDD -" }));
    static const struct
    {
        int seconds;
        const char *shown;
    } times[] = { { 3599, "59:59 " }, { 3600, "59:59 " }, { 100000, "59:59 " }, { 61, "1:01 " }, { 0, " " }, { -5, " " } };
    for(const auto &t : times)
    {
        s.attr[2] = t.seconds;
        EXPECT_EQ(cell(s, 1), std::string("3/16 |FFFFDD - / ") + t.shown + "|FFFFDD -") << t.seconds;
    }
    // The master mode shows as the icon.
    static const struct
    {
        int mastermode;
        const char *icon;
    } masters[] = {
        { -1, "server" }, { 0, "server" }, { 1, "serverlock" }, { 2, "serverlock" },
        { 3, "serverpriv" }, { 4, "serverpriv" }, { 7, "serverunk" },
    };
    for(const auto &m : masters)
    {
        s.attr[4] = m.mastermode;
        EXPECT_EQ(cell(s, 0), std::string("25 |FFFFDD [") + m.icon + "] /  |FFFFDD -") << m.mastermode;
    }
    // Full: the count in red and the full icon, whatever the master mode.
    s.players = 16;
    EXPECT_EQ(cell(s, 0), "25 |FFFFDD [serverfull] /  |FFFFDD -");
    EXPECT_EQ(cell(s, 1), "\f316/16 |FFFFDD - /  |FFFFDD -");
    // Fewer attributes: what they allow.
    s = { 40, { 259, 3, 100 }, 5 };
    std::vector<std::string> few = cells(s);
    EXPECT_EQ(few[0], "40 |FFFFDD [serverunk] /  |FFFFDD -");
    EXPECT_EQ(few[1], "5 |FFFFDD - / 1:40 |FFFFDD -");
    EXPECT_EQ(few[2], "instagib |FFFFDD - / checkerroom |FFFFDD -");
    s = { 40, { 259 }, 5 };
    EXPECT_EQ(cell(s, 1), "5 |FFFFDD - /  |FFFFDD -");
    EXPECT_EQ(cell(s, 2), " |FFFFDD - / checkerroom |FFFFDD -");
    // Long map names and descriptions are cut at 13 and 22 characters; a
    // long host name keeps its port.
    s = { 1, { 259, 0, 10, 8, 0 }, 1, "0123456789012345678901234567890", "abcdefghijklmnopqrstuvwxyz0123" };
    std::vector<std::string> cut = cells(s, "a.very.long.host.name.example");
    EXPECT_EQ(cut[2], "ffa |FFFFDD - / abcdefghijklm |FFFFDD -");
    EXPECT_EQ(cut[3], "0123456789012345678901|FFFFDD - / a.very.long.host:28785|FFFFDD -");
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
        EXPECT_EQ(cells(s), std::vector<std::string>({ " |FFFFDD [serverunk] /  |FFFFDD -", " |FFFFDD - /  |FFFFDD -",
                                                       " |FFFFDD - /  |FFFFDD -",
                                                       std::string(c.why) + "|FFFFDD - / host.example:28785|FFFFDD -" }))
            << c.why;
    }
}

TEST(serverbrowser, clicksandtextsfromtheserver)
{
    growarray<int> attr;
    for(int a : { 259, 0, 100, 16, 0 }) attr.add(a);
    // A click on either line of the cell selects the server.
    recordinggui g;
    for(const char *line : { "d|FFFFDD -", "h:28785|FFFFDD -" })
    {
        g.click = std::string(line).substr(0, std::string(line).find('|'));
        EXPECT_TRUE(drawservercell(g, 3, "h", 28785, "d", "m", 10, attr, 1)) << line;
        EXPECT_FALSE(drawservercell(g, 2, "h", 28785, "d", "m", 10, attr, 1)) << line;
    }
    // Past the last column: nothing drawn, never clicked.
    g.calls.clear();
    g.click = "no such label";
    EXPECT_FALSE(drawservercell(g, 4, "h", 28785, "d", "m", 10, attr, 1));
    EXPECT_FALSE(drawservercell(g, -1, "h", 28785, "d", "m", 10, attr, 1));
    EXPECT_TRUE(g.calls.empty());
    // What a server sends is never read as a format; a host as long as any
    // text fits, ended, with its port.
    std::string longhost(600, 'h');
    longhost[0] = '%';
    longhost[1] = 's';
    EXPECT_FALSE(drawservercell(g, 3, longhost.c_str(), 1, "%s%s%n", "%s", 10, attr, 1));
    EXPECT_FALSE(drawservercell(g, 2, "h", 1, "%s%s%n", "%n%s", 10, attr, 1));
    ASSERT_EQ(g.calls.size(), 4u);
    EXPECT_EQ(g.calls[0], "%s%s%n|FFFFDD -");
    EXPECT_EQ(g.calls[1], longhost.substr(0, 20) + ":1|FFFFDD -");
    EXPECT_EQ(g.calls[3], "%n%s |FFFFDD -");
    // Missing texts read as empty.
    g.calls.clear();
    EXPECT_FALSE(drawservercell(g, 3, nullptr, 1, nullptr, nullptr, -1, attr, 1));
    EXPECT_EQ(g.calls, std::vector<std::string>({ "|FFFFDD -", ":1|FFFFDD -" }));
}
