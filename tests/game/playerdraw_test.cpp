// Players as the model system receives them, through the recording test
// models: the player model table, held guns and their animations, taunts and
// the intermission, attachments, team skins, name labels, lingering
// ragdolls, the preloads after a map loads, the menu preview, and the
// first-person gun with its sway.
#include "gamefixture.h"
#include "tests/model/testformats.h"
#include "engine/model/animmodel.h"
#include "engine/model/ragdoll.h"
#include "engine/view/view.h"

#include <cmath>

namespace
{
enum { NOW = 50000 };

// One recorded draw: the model, its animation word and times, and what hung
// on its tags ("tag model anim base", model "-" for none).
struct drawn
{
    std::string model;
    int anim = 0, basetime = 0, basetime2 = 0;
    float transparency = 0;
    vec3 o;
    physbody *d = nullptr;
    std::vector<std::string> attached;
};

struct playerdraw : gamefixture
{
    std::vector<drawn> draws;
    playerent *other = nullptr;

    void SetUp() override
    {
        gamefixture::SetUp();
        usetestformats();
        modelpreviewing = true; // no view to cull against
        formats.ondraw = [this](const vec3 &) {
            const testformats::renderargs &r = formats.lastrender;
            drawn w;
            std::string line = formats.draws.back();
            w.model = line.substr(0, line.find(' '));
            w.anim = r.anim;
            w.basetime = r.basetime;
            w.basetime2 = r.basetime2;
            w.transparency = r.transparency;
            w.o = r.o;
            w.d = r.d;
            for(modelattach *a = r.attached; a && a->tag; a++)
                w.attached.push_back(std::string(a->tag) + " " + (a->name ? a->name : "-") + " " +
                                     std::to_string(a->anim) + " " + std::to_string(a->basetime));
            draws.push_back(w);
        };
        for(const char *name : { "mrfixit", "mrfixit/blue", "mrfixit/red", "inky", "inky/blue", "inky/red" })
            modeltest::folder(name, { MDL_MD5 });
        other = newclientplayer(1);
        copytext(other->name, "them", sizeof(other->name));
        copytext(other->team, "evil", sizeof(other->team));
        other->state = CS_ALIVE;
        other->playermodel = 0;
        other->lastshottime = 0;
        gamemillis = NOW;
    }
    void TearDown() override
    {
        clearragdolls();
        for(const char *v : { "testteam", "testquad", "testarmour", "teamskins", "hidedead", "playermodel",
                              "forceplayermodels", "hudgunsway", "testhudgun" })
            setintvar(v, 0);
        setintvar("ragdollmillis", 10000);
        setintvar("ragdollfade", 1000);
        setintvar("hudgunsway", 1);
        setintvar("chainsawhudgun", 1);
        setintvar("teamhudguns", 1);
        bestplayers.shrink(0);
        bestteams.shrink(0);
        modelpreviewing = false;
        droptestformats();
        gamefixture::TearDown();
    }
    // The draws of one drawplayer call.
    drawn drawone(playerent *d, int model = 0, int skin = 0, bool mainpass = true)
    {
        draws.clear();
        drawplayer(d, *findplayermodel(model), skin, 1, mainpass);
        EXPECT_EQ(draws.size(), 1u);
        return draws.empty() ? drawn() : draws[0];
    }
    static std::string attachment(const char *tag, const char *name, int anim, int base)
    {
        return std::string(tag) + " " + (name ? name : "-") + " " + std::to_string(anim) + " " + std::to_string(base);
    }
    static std::vector<effectreport> labels()
    {
        std::vector<effectreport> out;
        for(const effectreport &r : effectreports)
            if(r.what == EFFECT_LABEL) out.push_back(r);
        return out;
    }
};
}

TEST_F(playerdraw, modeltable)
{
    EXPECT_EQ(wrapplayermodel(65541), 0);
    EXPECT_EQ(wrapplayermodel(7), 2);
    EXPECT_EQ(findplayermodel(-1), nullptr);
    EXPECT_EQ(findplayermodel(5), nullptr);
    ASSERT_NE(findplayermodel(4), nullptr);
    setintvar("playermodel", 3);
    other->playermodel = 9;
    EXPECT_EQ(playermodelof(other), findplayermodel(3));
    other->playermodel = 1;
    EXPECT_EQ(playermodelof(other), findplayermodel(1));
    setintvar("forceplayermodels", 1);
    EXPECT_EQ(playermodelof(other), findplayermodel(3));
}

