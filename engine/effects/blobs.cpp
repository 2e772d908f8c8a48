// Blob shadows under models. The shadows themselves are not drawn yet: each
// request is only counted.
#include "engine/effects/effects.h"
#include "engine/script/script.h"

INTVARF(blobs, 0, 1, 1, IDF_PERSISTENT);
int blobshadowsdrawn = 0;

void drawblobshadow(bool moving, const vec3 &pos, float radius, float fade)
{
    (void)moving; (void)pos; (void)radius; (void)fade;
    blobshadowsdrawn++;
}

void endblobs() {}
