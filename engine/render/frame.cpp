// The game frame and the menu frame. drawframe fixes the order of every pass
// of a world frame: offscreen textures either before the main view (without
// framebuffer objects they borrow the back buffer) or after the opaque world;
// the sky before or after the world; water and transparent things after
// everything opaque; full-screen effects after the 3D scene and before the
// GUI and the HUD.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/geometry/geometry.h"
#include "engine/hud/hud.h"
#include "engine/render/render.h"
#include "engine/render/passesimpl.h"
#include "engine/effects/effects.h"
#include "engine/gui/gui.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/surface/surface.h"
#include "engine/visibility/visibility.h"
#include "engine/world/world.h"
#include "engine/gamehooks/gamehooks.h"

#include <cmath>

FLOATVAR(avatardepth, 0, 0.5f, 1);

bool rendertotexture = false;
bool mapviewspending = false;

// The built-in shaders exist only on the shader paths.
static void usebuiltin(shaderdef *s)
{
    if(renderpath != RENDER_FIXED && s) useshader(s);
}

static void rendergamepass(bool mainpass)
{
    drawgamemodels(mainpass);
    if(!inshadowmap) gamemodelsdrawn = true;
}

static bool liquidmedium(int mat)
{
    int volume = mat & MATF_VOLUME;
    return volume == MAT_WATER || volume == MAT_LAVA;
}

void beginworldview()
{
    applyviewtransform();
    readviewmatrices();
    findviewdir();
    setenvmatrix();
    glEnable(GL_FOG);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    resetframestats();
}

void drawavatargun()
{
    if(viewcamera != localplayer() || cameradetached || inreflection) return;
    setprojection(curavatarfov, viewaspect, farplane, false, false, false, avatardepth);
    drawviewgun();
    setprojection(verticalfov, viewaspect, farplane);
}

void drawframe(int w, int h)
{
    if(mapviewspending && !minimized)
    {
        mapviewspending = false;
        makeenvmaps();
        makeminimap();
    }
    usebuiltin(defaultshader);
    tickdynlights();

    viewaspect = aspect ? aspect : float(w) / h;
    const float degrees = 0.017453292f;
    verticalfov = 2 * atanf(tanf(currentfov / 2 * degrees) / viewaspect) / degrees;
    findcameramedium();

    farplane = 2 * mapsize;
    setprojection(verticalfov, viewaspect, farplane);
    beginworldview();

    // Without framebuffer objects the offscreen textures are drawn in the back
    // buffer before the frame; right after geometry changed they are skipped once.
    bool fbo = glcaps.framebuffers;
    if(!fbo)
    {
        if(offscreenready)
        {
            drawglare();
            drawdepthfx();
            renderwaterviews();
        }
        else offscreenready = true;
    }

    collectvisibleregions(true);
    if(shadowmap && !fbo) drawshadowmap();

    bool wire = wireframe && editing;
    glClear(GL_DEPTH_BUFFER_BIT | (wire ? GL_COLOR_BUFFER_BIT : 0) | (stencilbits ? GL_STENCIL_BUFFER_BIT : 0));
    if(wire) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);

    bool sky = skyfirst();
    if(sky) drawskylayers(farplane, true);
    rendergeometry(cameramedium.caustics, false);
    if(!wireframe && editing && outline) drawoutline();
    queryreflections();
    buildgrass();
    if(!sky) drawskylayers(farplane, false);

    renderdecals(true);
    drawmapmodels();
    drawgamepass(true);

    drawavatargun();

    if(wire) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if(fbo)
    {
        drawglare();
        drawdepthfx();
        renderwaterviews();
    }
    if(wire) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);

    drawwatersurfaces();
    drawgrass();
    drawmatsurfaces();
    drawalphageometry(false);
    if(wire) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    drawparticles(true);

    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);

    applymotionblur();
    addglare();
    if(liquidmedium(cameramedium.fogmat)) drawfogoverlay(cameramedium.fogmat, cameramedium.blend, cameramedium.abovemat);
    drawpostfx();

    usebuiltin(defaultshader);
    drawguiwindows();
    glDisable(GL_TEXTURE_2D);
    usebuiltin(notextureshader);
    drawoverlay(w, h);

    gamemodelsdrawn = false;
}

void drawmenuframe(int w, int h)
{
    resetframestats();
    // Drawn as a restored screen: the background keeps its scatter from frame to frame.
    bool shown = framerendered;
    framerendered = false;
    drawbackground(nullptr, 0, nullptr, nullptr, true, true);
    framerendered = shown;
    drawpostfx();

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    usebuiltin(defaultshader);
    glEnable(GL_TEXTURE_2D);
    drawguiwindows();
    usebuiltin(notextureshader);
    glDisable(GL_TEXTURE_2D);

    drawoverlay(w, h);
}

void resetrenderer()
{
    nolights = nowater = nomasks = 0;
    freemotionblur();
    cleanupminimap();
}

void refreshmapviews()
{
    if(minimized)
    {
        mapviewspending = true;
        return;
    }
    mapviewspending = false;
    makeenvmaps();
    makeminimap();
}

static void glext(const char *name)
{
    const char *exts = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    resultint(hasglextension(exts, name) ? 1 : 0);
}
SCRIPTCOMMAND("glext", "s", glext);

static bool showsmaterialview() { return editing && showmat && !offscreenscene; }
// The view's material volumes follow the editor's showmat; the camera's new
// place picks the view cell of the visibility sets.
[[maybe_unused]] static bool sethooks = [] {
    materialviewhook = showsmaterialview;
    cameraplacedhook = pickviewcell;
    refreshmapviewshook = refreshmapviews;
    viewrenderhooks.gamepass = rendergamepass;
    return true;
}();