// Gun g is held with "hold g+1" looping (the pistol with none) and fires
// with "attack g+1" for its attack delay plus 50 ms, the held gun playing
// "vwep shoot" from the shot meanwhile.
TEST_F(playerdraw, heldgunsandattacks)
{
    const char *vweps[] = { "vwep/fist", "vwep/shotg", "vwep/chaing", "vwep/rocket", "vwep/rifle", "vwep/gl", "vwep/pistol" };
    for(int gun = 0; gun < NUMPLAYERGUNS; gun++)
    {
        SCOPED_TRACE(gun);
        other->currentgun = gun;
        other->lastshotgun = gun;
        other->lastshottime = 0;
        drawn w = drawone(other);
        int hold = gun == GUN_PISTOL ? ANIM_IDLE | ANIM_LOOP : (ANIM_HOLD1 + gun) | ANIM_LOOP;
        EXPECT_EQ(w.anim & (ANIM_INDEX | ANIM_LOOP), hold);
        ASSERT_EQ(w.attached.size(), 2u);
        EXPECT_EQ(w.attached[0], attachment("tag_weapon", vweps[gun], ANIM_VWEP_IDLE | ANIM_LOOP, 0));
        EXPECT_EQ(w.attached[1], attachment("tag_muzzle", nullptr, -1, 0));

        int delay = guns[gun].attackdelay + 50;
        other->lastshottime = NOW - delay + 1;
        w = drawone(other);
        EXPECT_EQ(w.anim & ANIM_INDEX, ANIM_ATTACK1 + gun);
        EXPECT_EQ(w.basetime, NOW - delay + 1);
        EXPECT_EQ(w.attached[0], attachment("tag_weapon", vweps[gun], ANIM_VWEP_SHOOT, NOW - delay + 1));
        other->lastshottime = NOW - delay - 1;
        w = drawone(other);
        EXPECT_EQ(w.anim & (ANIM_INDEX | ANIM_LOOP), hold);
        EXPECT_EQ(w.attached[0], attachment("tag_weapon", vweps[gun], ANIM_VWEP_IDLE | ANIM_LOOP, 0));
    }
    // A gun beyond the players' draws no held gun.
    other->currentgun = GUN_FIREBALL;
    drawn w = drawone(other);
    ASSERT_EQ(w.attached.size(), 1u);
    EXPECT_EQ(w.attached[0], attachment("tag_muzzle", nullptr, -1, 0));
}

// A taunt right after a shot with the current gun plays "vwep shoot" on
// the held gun for the taunt's 1000 ms; the intermission plays "win" or
// "lose" by the winners.
TEST_F(playerdraw, tauntsandintermission)
{
    other->currentgun = GUN_CG;
    other->lastshotgun = GUN_CG;
    other->lastshottime = NOW - 1500;
    other->lasttaunttime = NOW - 400;
    drawn w = drawone(other);
    EXPECT_EQ(w.anim & (ANIM_INDEX | ANIM_LOOP), ANIM_TAUNT);
    EXPECT_EQ(w.basetime, NOW - 400);
    EXPECT_EQ(w.attached[0], attachment("tag_weapon", "vwep/chaing", ANIM_VWEP_SHOOT, NOW - 400));
    other->lastshotgun = GUN_SG;
    w = drawone(other);
    EXPECT_EQ(w.attached[0], attachment("tag_weapon", "vwep/chaing", ANIM_VWEP_IDLE | ANIM_LOOP, 0));
    // Within the shot's own delay, or 1000 ms after the taunt: no taunt.
    other->lastshottime = NOW - 100;
    EXPECT_NE(drawone(other).anim & ANIM_INDEX, ANIM_TAUNT);
    other->lastshottime = NOW - 1500;
    other->lasttaunttime = NOW - 1000;
    EXPECT_NE(drawone(other).anim & ANIM_INDEX, ANIM_TAUNT);

    intermission = 1;
    EXPECT_EQ(drawone(other).anim & (ANIM_INDEX | ANIM_LOOP), ANIM_LOSE | ANIM_LOOP);
    bestplayers.add(other);
    EXPECT_EQ(drawone(other).anim & (ANIM_INDEX | ANIM_LOOP), ANIM_WIN | ANIM_LOOP);
    currentmode = 2; // team deathmatch: the teams decide
    ASSERT_TRUE(m_teammode(currentmode));
    EXPECT_EQ(drawone(other).anim & (ANIM_INDEX | ANIM_LOOP), ANIM_LOSE | ANIM_LOOP);
    bestteams.add("evil");
    EXPECT_EQ(drawone(other).anim & (ANIM_INDEX | ANIM_LOOP), ANIM_WIN | ANIM_LOOP);
}

