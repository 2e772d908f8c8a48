// The scoreboard as a recording GUI sees it: header, groups with their
// columns, spectators and colours; the team frags table and the winners.
#include "gamefixture.h"
#include "recordinggui.h"
#include "engine/console/console.h"

#include <algorithm>

namespace
{
// The first mode that has every flag of `has` and none of `hasnot`.
int modewith(int has, int hasnot = 0)
{
    // The lowest matching mode number wins. If none matches, the failure is recorded but the test
    // runs on with mode 0, so later expectations may fail as well; read the "no such mode" message
    // first.
    for(int m = STARTMODE; m < STARTMODE + NUMMODES; m++) if(modehasall(m, has) && !modehas(m, hasnot)) return m;
    ADD_FAILURE() << "no such mode";
    return 0;
}

// A mode that scores the teams itself.
struct pointsmode : clientmode
{
    // Filled by the test before drawing. The order of adding is the order in which
    // collectteamscores hands the entries out.
    growarray<teamscoreentry> scores;
    bool hidesfrags() override { return true; }
    // A team without an entry counts 0, so asking for an unlisted team is no error.
    int teamscoreof(const char *team) override
    {
        for(const teamscoreentry &t : scores) if(!strcmp(t.team, team)) return t.score;
        return 0;
    }
    // Appends to what the caller's list already holds and does not empty it first.
    void collectteamscores(growarray<teamscoreentry> &out) override { for(const teamscoreentry &t : scores) out.add(t); }
};

// Each test starts from a fixed state: map checkerroom, 65 seconds left, normal speed, no demo, no
// team frags and 0 own frags. Tests change that state, draw, and compare the recorded call lines.
struct scoreboardtest : gamefixture
{
    void SetUp() override
    {
        // The base comes first, so that the values below stand on top of what it sets up; TearDown
        // goes the other way round and calls the base last.
        gamefixture::SetUp();
        clearteamfrags();
        setcurmapname("checkerroom");
        // 65000 ms ahead, which the header shows as 1:05.
        matchend = gamemillis + 65000;
        setclientspeed(100);
        setclientpaused(false);
        demoplayback = false;
        player1->frags = 0;
    }
    void TearDown() override
    {
        // Script variables are not part of the fixture object and outlast a test, so a test that
        // switches one must find it reset here. A new test that changes another variable has to
        // add it to the matching list.
        for(const char *var : { "showclientnum", "showpj", "showconnecting" }) setintvar(var, 0);
        for(const char *var : { "showping", "showspectators", "highlightscore", "showservinfo" }) setintvar(var, 1);
        // modescores registers a mode that lives on its own stack and is gone by now, so the
        // pointer has to be dropped before anything draws or scores again.
        setclientmode(nullptr);
        setclientspeed(100);
        setclientpaused(false);
        demoplayback = false;
        clearteamfrags();
        setscoreboard(false);
        gamefixture::TearDown();
    }

