// Triggerable map models under an injected game clock, and teleports and
// jump pads with their lockouts, scripts and messages.
#include "gamefixture.h"
#include "worldbuilder.h"
#include "engine/physics/physics.h"
#include "engine/world/world.h"

namespace
{
// Both words are seeded with -1, so a result of -1 means mapmodelanim left them alone, which is
// how the tests recognise a model without a trigger animation.
int mapmodelanimword(const worldentity &e, int *basetime = nullptr)
{
    int anim = -1, base = -1;
    mapmodelanim(e, anim, base);
    if(basetime) *basetime = base;
    return anim;
}

// Nothing runs between the calls of a test: each helper moves gamemillis by hand, places the
// player if needed and runs checktriggers once. A threshold can therefore be tested to the
// millisecond, as in wait(999) followed by wait(1).
struct triggers : gamefixture
{
    void SetUp() override
    {
        gamefixture::SetUp();
        ASSERT_TRUE(worldbuilt("world 10"));
        // With the list emptied, the first entity a test adds has index 0; the relayed teleport
        // test depends on that.
        clearmapentities();
        resetentcache();
        player1->position = vec3(500, 500, 514);
        player1->radius = 4;
        player1->lastpickuptype = -1;
        player1->lastpickuptime = 0;
        // Starting far from 0 keeps stamped times apart from a trigtime of 0, which marks a model
        // as armed.
        gamemillis = 100000;
    }
    void TearDown() override
    {
        resetentcache();
        clearmapentities();
        // Script aliases set through evalint are emptied here, since a later test with the same
        // tag, such as the other one using tag 7, would otherwise run them.
        evalint("level_trigger_7 = []; can_teleport_3 = []");
        gamefixture::TearDown();
    }
    static int indexof(const worldentity &e)
    {
        for(int i = 0; i < mapentities().length(); i++) if(mapentities()[i] == &e) return i;
        return -1;
    }
    // A triggerable model of that type (and tag) 100 units east of the player's feet.
    static worldentity &door(int type, int tag = 0) { return addent(ET_MAPMODEL, feet() + vec3(100, 0, 0), 0, 0, type, tag); }
    static vec3 feet() { return vec3(500, 500, 500); }
    // The player steps to the model, or well away from it, and the game time moves on.
    static void stepto(const worldentity &e, int ms = 10)
    {
        // The clock moves before the check, so a trigger fired here is stamped with the new time.
        // An entity's origin is at floor level and a body's position at its eyes, hence the added
        // eyeheight.
        gamemillis += ms;
        player1->position = e.o + vec3(0, 0, player1->eyeheight);
        checktriggers();
    }
    // The start point is 100 units from an unmoved door, well beyond the rearming distance of 16,
    // so this also rearms a model that can be rearmed.
    static void stepaway(int ms = 10)
    {
        gamemillis += ms;
        player1->position = feet() + vec3(0, 0, player1->eyeheight);
        checktriggers();
    }
    // The player stays where he is, so a model he stands on is still being touched while the time
    // passes.
    static void wait(int ms)
    {
        gamemillis += ms;
        checktriggers();
    }
};

TEST_F(triggers, plaintriggerfiresonce)
{
    worldentity &e = door(1);
    stepto(e);
    EXPECT_EQ(e.trigstate, 1);
    wait(999);
    EXPECT_EQ(e.trigstate, 1);
    wait(1);
    EXPECT_EQ(e.trigstate, 0);
    // A state of 0 alone does not mean ready: the trigtime left behind is what blocks the next
    // touch.
    EXPECT_NE(e.trigtime, 0);
    // Without rearm, autoreset or lock it is never armed again.
    stepaway();
    stepto(e);
    EXPECT_EQ(e.trigstate, 0);
}

TEST_F(triggers, rearmedtriggerfiresagainafterthestepaway)
{
    worldentity &e = door(5);
    stepto(e);
    wait(1000);
    EXPECT_EQ(e.trigstate, 0);
    stepto(e);
    EXPECT_EQ(e.trigstate, 0);
    // 12 plus the player's radius away arms it; nearer does not.
    gamemillis += 10;
    // With the radius of 4 from SetUp the limit is 12 + 4 = 16, so 15.9 falls just short. The
    // clock stands still between the two checks, leaving distance as the only difference.
    player1->position = e.o + vec3(15.9f, 0, player1->eyeheight);
    checktriggers();
    EXPECT_NE(e.trigtime, 0);
    player1->position = e.o + vec3(16, 0, player1->eyeheight);
    checktriggers();
    EXPECT_EQ(e.trigtime, 0);
    stepto(e);
    EXPECT_EQ(e.trigstate, 1);
}

TEST_F(triggers, switchopensandcloses)
{
    worldentity &e = door(7);
    stepto(e);
    wait(1000);
    EXPECT_EQ(e.trigstate, 2);
    EXPECT_EQ(mapmodelanimword(e), 37 | 0x200);
    // The player has not left since opening it, so this touch must not close it; only the step
    // away below makes the next touch count.
    stepto(e);
    EXPECT_EQ(e.trigstate, 2);
    stepaway();
    stepto(e);
    EXPECT_EQ(e.trigstate, 3);
    int base = 0;
    EXPECT_EQ(mapmodelanimword(e, &base), 37 | 0x400);
    // The closing animation is timed from the moment the state changed.
    EXPECT_EQ(base, e.trigtime);
    wait(1000);
    EXPECT_EQ(e.trigstate, 0);
    EXPECT_EQ(mapmodelanimword(e), 37 | 0x100);
}

TEST_F(triggers, soliddoorsstayopenforabody)
{
    worldentity &d9 = door(9), &d10 = door(10), &d11 = door(11);
    // door() puts all three at the same spot; moved 200 apart, a step to one does not touch the
    // others.
    d10.o.y += 200;
    d11.o.y -= 200;
    for(worldentity *e : { &d9, &d10 })
    {
        stepto(*e);
        ASSERT_EQ(e->trigstate, 1);
        // A solid door collides for the first 500 ms of its opening.
        EXPECT_FALSE(e->flags & EF_NOCOLLIDE);
        wait(499);
        EXPECT_FALSE(e->flags & EF_NOCOLLIDE);
        wait(1);
        EXPECT_TRUE(e->flags & EF_NOCOLLIDE);
        wait(500);
        EXPECT_EQ(e->trigstate, 2);
        EXPECT_EQ(e->flags, EF_ANIMATED | EF_NOSHADOW | EF_NOCOLLIDE);
        stepaway();
    }
    // Type 9 never closes by touch once open.
    stepaway();
    stepto(d9);
    EXPECT_EQ(d9.trigstate, 2);

    // Type 10 closes 6000 ms after it opened once the player is away, but
    // not while a body stands in it.
    playerent *bob = remote(2, "bob", "evil", d10.o + vec3(0, 0, 14));
    // The check for a body in the doorway depends on the entity cache, so bob is entered once he
    // has his position.
    updateentcache(*bob);
    // The next three checks fall at 5990, 6000 and 6010 ms: the first is too early, the second is
    // due but blocked by bob, and the third closes the door because he has gone.
    gamemillis = d10.trigtime + 5990;
    stepaway(0);
    EXPECT_EQ(d10.trigstate, 2);
    stepaway();
    EXPECT_EQ(d10.trigstate, 2);
    bob->position = vec3(100, 100, 514);
    resetentcache();
    updateentcache(*bob);
    stepaway();
    EXPECT_EQ(d10.trigstate, 3);
    EXPECT_FALSE(d10.flags & EF_NOCOLLIDE);

    // Type 11 is locked: a touch does not move it, the command does, and
    // once open only the command closes it.
    stepto(d11);
    EXPECT_EQ(d11.trigstate, 0);
    // The arguments are the tag and the wanted state, 1 for open and 0 for closed. Tag 0 reaches
    // this door because door() was given no tag.
    evalint("trigger 0 1");
    EXPECT_EQ(d11.trigstate, 1);
    wait(1000);
    EXPECT_EQ(d11.trigstate, 2);
    // 10000 ms is well past the 6000 after which a type 10 door would have closed by itself.
    stepaway(10000);
    stepto(d11);
    EXPECT_EQ(d11.trigstate, 2);
    evalint("trigger 0 0");
    EXPECT_EQ(d11.trigstate, 3);
}

TEST_F(triggers, lockeddoorrunsitsscriptandfollowsthecommand)
{
    evalint("level_trigger_7 = [ echo seen $triggerstate ]");
    worldentity &lock = door(11, 7), &other = door(11, 7), &untagged = door(11);
    other.o.y += 100;
    untagged.o.y -= 100;
    stepto(lock);
    EXPECT_EQ(lock.trigstate, 0);
    // The refused touch is stamped too, although the state did not change.
    EXPECT_NE(lock.trigtime, 0);
    std::vector<std::pair<std::string, int>> l = lines();
    ASSERT_FALSE(l.empty());
    EXPECT_NE(l.back().first.find("seen -1"), std::string::npos) << l.back().first;
    evalint("trigger 7 1");
    EXPECT_EQ(lock.trigstate, 1);
    // This door is 100 units from the player, so it was moved by its tag and not by a touch.
    EXPECT_EQ(other.trigstate, 1);
    EXPECT_EQ(untagged.trigstate, 0);
}

TEST_F(triggers, lockedmodelsofthetagfollowafterasecond)
{
    worldentity &e = door(3, 7), &lock = door(14, 7);
    lock.o.y += 100;
    stepto(e);
    EXPECT_EQ(e.trigstate, 1);
    EXPECT_EQ(lock.trigstate, 0);
    wait(1000);
    EXPECT_EQ(e.trigstate, 2);
    // The locked model starts in the same check that completes the first one, so its trigtime is
    // the current time.
    EXPECT_EQ(lock.trigstate, 1);
    EXPECT_EQ(lock.trigtime, gamemillis);
}

TEST_F(triggers, exitendsthelevelandvanishes)
{
    worldentity &e = door(29);
    stepto(e);
    EXPECT_EQ(e.trigstate, 1);
    std::vector<std::pair<std::string, int>> l = lines();
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back().first, "\f2you reached the exit!");
    EXPECT_EQ(queuedcount(msg::endmission), 1);
    EXPECT_EQ(soundcount(31), 1);
    wait(1000);
    EXPECT_EQ(e.trigstate, 4);
    EXPECT_TRUE(e.flags & EF_HIDDEN);
    EXPECT_TRUE(e.flags & EF_NOCOLLIDE);
    // Seeds other than -1 show that a vanished model leaves both values untouched.
    int anim = 5;
    int base = 6;
    mapmodelanim(e, anim, base);
    EXPECT_EQ(anim, 5);
    EXPECT_EQ(base, 6);
}

