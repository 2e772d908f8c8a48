// The hooks through which the world reaches the subsystems above it: once the
// engine is linked every one of them leads to its subsystem's own function,
// so that no world code quietly runs the do-nothing default.
#include "engine/world/world.h"
#include "engine/light/light.h"
#include "engine/model/model.h"
#include "engine/render/render.h"

#include <gtest/gtest.h>

TEST(worldhooks, subsystemsAboveSetEveryHook)
{
    EXPECT_NE(rebuildgeometryhook, nullptr);
    struct { const char *name; bool set; } cases[] =
    {
        { "vahooks.free", vahooks.free == freevertexarray },
        { "vahooks.hasmerges", vahooks.hasmerges == vahasmerges },
        { "vahooks.markboundsstale", vahooks.markboundsstale == markvaboundsstale },
        { "vahooks.boundsstale", vahooks.boundsstale == vaboundsstale },
        { "vahooks.addmapmodels", vahooks.addmapmodels == addvamapmodels },
        { "vahooks.removemapmodels", vahooks.removemapmodels == removevamapmodels },
        { "vahooks.updateboxtree", vahooks.updateboxtree == updatevaboxtree },
        { "entlighthooks.clearcache", entlighthooks.clearcache == clearlightcache },
        { "entlighthooks.entitylight", entlighthooks.entitylight == computeentitylight },
        { "entmodelhooks.boundbox", entmodelhooks.boundbox == modelboundbox },
        { "entmodelhooks.collisionbox", entmodelhooks.collisionbox == modelcollisionbox },
    };
    for(const auto &c : cases) EXPECT_TRUE(c.set) << c.name;
}
