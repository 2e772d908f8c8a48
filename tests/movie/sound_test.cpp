// The sound rules on SDL's dummy audio driver: unregistered sounds, the
// per-frame limit, radius, use limits, moving a playing sound, map entities,
// map sound entities deleted, retyped or replaced while they play, music
// errors, and the positional-audio block.
#include "moviehelpers.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "game/client/client.h"
#include "engine/world/world.h"
#include "engine/editor/editor.h"
#include "engine/map/map.h"
#include "foundation/random.h"

#include <SDL/SDL.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>

namespace {

// The listener of the fixture's tests. SetUp resets it and points viewcamera at it, so a test
// moves the listener by writing camera.position, and the pointer stays valid because the object is
// static.
static dynent camera;

struct soundfixture : ::testing::Test
{
    static void SetUpTestSuite()
    {
        // The samples are read from the source tree.
        ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
        // The last argument 0 keeps a driver that the environment already names; the dummy one is
        // only the default.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
        initsound();
        ASSERT_FALSE(nosound);
    }
    static void TearDownTestSuite()
    {
        // Sounds are freed while SDL's audio is still up, since SDL_Quit shuts down the subsystem
        // they belong to.
        freesounds();
        SDL_Quit();
    }
    void SetUp() override
    {
        // Channels left playing by the test before would be counted by numsoundchannels and
        // channelsinuse.
        haltallsounds();
        camera = dynent();
        viewcamera = &camera;
        mainmenu = 0;
        // A frame of its own: the per-frame limit counts the sounds of the last start time.
        static int clock = 0;
        // Each test starts 100000 ms after the start of the one before. The tests step the clock
        // by 10 ms, and the longest, with 600 steps, adds 6000 ms, so no test reaches the time of
        // the next.
        elapsedmillis = clock += 100000;
        // Set again for every test because some change the limit. The volumes and distances
        // expected in the rules table hold for a radius of 340 and a sound volume of 255.
        setintvar("maxsoundsatonce", 7);
        setintvar("maxsoundradius", 340);
        setintvar("soundvol", 255);
        clearconsole();
    }
    void TearDown() override { viewcamera = nullptr; }

