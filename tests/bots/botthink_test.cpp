// The bots' state machine and their debug drawing: one state run per bot
// and second in turn, the respawn request of a dead bot, the intermission,
// a waiting bot that holds its fire, a dropped state handing over to the
// one below, and what aidebug and showwaypoints draw.
#include "botaifixture.h"


#include <enet/enet.h>

namespace
{
struct botthink : botaifixture
{
    void TearDown() override
    {
        sessionconnected = false;
        clearmessagequeue();
        showwaypoints = 0;
        showwaypointsradius = 200;
        botaifixture::TearDown();
    }
    // Marks the bot's route: a state run (of the wait state) clears it.
    static void mark(playerent *d)
    {
        d->botbrain->route.shrink(0);
        d->botbrain->route.add(gridpoint(1, 1));
        d->botbrain->route.add(gridpoint(0, 1));
    }
    static bool ran(const playerent *d) { return d->botbrain->route.empty(); }
    // The bytes queued for the server since the last call, the last one first.
    static std::vector<int> queued()
    {
        std::vector<int> out;
        ENetPacket *p = buildmessagepacket();
        if(!p) return out;
        for(size_t i = p->dataLength; i > 0; i--) out.push_back(p->data[i - 1]);
        enet_packet_destroy(p);
        return out;
    }
};

TEST_F(botthink, eachbotrunsitsstateonceasecondinturn)
{
    playerent *bots[3] = { bot(130, grid(0, 0)), bot(131, grid(4, 0)), bot(132, grid(0, 4)) };
    // Team-mates with nowhere to go: their wait states stay and clear the routes.
    wipewaypoints(false);
    currentmode = 2;
    for(playerent *d : bots) copytext(d->team, "good", sizeof(d->team));
    for(int second = 0; second < 2; second++)
    {
        SCOPED_TRACE(second);
        for(playerent *d : bots) mark(d);
        elapsedmillis += 1001;
        for(int frame = 0; frame < 3; frame++)
        {
            gamemillis += 10;
            if(frame) elapsedmillis += 10;
            updatebots();
            for(int k = 0; k < 3; k++) EXPECT_EQ(ran(bots[k]), k <= frame) << "frame " << frame << " bot " << k;
        }
        EXPECT_EQ(thinkturn, 0);
        // The rest of the second: nobody runs again.
        for(playerent *d : bots) mark(d);
        for(int frame = 0; frame < 50; frame++)
        {
            elapsedmillis += 19;
            updatebots();
        }
        for(playerent *d : bots) EXPECT_FALSE(ran(d));
    }

    // In an intermission the bots let go of their keys and nothing runs.
    intermission = 1;
    elapsedmillis += 2000;
    for(playerent *d : bots)
    {
        mark(d);
        d->move = 1;
        d->strafe = -1;
        d->keyforward = 1;
        d->jumping = true;
    }
    updatebots();
    for(playerent *d : bots)
    {
        EXPECT_FALSE(ran(d));
        EXPECT_EQ(d->move, 0);
        EXPECT_EQ(d->strafe, 0);
        EXPECT_EQ(d->keyforward, 0);
        EXPECT_FALSE(d->jumping);
    }
}

TEST_F(botthink, adeadbotasksoncealifetospawn)
{
    playerent *d = bot(130, grid(0, 0));
    sessionconnected = true;
    clearmessagequeue();
    elapsedmillis = 10; // no latency probe in the packets
    d->state = CS_DEAD;
    d->lifeserial = 3;
    d->lastpaintime = gamemillis;
    struct { int after; bool asks; } steps[] = { { 499, false }, { 500, true }, { 900, false }, { 5000, false } };
    for(auto &s : steps)
    {
        gamemillis = d->lastpaintime + s.after;
        thinkbot(d, true);
        std::vector<int> sent = queued();
        EXPECT_EQ(!sent.empty(), s.asks) << s.after;
        if(s.asks) { EXPECT_EQ(sent[0], int(msg::spawnrequest)); }
    }
    // The next life, and the next death: once more.
    d->lifeserial = 4;
    d->lastpaintime = gamemillis;
    gamemillis += 600;
    thinkbot(d, false);
    EXPECT_FALSE(queued().empty());
    thinkbot(d, false);
    EXPECT_TRUE(queued().empty());
}

TEST_F(botthink, awaitingbotholdsitsfire)
{
    playerent *d = bot(130, grid(0, 2)), *e = player(131, grid(0, 2) + vec3(0, 40, 0));
    d->currentgun = GUN_CG;
    d->ammo[GUN_CG] = 50;
    d->yaw = 30;
    e->health = 100;
    botbrain &b = *d->botbrain;
    b.aimpoint = vec3(1, 2, 3);
    for(int i = 0; i < 10; i++)
    {
        gamemillis += 50;
        thinkbot(d, false);
    }
    EXPECT_EQ(d->yaw, 30);
    EXPECT_EQ(b.aimpoint, vec3(1, 2, 3));
    EXPECT_EQ(d->lastshottime, 0);
    // With a pursuit on top it turns to the enemy.
    push(d, BS_PURSUE, BT_PLAYER, e->cn);
    gamemillis += 50;
    thinkbot(d, false);
    EXPECT_NE(d->yaw, 30);
    EXPECT_EQ(b.enemy, e->cn);
}

// What the program runs for a pursuing bot: it takes the enemy on its line
// of aim, turns to it and shoots it the same frame; with the gun empty or
// the enemy a team-mate it holds its fire.
TEST_F(botthink, apursuingbotshootsitsenemy)
{
    struct { const char *what; int ammo; const char *team; bool shoots; } cases[] = {
        { "loaded", 50, "evil", true },
        { "empty", 0, "evil", false },
        { "a team-mate", 50, "good", false },
    };
    int cn = 130;
    for(auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        currentmode = 2;
        playerent *d = bot(cn++, grid(0, 2), 101, "good"), *e = player(cn++, grid(0, 2) + vec3(0, 200, 0), c.team);
        for(int &a : d->ammo) a = 0;
        d->currentgun = GUN_CG;
        d->ammo[GUN_CG] = c.ammo;
        e->health = 100;
        botbrain &b = *d->botbrain;
        b.prefgun = GUN_CG;
        b.aimpoint = e->position;
        push(d, BS_PURSUE, BT_PLAYER, e->cn);
        gamemillis += 50;
        thinkbot(d, false);
        EXPECT_EQ(d->lastshottime == gamemillis, c.shoots);
        EXPECT_EQ(d->ammo[GUN_CG], c.shoots ? c.ammo - 1 : c.ammo);
        EXPECT_EQ(b.enemy, c.shoots || c.ammo == 0 ? e->cn : -1);
        EXPECT_FALSE(d->attackheld);
        d->state = e->state = CS_SPECTATOR;
    }
}

TEST_F(botthink, adroppedstatehandsovertotheonebelowatonce)
{
    playerent *d = bot(130, grid(0, 0));
    d->lastwaypoint = -1; // it cannot wander off
    botbrain &b = *d->botbrain;
    b.active().millis = 5;
    push(d, BS_DEFEND, BT_NODE, -1);           // no waypoint to defend: dropped
    push(d, BS_INTEREST, BT_ENTITY, 12345);    // no entity: dropped
    mark(d);
    gamemillis += 100;
    thinkbot(d, true);
    ASSERT_EQ(b.states.length(), 1);
    EXPECT_EQ(b.active().kind, BS_WAIT);
    EXPECT_EQ(b.active().millis, gamemillis) << "a fresh start";
    EXPECT_TRUE(ran(d)) << "the wait state ran in the same frame";
    EXPECT_EQ(b.lastthink, gamemillis);
    // A run that asks to wipe the states leaves one wait state.
    push(d, BS_PURSUE, BT_NODE, gridpoint(4, 4));
    b.wipestates = true;
    thinkbot(d, false);
    EXPECT_EQ(b.states.length(), 1);
    EXPECT_FALSE(b.wipestates);
    // The stack never grows beyond its bound, its bottom kept.
    for(int i = 0; i < 2 * MAXBOTSTATES; i++) push(d, BS_DEFEND, BT_PLAYER, i);
    EXPECT_EQ(b.states.length(), int(MAXBOTSTATES));
    EXPECT_EQ(b.states[0].kind, BS_WAIT);
    EXPECT_EQ(b.active().target, 2 * MAXBOTSTATES - 1);
}

TEST_F(botthink, debugdrawing)
{
    playerent *a = bot(130, grid(0, 0)), *c = bot(131, grid(4, 4)), *dead = bot(132, grid(2, 2));
    dead->state = CS_DEAD;
    push(a, BS_PURSUE, BT_PLAYER, c->cn);
    // aidebug 2: one line, the active state, per living bot.
    aidebug = 2;
    effectreports.shrink(0);
    drawbotdebug();
    EXPECT_EQ(effects(EFFECT_TEXT), 2);
    EXPECT_EQ(effects(EFFECT_LINE), 0);
    for(const effectreport &r : effectreports)
    {
        bool above = r.from == a->position + vec3(0, 0, a->aboveeye + 7) || r.from == c->position + vec3(0, 0, c->aboveeye + 7);
        EXPECT_TRUE(above) << r.from.x << " " << r.from.y << " " << r.from.z;
    }
    // aidebug 3: the node line, both states and the gun too.
    aidebug = 3;
    effectreports.shrink(0);
    drawbotdebug();
    EXPECT_EQ(effects(EFFECT_TEXT), (1 + 2 + 1) + (1 + 1 + 1)) << "node, states and gun of each";
    aidebug = 0;

    // The whole graph with radius 0: one line per link; none without links.
    int links = 0;
    for(int i = 1; i < waypoints.length(); i++)
        for(int k = 0; k < MAXWAYPOINTLINKS && waypoints[i].neighbours[k]; k++) links++;
    addwaypoint(vec3(900, 900, FLOORZ));
    showwaypoints = 1;
    showwaypointsradius = 0;
    effectreports.shrink(0);
    drawbotdebug();
    EXPECT_EQ(effects(EFFECT_LINE), links);
    // A small radius around the camera shows less.
    player1->position = grid(2, 2);
    if(viewcamera) viewcamera->position = grid(2, 2);
    showwaypointsradius = 70;
    effectreports.shrink(0);
    drawbotdebug();
    EXPECT_GT(effects(EFFECT_LINE), 0);
    EXPECT_LT(effects(EFFECT_LINE), links);
}
} // namespace
