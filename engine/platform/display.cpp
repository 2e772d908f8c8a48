// What every subsystem reads of the program's window and state: the start-up
// phase and the gate of settings that need a restart, the main menu and edit
// modes, the lighting's worker count, the video settings and the window's size, whether the window has the
// input, and key repeat.
#include "engine/platform/platform.h"
#include "engine/script/script.h"

#include <SDL/SDL.h>

int initphase = INIT_NORMAL;

bool deferchange(const char *text, int level, int kind)
{
    if(initphase >= level) return false;
    if(queuechangehook) queuechangehook(text, kind);
    return true;
}

// Start-up puts the program in its main menu; leaving and disconnecting
// switch it.
INTVARF(mainmenu, 1, 0, 0, 0);
INTVARF(editing, 1, 0, 0, 0);

int lightworkersrunning = 0;

SDL_Surface *screensurface = nullptr;
int desktopw = 0, desktoph = 0;
int stencilinuse = 0;

// The video settings take effect at the next start or GL reset; until then a
// change waits in the apply dialog.
static void queuevideochange(const char *text) { deferchange(text, INIT_RESET, CHANGE_GFX); }

INTVARFN(scr_w, 320, -1, 10000, 0, { queuevideochange("screen resolution"); });
INTVARFN(scr_h, 200, -1, 10000, 0, { queuevideochange("screen resolution"); });
INTVARFN(colorbits, 0, 0, 32, 0, { queuevideochange("color depth"); });
INTVARFN(depthbits, 0, 0, 32, 0, { queuevideochange("depth-buffer precision"); });
INTVARFN(stencilbits, 0, 0, 32, 0, { queuevideochange("stencil-buffer precision"); });
INTVARFN(fsaa, -1, -1, 16, 0, { queuevideochange("anti-aliasing"); });
INTVARFN(vsync, -1, -1, 1, 0, { queuevideochange("vertical sync"); });
INTVARFN(fullscreen, 0, 1, 1, 0, { if(screensurface) queuevideochange(fullscreen ? "fullscreen" : "windowed"); });
INTVAR(dbgmodes, 0, 0, 1);

int screenw() { return screensurface ? screensurface->w : 0; }
int screenh() { return screensurface ? screensurface->h : 0; }
bool isfullscreen() { return screensurface && (screensurface->flags & SDL_FULLSCREEN); }

bool outsideframe = false, framerendered = true;

bool inputfocus = false, minimized = false;

void setkeyrepeat(bool on) { SDL_EnableKeyRepeat(on ? 500 : 0, 30); }
