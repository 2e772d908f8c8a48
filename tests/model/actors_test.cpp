// Players and monsters as drawn: the animation word, base time, flags and
// transparency their state and times choose, their ragdolls kept or freed,
// and one actor through a recording test model.
#include "tests/model/testformats.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/model/animmodel.h"
#include "engine/model/ragdoll.h"
#include "engine/platform/platform.h"
#include "engine/view/view.h"

namespace
{
// The clock every test stands at: SetUp puts gamemillis here, so NOW - 500 reads as "500 ms ago"
// and the limits below can be tested to the millisecond.
enum { NOW = 10000 };
// Moves an animation with its flags into the secondary field of the word, beside the primary one.
int sec(int anim) { return anim << ANIM_SECONDARY; }
// The secondary half expected nearly everywhere: an idle loop. In the table only the row that
// holds something while running has another.
const int IDLESEC = (ANIM_IDLE | ANIM_LOOP) << ANIM_SECONDARY;
// What a player other than the local one is drawn with. The local player goes without the three
// culling flags.
const int OTHERPLAYER = MDL_CULL_VFC | MDL_CULL_OCCLUDED | MDL_CULL_QUERY | MDL_LIGHT | MDL_FULLBRIGHT | MDL_DYNSHADOW;
// Differs from OTHERPLAYER in one place: culled by distance, where players are fully bright.
const int MONSTER = MDL_CULL_VFC | MDL_CULL_OCCLUDED | MDL_CULL_QUERY | MDL_LIGHT | MDL_CULL_DIST | MDL_DYNSHADOW;

struct actors : modeltest
{
    void SetUp() override
    {
        modeltest::SetUp();
        // Set after the base class's SetUp, so that NOW is the time the test body sees.
        gamemillis = NOW;
    }
    void TearDown() override
    {
        // These variables and modelpreviewing are global and outlive a test. They are reset here
        // as well as in the tests, because a failed ASSERT leaves the body early.
        setintvar("animoverride", 0);
        setintvar("testanims", 0);
        setintvar("testpitch", 0);
        modelpreviewing = false;
        modeltest::TearDown();
    }
};
}

