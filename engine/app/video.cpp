// The window: the video mode chosen from SDL's mode list, the OpenGL window
// made with the best attribute set the driver accepts, the display gamma, and
// the rebuild of every GL object on resetgl.
#include "engine/platform/platform.h"
#include "engine/app/app.h"
#include "engine/script/script.h"
#include "engine/editor/editor.h"
#include "engine/effects/effects.h"
#include "engine/gui/gui.h"
#include "engine/light/light.h"
#include "engine/surface/surface.h"
#include "engine/model/model.h"
#include "engine/render/render.h"
#include "engine/world/world.h"
#include "engine/shader/shader.h"

#include <SDL/SDL.h>

// Turns the requested size, depth, stencil and anti-aliasing settings into a real SDL window.
// setupvideomode lists the modes, lets choosevideosize settle scr_w and scr_h, then tries
// attribute sets until a window opens and reports what was obtained, which the caller hands to
// setupgl. resetgl repeats that path at run time, releasing the GL objects before the window is
// replaced and rebuilding them afterwards. The gamma functions share appliedgamma, the last value
// handed to SDL, where 100 means the display is unchanged.
static int appliedgamma = 100;

// "gamma" would clash with the C library's function, so the storage has its own name.
static void applygamma();
int screengamma = registerintvar("gamma", 30, 100, 300, &screengamma, applygamma, IDF_PERSISTENT);

static void applygamma()
{
    // SDL 1.2 crashes when asked for gamma before its video part runs: a value
    // set before then (init.cfg, an option) waits for setupvideomode.
    if(screengamma == appliedgamma || !SDL_WasInit(SDL_INIT_VIDEO)) return;
    // Recorded before the call, so a display that refuses the value gives one error rather than
    // one per call. A setting of 150 becomes 1.5 for each colour channel.
    appliedgamma = screengamma;
    float f = screengamma / 100.0f;
    if(SDL_SetGamma(f, f, f) < 0) consoleprint(CON_ERROR, "Could not set gamma: %s", SDL_GetError());
}

