// Particles that follow a player's gun: list and array renderers with the
// track flag put them on the owner's muzzle and aim each time they draw,
// keep the stored points, and drop them when the owner goes.
#include "gamefixture.h"
#include "worldbuilder.h"

#include "engine/effects/particlesimpl.h"
#include "engine/physics/physics.h"

namespace
{
struct trackrecorder : listrenderer
{
    vec3 start, end;
    int drawn = 0;
    trackrecorder() : listrenderer(nullptr, 0, PT_LIGHTNING | PT_TRACK) {}
    void begindraw() override {}
    void enddraw() override {}
    void drawparticle(listparticle *, const vec3 &o, const vec3 &d, int, int, const uchar *) override
    {
        start = o;
        end = d;
        drawn++;
    }
};

struct trackedparticles : gamefixture
{
    int savedmillis = gamemillis;
    void SetUp() override
    {
        gamefixture::SetUp();
        // A world of 8192, empty but for a wall filling x 4096..8192 up to 4096.
        ASSERT_TRUE(worldbuilt("world 13; node 4096 0 0 4096 solid"));
        resetclipcache();
        gamemillis = 0;
    }
    void TearDown() override
    {
        gamemillis = savedmillis;
        gamefixture::TearDown();
    }
};

TEST_F(trackedparticles, boltsAndFlashesFollowTheGunUntilTheOwnerGoes)
{
    playerent *o = remote(1, "other", "evil", vec3(3000, 2048, 2048));
    o->yaw = 270; // facing +x, towards the wall
    o->pitch = 0;
    o->currentgun = o->lastshotgun = GUN_CG;
    o->muzzle = vec3(3002, 2046, 2047);

    trackrecorder bolts;
    particle *p = bolts.spawn(vec3(1, 1, 1), vec3(11, 1, 1), 1000, 0xFFFFFF, 1, 0);
    p->owner = o;
    gamemillis = 10;
    bolts.draw();
    ASSERT_EQ(bolts.drawn, 1);
    EXPECT_EQ(bolts.start, o->muzzle);
    EXPECT_LT(bolts.end.dist(o->position + vec3(10, 0, 0)), 1e-3f) << "the same length along the aim";
    EXPECT_EQ(p->origin, vec3(1, 1, 1)) << "the record keeps its points";
    EXPECT_EQ(p->dir, vec3(11, 1, 1));

    varenderer<PT_PART> flashes(nullptr, 3, PT_PART | PT_TRACK | PT_GLAREFLAG);
    flashes.allocate(4);
    flashes.spawn(vec3(1, 1, 1), vec3(), 1000, 0xFFFFFF, 2, 0)->owner = o;
    flashes.spawn(vec3(1, 1, 1), vec3(), 1000, 0xFFFFFF, 2, 0);
    flashes.step();
    vec3 centre = (flashes.verts[0].pos + flashes.verts[1].pos + flashes.verts[2].pos + flashes.verts[3].pos) / 4;
    EXPECT_LT(centre.dist(o->muzzle), 1e-3f);
    centre = (flashes.verts[4].pos + flashes.verts[5].pos + flashes.verts[6].pos + flashes.verts[7].pos) / 4;
    EXPECT_LT(centre.dist(vec3(1, 1, 1)), 1e-4f) << "no owner: it stays";

    // Another gun in hand: the bolt stays where it was made.
    o->currentgun = GUN_RIFLE;
    gamemillis = 20;
    bolts.draw();
    EXPECT_EQ(bolts.start, vec3(1, 1, 1));

    // The owner leaves.
    bolts.droptracked(o);
    flashes.droptracked(o);
    gamemillis = 30;
    flashes.step();
    EXPECT_FALSE(bolts.hasparticles());
    EXPECT_EQ(flashes.count, 1);
}
} // namespace