    static std::vector<std::string> draw()
    {
        // A new recorder for each call, so the lines returned belong to one drawing and never pile
        // up over several.
        recordinggui g;
        drawscoreboard(g);
        return g.calls;
    }
    // Compares whole lines: label, colour and icon must all match, a part of a line is not found.
    static bool has(const std::vector<std::string> &calls, const std::string &line)
    {
        return std::find(calls.begin(), calls.end(), line) != calls.end();
    }
    // The header row: from the first list to the bar after it.
    static std::vector<std::string> header(const std::vector<std::string> &calls)
    {
        // The bar that ends the header is told from the ones inside it by the two calls before it,
        // "spring 1" and "endlist". The nested list of the time line also closes with endlist, but
        // after a text, so the search goes on past it. Looking back is within bounds: the first
        // entry is "list", not "bar", and end[-2] is read only once end[-1] is "endlist".
        auto first = std::find(calls.begin(), calls.end(), "list");
        auto end = first;
        while(end != calls.end() && !(*end == "bar" && end[-1] == "endlist" && end[-2] == "spring 1")) ++end;
        // The closing bar is included. If it is never found, everything up to the end is returned,
        // and the failed comparison prints it all.
        return std::vector<std::string>(first, end == calls.end() ? end : end + 1);
    }
    // The cells of the nth column of that heading, as "label|colour".
    static std::vector<std::string> column(const std::vector<std::string> &calls, const char *heading, int nth = 0)
    {
        std::vector<std::string> out;
        std::string head = std::string("text ") + heading + "|FFFF80 -";
        auto it = calls.begin();
        // Each round steps past one heading, so nth 1 is the same column in the second group. A
        // heading that is missing gives an empty result, which the tests use to show that a column
        // is not drawn.
        for(int i = 0; i <= nth; i++)
        {
            it = std::find(it, calls.end(), head);
            if(it == calls.end()) return out;
            ++it;
        }
        for(; it != calls.end() && *it != "endlist"; ++it)
        {
            // compare gives 0 for a line starting with "text ", so this skips the others, such as
            // struts and spaces.
            if(it->compare(0, 5, "text ")) continue;
            // Cuts the 5 characters of "text " in front and the 2 of " -" at the end. "text bob
            // |FFFFDD -" has 18 characters, so 11 are kept from position 5: "bob |FFFFDD". A cell
            // with an icon in brackets would not come out whole.
            out.push_back(it->substr(5, it->size() - 7));
        }
        return out;
    }
    static int count(const std::vector<std::string> &calls, const std::string &line)
    {
        return int(std::count(calls.begin(), calls.end(), line));
    }
};
} // namespace

TEST_F(scoreboardtest, header)
{
    const std::string mode = std::string("text ") + modenameof(0, "") + "|FFFF80 -";
    // Puts the parts that vary between the fixed start, mode and map, and the fixed end.
    auto row = [&](std::vector<std::string> middle) {
        std::vector<std::string> r = { "list", "spring 1", mode, "bar", "text checkerroom|FFFF80 -" };
        r.insert(r.end(), middle.begin(), middle.end());
        r.insert(r.end(), { "spring 1", "endlist", "bar" });
        return r;
    };
    auto timeline = [](const char *strut, const char *time) {
        return std::vector<std::string>{ "bar", "list", std::string("strut ") + strut, std::string("text ") + time + "|FFFF80 -",
                                         "endlist" };
    };
    EXPECT_EQ(header(draw()), row(timeline("3.500000", "1:05")));
    // 600000 ms is 10:00, one character more than 1:05, and the strut grows from 3.5 to 4.5 with
    // it.
    matchend = gamemillis + 600000;
    EXPECT_EQ(header(draw()), row(timeline("4.500000", "10:00")));
    // The end lies 5 seconds back: the time stops at 0:00 instead of turning negative.
    matchend = gamemillis - 5000;
    EXPECT_EQ(header(draw()), row(timeline("3.500000", "0:00")));
    // The word takes the place of the time line, though matchend is still set.
    intermission = 1;
    EXPECT_EQ(header(draw()), row({ "bar", "text intermission|FFFF80 -" }));
    // Before the server told the time: no time line.
    intermission = 0;
    matchend = -1;
    EXPECT_EQ(header(draw()), row({}));
    matchend = gamemillis + 65000;
    setclientspeed(50);
    setclientpaused(true);
    // Fixes the order as well: speed first, then the time, then paused.
    std::vector<std::string> slow = { "bar", "text 0.50x|FFFF80 -" };
    std::vector<std::string> time = timeline("3.500000", "1:05");
    slow.insert(slow.end(), time.begin(), time.end());
    slow.insert(slow.end(), { "bar", "text paused|FFFF80 -" });
    EXPECT_EQ(header(draw()), row(slow));
    setclientspeed(250);
    setclientpaused(false);
    EXPECT_TRUE(has(draw(), "text 2.50x|FFFF80 -"));
    // Not connected: no title line.
    for(const std::string &line : draw()) EXPECT_NE(line.compare(0, 6, "title "), 0) << line;
}