void restoregamma()
{
    if(appliedgamma == 100 || !SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_SetGamma(1, 1, 1);
}

// applygamma does nothing when the setting equals appliedgamma, so a rebuilt window needs this
// unconditional path to get its gamma back.
void reapplygamma()
{
    if(appliedgamma == 100 || !SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_SetGamma(1, 1, 1);
    float f = appliedgamma / 100.0f;
    SDL_SetGamma(f, f, f);
}

// Stores the size only; the window keeps its old one until setupvideomode runs again, as it does
// in resetgl.
static void screenres(int *w, int *h)
{
    scr_w = clampvalue(*w, 320, 10000);
    scr_h = clampvalue(*h, 200, 10000);
    deferchange("screen resolution", INIT_RESET, CHANGE_GFX);
}
SCRIPTCOMMAND("screenres", "ii", screenres);

// The smallest mode (by width, then height) at least w x h; -1 when none.
static int fitmode(const videomode *modes, int nummodes, int w, int h)
{
    int best = -1;
    for(int i = 0; i < nummodes; i++)
    {
        if(modes[i].w < w || modes[i].h < h) continue;
        // For 1100 x 700 among 1024 x 768, 1280 x 1024 and 1280 x 720, the first is too narrow and
        // the last wins on height. Equal modes keep the earlier index.
        if(best < 0 || modes[i].w < modes[best].w || (modes[i].w == modes[best].w && modes[i].h < modes[best].h)) best = i;
    }
    return best;
}

// Reads and rewrites scr_w and scr_h, where a negative value means the side was not given. Both
// are positive on return if any given side was.
void choosevideosize(const videomode *modes, int nummodes, bool anysize, bool full)
{
    if(modes && nummodes > 0 && !anysize)
    {
        int largest = 0;
        for(int i = 0; i < nummodes; i++)
        {
            if(dbgmodes) consoleprint(CON_DEBUG, "mode[%d]: %d x %d", i, modes[i].w, modes[i].h);
            if(modes[i].w > modes[largest].w || (modes[i].w == modes[largest].w && modes[i].h > modes[largest].h)) largest = i;
        }
        int chosen = -1;
        if(scr_w < 0 || scr_h < 0)
        {
            // With only a height of 900 given, the minimum is 0 x 900, so the shape test alone
            // decides the width. With neither side given it is 1024 x 768.
            int minw = scr_w < 0 ? (scr_h < 0 ? 1024 : 0) : scr_w;
            int minh = scr_h < 0 ? (scr_w < 0 ? 768 : 0) : scr_h;
            int refw = desktopw, refh = desktoph;
            if(refw <= 0 || refh <= 0) { refw = modes[largest].w; refh = modes[largest].h; }
            // The narrowest mode of the desktop's shape that is large enough.
            for(int i = 0; i < nummodes; i++)
            {
                const videomode &m = modes[i];
                // Cross-multiplying compares the shapes exactly, without rounding. On a 1920 x
                // 1080 desktop 1600 x 900 passes (1728000 both ways), but 1366 x 768 fails
                // (1475280 against 1474560).
                if(m.w * refh != m.h * refw || m.w < minw || m.h < minh) continue;
                if(chosen < 0 || m.w < modes[chosen].w) chosen = i;
            }
            if(chosen < 0)
            {
                // No mode has the desktop's shape, so the missing side is taken as 4:3: a height
                // of 900 asks for at least 1200 x 900.
                if(scr_w < 0 && scr_h < 0) chosen = fitmode(modes, nummodes, 1024, 768);
                else if(scr_w < 0) chosen = fitmode(modes, nummodes, scr_h * 1024 / 768, scr_h);
                else chosen = fitmode(modes, nummodes, scr_w, scr_w * 768 / 1024);
            }
        }
        else chosen = fitmode(modes, nummodes, scr_w, scr_h);

        // Full screen must use a listed mode or the desktop's size. A window keeps the size asked
        // for when some mode can hold it, and is cut down only when none can.
        if(full)
        {
            if(chosen >= 0) { scr_w = modes[chosen].w; scr_h = modes[chosen].h; }
            else if(desktopw > 0 && desktoph > 0) { scr_w = desktopw; scr_h = desktoph; }
            else { scr_w = modes[largest].w; scr_h = modes[largest].h; }
        }
        else if(chosen < 0)
        {
            int wantw = scr_w >= 0 ? scr_w : (scr_h < 0 ? 1024 : scr_h * 1024 / 768);
            scr_w = wantw < modes[largest].w ? wantw : modes[largest].w;
            // Uses the width already limited above: 3000 wide with no height, on a largest mode of
            // 1920 x 1080, gives 1920, then 1440, cut to 1080.
            int wanth = scr_h >= 0 ? scr_h : scr_w * 768 / 1024;
            scr_h = wanth < modes[largest].h ? wanth : modes[largest].h;
        }
        if(dbgmodes) consoleprint(CON_DEBUG, "selected %d x %d", scr_w, scr_h);
    }
    if(scr_w < 0 && scr_h < 0) { scr_w = 1024; scr_h = 768; }
    else if(scr_w < 0) scr_w = scr_h * 1024 / 768;
    else if(scr_h < 0) scr_h = scr_w * 768 / 1024;
}

void setupvideomode(int &usedcolorbits, int &useddepthbits, int &usedfsaa)
{
    uint flags = SDL_OPENGL;
    if(fullscreen) flags |= SDL_FULLSCREEN;
    SDL_Rect **list = SDL_ListModes(nullptr, flags);
    // SDL returns -1 when any size will do and null when no mode fits. Neither may be walked as a
    // list, so modes stays empty.
    bool anysize = list == (SDL_Rect **)-1;
    growarray<videomode> modes;
    if(list && !anysize) for(int i = 0; list[i]; i++) modes.add({ list[i]->w, list[i]->h });
    choosevideosize(modes.data, modes.length(), anysize, (flags & SDL_FULLSCREEN) != 0);

    int depth = 0;
    // A depth of 0 leaves the choice to SDL, and is kept unless SDL confirms exactly the requested
    // colour depth.
    if(colorbits && SDL_VideoModeOK(scr_w, scr_h, colorbits, flags) == colorbits) depth = colorbits;

    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if(vsync == 0 || vsync == 1) SDL_GL_SetAttribute(SDL_GL_SWAP_CONTROL, vsync);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    if(!depthbits) SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    if(!fsaa)
    {
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
    }

    // Attribute sets from the richest down: 1 the asked depth, 2 the stencil
    // buffer, 4 anti-aliasing.
    static const int attemptorder[] = { 7, 6, 5, 3, 4, 2, 1, 0 };
    int config = -1;
    for(int attempt : attemptorder)
    {
        // Skips sets that include something not asked for. With depth and anti-aliasing but no
        // stencil, the tries are 5, 4, 1, 0; set 0 is never skipped, so a plain window is the last
        // resort.
        if((attempt & 1 && !depthbits) || (attempt & 2 && !stencilbits) || (attempt & 4 && fsaa <= 0)) continue;
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depthbits && attempt & 1 ? depthbits : 16);
        int stencil = stencilbits && attempt & 2 ? stencilbits : 0;
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil);
        stencilinuse = stencil;
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, fsaa > 0 && attempt & 4 ? 1 : 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, fsaa > 0 && attempt & 4 ? fsaa : 0);
        screensurface = SDL_SetVideoMode(scr_w, scr_h, depth, flags);
        if(screensurface) { config = attempt; break; }
    }
    if(!screensurface) fatalerror("Unable to create OpenGL screen: %s", SDL_GetError());

    if(colorbits && depth != colorbits) consoleprint(CON_WARN, "%d bit color buffer not supported - disabling", colorbits);
    if(depthbits && !(config & 1)) consoleprint(CON_WARN, "%d bit z-buffer not supported - disabling", depthbits);
    if(stencilbits && !(config & 2)) consoleprint(CON_WARN, "Stencil buffer not supported - disabling");
    if(fsaa > 0 && !(config & 4)) consoleprint(CON_WARN, "%dx anti-aliasing not supported - disabling", fsaa);

    // SDL may open a different size than requested, so the real one is read back for the callers'
    // setupgl.
    scr_w = screensurface->w;
    scr_h = screensurface->h;
    usedcolorbits = depth;
    useddepthbits = config & 1 ? depthbits : 0;
    usedfsaa = config & 4 ? fsaa : 0;
    applygamma();
}

