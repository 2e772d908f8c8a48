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