// Each row gives chooseactordrawing one actor and its times, then compares the four results.
// Neighbouring rows often differ by one millisecond or one sign to pin down a limit.
TEST_F(actors, animationtable)
{
    struct row
    {
        // Printed with a failure, since all rows run through the same four checks.
        const char *what;
        // As the rows use them: state 0 is alive, 1 dead, 3 lagged, 4 editing, 5 spectating; type
        // 1 is a monster; strafe 1 is left and -1 right. An airtime of 101 gives the jump, while
        // 100 still walks.
        int state, type, liquid, physstate, move, strafe, airtime;
        // In water without input, -5 sinks and 5 swims. With move set, -5 swims too.
        float fallz;
        // The sign of attack matters. A positive one plays within its delay: with 500, it shows at
        // 499 ms and is gone at 500, and monsters ignore it. A negative one plays its absolute
        // value even past the delay, until a later pain: an action 5000 ms old loses to a pain
        // 4000 ms old. For the dead, lastpain is the time of death, with dying up to 1000 ms and
        // dead from 1001.
        int hold, attack, delay, lastaction, lastpain;
        float transparency;
        // From here on the expected results. The base time is lastpain for pain and death,
        // lastaction for an attack, and 0 for idling, moving and the other states.
        int anim, basetime, flags;
        // A lagged actor is drawn at 0.3 at most: 1 becomes 0.3, but 0.2 stays 0.2. An actor alive
        // keeps what it was given.
        float drawntransparency;
    } rows[] = {
        { "dead 500 ms", 1, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, NOW - 500, 1,
          ANIM_DYING | ANIM_NOPITCH | IDLESEC, NOW - 500, OTHERPLAYER, 1 },
        { "dead 1000 ms", 1, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, NOW - 1000, 1,
          ANIM_DYING | ANIM_NOPITCH | IDLESEC, NOW - 1000, OTHERPLAYER, 1 },
        { "dead 1001 ms", 1, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, NOW - 1001, 1,
          ANIM_DEAD | ANIM_LOOP | ANIM_NOPITCH | IDLESEC, NOW - 1001, OTHERPLAYER, 1 },
        { "hit 100 ms ago while attacking", 0, 0, 0, 4, 0, 0, 0, 0, 0, ANIM_ATTACK1, 500, NOW - 50, NOW - 100, 1,
          ANIM_PAIN | IDLESEC, NOW - 100, OTHERPLAYER, 1 },
        { "hit 300 ms ago", 0, 0, 0, 4, 0, 0, 0, 0, 0, ANIM_ATTACK1, 500, NOW - 50, NOW - 300, 1,
          ANIM_ATTACK1 | IDLESEC, NOW - 50, OTHERPLAYER, 1 },
        { "negative attack past its delay", 0, 0, 0, 4, 0, 0, 0, 0, 0, -((ANIM_ATTACK1 + 1) | ANIM_LOOP), 100, NOW - 5000,
          NOW - 9000, 1, (ANIM_ATTACK1 + 1) | ANIM_LOOP | IDLESEC, NOW - 5000, OTHERPLAYER, 1 },
        { "negative attack older than the pain", 0, 0, 0, 4, 0, 0, 0, 0, 0, -(ANIM_ATTACK1 + 1), 100, NOW - 5000, NOW - 4000, 1,
          ANIM_IDLE | ANIM_LOOP | IDLESEC, 0, OTHERPLAYER, 1 },
        { "positive attack in its delay", 0, 0, 0, 4, 0, 0, 0, 0, 0, (ANIM_ATTACK1 + 2), 500, NOW - 499, 0, 1,
          (ANIM_ATTACK1 + 2) | IDLESEC, NOW - 499, OTHERPLAYER, 1 },
        { "positive attack past its delay", 0, 0, 0, 4, 0, 0, 0, 0, 0, (ANIM_ATTACK1 + 2), 500, NOW - 500, 0, 1,
          ANIM_IDLE | ANIM_LOOP | IDLESEC, 0, OTHERPLAYER, 1 },
        { "monster never plays a positive attack", 0, 1, 0, 4, 0, 0, 0, 0, 0, (ANIM_ATTACK1 + 2), 500, NOW - 10, 0, 1,
          ANIM_IDLE | ANIM_LOOP | IDLESEC, 0, MONSTER, 1 },
        { "monster plays a negative attack", 0, 1, 0, 4, 0, 0, 0, 0, 0, -(ANIM_ATTACK1 + 2), 500, NOW - 10, 0, 1,
          (ANIM_ATTACK1 + 2) | IDLESEC, NOW - 10, MONSTER, 1 },
        { "sinking without input", 0, 0, 4, 1, 0, 0, 0, -5, 0, 0, 0, 0, 0, 1,
          ANIM_SINK | ANIM_LOOP | IDLESEC, 0, OTHERPLAYER, 1 },
        { "rising in water", 0, 0, 4, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 1,
          ANIM_SWIM | ANIM_LOOP | IDLESEC, 0, OTHERPLAYER, 1 },
        { "swimming", 0, 0, 4, 1, 1, 0, 0, -5, 0, 0, 0, 0, 0, 1, ANIM_SWIM | ANIM_LOOP | IDLESEC, 0, OTHERPLAYER, 1 },
        { "wading on the floor walks", 0, 0, 4, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1,
          ANIM_FORWARD | ANIM_LOOP | IDLESEC, 0, OTHERPLAYER, 1 },
        { "in the air", 0, 0, 0, 1, 1, 0, 101, 0, 0, 0, 0, 0, 0, 1, ANIM_JUMP | ANIM_END | IDLESEC, 0, OTHERPLAYER, 1 },
        { "just left the ground", 0, 0, 0, 1, 1, 0, 100, 0, 0, 0, 0, 0, 0, 1,
          ANIM_FORWARD | ANIM_LOOP | IDLESEC, 0, OTHERPLAYER, 1 },
        { "holding while running", 0, 0, 0, 4, 1, 1, 0, 0, (ANIM_HOLD1 + 1) | ANIM_LOOP, 0, 0, 0, 0, 1,
          (ANIM_HOLD1 + 1) | ANIM_LOOP | sec(ANIM_FORWARD | ANIM_LOOP), 0, OTHERPLAYER, 1 },
        { "strafing left", 0, 0, 0, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, ANIM_LEFT | ANIM_LOOP | IDLESEC, 0, OTHERPLAYER, 1 },
        { "strafing right", 0, 0, 0, 4, 0, -1, 0, 0, 0, 0, 0, 0, 0, 1, ANIM_RIGHT | ANIM_LOOP | IDLESEC, 0, OTHERPLAYER, 1 },
        { "backing away", 0, 0, 0, 4, -1, 0, 0, 0, 0, 0, 0, 0, 0, 1,
          ANIM_BACKWARD | ANIM_LOOP | IDLESEC, 0, OTHERPLAYER, 1 },
        { "editing", 4, 0, 0, 4, 1, 0, 0, 0, 0, 0, 0, 0, NOW, 1, ANIM_EDIT | ANIM_LOOP | IDLESEC, 0, OTHERPLAYER, 1 },
        { "spectating", 5, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, ANIM_EDIT | ANIM_LOOP | IDLESEC, 0, OTHERPLAYER, 1 },
        { "lagged", 3, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, ANIM_LAG | ANIM_LOOP | IDLESEC, 0,
          OTHERPLAYER & ~MDL_DYNSHADOW, 0.3f },
        { "lagged and faint", 3, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.2f, ANIM_LAG | ANIM_LOOP | IDLESEC, 0,
          OTHERPLAYER & ~MDL_DYNSHADOW, 0.2f },
        { "faint and alive", 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, ANIM_IDLE | ANIM_LOOP | IDLESEC, 0, OTHERPLAYER,
          0.5f },
    };
    for(const row &r : rows)
    {
        // A new actor for each row, so nothing set by one row reaches the next.
        dynent d;
        d.state = uint8_t(r.state);
        d.type = uint8_t(r.type);
        d.liquid = r.liquid;
        d.physstate = uint8_t(r.physstate);
        d.move = int8_t(r.move);
        d.strafe = int8_t(r.strafe);
        d.airtime = r.airtime;
        d.fallvelocity.z = r.fallz;
        // The last argument forbids ragdolls, so the dead rows expect plain animations without
        // ANIM_RAGDOLL.
        actordrawing a = chooseactordrawing(&d, r.hold, r.attack, r.delay, r.lastaction, r.lastpain, r.transparency, false);
        // Both words are also printed in hex, where the primary, secondary and flag bits can be
        // told apart.
        EXPECT_EQ(a.anim, r.anim) << r.what << std::hex << " 0x" << a.anim << " 0x" << r.anim;
        EXPECT_EQ(a.basetime, r.basetime) << r.what;
        EXPECT_EQ(a.flags, r.flags) << r.what << std::hex << " 0x" << a.flags;
        EXPECT_EQ(a.transparency, r.drawntransparency) << r.what;
    }
}

