// The HUD's logic without drawing: the ammo rows from their commands, the
// status bar's numbers and icons, the crosshair's choice and colour, and the
// screen left above the HUD.
#include "gamefixture.h"

#include "engine/view/view.h"

namespace
{
struct hud : gamefixture
{
    void SetUp() override
    {
        gamefixture::SetUp();
        for(int &a : player1->ammo) a = 0;
        player1->health = 100;
        player1->armour = 0;
        player1->quadleft = 0;
        player1->shotwait = 0;
        cursorworldpos = vec3(300, 100, 100);
    }
    void TearDown() override
    {
        evalint("ammohudup 2 3 5; ammohuddown 4 1 6; ammohudcycle");
        player1->shotwait = 0;
        player1->health = 100;
        gamefixture::TearDown();
    }
    static std::vector<int> row(const int *r, int n) { return std::vector<int>(r, r + n); }
    // The shown ammo icons as (icon, x, y).
    static std::vector<std::vector<float>> ammoicons()
    {
        growarray<hudicon> icons;
        ammorowslayout(player1, icons);
        std::vector<std::vector<float>> out;
        for(const hudicon &i : icons)
        {
            EXPECT_EQ(i.size, 120);
            out.push_back({ float(i.icon), i.x, i.y });
        }
        return out;
    }
    struct crosshair
    {
        int slot;
        float r, g, b;
    };
    static crosshair choose()
    {
        crosshair c = { 0, 1, 1, 1 };
        c.slot = choosecrosshair(c.r, c.g, c.b);
        return c;
    }
};

TEST_F(hud, ammorowcommands)
{
    EXPECT_EQ(row(ammorowupper, 3), std::vector<int>({ 2, 3, 5 }));
    EXPECT_EQ(row(ammorowlower, 3), std::vector<int>({ 4, 1, 6 }));
    EXPECT_EQ(row(ammorowcycle, 7), std::vector<int>(7, -1));
    evalint("ammohudup RL junk");
    EXPECT_EQ(row(ammorowupper, 3), std::vector<int>({ 3, -1, -1 }));
    evalint("ammohuddown (+ 1 5) cg gl pi");
    EXPECT_EQ(row(ammorowlower, 3), std::vector<int>({ 6, 2, 5 }));
    evalint("ammohudcycle 0 1 2 3 4 5 6 7 8");
    EXPECT_EQ(row(ammorowcycle, 7), std::vector<int>({ 0, 1, 2, 3, 4, 5, 6 }));
    evalint("ammohudcycle");
    EXPECT_EQ(row(ammorowcycle, 7), std::vector<int>(7, -1));
}

TEST_F(hud, ammorowsshowotherloadedguns)
{
    // The default rows, holding the chaingun with rockets beside it.
    player1->currentgun = GUN_CG;
    player1->ammo[GUN_CG] = 20;
    player1->ammo[GUN_RL] = 5;
    EXPECT_EQ(ammoicons(), std::vector<std::vector<float>>({ { 7, 3584, 5292 } }));
    // The lower row runs upwards from its last entry; hidden entries leave no gap.
    player1->ammo[GUN_SG] = 10;
    player1->ammo[GUN_PISTOL] = 40;
    player1->ammo[GUN_GL] = 1;
    EXPECT_EQ(ammoicons(), std::vector<std::vector<float>>(
                               { { 7, 3584, 5292 }, { 9, 3584, 5412 }, { 10, 3080, 5532 }, { 5, 3080, 5412 } }));
}

TEST_F(hud, cyclerowfollowsthelastmentionofthecurrentgun)
{
    evalint("ammohudup; ammohuddown; ammohudcycle SG CG RL SG RI");
    player1->currentgun = GUN_SG;
    for(int gun : { GUN_SG, GUN_CG, GUN_RL, GUN_RIFLE }) player1->ammo[gun] = 5;
    // Three shown, centred on 3392: right to left the guns after the
    // second SG, wrapping round.
    EXPECT_EQ(ammoicons(), std::vector<std::vector<float>>(
                               { { 8, 3452, 5160 }, { 6, 3332, 5160 }, { 7, 3212, 5160 } }));
    // No mention of the current gun: the whole list from its start, a gun
    // named twice shown twice.
    player1->currentgun = GUN_PISTOL;
    player1->ammo[GUN_PISTOL] = 5;
    EXPECT_EQ(ammoicons(), std::vector<std::vector<float>>({ { 5, 3572, 5160 }, { 6, 3452, 5160 }, { 7, 3332, 5160 },
                                                             { 5, 3212, 5160 }, { 8, 3092, 5160 } }));
}

TEST_F(hud, statusbar)
{
    growarray<hudnumber> numbers;
    growarray<hudicon> icons;
    auto shown = [&]()
    {
        statusbarlayout(player1, numbers, icons);
        std::vector<std::vector<int>> out;
        for(const hudnumber &n : numbers) out.push_back({ n.value, n.x, n.y });
        for(const hudicon &i : icons) out.push_back({ i.icon, int(i.x), int(i.y), int(i.size) });
        return out;
    };
    player1->currentgun = GUN_CG;
    player1->ammo[GUN_CG] = 20;
    EXPECT_EQ(shown(), std::vector<std::vector<int>>(
                           { { 100, 90, 822 }, { 20, 580, 822 }, { 3, 20, 1650, 120 }, { 6, 1000, 1650, 120 } }));
    player1->armour = 50;
    player1->armourkind = 2;
    player1->quadleft = 1000;
    EXPECT_EQ(shown(), std::vector<std::vector<int>>({ { 100, 90, 822 }, { 50, 335, 822 }, { 20, 580, 822 },
                                                       { 3, 20, 1650, 120 }, { 2, 510, 1650, 120 },
                                                       { 6, 1000, 1650, 120 }, { 11, 1490, 1650, 120 } }));
    // A gun past the players' own has no icon (its cell is the quad's).
    player1->currentgun = GUN_FIREBALL;
    statusbarlayout(player1, numbers, icons);
    for(const hudicon &i : icons) EXPECT_NE(i.x, 1000);
    // Dead: health 0 and the health icon alone.
    player1->state = CS_DEAD;
    player1->health = 40;
    EXPECT_EQ(shown(), std::vector<std::vector<int>>({ { 0, 90, 822 }, { 3, 20, 1650, 120 } }));
}

TEST_F(hud, crosshairchoiceandtint)
{
    // Spectating without a target, or dead: none.
    player1->state = CS_SPECTATOR;
    EXPECT_EQ(choose().slot, -1);
    player1->state = CS_DEAD;
    EXPECT_EQ(choose().slot, -1);
    // Editing, spawning or lagged: the plain crosshair, the colour untouched.
    for(int state : { CS_EDITING, CS_SPAWNING, CS_LAGGED })
    {
        player1->state = state;
        player1->health = 10;
        crosshair c = choose();
        EXPECT_EQ(c.slot, 0);
        EXPECT_EQ(c.r + c.g + c.b, 3);
    }
    player1->state = CS_ALIVE;
    static const struct
    {
        int health, shotwait;
        float r, g, b;
    } cases[] = {
        { 100, 0, 1, 1, 1 }, { 51, 0, 1, 1, 1 }, { 50, 0, 1, 0.5f, 0 }, { 30, 0, 1, 0.5f, 0 },
        { 25, 0, 1, 0, 0 }, { 1, 0, 1, 0, 0 }, { 100, 500, 0.5f, 0.5f, 0.5f }, { 30, 500, 0.5f, 0.25f, 0 },
    };
    for(const auto &t : cases)
    {
        player1->health = t.health;
        player1->shotwait = t.shotwait;
        crosshair c = choose();
        EXPECT_EQ(c.slot, 0);
        EXPECT_EQ(std::vector<float>({ c.r, c.g, c.b }), std::vector<float>({ t.r, t.g, t.b })) << t.health;
    }
    player1->shotwait = 0;
    // No tint in insta modes nor in coop edit.
    for(int mode : { 1, 3 })
    {
        currentmode = mode;
        crosshair c = choose();
        EXPECT_EQ(c.r + c.g + c.b, 3) << mode;
    }
    currentmode = 0;
    // A recent hit: the hit crosshair, tinted; after hitcrosshair ms, gone.
    player1->health = 25;
    lasthittime = gamemillis - 424;
    crosshair c = choose();
    EXPECT_EQ(c.slot, 2);
    EXPECT_EQ(std::vector<float>({ c.r, c.g, c.b }), std::vector<float>({ 1, 0, 0 }));
    lasthittime = gamemillis - 425;
    EXPECT_EQ(choose().slot, 0);
    lasthittime = 0;
}

TEST_F(hud, teammatecrosshair)
{
    // A player of our team between us and the point under the crosshair.
    playerent *mate = remote(3, "mate", "good");
    player1->health = 25;
    currentmode = 2;
    crosshair c = choose();
    EXPECT_EQ(c.slot, 1);
    EXPECT_EQ(std::vector<float>({ c.r, c.g, c.b }), std::vector<float>({ 0, 0, 1 }));
    player1->shotwait = 100;
    c = choose();
    EXPECT_EQ(std::vector<float>({ c.r, c.g, c.b }), std::vector<float>({ 0, 0, 0.5f }));
    player1->shotwait = 0;
    // Not a teammate: another team, a mode without teams, or teamcrosshair off.
    copytext(mate->team, "evil", sizeof(mate->team));
    EXPECT_EQ(choose().slot, 0);
    copytext(mate->team, "good", sizeof(mate->team));
    currentmode = 0;
    EXPECT_EQ(choose().slot, 0);
    currentmode = 2;
    setintvar("teamcrosshair", 0);
    EXPECT_EQ(choose().slot, 0);
    setintvar("teamcrosshair", 1);
    // Out of the line of aim.
    mate->position = vec3(200, 300, 100);
    EXPECT_EQ(choose().slot, 0);
}

TEST_F(hud, spectatorsseethefollowedplayer)
{
    playerent *target = remote(3, "target");
    player1->state = CS_SPECTATOR;
    EXPECT_EQ(abovehudfraction(), 1);
    followcn = 3;
    EXPECT_FLOAT_EQ(abovehudfraction(), 11 / 12.0f);
    target->health = 20;
    crosshair c = choose();
    EXPECT_EQ(c.slot, 0);
    EXPECT_EQ(std::vector<float>({ c.r, c.g, c.b }), std::vector<float>({ 1, 0, 0 }));
    target->state = CS_EDITING;
    EXPECT_EQ(abovehudfraction(), 1);
    target->state = CS_DEAD;
    EXPECT_EQ(choose().slot, -1);
    followcn = -1;
    player1->state = CS_EDITING;
    EXPECT_EQ(abovehudfraction(), 1);
    player1->state = CS_ALIVE;
    EXPECT_FLOAT_EQ(abovehudfraction(), 11 / 12.0f);
}
} // namespace
