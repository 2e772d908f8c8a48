// Animation state of animated models, without GL: every render passes
// ANIM_NORENDER, and the test mesh group records the frames it was given.
#include "engine/platform/platform.h"
#include "tests/model/testanim.h"

#include <gtest/gtest.h>
#include <cmath>
#include <memory>

namespace
{
struct animstatetest : ::testing::Test
{
    std::unique_ptr<testanimmodel> m{new testanimmodel("animated")};
    testmeshgroup *group = new testmeshgroup("animated", 20, { "tag_a", "tag_b" });
    animmodel::part *root = m->addpart(group);
    int savedinterp = animationinterpolationtime;

    void TearDown() override
    {
        gamemillis = 0;
        animationinterpolationtime = savedinterp;
    }
    void clip(int num, int frame, int range, float speed = 0, int priority = 0, animmodel::part *p = nullptr)
    {
        animspec &s = (p ? p : root)->animlist(0, num).add();
        s.frame = frame;
        s.range = range;
        s.speed = speed;
        s.priority = priority;
    }
    void draw(int anim, int basetime = 0, int basetime2 = 0, physbody *d = nullptr, float pitch = 0,
              modelattach *attached = nullptr)
    {
        m->render(anim | ANIM_NORENDER, basetime, basetime2, vec3(100, 0, 0), 0, pitch, d, attached, vec3(1, 1, 1),
                  vec3(0, 0, 1), 1);
    }
    const partanimstate &last() { return group->drawn.back()[0]; }
};

// The frames a clip of 4 frames from 10, at 100 ms a frame, gives.
TEST_F(animstatetest, framesfromtheclock)
{
    clip(1, 10, 4);
    clip(2, 5, 1);
    clip(3, 10, 4, 20);  // 20 frames a second
    struct
    {
        int anim, basetime, basetime2, millis;
        int fr1, fr2;
        float t;
    } cases[] = {
        { 1 | ANIM_LOOP, 0, 0, 250, 12, 13, 0.5f },
        { 1 | ANIM_LOOP, 0, 0, 650, 12, 13, 0.5f },   // wraps round
        { 1 | ANIM_LOOP, 0, 0, 380, 13, 10, 0.8f },   // the last frame blends to the first
        { 1, 0, 0, 1000, 13, 13, 0 },                 // runs to the end and stays
        { 1, 0, 0, 250, 12, 13, 0.5f },
        { 1 | ANIM_LOOP | ANIM_REVERSE, 0, 0, 250, 11, 10, 0.5f },
        { 1 | ANIM_REVERSE, 0, 0, 1000, 10, 10, 0 },
        { 2 | ANIM_LOOP, 0, 0, 250, 5, 5, 0 },        // one frame
        { 1 | ANIM_END, 0, 0, 250, 13, 13, 0 },
        { 1 | ANIM_START, 0, 0, 250, 10, 10, 0 },
        { 1 | ANIM_CLAMP, 0, 0, 250, 12, 13, 0.5f },
        { 1 | ANIM_CLAMP, 0, 0, 5000, 13, 13, 0 },
        { 3 | ANIM_LOOP, 0, 0, 275, 11, 12, 0.5f },   // 50 ms frames from the clip's speed
        { 1 | ANIM_SETSPEED, 0, 200, 250, 11, 12, 0.25f },
        { 1 | ANIM_SETTIME, 150, 0, 9999, 11, 12, 0.5f }, // the base time is the elapsed time
        { 1, 500, 0, 250, 10, 11, 0 },                // a base time after the clock: the clip's start
        { ANIM_ALL | ANIM_LOOP, 0, 0, 1950, 19, 0, 0.5f },
        { 30, 0, 0, 250, 0, 0, 0 },                   // no clip: the fallback's one frame
    };
    for(auto &c : cases)
    {
        gamemillis = c.millis;
        draw(c.anim, c.basetime, c.basetime2);
        SCOPED_TRACE(testing::Message() << "anim " << std::hex << c.anim << std::dec << " at " << c.millis);
        EXPECT_EQ(last().cur.fr1, c.fr1);
        EXPECT_EQ(last().cur.fr2, c.fr2);
        EXPECT_NEAR(last().cur.t, c.t, 1e-5f);
        EXPECT_EQ(last().interp, 1);
    }
}

// A clip that starts past the group's frames draws nothing of the part or
// its links; one that runs past the end is cut to the frames there are.
TEST_F(animstatetest, clipspastthelastframe)
{
    group->frames = 12;
    clip(1, 12, 4);
    clip(2, 10, 4);
    vec3 tagpos(-1, -1, -1);
    ASSERT_TRUE(linkpart(root, nullptr, "tag_a", vec3(), -1, 0, &tagpos));
    draw(1 | ANIM_LOOP);
    EXPECT_TRUE(group->drawn.empty());
    EXPECT_EQ(tagpos, vec3(-1, -1, -1));

    gamemillis = 250;
    draw(2 | ANIM_LOOP);
    ASSERT_EQ(group->drawn.size(), 1u);
    EXPECT_EQ(last().cur.fr1, 10);
    EXPECT_EQ(last().cur.fr2, 11);
    EXPECT_EQ(tagpos, vec3(110, 0, 0));
}

TEST_F(animstatetest, secondarywinsonlywithhigherpriority)
{
    clip(1, 0, 2, 0, 5);
    clip(2, 4, 2, 0, 5);
    clip(3, 8, 2, 0, 6);
    draw(1 | (2 << ANIM_SECONDARY));
    EXPECT_EQ(last().cur.fr1, 0);
    draw(1 | (3 << ANIM_SECONDARY));
    EXPECT_EQ(last().cur.fr1, 8);
    // Without a primary clip the secondary plays whatever its priority.
    draw(30 | (2 << ANIM_SECONDARY));
    EXPECT_EQ(last().cur.fr1, 4);
}

// Switching clips blends over the interpolation time; a second switch within
// half of it keeps blending from the clip shown before the first.
TEST_F(animstatetest, blendsfromthepreviousclip)
{
    clip(1, 0, 1);
    clip(2, 4, 1);
    clip(3, 8, 1);
    physbody d;
    gamemillis = 1000;
    draw(1, 0, 0, &d);
    EXPECT_EQ(last().interp, 1);
    EXPECT_EQ(d.lastrendered, 1000);

    gamemillis = 1050;
    draw(2, 0, 0, &d);
    EXPECT_EQ(last().cur.fr1, 4);
    EXPECT_EQ(last().prev.fr1, 0);
    EXPECT_EQ(last().interp, 0);
    gamemillis = 1110;
    draw(2, 0, 0, &d);
    EXPECT_NEAR(last().interp, 60 / 150.0f, 1e-6f);
    EXPECT_EQ(last().prev.fr1, 0);

    gamemillis = 1120;   // 70 ms after the switch
    draw(3, 0, 0, &d);
    EXPECT_EQ(last().cur.fr1, 8);
    EXPECT_EQ(last().prev.fr1, 0);
    gamemillis = 1200;   // 80 ms after it: the settled clip becomes prev
    draw(1, 0, 0, &d);
    EXPECT_EQ(last().prev.fr1, 8);
    gamemillis = 1350;
    draw(1, 0, 0, &d);
    EXPECT_EQ(last().interp, 1);

    // Not drawn for longer than the interpolation time: the record restarts.
    gamemillis = 2000;
    draw(2, 0, 0, &d);
    EXPECT_EQ(last().interp, 1);
}

TEST_F(animstatetest, partbeyondthehistorydoesnotblend)
{
    clip(1, 0, 1);
    clip(2, 4, 1);
    root->index = 3;
    physbody d;
    gamemillis = 1000;
    draw(1, 0, 0, &d);
    gamemillis = 1050;
    draw(2, 0, 0, &d);
    EXPECT_EQ(last().cur.fr1, 4);
    EXPECT_EQ(last().interp, 1);
    for(const animhistory &h : d.animinterp) EXPECT_EQ(h.lastswitch, -1);
}

// The pitch of a clip that suppresses it fades out over the blend.
TEST_F(animstatetest, nopitchfadeswiththeblend)
{
    clip(1, 0, 1);
    clip(2, 4, 1);
    physbody d;
    auto bend = [&]() { return asinf(fabsf(group->forwards.back().z)) / 3.14159265f * 180; };
    gamemillis = 1000;
    draw(1, 0, 0, &d, 30);
    EXPECT_NEAR(bend(), 30, 1e-3f);
    gamemillis = 1050;
    draw(2 | ANIM_NOPITCH, 0, 0, &d, 30);
    EXPECT_NEAR(bend(), 30, 1e-3f);
    gamemillis = 1110;
    draw(2 | ANIM_NOPITCH, 0, 0, &d, 30);
    EXPECT_NEAR(bend(), 18, 1e-3f);
    gamemillis = 1300;
    draw(2 | ANIM_NOPITCH, 0, 0, &d, 30);
    EXPECT_NEAR(bend(), 0, 1e-3f);
}

TEST_F(animstatetest, attachmentpositions)
{
    testanimmodel weapon("weapon");
    testmeshgroup *weapongroup = new testmeshgroup("weapon", 1);
    weapon.addpart(weapongroup);
    testanimmodel unloaded("unloaded");
    unloaded.addpart();
    unloaded.loaded = false;
    vec3 weaponpos, missingpos, nopos;
    modelattach attached[4];
    attached[0].tag = "tag_b";
    attached[0].attachedmodel = &weapon;
    attached[0].pos = &weaponpos;
    attached[1].tag = "tag_a";
    attached[1].attachedmodel = &unloaded;
    attached[1].pos = &missingpos;
    attached[2].tag = "tag_a";
    attached[2].pos = &nopos;
    draw(0, 0, 0, nullptr, 0, attached);
    EXPECT_EQ(weaponpos, vec3(120, 0, 0));
    EXPECT_EQ(missingpos, vec3(110, 0, 0));
    EXPECT_EQ(nopos, vec3(110, 0, 0));
    EXPECT_EQ(weapongroup->drawn.size(), 1u);
    // The links live only for the render.
    EXPECT_EQ(root->links.count, 0);
    EXPECT_EQ(weapon.parts[0]->index, 0);
}

// Links deeper than the model matrix stack holds, or an attachment hung on
// its own model, stop drawing where the stack is full.
TEST_F(animstatetest, linksbeyondthematrixstack)
{
    std::vector<testmeshgroup *> groups{ group };
    for(int i = 1; i < 40; i++)
    {
        groups.push_back(new testmeshgroup("chain", 1, { "tag_a" }));
        animmodel::part *p = m->addpart(groups.back());
        ASSERT_TRUE(linkpart(m->parts[i - 1], p, "tag_a", vec3(), -1, 0, nullptr));
    }
    draw(0, 0, 0, nullptr, 10);
    int drawnparts = 0;
    for(testmeshgroup *g : groups) drawnparts += int(g->drawn.size());
    EXPECT_EQ(drawnparts, 32);
    for(int i = 0; i < 32; i++) EXPECT_EQ(groups[i]->drawn.size(), 1u) << i;

    modelattach self[2];
    self[0].tag = "tag_a";
    self[0].attachedmodel = m.get();
    draw(0, 0, 0, nullptr, 0, self);
    EXPECT_GT(group->drawn.size(), 2u);
    EXPECT_EQ(root->links.count, 1);
}
}
