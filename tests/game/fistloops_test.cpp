// The fist's looping sounds on SDL's dummy audio driver with the game's
// sound list: the idle loop while the fist is held, the attack loop from
// the first punch until 300 ms after the last, and the idle loop again.
#include "gamefixture.h"
#include "engine/sound/sound.h"

#include <SDL/SDL.h>
#include <unistd.h>

namespace
{
struct fistloops : gamefixture
{
    static void SetUpTestSuite()
    {
        // The samples are read from the source tree.
        ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
        initsound();
        ASSERT_FALSE(nosound);
        ASSERT_TRUE(runscriptfile("data/sounds.cfg", false));
    }
    static void TearDownTestSuite()
    {
        freesounds();
        SDL_Quit();
    }
    void SetUp() override
    {
        gamefixture::SetUp();
        setintvar("soundvol", 255);
        setintvar("maxsoundsatonce", 0);
        player1->currentgun = GUN_FIST;
        player1->attackheld = true;
        player1->shotwait = 0;
        player1->lastshottime = 0;
        player1->attackloopsound = player1->attackloopchannel = player1->idleloopsound = player1->idleloopchannel = -1;
    }
    void TearDown() override
    {
        haltallsounds();
        setintvar("chainsawhudgun", 1);
        gamefixture::TearDown();
    }
    static void frame(int ms)
    {
        gamemillis += ms;
        updateattacksounds(player1, true);
    }
    static bool startedloop(int sound, int radius)
    {
        for(const soundreport &s : soundreports) if(s.sound == sound && s.looped && s.radius == radius && !s.positioned) return true;
        return false;
    }
};

TEST_F(fistloops, idleattackandidleagain)
{
    frame(10);
    EXPECT_EQ(player1->idleloopsound, 67);
    EXPECT_GE(player1->idleloopchannel, 0);
    EXPECT_TRUE(startedloop(67, 50));
    // Kept, not started again.
    soundreports.shrink(0);
    frame(10);
    EXPECT_EQ(player1->idleloopsound, 67);
    EXPECT_TRUE(soundreports.empty());

    // The first punch switches to the attack loop.
    fireweapon(player1, player1->position + vec3(10, 0, 0));
    EXPECT_EQ(player1->attackloopsound, 66);
    EXPECT_GE(player1->attackloopchannel, 0);
    EXPECT_EQ(player1->idleloopsound, -1);
    EXPECT_TRUE(startedloop(66, 0));
    int lastpunch = gamemillis;
    for(int i = 0; i < 3; i++)
    {
        frame(90);
        EXPECT_EQ(player1->attackloopsound, 66);
        EXPECT_EQ(player1->idleloopsound, -1);
    }
    // A punch within the loop keeps it on its channel and plays no punch.
    soundreports.shrink(0);
    int chan = player1->attackloopchannel;
    fireweapon(player1, player1->position + vec3(10, 0, 0));
    EXPECT_GT(gamemillis, lastpunch);
    lastpunch = gamemillis;
    EXPECT_EQ(player1->attackloopchannel, chan);
    EXPECT_EQ(soundcount(guns[GUN_FIST].sound), 0);
    frame(299);
    EXPECT_EQ(player1->attackloopsound, 66);
    // 300 ms after the last punch it stops, and the idle loop returns.
    frame(1);
    EXPECT_EQ(gamemillis - lastpunch, 300);
    EXPECT_EQ(player1->attackloopsound, -1);
    EXPECT_EQ(player1->attackloopchannel, -1);
    EXPECT_EQ(player1->idleloopsound, 67);

    // Another gun in hand, or the setting off: no idle loop.
    player1->currentgun = GUN_PISTOL;
    frame(10);
    EXPECT_EQ(player1->idleloopsound, -1);
    player1->currentgun = GUN_FIST;
    setintvar("chainsawhudgun", 0);
    frame(10);
    EXPECT_EQ(player1->idleloopsound, -1);
    // Then a punch is an ordinary sound.
    soundreports.shrink(0);
    player1->shotwait = 0;
    fireweapon(player1, player1->position + vec3(10, 0, 0));
    EXPECT_EQ(player1->attackloopsound, -1);
    EXPECT_EQ(sounds(), std::vector<int>{ guns[GUN_FIST].sound });
}

// The session's end resets the player: a loop it held stops with it, on
// the menu as in the next game.
TEST_F(fistloops, aloopendswiththesession)
{
    for(bool attacking : { false, true })
    {
        SCOPED_TRACE(attacking ? "attack loop" : "idle loop");
        player1->cn = 0;
        player1->state = CS_ALIVE;
        player1->currentgun = GUN_FIST;
        player1->attackheld = true;
        player1->shotwait = player1->lastshottime = 0;
        frame(10);
        if(attacking) fireweapon(player1, player1->position + vec3(10, 0, 0));
        int chan = attacking ? player1->attackloopchannel : player1->idleloopchannel;
        ASSERT_GE(chan, 0);
        int volume, pan;
        bool inuse = false;
        ASSERT_TRUE(soundchannelinfo(chan, volume, pan, inuse));
        EXPECT_TRUE(inuse);
        clearsessionstate(false);
        EXPECT_EQ(player1->idleloopchannel, -1);
        EXPECT_EQ(player1->attackloopchannel, -1);
        ASSERT_TRUE(soundchannelinfo(chan, volume, pan, inuse));
        EXPECT_FALSE(inuse);
        startsession(true);
    }
}
} // namespace
