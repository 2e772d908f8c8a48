// The small hooks the engine calls in the game: the sounds and messages of
// jumps, landings and liquids, the mode's answers to the loading screen and
// the radar, the command-line hook, and what entering edit mode clears.
#include "gamefixture.h"
#include "game/bots/bots.h"
#include "worldbuilder.h"

#include "engine/world/world.h"

#include <cstring>

namespace
{
struct hooks : gamefixture
{
    void TearDown() override
    {
        setintvar("showmodeinfo", 1);
        gamefixture::TearDown();
    }
    // One event, and the sounds and messages it gave.
    struct heard
    {
        std::vector<int> sounds, positioned, messages;
    };
    static heard event(physbody *body, int floorlevel, int liquidlevel, int material)
    {
        soundreports.shrink(0);
        queued();
        physicsevent(body, true, floorlevel, liquidlevel, material);
        heard h;
        for(const soundreport &s : soundreports)
        {
            h.sounds.push_back(s.sound);
            h.positioned.push_back(s.positioned ? 1 : 0);
        }
        h.messages = queued();
        return h;
    }
};

TEST_F(hooks, jumpsandlandingsareheardfromthebodiesthisclientruns)
{
    // A landing of the local player: sound 1 without position, and the
    // others hear it through one message 6.
    heard h = event(player1, -1, 0, 0);
    EXPECT_EQ(h.sounds, std::vector<int>({ 1 }));
    EXPECT_EQ(h.positioned, std::vector<int>({ 0 }));
    EXPECT_EQ(h.messages, std::vector<int>({ msg::soundcue, 1 }));
    h = event(player1, 1, 0, 0);
    EXPECT_EQ(h.sounds, std::vector<int>({ 0 }));
    EXPECT_EQ(h.messages, std::vector<int>({ msg::soundcue, 0 }));

    // Another client's human: its own client sends the sound.
    playerent *other = remote(3, "other");
    h = event(other, -1, 0, 0);
    EXPECT_TRUE(h.sounds.empty());
    EXPECT_TRUE(h.messages.empty());

    // A bot this client runs speaks for itself, at its place.
    playerent *bot = remote(130, "bot");
    botbrain brain;
    bot->botbrain = &brain;
    h = event(bot, -1, 0, 0);
    bot->botbrain = nullptr;
    EXPECT_EQ(h.sounds, std::vector<int>({ 1 }));
    EXPECT_EQ(h.positioned, std::vector<int>({ 1 }));
    EXPECT_EQ(h.messages, std::vector<int>({ msg::botsource, 130, msg::soundcue, 1 }));

    // A monster is heard where it is; a movable object and a bare body
    // that is no player of ours make no sound.
    dynent monster, box;
    monster.type = ENT_MONSTER;
    box.type = ENT_MOVABLE;
    h = event(&monster, 1, 0, 0);
    EXPECT_EQ(h.sounds, std::vector<int>({ 0 }));
    EXPECT_EQ(h.positioned, std::vector<int>({ 1 }));
    EXPECT_TRUE(h.messages.empty());
    physbody stranger;
    for(physbody *b : { static_cast<physbody *>(&box), &stranger })
    {
        h = event(b, -1, 0, 0);
        EXPECT_TRUE(h.sounds.empty());
        EXPECT_TRUE(h.messages.empty());
    }
}

TEST_F(hooks, liquidsplashandlavasounds)
{
    playerent *other = remote(3, "other");
    dynent box;
    box.type = ENT_MOVABLE;
    static const struct
    {
        int liquidlevel, material, sound; // -1: no sound
    } cases[] = {
        { -1, MAT_WATER, 27 }, { 1, MAT_WATER, 28 }, { -1, MAT_LAVA, -1 }, { 1, MAT_LAVA, 65 },
    };
    for(const auto &c : cases)
    {
        for(physbody *b : { static_cast<physbody *>(player1), static_cast<physbody *>(other), static_cast<physbody *>(&box) })
        {
            heard h = event(b, 0, c.liquidlevel, c.material);
            EXPECT_TRUE(h.messages.empty());
            if(c.sound < 0 || b == &box)
            {
                EXPECT_TRUE(h.sounds.empty()) << c.liquidlevel << " " << c.material;
                continue;
            }
            EXPECT_EQ(h.sounds, std::vector<int>({ c.sound })) << c.liquidlevel << " " << c.material;
            EXPECT_EQ(h.positioned, std::vector<int>({ b == player1 ? 0 : 1 }));
        }
    }
}

TEST_F(hooks, modeanswers)
{
    EXPECT_FALSE(parseclientarg("-x"));
    EXPECT_FALSE(parseclientarg(""));
    for(int mode = STARTMODE - 1; mode <= STARTMODE + NUMMODES; mode++)
    {
        currentmode = mode;
        EXPECT_EQ(wantsminimap(), m_ctf(mode) || m_capture(mode) || m_collect(mode)) << mode;
        EXPECT_EQ(modeinfotext(), modedescriptionof(mode)) << mode;
    }
    currentmode = INVALIDMODE;
    EXPECT_FALSE(wantsminimap());
    EXPECT_EQ(modeinfotext(), nullptr);
    currentmode = 0;
    ASSERT_NE(modeinfotext(), nullptr);
    EXPECT_TRUE(strstr(modeinfotext(), "Free For All"));
    setintvar("showmodeinfo", 0);
    EXPECT_EQ(modeinfotext(), nullptr);
    // No mode object, nothing kept free beside the console.
    EXPECT_EQ(modeconsoleclip(800, 600), 0);
}

TEST_F(hooks, enteringeditmodeclearswhatfliesandinclassicspthelevel)
{
    ASSERT_TRUE(worldbuilt("world 10"));
    clearmapentities();
    for(int mode : { 0, -3 })
    {
        currentmode = mode;
        worldentity &door = addent(ET_MAPMODEL, vec3(600, 500, 500), 0, 0, 12);
        door.trigstate = 4;
        clearprojectiles();
        clearbouncers();
        launchprojectile(vec3(100, 100, 100), vec3(300, 100, 100), 160, false, 1, player1, GUN_RL);
        launchbouncer(vec3(100, 100, 100), vec3(300, 100, 100), false, 2, player1, BNC_GRENADE, 1000, 200, nullptr);
        ASSERT_EQ(projectiles.length(), 1);
        ASSERT_EQ(bouncers.length(), 1);
        prepareedit();
        EXPECT_TRUE(projectiles.empty()) << mode;
        EXPECT_TRUE(bouncers.empty()) << mode;
        EXPECT_EQ(door.trigstate, mode == -3 ? 0 : 4) << mode;
        EXPECT_EQ(monstercount(), 0);
        EXPECT_EQ(movablecount(), 0);
        clearmapentities();
    }
}
} // namespace