void resetgl()
{
    clearchanges(CHANGE_GFX);
    drawbackground("resetting OpenGL");

    // These objects belong to the current GL context, so they are released before the mode change
    // below.
    releaseworldgl();
    cleanupparticles();
    freeskybuffers();
    cleanupallmodels();
    releasetextures();
    cleanuplightmaps();
    freeblendbrushtextures();
    cleanupshadowmap();
    cleanupreflections();
    cleanupglare();
    freedepthfx();
    releaseshaders();
    releasemoviegl();
    resetrenderer();

    SDL_SetVideoMode(0, 0, 0, 0);
    int usedcolorbits = 0, useddepthbits = 0, usedfsaa = 0;
    setupvideomode(usedcolorbits, useddepthbits, usedfsaa);
    setupgl(scr_w, scr_h, usedcolorbits, useddepthbits, usedfsaa);

    // Keeps the background and progress screens from drawing while their own images and the fonts
    // are being reloaded.
    outsideframe = false;
    static const char *const coretextures[] =
    {
        "data/logo.png", "data/logo_1024.png", "data/background.png", "data/background_detail.png",
        "data/background_decal.png", "data/mapshot_frame.png", "data/loading_frame.png", "data/loading_bar.png"
    };
    bool ok = restoretexture(notexture);
    for(const char *name : coretextures) if(ok && !reloadtexturebyname(name)) ok = false;
    if(!ok) fatalerror("failed to reload core texture");
    reloadfonts();
    outsideframe = true;
    drawbackground("initializing...");

    // setupvideomode's own applygamma call skips an unchanged setting, so the new window gets it
    // here.
    reapplygamma();

    rebuildshaders();
    restorealltextures();
    restorelightmaps();
    rebuildgeometry(true);
}
SCRIPTCOMMAND("resetgl", "", resetgl);

// A fatal error gives the desktop its gamma back.
static bool hookgamma()
{
    restoregammahook = restoregamma;
    return true;
}
// Exists for its initialiser, which installs the hook during static initialisation.
[[maybe_unused]] static bool gammahooked = hookgamma();