    // Searches every console line still held, so a test that expects a message to be absent has to
    // call clearconsole first or see older output.
    static bool printed(const char *text)
    {
        for(int i = 0; i < numconsolelines(); i++) if(strstr(getconsoleline(i).text, text)) return true;
        return false;
    }
    // Registers a sample at volume 255 through the script command, whose result is the number that
    // startsound takes.
    static int registered(const char *name) { return evalint((std::string("registersound ") + name + " 255").c_str()); }
};

// One rule per row: the sound, where it plays and what the start gives.
TEST_F(soundfixture, rules)
{
    int loop = registered("weapon/fistidle");
    struct
    {
        const char *what;
        int sound;
        bool positioned;
        float distance;
        int maxatonce;
        int expectchannel;  // 1: a channel, 0: refused
        int expectvolume;   // -1: not checked
        const char *message;
    } rows[] = {
        { "unregistered", 9999, false, 0, 7, 0, -1, "unregistered sound: 9999" },
        { "no position, full volume", loop, false, 0, 7, 1, 128, nullptr },
        { "beyond 1.5 x the radius", loop, true, 600, 7, 0, -1, nullptr },
        { "just inside: plays, silent", loop, true, 500, 7, 1, 0, nullptr },
        { "half the radius", loop, true, 170, 7, 1, 64, nullptr },
    };
    for(auto &r : rows)
    {
        SCOPED_TRACE(r.what);
        clearconsole();
        // A frame of its own for each row, so that the per-frame limit never decides the result.
        elapsedmillis += 10;
        setintvar("maxsoundsatonce", r.maxatonce);
        vec3 at(r.distance, 0, 0);
        int chan = startsound(r.sound, r.positioned ? &at : nullptr, -1, 0, -1);
        EXPECT_EQ(chan >= 0, r.expectchannel == 1);
        if(r.message) { EXPECT_TRUE(printed(r.message)); }
        int volume = 0, pan = 0;
        bool inuse = false;
        // Refused rows have no channel to ask about, and rows with -1 leave the volume open.
        if(chan >= 0 && r.expectvolume >= 0)
        {
            ASSERT_TRUE(soundchannelinfo(chan, volume, pan, inuse));
            EXPECT_TRUE(inuse);
            EXPECT_EQ(volume, r.expectvolume);
        }
        haltallsounds();
    }
}

TEST_F(soundfixture, eighthsoundinoneframe)
{
    int loop = registered("weapon/fistattack");
    // With a limit of 7 the eighth start at the same elapsedmillis gives -1. A limit of 0 means no
    // limit, so the eighth plays as well.
    for(int limit : { 7, 0 })
    {
        SCOPED_TRACE(limit);
        setintvar("maxsoundsatonce", limit);
        elapsedmillis += 10;
        for(int i = 0; i < 7; i++) EXPECT_GE(startsound(loop, nullptr, -1, 0, -1), 0) << i;
        int eighth = startsound(loop, nullptr, -1, 0, -1);
        if(limit) EXPECT_EQ(eighth, -1);
        else EXPECT_GE(eighth, 0);
        // The next frame starts counting again.
        elapsedmillis += 10;
        EXPECT_GE(startsound(loop, nullptr, -1, 0, -1), 0);
        haltallsounds();
    }
}

// The last number of mapsound is the use limit: 0 allows one playing use at a time, -1 any number.
// The second start of the limited sound fails while the first still plays.
TEST_F(soundfixture, mapsoundwithmaxuseszeroplaysonce)
{
    int limited = evalint("mapsound world/platform 255 0");
    int unlimited = evalint("mapsound world/platform 255 -1");
    EXPECT_GE(startsound(limited, nullptr, -1, SND_MAP, -1), 0);
    // A new frame, so the refusal that follows comes from the use limit and not from the per-frame
    // limit.
    elapsedmillis += 10;
    EXPECT_EQ(startsound(limited, nullptr, -1, SND_MAP, -1), -1);
    EXPECT_GE(startsound(unlimited, nullptr, -1, SND_MAP, -1), 0);
    EXPECT_GE(startsound(unlimited, nullptr, -1, SND_MAP, -1), 0);
    resetmapsounds();
    // The number was valid before resetmapsounds emptied the list; now it names no map sound and
    // the start is refused.
    EXPECT_EQ(startsound(limited, nullptr, -1, SND_MAP, -1), -1);
}

TEST_F(soundfixture, achannelplayingthesoundismoved)
{
    int loop = registered("weapon/fistidle");
    vec3 left(100, 0, 0), right(-100, 0, 0);
    int chan = startsound(loop, &left, -1, 0, -1);
    ASSERT_GE(chan, 0);
    int volume, leftpan, rightpan;
    bool inuse;
    ASSERT_TRUE(soundchannelinfo(chan, volume, leftpan, inuse));
    // Remembered to show that the second startsound, which is handed the playing channel as its
    // last argument, adds no channel record.
    int channels = numsoundchannels();
    // Moved, not started again: same channel, no new record.
    EXPECT_EQ(startsound(loop, &right, -1, 0, -1, 0, chan), chan);
    // The new position is turned into volume and pan by the update, so the pan is read only after
    // it.
    updatesounds();
    EXPECT_EQ(numsoundchannels(), channels);
    ASSERT_TRUE(soundchannelinfo(chan, volume, rightpan, inuse));
    EXPECT_NE(leftpan, rightpan);
    // Pan runs from 0 to 255, and positions at x = 100 and x = -100 mirror each other: a pan of p
    // on one side must be 255 - p on the other.
    EXPECT_EQ(leftpan + rightpan, 255); // mirrored about the middle
    // A registration after the start keeps the channel's slot valid.
    for(int i = 0; i < 40; i++) registered("player/jump");
    // The forty registrations may move the growing list of sounds in memory. The channel must
    // still find its sample name afterwards.
    EXPECT_STREQ(soundchannelsample(chan), "weapon/fistidle");
    // The first stop finds the sound on that channel and succeeds; the second finds nothing left
    // to stop and says so.
    EXPECT_TRUE(stopsound(loop, chan));
    EXPECT_FALSE(stopsound(loop, chan));
}

TEST_F(soundfixture, mapentitiesstartandstopwiththecamera)
{
    evalint("mapsound world/platform 255 -1");
    worldentity e;
    e.type = ET_SOUND;
    // attr1 is the number of the map sound and attr2 its radius. At 50 units the camera is inside
    // the radius of 100; moved to x = 500 it is 450 away and the sound must stop.
    e.attr1 = 0;
    e.attr2 = 100;
    e.o = vec3(50, 0, 0);
    // The list keeps a pointer to this local variable, so it has to be emptied before the test
    // returns.
    mapentities().add(&e);
    updatesounds();
    EXPECT_TRUE(e.soundplaying);
    camera.position = vec3(500, 0, 0);
    updatesounds();
    EXPECT_FALSE(e.soundplaying);
    camera.position = vec3(0, 0, 0);
    updatesounds();
    EXPECT_TRUE(e.soundplaying);
    // Dropping the map sounds must also reset the flag in the entity, or it would count as playing
    // with no channel behind it.
    resetmapsounds();
    EXPECT_FALSE(e.soundplaying);
    mapentities().clear();
}

// Counts the channels that are playing, where numsoundchannels gives the number of records. A
// record whose channel has stopped can remain, so the inuse flag decides.
static int channelsinuse()
{
    int count = 0;
    for(int i = 0; i < numsoundchannels(); i++)
    {
        int volume, pan;
        bool inuse = false;
        if(soundchannelinfo(i, volume, pan, inuse) && inuse) count++;
    }
    return count;
}

// A sound entity made in the editor plays; deleting, retyping or replacing
// its record stops the loop, and the channel never reads the record after it
// is freed (a new entity in the emptied slot frees it).
TEST_F(soundfixture, soundentitiesstopwhendeletedretypedorreplaced)
{
    createlocalplayer();
    // Player and camera share this point, so the new entity with its radius of 100 is within
    // earshot.
    player1->position = vec3(512, 512, 600);
    struct
    {
        const char *what;
        // How the case ends the sound entity. The first two use the editor's commands on the
        // entity just made; the third writes a light straight into slot 0, where the sound
        // entity's record is.
        void (*end)();
    } cases[] = {
        { "deleted", [] { evalint("delent"); } },
        { "retyped", [] { evalint("enttype light"); } },
        { "record replaced", [] { int index = 0; addmapentity(false, player1->position, ET_LIGHT, 0, 0, 0, 0, 0, index); } },
    };
    for(auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        // A blank map for each case, so that the new entity is the only one and sits in slot 0.
        ASSERT_TRUE(blankmap(10, true, nullptr, false));
        editing = 1;
        setintvar("entediting", 1);
        setintvar("entdrop", 0);
        camera.position = player1->position;
        // Registered after the map is made, and its number becomes the entity's first attribute.
        int platform = evalint("mapsound world/platform 255 -1");
        evalint(("newent sound " + std::to_string(platform) + " 100").c_str());
        ASSERT_EQ(mapentities().length(), 1);
        updatesounds();
        ASSERT_EQ(channelsinuse(), 1);
        EXPECT_TRUE(mapentities()[0]->soundplaying);

        c.end();
        // Checked before updatesounds runs: the edit itself has to stop the channel. Leaving it to
        // the next update would let the channel read a record that may already be freed.
        EXPECT_EQ(channelsinuse(), 0) << "stopped at once";
        updatesounds();
        EXPECT_EQ(channelsinuse(), 0) << "and not started again";

        // A new sound entity, in the emptied slot where there is one.
        evalint("entcancel");
        evalint(("newent sound " + std::to_string(platform) + " 100").c_str());
        updatesounds();
        EXPECT_EQ(channelsinuse(), 1);
        clearmapstate();
        editing = 0;
        setintvar("entediting", 0);
    }
    // The last sound was still playing when clearmapstate ran, so this shows that clearing the map
    // also stops its sounds.
    EXPECT_EQ(channelsinuse(), 0);
}

TEST_F(soundfixture, alternativesarechosenevenly)
{
    int three = registered("player/pain1");
    // altsound adds to the sound registered last, so these two must come before pain4 is
    // registered, or they would become its alternatives.
    evalint("altsound player/pain2 255; altsound player/pain3 255");
    int one = registered("player/pain4");
    // A fixed seed makes the choices the same in every run, so the counts below cannot fail by
    // chance.
    seedrandom(5489);
    int counts[3] = { 0, 0, 0 };
    for(int i = 0; i < 300; i++)
    {
        elapsedmillis += 10;
        int chan = startsound(three);
        ASSERT_GE(chan, 0);
        const char *name = soundchannelsample(chan);
        ASSERT_TRUE(name);
        // The sample's last digit selects the counter: "player/pain2" gives '2' - '1' = 1.
        int which = name[strlen(name) - 1] - '1';
        ASSERT_TRUE(which >= 0 && which < 3) << name;
        counts[which]++;
        haltallsounds();
        elapsedmillis += 10;
        chan = startsound(one);
        ASSERT_GE(chan, 0);
        EXPECT_STREQ(soundchannelsample(chan), "player/pain4");
        haltallsounds();
    }
    // An even choice gives about 100 of the 300 starts to each sample; more than 70 leaves room
    // for the spread of random numbers.
    for(int c : counts) EXPECT_GT(c, 70) << counts[0] << " " << counts[1] << " " << counts[2];
}

TEST_F(soundfixture, allchannelsbusytakesthesilentoneorrefuses)
{
    // No per-frame limit here: all channels are filled within one frame, which the default limit
    // of 7 would prevent.
    setintvar("maxsoundsatonce", 0);
    int loop = registered("weapon/fistidle");
    vec3 far(500, 0, 0);
    int silent = -1;
    for(int i = 0; i < soundchans; i++)
    {
        // The sixth sound is 500 units away, which the rules table shows to be playing at volume
        // 0. It is the one channel that may be taken over.
        int chan = startsound(loop, i == 5 ? &far : nullptr, -1, 0, -1);
        ASSERT_GE(chan, 0) << i;
        if(i == 5) silent = chan;
    }
    EXPECT_EQ(numsoundchannels(), soundchans);
    // With every channel busy the silent one is reused. After that all are audible, so one more
    // start is refused.
    EXPECT_EQ(startsound(loop, nullptr, -1, 0, -1), silent);
    EXPECT_EQ(startsound(loop, nullptr, -1, 0, -1), -1);
}

TEST_F(soundfixture, musicwithanonendscriptplaysonceandrunsit)
{
    // Gives the script variable a value first, so that reading it in the loop works before the
    // track ends.
    evalint("musicended = 0");
    ASSERT_EQ(evalint("music sounds/world/teleport.wav [musicended = 1]"), 1);
    // Waits at most 500 x 10 ms, about five seconds. updatesounds is called in each pass because
    // the end of the track is acted on there.
    for(int i = 0; i < 500 && !evalint("musicended"); i++)
    {
        SDL_Delay(10);
        updatesounds();
    }
    EXPECT_EQ(evalint("musicended"), 1);
    // Stopped by a new command: the old track's script does not run.
    evalint("musicended = 0");
    ASSERT_EQ(evalint("music sounds/world/teleport.wav [musicended = 2]"), 1);
    // Replaces the track before it ends. Its script would set 2, so the 0 expected at the end
    // shows that neither the new track nor the stop ran it.
    ASSERT_EQ(evalint("music sounds/world/teleport.wav"), 1);
    evalint("music \"\"");
    updatesounds();
    EXPECT_EQ(evalint("musicended"), 0);
}

TEST_F(soundfixture, resetsoundreopensthedevice)
{
    int loop = registered("weapon/fistidle");
    ASSERT_GE(startsound(loop, nullptr, -1, 0, -1), 0);
    evalint("resetsound");
    EXPECT_FALSE(nosound);
    // Reopening drops the channel records but keeps the registrations, so the old sound number
    // works again below.
    EXPECT_EQ(numsoundchannels(), 0);
    elapsedmillis += 10;
    EXPECT_GE(startsound(loop, nullptr, -1, 0, -1), 0) << "the sounds stay registered";
}

TEST_F(soundfixture, musicthatfailsreportsandgiveszero)
{
    EXPECT_EQ(evalint("music nosuchtrack/anywhere"), 0);
    EXPECT_TRUE(printed("could not play music: packages/nosuchtrack/anywhere"));
    clearconsole();
    setintvar("musicvol", 0);
    EXPECT_EQ(evalint("music nosuchtrack/anywhere"), 0);
    EXPECT_FALSE(printed("could not play music")) << "music off: nothing is tried";
    // SetUp does not set musicvol, so the test puts it back for the tests after it.
    setintvar("musicvol", 128);
}

TEST_F(soundfixture, missingsampleisreportedeachtime)
{
    // Registering does not load the sample, so a missing one still gets a number; the failure
    // shows at the start.
    int missing = registered("no/such/sample");
    EXPECT_EQ(startsound(missing), -1);
    EXPECT_TRUE(printed("failed to load sample: packages/sounds/no/such/sample"));
}

TEST_F(soundfixture, soundsconfigregistersloadablesamples)
{
    // Empties the lists that earlier tests filled, so that the numbers given by data/sounds.cfg
    // begin at 0. Number 70 is then the first one without a sound.
    freesounds();
    initsound();
    ASSERT_TRUE(runscriptfile("data/sounds.cfg", true));
    // The game plays sounds 0 to 69 by number.
    for(int n = 0; n < 70; n++)
    {
        elapsedmillis += 10;
        EXPECT_GE(startsound(n), 0) << "game sound " << n;
        haltallsounds();
    }
    EXPECT_FALSE(printed("failed to load sample"));
    EXPECT_FALSE(printed("unregistered sound"));
    EXPECT_EQ(startsound(70), -1);
    EXPECT_TRUE(printed("unregistered sound: 70"));
}

// --- The positional-audio block ----------------------------------------------------------------

struct sharedblock
{
    char name[64];
    int fd = -1;
    uchar *p = nullptr;
    sharedblock()
    {
        // The process id keeps test programs that run side by side apart, and O_EXCL refuses a
        // block that already exists.
        snprintf(name, sizeof(name), "/qmtestlink.%d", int(getpid()));
        fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
        // 1068 bytes: the identity starts at byte 44 and has 256 characters of 4 bytes, 44 + 1024.
        // Fresh shared memory is zero-filled, so nonzero fields were written by the game.
        if(fd >= 0 && !ftruncate(fd, 1068))
            p = static_cast<uchar *>(mmap(nullptr, 1068, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    }
    ~sharedblock()
    {
        if(p) munmap(p, 1068);
        if(fd >= 0) close(fd);
        shm_unlink(name);
    }
    // memcpy reads the bytes without breaking the aliasing rules for uchar memory.
    uint u32(int offset) const { uint v; memcpy(&v, p + offset, 4); return v; }
    float f32(int offset) const { float v; memcpy(&v, p + offset, 4); return v; }
};

TEST(positionalaudio, blockholdstheplayersplace)
{
    createlocalplayer();
    player1->position = vec3(8, 16, 24);
    player1->yaw = 0;
    player1->pitch = 0;

    // Without the block nothing attaches and nothing is written.
    setpositionalaudioname("/qmtestlink.nobody");
    openmumble();
    updatemumble();

    sharedblock block;
    ASSERT_TRUE(block.p);
    setpositionalaudioname(block.name);
    openmumble();
    updatemumble();
    EXPECT_EQ(block.u32(0), 1u);
    // The counter may already have moved on before this block was attached, so only its later
    // steps are compared exactly.
    uint tick = block.u32(4);
    EXPECT_GE(tick, 1u);
    // Three vectors from byte 8: position, front and top. The position (8, 16, 24) is divided by
    // 8, x changes sign and height becomes the second value, which gives (-1, 3, 2). With yaw 0
    // the front is (0, 0, 1) and the top (0, 1, 0).
    const float expect[9] = { -1, 3, 2, 0, 0, 1, 0, 1, 0 };
    for(int i = 0; i < 9; i++) EXPECT_NEAR(block.f32(8 + 4 * i), expect[i], 1e-6f) << "float " << i;
    const char *identity = "Quillmarrow";
    for(int i = 0; i < 256; i++) EXPECT_EQ(block.u32(44 + 4 * i), i < 11 ? uint(uchar(identity[i])) : 0u) << i;

    // Turned off and on again: detached, attached, and the tick goes on.
    setintvar("mumble", 0);
    updatemumble();
    // While switched off nothing is written, so the tick stands still. The next update after
    // switching on must add exactly one.
    EXPECT_EQ(block.u32(4), tick);
    setintvar("mumble", 1);
    player1->yaw = 90;
    updatemumble();
    EXPECT_EQ(block.u32(4), tick + 1);
    // Bytes 20 and 28 are x and z of the front vector: a yaw of 90 turns it from z to x.
    EXPECT_NEAR(block.f32(20), 1, 1e-6f);
    EXPECT_NEAR(block.f32(28), 0, 1e-6f);
    closemumble();
    setpositionalaudioname(nullptr);
}

} // namespace
