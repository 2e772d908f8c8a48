// The gun table, gun names, the automatic choice and the gun commands: what
// each selects, which switches are told to the server and which refusals
// are heard.
#include "gamefixture.h"

#include <fstream>

namespace
{
// The tests set a scene with hold(), run a console command through evalint, then read the gun in
// hand, the sounds and the queued switches. Reading sounds() leaves the list as it is, but
// switches() empties the message queue, so it can be asked only once per command.
struct gunchoice : gamefixture
{
    // The local player holding gun, with ammo only in the guns listed.
    static void hold(int gun, std::initializer_list<int> loaded)
    {
        for(int &a : player1->ammo) a = 0;
        for(int g : loaded) player1->ammo[g] = 5;
        // The gun is assigned directly, without a command, so taking it up cannot itself be
        // refused for lack of ammo.
        player1->currentgun = gun;
        // Throws away what is queued so far, so switches() reports only the command under test.
        queued();
        soundreports.shrink(0);
    }
    // The guns that message 20 was queued with.
    static std::vector<int> switches()
    {
        std::vector<int> v = queued(), out;
        // The bound keeps v[++i] inside the vector when the type comes last. Stepping over the
        // field also keeps a gun number from being read as another message type. The queue { 20, 3
        // } gives { 3 }.
        for(size_t i = 0; i + 1 < v.size(); i++) if(v[i] == msg::weaponswitch) out.push_back(v[++i]);
        return out;
    }
};

TEST_F(gunchoice, thetable)
{
    // One bit per gun, so a single comparison shows both missing and surplus guns.
    int hitscan = 0;
    for(int gun = 0; gun < NUMGUNS; gun++)
    {
        const gunstats &g = guns[gun];
        EXPECT_LE(g.rays, int(MAXRAYS)) << g.name;
        // Held guns have models, the monsters' attacks and the barrel none.
        EXPECT_EQ(g.modelfolder != nullptr, gun < NUMPLAYERGUNS) << g.name;
        // A gun hits at once when it has a range but no projectile speed. The barrel has neither,
        // so its range of 0 keeps it out.
        if(!g.projectilespeed && g.range) hitscan |= 1 << gun;
    }
    EXPECT_EQ(hitscan, 1 << GUN_FIST | 1 << GUN_SG | 1 << GUN_CG | 1 << GUN_RIFLE | 1 << GUN_PISTOL | 1 << GUN_BITE);
    // Equality shows that some gun really reaches the limit checked above. It is the shotgun with
    // 20 rays, as the others have one.
    EXPECT_EQ(maxgunrays(), int(MAXRAYS));
    EXPECT_EQ(guns[GUN_SG].rays * guns[GUN_SG].damage, 200);
    EXPECT_STREQ(guns[GUN_BARREL].name, "barrel");
    EXPECT_EQ(guns[GUN_BARREL].sound, -1);
}

// A second copy of the whole gun table, so a change to any value there must be made here too. The
// rows follow the gun numbers, from the fist at 0 to the barrel at 11.
TEST_F(gunchoice, everyrowofthetable)
{
    // sound, attackdelay, damage, spread, projectilespeed, kick, range, rays, hitpush, blastradius, lifetime,
    // name, modelfolder, trailparticle
    static const gunstats rows[NUMGUNS] =
    {
        { 3, 250, 50, 0, 0, 0, 14, 1, 80, 0, 0, "fist", "fist", 0 },
        { 4, 1400, 10, 400, 0, 20, 1024, 20, 80, 0, 0, "shotgun", "shotg", 0 },
        { 5, 100, 30, 100, 0, 7, 1024, 1, 80, 0, 0, "chaingun", "chaing", 0 },
        { 6, 800, 120, 0, 320, 10, 1024, 1, 160, 40, 0, "rocketlauncher", "rocket", 0 },
        { 2, 1500, 100, 0, 0, 30, 2048, 1, 80, 0, 0, "rifle", "rifle", 0 },
        { 25, 600, 90, 0, 200, 10, 1024, 1, 250, 45, 1500, "grenadelauncher", "gl", 0 },
        { 51, 500, 35, 50, 0, 7, 1024, 1, 80, 0, 0, "pistol", "pistol", 0 },
        { 25, 200, 20, 0, 200, 1, 1024, 1, 80, 40, 0, "fireball", nullptr, 5 },
        { 48, 200, 40, 0, 120, 1, 1024, 1, 80, 40, 0, "iceball", nullptr, 6 },
        { 49, 200, 30, 0, 640, 1, 1024, 1, 80, 40, 0, "slimeball", nullptr, 7 },
        { 47, 250, 50, 0, 0, 1, 12, 1, 80, 0, 0, "bite", nullptr, 0 },
        { -1, 0, 120, 0, 0, 0, 0, 1, 80, 40, 0, "barrel", nullptr, 0 },
    };
    for(int gun = 0; gun < NUMGUNS; gun++)
    {
        SCOPED_TRACE(testing::Message() << "gun " << gun);
        const gunstats &g = guns[gun], &want = rows[gun];
        // This array, wanted and fields must list the same twelve members in the same order, as
        // the loop pairs them by index and uses fields only to name a mismatch.
        const int have[] = { g.sound, g.attackdelay, g.damage, g.spread, g.projectilespeed, g.kick, g.range, g.rays,
                             g.hitpush, g.blastradius, g.lifetime, g.trailparticle };
        const int wanted[] = { want.sound, want.attackdelay, want.damage, want.spread, want.projectilespeed, want.kick,
                               want.range, want.rays, want.hitpush, want.blastradius, want.lifetime, want.trailparticle };
        static const char *const fields[] = { "sound", "attackdelay", "damage", "spread", "projectilespeed", "kick",
                                              "range", "rays", "hitpush", "blastradius", "lifetime", "trailparticle" };
        for(int f = 0; f < 12; f++) EXPECT_EQ(have[f], wanted[f]) << fields[f];
        EXPECT_STREQ(g.name, want.name);
        // EXPECT_STREQ accepts two null pointers as equal and a null against a string as
        // different, so the guns without a model need no case of their own.
        EXPECT_STREQ(g.modelfolder, want.modelfolder);
    }
}

// Short names match in either case. Numbers are read with C prefixes, so 0x3 is 3 and 010 is 8,
// and text after the digits is dropped, so 12abc is 12. A sign or a leading blank gives -1. The
// parser does not check the range: 12 is returned though the table ends at 11, so callers must
// check before indexing.
TEST_F(gunchoice, names)
{
    static const struct
    {
        const char *name;
        int gun;
    } cases[] =
    {
        { "rl", 3 }, { "RL", 3 }, { "Rl", 3 }, { "0x3", 3 }, { "3", 3 }, { "fi", 0 }, { "PI", 6 }, { "sg", 1 },
        // Numbers of any value, octal after a leading 0.
        { "9", 9 }, { "010", 8 }, { "0", 0 }, { "12abc", 12 },
        { "", -1 }, { "R", -1 }, { "rocket", -1 }, { "-1", -1 }, { " 3", -1 }, { "\xb5", -1 },
    };
    for(const auto &c : cases) EXPECT_EQ(parsegunname(c.name), c.gun) << '"' << c.name << '"';
}

// The second argument 1 forces a gun without ammo. Sound 8 marks a switch and 15 a refusal, while
// a gun that cannot be held or named gives neither.
TEST_F(gunchoice, setweapon)
{
    static const struct
    {
        const char *cmd;
        int held, gun;
        std::vector<int> sounds;
    } cases[] =
    {
        { "setweapon rl 1", 6, 3, { 8 } },
        { "setweapon RL", 6, 3, { 8 } },
        { "setweapon 0x3", 6, 3, { 8 } },
        // Empty without force: refused and heard.
        { "setweapon sg", 6, 6, { 15 } },
        { "setweapon sg 1", 6, 1, { 8 } },
        // Only the held guns, and a name that means nothing is not even heard.
        { "setweapon 9 1", 6, 6, {} },
        { "setweapon -1 1", 6, 6, {} },
        { "setweapon xyz 1", 6, 6, {} },
        // The gun already held: no message, no switch sound.
        { "setweapon pi", 6, 6, {} },
        { "setweapon 0", 6, 0, { 8 } },
    };
    for(const auto &c : cases)
    {
        // The shotgun is left empty here, so setweapon sg tests the ammo rule, and the rocket
        // launcher is loaded, so setweapon RL succeeds without force.
        hold(c.held, { GUN_FIST, GUN_RL, GUN_PISTOL });
        evalint(c.cmd);
        EXPECT_EQ(player1->currentgun, c.gun) << c.cmd;
        EXPECT_EQ(sounds(), c.sounds) << c.cmd;
        // The server hears of a gun only when it changes, so the refused rows and the gun already
        // held must queue nothing.
        EXPECT_EQ(switches(), c.gun != c.held ? std::vector<int>{ c.gun } : std::vector<int>{}) << c.cmd;
    }
}

// The argument gives the direction, and the search wraps round the whole table. Without force,
// empty guns are skipped: from the pistol at 6 it passes 7 to 11 and the empty fist at 0, then
// stops at the shotgun at 1. With force the very next entry is taken, even one a player does not
// normally hold, so one step back from 0 gives the barrel at 11.
TEST_F(gunchoice, nextweapon)
{
    static const struct
    {
        const char *cmd;
        int held;
        std::initializer_list<int> loaded;
        int gun;
    } cases[] =
    {
        { "nextweapon 1 1", GUN_PISTOL, { GUN_PISTOL }, GUN_FIREBALL },
        { "nextweapon 1", GUN_PISTOL, { GUN_PISTOL, GUN_SG }, GUN_SG },
        { "nextweapon -1", GUN_SG, { GUN_SG, GUN_PISTOL }, GUN_PISTOL },
        { "nextweapon -1 1", GUN_FIST, {}, GUN_BARREL },
        { "nextweapon 1", GUN_CG, { GUN_CG, GUN_RL, GUN_RIFLE }, GUN_RL },
        // Nothing else loaded: the gun stays and the refusal is heard.
        { "nextweapon -1", GUN_CG, { GUN_CG }, GUN_CG },
        { "nextweapon 1", GUN_CG, {}, GUN_CG },
    };
    for(const auto &c : cases)
    {
        hold(c.held, c.loaded);
        evalint(c.cmd);
        EXPECT_EQ(player1->currentgun, c.gun) << c.cmd << " from " << c.held;
        EXPECT_EQ(sounds(), std::vector<int>{ c.gun == c.held ? 15 : 8 }) << c.cmd << " from " << c.held;
    }
}

// The arguments are tried in order, passing over the held gun, empty guns and names that mean
// nothing. With RL in hand, weapon RL CG skips RL and takes a loaded CG. If none fits, or none is
// given, the automatic choice decides. It prefers the shotgun to the pistol and the chaingun to
// the rocket launcher, and falls back on the fist even when that has no ammo.
TEST_F(gunchoice, weaponandtheautomaticchoice)
{
    static const struct
    {
        const char *cmd;
        int held;
        std::initializer_list<int> loaded;
        int gun;
    } cases[] =
    {
        { "weapon RL CG", GUN_RL, { GUN_RL, GUN_CG }, GUN_CG },
        // The chaingun is empty: the automatic choice, never the gun held.
        { "weapon RL CG", GUN_RL, { GUN_RL }, GUN_FIST },
        { "weapon RL CG", GUN_RL, { GUN_RL, GUN_SG, GUN_PISTOL }, GUN_SG },
        { "weapon 3 2", GUN_PISTOL, { GUN_RL, GUN_CG }, GUN_RL },
        { "weapon 9 zz 2", GUN_PISTOL, { GUN_CG }, GUN_CG },
        { "weapon", GUN_CG, { GUN_CG, GUN_PISTOL }, GUN_PISTOL },
        { "weapon", GUN_PISTOL, { GUN_GL, GUN_RIFLE, GUN_SG }, GUN_SG },
        { "weapon", GUN_SG, { GUN_GL, GUN_RIFLE, GUN_SG }, GUN_RIFLE },
        { "weapon", GUN_FIST, { GUN_CG, GUN_RL }, GUN_CG },
        { "weapon", GUN_CG, { GUN_CG, GUN_RL }, GUN_RL },
    };
    for(const auto &c : cases)
    {
        hold(c.held, c.loaded);
        evalint(c.cmd);
        EXPECT_EQ(player1->currentgun, c.gun) << c.cmd << " from " << c.held;
    }
    // Seven arguments that all fail are heard.
    hold(GUN_PISTOL, { GUN_PISTOL });
    // Each pi names the gun already held, so none is taken. Unlike the two-argument rows above, a
    // full list does not go on to the automatic choice, or the fist would be in hand afterwards.
    evalint("weapon pi pi pi pi pi pi pi");
    EXPECT_EQ(player1->currentgun, GUN_PISTOL);
    EXPECT_EQ(sounds(), std::vector<int>{ 15 });
    EXPECT_TRUE(switches().empty());
    // The automatic choice of a fist-only player keeps the fist quietly.
    hold(GUN_FIST, { GUN_FIST });
    // Called directly rather than through a command, to show that the function itself is silent
    // when it finds nothing better.
    autoswitchgun(player1);
    EXPECT_TRUE(sounds().empty());
    EXPECT_TRUE(switches().empty());
}

// The search starts after the held gun's place in the list and wraps: holding GL, the list RL GL
// leads back to RL. A gun outside the list starts at the front. Any loaded gun in the table will
// do, even the fireball, but 99 and unknown names are passed over.
TEST_F(gunchoice, cycleweapon)
{
    static const struct
    {
        const char *cmd;
        int held;
        std::initializer_list<int> loaded;
        int gun, sound;
    } cases[] =
    {
        { "cycleweapon RL GL", GUN_RIFLE, { GUN_RL, GUN_GL }, GUN_RL, 8 },
        { "cycleweapon RL GL", GUN_RIFLE, { GUN_GL }, GUN_GL, 8 },
        { "cycleweapon RL GL", GUN_GL, { GUN_RL, GUN_GL }, GUN_RL, 8 },
        { "cycleweapon RL GL", GUN_RL, { GUN_RL, GUN_GL }, GUN_GL, 8 },
        { "cycleweapon 7 1", GUN_PISTOL, { GUN_FIREBALL }, GUN_FIREBALL, 8 },
        // Only the held gun is loaded: it is taken again, silently.
        { "cycleweapon RL GL", GUN_GL, { GUN_GL }, GUN_GL, -1 },
        { "cycleweapon RL GL", GUN_PISTOL, {}, GUN_PISTOL, 15 },
        { "cycleweapon xx 99", GUN_PISTOL, { GUN_RL }, GUN_PISTOL, 15 },
    };
    for(const auto &c : cases)
    {
        hold(c.held, c.loaded);
        evalint(c.cmd);
        EXPECT_EQ(player1->currentgun, c.gun) << c.cmd << " from " << c.held;
        // A sound of -1 in a row means that nothing may be heard, so it is compared with an empty
        // list.
        EXPECT_EQ(sounds(), c.sound < 0 ? std::vector<int>{} : std::vector<int>{ c.sound }) << c.cmd << " from " << c.held;
    }
}

// For a living player every one of these commands would switch guns or sound a refusal, so silence
// and an unchanged gun show that the state alone stopped them.
TEST_F(gunchoice, onlythelivingchoose)
{
    for(const char *cmd : { "setweapon rl 1", "nextweapon 1 1", "weapon RL", "cycleweapon RL", "weapon pi pi pi pi pi pi pi" })
    {
        hold(GUN_PISTOL, { GUN_RL, GUN_PISTOL });
        // Set after hold(), which changes ammo and gun but leaves the state alone, so it has to be
        // repeated for no later step in the loop.
        player1->state = CS_DEAD;
        evalint(cmd);
        EXPECT_EQ(player1->currentgun, GUN_PISTOL) << cmd;
        EXPECT_TRUE(sounds().empty()) << cmd;
        EXPECT_TRUE(switches().empty()) << cmd;
    }
    player1->state = CS_ALIVE;
    player1->currentgun = GUN_RIFLE;
    EXPECT_EQ(evalint("getweapon"), GUN_RIFLE);
}

TEST_F(gunchoice, keysevenselectsthefist)
{
    // The default binding of key 7 asks for a gun the command accepts.
    std::ifstream defaults(QM_SOURCE_DIR "/data/defaults.cfg");
    std::string line, action;
    // The prefix is 8 characters long, so the action starts at index 8 and runs to the first
    // closing bracket. If several lines bind the key, the last one counts.
    while(std::getline(defaults, line))
        if(!line.compare(0, 8, "bind 7 [")) action = line.substr(8, line.find(']') - 8);
    // Also fails when the file cannot be opened, since the loop then never runs.
    ASSERT_FALSE(action.empty());
    // The pistol is in hand and the fist loaded, so the check can pass only if the bound action
    // really switches.
    hold(GUN_PISTOL, { GUN_FIST, GUN_PISTOL });
    evalint(action.c_str());
    EXPECT_EQ(player1->currentgun, GUN_FIST);
}
} // namespace
