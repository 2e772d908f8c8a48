// Firing: the cut of a shot by range and walls, hit scan over the bodies
// with one record per body hit, local and networked hits, self-hits, the
// bots' pistol wait, the empty click, and the bytes of message 8.
#include "gamefixture.h"
#include "game/bots/bots.h"
#include "worldbuilder.h"

#include "engine/physics/physics.h"
#include "engine/world/world.h"

namespace
{
struct shooting : gamefixture
{
    static void SetUpTestSuite()
    {
        // A world of 8192, empty but for a wall filling x 4096..8192 up to 4096.
        ASSERT_TRUE(worldbuilt("world 13; node 4096 0 0 4096 solid"));
        resetclipcache();
    }
    void SetUp() override
    {
        gamefixture::SetUp();
        player1->position = vec3(100, 100, 100);
        player1->velocity = vec3(0, 0, 0);
        for(int &a : player1->ammo) a = 10;
        player1->attackheld = true;
        player1->lastshottime = 0;
        player1->shotwait = 0;
    }
    // What the last queued message 8 says.
    struct shot
    {
        int time = 0, gun = -1;
        vec3 from, to;
        std::vector<hitrecord> hits;
    };
    static bool lastshot(shot &s)
    {
        std::vector<int> v = queued();
        for(size_t i = 0; i + 10 <= v.size(); i++)
        {
            if(v[i] != msg::fireshot) continue;
            s.time = v[i + 1];
            s.gun = v[i + 2];
            s.from = vec3(v[i + 3], v[i + 4], v[i + 5]) / 16;
            s.to = vec3(v[i + 6], v[i + 7], v[i + 8]) / 16;
            int n = v[i + 9];
            s.hits.clear();
            for(int k = 0; k < n && i + 10 + 7 * k + 7 <= v.size(); k++)
            {
                const int *h = &v[i + 10 + 7 * k];
                s.hits.push_back({ h[0], h[1], h[2], h[3], { h[4], h[5], h[6] } });
            }
            return true;
        }
        return false;
    }
    static void fire(int gun, const vec3 &target)
    {
        player1->currentgun = gun;
        player1->shotwait = 0;
        fireweapon(player1, target);
    }
};

TEST_F(shooting, rangeandwallscuttheshot)
{
    static const struct
    {
        int gun;
        float wall, stop;
        bool decal;
    } cases[] =
    {
        { GUN_CG, 2000, 1024, true },
        { GUN_RIFLE, 3000, 2048, true },
        { GUN_RIFLE, 2000, 2000, true },
        { GUN_PISTOL, 500, 500, true },
        // Out of the fist's reach: nothing is hit and nothing marked.
        { GUN_FIST, 20, 14, false },
    };
    for(const auto &c : cases)
    {
        player1->position = vec3(4096 - c.wall, 2048, 2048);
        int decals = decalsplaced(), ammo = player1->ammo[c.gun];
        fire(c.gun, vec3(4096, 2048, 2048));
        shot s;
        ASSERT_TRUE(lastshot(s)) << guns[c.gun].name;
        EXPECT_EQ(s.gun, c.gun);
        EXPECT_TRUE(s.hits.empty());
        // A scattered end lies on the sphere of the cut, or on the wall.
        if(c.stop < c.wall) EXPECT_NEAR(s.to.dist(player1->position), c.stop, 0.2f) << guns[c.gun].name;
        else EXPECT_NEAR(s.to.x, 4096, 0.2f) << guns[c.gun].name;
        EXPECT_EQ(decalsplaced() - decals, c.decal ? 1 : 0) << guns[c.gun].name;
        // The fist needs no ammunition.
        EXPECT_EQ(ammo - player1->ammo[c.gun], c.gun == GUN_FIST ? 0 : 1);
    }
}

TEST_F(shooting, recoilwaitandtotals)
{
    player1->quadleft = 1000;
    fire(GUN_RIFLE, vec3(400, 100, 100));
    EXPECT_EQ(player1->velocity, vec3(-75, 0, 0));
    EXPECT_EQ(player1->shotwait, 1500);
    EXPECT_EQ(player1->lastshottime, gamemillis);
    EXPECT_EQ(player1->lastshotgun, GUN_RIFLE);
    EXPECT_EQ(player1->totalshots, 400);
    // The wait holds the next shot back.
    gamemillis += 1499;
    fireweapon(player1, vec3(400, 100, 100));
    EXPECT_EQ(player1->ammo[GUN_RIFLE], 9);
    gamemillis++;
    fireweapon(player1, vec3(400, 100, 100));
    EXPECT_EQ(player1->ammo[GUN_RIFLE], 8);
    // Without the attack held the local player does not fire.
    player1->attackheld = false;
    gamemillis += 1500;
    fireweapon(player1, vec3(400, 100, 100));
    EXPECT_EQ(player1->ammo[GUN_RIFLE], 8);
}

TEST_F(shooting, ashotatitsownorigingoeswherethegunlooks)
{
    player1->yaw = 0;
    player1->pitch = 0;
    playerent *bob = remote(2, "bob");
    vec3 ahead;
    anglestodir(0, 0, 1, 0, ahead);
    bob->position = player1->position + ahead * 200;
    fire(GUN_RIFLE, player1->position);
    shot s;
    ASSERT_TRUE(lastshot(s));
    ASSERT_EQ(s.hits.size(), 1u);
    EXPECT_EQ(s.hits[0].target, 2);
    EXPECT_EQ(player1->velocity, ahead * -75);
}

TEST_F(shooting, sevenshotgunraysononebody)
{
    playerent *bob = remote(2, "bob", "evil", vec3(300, 100, 100));
    player1->currentgun = GUN_SG;
    // Seven rays through bob, thirteen past him.
    auto aim = [](int quad)
    {
        for(int i = 0; i < MAXRAYS; i++) rayends[i] = i < 7 ? vec3(400, 100 + i * 0.5f, 100) : vec3(400, 300, 100);
        player1->quadleft = quad;
        pendinghits.shrink(0);
        soundreports.shrink(0);
        vec3 to(400, 100, 100);
        hitscandamage(player1->position, to, player1);
    };
    // Locally: 70 damage at once and a push, no record.
    currentmode = -2;
    int decals = decalsplaced();
    aim(0);
    EXPECT_TRUE(pendinghits.empty());
    EXPECT_EQ(bob->health, 30);
    EXPECT_GT(bob->velocity.x, 0);
    EXPECT_EQ(decalsplaced() - decals, 13);
    EXPECT_EQ(player1->totaldamage, 70);
    // With quad 280: bob dies.
    bob->health = 300;
    aim(1);
    EXPECT_EQ(bob->health, 20);
    bob->health = 100;
    aim(1);
    EXPECT_EQ(bob->state, int(CS_DEAD));
    EXPECT_EQ(lines().back().first, "\f2you fragged bob");

    // Networked: one record with rays 7; bob keeps his health and stands
    // still, but the number shows and he is heard.
    currentmode = 0;
    bob->state = CS_ALIVE;
    bob->health = 100;
    bob->velocity = vec3(0, 0, 0);
    aim(0);
    ASSERT_EQ(pendinghits.length(), 1);
    const hitrecord &h = pendinghits[0];
    EXPECT_EQ(h.target, 2);
    EXPECT_EQ(h.lifeserial, 2);
    EXPECT_EQ(h.rays, 7);
    EXPECT_EQ(h.dist, 300 * 16);
    EXPECT_EQ(h.dir[0], 100);
    EXPECT_EQ(h.dir[1], 0);
    EXPECT_EQ(bob->health, 100);
    EXPECT_EQ(bob->velocity, vec3(0, 0, 0));
    ASSERT_EQ(soundreports.length(), 1);
    EXPECT_GE(soundreports[0].sound, 17);
    EXPECT_LE(soundreports[0].sound, 21);
}

TEST_F(shooting, hitsoundonceaframe)
{
    setintvar("hitsound", 1);
    remote(2, "bob", "evil", vec3(300, 100, 100));
    remote(3, "al", "evil", vec3(300, 110, 100));
    player1->currentgun = GUN_SG;
    // Half the rays on each of two players.
    auto blast = []
    {
        for(int i = 0; i < MAXRAYS; i++) rayends[i] = vec3(400, i < 10 ? 100 : 110, 100);
        vec3 to(400, 105, 100);
        pendinghits.shrink(0);
        hitscandamage(player1->position, to, player1);
    };
    blast();
    EXPECT_EQ(pendinghits.length(), 2);
    EXPECT_EQ(soundcount(68), 1);
    EXPECT_EQ(lasthittime, gamemillis);
    gamemillis++;
    blast();
    EXPECT_EQ(soundcount(68), 2);
}

TEST_F(shooting, selfhits)
{
    // A rocket on its shooter: pushed 2.5 times at once, the record points nowhere.
    vec3 dir(1, 0, 0);
    applyhit(120, player1, player1, dir, GUN_RL, 0, 1);
    EXPECT_EQ(player1->velocity, vec3(160 * 2.5f * 120 / 100, 0, 0));
    ASSERT_EQ(pendinghits.length(), 1);
    const hitrecord &h = pendinghits[0];
    EXPECT_EQ(h.target, 0);
    EXPECT_EQ(h.dir[0], 0);
    EXPECT_EQ(h.dir[1], 0);
    EXPECT_EQ(h.dir[2], 0);
    EXPECT_EQ(player1->health, 100);
    EXPECT_EQ(sounds(), std::vector<int>{ 22 });
    EXPECT_EQ(player1->totaldamage, 120);
    // A gun that does not explode pushes once; locally the hit also hurts.
    currentmode = -2;
    player1->velocity = vec3(0, 0, 0);
    applyhit(50, player1, player1, dir, GUN_RIFLE, 0, 1);
    EXPECT_EQ(player1->velocity, vec3(80 * 50 / 100.0f, 0, 0));
    EXPECT_EQ(player1->health, 50);
    EXPECT_EQ(pendinghits.length(), 1);
}

TEST_F(shooting, teamhitsdonotcount)
{
    currentmode = 2;
    playerent *al = remote(3, "al", "good");
    applyhit(30, al, player1, vec3(1, 0, 0), GUN_CG, 100, 1);
    EXPECT_EQ(player1->totaldamage, 0);
    playerent *bob = remote(2, "bob", "evil");
    applyhit(30, bob, player1, vec3(1, 0, 0), GUN_CG, 100, 1);
    EXPECT_EQ(player1->totaldamage, 30);
    EXPECT_EQ(bob->lastpaintime, gamemillis);
}

TEST_F(shooting, botpistolwait)
{
    playerent *bot = remote(130, "robot");
    botbrain brain;
    bot->botbrain = &brain;
    bot->botskill = 50;
    bot->currentgun = GUN_PISTOL;
    bot->ammo[GUN_PISTOL] = 1000;
    bot->attackheld = true;
    int least = 1 << 30, most = 0;
    for(int i = 0; i < 500; i++)
    {
        gamemillis += 2000;
        fireweapon(bot, bot->position + vec3(100, 0, 0));
        ASSERT_EQ(bot->lastshottime, gamemillis);
        least = std::min(least, bot->shotwait);
        most = std::max(most, bot->shotwait);
    }
    EXPECT_GE(least, 755);
    EXPECT_LE(most, 1055);
    EXPECT_LT(least, 800);
    EXPECT_GT(most, 1000);
    // A bot's shots go out in its name.
    EXPECT_GT(queuedcount(msg::fireshot), 0);
    // The best bots wait at least the gun's delay, the worst 10 ms more at most than twice it.
    for(int skill : { 101, 1 })
    {
        bot->botskill = skill;
        gamemillis += 2000;
        fireweapon(bot, bot->position + vec3(100, 0, 0));
        EXPECT_GE(bot->shotwait, skill == 101 ? 500 : 1000);
        EXPECT_LE(bot->shotwait, skill == 101 ? 545 : 1545);
    }
    bot->botbrain = nullptr;
}

TEST_F(shooting, anemptygunclicksonceandswitches)
{
    player1->ammo[GUN_RL] = 0;
    player1->ammo[GUN_CG] = 5;
    fire(GUN_RL, vec3(400, 100, 100));
    EXPECT_EQ(sounds(), (std::vector<int>{ 15, 8 }));
    EXPECT_EQ(player1->shotwait, 600);
    EXPECT_EQ(player1->lastshotgun, -1);
    EXPECT_EQ(player1->currentgun, GUN_CG);
    std::vector<int> v = queued();
    // The click goes to the others, then the switch.
    std::vector<int> expect = { msg::soundcue, 15, msg::weaponswitch, GUN_CG };
    EXPECT_EQ(v, expect);
    soundreports.shrink(0);
    gamemillis += 599;
    fireweapon(player1, vec3(400, 100, 100));
    EXPECT_TRUE(sounds().empty());
    EXPECT_EQ(player1->ammo[GUN_CG], 5);
    gamemillis++;
    fireweapon(player1, vec3(400, 100, 100));
    EXPECT_EQ(player1->ammo[GUN_CG], 4);
    // A remote player with an empty gun is silent.
    playerent *bob = remote(2, "bob");
    bob->currentgun = GUN_RL;
    soundreports.shrink(0);
    fireweapon(bob, vec3(400, 100, 100));
    EXPECT_TRUE(sounds().empty());
    EXPECT_EQ(bob->currentgun, GUN_RL);
}

TEST_F(shooting, fireshotbytes)
{
    // Straight down onto the top of bob's body: every number exact.
    playerent *bob = remote(2, "bob", "evil", vec3(100, 100, 160));
    bob->aboveeye = 4;
    player1->position = vec3(100, 100, 228);
    fire(GUN_RIFLE, vec3(100, 100, 100));
    ENetPacket *p = buildmessagepacket();
    ASSERT_NE(p, nullptr);
    bytevector expect;
    for(int v : { int(msg::fireshot), gamemillis - matchstart, int(GUN_RIFLE), 1600, 1600, 3648, 1600, 1600, 2624, 1,
                  2, 2, 64 * 16, 1, 0, 0, -100 })
        packint(expect, v);
    EXPECT_EQ(std::vector<uchar>(p->data, p->data + p->dataLength), std::vector<uchar>(expect.begin(), expect.end()));
    enet_packet_destroy(p);
    EXPECT_EQ(bob->health, 100);

    // A miss: no hits, the end where it was aimed.
    bob->state = CS_DEAD;
    gamemillis += 2000;
    fire(GUN_RIFLE, vec3(100, 100, 100));
    p = buildmessagepacket();
    ASSERT_NE(p, nullptr);
    expect.shrink(0);
    for(int v : { int(msg::fireshot), gamemillis - matchstart, int(GUN_RIFLE), 1600, 1600, 3648, 1600, 1600, 1600, 0 })
        packint(expect, v);
    EXPECT_EQ(std::vector<uchar>(p->data, p->data + p->dataLength), std::vector<uchar>(expect.begin(), expect.end()));
    enet_packet_destroy(p);
}

TEST_F(shooting, bodyhittests)
{
    playerent *bob = remote(2, "bob", "evil", vec3(300, 100, 100));
    remote(3, "al", "evil", vec3(200, 100, 100));
    player1->position = vec3(100, 500, 100);
    float t;
    EXPECT_TRUE(segmenthitsentity(bob, vec3(100, 100, 100), vec3(500, 100, 100), t));
    EXPECT_NEAR(t, (300 - bob->radius - 100) / 400, 1e-4f);
    // Above the head and below the feet.
    EXPECT_FALSE(segmenthitsentity(bob, vec3(100, 100, 102), vec3(500, 100, 102), t));
    EXPECT_FALSE(segmenthitsentity(bob, vec3(100, 100, 85), vec3(500, 100, 85), t));
    EXPECT_TRUE(segmenthitsentity(bob, vec3(100, 100, 87), vec3(500, 100, 87), t));
    // The nearest living body, the skipped one and the dead left out.
    dynent *e = closestactorhit(vec3(100, 100, 100), vec3(500, 100, 100), player1, t);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->cn, 3);
    e->state = CS_DEAD;
    e = closestactorhit(vec3(100, 100, 100), vec3(500, 100, 100), player1, t);
    EXPECT_EQ(e, bob);
    EXPECT_EQ(closestactorhit(vec3(100, 100, 100), vec3(500, 100, 100), bob, t), nullptr);
    EXPECT_FLOAT_EQ(t, 1e16f);
}
} // namespace