TEST_F(triggers, untriggerablemodelsandeditsresetflags)
{
    worldentity &plain = addent(ET_MAPMODEL, feet(), 0, 0, 0), &odd = addent(ET_MAPMODEL, feet(), 0, 0, 15);
    EXPECT_EQ(mapmodelanimword(plain), -1);
    EXPECT_EQ(mapmodelanimword(odd), -1);
    worldentity &e = door(12);
    stepto(e);
    wait(1000);
    EXPECT_EQ(e.trigstate, 4);
    onentityedit(indexof(e), false);
    EXPECT_EQ(e.trigstate, 0);
    EXPECT_EQ(e.trigtime, 0);
    // Type 12 does not collide even at rest, unlike the solid types 9 and 10.
    EXPECT_EQ(e.flags, EF_ANIMATED | EF_NOSHADOW | EF_NOCOLLIDE);
    worldentity &item = addent(I_HEALTH, feet());
    item.flags = EF_HIDDEN;
    onentityedit(indexof(item), false);
    EXPECT_EQ(item.flags, 0);
}

TEST_F(triggers, teleportsmovetothedestinationofthetag)
{
    worldentity &t = addent(TELEPORT, feet(), 4);
    // A destination with another tag comes first in the list, so taking the first one found would
    // fail.
    addent(TELEDEST, vec3(300, 300, 600), 0, 3);
    worldentity &dest = addent(TELEDEST, vec3(600, 600, 600), 90, 4, 1);
    // 30 and 40 give a horizontal speed of 50, the length expected along the new yaw.
    player1->velocity = vec3(30, 40, 7);
    player1->position = t.o + vec3(0, 0, player1->eyeheight);
    touchmapitems(player1);
    EXPECT_NEAR(player1->position.x, dest.o.x, 0.01f);
    EXPECT_NEAR(player1->position.y, dest.o.y, 0.01f);
    EXPECT_EQ(player1->yaw, 90);
    // The horizontal speed turned to the new yaw, the fall unchanged.
    vec3 dir;
    anglestodir(90, 0, 1, 0, dir);
    EXPECT_NEAR(player1->velocity.x, dir.x * 50, 0.01f);
    EXPECT_NEAR(player1->velocity.y, dir.y * 50, 0.01f);
    EXPECT_EQ(player1->velocity.z, 7);
    EXPECT_EQ(soundcount(14), 1);

    // A second teleport within 500 ms does nothing.
    gamemillis += 499;
    player1->position = t.o + vec3(0, 0, player1->eyeheight);
    touchmapitems(player1);
    EXPECT_NEAR(player1->position.x, t.o.x, 0.01f);
    gamemillis += 1;
    touchmapitems(player1);
    EXPECT_NEAR(player1->position.x, dest.o.x, 0.01f);
}

