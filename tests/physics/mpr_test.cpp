// Minkowski portal refinement: the volumes' support points, the early
// answers, and agreement with a separating-axis test over many turned boxes.
#include "engine/physics/mpr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace
{
// A volume that counts the support points asked of it.
template<class V> struct counted
{
    V volume;
    mutable int calls = 0;

    vec3 centre() const { return volume.centre(); }
    vec3 supportpoint(const vec3 &d) const { calls++; return volume.supportpoint(d); }
};

physbody boxbody(const vec3 &at, float xr, float yr, float below, float above, float yaw)
{
    physbody b;
    b.position = at;
    b.xradius = xr;
    b.yradius = yr;
    b.eyeheight = below;
    b.aboveeye = above;
    b.yaw = yaw;
    b.shape = COLLIDE_ORIENTEDBOX;
    return b;
}

// The depth of overlap of two boxes turned about the vertical axis (negative:
// the gap), by separating axes: the vertical one and the four side normals.
float satdepth(const physbody &a, const physbody &b)
{
    float depth = std::min(a.position.z + a.aboveeye - (b.position.z - b.eyeheight), b.position.z + b.aboveeye - (a.position.z - a.eyeheight));
    const physbody *boxes[2] = { &a, &b };
    vec3 axes[4];
    for(int k = 0; k < 2; k++)
    {
        float r = boxes[k]->yaw * 0.017453292f;
        axes[2 * k] = vec3(cosf(r), sinf(r), 0);
        axes[2 * k + 1] = vec3(-sinf(r), cosf(r), 0);
    }
    for(const vec3 &axis : axes)
    {
        float reach = 0;
        for(int k = 0; k < 2; k++)
        {
            float r = boxes[k]->yaw * 0.017453292f;
            vec3 ux(cosf(r), sinf(r), 0), uy(-sinf(r), cosf(r), 0);
            reach += boxes[k]->xradius * fabsf(axis.dot(ux)) + boxes[k]->yradius * fabsf(axis.dot(uy));
        }
        depth = std::min(depth, reach - fabsf(axis.dot(b.position - a.position)));
    }
    return depth;
}

// Whether p lies in the turned box grown by margin.
bool inbox(const physbody &b, const vec3 &p, float margin)
{
    vec3 local = yawrotation(b.yaw).invertedrotate(p - b.position);
    return fabsf(local.x) <= b.xradius + margin && fabsf(local.y) <= b.yradius + margin &&
           local.z <= b.aboveeye + margin && local.z >= -b.eyeheight - margin;
}
} // namespace

TEST(PortalRefinement, SameCentreAnswersAtOnce)
{
    physbody body = boxbody(vec3(4, 4, 10), 2, 2, 6, 6, 30);
    counted<mprnodebox> node { mprnodebox(vec3(0, 0, 6), 8) };
    counted<mprturnedbox> turned { mprturnedbox(body, yawrotation(body.yaw)) };
    ASSERT_EQ(node.centre(), turned.centre());
    EXPECT_TRUE(mprcollide(node, turned));
    EXPECT_EQ(node.calls + turned.calls, 0);
    // The contact form searches from a point nudged up, and finds a contact.
    vec3 contact(-1, -1, -1);
    EXPECT_TRUE(mprcollide(node, turned, &contact));
    EXPECT_GT(node.calls, 0);
    EXPECT_TRUE(inbox(body, contact, 0.001f));
}

TEST(PortalRefinement, TouchingIsNoOverlap)
{
    physbody upright = boxbody(vec3(20, 4, 14), 4, 4, 14, 1, 0);
    physbody capsule;
    capsule.position = vec3(4, 4, 8 + 14);  // feet on the node's top
    capsule.radius = 3;
    static const struct { vec3 corner; int size; } far[] = { { vec3(8, 0, 0), 8 }, { vec3(0, 8, 0), 8 }, { vec3(0, 0, 8), 8 }, { vec3(8, 8, 8), 8 } };
    mprnodebox node(vec3(0, 0, 0), 8);
    for(const auto &f : far)
    {
        EXPECT_FALSE(mprcollide(node, mprnodebox(f.corner, f.size))) << f.corner.x << " " << f.corner.y << " " << f.corner.z;
        EXPECT_TRUE(mprcollide(node, mprnodebox(f.corner - vec3(0.25f, 0.25f, 0.25f), f.size)));
    }
    // A box beside the node at its height, the same reaching 0.5 into it,
    // and a capsule standing on its top.
    physbody beside = boxbody(vec3(12, 4, 4), 4, 4, 4, 4, 0);
    EXPECT_FALSE(mprcollide(node, mprturnedbox(beside, yawrotation(0))));
    beside.position.x -= 0.5f;
    EXPECT_TRUE(mprcollide(node, mprturnedbox(beside, yawrotation(0))));
    upright.position.x = 8 + 3.5f;
    EXPECT_TRUE(mprcollide(node, mprturnedbox(upright, yawrotation(0))));
    EXPECT_FALSE(mprcollide(node, mprcapsule(capsule)));
    capsule.position.z -= 0.25f;
    EXPECT_TRUE(mprcollide(node, mprcapsule(capsule)));
}

