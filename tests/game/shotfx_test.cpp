// What a shot shows and plays: the shotgun's marks on this client and on
// others, the muzzle lights, the grenade's throw above the aim, the
// monsters' slow balls, the quad sound, where a shot visibly starts, and
// the effects that follow a player's gun.
#include "gamefixture.h"
#include "worldbuilder.h"

#include "engine/physics/physics.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/world/world.h"
#include "engine/shader/shader.h"
#include "foundation/random.h"

namespace
{
struct shotfx_ : gamefixture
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
        player1->position = vec3(3900, 2048, 2048);
        player1->muzzle = vec3(-1, -1, -1);
        player1->quadleft = 0;
        player1->attackheld = true;
        player1->shotwait = 0;
        player1->lastshottime = 0;
        player1->attackloopsound = player1->attackloopchannel = player1->idleloopsound = player1->idleloopchannel = -1;
        for(int &a : player1->ammo) a = 10;
        clearprojectiles();
        clearbouncers();
        effectreports.shrink(0);
        seedrandom(61);
    }
    void TearDown() override
    {
        clearprojectiles();
        clearbouncers();
        setintvar("muzzlelight", 1);
        setintvar("muzzleflash", 1);
        setintvar("hudgun", 1);
        viewcamera = nullptr;
        gamefixture::TearDown();
    }
    static std::vector<effectreport> effects(int what, int type = -1)
    {
        std::vector<effectreport> out;
        for(const effectreport &r : effectreports) if(r.what == what && (type < 0 || r.type == type)) out.push_back(r);
        return out;
    }
};

TEST_F(shotfx_, shotgunmarks)
{
    // Another player's shot: 20 marks at ray ends scattered here, on the
    // wall, also where the shooter's rays met bodies.
    playerent *o = remote(1, "other", "evil", vec3(3900, 2000, 2048));
    remote(2, "inway", "evil", vec3(4000, 2048, 2048));
    for(vec3 &r : rayends) r = vec3(0, 0, 0);
    shotfx(GUN_SG, vec3(3900, 2048, 2048), vec3(4096, 2048, 2048), o, false, 77, 0);
    std::vector<effectreport> marks = effects(EFFECT_DECAL, 2);
    ASSERT_EQ(marks.size(), 20u);
    for(const effectreport &m : marks)
    {
        EXPECT_NEAR(m.from.x, 4096, 0.5f);
        EXPECT_EQ(m.radius, 2);
    }
    EXPECT_EQ(effects(EFFECT_LINE, 8).size(), 20u);
    EXPECT_EQ(effects(EFFECT_SPLASH, 12).size(), 20u);
    EXPECT_EQ(soundcount(guns[GUN_SG].sound), 1);

    // One's own shot: marks only where no body was hit.
    effectreports.shrink(0);
    player1->currentgun = GUN_SG;
    fireweapon(player1, vec3(4096, 2048, 2048));
    int hitrays = 0;
    for(const hitrecord &h : pendinghits) hitrays += h.rays;
    EXPECT_GT(hitrays, 0);
    EXPECT_EQ(int(effects(EFFECT_DECAL, 2).size()), 20 - hitrays);
    EXPECT_EQ(effects(EFFECT_LINE, 8).size(), 20u);
}