TEST_F(triggers, teleportrefusals)
{
    worldentity &t = addent(TELEPORT, feet(), 4, 0, 3);
    addent(TELEDEST, vec3(600, 600, 600), 0, 4);
    evalint("can_teleport_3 = 0");
    player1->position = t.o + vec3(0, 0, player1->eyeheight);
    touchmapitems(player1);
    EXPECT_NEAR(player1->position.x, t.o.x, 0.01f);
    evalint("can_teleport_3 = 1");
    // The clock has not moved since the refusal, so a refused teleport must not start the 500 ms
    // lockout.
    touchmapitems(player1);
    EXPECT_NEAR(player1->position.x, 600, 0.01f);

    // No destination of the tag: a warning, and the player stays.
    worldentity &lost = addent(TELEPORT, vec3(700, 700, 500), 9);
    // This gets past the lockout of the teleport above, which would otherwise hold the player here
    // and hide the missing destination.
    gamemillis += 1000;
    player1->position = lost.o + vec3(0, 0, player1->eyeheight);
    touchmapitems(player1);
    EXPECT_NEAR(player1->position.x, 700, 0.01f);
    std::vector<std::pair<std::string, int>> l = lines();
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back().first, "no teleport destination for tag 9");
}

TEST_F(triggers, jumppadsthrowtheplayer)
{
    worldentity &pad = addent(JUMPPAD, feet(), 10, 5, 0x1FF);
    player1->position = pad.o + vec3(0, 0, player1->eyeheight);
    player1->fallvelocity = vec3(1, 2, 3);
    touchmapitems(player1);
    // 5 gives 50 and 10 gives 125, factors of 10 and 12.5. 0x1FF counts as its low byte with a
    // sign, -1, and so gives -10.
    EXPECT_EQ(player1->velocity, vec3(-10, 50, 125));
    EXPECT_EQ(player1->fallvelocity, vec3(0, 0, 0));
    EXPECT_EQ(player1->physstate, PHYS_FALL);
    EXPECT_EQ(soundcount(50), 1);
    // Within 300 ms another pad does nothing.
    player1->velocity = vec3(0, 0, 0);
    gamemillis += 299;
    touchmapitems(player1);
    EXPECT_EQ(player1->velocity, vec3(0, 0, 0));
    gamemillis += 1;
    touchmapitems(player1);
    EXPECT_EQ(player1->velocity, vec3(-10, 50, 125));
}

TEST_F(triggers, relayedteleportsandpadsarechecked)
{
    addent(TELEPORT, feet(), 4);
    addent(TELEDEST, vec3(600, 600, 600), 0, 4);
    addent(JUMPPAD, feet());
    playerent *bob = remote(2, "bob");
    // Outside the list, of the wrong type, or for nobody: no effect.
    remoteteleport(bob, -1, 1);
    // The list holds the teleport at 0, its destination at 1 and the pad at 2, so 3 is the first
    // index past the end. The next two calls use valid indices of the wrong type.
    remoteteleport(bob, 3, 1);
    remoteteleport(bob, 1, 0);
    remoteteleport(bob, 0, 2);
    remoteteleport(nullptr, 0, 1);
    remotejumppad(bob, 0);
    remotejumppad(bob, 1000000);
    remotejumppad(nullptr, 2);
    EXPECT_TRUE(soundreports.empty());
    remoteteleport(bob, 0, 1);
    EXPECT_EQ(soundcount(14), 2);
    remotejumppad(bob, 2);
    EXPECT_EQ(soundcount(50), 1);
}
} // namespace