TEST_F(scoreboardtest, invalidmodeandnomap)
{
    remote(1, "bob", "good");
    currentmode = INVALIDMODE;
    std::vector<std::string> calls = draw();
    EXPECT_EQ(header(calls), std::vector<std::string>({ "list", "spring 1", "text unknown|FFFF80 -", "bar",
                                                        "text checkerroom|FFFF80 -", "spring 1", "endlist", "bar" }));
    // "backdrop " and six colour digits are 15 characters, so the sizes behind the colour don't
    // matter. Neither team colour may show up although both players have a team.
    for(const std::string &line : calls)
    {
        EXPECT_NE(line.compare(0, 15, "backdrop 3030C0"), 0) << line;
        EXPECT_NE(line.compare(0, 15, "backdrop C03030"), 0) << line;
    }
    EXPECT_EQ(column(calls, "name"), std::vector<std::string>({ "bob |FFFFDD", "me |FFFFDD" }));
    // An edit mode has no time either; a map without a name none in any mode.
    currentmode = modewith(M_EDIT);
    // matchend is still 65 seconds ahead, so it is the mode that suppresses the time here, and the
    // empty map name below.
    EXPECT_FALSE(has(draw(), "text 1:05|FFFF80 -"));
    currentmode = 0;
    setcurmapname("");
    calls = draw();
    EXPECT_TRUE(has(calls, "text [new map]|FFFF80 -"));
    EXPECT_FALSE(has(calls, "text 1:05|FFFF80 -"));
}

TEST_F(scoreboardtest, playerorder)
{
    player1->frags = 3;
    remote(1, "bob")->frags = 5;
    // Level with bob on 5 frags and with the higher client number, so al can lead just by name.
    remote(2, "al")->frags = 5;
    std::vector<std::string> calls = draw();
    EXPECT_EQ(column(calls, "name"), std::vector<std::string>({ "al |FFFFDD", "bob |FFFFDD", "me |FFFFDD" }));
    EXPECT_EQ(column(calls, "frags"), std::vector<std::string>({ "5|FFFFDD", "5|FFFFDD", "3|FFFFDD" }));
    // Without a team mode everybody is in one group: no team line, no background.
    EXPECT_EQ(count(calls, "text |FFFF80 [ ]"), 1);
    // In capture the flag more flags come first, even with fewer frags.
    currentmode = modewith(M_CTF | M_TEAMMODE);
    // All three now share the empty team name. With different teams they would fall into several
    // groups, and column 0 would show one of them.
    clientplayer(1)->team[0] = clientplayer(2)->team[0] = '\0';
    copytext(player1->team, "", sizeof(player1->team));
    player1->flags = 2;
    EXPECT_EQ(column(draw(), "name"), std::vector<std::string>({ "me |FFFFDD", "al |FFFFDD", "bob |FFFFDD" }));
}

