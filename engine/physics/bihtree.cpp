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
