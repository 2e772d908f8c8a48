// A GL window for the benchmarks that draw: an SDL window of w x h with a
// depth buffer, made the program's screen (so that everything sized by the
// screen, the render targets among them, sees this window), and the
// start-up GL steps. Run them under xvfb-run.
#pragma once

#include "engine/gl/gl.h"
#include "engine/platform/platform.h"
#include "engine/render/render.h"
#include "engine/gl/glcapsimpl.h"

#include <SDL/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Opens the window; when there is no display or no GL window can be made it
// prints why, naming the bench, and returns false: the bench then fails
// rather than pass without having drawn anything.
inline bool openglwindow(const char *bench, int w, int h)
{
    const char *why = nullptr;
    if(!getenv("DISPLAY")) why = "DISPLAY is not set";
    else if(SDL_Init(SDL_INIT_VIDEO) < 0) why = SDL_GetError();
    else
    {
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        screensurface = SDL_SetVideoMode(w, h, 0, SDL_OPENGL);
        if(!screensurface) why = SDL_GetError();
    }
    if(why)
    {
        fprintf(stderr, "%s: no GL window (%s): run it under xvfb-run -a -s \"-screen 0 1024x768x24\"\n", bench, why);
        return false;
    }
    glprocaddress = SDL_GL_GetProcAddress;
    detectglfeatures();
    setupgl(w, h, 0, 24, 0);
    return true;
}

// Enters the source folder, where the benches that draw find their data;
// prints why not, naming the bench, and returns false when it cannot.
inline bool entersourcefolder(const char *bench, const char *folder)
{
    if(chdir(folder) == 0) return true;
    fprintf(stderr, "%s: cannot enter the source folder %s\n", bench, folder);
    return false;
}
