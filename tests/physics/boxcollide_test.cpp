// A body against an axis box: the face chosen, the depth limits of walking
// bodies, the face mask and the half-sizes each body shape brings.
#include "collidefixture.h"

// Runs one axis-box test per table row and checks the three results it leaves: the returned free
// flag, the wall normal and the inside flag. Positions are eye points: the feet lie 14 below and
// the head 1 above, so a body at z 30 has its feet at 16, 4 under the top at 20. In the mask,
// clearing bit 2 drops the +x face and 31 drops the top.
TEST(BoxCollision, FacesAndDepths)
{
    // The box: centre (0, 0, 0), half-sizes 10 and 10, 20 above and 0 below.
    static const struct { const char *what; int shape, type; vec3 at, dir; int mask; bool free; vec3 wall; } cases[] =
    {
        { "apart in x", COLLIDE_BOX, ENT_PLAYER, vec3(14.5f, 0, 10), vec3(0, 0, 0), 63, true, vec3(0, 0, 0) },
        { "touching x", COLLIDE_BOX, ENT_PLAYER, vec3(14, 0, 10), vec3(-1, 0, 0), 63, false, vec3(1, 0, 0) },
        { "3 into +x", COLLIDE_BOX, ENT_PLAYER, vec3(11, 0, 10), vec3(-1, 0, 0), 63, false, vec3(1, 0, 0) },
        { "5 into +x", COLLIDE_BOX, ENT_PLAYER, vec3(9, 0, 10), vec3(-1, 0, 0), 63, true, vec3(0, 0, 0) },
        { "5 into +x, movable", COLLIDE_BOX, ENT_MOVABLE, vec3(9, 0, 10), vec3(-1, 0, 0), 63, false, vec3(1, 0, 0) },
        { "5 into +x, bouncer", COLLIDE_BOX, ENT_BOUNCER, vec3(9, 0, 10), vec3(-1, 0, 0), 63, false, vec3(1, 0, 0) },
        { "3 into +x, moving away", COLLIDE_BOX, ENT_PLAYER, vec3(11, 0, 10), vec3(1, 0, 0), 63, true, vec3(0, 0, 0) },
        { "3 into +x, still", COLLIDE_BOX, ENT_PLAYER, vec3(11, 0, 10), vec3(0, 0, 0), 63, false, vec3(1, 0, 0) },
        { "3 into -y, still", COLLIDE_BOX, ENT_PLAYER, vec3(0, -11, 10), vec3(0, 0, 0), 63, false, vec3(0, -1, 0) },
        { "+x not solid, still", COLLIDE_BOX, ENT_PLAYER, vec3(11, 0, 10), vec3(0, 0, 0), 63 & ~2, false, vec3(0, 1, 0) },
        { "+x not solid, moving in", COLLIDE_BOX, ENT_PLAYER, vec3(11, 0, 10), vec3(-1, 0, 0), 63 & ~2, true, vec3(0, 0, 0) },
        { "4 into top, falling", COLLIDE_BOX, ENT_PLAYER, vec3(0, 0, 30), vec3(0, 0, -1), 63, false, vec3(0, 0, 1) },
        { "6 into top, falling", COLLIDE_BOX, ENT_PLAYER, vec3(0, 0, 28), vec3(0, 0, -1), 63, true, vec3(0, 0, 0) },
        { "6 into top, camera", COLLIDE_BOX, ENT_CAMERA, vec3(0, 0, 28), vec3(0, 0, -1), 63, false, vec3(0, 0, 1) },
        { "top not solid", COLLIDE_BOX, ENT_PLAYER, vec3(0, 0, 30), vec3(0, 0, -1), 31, true, vec3(0, 0, 0) },
        { "0.5 into bottom, rising", COLLIDE_BOX, ENT_PLAYER, vec3(0, 0, -0.5f), vec3(0, 0, 1), 63, false, vec3(0, 0, -1) },
        { "ellipse takes its radius", COLLIDE_ELLIPSE, ENT_PLAYER, vec3(13, 0, 10), vec3(-1, 0, 0), 63, true, vec3(0, 0, 0) },
        { "ellipse 1 into +x", COLLIDE_ELLIPSE, ENT_PLAYER, vec3(11, 0, 10), vec3(-1, 0, 0), 63, false, vec3(1, 0, 0) },
    };
    for(const auto &c : cases)
    {
        physbody b = testbody(c.shape, c.type, c.at);
        // At x 13 a radius of 2 reaches only to 11, clear of the face at 10; the usual 4 would
        // reach 9 and be stopped.
        if(c.shape == COLLIDE_ELLIPSE) b.radius = 2;
        // Both results are globals, so clearing them keeps one row's face or flag from passing as
        // the next row's answer.
        collisionwall = vec3(0, 0, 0);
        collisioninside = false;
        EXPECT_EQ(boxcollision(b, c.dir, vec3(0, 0, 0), 10, 10, 20, 0, c.mask), c.free) << c.what;
        EXPECT_EQ(collisionwall, c.wall) << c.what;
        // Overlapping with no face to stop at marks the body inside.
        bool apart = c.at.x >= 14.5f || (c.shape == COLLIDE_ELLIPSE && c.at.x >= 12.5f);
        // The cutoffs behind apart fit this table's x positions only: a new row separated in y or
        // z, or a box at x 14.2, would count as overlapping and wrongly expect the flag.
        EXPECT_EQ(collisioninside, c.free && !apart) << c.what;
    }
}
