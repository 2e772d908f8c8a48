// The glare scene: what glows, drawn on black into the glare target. The
// world shaders switch to their glare variants while glarepass is set; with
// skyboxglare the sky glows too and covers the screen in place of the clear.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/passesimpl.h"
#include "engine/effects/effects.h"
#include "engine/script/script.h"
#include "engine/surface/surface.h"


static void renderglarescene()
{
    glarepass = true;
    inrefraction = -1;
    GLfloat savedstart = 0, savedend = 0, savedcolour[4] = { 0, 0, 0, 0 };
    glGetFloatv(GL_FOG_START, &savedstart);
    glGetFloatv(GL_FOG_END, &savedend);
    glGetFloatv(GL_FOG_COLOR, savedcolour);
    const GLfloat black[4] = { 0, 0, 0, 1 };
    glFogf(GL_FOG_START, float((fog + 64) / 8));
    glFogf(GL_FOG_END, float(fog));
    glFogfv(GL_FOG_COLOR, black);

    glClearColor(0, 0, 0, 1);
    glClear(GL_DEPTH_BUFFER_BIT | (skyboxglare ? 0 : GL_COLOR_BUFFER_BIT));

    rendergeometry(0, false);
    if(skyboxglare) drawskylayers(farplane, false);
    drawreflectedmapmodels();
    drawgamepass(false);
    drawavatargun();

    drawwatersurfaces();
    drawmatsurfaces();
    drawalphageometry(false);
    drawparticles(false);

    glFogf(GL_FOG_START, savedstart);
    glFogf(GL_FOG_END, savedend);
    glFogfv(GL_FOG_COLOR, savedcolour);
    inrefraction = 0;
    glarepass = false;
}

[[maybe_unused]] static bool sethooks = [] {
    viewrenderhooks.glarescene = renderglarescene;
    return true;
}();
