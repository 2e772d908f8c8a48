// The shadow map. Nothing casts a shadow yet: drawing it marks the frame's trace.
#include "engine/effects/effects.h"
#include "engine/render/render.h"
#include "engine/script/script.h"

INTVARF(shadowmap, 0, 0, 1, IDF_PERSISTENT);
bool drawingshadowmap = false;

int shadowmapcasters = 0;

void drawshadowmap() { notepass("drawshadowmap"); }
bool isshadowmapreceiver(const vertexarray *va) { (void)va; return false; }
void beginshadowreceive() {}
void endshadowreceive() {}

// Without a shadow map every sphere may cast and counts as a caster.
bool canshadowcast(const vec3 &centre, float radius)
{
    (void)centre; (void)radius;
    return true;
}

bool addshadowcaster(const vec3 &centre, float xyradius, float zradius)
{
    (void)centre; (void)xyradius; (void)zradius;
    shadowmapcasters++;
    return true;
}
