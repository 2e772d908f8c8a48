// The light of a water body: each top takes the brightest light of its
// sample point, and a body of joined tops shares one, a light without a
// radius first.
#include "lightfixture.h"

#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/surface/surface.h"
#include "engine/world/world.h"

namespace
{
const matsurface *topat(int x)
{
    for(const vertexarray *va : allarrays)
        for(int j = 0; j < va->matsurfcount; j++)
        {
            const matsurface &m = va->matstore[j];
            if((m.material & MATF_VOLUME) == MAT_WATER && m.orient == 5 && m.o.x == x) return &m;
        }
    return nullptr;
}

TEST_F(lightfixture, waterBodiesShareTheLightOfTheirTops)
{
    // Two tops of 32 at z 96 over a floor, sampled at (16, 16) and (48, 16)
    // or, apart, at (16, 16) and (80, 16). Light a (radius 20) reaches only
    // the first; light b, far above the second, is hidden from the first
    // by a block.
    struct { const char *second; int bx, bradius; bool shared; } cases[] = {
        { "node 32 0 64 32 mat water; node 0 0 128 32 solid", 48, 0, true },    // joined: b, without a radius, for both
        { "node 32 0 64 32 mat water; node 0 0 128 32 solid", 48, 300, true },  // joined: the larger radius
        { "node 64 0 64 32 mat water; node 0 0 128 64 solid", 80, 0, false },   // apart: each its own
    };
    for(const auto &c : cases)
    {
        std::string text = std::string("world 10; node 0 0 0 64 solid; node 0 0 64 32 mat water; ") + c.second;
        ASSERT_TRUE(lightworld(text.c_str()));
        int savedoptmats = optmats;
        optmats = 0;
        rebuildgeometry(false);
        int a = addlight(vec3(16, 16, 100), 20, 255, 255, 255);
        int b = addlight(vec3(float(c.bx), 16, 200), c.bradius, 255, 255, 255);
        preparematsurfaces(0, 0);
        const matsurface *first = topat(0), *second = topat(c.bx - 16);
        ASSERT_TRUE(first && second) << c.second;
        EXPECT_EQ(second->light, &ent(b)) << c.second;
        EXPECT_EQ(first->light, c.shared ? &ent(b) : &ent(a)) << c.second;
        optmats = savedoptmats;
        clearmapentities();
    }
}
}
