// The sky. No sky box or layer is drawn yet: the sky is the fog's colour (the
// GL clear colour that the fog sets), filled in before the world is drawn.
// The setting that names the sky box's images exists already: the
// environment maps read the sky's cube map from it.
#include "engine/surface/surface.h"
#include "engine/render/render.h"
#include "engine/script/script.h"

STRINGVARF(skybox, "", IDF_OVERRIDE);

bool skyfirst() { return true; }

void drawskylayers(int farplane, bool beforegeometry)
{
    (void)farplane;
    notepass(beforegeometry ? "drawskylayers:before" : "drawskylayers:after");
    if(beforegeometry) glClear(GL_COLOR_BUFFER_BIT);
}
