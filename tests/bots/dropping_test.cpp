// Waypoints dropped along players' paths: new waypoints and their links on
// the ground and in falls, the materials that stop dropping, tracking only,
// the last waypoint kept or found again, the recent waypoints of bots, and
// the links a teleport makes.
#include "botsfixture.h"
#include "engine/physics/physics.h"
#include "engine/world/world.h"
#include "engine/map/map.h"

#include <cstdlib>

namespace
{
struct dropping : botsfixture
{
    void SetUp() override
    {
        botsfixture::SetUp();
        clearmapentities();
        player1->state = CS_ALIVE;
        player1->airtime = 0;
        dropwaypoints = 1;
    }
    void TearDown() override
    {
        clearotherplayers(false);
        clearmapentities();
        botsfixture::TearDown();
    }
    // Puts the player's feet at the point, on the ground or airtime ms in the air.
    static void stand(playerent *d, const vec3 &feet, int airtime = 0)
    {
        d->position = feet + vec3(0, 0, d->eyeheight);
        d->airtime = airtime;
    }
    static void walk(playerent *d, const vec3 &feet, int airtime = 0)
    {
        stand(d, feet, airtime);
        trackplayerwaypoints();
    }
    // A bot that this client runs, alive.
    static playerent *runbot(int cn = 130)
    {
        playerent *b = newclientplayer(cn);
        b->botkind = 1;
        b->state = CS_ALIVE;
        createbotbrain(b);
        return b;
    }
    // Another client's bot: only there so that waypoints are tracked.
    static playerent *otherbot(int cn = 131)
    {
        playerent *b = newclientplayer(cn);
        b->botkind = 1;
        b->state = CS_DEAD;
        return b;
    }
};

TEST_F(dropping, walkinglinksbothwaysandfallingonlyforward)
{
    walk(player1, vec3(100, 100, 100));
    // The first waypoint primes the graph with the dummy.
    ASSERT_EQ(waypoints.length(), 2);
    int a = 1;
    EXPECT_EQ(player1->lastwaypoint, a);
    // Closer than 16 to A: nothing new, A stays the last.
    walk(player1, vec3(110, 100, 100));
    EXPECT_EQ(waypoints.length(), 2);
    EXPECT_EQ(player1->lastwaypoint, a);
    // Exactly 16 from A makes B.
    walk(player1, vec3(116, 100, 100));
    ASSERT_EQ(waypoints.length(), 3);
    int b = 2;
    EXPECT_EQ(player1->lastwaypoint, b);
    EXPECT_EQ(linksof(a), std::vector<int>({ b }));
    EXPECT_EQ(linksof(b), std::vector<int>({ a }));
    // Off a ledge: C is reached from B but B not from C.
    walk(player1, vec3(140, 100, 60), 300);
    ASSERT_EQ(waypoints.length(), 4);
    int c = 3;
    EXPECT_EQ(linksof(b), std::vector<int>({ a, c }));
    EXPECT_TRUE(linksof(c).empty());
    EXPECT_EQ(player1->lastwaypoint, c);
    EXPECT_EQ(waypoints[c].pos, vec3(140, 100, 60));
}

TEST_F(dropping, lavadeathandclipstopdroppingandwidenthereach)
{
    ASSERT_TRUE(worldbuilt("node 0 0 0 64 mat lava; node 128 0 0 64 mat 256; node 256 0 0 64 mat 64"));
    for(int x : { 32, 160, 288 })
    {
        SCOPED_TRACE(x);
        wipewaypoints(false);
        vec3 feet(float(x), 32, 32);
        int above = addwaypoint(feet + vec3(0, 0, 40));
        player1->lastwaypoint = -1;
        walk(player1, feet);
        EXPECT_EQ(waypoints.length(), 2) << "nothing dropped";
        EXPECT_EQ(player1->lastwaypoint, above) << "found within 64";
    }
}

TEST_F(dropping, humanonlytrackswhileawaypointfileisloaded)
{
    dropwaypoints = 0;
    copytext(loadedwaypointfile, "packages/base/wptest.wpt", sizeof(loadedwaypointfile));
    otherbot();
    int a = addwaypoint(vec3(100, 100, 100));
    walk(player1, vec3(100, 150, 100));
    EXPECT_EQ(player1->lastwaypoint, a) << "reach 64";
    walk(player1, vec3(400, 400, 100));
    EXPECT_EQ(waypoints.length(), 2) << "no new waypoints";
}

TEST_F(dropping, lastwaypointkeptwithin64elsethenearestwithin1024)
{
    // A bot looks for waypoints within 16 only, so that keeping the old one
    // shows; the local player is out of the way.
    player1->state = CS_DEAD;
    playerent *b = runbot();
    int a = addwaypoint(vec3(100, 100, 100)), near = addwaypoint(vec3(130, 140, 100));
    int far = addwaypoint(vec3(900, 900, 100));
    struct { vec3 feet; int last, expected; } cases[] = {
        { vec3(100, 140, 100), a, a },        // a is 40 away, near nearer but beyond 16
        { vec3(100, 164, 100), a, a },        // exactly 64
        { vec3(100, 165, 100), a, near },     // just beyond: the nearest within 1024
        { vec3(900, 900, 70), -1, far },
        { vec3(10, 1000, 1000), near, -1 },   // nothing within 1024
    };
    for(auto &c : cases)
    {
        SCOPED_TRACE(c.feet.y);
        b->lastwaypoint = c.last;
        walk(b, c.feet);
        EXPECT_EQ(b->lastwaypoint, c.expected);
        EXPECT_EQ(waypoints.length(), 4) << "bots drop nothing";
    }
}

TEST_F(dropping, abotputsthewaypointitleftinfrontofitsrecentones)
{
    playerent *b = runbot();
    for(int i = 1; i <= 7; i++) addwaypoint(vec3(100.0f * i, 100, 100));
    const int five = 5, seven = 7;
    int before[RECENTNODES] = { 1, 2, 3, 4, 6, 2 };
    memcpy(b->botbrain->recentnodes, before, sizeof(before));
    b->lastwaypoint = five;
    walk(b, waypoints[seven].pos);
    EXPECT_EQ(b->lastwaypoint, seven);
    EXPECT_EQ(std::vector<int>(b->botbrain->recentnodes, b->botbrain->recentnodes + RECENTNODES),
              std::vector<int>({ 5, 1, 2, 3, 4, 6 }));
    // Leaving 5 again when it is the front entry changes nothing.
    b->lastwaypoint = five;
    walk(b, waypoints[seven].pos);
    EXPECT_EQ(std::vector<int>(b->botbrain->recentnodes, b->botbrain->recentnodes + RECENTNODES),
              std::vector<int>({ 5, 1, 2, 3, 4, 6 }));
    // Staying on 7 pushes nothing.
    walk(b, waypoints[seven].pos);
    EXPECT_EQ(b->botbrain->recentnodes[0], 5);
}

TEST_F(dropping, nothingtrackedwithoutdroppingorbots)
{
    dropwaypoints = 0;
    int a = addwaypoint(vec3(100, 100, 100));
    player1->lastwaypoint = -1;
    walk(player1, vec3(100, 100, 100));
    EXPECT_EQ(player1->lastwaypoint, -1);
    EXPECT_EQ(waypoints.length(), 2);
    // A bot in the game starts the tracking; a dead player has no waypoint.
    otherbot();
    trackplayerwaypoints();
    EXPECT_EQ(player1->lastwaypoint, a);
    player1->state = CS_DEAD;
    trackplayerwaypoints();
    EXPECT_EQ(player1->lastwaypoint, -1);
}

// The teleport of the item room: teleporter at (600, 600, 260), its
// destination at (650, 650, 260).
struct itemroom : dropping
{
    static const std::string &generated()
    {
        static std::string done;
        if(done.empty())
        {
            std::string cmd = "python3 " QM_SOURCE_DIR "/tools/makemaps.py " + botshome() + " --itemroom";
            if(system(cmd.c_str())) abort();
            done = "yes";
        }
        return done;
    }
    void SetUp() override
    {
        dropping::SetUp();
        generated();
        ASSERT_TRUE(readmap("itemroom"));
        wipewaypoints(true);
        dropwaypoints = 1;
        player1->lastwaypoint = -1;
    }
    static int entityoftype(int type)
    {
        for(int i = 0; i < mapentities().length(); i++)
            if(mapentities()[i] && mapentities()[i]->type == type) return i;
        return -1;
    }
    static int teleporter() { return entityoftype(TELEPORT); }
};

TEST_F(itemroom, teleportlinkslastwaypointteleporteranddestination)
{
    const vec3 from(600, 600, 260), to(650, 650, 260);
    int t = teleporter();
    ASSERT_GE(t, 0);
    ASSERT_EQ(mapentities()[t]->o, from);
    // A recorded waypoint behind the player, none at either end yet.
    int last = addwaypoint(vec3(560, 600, 257));
    player1->lastwaypoint = last;
    stand(player1, vec3(600, 600, 257));
    teleportplayer(t, player1);
    ASSERT_EQ(waypoints.length(), 4);
    int a = 2, b = 3;
    EXPECT_EQ(waypoints[a].pos, from);
    EXPECT_EQ(waypoints[b].pos, to);
    EXPECT_EQ(linksof(last), std::vector<int>({ a }));
    EXPECT_EQ(linksof(a), std::vector<int>({ b }));
    EXPECT_TRUE(linksof(b).empty()) << "one way";
    EXPECT_EQ(player1->lastwaypoint, b);

    // On an empty graph the teleport primes it: both ends are entities already.
    wipewaypoints(false);
    player1->lastwaypoint = -1;
    stand(player1, from);
    player1->lastpickuptime = -100000;
    teleportplayer(t, player1);
    int pa = nearestwaypoint(from, 1, false), pb = nearestwaypoint(to, 1, false);
    ASSERT_TRUE(validwaypoint(pa));
    ASSERT_TRUE(validwaypoint(pb));
    EXPECT_EQ(linksof(pa), std::vector<int>({ pb }));
    EXPECT_EQ(player1->lastwaypoint, pb);

    // A bot run here only picks up the destination's waypoint.
    playerent *bot = runbot();
    stand(bot, from);
    bot->lastwaypoint = -1;
    int count = waypoints.length();
    teleportplayer(t, bot);
    EXPECT_EQ(waypoints.length(), count);
    EXPECT_EQ(bot->lastwaypoint, pb);
}
TEST_F(itemroom, ajumppadmakesabotcautious)
{
    int pad = entityoftype(JUMPPAD);
    ASSERT_GE(pad, 0);
    playerent *bot = runbot();
    stand(bot, mapentities()[pad]->o);
    touchjumppad(pad, bot);
    EXPECT_TRUE(bot->botbrain->cautious);
    // A person is not a bot.
    stand(player1, mapentities()[pad]->o);
    touchjumppad(pad, player1);
    EXPECT_EQ(player1->botbrain, nullptr);
}
} // namespace
