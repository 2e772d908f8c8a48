// The sky. No sky box or layer is drawn yet: the sky is the fog's colour (the
// GL clear colour that the fog sets), filled in before the world is drawn.
#include "engine/surface/surface.h"
#include "engine/render/render.h"

bool skyfirst() { return true; }

void drawskylayers(int farplane, bool beforegeometry)
{
    (void)farplane;
    notepass(beforegeometry ? "drawskylayers:before" : "drawskylayers:after");
    if(beforegeometry) glClear(GL_COLOR_BUFFER_BIT);
}
