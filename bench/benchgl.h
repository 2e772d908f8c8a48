// A GL window for the benchmarks that draw: an SDL window of size x size
// with a depth buffer, and the start-up GL steps. Run them under xvfb-run.
#pragma once

#include "engine/gl/gl.h"
#include "engine/render/render.h"
#include "engine/gl/glcapsimpl.h"

#include <SDL/SDL.h>
#include <cstdlib>

// False when there is no display or no GL window can be made.
inline bool openglwindow(int size)
{
    if(!getenv("DISPLAY")) return false;
    if(SDL_Init(SDL_INIT_VIDEO) < 0) return false;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    if(!SDL_SetVideoMode(size, size, 0, SDL_OPENGL)) return false;
    glprocaddress = SDL_GL_GetProcAddress;
    detectglfeatures();
    setupgl(size, size, 0, 24, 0);
    return true;
}
