// A recording stand-in for the SDL calls of the window and desktop code. The
// test program defines these SDL functions itself, so the engine's calls land
// here: while `fakesdl.on` is set they are recorded and answered without a
// display; otherwise they go on to the real SDL.
#pragma once

#include <SDL/SDL.h>
#include <string>
#include <vector>

struct fakesdlstate
{
    bool on = false;
    bool video = true;                // what SDL_WasInit reports for video
    bool refusemultisample = false;   // SDL_SetVideoMode fails while multisampling is asked
    bool refuseall = false;           // SDL_SetVideoMode always fails
    int nesting = 0;                  // SDL_Quit raises a fatal error when set (1 level)
    bool echo = false;                // every recorded call is also written to stderr
    std::vector<std::string> calls;   // "name args" of every recorded call
    int attrs[32] = {};               // GL attributes as last set
    std::vector<std::string> attempts; // "depth stencil msbuffers samples" of each SDL_SetVideoMode
    SDL_Rect **modes = nullptr;       // what SDL_ListModes answers
    SDL_Surface surface = {};

    void reset() { *this = fakesdlstate(); }
    int count(const std::string &prefix) const
    {
        int n = 0;
        for(const std::string &c : calls) if(!c.compare(0, prefix.size(), prefix)) n++;
        return n;
    }
};
extern fakesdlstate fakesdl;
