// Visibility cells of the camera. Until the visibility sets are read into
// cells, no cell is picked and nothing is hidden by them.
#include "engine/light/light.h"
#include "foundation/geom.h"

void pickviewcell(const vec3 &p) { (void)p; }
bool hiddenbypvs(const ivec3 &o, const ivec3 &size)
{
    (void)o; (void)size;
    return false;
}
