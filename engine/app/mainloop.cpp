// The main loop: reads the clock once a frame, holds the frame rate to its
// limit, advances the three clocks, runs every subsystem's per-frame work in
// a fixed order and shows the frame. Also the orderly end of the program.
#include "engine/platform/platform.h"
#include "engine/app/app.h"
#include "engine/sound/sound.h"
#include "engine/net/net.h"
#include "engine/editor/editor.h"
#include "engine/effects/effects.h"
#include "engine/script/script.h"
#include "engine/console/console.h"
#include "engine/gui/gui.h"
#include "engine/model/model.h"
#include "engine/world/world.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/gamehooks/gamehooks.h"

#include <SDL/SDL.h>
#include <cstdlib>

void startmainloop()
{
    resetframehistory();
    inputfocus = true;
    inputgrab(true);
    // Motion that piled up during start-up would jerk the view on the first frame.
    SDL_PumpEvents();
    SDL_Event drop[16];
    while(SDL_PeepEvents(drop, 16, SDL_GETEVENT, SDL_MOUSEMOTIONMASK) > 0) {}
}

void mainpass()
{
    int now = limitframe(readclock());
    int elapsed = advanceclocks(now);
    updateseconds();
    pollinput();
    updatemenus();
    editframe();
    if(gamemillis) updategame();
    runduesleeps(gamemillis);
    runserverframe(0, 0);
    // The geometry of the others' edits, within its share of the frame time.
    runpendingrebuild();
    recordframetime(elapsed);
    updatecamera();
    updateemitters();
    updatesounds();
    if(minimized) return;
    outsideframe = false;
    if(mainmenu) drawmenuframe(screenw(), screenh());
    else drawframe(screenw(), screenh());
    recordmovieframe();
    pollglerrors();
    SDL_GL_SwapBuffers();
    outsideframe = true;
    framerendered = true;
}

void mainloop()
{
    startmainloop();
    for(;;) mainpass();
}

void shutdown()
{
    stopmovie();
    freeservergame();
    closeserversockets();
    if(SDL_WasInit(SDL_INIT_VIDEO))
    {
        SDL_ShowCursor(1);
        SDL_WM_GrabInput(SDL_GRAB_OFF);
    }
    restoregamma();
    if(octreeroot)
    {
        freechildren(octreeroot);
        octreeroot = nullptr;
    }
    freealiases();
    // Sleeping commands still queued at quit are freed with the aliases.
    dropsleeps(false);
    clearkeymap();
    deleteallmodels();
    freesounds();
    closelogfile();
    SDL_Quit();
}

void quit()
{
    if(dbgglerrors) consoleprint(CON_INFO, "GL errors: %d", glerrorcount);
    writeinitcfg();
    writeserverscfg();
    cancelconnect();
    closeconnection(false, true);
    droplocalclients(true);
    writecfg(nullptr);
    shutdown();
    exit(EXIT_SUCCESS);
}

static void quitcmd() { quit(); }
SCRIPTCOMMAND("quit", "", quitcmd);
