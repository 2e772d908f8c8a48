// The closed-form overlap of bodies and octree nodes gives the answers of
// portal refinement: seeded bodies of the capsule and turned-box shapes
// around solid nodes and around node hulls, many of them touching or nearly.
#include "engine/physics/nodeoverlap.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
struct bodies
{
    std::mt19937 rng{ 2718 };
    std::uniform_real_distribution<float> size{ 0.5f, 12 }, offset{ -30, 30 }, angle{ -360, 360 }, unit{ 0, 1 };

    // A body near the node [corner, corner + edge]: anywhere around it, or
    // placed so that a side, the top or the bottom just touches it.
    physbody near(const vec3 &corner, float edge, uchar shape)
    {
        physbody b;
        b.shape = shape;
        b.radius = size(rng) / 2;
        b.xradius = size(rng) / 2;
        b.yradius = size(rng) / 2;
        b.eyeheight = size(rng);
        b.aboveeye = size(rng) / 2;
        // Now and then a capsule shorter than its width.
        if(shape == COLLIDE_ELLIPSE && rng() % 8) b.eyeheight += 2 * b.radius;
        b.yaw = rng() % 4 ? angle(rng) : float(90 * (rng() % 4));
        vec3 mid = corner + vec3(edge / 2, edge / 2, edge / 2);
        float reach = edge / 2 + 8;
        b.position = mid + vec3(offset(rng), offset(rng), offset(rng)) * (reach / 30);
        float jitter = (unit(rng) - 0.5f) * (rng() % 2 ? 0.2f : 0.002f);
        switch(rng() % 4)
        {
            case 0: b.position.x = corner.x + edge + (shape == COLLIDE_ELLIPSE ? b.radius : b.xradius) + jitter; break;
            case 1: b.position.z = corner.z - b.aboveeye + jitter; break;
            case 2: b.position.z = corner.z + edge + b.eyeheight + jitter; break;
            default: break;
        }
        return b;
    }
};

// The answers of the closed form and of portal refinement for one body, and
// how many overlapped.
struct tally
{
    int cases = 0, overlaps = 0, mismatches = 0;
    void add(bool fast, bool exact, int i)
    {
        cases++;
        overlaps += exact;
        if(fast == exact) return;
        if(++mismatches < 5) ADD_FAILURE() << "case " << i << ": closed form " << fast << ", portal refinement " << exact;
    }
    // No answer differs, and both answers come up in number.
    void check(int shape) const
    {
        SCOPED_TRACE(shape);
        EXPECT_EQ(mismatches, 0);
        EXPECT_GT(overlaps, cases / 20);
        EXPECT_LT(overlaps, cases * 19 / 20);
    }
};

// The body b against the node N, by the closed form fast and by portal refinement.
template<class N, class F> void compare(tally &t, const N &node, const physbody &b, F fast, int i)
{
    if(b.shape == COLLIDE_ELLIPSE)
    {
        mprcapsule body(b);
        t.add(fast(node, body), mprcollide(node, body), i);
    }
    else
    {
        mprturnedbox body(b, yawrotation(b.yaw));
        t.add(fast(node, body), mprcollide(node, body), i);
    }
}
} // namespace

TEST(NodeOverlap, SolidNodesAgreeWithPortalRefinement)
{
    bodies gen;
    for(uchar shape : { uchar(COLLIDE_ELLIPSE), uchar(COLLIDE_ORIENTEDBOX) })
    {
        tally t;
        for(int i = 0; i < 100000; i++)
        {
            int edge = 1 << (gen.rng() % 6);
            vec3 corner(float(gen.rng() % 64) * edge, float(gen.rng() % 64) * edge, float(gen.rng() % 64) * edge);
            physbody b = gen.near(corner, float(edge), shape);
            compare(t, mprnodebox(corner, edge), b, [](const auto &n, const auto &v) { return nodeboxoverlap(n, v); }, i);
        }
        t.check(shape);
    }
}

TEST(NodeOverlap, HullsAgreeWithPortalRefinement)
{
    // Hulls of 8 corners: a node's box with its corners pulled in at random.
    bodies gen;
    std::uniform_real_distribution<float> pull(0, 1);
    for(uchar shape : { uchar(COLLIDE_ELLIPSE), uchar(COLLIDE_ORIENTEDBOX) })
    {
        tally t;
        for(int i = 0; i < 50000; i++)
        {
            float edge = float(1 << (gen.rng() % 6));
            vec3 corner(float(gen.rng() % 64) * edge, float(gen.rng() % 64) * edge, float(gen.rng() % 64) * edge);
            clipshape s;
            vec3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
            for(int k = 0; k < 8; k++)
            {
                vec3 c = corner + vec3(k & 1 ? edge : 0, k & 2 ? edge : 0, k & 4 ? edge : 0);
                if(gen.rng() % 2) c.z += (k & 4 ? -1 : 1) * edge * pull(gen.rng);
                s.corners[k] = c;
                for(int a = 0; a < 3; a++)
                {
                    lo[a] = std::min(lo[a], c[a]);
                    hi[a] = std::max(hi[a], c[a]);
                }
            }
            s.center = (lo + hi) * 0.5f;
            s.halfsize = (hi - lo) * 0.5f;
            physbody b = gen.near(corner, edge, shape);
            compare(t, mprnodehull(s), b, [](const auto &n, const auto &v) { return nodehulloverlap(n, v); }, i);
        }
        t.check(shape);
    }
}
