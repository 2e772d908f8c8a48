// What the objective modes make of their bots: a flag carrier heads home,
// a stolen flag is chased, a contested base is guarded, and a skull carrier
// makes for an enemy base.
#include "botaifixture.h"

namespace
{
enum { MODE_TEAMPLAY = 2, MODE_CAPTURE = 9, MODE_CTF = 11, MODE_COLLECT = 20 };

// The mode objects and base lists these tests fill are globals shared by the whole test program,
// so TearDown empties each of them.
struct modebots : botaifixture
{
    playerent *b = nullptr;
    void SetUp() override
    {
        botaifixture::SetUp();
        // The bot starts on the very spot where the tests put the enemy flag, the contested base
        // and its own skull base. A route to grid(0, 4) therefore shows that it chose the other
        // objective over the one underfoot.
        b = bot(130, grid(4, 0), 60, "good");
    }
    void TearDown() override
    {
        // Flags hold plain pointers to players as carriers, so they go before the base fixture's
        // teardown runs.
        ctfclientobject.flags.shrink(0);
        capturebases.shrink(0);
        collectclientobject.bases.shrink(0);
        collectclientobject.skulls.shrink(0);
        b->carriedskulls = 0;
        botaifixture::TearDown();
    }
    void usemode(int mode, clientmode &m)
    {
        currentmode = mode;
        setclientmode(&m);
        ASSERT_EQ(currentclientmode(), &m);
    }
    // The index equals the flag's place in the list, 0 for the first and 1 for the second, and
    // that is the number a state's target is compared with.
    static ctfflag &flag(int team, const vec3 &home)
    {
        ctfflag &f = ctfclientobject.flags.add();
        f.index = ctfclientobject.flags.length() - 1;
        f.team = team;
        f.homespot = home;
        return f;
    }
};

TEST_F(modebots, aflagcarrierheadsforitsownflagandachaserforthethief)
{
    usemode(MODE_CTF, ctfclientobject);
    flag(1, grid(0, 4));
    ctfflag &theirs = flag(2, grid(4, 0));
    theirs.carrier = b;
    botbrain &br = *b->botbrain;
    ASSERT_TRUE(ctfclientobject.botcheckgoal(b, br.active()));
    // Routes are stored destination first, so entry 0 is where the bot ends up.
    EXPECT_EQ(br.route[0], gridpoint(0, 4)) << "home to its own flag";
    EXPECT_EQ(br.active().kind, BS_PURSUE);
    EXPECT_EQ(br.active().targetkind, BT_AFFINITY);
    // The target is the bot's own flag, index 0, not the carried one, index 1.
    EXPECT_EQ(br.active().target, 0);

    // The enemy runs off with our flag: another bot of ours chases the thief.
    theirs.carrier = nullptr;
    playerent *thief = player(3, grid(2, 4), "evil");
    ctfclientobject.flags[0].carrier = thief;
    playerent *chaser = bot(131, grid(0, 0), 60, "good");
    botbrain &cb = *chaser->botbrain;
    ASSERT_TRUE(ctfclientobject.botcheckgoal(chaser, cb.active()));
    ASSERT_EQ(cb.active().kind, BS_PURSUE);
    EXPECT_EQ(cb.active().target, 0);
    EXPECT_TRUE(ctfclientobject.botpursue(chaser, cb.active()));
    EXPECT_EQ(cb.enemy, thief->cn);
    // The chase ends at the waypoint the thief last touched, not at the stolen flag's home spot.
    EXPECT_EQ(cb.route[0], thief->lastwaypoint);
    // Too hurt to bother.
    chaser->health = 5;
    // Drops the pursuit pushed above, so the bottom state is active again when the hurt bot is
    // asked.
    cb.states.shrink(1);
    EXPECT_FALSE(ctfclientobject.botcheckgoal(chaser, cb.active()));
}

TEST_F(modebots, acapturebotguardsacontestedbase)
{
    usemode(MODE_CAPTURE, captureclientobject);
    capturebase &base = capturebases.add();
    base.o = grid(4, 0);
    base.ammotype = 1;
    // Owned by the bot's team while the other team is named as enemy: this pair makes the base
    // contested.
    copytext(base.owner, "good", sizeof(base.owner));
    copytext(base.enemy, "evil", sizeof(base.enemy));
    botbrain &br = *b->botbrain;
    growarray<botgoal> goals;
    captureclientobject.botfindgoals(b, br.active(), goals);
    ASSERT_EQ(goals.length(), 1);
    EXPECT_EQ(goals[0].kind, BS_DEFEND);
    EXPECT_EQ(goals[0].targetkind, BT_AFFINITY);
    EXPECT_EQ(goals[0].target, 0);
    botstate &s = push(b, BS_DEFEND, BT_AFFINITY, 0);
    ASSERT_TRUE(captureclientobject.botdefend(b, s));
    EXPECT_EQ(s.idle, 1) << "it stands guard on the base";
    EXPECT_TRUE(br.route.empty());
    // Pursuing a base is defending it.
    botstate &p = push(b, BS_PURSUE, BT_AFFINITY, 0);
    EXPECT_TRUE(captureclientobject.botpursue(b, p));
    // The state is changed in place.
    EXPECT_EQ(p.kind, BS_DEFEND);

    // A calm base of its own is no goal; an invalid one is not defended.
    base.enemy[0] = '\0';
    // Emptied first, so that whatever the list holds afterwards was added by this call.
    goals.shrink(0);
    captureclientobject.botfindgoals(b, br.active(), goals);
    EXPECT_TRUE(goals.empty());
    base.ammotype = 0;
    EXPECT_FALSE(captureclientobject.botdefend(b, s));
}

TEST_F(modebots, askullcarriermakesforanenemybase)
{
    usemode(MODE_COLLECT, collectclientobject);
    skullbase &ours = collectclientobject.bases.add();
    ours.team = 1;
    ours.o = grid(4, 0);
    skullbase &theirs = collectclientobject.bases.add();
    theirs.team = 2;
    theirs.o = grid(0, 4);
    botbrain &br = *b->botbrain;
    b->carriedskulls = 2;
    ASSERT_TRUE(collectclientobject.botcheckgoal(b, br.active()));
    EXPECT_EQ(br.active().kind, BS_PURSUE);
    // With the enemy base at index 1 this is -1 - 1 = -2; index 0 would give -1, so a base's
    // target is always negative.
    EXPECT_EQ(br.active().target, -2) << "the enemy base, as -1 - its index";
    EXPECT_EQ(br.route[0], gridpoint(0, 4));
    EXPECT_TRUE(collectclientobject.botpursue(b, br.active()));
    growarray<botgoal> goals;
    collectclientobject.botfindgoals(b, br.active(), goals);
    ASSERT_EQ(goals.length(), 1);
    EXPECT_EQ(goals[0].target, -2);
    // The score is the squared distance from the bot's feet over 100: a base 200 units away scores
    // 400.
    EXPECT_FLOAT_EQ(goals[0].score, feetof(b).squaredist(theirs.o) / 100);
    // Without skulls there is no base to go to.
    b->carriedskulls = 0;
    // The active state still names the enemy base, yet the pursuit is refused, because the skulls
    // are checked again on each run.
    EXPECT_FALSE(collectclientobject.botpursue(b, br.active()));
    EXPECT_FALSE(collectclientobject.botcheckgoal(b, br.active()));
}
} // namespace
