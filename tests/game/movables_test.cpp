// Movable objects in a room under an injected game clock: boxes and
// barrels made from the map's entities, pushed by hits, barrels exploding
// at once or in a chain, falling out of the world; platforms and elevators
// in their time steps, turning back or stopping where blocked, and driven
// by the `platform` command.
#include "spfixture.h"

#include <cmath>

namespace
{
enum { MODE_CLASSICSP = -3 };

struct movables_ : spfixture
{
    static void SetUpTestSuite()
    {
        // A room of 512 inside solid rock: x, y and z within 0..512.
        buildroom("world 10 solid; node 0 0 0 512 empty");
    }
    void SetUp() override
    {
        startsp(vec3(450, 450, 100));
        currentmode = MODE_CLASSICSP;
    }
    void TearDown() override
    {
        currentmode = 0;
        clearmovables();
        clearmonsters();
        clearprojectiles();
        clearbouncers();
        clearmapentities();
        resetentcache();
        physicssteps = 0;
        unseedrandom();
        gamefixture::TearDown();
    }
    // The movables of the entities added so far.
    static void make()
    {
        clearmovables();
        for(movable *m : movables) m->resetinterp();
    }
    static void frame(int ms)
    {
        gamemillis += ms;
        updatemovables(ms);
    }
};

TEST_F(movables_, madefromthemapentities)
{
    addent(BOX, vec3(100, 100, 10), 30, 4);
    addent(BOX, vec3(130, 100, 10), 0, 4, 40);
    addent(BARREL, vec3(160, 100, 10), 0, 5);
    addent(BARREL, vec3(190, 100, 10), 0, 5, 0, 80);
    addent(PLATFORM, vec3(220, 100, 10), 90, 6, 5, -12);
    addent(ELEVATOR, vec3(250, 100, 10), 0, 6, 0, 0);
    addent(I_SHELLS, vec3(280, 100, 10));
    make();
    ASSERT_EQ(movablecount(), 6);
    const int weights[] = { 25, 40, 25, 25, 1000, 1000 };
    const int healths[] = { 0, 0, 50, 80, 0, 0 };
    const int types[] = { BOX, BOX, BARREL, BARREL, PLATFORM, ELEVATOR };
    for(int i = 0; i < 6; i++)
    {
        EXPECT_EQ(movables[i]->etype, types[i]) << i;
        EXPECT_EQ(movables[i]->weight, weights[i]) << i;
        EXPECT_EQ(movables[i]->health, healths[i]) << i;
        EXPECT_EQ(movables[i]->type, ENT_MOVABLE);
        EXPECT_EQ(movables[i]->state, CS_ALIVE);
        EXPECT_EQ(dynentat(players.length() + i), movables[i]);
    }
    EXPECT_FLOAT_EQ(movables[0]->yaw, 30);
    EXPECT_EQ(movables[0]->mapmodel, 4);
    // The tagged platform waits; the untagged elevator runs up at 8.
    EXPECT_EQ(movables[4]->tag, 5);
    EXPECT_EQ(movables[4]->dir, -1);
    EXPECT_FLOAT_EQ(movables[4]->maxspeed, 12);
    EXPECT_EQ(movables[4]->velocity, vec3(0, 0, 0));
    EXPECT_EQ(movables[5]->dir, 1);
    EXPECT_FLOAT_EQ(movables[5]->maxspeed, 8);
    EXPECT_EQ(movables[5]->velocity, vec3(0, 0, 8));
    // Outside the single-player modes there are none.
    currentmode = 0;
    make();
    EXPECT_EQ(movablecount(), 0);
}

TEST_F(movables_, hitspushboxesbytheirweight)
{
    addent(BOX, vec3(100, 100, 10));
    addent(BOX, vec3(200, 100, 10), 0, 0, 40);
    addent(PLATFORM, vec3(300, 100, 10), 0, 0, 3, 10);
    make();
    movablehit(10, movables[0], player1, vec3(1, 0, 0), GUN_PISTOL);
    EXPECT_EQ(movables[0]->velocity, vec3(32, 0, 0));
    movablehit(10, movables[1], player1, vec3(0, -1, 0), GUN_PISTOL);
    EXPECT_EQ(movables[1]->velocity, vec3(0, -20, 0));
    // 7 x 80 / 25 = 22.4, taken as 22.
    movablehit(7, movables[0], player1, vec3(0, 0, 1), GUN_PISTOL);
    EXPECT_EQ(movables[0]->velocity, vec3(32, 0, 22));
    movablehit(50, movables[2], player1, vec3(1, 0, 0), GUN_PISTOL);
    EXPECT_EQ(movables[2]->velocity, vec3(0, 0, 0));
    // A shot reaches a box through the game's hit code as well.
    applyhit(10, movables[1], player1, vec3(1, 0, 0), GUN_PISTOL, 10, 1);
    EXPECT_EQ(movables[1]->velocity, vec3(20, -20, 0));
}

TEST_F(movables_, barrelsexplodeatonceandinachain)
{
    addent(BARREL, vec3(100, 100, 10));
    addent(BARREL, vec3(100, 115, 10));
    addent(BARREL, vec3(100, 400, 10));
    make();
    movable *first = movables[0], *second = movables[1], *far = movables[2];
    for(movable *m : movables) m->position.z = first->position.z;
    EXPECT_EQ(first->health, 50);
    // A rocket's 120 sets the first off at once; its blast sets the second
    // off 200 ms later; the far one is out of reach.
    movablehit(120, first, player1, vec3(1, 0, 0), GUN_RL);
    EXPECT_EQ(first->state, CS_DEAD);
    EXPECT_EQ(second->state, CS_ALIVE);
    EXPECT_EQ(second->exploding, gamemillis + 200);
    EXPECT_LE(second->health, 0);
    EXPECT_EQ(far->exploding, 0);
    EXPECT_EQ(far->health, 50);
    frame(199);
    EXPECT_EQ(second->state, CS_ALIVE);
    // A barrel waiting to go off takes no more damage.
    movablehit(30, second, player1, vec3(1, 0, 0), GUN_PISTOL);
    EXPECT_EQ(second->exploding, gamemillis + 1);
    frame(1);
    EXPECT_EQ(second->state, CS_DEAD);
    EXPECT_EQ(second->exploding, 0);
    // Less than its health leaves a barrel standing.
    movablehit(49, far, player1, vec3(1, 0, 0), GUN_PISTOL);
    EXPECT_EQ(far->state, CS_ALIVE);
    EXPECT_EQ(far->health, 1);
}

TEST_F(movables_, barrelfallingoutoftheworldexplodes)
{
    addent(BARREL, vec3(100, 100, 10));
    addent(BARREL, vec3(100, 112, 10));
    addent(BOX, vec3(300, 100, 10));
    make();
    for(movable *m : movables) m->position.z = movables[0]->position.z;
    killself(movables[0]);
    EXPECT_EQ(movables[0]->state, CS_DEAD);
    EXPECT_EQ(movables[1]->exploding, gamemillis + 200);
    // A box that falls out is simply gone.
    killself(movables[2]);
    EXPECT_EQ(movables[2]->state, CS_DEAD);
    frame(10);
    EXPECT_EQ(movables[2]->state, CS_DEAD);
}

TEST_F(movables_, platformtimesteps)
{
    const struct
    {
        int t;
        std::vector<int> steps;
    } cases[] = { { 45, { 20, 20, 5 } }, { 40, { 20, 20 } }, { 19, { 19 } }, { 20, { 20 } }, { 0, {} } };
    for(const auto &c : cases)
    {
        int steps[16];
        int n = platformsteps(c.t, steps, 16);
        EXPECT_EQ(std::vector<int>(steps, steps + n), c.steps) << c.t;
    }
    // A 45 ms frame moves a platform by the whole of it.
    addent(PLATFORM, vec3(200, 200, 100), 0, 0, 0, 100);
    make();
    vec3 start = movables[0]->position;
    frame(45);
    EXPECT_NEAR(movables[0]->position.y - start.y, 4.5f, 1e-3f);
    EXPECT_NEAR(movables[0]->position.x, start.x, 1e-3f);
}

TEST_F(movables_, platformcommand)
{
    addent(PLATFORM, vec3(100, 100, 100), 0, 0, 5, 10);
    addent(ELEVATOR, vec3(200, 100, 100), 0, 0, 5, -6);
    addent(PLATFORM, vec3(300, 100, 100), 90, 0, 0, 4);
    addent(PLATFORM, vec3(400, 100, 100), 0, 0, 6, 10);
    make();
    movable *p = movables[0], *e = movables[1], *free = movables[2], *other = movables[3];
    EXPECT_EQ(p->velocity, vec3(0, 0, 0));
    evalint("platform 5 1");
    EXPECT_NEAR(p->velocity.y, 10, 1e-4f);
    EXPECT_NEAR(p->velocity.x, 0, 1e-4f);
    EXPECT_EQ(e->velocity, vec3(0, 0, -6));
    EXPECT_EQ(other->velocity, vec3(0, 0, 0));
    evalint("platform 5 -7");
    EXPECT_NEAR(p->velocity.y, -10, 1e-4f);
    EXPECT_EQ(e->velocity, vec3(0, 0, 6));
    evalint("platform 5 0");
    EXPECT_EQ(p->velocity, vec3(0, 0, 0));
    EXPECT_EQ(e->velocity, vec3(0, 0, 0));
    // The untagged one runs from the start along its yaw (90: towards -x)
    // and tag 0 with direction 0 turns it back.
    EXPECT_NEAR(free->velocity.x, -4, 1e-4f);
    evalint("platform 0 0");
    EXPECT_NEAR(free->velocity.x, 4, 1e-4f);
    EXPECT_EQ(p->velocity, vec3(0, 0, 0));
}

TEST_F(movables_, blockedplatformsturnbackorstop)
{
    // An untagged elevator just under the ceiling: the first 20 ms step is
    // blocked, it turns back and spends the other 25 ms going down.
    addent(ELEVATOR, vec3(200, 200, 100), 0, 0, 0, 100);
    addent(ELEVATOR, vec3(300, 200, 100), 0, 0, 2, 100);
    make();
    movable *e = movables[0], *tagged = movables[1];
    evalint("platform 2 1");
    for(movable *m : movables)
    {
        m->position.z = 512 - m->aboveeye - 0.5f;
        m->resetinterp();
    }
    float top = e->position.z;
    frame(45);
    EXPECT_EQ(e->velocity, vec3(0, 0, -100));
    EXPECT_NEAR(e->position.z, top - 2.5f, 1e-3f);
    // A tagged one stops for good.
    EXPECT_EQ(tagged->velocity, vec3(0, 0, 0));
    EXPECT_NEAR(tagged->position.z, top, 1e-3f);
    frame(45);
    EXPECT_NEAR(tagged->position.z, top, 1e-3f);
}

TEST_F(movables_, restingboxskipsphysicsuntildisturbed)
{
    addent(BOX, vec3(100, 100, 300));
    make();
    movable *b = movables[0];
    b->position = vec3(100, 100, 300);
    b->physstate = PHYS_FLOOR;
    b->airtime = 0;
    b->resetinterp();
    physicssteps = 4;
    frame(20);
    EXPECT_EQ(b->position, vec3(100, 100, 300));
    movablehit(10, b, player1, vec3(1, 0, 0), GUN_PISTOL);
    frame(20);
    EXPECT_NE(b->position, vec3(100, 100, 300));
}
} // namespace