// Attachments in order: gun, power-up while quad runs, the armour of the
// clamped kind, and the muzzle tag in the main pass only; none but the gun
// on a dead body.
TEST_F(playerdraw, attachments)
{
    other->currentgun = GUN_RL;
    other->quadleft = 5000;
    other->armour = 50;
    struct { int kind; const char *model; } kinds[] = { { -3, "inky/armor/blue" }, { 1, "inky/armor/green" },
                                                        { 7, "inky/armor/yellow" } };
    for(const auto &k : kinds)
    {
        other->armourkind = k.kind;
        drawn w = drawone(other, 3);
        ASSERT_EQ(w.attached.size(), 4u) << k.kind;
        EXPECT_EQ(w.attached[1], attachment("tag_powerup", "inky/quad", ANIM_POWERUP | ANIM_LOOP, 0));
        EXPECT_EQ(w.attached[2], attachment("tag_shield", k.model, ANIM_SHIELD | ANIM_LOOP, 0));
        EXPECT_EQ(w.attached[3], attachment("tag_muzzle", nullptr, -1, 0));
    }
    EXPECT_EQ(drawone(other, 3, 0, false).attached.size(), 3u);
    other->quadleft = other->armour = 0;
    EXPECT_EQ(drawone(other, 3).attached.size(), 2u);
    setintvar("testquad", 1);
    setintvar("testarmour", 1);
    EXPECT_EQ(drawone(other, 3).attached.size(), 4u);
    other->state = CS_DEAD;
    other->lastpaintime = NOW - 10;
    EXPECT_EQ(drawone(other, 3).attached.size(), 2u);
}

TEST_F(playerdraw, teamskins)
{
    EXPECT_EQ(drawone(other, 0, 0).model, "mrfixit");
    EXPECT_EQ(drawone(other, 0, 1).model, "mrfixit/blue");
    EXPECT_EQ(drawone(other, 0, 2).model, "mrfixit/red");
    setintvar("testteam", 1);
    EXPECT_EQ(drawone(other, 0, 2).model, "mrfixit");
    setintvar("testteam", 3);
    EXPECT_EQ(drawone(other, 0, 0).model, "mrfixit/red");
    setintvar("testteam", 0);

    // Who gets which skin, outside and inside team modes, with teamskins.
    playerent *friendly = newclientplayer(2);
    copytext(friendly->team, player1->team, sizeof(friendly->team));
    EXPECT_EQ(teamskinof(other), 0);
    EXPECT_EQ(teamskinof(player1), 0);
    setintvar("teamskins", 1);
    EXPECT_EQ(teamskinof(other), 2);
    EXPECT_EQ(teamskinof(friendly), 2);
    EXPECT_EQ(teamskinof(player1), 1);
    setintvar("teamskins", 0);
    currentmode = 2;
    EXPECT_EQ(teamskinof(other), 2);
    EXPECT_EQ(teamskinof(friendly), 1);
    EXPECT_EQ(teamskinof(player1), 1);
}