TEST_F(scoreboardtest, teamgroups)
{
    currentmode = modewith(M_TEAMMODE, M_CTF | M_COLLECT | M_CAPTURE);
    remote(1, "bob", "evil");
    remote(2, "cy", "evil");
    setteamfrags("good", 5);
    setteamfrags("evil", 5);
    // Equal scores: more players first.
    std::vector<std::string> calls = draw();
    std::vector<std::string> teams;
    // Team lines are recognised by the colon followed by a space; a time such as 1:05 has none and
    // is not picked up.
    for(const std::string &line : calls) if(line.find(": ") != std::string::npos) teams.push_back(line);
    EXPECT_EQ(teams, std::vector<std::string>({ "text evil: 5|FFFF80 -", "text good: 5|FFFF80 -" }));
    EXPECT_EQ(column(calls, "name", 0), std::vector<std::string>({ "bob |FFFFDD", "cy |FFFFDD" }));
    EXPECT_EQ(column(calls, "name", 1), std::vector<std::string>({ "me |FFFFDD" }));
    // Own team blue, the other red, each spanning its group; the icons in
    // the team's colours.
    EXPECT_TRUE(has(calls, "backdrop C03030 3 3"));
    EXPECT_TRUE(has(calls, "backdrop 3030C0 3 3"));
    // One icon each for bob and cy.
    EXPECT_EQ(count(calls, "text |FFFFDD [mrfixit_red]"), 2);
    EXPECT_TRUE(has(calls, "text |FFFFDD [mrfixit_blue]"));
    // Two groups share a row, a space of 2 between them.
    auto second = std::find(calls.begin(), calls.end(), "backdrop 3030C0 3 3");
    // The six calls before the second backdrop: the end of the first group's list, the gap, and
    // the four lists that open the second group. A change in nesting shows up here.
    EXPECT_EQ(std::vector<std::string>(second - 6, second),
              std::vector<std::string>({ "endlist", "space 2.000000", "list", "list", "list", "list" }));
    // Equal scores and players: names ascending.
    clientleft(2, false);
    // One player each at 5 points: evil comes before good, so bob's group is the first.
    EXPECT_EQ(column(draw(), "name", 0), std::vector<std::string>({ "bob |FFFFDD" }));
    // Past 9999 a team has won.
    setteamfrags("evil", 10000);
    // The highest score still written as a number.
    setteamfrags("good", 9999);
    calls = draw();
    EXPECT_TRUE(has(calls, "text evil: WIN|FFFF80 -"));
    EXPECT_TRUE(has(calls, "text good: 9999|FFFF80 -"));
    // One group alone spans the window.
    clientleft(1, false);
    // With bob gone evil has no player left. Its 10000 stays in the table, but its group is no
    // longer drawn, and the remaining backdrop is 5 wide instead of 3.
    EXPECT_TRUE(has(draw(), "backdrop 3030C0 5 3"));
}

TEST_F(scoreboardtest, modescores)
{
    currentmode = modewith(M_TEAMMODE | M_CTF);
    pointsmode m;
    m.scores.add({ "good", 2 });
    m.scores.add({ "evil", 7 });
    setclientmode(&m);
    remote(1, "bob", "evil")->frags = 30;
    // The frags point the other way, 50 for good against 7 for evil in the mode, so the order
    // below shows which of the two sources counts.
    setteamfrags("good", 50);
    std::vector<std::string> calls = draw();
    EXPECT_TRUE(has(calls, "text evil: 7|FFFF80 -"));
    EXPECT_TRUE(has(calls, "text good: 2|FFFF80 -"));
    EXPECT_TRUE(column(calls, "frags").empty());
    EXPECT_EQ(column(calls, "name", 0), std::vector<std::string>({ "bob |FFFFDD" }));
    // The winners by the mode's scores, ties kept.
    growarray<const char *> best;
    findbestteams(best);
    ASSERT_EQ(best.length(), 1);
    EXPECT_STREQ(best[0], "evil");
    // Nobody plays for this team. It wins all the same, because the mode's list decides and not
    // the connected players.
    m.scores.add({ "ugly", 7 });
    best.shrink(0);
    findbestteams(best);
    ASSERT_EQ(best.length(), 2);
    EXPECT_STREQ(best[0], "evil");
    EXPECT_STREQ(best[1], "ugly");
}