TEST(PortalRefinement, HullTiesTakeCornerSevenFirst)
{
    // Along +x the corners marked tied reach furthest; y tells which was taken.
    static const struct { int tied; int picked; } cases[] =
    {
        { 0xFF, 7 },             // all tied
        { 0x81, 7 },             // 7 against 0
        { 0x24, 2 },             // 2 and 5: the first of 0..6
        { 0x60, 5 },
        { 0x01, 0 },
        { 0x40, 6 },
    };
    for(const auto &c : cases)
    {
        clipshape s = {};
        for(int i = 0; i < 8; i++) s.corners[i] = vec3(c.tied & (1 << i) ? 10.0f : 1.0f, float(i), 0);
        EXPECT_EQ(mprnodehull(s).supportpoint(vec3(1, 0, 0)).y, float(c.picked)) << std::hex << c.tied;
    }
    // With no direction every dot product is 0: corner 7.
    clipshape s = {};
    for(int i = 0; i < 8; i++) s.corners[i] = vec3(float(i), float(i), float(i));
    EXPECT_EQ(mprnodehull(s).supportpoint(vec3(0, 0, 0)), vec3(7, 7, 7));
}

TEST(PortalRefinement, ZeroComponentsTakeTheLowSide)
{
    physbody b = boxbody(vec3(100, 200, 300), 3, 2, 14, 1, 0);
    b.radius = 4;
    static const vec3 dirs[] = { vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1), vec3(-1, 0, 0) };
    for(const vec3 &d : dirs)
    {
        vec3 expect(d.x > 0 ? 18 : 10, d.y > 0 ? 28 : 20, d.z > 0 ? 38 : 30);
        EXPECT_EQ(mprnodebox(vec3(10, 20, 30), 8).supportpoint(d), expect) << d.x << " " << d.y << " " << d.z;
        vec3 corner(d.x > 0 ? 103 : 97, d.y > 0 ? 202 : 198, d.z > 0 ? 301 : 286);
        vec3 got = mprturnedbox(b, yawrotation(0), 2).supportpoint(d);
        corner.z -= d.z > 0 ? 0 : 2;  // the extra depth below the feet
        for(int a = 0; a < 3; a++) EXPECT_NEAR(got[a], corner[a], 1e-4f) << d.x << " " << d.y << " " << d.z;
        vec3 mcorner(d.x > 0 ? 13 : 7, d.y > 0 ? 22 : 18, d.z > 0 ? 31 : 29);
        got = mprmodelbox(vec3(10, 20, 30), vec3(3, 2, 1), yawrotation(0)).supportpoint(d);
        for(int a = 0; a < 3; a++) EXPECT_NEAR(got[a], mcorner[a], 1e-4f);
    }
    // The capsule takes its bottom sphere, the cylinder its bottom, for a level direction.
    mprcapsule capsule(b);
    EXPECT_EQ(capsule.supportpoint(vec3(1, 0, 0)), vec3(104, 200, 300 - 14 + 4));
    EXPECT_EQ(capsule.supportpoint(vec3(0, 0, 0)), vec3(100, 200, 300 - 14 + 4));
    EXPECT_EQ(capsule.supportpoint(vec3(0, 0, 1)), vec3(100, 200, 301));
    EXPECT_EQ(capsule.supportpoint(vec3(0, 0, -2)), vec3(100, 200, 286));
    mprcylinder cylinder(b, 3);
    EXPECT_EQ(cylinder.supportpoint(vec3(0, -1, 0)), vec3(100, 196, 300 - 14 - 3));
    EXPECT_EQ(cylinder.supportpoint(vec3(0, 0, 0)), vec3(100, 200, 283));
    EXPECT_EQ(cylinder.supportpoint(vec3(0, 0, 5)), vec3(100, 200, 301));
    mprmodelellipse ellipse(vec3(0, 0, 0), vec3(3, 2, 1), yawrotation(0));
    EXPECT_EQ(ellipse.supportpoint(vec3(0, 0, 0)), vec3(0, 0, -1));
    EXPECT_EQ(ellipse.supportpoint(vec3(1, 0, 1)), vec3(3, 0, 1));
}

TEST(PortalRefinement, TurnedBoxesAgreeWithSeparatingAxes)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> size(0.5f, 10), place(-15, 15), height(-20, 20), angle(-360, 360);
    int overlaps = 0, shallow = 0, mismatches = 0, farcontacts = 0, formsdiffer = 0;
    for(int i = 0; i < 100000; i++)
    {
        physbody a = boxbody(vec3(place(rng), place(rng), height(rng)), size(rng), size(rng), size(rng) * 2, size(rng), angle(rng));
        physbody b = boxbody(vec3(place(rng), place(rng), height(rng)), size(rng), size(rng), size(rng) * 2, size(rng), angle(rng));
        mprturnedbox first(a, yawrotation(a.yaw)), second(b, yawrotation(b.yaw));
        float depth = satdepth(a, b);
        vec3 contact;
        bool hit = mprcollide(first, second, &contact);
        if(hit != mprcollide(first, second)) formsdiffer++;
        if(depth > 0) overlaps++;
        if(hit == (depth > 0)) { if(hit && !inbox(b, contact, 0.001f)) farcontacts++; continue; }
        // Only overlaps shallower than the refinement's step may be missed.
        if(!hit && depth < 0.001f) shallow++;
        else
        {
            mismatches++;
            if(mismatches < 5) ADD_FAILURE() << "pair " << i << ": portal refinement " << hit << ", depth " << depth;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(farcontacts, 0);
    EXPECT_EQ(formsdiffer, 0);
    // The sample holds both answers in number.
    EXPECT_GT(overlaps, 20000);
    EXPECT_LT(overlaps, 80000);
    EXPECT_LT(shallow, 100);
}