// The labels: green, blue or red by skin, with the health above 100; the
// whole pass draws the others, lingering bodies and the local player in
// an external view.
TEST_F(playerdraw, labelsandpass)
{
    playerent *friendly = newclientplayer(2);
    copytext(friendly->name, "pal", sizeof(friendly->name));
    copytext(friendly->team, player1->team, sizeof(friendly->team));
    friendly->state = CS_ALIVE;
    friendly->maxhealth = 150;
    playerent *spectator = newclientplayer(3);
    spectator->state = CS_SPECTATOR;
    struct { int mode, otherskin, friendskin; } rows[] = { { 0, 0x1EC850, 0x1EC850 }, { 2, 0xFF4B19, 0x6496FF } };
    for(const auto &r : rows)
    {
        SCOPED_TRACE(r.mode);
        currentmode = r.mode;
        effectreports.shrink(0);
        draws.clear();
        drawgamemodels(true);
        std::vector<effectreport> l = labels();
        ASSERT_EQ(l.size(), 2u);
        EXPECT_EQ(l[0].colour, r.otherskin);
        EXPECT_EQ(std::string(l[0].text), colouredname(other));
        EXPECT_EQ(l[0].from.z, other->position.z + other->aboveeye + 4);
        EXPECT_EQ(l[1].colour, r.friendskin);
        EXPECT_EQ(std::string(l[1].text), std::string(colouredname(friendly)) + " +50");
        EXPECT_EQ(l[1].type, 20);
        EXPECT_EQ(l[1].size, 2.0f);
        // The two others and the local player (the view is external here).
        int bodies = 0;
        for(const drawn &w : draws) bodies += w.d == other || w.d == friendly || w.d == player1;
        EXPECT_EQ(bodies, 3);
    }
    // Dead players show without a label, and not at all with hidedead.
    other->state = CS_DEAD;
    effectreports.shrink(0);
    draws.clear();
    drawgamemodels(true);
    EXPECT_EQ(labels().size(), 1u);
    setintvar("hidedead", 1);
    draws.clear();
    drawgamemodels(true);
    for(const drawn &w : draws) EXPECT_NE(w.d, other);
}

// A body kept at the respawn: opaque for ragdollmillis - ragdollfade after
// the death, fading to 0 at ragdollmillis, gone at the next update after.
TEST_F(playerdraw, lingeringragdolls)
{
    setintvar("ragdollmillis", 10000);
    setintvar("ragdollfade", 1000);
    other->state = CS_DEAD;
    other->lastpaintime = NOW;
    other->ragdoll = new ragdollstate;
    other->attackloopchannel = 3;
    keepragdoll(other);
    ASSERT_EQ(ragdolls.count, 1);
    playerent *r = ragdolls[0];
    EXPECT_EQ(other->ragdoll, nullptr);
    EXPECT_NE(r->ragdoll, nullptr);
    EXPECT_EQ(r->lastposupdate, NOW);
    EXPECT_EQ(r->attackloopchannel, -1);
    EXPECT_EQ(r->botbrain, nullptr);
    EXPECT_EQ(r->query, nullptr);
    EXPECT_STREQ(r->name, "them");
    other->attackloopchannel = -1;
    other->state = CS_SPECTATOR; // only the copy draws

    struct { int at; float opacity; } times[] = { { 0, 1 }, { 9000, 1 }, { 9500, 0.5f }, { 10000, 0 } };
    for(const auto &t : times)
    {
        gamemillis = NOW + t.at;
        draws.clear();
        drawgamemodels(true);
        bool seen = false;
        for(const drawn &w : draws)
            if(w.d == r)
            {
                seen = true;
                EXPECT_NEAR(w.transparency, t.opacity, 1e-4f) << t.at;
            }
        EXPECT_TRUE(seen) << t.at;
        moveragdolls();
        EXPECT_EQ(ragdolls.count, 1) << t.at;
    }
    gamemillis = NOW + 10001;
    moveragdolls();
    EXPECT_EQ(ragdolls.count, 0);

    // A late respawn: with a fade only the fade is left; without, nothing.
    gamemillis = NOW + 20000;
    other->state = CS_DEAD;
    other->ragdoll = new ragdollstate;
    keepragdoll(other);
    ASSERT_EQ(ragdolls.count, 1);
    EXPECT_EQ(ragdolls[0]->lastposupdate, NOW + 20000 - 9000);
    setintvar("ragdollfade", 0);
    other->ragdoll = new ragdollstate;
    keepragdoll(other);
    EXPECT_EQ(ragdolls.count, 1);
    EXPECT_NE(other->ragdoll, nullptr);
    setintvar("ragdollmillis", 0);
    gamemillis = NOW + 1;
    keepragdoll(other);
    EXPECT_EQ(ragdolls.count, 1);
    freeragdoll(other);

    // A body drawn with the own model loses its ragdoll when that changes.
    ragdolls[0]->playermodel = 7;
    player1->ragdoll = new ragdollstate;
    setintvar("playermodel", 2);
    EXPECT_EQ(ragdolls[0]->ragdoll, nullptr);
    EXPECT_EQ(player1->ragdoll, nullptr);
    clearragdolls();
    EXPECT_EQ(ragdolls.count, 0);
}