TEST_F(scoreboardtest, spectators)
{
    // Client numbers 1 to 4 in this order, so sorting by name gives 2, 4, 3, 1 and can't be
    // confused with the order of joining.
    static const char *const names[] = { "dd", "aa", "cc", "bb" };
    auto spectate = [](int n) {
        for(int i = 0; i < n; i++) remote(i + 1, names[i])->state = CS_SPECTATOR;
    };
    spectate(1);
    EXPECT_TRUE(has(draw(), "text 1 spectator|FFFF80 [ ]"));
    // The next call hands out client numbers from 1 again, so the earlier players have to leave
    // first.
    clearotherplayers(false);
    spectate(2);
    EXPECT_TRUE(has(draw(), "text 2 spectators|FFFF80 [ ]"));
    clearotherplayers(false);
    spectate(4);
    std::vector<std::string> calls = draw();
    auto start = std::find(calls.begin(), calls.end(), "text 4 spectators|FFFF80 [ ]");
    ASSERT_NE(start, calls.end());
    // Compared to the very end, so nothing may follow the spectators. Three names fit a row: aa,
    // bb and cc, then dd in a row of its own, with a space between names but none after the last.
    EXPECT_EQ(std::vector<std::string>(start + 1, calls.end()),
              std::vector<std::string>({ "list", "text |FFFFDD [spectator]", "text aa|FFFFDD -", "space 1.000000",
                                         "text bb|FFFFDD -", "space 1.000000", "text cc|FFFFDD -", "endlist", "list",
                                         "text |FFFFDD [spectator]", "text dd|FFFFDD -", "endlist" }));
    EXPECT_TRUE(column(calls, "cn").empty());
    // With client numbers: a list of names and a cn column.
    setintvar("showclientnum", 1);
    calls = draw();
    start = std::find(calls.begin(), calls.end(), "text spectator|FFFF80 [ ]");
    ASSERT_NE(start, calls.end());
    // Starts two calls before the heading to take in both lists: the outer one holds the two
    // columns, the inner one the names. The heading stays singular for four spectators.
    EXPECT_EQ(std::vector<std::string>(start - 2, calls.end()),
              std::vector<std::string>({ "list", "list", "text spectator|FFFF80 [ ]", "text aa|FFFFDD [spectator]",
                                         "text bb|FFFFDD [spectator]", "text cc|FFFFDD [spectator]",
                                         "text dd|FFFFDD [spectator]", "endlist", "space 1.000000", "list",
                                         "text cn|FFFF80 -", "text 2|FFFFDD -", "text 4|FFFFDD -", "text 3|FFFFDD -",
                                         "text 1|FFFFDD -", "endlist", "endlist" }));
    EXPECT_EQ(column(calls, "cn", 0), std::vector<std::string>({ "0|FFFFDD" }));
    // A privilege shows them too; showspectators off hides the section.
    setintvar("showclientnum", 0);
    player1->privilege = 1;
    EXPECT_TRUE(has(draw(), "text spectator|FFFF80 [ ]"));
    EXPECT_EQ(column(draw(), "cn", 0), std::vector<std::string>({ "0|FFFFDD" }));
    setintvar("showspectators", 0);
    calls = draw();
    EXPECT_FALSE(has(calls, "text spectator|FFFF80 [ ]"));
    // The one left belongs to the player table.
    EXPECT_EQ(count(calls, "text cn|FFFF80 -"), 1);
}

TEST_F(scoreboardtest, connectingplayers)
{
    remote(1, "")->frags = 9;
    remote(2, "bob")->frags = 9;
    EXPECT_EQ(column(draw(), "name"), std::vector<std::string>({ "bob |FFFFDD", "me |FFFFDD" }));
    setintvar("showconnecting", 1);
    EXPECT_EQ(column(draw(), "name").size(), 3u);
    // Still a winner while nameless; everybody sharing the top frags wins.
    growarray<playerent *> best;
    // The list is not emptied by findbestplayers: this entry stays in front with its 0 frags, and
    // the two players with 9 are added behind it, which makes three.
    best.add(player1);
    findbestplayers(best);
    ASSERT_EQ(best.length(), 3);
    EXPECT_EQ(best[0], player1);
    // Either order passes, as the order among equal winners is not part of what is tested.
    EXPECT_TRUE((best[1] == clientplayer(1) && best[2] == clientplayer(2)) ||
                (best[1] == clientplayer(2) && best[2] == clientplayer(1)));
    clientplayer(2)->frags = 10;
    best.shrink(0);
    findbestplayers(best);
    ASSERT_EQ(best.length(), 1);
    EXPECT_EQ(best[0], clientplayer(2));
    // Spectators never win.
    clientplayer(2)->state = CS_SPECTATOR;
    best.shrink(0);
    findbestplayers(best);
    ASSERT_EQ(best.length(), 1);
    // With bob watching, his 10 frags no longer count and the nameless player's 9 are the most.
    EXPECT_EQ(best[0], clientplayer(1));
}

