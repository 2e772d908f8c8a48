// The fatal-error path: logs the message, gives the desktop back and exits.
#include "engine/platform/platform.h"

#include <SDL/SDL.h>
#include <cstdlib>
#include <unistd.h>

static int fatalnesting = 0;

void fatalerror(const char *fmt, ...)
{
    if(++fatalnesting > 2) _exit(EXIT_FAILURE);
    textbuf msg;
    va_list args;
    va_start(args, fmt);
    formattextv(msg, sizeof(msg), fmt, args);
    va_end(args);
    logprint("%s", msg);
    if(fatalnesting == 1)
    {
        // Give the desktop back before leaving: a grabbed, hidden pointer or a
        // changed gamma would outlive the program.
        if(SDL_WasInit(SDL_INIT_VIDEO))
        {
            SDL_ShowCursor(SDL_ENABLE);
            SDL_WM_GrabInput(SDL_GRAB_OFF);
            if(restoregammahook) restoregammahook();
        }
        SDL_Quit();
    }
    exit(EXIT_FAILURE);
}
