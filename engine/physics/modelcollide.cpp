// Bodies against map models. Until model collision lands no map model blocks.
#include "engine/physics/physics.h"

bool modelcollision(physbody &body, const vec3 &dir, const growarray<int> &modelents)
{
    (void)body;
    (void)dir;
    (void)modelents;
    return true;
}
