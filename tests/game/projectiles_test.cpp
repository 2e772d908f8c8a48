// Projectiles, bouncers and explosions in a room, with the frame clock and
// the physics steps set by hand: the flight and burst of rockets and
// monster balls, grenades and gibs meeting bodies, the blast's falloff and
// push, the counts of gibs and debris, blood on bounces, fading, message 9,
// and the copies of other players' shots that message 15 bursts.
#include "gamefixture.h"
#include "worldbuilder.h"

#include "engine/physics/physics.h"
#include "game/bots/bots.h"
#include "foundation/random.h"

namespace
{
struct projectiles_ : gamefixture
{
    static void SetUpTestSuite()
    {
        // A room of 512 inside solid rock: x, y and z within 0..512.
        ASSERT_TRUE(worldbuilt("world 10 solid; node 0 0 0 512 empty"));
        resetclipcache();
    }
    void SetUp() override
    {
        gamefixture::SetUp();
        player1->position = vec3(100, 256, 256);
        player1->resetinterp();
        player1->health = 100;
        player1->quadleft = 0;
        player1->muzzle = vec3(-1, -1, -1);
        clearprojectiles();
        clearbouncers();
        effectreports.shrink(0);
        seedrandom(61);
        physicssteps = 0;
        physicssteptime = 5;
    }
    void TearDown() override
    {
        clearprojectiles();
        clearbouncers();
        setintvar("maxdebris", 25);
        setintvar("maxbarreldebris", 10);
        setintvar("blood", 1);
        physicssteps = 0;
        gamefixture::TearDown();
    }
    static std::vector<effectreport> effects(int what, int type = -1)
    {
        std::vector<effectreport> out;
        for(const effectreport &r : effectreports) if(r.what == what && (type < 0 || r.type == type)) out.push_back(r);
        return out;
    }
    // Runs frames of t ms until nothing flies or frames run out; the frames run.
    static int flyuntilburst(int t, int frames)
    {
        int n = 0;
        while(!projectiles.empty() && n < frames)
        {
            updateprojectiles(t);
            n++;
        }
        return n;
    }
    // Bouncer frames of t ms with the physics steps that time holds.
    static void bounceframe(int t)
    {
        physicssteptime = 5;
        physicssteps = t / 5;
        updatebouncers(t);
    }
};

TEST_F(projectiles_, rocketflightsandbursts)
{
    // At a wall 100 away, 70 ms frames: 22.4 a frame, on the wall after the
    // fifth, burst in the sixth with a scorch of radius 20.
    vec3 from(412, 256, 256), wall(512, 256, 256);
    launchprojectile(from, wall, 320, true, 0, player1, GUN_RL);
    for(int frame = 1; frame <= 5; frame++)
    {
        updateprojectiles(70);
        ASSERT_EQ(projectiles.length(), 1) << frame;
        EXPECT_NEAR(projectiles[0].position.x, std::min(412 + 22.4f * frame, 512.0f), 1e-3f) << frame;
    }
    queued();
    updateprojectiles(70);
    EXPECT_TRUE(projectiles.empty());
    std::vector<effectreport> scorch = effects(EFFECT_DECAL, 0);
    ASSERT_EQ(scorch.size(), 1u);
    EXPECT_EQ(scorch[0].radius, 20);
    EXPECT_EQ(scorch[0].normal, vec3(-1, 0, 0));
    EXPECT_EQ(soundcount(7), 1);
    // Message 9: time, gun, id (both from the match start) and no hits.
    std::vector<int> v = queued();
    std::vector<int> want = { int(msg::explosionhits), gamemillis - matchstart, int(GUN_RL), gamemillis - matchstart, 0 };
    EXPECT_EQ(v, want);

    // Aimed at a point in open air, it flies on to the wall beyond.
    effectreports.shrink(0);
    launchprojectile(from - vec3(200, 0, 0), vec3(300, 256, 256), 320, true, 0, player1, GUN_RL);
    flyuntilburst(70, 100);
    ASSERT_TRUE(projectiles.empty());
    scorch = effects(EFFECT_DECAL, 0);
    ASSERT_EQ(scorch.size(), 1u);
    EXPECT_NEAR(scorch[0].from.x, 512, 4);
}

TEST_F(projectiles_, monsterballsonlysparkonwalls)
{
    playerent *m = remote(5, "ogre");
    m->type = ENT_MONSTER;
    m->position = vec3(480, 256, 256);
    // The shooter's target beside the wall: no blast reaches the body.
    playerent *near = remote(6, "near", "evil", vec3(500, 256, 236));
    launchprojectile(m->position, vec3(512, 256, 256), 200, true, 0, m, GUN_FIREBALL);
    flyuntilburst(70, 20);
    EXPECT_TRUE(projectiles.empty());
    EXPECT_EQ(soundcount(26), 1);
    EXPECT_EQ(effects(EFFECT_SPLASH, 12).size(), 1u);
    EXPECT_EQ(effects(EFFECT_SPLASH, 12)[0].count, 100);
    EXPECT_TRUE(effects(EFFECT_FIREBALL).empty());
    EXPECT_TRUE(effects(EFFECT_DECAL).empty());
    EXPECT_EQ(near->health, 100);
    EXPECT_TRUE(pendinghits.empty());
    m->type = ENT_PLAYER;
}

TEST_F(projectiles_, directhitburstsonthebody)
{
    playerent *o = remote(1, "target", "evil", vec3(300, 256, 256));
    // Frames of 30 ms: steps of 9.6, one of which ends within 10 of the body.
    launchprojectile(vec3(200, 256, 256), vec3(512, 256, 256), 320, true, 0, player1, GUN_RL);
    flyuntilburst(30, 20);
    ASSERT_TRUE(projectiles.empty());
    // One hit, the direct one: the body is left out of the blast.
    std::vector<int> v = queued();
    ASSERT_GE(v.size(), 12u);
    EXPECT_EQ(v[0], int(msg::explosionhits));
    EXPECT_EQ(v[4], 1);
    EXPECT_EQ(v[5], o->cn);
    EXPECT_EQ(v[6], o->lifeserial);
    EXPECT_EQ(v[7], 0);
    EXPECT_EQ(v[8], 1);
    EXPECT_EQ(v.size(), 12u);
}

TEST_F(projectiles_, blasttable)
{
    // Played locally: the damage is applied at once.
    currentmode = -2;
    static const struct
    {
        float dist;
        int damage;
    } cases[] = { { 30, 50 }, { 44, 31 }, { 45, 0 }, { 0, 90 } };
    vec3 centre(256, 256, 256);
    for(const auto &c : cases)
    {
        playerent *o = remote(1, "target", "evil");
        o->health = 200;
        o->velocity = vec3(0, 0, 0);
        // Body centre c.dist from the blast along x.
        o->position = centre + vec3(c.dist, 0, (o->eyeheight - o->aboveeye) / 2);
        o->state = CS_ALIVE;
        blastdamage(o, centre, 90, player1, GUN_GL);
        EXPECT_EQ(200 - o->health, c.damage) << c.dist;
        vec3 dir = c.dist ? vec3(1, 0, 0) : vec3(0, 0, 1);
        EXPECT_NEAR(o->velocity.dot(dir), 250.0f * c.damage / 100, 1e-3f) << c.dist;
        EXPECT_NEAR(o->velocity.magnitude(), 250.0f * c.damage / 100, 1e-3f) << c.dist;
    }
    // The thrower: half the damage, pushed 2.5 times as hard.
    player1->health = 100;
    player1->velocity = vec3(0, 0, 0);
    player1->position = centre + vec3(0, 30, (player1->eyeheight - player1->aboveeye) / 2);
    blastdamage(player1, centre, 90, player1, GUN_GL);
    EXPECT_EQ(player1->health, 75);
    EXPECT_NEAR(player1->velocity.y, 250 * 2.5f * 25 / 100, 1e-3f);

    // Networked: a body on the blast centre is reported pushed straight up.
    currentmode = 0;
    pendinghits.shrink(0);
    playerent *o = remote(1, "target", "evil");
    o->position = centre + vec3(0, 0, (o->eyeheight - o->aboveeye) / 2);
    blastdamage(o, centre, 90, player1, GUN_GL);
    ASSERT_EQ(pendinghits.length(), 1);
    EXPECT_EQ(pendinghits[0].dist, 0);
    EXPECT_EQ(pendinghits[0].dir[0], 0);
    EXPECT_EQ(pendinghits[0].dir[1], 0);
    EXPECT_EQ(pendinghits[0].dir[2], 100);
}

TEST_F(projectiles_, grenadesandgibsmeetingbodies)
{
    // A grenade thrown at a body beside the thrower explodes at once.
    playerent *o = remote(1, "target", "evil", vec3(130, 256, 256));
    bouncer *b = launchbouncer(vec3(110, 256, 256), vec3(130, 256, 256), true, 0, player1, BNC_GRENADE, 1500, 200, nullptr);
    ASSERT_EQ(b->shape, COLLIDE_ELLIPSE);
    int frames = 0;
    queued();
    while(!bouncers.empty() && bouncers[0]->kind == BNC_GRENADE && frames < 10)
    {
        bounceframe(30);
        frames++;
    }
    EXPECT_LT(frames, 5);
    EXPECT_TRUE(effects(EFFECT_FIREBALL, 11).size() == 1);
    std::vector<effectreport> scorch = effects(EFFECT_DECAL, 0);
    ASSERT_EQ(scorch.size(), 1u);
    EXPECT_EQ(scorch[0].radius, 22);
    std::vector<int> v = queued();
    ASSERT_GE(v.size(), 5u);
    EXPECT_EQ(v[0], int(msg::explosionhits));
    EXPECT_EQ(v[2], int(GUN_GL));
    EXPECT_GE(v[4], 1);
    // Its debris is left flying.
    for(bouncer *d : bouncers) EXPECT_EQ(d->kind, BNC_DEBRIS);

    // A gib touching a body is gone, without a blast.
    clearbouncers();
    effectreports.shrink(0);
    launchbouncer(vec3(110, 256, 256), o->position, true, 0, player1, BNC_GIB, 1000, 200, nullptr);
    for(frames = 0; !bouncers.empty() && frames < 10; frames++) bounceframe(30);
    EXPECT_LT(frames, 5);
    EXPECT_TRUE(effects(EFFECT_FIREBALL).empty());

    // Left alone, a grenade lasts its lifetime.
    o->position = vec3(400, 400, 256);
    launchbouncer(vec3(256, 256, 100), vec3(256, 256, 99), true, 0, player1, BNC_GRENADE, 1500, 1, nullptr);
    for(frames = 0; !bouncers.empty() && bouncers[0]->kind == BNC_GRENADE && frames < 100; frames++) bounceframe(30);
    EXPECT_EQ(frames, 51);
}

TEST_F(projectiles_, gibsanddebriscounts)
{
    playerent *o = remote(1, "target");
    spawngibs(1000, o);
    EXPECT_EQ(bouncers.length(), 41);
    for(bouncer *b : bouncers) EXPECT_EQ(b->kind, BNC_GIB);
    clearbouncers();
    spawngibs(24, o);
    EXPECT_EQ(bouncers.length(), 1);
    clearbouncers();
    spawngibs(0, o);
    setintvar("blood", 0);
    spawngibs(1000, o);
    EXPECT_TRUE(bouncers.empty());

    setintvar("maxdebris", 10);
    setintvar("maxbarreldebris", 5);
    int least = 100, most = 0;
    for(int i = 0; i < 50; i++)
    {
        explodeat(false, o, vec3(256, 256, 256), nullptr, 0, GUN_RL);
        least = std::min(least, bouncers.length());
        most = std::max(most, bouncers.length());
        for(bouncer *b : bouncers) EXPECT_EQ(b->kind, BNC_DEBRIS);
        clearbouncers();
        explodeat(false, o, vec3(256, 256, 256), nullptr, 0, GUN_BARREL);
        EXPECT_EQ(bouncers.length(), 5);
        for(bouncer *b : bouncers) EXPECT_EQ(b->kind, BNC_BARRELDEBRIS);
        clearbouncers();
    }
    EXPECT_EQ(least, 5);
    EXPECT_EQ(most, 9);
}

TEST_F(projectiles_, gibbloodandfading)
{
    bouncer *gib = launchbouncer(vec3(256, 256, 256), vec3(256, 256, 200), true, 0, player1, BNC_GIB, 1000, 50, nullptr);
    for(int i = 0; i < 3; i++) bouncesplat(gib, vec3(0, 0, 1));
    std::vector<effectreport> blood = effects(EFFECT_DECAL, 1);
    ASSERT_EQ(blood.size(), 2u);
    EXPECT_FLOAT_EQ(blood[0].radius, 2.96f);
    EXPECT_FLOAT_EQ(blood[1].radius, 1.48f);
    EXPECT_EQ(blood[0].from, gib->position - vec3(0, 0, gib->radius));
    // Debris and grenades leave none; neither does a body not listed.
    bouncer *grenade = launchbouncer(vec3(256, 256, 256), vec3(256, 256, 200), true, 0, player1, BNC_GRENADE, 1000, 50, nullptr);
    bouncesplat(grenade, vec3(0, 0, 1));
    physbody probe;
    probe.type = ENT_BOUNCER;
    bouncesplat(&probe, vec3(0, 0, 1));
    EXPECT_EQ(effects(EFFECT_DECAL, 1).size(), 2u);

    static const struct
    {
        int lifetime;
        float gib, grenade;
    } fades[] = { { 1000, 1, 1 }, { 250, 1, 1 }, { 125, 0.5f, 1 }, { 0, 0, 1 }, { -10, 0, 1 } };
    for(const auto &f : fades)
    {
        gib->lifetime = grenade->lifetime = f.lifetime;
        EXPECT_FLOAT_EQ(bouncertransparency(*gib), f.gib) << f.lifetime;
        EXPECT_FLOAT_EQ(bouncertransparency(*grenade), f.grenade) << f.lifetime;
    }
}

TEST_F(projectiles_, copiesburstonmessage15)
{
    playerent *o = remote(3, "other");
    o->position = vec3(100, 300, 256);
    shotfx(GUN_RL, o->position, vec3(500, 300, 256), o, false, 1234, 0);
    shotfx(GUN_GL, o->position, vec3(200, 300, 256), o, false, 1300, 0);
    ASSERT_EQ(projectiles.length(), 1);
    EXPECT_EQ(projectiles[0].id, 1234);
    EXPECT_FALSE(projectiles[0].local);
    ASSERT_EQ(bouncers.length(), 1);
    EXPECT_EQ(bouncers[0]->id, 1300);

    // Unknown owners, guns and ids, and a local call, do nothing.
    projectileexploded(GUN_RL, nullptr, false, 1234);
    projectileexploded(GUN_RL, player1, false, 1234);
    projectileexploded(GUN_RL, o, false, 1235);
    projectileexploded(GUN_RL, o, true, 1234);
    projectileexploded(GUN_GL, o, false, 1234);
    projectileexploded(-1, o, false, 1234);
    projectileexploded(1 << 30, o, false, 1300);
    EXPECT_EQ(projectiles.length(), 1);
    EXPECT_EQ(bouncers.length(), 1);
    EXPECT_TRUE(effects(EFFECT_DECAL).empty());

    int before = o->health;
    projectileexploded(GUN_RL, o, false, 1234);
    EXPECT_TRUE(projectiles.empty());
    EXPECT_EQ(effects(EFFECT_DECAL, 0).size(), 1u);
    projectileexploded(GUN_GL, o, false, 1300);
    for(bouncer *b : bouncers) EXPECT_NE(b->kind, BNC_GRENADE);
    EXPECT_EQ(effects(EFFECT_DECAL, 0).size(), 2u);
    // Copies hurt nobody and report nothing.
    EXPECT_EQ(o->health, before);
    EXPECT_EQ(queuedcount(msg::explosionhits), 0);

    // A player who leaves takes what it launched along.
    shotfx(GUN_RL, o->position, vec3(500, 300, 256), o, false, 1, 0);
    shotfx(GUN_GL, o->position, vec3(200, 300, 256), o, false, 2, 0);
    removeownedprojectiles(o);
    EXPECT_TRUE(projectiles.empty());
    for(bouncer *b : bouncers) EXPECT_NE(b->owner, o);
}

TEST_F(projectiles_, lightsofwhatflies)
{
    launchprojectile(vec3(100, 256, 256), vec3(500, 256, 256), 320, true, 0, player1, GUN_RL);
    launchprojectile(vec3(100, 256, 256), vec3(500, 256, 256), 200, true, 0, player1, GUN_FIREBALL);
    launchbouncer(vec3(256, 256, 256), vec3(256, 256, 200), true, 0, player1, BNC_GRENADE, 1000, 50, nullptr);
    launchbouncer(vec3(256, 256, 256), vec3(256, 256, 200), true, 0, player1, BNC_GIB, 1000, 50, nullptr);
    tickdynlights();
    std::vector<effectreport> lights = effects(EFFECT_LIGHT);
    ASSERT_EQ(lights.size(), 2u);
    EXPECT_EQ(lights[0].radius, 20);
    EXPECT_EQ(lights[0].fade, 0);
    EXPECT_EQ(lights[1].radius, 8);
    EXPECT_EQ(lights[1].lightcolour, vec3(0.25f, 1, 1));
}

// Bots avoid the waypoints within reach of a flying shot's blast (grenades
// count as 45), not those near gibs. Shots have no owner, so one blocker
// holds them all, with the clear height of the first: the shot's z + blast + 1.
TEST_F(projectiles_, botsavoidwhatflies)
{
    launchprojectile(vec3(100, 256, 256), vec3(500, 256, 256), 320, true, 0, player1, GUN_RL);
    launchbouncer(vec3(256, 100, 256), vec3(256, 100, 200), true, 0, player1, BNC_GRENADE, 1000, 50, nullptr);
    launchbouncer(vec3(400, 400, 256), vec3(400, 400, 200), true, 0, player1, BNC_GIB, 1000, 50, nullptr);
    ASSERT_EQ(bouncers.length(), 2);
    const float radius = 10, blast = float(guns[GUN_RL].blastradius);
    const vec3 rocket = projectiles[0].position, grenade = bouncers[0]->position, gib = bouncers[1]->position;
    wipewaypoints(false);
    appendwaypoint(vec3(0, 0, 0), 0);                             // the dummy
    appendwaypoint(rocket + vec3(radius + blast - 1, 0, 0), 1); // 1: within the rocket's reach
    appendwaypoint(rocket - vec3(radius + blast + 1, 0, 0), 1); // 2: beyond it
    appendwaypoint(grenade + vec3(0, radius + 44, 0), 1);       // 3: within the grenade's
    appendwaypoint(grenade + vec3(0, 0, radius + 46), 1);       // 4: beyond it
    appendwaypoint(gib, 1);                                     // 5: a gib is harmless
    obstacleset avoid;
    avoidprojectiles(avoid, radius);
    wipewaypoints(false);
    ASSERT_EQ(avoid.blockednodes.length(), 2);
    EXPECT_EQ(avoid.blockednodes[0], 1);
    EXPECT_EQ(avoid.blockednodes[1], 3);
    ASSERT_EQ(avoid.blockers.length(), 1);
    EXPECT_EQ(avoid.blockers[0].owner, nullptr);
    EXPECT_EQ(avoid.blockers[0].count, 2);
    EXPECT_FLOAT_EQ(avoid.blockers[0].clearheight, rocket.z + blast + 1);
}
} // namespace
