// The hierarchy of model collision triangles. Until its builder lands no
// tree is ever made, so the record is empty.
#include "engine/physics/physics.h"

struct bihtree
{
};

void freebihtree(bihtree *tree)
{
    delete tree;
}

// No model has a tree yet, so rays pass every map model.
bool raybihtree(const worldentity &e, const vec3 &o, const vec3 &ray, float radius, int mode, float &dist)
{
    (void)e;
    (void)o;
    (void)ray;
    (void)radius;
    (void)mode;
    (void)dist;
    return false;
}
