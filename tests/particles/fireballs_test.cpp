// The fireball meshes and falloff textures, and the emitter box of a fireball.
#include "particletest.h"

#include <cmath>
#include <set>

TEST(fireballmesh, domeIsASubdividedHalfSphere)
{
    vec3 positions[DOMEVERTS];
    ushort indices[DOMEINDICES];
    makefireballdome(positions, indices);
    EXPECT_EQ(positions[0], vec3(0, 0, 1));
    for(const vec3 &p : positions)
    {
        EXPECT_NEAR(p.magnitude(), 1.0f, 1e-5f);
        EXPECT_GE(p.z, -1e-6f);
    }
    std::set<int> used;
    for(ushort i : indices)
    {
        ASSERT_LT(i, DOMEVERTS);
        used.insert(i);
    }
    // Every vertex takes part; no triangle is degenerate.
    EXPECT_EQ(int(used.size()), DOMEVERTS);
    for(int t = 0; t < DOMEINDICES; t += 3)
    {
        vec3 a = positions[indices[t]], b = positions[indices[t + 1]], c = positions[indices[t + 2]];
        EXPECT_GT((b - a).cross(c - a).magnitude(), 1e-4f) << t;
    }
}

TEST(fireballmesh, sphereRingsAndSeam)
{
    spherevertex verts[SPHEREVERTS];
    ushort indices[SPHEREINDICES];
    makefireballsphere(verts, indices);
    EXPECT_NEAR(verts[0].pos.z, 1.0f, 1e-6f);
    EXPECT_NEAR(verts[SPHEREVERTS - 1].pos.z, -1.0f, 1e-5f);
    for(int ring = 0; ring < 7; ring++)
    {
        // The thirteenth vertex closes the ring exactly on the first.
        EXPECT_EQ(verts[13 * ring + 12].pos, verts[13 * ring].pos) << ring;
        EXPECT_NEAR(verts[13 * ring + 12].u, 1.0f, 1e-5f);
    }
    for(const spherevertex &v : verts) EXPECT_NEAR(v.pos.magnitude(), 1.0f, 1e-5f);
    for(ushort i : indices) ASSERT_LT(i, SPHEREVERTS);
    // Even bands run left to right, odd ones back.
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[1], 13);
    EXPECT_EQ(indices[2], 1);
    EXPECT_EQ(indices[72], 13 + 11);
}

TEST(fireballmesh, falloffTexels)
{
    const struct
    {
        float minimum;
        int x, y, expected;
    } cases[] = {
        { 0, 0, 0, 0 },      { 0, 32, 32, 254 },     { 0, 63, 0, 0 },     { 0, 16, 32, 84 },
        { 0.25f, 0, 0, 63 }, { 0.25f, 32, 32, 254 }, { 0.25f, 16, 32, 221 },
    };
    uchar outside[FALLOFFSIZE * FALLOFFSIZE], inside[FALLOFFSIZE * FALLOFFSIZE];
    explosionfalloff(FALLOFFSIZE, 0, outside);
    explosionfalloff(FALLOFFSIZE, 0.25f, inside);
    for(const auto &c : cases)
    {
        const uchar *t = c.minimum ? inside : outside;
        EXPECT_EQ(t[c.y * FALLOFFSIZE + c.x], c.expected) << c.minimum << " " << c.x << "," << c.y;
    }
}

TEST(fireballmesh, emitterBoxGrowsByTheEntitysGrowth)
{
    fireballrenderer r("packages/particles/explosion.png", 0);
    emitterbox box;
    box.bbmin = box.bbmax = vec3(0, 0, 0);
    box.maxfade = -1;
    box.attr2 = 7;
    r.growemitterbox(box, vec3(10, 0, 0), vec3(0, 0, 1), 300, 4, 0);
    EXPECT_FLOAT_EQ(box.bbmax.x, 10 + 15.0f);
    EXPECT_FLOAT_EQ(box.bbmin.y, -15.0f);
    EXPECT_EQ(box.maxfade, 300);
}
