// Smoothed vertex normals: what the table collects from the world, how a
// look-up averages it, and the scan-line helpers over a lightmap polygon.
#include "tests/lighting/lightfixture.h"
#include "engine/geometry/geometryimpl.h"

#include <cmath>

namespace
{
struct normalsfixture : lightfixture
{
    void TearDown() override
    {
        freenormals();
        tjoints.clear();
        setintvar("lerpangle", 44);
        lightfixture::TearDown();
    }
};

::testing::AssertionResult near(const vec3 &got, const vec3 &want)
{
    if(got.dist(want) < 1e-4f) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.x << ", " << got.y << ", " << got.z << "), want (" << want.x << ", "
                                         << want.y << ", " << want.z << ")";
}

TEST_F(normalsfixture, angle0computesnothingandanswersfacenormals)
{
    ASSERT_TRUE(lightworld("world 10; node 64 64 64 64 solid texall 1"));
    setintvar("lerpangle", 0);
    tjoint &marker = tjoints.add();
    marker.next = -1;
    computenormals(true);
    EXPECT_EQ(normalkeys(), 0);
    EXPECT_EQ(tjoints.length(), 1) << "the t-joint search ran";
    vec3 n = vec3(1, 2, 3).normalized();
    EXPECT_TRUE(near(lookupnormal(vec3(128, 128, 128), n), n));

    // With smoothing on the search runs (and finds nothing in a lone box).
    setintvar("lerpangle", 44);
    computenormals(true);
    EXPECT_GT(normalkeys(), 0);
    EXPECT_EQ(tjoints.length(), 0);
    freenormals();
    EXPECT_EQ(normalkeys(), 0);
    EXPECT_TRUE(near(lookupnormal(vec3(128, 128, 128), n), n)) << "an emptied table answers face normals";
}

TEST_F(normalsfixture, abortedjobstopsthewalk)
{
    ASSERT_TRUE(lightworld("world 10; node 64 64 64 64 solid texall 1"));
    lightaborted = true;
    lightprogressdue = true;
    computenormals(false);
    EXPECT_EQ(normalkeys(), 0);
    lightaborted = false;
    lightprogressdue = false;
}

TEST_F(normalsfixture, flatfacesaveragebyorientation)
{
    // Two boxes side by side: their tops share the vertices at x 128; the
    // lone box's +x and +y faces meet along the edge at (128, 128).
    ASSERT_TRUE(lightworld("world 10; node 64 64 64 64 solid texall 1; node 128 64 64 64 solid texall 1;"
                           "node 512 512 512 64 solid texall 1"));
    struct
    {
        int angle;
        vec3 pos, ask, want;
    } cases[] = {
        { 44, vec3(128, 64, 128), vec3(0, 0, 1), vec3(0, 0, 1) },
        { 44, vec3(576, 576, 512), vec3(1, 0, 0), vec3(1, 0, 0) },
        { 90, vec3(576, 576, 512), vec3(1, 0, 0), vec3(0.70710678f, 0.70710678f, 0) },
        { 90, vec3(576, 576, 512), vec3(0, 1, 0), vec3(0.70710678f, 0.70710678f, 0) },
        // Not a vertex of any face: the face normal.
        { 44, vec3(100, 100, 100), vec3(0, 0, 1), vec3(0, 0, 1) },
    };
    for(const auto &c : cases)
    {
        setintvar("lerpangle", c.angle);
        computenormals(false);
        EXPECT_TRUE(near(lookupnormal(c.pos, c.ask), c.want)) << "lerpangle " << c.angle << " at " << c.pos.x << " " << c.pos.y << " " << c.pos.z;
        freenormals();
    }
}

TEST_F(normalsfixture, bentfacesharesthediagonal)
{
    // The top of this box has its (128, 128) corner lowered by 32: a flat
    // triangle and one sloping towards +x +y, split along the high diagonal.
    ASSERT_TRUE(lightworld("world 10; node 64 64 64 64 solid texall 1 corner 3 8 8 4"));
    computenormals(false);
    vec3 up(0, 0, 1), slope = vec3(1, 1, 2).normalized(), mid = (up + slope).normalized();
    EXPECT_TRUE(near(lookupnormal(vec3(64, 64, 128), up), up));
    EXPECT_TRUE(near(lookupnormal(vec3(128, 128, 96), slope), slope));
    EXPECT_TRUE(near(lookupnormal(vec3(128, 64, 128), mid), mid));
    EXPECT_TRUE(near(lookupnormal(vec3(64, 128, 128), mid), mid));
    // Asked with the flat triangle's normal, the diagonal still gives the mean.
    EXPECT_TRUE(near(lookupnormal(vec3(128, 64, 128), up), mid));
}

TEST_F(normalsfixture, bentfacewithonetriangleexposed)
{
    // The same bent top, its flat triangle hidden under a wedge whose bottom
    // is exactly that triangle: the sloping triangle alone gives all three of
    // its vertices its own normal.
    ASSERT_TRUE(lightworld("world 10; node 64 64 64 64 solid texall 1 corner 3 8 8 4;"
                           "node 64 64 128 64 solid texall 1 corner 0 0 8 0"));
    computenormals(false);
    vec3 up(0, 0, 1), slope = vec3(1, 1, 2).normalized(), mid = (up + slope).normalized();
    EXPECT_TRUE(near(lookupnormal(vec3(128, 64, 128), mid), slope));
    EXPECT_TRUE(near(lookupnormal(vec3(64, 128, 128), mid), slope));
    EXPECT_TRUE(near(lookupnormal(vec3(128, 128, 96), slope), slope));
}

TEST_F(normalsfixture, tjointtakesthenormalalongtheedge)
{
    // The big box's top is bent away from x 64 (its (0, 64) corner is
    // lowered), so along its edge at x 64 the normal runs from straight up at
    // y 0 to the mean of both triangles at y 64. Two columns of small boxes
    // beside it, their flat tops level with it, meet halfway along that edge.
    ASSERT_TRUE(lightworld("world 10; node 0 0 0 64 solid texall 1 corner 2 0 8 4;"
                           "node 64 0 0 32 solid texall 1; node 64 0 32 32 solid texall 1;"
                           "node 64 32 0 32 solid texall 1; node 64 32 32 32 solid texall 1"));
    vec3 up(0, 0, 1), slope = vec3(-1, 1, 2).normalized(), mid = (up + slope).normalized();
    // The far end of the edge also has a small box's flat top.
    vec3 far = (mid + up).normalized();
    vec3 joint(64, 32, 64), want = (up + (far - up) * 0.5f).normalized();
    computenormals(true);
    EXPECT_GT(tjoints.length(), 0);
    EXPECT_TRUE(near(lookupnormal(vec3(64, 64, 64), up), far));
    EXPECT_TRUE(near(lookupnormal(joint, up), want));
    freenormals();
    // Without the t-joints the small boxes' flat tops answer.
    computenormals(false);
    EXPECT_TRUE(near(lookupnormal(joint, up), up));
}

TEST(normalpolygon, dedupdropsrepeats)
{
    vec3 up(0, 0, 1), side(1, 0, 0);
    struct
    {
        int count;
        float uv[12];
        vec3 normals[6];
        int kept;
        float firstu[6];
    } cases[] = {
        // The last vertex repeats the first.
        { 4, { 0, 0, 4, 0, 4, 4, 0, 0 }, { up, up, up, up }, 3, { 0, 4, 4 } },
        // A vertex repeated twice in the middle is dropped once per repetition.
        { 5, { 0, 0, 4, 0, 4, 0, 4, 0, 4, 4 }, { up, up, up, up, up }, 3, { 0, 4, 4 } },
        // Same place, other normal: kept.
        { 4, { 0, 0, 4, 0, 4, 0, 4, 4 }, { up, up, side, up }, 4, { 0, 4, 4, 4 } },
    };
    for(const auto &c : cases)
    {
        normalvert out[6];
        int n = c.count;
        dedupnormalpolygon(c.uv, c.normals, out, n);
        ASSERT_EQ(n, c.kept) << "of " << c.count;
        for(int i = 0; i < n; i++) EXPECT_EQ(out[i].u, c.firstu[i]) << i;
    }
}

TEST(normalpolygon, shortedgekeepsconstantnormal)
{
    normalvert from{ vec3(1, 0, 0), 2, 5 }, to{ vec3(0, 1, 0), 9, 5.5f };
    normaledge e;
    e.from = &from;
    e.to = &to;
    setupnormaledge(5.25f, e);
    EXPECT_TRUE(near(e.normal, vec3(0.70710678f, 0.70710678f, 0)));
    EXPECT_TRUE(near(e.dnormal, vec3(0, 0, 0)));
    EXPECT_EQ(e.u, 2);
    EXPECT_EQ(e.du, 0);

    // Spanning rows, the normal and u move along with v.
    to.v = 9;
    setupnormaledge(7, e);
    EXPECT_TRUE(near(e.dnormal, vec3(-0.25f, 0.25f, 0)));
    EXPECT_TRUE(near(e.normal, vec3(0.5f, 0.5f, 0)));
    EXPECT_FLOAT_EQ(e.u, 5.5f);
}

TEST(normalpolygon, rowsinterpolateacrossthepolygon)
{
    // A square 8 wide and 8 high: normals +x on the left, +y on the right.
    normalvert poly[4] = { { vec3(1, 0, 0), 0, 0 }, { vec3(0, 1, 0), 8, 0 }, { vec3(0, 1, 0), 8, 8 }, { vec3(1, 0, 0), 0, 8 } };
    normaledge a, b;
    startnormaledges(0, poly, 4, a, b);
    for(int row = 0; row < 8; row++)
    {
        vec3 n, step;
        stepnormaledges(4, float(row), poly, 4, a, b, n, step);
        EXPECT_TRUE(near(n, vec3(0.70710678f, 0.70710678f, 0))) << row;
        EXPECT_TRUE(near(step, vec3(-0.125f, 0.125f, 0))) << row;
    }
}
} // namespace