TEST_F(actors, overridesandpreview)
{
    dynent d;
    d.state = 1; // dead: the override wins over every state
    // A positive override is the animation's own number, played as a loop; 21 must come out as
    // ANIM_PAIN.
    setintvar("animoverride", 21);
    actordrawing a = chooseactordrawing(&d, 0, 0, 0, 0, NOW - 10, 1, false);
    EXPECT_EQ(a.anim, ANIM_PAIN | ANIM_LOOP | IDLESEC);
    // The pain 10 ms ago would have given NOW - 10; an override ignores the actor's times.
    EXPECT_EQ(a.basetime, 0);
    // A negative override fills the primary field with 0xff, without the loop flag, and leaves the
    // secondary idle alone.
    setintvar("animoverride", -1);
    a = chooseactordrawing(&d, 0, 0, 0, 0, NOW - 10, 1, false);
    EXPECT_EQ(a.anim, 0xff | IDLESEC);
    setintvar("animoverride", 0);

    // A picture in a menu: no culling, no query, no moving blob, no light
    // sampling; what stays is the full brightness of players.
    modelpreviewing = true;
    d.state = 0;
    EXPECT_EQ(chooseactordrawing(&d, 0, 0, 0, 0, 0, 1, false).flags, 0);
    d.type = ENT_MONSTER;
    EXPECT_EQ(chooseactordrawing(&d, 0, 0, 0, 0, 0, 1, false).flags, 0);
    modelpreviewing = false;
}