TEST_F(shotfx_, flashesandlights)
{
    static const struct
    {
        int gun;
        float light;
        int fade, flashtype, flashfade;
        float flashsize;
    } cases[] =
    {
        { GUN_SG, 30, 100, 17, 200, 2.75f },
        { GUN_CG, 30, 50, 15, 100, 2.25f },
        { GUN_RIFLE, 25, 75, 17, 150, 1.25f },
        { GUN_GL, 20, 100, 16, 200, 1.5f },
        { GUN_PISTOL, 15, 100, 15, 200, 1.25f },
        { GUN_RL, 0, 0, 16, 250, 3.0f },
        { GUN_FIST, 0, 0, -1, 0, 0 },
    };
    player1->muzzle = vec3(3910, 2040, 2045);
    for(const auto &c : cases)
    {
        effectreports.shrink(0);
        shotfx(c.gun, player1->position, vec3(4096, 2048, 2048), player1, true, 0, 0);
        std::vector<effectreport> lights = effects(EFFECT_LIGHT);
        if(c.light)
        {
            ASSERT_EQ(lights.size(), 1u) << c.gun;
            EXPECT_EQ(lights[0].radius, c.light) << c.gun;
            EXPECT_EQ(lights[0].fade, c.fade) << c.gun;
            EXPECT_EQ(lights[0].flags, int(DL_FLASH));
            EXPECT_EQ(lights[0].owner, player1);
            // The muzzle of the drawn gun is where the shot starts.
            EXPECT_EQ(lights[0].from, player1->muzzle);
        }
        else EXPECT_TRUE(lights.empty()) << c.gun;
        std::vector<effectreport> flashes;
        for(const effectreport &r : effects(EFFECT_LINE)) if(r.owner == player1) flashes.push_back(r);
        if(c.flashtype < 0)
        {
            EXPECT_TRUE(flashes.empty());
            continue;
        }
        ASSERT_EQ(flashes.size(), 1u) << c.gun;
        EXPECT_EQ(flashes[0].type, c.flashtype) << c.gun;
        EXPECT_EQ(flashes[0].fade, c.flashfade) << c.gun;
        EXPECT_FLOAT_EQ(flashes[0].size, c.flashsize) << c.gun;
        EXPECT_EQ(flashes[0].from, player1->muzzle);
    }
    // Switched off, or without a drawn muzzle: neither.
    setintvar("muzzlelight", 0);
    effectreports.shrink(0);
    shotfx(GUN_PISTOL, player1->position, vec3(4096, 2048, 2048), player1, true, 0, 0);
    EXPECT_TRUE(effects(EFFECT_LIGHT).empty());
    player1->muzzle = vec3(-1, -1, -1);
    shotfx(GUN_PISTOL, player1->position, vec3(4096, 2048, 2048), player1, true, 0, 0);
    int owned = 0;
    for(const effectreport &r : effects(EFFECT_LINE)) owned += r.owner == player1;
    EXPECT_EQ(owned, 1);
}

TEST_F(shotfx_, launches)
{
    // A grenade aimed 80 away is thrown at a point 10 above.
    vec3 from(1000, 1000, 1000), aim(1080, 1000, 1000);
    player1->position = vec3(0, 0, 0);
    shotfx(GUN_GL, from, aim, player1, true, 0, 0);
    ASSERT_EQ(bouncers.length(), 1);
    EXPECT_TRUE(bouncers[0]->local);
    EXPECT_EQ(bouncers[0]->lifetime, 1500);
    vec3 want = (aim + vec3(0, 0, 10) - from).normalize() * 200;
    EXPECT_NEAR(bouncers[0]->velocity.dist(want), 0, 1e-3f);

    // Through the thrower's eyes it leaves from 16 ahead of the eye towards
    // the gun, pushed out of the thrower's body first.
    clearbouncers();
    viewcamera = player1;
    viewup = vec3(0, 0, 1);
    viewright = vec3(1, 0, 0);
    player1->position = from;
    shotfx(GUN_GL, from, aim, player1, true, 0, 0);
    ASSERT_EQ(bouncers.length(), 1);
    const bouncer &b = *bouncers[0];
    EXPECT_GT(b.position.x, from.x + player1->radius);
    vec3 gun = from + (aim + vec3(0, 0, 10) - from).normalize() * 2 - viewup + viewright * 0.8f;
    EXPECT_LT((b.position + b.muzzleoffset).dist(from + (gun - from).normalize() * 16), 1e-3f);
    EXPECT_EQ(b.offsettime, 500);
    viewcamera = nullptr;

    // Monster balls fly at half the table's speed; a player's at full.
    playerent *m = remote(4, "ogre");
    m->type = ENT_MONSTER;
    static const struct
    {
        int gun;
        float speed;
    } balls[] = { { GUN_FIREBALL, 100 }, { GUN_ICEBALL, 60 }, { GUN_SLIMEBALL, 320 } };
    for(const auto &b : balls)
    {
        clearprojectiles();
        shotfx(b.gun, m->position, m->position + vec3(100, 0, 0), m, false, 5, 0);
        ASSERT_EQ(projectiles.length(), 1);
        EXPECT_EQ(projectiles[0].speed, b.speed);
        EXPECT_EQ(projectiles[0].id, 5);
        EXPECT_EQ(projectiles[0].owner, m);
    }
    m->type = ENT_PLAYER;
    clearprojectiles();
    shotfx(GUN_RL, m->position, m->position + vec3(100, 0, 0), m, false, 5, 0);
    EXPECT_EQ(projectiles[0].speed, 320);

    // Unknown guns and shooters show and launch nothing.
    clearprojectiles();
    clearbouncers();
    effectreports.shrink(0);
    soundreports.shrink(0);
    for(int gun : { -1, int(GUN_BITE), int(GUN_BARREL), int(NUMGUNS), 1 << 30 }) shotfx(gun, from, aim, m, false, 5, 0);
    shotfx(GUN_RL, from, aim, nullptr, false, 5, 0);
    EXPECT_TRUE(projectiles.empty());
    EXPECT_TRUE(bouncers.empty());
    EXPECT_TRUE(effectreports.empty());
    EXPECT_EQ(sounds(), std::vector<int>{ guns[GUN_BITE].sound });
}

