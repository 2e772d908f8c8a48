// The world geometry passes. No vertex array is built yet; the passes only
// start the frame's occlusion queries and mark the pass trace.
#include "engine/render/render.h"

void rendergeometry(float causticsfraction, bool reflecting)
{
    (void)causticsfraction;
    (void)reflecting;
    flipqueries();
    notepass("rendergeometry");
}

void drawalphageometry(bool refracting)
{
    (void)refracting;
    notepass("drawalphageometry");
}