TEST_F(actors, localplayerandplace)
{
    createlocalplayer();
    dynent *local = static_cast<dynent *>(localplayer());
    ASSERT_NE(local, nullptr);
    // The local player is shared with other tests, so its fields are put back at the end.
    dynent saved = *local;
    local->state = 0;
    local->type = ENT_PLAYER;
    local->position = vec3(10, 20, 30);
    local->yaw = 45;
    local->pitch = 12;
    local->liquid = 0;
    local->airtime = 0;
    local->move = local->strafe = 0;
    actordrawing a = chooseactordrawing(local, 0, 0, 0, 0, 0, 1, false);
    // No culling and no occlusion query for the local player, unlike OTHERPLAYER.
    EXPECT_EQ(a.flags, MDL_LIGHT | MDL_FULLBRIGHT | MDL_DYNSHADOW);
    // The model is turned by 90 degrees from the actor's yaw: 45 + 90 = 135.
    EXPECT_EQ(a.yaw, 135);
    EXPECT_EQ(a.pitch, 12);
    // An actor's position is at its eyes, and the model is placed at its feet, eyeheight lower.
    EXPECT_EQ(a.pos.z, 30 - local->eyeheight);
    setintvar("testanims", 1);
    setintvar("testpitch", -30);
    a = chooseactordrawing(local, 0, 0, 0, 0, 0, 1, false);
    // With testanims on, the yaw is a fixed 0 in place of 135, and testpitch replaces the actor's
    // own 12.
    EXPECT_EQ(a.yaw, 0);
    EXPECT_EQ(a.pitch, -30);
    // Only the local player is turned and tilted for testing.
    dynent other;
    other.yaw = 45;
    other.pitch = 12;
    a = chooseactordrawing(&other, 0, 0, 0, 0, 0, 1, false);
    EXPECT_EQ(a.yaw, 135);
    EXPECT_EQ(a.pitch, 12);
    setintvar("testanims", 0);
    setintvar("testpitch", 0);

    // renderactor hands the choice to the model.
    folder("actor", { MDL_MD2 });
    renderactor(local, "actor", nullptr, 0, 0, 0, 0, NOW - 100, 1, false);
    // Without a draw, lastrender would hold nothing from this call, so the checks below would mean
    // nothing.
    ASSERT_FALSE(formats.draws.empty());
    // ANIM_FULLBRIGHT is not part of what chooseactordrawing returns; it joins the word on the way
    // to the model.
    EXPECT_EQ(formats.lastrender.anim, ANIM_PAIN | IDLESEC | ANIM_FULLBRIGHT);
    EXPECT_EQ(formats.lastrender.basetime, NOW - 100);
    EXPECT_EQ(formats.lastrender.yaw, 135);
    EXPECT_EQ(formats.lastrender.o.z, 30 - local->eyeheight);
    EXPECT_EQ(formats.lastrender.d, local);
    *local = saved;
}

TEST_F(actors, ragdolls)
{
    dynent d;
    d.state = 1;
    // Dead without a ragdoll, ragdolls allowed: this render makes one.
    actordrawing a = chooseactordrawing(&d, 0, 0, 0, 0, NOW - 50, 1, true);
    // ANIM_RAGDOLL marks the render that is to make the ragdoll. It is absent once one exists, as
    // the next case shows.
    EXPECT_EQ(a.anim, ANIM_DYING | ANIM_NOPITCH | ANIM_RAGDOLL | IDLESEC);
    // The culling and query flags are left out for this render only; with a ragdoll present, the
    // flags are OTHERPLAYER again.
    EXPECT_EQ(a.flags, MDL_LIGHT | MDL_FULLBRIGHT | MDL_DYNSHADOW);
    EXPECT_EQ(a.basetime, NOW - 50);

    // A ragdoll made since the death stays; an older one is dropped.
    d.ragdoll = new ragdollstate;
    // Exactly the time of death, the oldest a ragdoll may be and still be kept.
    d.ragdoll->millis = NOW - 50;
    a = chooseactordrawing(&d, 0, 0, 0, 0, NOW - 50, 1, true);
    EXPECT_NE(d.ragdoll, nullptr);
    EXPECT_EQ(a.anim, ANIM_DYING | ANIM_NOPITCH | IDLESEC);
    EXPECT_EQ(a.flags, OTHERPLAYER);
    // One millisecond before the death, so it belongs to an earlier one.
    d.ragdoll->millis = NOW - 51;
    a = chooseactordrawing(&d, 0, 0, 0, 0, NOW - 50, 1, true);
    // The choice itself deletes the ragdoll and clears the pointer, so a caller must not hold on
    // to it across the call.
    EXPECT_EQ(d.ragdoll, nullptr);
    // With the old one gone, the same call asks for a new one.
    EXPECT_TRUE(a.anim & ANIM_RAGDOLL);

    // Without ragdolls allowed, or alive again, a ragdoll is freed.
    struct { int state; bool allowed; } drops[] = { { 1, false }, { 0, true } };
    for(const auto &r : drops)
    {
        d.state = uint8_t(r.state);
        d.ragdoll = new ragdollstate;
        // Later than the death at NOW - 50, so age cannot be why it is dropped; only the state or
        // the missing permission can.
        d.ragdoll->millis = NOW;
        chooseactordrawing(&d, 0, 0, 0, 0, NOW - 50, 1, r.allowed);
        EXPECT_EQ(d.ragdoll, nullptr) << r.state << " " << r.allowed;
    }
}