// The spawn messages keep a dead player's ragdoll before the new state.
TEST_F(playerdraw, spawnkeepsragdoll)
{
    other->state = CS_DEAD;
    other->lastpaintime = NOW - 100;
    other->ragdoll = new ragdollstate;
    // Relayed as from client 1: life 7, health, maxhealth, armour, kind, gun, ammo.
    bytes b = packer().i(msg::spawnconfirm).i(7).i(100).i(100).i(0).i(0).i(GUN_PISTOL).i(0).i(0).i(0).i(0).i(0).i(10).get();
    databuffer p(b.data(), int(b.size()));
    readmessages(1, other, p);
    EXPECT_EQ(ragdolls.count, 1);
    EXPECT_EQ(other->ragdoll, nullptr);
    EXPECT_EQ(other->state, CS_SPAWNING);
}

// Preloads: the own row's guns (blue in team modes) and models, every row in
// multiplayer.
TEST_F(playerdraw, preloads)
{
    auto made = [] {
        std::set<std::string> names;
        for(const std::string &m : formats.made) names.insert(m.substr(0, m.rfind(':')));
        return names;
    };
    setintvar("playermodel", 3);
    loadgameassets();
    loadqueuedmodels(false);
    std::set<std::string> names = made();
    for(const char *n : { "inky/hudguns/fist", "inky/hudguns/pistol", "vwep/chaing", "inky", "inky/quad",
                          "inky/armor/blue", "inky/armor/yellow" })
        EXPECT_TRUE(names.count(n)) << n;
    EXPECT_FALSE(names.count("inky/blue"));
    EXPECT_FALSE(names.count("mrfixit"));

    droptestformats();
    usetestformats();
    currentmode = 2;
    loadgameassets();
    loadqueuedmodels(false);
    names = made();
    for(const char *n : { "inky/hudguns/rifle/blue", "inky/blue", "inky/red" }) EXPECT_TRUE(names.count(n)) << n;
    EXPECT_FALSE(names.count("inky/hudguns/rifle"));
    EXPECT_FALSE(names.count("inky"));
}

TEST_F(playerdraw, preview)
{
    gamemillis = 2500;
    draws.clear();
    drawplayerpreview(4, 9, 12);
    ASSERT_EQ(draws.size(), 0u) << "captaincannon is not a listed test model";
    modeltest::folder("captaincannon/red", { MDL_MD5 });
    drawplayerpreview(4, 2, 12);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].model, "captaincannon/red");
    ASSERT_EQ(draws[0].attached.size(), 1u);
    EXPECT_EQ(draws[0].attached[0], attachment("tag_weapon", "vwep/pistol", ANIM_VWEP_IDLE | ANIM_LOOP, 0));
    EXPECT_NEAR(static_cast<dynent *>(draws[0].d)->yaw, 90, 1e-3f);
    EXPECT_NEAR(draws[0].d->position.y, 13.5f, 1e-4f);
    draws.clear();
    drawplayerpreview(5, 0, 0);
    EXPECT_TRUE(draws.empty());
}