TEST_F(shotfx_, quadsound)
{
    player1->quadleft = 1000;
    static const struct
    {
        int since;
        bool quad;
    } cases[] = { { 201, true }, { 200, false }, { 5000, true } };
    for(const auto &c : cases)
    {
        soundreports.shrink(0);
        shotfx(GUN_PISTOL, player1->position, vec3(4096, 2048, 2048), player1, true, 0, gamemillis - c.since);
        EXPECT_EQ(soundcount(12), c.quad ? 1 : 0) << c.since;
        EXPECT_EQ(soundcount(guns[GUN_PISTOL].sound), 1);
    }
    // Without quad damage: never.
    player1->quadleft = 0;
    soundreports.shrink(0);
    shotfx(GUN_PISTOL, player1->position, vec3(4096, 2048, 2048), player1, true, 0, 0);
    EXPECT_EQ(soundcount(12), 0);
    // A running fist loop plays none.
    player1->quadleft = 1000;
    player1->attackloopsound = 66;
    soundreports.shrink(0);
    shotfx(GUN_FIST, player1->position, vec3(4096, 2048, 2048), player1, true, 0, 0);
    EXPECT_EQ(soundcount(12), 0);
    player1->attackloopsound = player1->attackloopchannel = -1;
}

TEST_F(shotfx_, muzzleorigin)
{
    playerent *o = remote(1, "other", "evil", vec3(100, 100, 100));
    o->yaw = 0;
    o->pitch = 0;
    // The drawn gun's muzzle when known.
    o->muzzle = vec3(1, 2, 3);
    EXPECT_EQ(muzzleorigin(GUN_RL, o->position, vec3(200, 200, 200), o), vec3(1, 2, 3));
    // Seen from outside: ahead by twice the radius, at the gun's height, to the right.
    o->muzzle = vec3(-1, -1, -1);
    vec3 front, right;
    anglestodir(0, 0, 1, 0, front);
    anglestodir(0, 0, 0, -1, right);
    vec3 want = o->position + front * (2 * o->radius) + right * (0.5f * o->radius) +
                vec3(0, 0, (o->aboveeye + o->eyeheight) * 0.75f - o->eyeheight);
    EXPECT_LT(muzzleorigin(GUN_RL, o->position, vec3(0, 0, 0), o).dist(want), 1e-4f);
    o->type = ENT_MONSTER;
    EXPECT_LT(muzzleorigin(GUN_RL, o->position, vec3(0, 0, 0), o).dist(o->position + front * o->radius), 1e-4f);
    o->type = ENT_PLAYER;

    // Through the local player's eyes: 2 along the shot, below and right by
    // the camera's vectors.
    viewcamera = player1;
    viewup = vec3(0, 0, 1);
    viewright = vec3(1, 0, 0);
    vec3 from = player1->position, to = from + vec3(0, 10, 0);
    EXPECT_LT(muzzleorigin(GUN_CG, from, to, player1).dist(from + vec3(0.8f, 2, -1)), 1e-4f);
    setintvar("hudgun", 0);
    EXPECT_LT(muzzleorigin(GUN_CG, from, to, player1).dist(from + vec3(0, 2, -0.8f)), 1e-4f);
}

