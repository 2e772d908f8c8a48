// Grass. No grass triangles are collected yet; the passes mark the frame's trace.
#include "engine/surface/surface.h"
#include "engine/render/render.h"

void buildgrass() { notepass("buildgrass"); }
void drawgrass() { notepass("drawgrass"); }