// The first-person gun: its name with the folder and team rules, its
// animation and speed, the fist looping with its own records, and the
// sway that leaves it at the eye when off.
TEST_F(playerdraw, viewgun)
{
    textbuf name;
    struct { int mode, teamskins, teamhudguns, testteam; const char *name; } names[] = {
        { 0, 0, 1, 0, "mrfixit/hudguns/chaing" },      { 0, 0, 1, 1, "mrfixit/hudguns/chaing" },
        { 0, 0, 1, 3, "mrfixit/hudguns/chaing/red" },  { 2, 0, 1, 0, "mrfixit/hudguns/chaing/blue" },
        { 0, 1, 1, 0, "mrfixit/hudguns/chaing/blue" }, { 2, 0, 0, 2, "mrfixit/hudguns/chaing/blue" },
        { 2, 0, 0, 0, "mrfixit/hudguns/chaing" },
    };
    player1->currentgun = GUN_CG;
    for(const auto &n : names)
    {
        currentmode = n.mode;
        setintvar("teamskins", n.teamskins);
        setintvar("teamhudguns", n.teamhudguns);
        setintvar("testteam", n.testteam);
        hudgunname(player1, name);
        EXPECT_STREQ(name, n.name) << n.mode << n.teamskins << n.teamhudguns << n.testteam;
    }
    currentmode = 0;
    setintvar("teamskins", 0);
    setintvar("testteam", 0);
    setstringvar("hudgunsdir", "inky/hudguns");
    hudgunname(player1, name);
    EXPECT_STREQ(name, "inky/hudguns/chaing");
    setstringvar("hudgunsdir", "");

    modeltest::folder("mrfixit/hudguns/chaing", { MDL_MD3 });
    modeltest::folder("mrfixit/hudguns/fist", { MDL_MD3 });
    setintvar("hudgunsway", 0);
    player1->lastshotgun = GUN_CG;
    player1->lastshottime = NOW - 10;
    draws.clear();
    drawviewgun();
    ASSERT_EQ(draws.size(), 1u);
    int delay = guns[GUN_CG].attackdelay;
    EXPECT_EQ(draws[0].anim & (ANIM_INDEX | ANIM_SETSPEED | ANIM_LOOP), ANIM_GUN_SHOOT | ANIM_SETSPEED);
    EXPECT_EQ(draws[0].basetime, NOW - 10);
    EXPECT_EQ(draws[0].basetime2, int(ceilf(delay / 17.0f)));
    EXPECT_EQ(draws[0].o, player1->position);
    EXPECT_EQ(draws[0].attached.size(), 1u);
    player1->lastshottime = NOW - delay;
    draws.clear();
    drawviewgun();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].anim & (ANIM_INDEX | ANIM_LOOP), ANIM_GUN_IDLE | ANIM_LOOP);

    player1->currentgun = GUN_FIST;
    player1->lastshotgun = GUN_FIST;
    player1->lastshottime = NOW - 10;
    draws.clear();
    drawviewgun();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].anim & (ANIM_INDEX | ANIM_LOOP), ANIM_GUN_SHOOT | ANIM_LOOP);
    EXPECT_EQ(draws[0].basetime, 0);
    EXPECT_EQ(draws[0].d, &guninterp);

    setintvar("hudgun", 0);
    player1->muzzle = vec3(1, 2, 3);
    draws.clear();
    drawviewgun();
    EXPECT_TRUE(draws.empty());
    EXPECT_EQ(player1->muzzle, vec3(-1, -1, -1));
    setintvar("hudgun", 1);
}

TEST_F(playerdraw, sway)
{
    float step = swaystep;
    player1->physstate = PHYS_FLOOR;
    player1->maxspeed = 100;
    player1->velocity = vec3(0, 0, 0);
    player1->fallvelocity = vec3(0, 0, 0);
    swaydist = 0;
    swaydir = vec3(1, 0, 0);
    swayhudgun(20);
    EXPECT_NEAR(swaydir.x, 0.49f, 1e-5f);
    // Walking at full speed wraps the distance at two half cycles.
    player1->velocity = vec3(300, 0, 0);
    swaydist = 2 * step - 1;
    swaydir = vec3(0, 0, 0);
    swayhudgun(20);
    EXPECT_NEAR(swaydist, 1, 1e-4f);
    EXPECT_FLOAT_EQ(swayspeed, 100);
    EXPECT_EQ(swayfade, 1);
    // The lag follows the motion: towards +x.
    EXPECT_GT(swaydir.x, 0);
    // In the air the walk fades out.
    player1->physstate = PHYS_FALL;
    swayhudgun(100);
    EXPECT_LT(swayfade, 1);
    player1->velocity = vec3(0, 0, 0);
    player1->physstate = PHYS_FALL;
}