TEST_F(shotfx_, followingthegun)
{
    playerent *o = remote(1, "other", "evil", vec3(3000, 2048, 2048));
    o->yaw = 270; // facing +x, towards the wall
    o->pitch = 0;
    o->currentgun = o->lastshotgun = GUN_CG;
    vec3 start(1, 1, 1), end(11, 1, 1), origin, fporigin;
    // No muzzle yet: left alone.
    followmuzzle(o, start, end);
    EXPECT_EQ(start, vec3(1, 1, 1));
    o->muzzle = vec3(3002, 2046, 2047);
    followmuzzle(o, start, end);
    EXPECT_EQ(start, o->muzzle);
    vec3 dir;
    anglestodir(o->yaw, o->pitch, 1, 0, dir);
    EXPECT_LT(end.dist(o->position + dir * 10), 1e-3f);
    // A long streak is cut at the wall.
    start = vec3(0, 0, 0);
    end = vec3(5000, 0, 0);
    followmuzzle(o, start, end);
    EXPECT_NEAR(end.x, 4096, 0.5f);
    // Another gun in hand: no longer follows.
    o->currentgun = GUN_RIFLE;
    start = vec3(1, 1, 1);
    followmuzzle(o, start, end);
    EXPECT_EQ(start, vec3(1, 1, 1));
    o->currentgun = GUN_CG;
    followmuzzlelight(o, origin, fporigin);
    EXPECT_EQ(origin, o->muzzle);
    EXPECT_EQ(fporigin, o->muzzle);
    player1->muzzle = vec3(3, 3, 3);
    player1->currentgun = player1->lastshotgun = GUN_CG;
    followmuzzlelight(player1, origin, fporigin);
    EXPECT_EQ(origin, vec3(3, 3, 3));
    EXPECT_EQ(fporigin, player1->position + vec3(0, 0, 2));
    // A body that is no player is not followed.
    physbody other;
    origin = vec3(9, 9, 9);
    followmuzzlelight(&other, origin, fporigin);
    EXPECT_EQ(origin, vec3(9, 9, 9));
}
} // namespace

namespace
{
// A muzzle light owned by the shooter follows its drawn gun each frame and
// goes with the shooter's lights.
TEST_F(shotfx_, muzzlelightmoveswithitsgun)
{
    int savedpath = renderpath, savedmax = maxdynlights, savedtmus = maxtmus;
    renderpath = RENDER_GLSL;
    maxdynlights = 3;
    viewcamera = player1;
    dynlights.shrink(0);
    player1->muzzle = vec3(3910, 2040, 2045);
    adddynamiclight(player1->muzzle, 30, vec3(1, 0.75f, 0.5f), 100, 100, DL_FLASH, 0, vec3(0, 0, 0), player1);
    ASSERT_EQ(dynlights.length(), 1);
    player1->muzzle = vec3(3920, 2050, 2046);
    tickdynlights();
    ASSERT_EQ(dynlights.length(), 1);
    EXPECT_EQ(dynlights[0].origin, vec3(3920, 2050, 2046));
    EXPECT_FLOAT_EQ(dynlights[0].liveradius, 30);
    removetrackeddynlights(player1);
    EXPECT_EQ(dynlights.length(), 0);
    renderpath = savedpath;
    maxdynlights = savedmax;
    maxtmus = savedtmus;
}
} // namespace
