// The world geometry passes. (Being built: they only start the frame's
// occlusion queries and mark the pass trace.)
#include "engine/render/passesimpl.h"
#include "engine/script/script.h"

int visibletris = 0, visibleverts = 0;
INTVAR(glowpass, 0, 1, 1);
INTVAR(envpass, 0, 1, 1);

void rendergeometry(float caustics, bool fogpass)
{
    (void)caustics; (void)fogpass;
    flipqueries();
    notepass("rendergeometry");
}

void drawwatergeometry(float caustics, bool fogpass) { rendergeometry(caustics, fogpass); }

void cleanupattenuation() {}
