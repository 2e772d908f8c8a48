// The client's mode objects and the radar's arithmetic: which object each
// mode selects, the console width the radar keeps, the radar's scale, team
// numbers, where blips go on the disc and where the countdown stands.
#include "gamefixture.h"
#include "engine/world/world.h"
#include "engine/render/render.h"

#include <cmath>

namespace
{
struct radarsettings : testing::Test
{
    vec3 savedextent = minimapextent;
    int savedmin = minradarscale, savedmax = maxradarscale;
    void TearDown() override
    {
        minimapextent = savedextent;
        minradarscale = savedmin;
        maxradarscale = savedmax;
    }
};

TEST(clientmodes, selectionoverthemodes)
{
    int saved = currentmode;
    // Modes 9 and 10 capture, 11..19 ctf, 20..22 collect, the rest none.
    for(int mode = STARTMODE - 1; mode <= STARTMODE + NUMMODES; mode++)
    {
        clientmode *want = mode >= 9 && mode <= 10 ? (clientmode *)&captureclientobject :
                           mode >= 11 && mode <= 19 ? (clientmode *)&ctfclientobject :
                           mode >= 20 && mode <= 22 ? (clientmode *)&collectclientobject : nullptr;
        currentmode = mode;
        selectclientmode();
        EXPECT_EQ(currentclientmode(), want) << mode;
    }
    currentmode = INVALIDMODE;
    selectclientmode();
    EXPECT_EQ(currentclientmode(), nullptr);
    EXPECT_EQ(modeconsoleclip(1000, 1000), 0);
    // Capture is tested first, then ctf, then collect.
    EXPECT_EQ(clientmodefor(M_CAPTURE | M_CTF | M_COLLECT), &captureclientobject);
    EXPECT_EQ(clientmodefor(M_CTF | M_COLLECT), &ctfclientobject);
    EXPECT_EQ(clientmodefor(M_TEAMMODE), nullptr);
    currentmode = saved;
    selectclientmode();
}

TEST(clientmodes, consoleclipandteamnumbers)
{
    for(clientmode *m : { (clientmode *)&captureclientobject, (clientmode *)&ctfclientobject, (clientmode *)&collectclientobject })
    {
        EXPECT_EQ(m->consoleclipwidth(1600, 1000), 300);
        EXPECT_EQ(m->consoleclipwidth(1600, 1001), 300);
        EXPECT_EQ(m->consoleclipwidth(640, 480), 144);
    }
    struct { const char *team; int number; } rows[] = {
        { "good", 1 }, { "evil", 2 }, { "", 0 }, { "Good", 0 }, { "goodx", 0 }, { "evi", 0 }, { "blue", 0 },
    };
    for(const auto &r : rows) EXPECT_EQ(teamnumber(r.team), r.number) << r.team;
}

TEST_F(radarsettings, scaleclamps)
{
    struct { float extentx, extenty; int lo, hi; float scale; } rows[] = {
        { 0, 0, 384, 1024, 384 },         // a small map: the lower bound
        { 1800, 600, 384, 1024, 600 },    // a third of the larger half-extent
        { 600, 1800, 384, 1024, 600 },
        { 6000, 0, 384, 1024, 1024 },     // the upper bound
        { 1800, 0, 900, 500, 900 },       // the lower bound wins over a smaller upper one
        { 6000, 0, 900, 500, 900 },
    };
    for(const auto &r : rows)
    {
        minimapextent = vec3(r.extentx, r.extenty, 0);
        minradarscale = r.lo;
        maxradarscale = r.hi;
        EXPECT_FLOAT_EQ(radarscale(), r.scale) << r.extentx << " " << r.lo << " " << r.hi;
    }
}

TEST_F(radarsettings, blipplacement)
{
    minimapextent = vec3(0, 0, 0);
    minradarscale = maxradarscale = 400;
    const float x0 = 1000, cx = x0 + 225, cy = 45 + 225;
    vec3 p(500, 500, 64);
    // Targets straight ahead of the camera sit above the centre, at their
    // distance up to 0.9 of the radius; farther ones on that ring.
    for(float yaw : { 0.0f, 90.0f, 180.0f })
    {
        vec3 ahead;
        anglestodir(yaw, 0, 1, 0, ahead);
        struct { float distance, fromcentre; } rows[] = { { 0, 0 }, { 200, 112.5f }, { 360, 202.5f }, { 4000, 202.5f }, { 1e6f, 202.5f } };
        for(const auto &r : rows)
        {
            vec3 q(p.x + ahead.x * r.distance, p.y + ahead.y * r.distance, 0);
            float x, y;
            radarblipcorner(p, q, x0, 0, 0, yaw, x, y);
            EXPECT_NEAR(x, cx, 0.01f) << yaw << " " << r.distance;
            EXPECT_NEAR(y, cy - r.fromcentre, 0.01f) << yaw << " " << r.distance;
        }
        // Beside the camera's line, on the ring at the side, whatever the height.
        vec3 side;
        anglestodir(yaw, 0, 0, 1, side);
        vec3 q(p.x + side.x * 1000, p.y + side.y * 1000, 900);
        float x, y;
        radarblipcorner(p, q, x0, 0, 0, yaw, x, y);
        EXPECT_NEAR(fabsf(x - cx), 202.5f, 0.01f) << yaw;
        EXPECT_NEAR(y, cy, 0.01f) << yaw;
    }
    // The offsets shift the corner by their share of the radius.
    float x, y;
    radarblipcorner(p, p, x0, 0.05f, 0.18125f, 0, x, y);
    EXPECT_NEAR(x, cx - 0.05f * 225, 0.01f);
    EXPECT_NEAR(y, cy - 0.18125f * 225, 0.01f);
}

TEST(radar, countdownposition)
{
    struct { int w, h, n, x; } rows[] = {
        { 1000, 1000, 0, 749 }, { 1000, 1000, 9, 749 }, { 1000, 1000, 10, 737 }, { 1000, 1000, 99, 737 },
        { 1600, 900, 3, 1465 - 16 }, { 1600, 900, 12, 1465 - 28 },
    };
    for(const auto &r : rows)
    {
        int x, y;
        countdownposition(r.w, r.h, r.n, x, y);
        EXPECT_EQ(x, r.x) << r.w << "x" << r.h << " " << r.n;
        EXPECT_EQ(y, 103);
    }
    EXPECT_FLOAT_EQ(radarleft(1000, 1000), 1305);
    EXPECT_FLOAT_EQ(radarleft(1601, 901), 2703);
}
} // namespace
