// What the effects do when the world's geometry was rebuilt: every map
// emitter is run ahead so its effect flows when first seen. Blob shadows go
// stale in blobs.cpp.
#include "engine/effects/particlesimpl.h"
#include "engine/platform/platform.h"



void seedemitters()
{
    drawprogress(0, "seeding particles");
    seedallemitters();
}
