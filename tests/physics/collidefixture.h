// What the collision tests share: worlds built from text with their
// collision faces marked and the clip cache made stale, and bodies of a
// shape and type at a place.
#pragma once

#include "worldbuilder.h"
#include "collisionworld.h"

#include "engine/physics/physics.h"

#include <gtest/gtest.h>

// The world of the description, ready for collision queries.
inline ::testing::AssertionResult collisionworld(const char *text)
{
    ::testing::AssertionResult built = worldbuilt(text);
    if(!built) return built;
    markcollisionfaces();
    resetclipcache();
    return built;
}

// A body of radius 4 (box half-sizes 4 too), 14 below the eye and 1 above.
inline physbody testbody(int shape, int type, const vec3 &at)
{
    physbody b;
    b.shape = uchar(shape);
    b.type = uchar(type);
    b.radius = b.xradius = b.yradius = 4;
    b.position = at;
    return b;
}

inline const char *shapename(int shape)
{
    static const char *names[] = { "box", "orientedbox", "ellipse" };
    return shape >= 0 && shape < 3 ? names[shape] : "?";
}
