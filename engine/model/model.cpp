// What every model shares whatever its format: the collision tree it owns and
// its bounding and collision boxes.
#include "engine/model/model.h"
#include "engine/physics/physics.h"

model::~model()
{
    freebihtree(collisiontree);
}

bihtree *model::needtritree()
{
    if(!collisiontree) collisiontree = buildtritree();
    return collisiontree;
}

// A model whose frame-0 box really is a point asks again each time.
void needbounds(model *m)
{
    if(m->bbradius.x == 0 && m->bbradius.y == 0 && m->bbradius.z == 0) m->getbounds(0, m->bbcenter, m->bbradius);
}

void modelboundbox(model *m, vec3 &center, vec3 &radius)
{
    needbounds(m);
    center = m->bbcenter;
    radius = m->bbradius + m->bbextend;
}

void modelcollisionbox(model *m, vec3 &center, vec3 &radius)
{
    modelboundbox(m, center, radius);
    if(m->collideradius)
    {
        center.x = center.y = 0;
        radius.x = radius.y = m->collideradius;
    }
    if(m->collideheight) center.z = radius.z = m->collideheight * 0.5f;
}
