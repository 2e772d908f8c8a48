// Glare: the glowing parts of the scene drawn into a small target, blurred
// strongly and added onto the finished frame.
#include "engine/effects/effects.h"
#include "engine/effects/rendertargetimpl.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/surface/surface.h"

struct glaretexture : rendertarget
{
    bool drawcontents() override
    {
        drawglarescene();
        return true;
    }
};
static glaretexture glaretarget;

INTVARFN(glaresize, 6, 8, 10, IDF_PERSISTENT, { cleanupglare(); });
INTVARF(glare, 0, 0, 1, IDF_PERSISTENT);
INTVARF(blurglare, 0, 4, 7, IDF_PERSISTENT);
INTVARF(blurglaresigma, 1, 50, 200, IDF_PERSISTENT);
INTVAR(debugglare, 0, 0, 1);
FLOATVARF(glarescale, 0, 1, 8, IDF_PERSISTENT);

// Lava draws its brightness swing by the setting.
[[maybe_unused]] static bool glarehooked = [] {
    glareonhook = [] { return glare != 0; };
    return true;
}();

rendertarget &glarerendertarget() { return glaretarget; }

void cleanupglare() { rendertargetcleanup(glaretarget, true); }

void drawglare()
{
    notepass("drawglare");
    if(!glare || renderpath == RENDER_FIXED) return;
    rendertargetrender(glaretarget, 1 << glaresize, 1 << glaresize, blurglare, blurglaresigma / 100.0f);
}

void addglare()
{
    notepass("addglare");
    if(!glare || renderpath == RENDER_FIXED) return;
    glEnable(GL_BLEND);
    // Screened rather than added: the glare brightens what it falls on by
    // what room that has left below white, so a dark wall takes its full
    // halo while a glowing part keeps its own colour instead of burning
    // to white under the blurred copy of itself.
    glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ONE);
    // Without the shader the texture is added with whatever is bound.
    static roleshader glareshader("glare");
    if(shaderdef *s = findroleshader(glareshader)) useshader(s);
    glBindTexture(GL_TEXTURE_2D, glaretarget.texture);
    setdirectparam("glarescale", SHPARAM_PIXEL, 0, glarescale, glarescale, glarescale, 0);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, 0); glVertex3f(-1, -1, 0);
    glTexCoord2f(1, 0); glVertex3f(1, -1, 0);
    glTexCoord2f(0, 1); glVertex3f(-1, 1, 0);
    glTexCoord2f(1, 1); glVertex3f(1, 1, 0);
    glEnd();
    glDisable(GL_BLEND);
}

void viewglare()
{
    if(debugglare && glaretarget.texture) rendertargetdebugview(glaretarget);
}