TEST_F(scoreboardtest, bestteams)
{
    currentmode = modewith(M_TEAMMODE, M_CTF | M_COLLECT | M_CAPTURE);
    remote(1, "bob", "ugly");
    // A spectator's team is not a playing team, so "nope" must not appear among the winners.
    remote(2, "watcher", "nope")->state = CS_SPECTATOR;
    setteamfrags("good", 0);
    setteamfrags("evil", -2);
    // Nobody above 0: the team the table lacks counts 0 and wins with good.
    growarray<const char *> best;
    findbestteams(best);
    std::vector<std::string> names;
    for(const char *t : best) names.push_back(t);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, std::vector<std::string>({ "good", "ugly" }));
    // A positive score decides alone; an empty table lets every playing team win.
    setteamfrags("evil", 3);
    best.shrink(0);
    findbestteams(best);
    ASSERT_EQ(best.length(), 1);
    EXPECT_STREQ(best[0], "evil");
    clearteamfrags();
    best.shrink(0);
    findbestteams(best);
    names.clear();
    for(const char *t : best) names.push_back(t);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, std::vector<std::string>({ "good", "ugly" }));
}

TEST_F(scoreboardtest, teamfragstable)
{
    // -1 means no entry, which keeps an unknown team apart from one that has 0.
    EXPECT_EQ(getteamfrags("good"), -1);
    setteamfrags("good", 3);
    EXPECT_EQ(getteamfrags("good"), 3);
    // Keys keep four characters, when stored and when looked up.
    setteamfrags("abcdefgh", 7);
    EXPECT_EQ(getteamfrags("abcdefgh"), 7);
    EXPECT_EQ(getteamfrags("abcd"), 7);
    // Cut to "abcd" as well, so this overwrites the 7 stored above instead of adding a second
    // entry.
    setteamfrags("abcdxyz", 8);
    EXPECT_EQ(getteamfrags("abcdefgh"), 8);
    // At most 64 teams: a new one past them is not kept, known ones still change.
    clearteamfrags();
    // Teams 0 to 63 fill the table; 64 to 69 are dropped without an error.
    for(int i = 0; i < 70; i++) setteamfrags(std::to_string(i).c_str(), i);
    EXPECT_EQ(getteamfrags("63"), 63);
    EXPECT_EQ(getteamfrags("64"), -1);
    setteamfrags("0", 100);
    EXPECT_EQ(getteamfrags("0"), 100);
    clearteamfrags();
    EXPECT_EQ(getteamfrags("0"), -1);
}

TEST_F(scoreboardtest, colours)
{
    static const struct
    {
        // Dead players with a privilege get half of each colour part: 40FF80 becomes 207F40, and
        // FF8000 becomes 7F4000. Without a privilege death has its own grey, and lagging does not
        // change the colour.
        int privilege, state;
        const char *colour;
    } cases[] = {
        { 0, CS_ALIVE, "FFFFDD" }, { 0, CS_DEAD, "606060" }, { 1, CS_ALIVE, "40FF80" }, { 2, CS_ALIVE, "40FF80" },
        { 3, CS_ALIVE, "FF8000" }, { 1, CS_DEAD, "207F40" }, { 3, CS_DEAD, "7F4000" }, { 0, CS_LAGGED, "FFFFDD" },
    };
    for(const auto &c : cases)
    {
        player1->privilege = c.privilege;
        player1->state = c.state;
        EXPECT_EQ(column(draw(), "name"), std::vector<std::string>({ std::string("me |") + c.colour })) << c.privilege;
    }
}

TEST_F(scoreboardtest, bandandnetworkcolumns)
{
    // Alone in a local game: no band, no network columns.
    std::vector<std::string> calls = draw();
    EXPECT_EQ(count(calls, "backdrop 808080 5 0"), 0);
    EXPECT_TRUE(column(calls, "ping").empty());
    // Another player: the band around the own entry only, spanning the window.
    remote(1, "bob");
    calls = draw();
    auto band = std::find(calls.begin(), calls.end(), "backdrop 808080 5 0");
    ASSERT_NE(band, calls.end());
    // The band goes inside the list of the own icon, directly before it.
    EXPECT_EQ(std::vector<std::string>(band - 1, band + 3),
              std::vector<std::string>({ "list", "backdrop 808080 5 0", "text |FFFFDD [mrfixit]", "endlist" }));
    EXPECT_EQ(count(calls, "backdrop 808080 5 0"), 1);
    setintvar("highlightscore", 0);
    EXPECT_EQ(count(draw(), "backdrop 808080 5 0"), 0);
    setintvar("highlightscore", 1);
    // A demo: ping (a bot's is its owner's), and pj when asked, LAG for lagged players.
    clientleft(1, false);
    demoplayback = true;
    // In a demo the band is drawn even with a single player.
    EXPECT_EQ(count(draw(), "backdrop 808080 5 0"), 1);
    player1->ping = 40;
    playerent *b = remote(1, "bot");
    b->ping = 0;
    // Client 0 is player1, so the bot shows 40 and not its own 0.
    b->botowner = 0;
    playerent *c = remote(2, "cy");
    c->ping = 90;
    c->avglag = 33;
    c->state = CS_LAGGED;
    calls = draw();
    // Frags are equal, so the rows go by name: bot, cy, me. While pj is hidden, LAG stands in the
    // ping column.
    EXPECT_EQ(column(calls, "ping"), std::vector<std::string>({ "40|FFFFDD", "LAG|FFFFDD", "40|FFFFDD" }));
    EXPECT_TRUE(column(calls, "pj").empty());
    setintvar("showpj", 1);
    calls = draw();
    // With pj shown, LAG moves there and hides the 33, and cy's ping of 90 can be read again.
    EXPECT_EQ(column(calls, "ping"), std::vector<std::string>({ "40|FFFFDD", "90|FFFFDD", "40|FFFFDD" }));
    EXPECT_EQ(column(calls, "pj"), std::vector<std::string>({ "0|FFFFDD", "LAG|FFFFDD", "0|FFFFDD" }));
    setintvar("showping", 0);
    EXPECT_TRUE(column(draw(), "ping").empty());
}

TEST_F(scoreboardtest, window)
{
    // The key shows it while held; the variable opens and closes it too.
    evalint("keymap 9 TAB");
    setbinding("TAB", "showscores", KEYSTATE_NORMAL, "bind");
    // Found because keymap has just given the name TAB to a key code; the check below ends the
    // test before a null pointer is dereferenced.
    keybinding *key = findkey("TAB");
    ASSERT_TRUE(key);
    runkeybinding(*key, true);
    EXPECT_TRUE(scoreboardvisible());
    // The variable follows the window when the key opens it, so scripts and the key agree on the
    // state in both directions.
    EXPECT_EQ(evalint("result $scoreboard"), 1);
    runkeybinding(*key, false);
    EXPECT_FALSE(scoreboardvisible());
    EXPECT_EQ(evalint("result $scoreboard"), 0);
    evalint("scoreboard 1");
    EXPECT_TRUE(scoreboardvisible());
    setscoreboard(false);
    EXPECT_FALSE(scoreboardvisible());
    EXPECT_EQ(evalint("result $scoreboard"), 0);
}
