/*
 * While the fake is on, every replaced function either logs its call in the shared fakesdl state
 * or answers from the fields a test has set; while it is off, the arguments go unchanged to the
 * SDL library. Mode setting depends on order: SDL_GL_SetAttribute stores values that the next
 * SDL_SetVideoMode reads, both to log the attempt and to decide whether to refuse it. C linkage
 * gives the definitions the same symbol names as the library's.
 */
#include "fakesdl.h"
#include "engine/platform/platform.h"

#include <dlfcn.h>
#include <cstdio>

fakesdlstate fakesdl;

// RTLD_NEXT starts the search after this program; an ordinary lookup could find the replacement
// again and recurse without end.
template<class F> static F realsdl(const char *name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }

static void record(const std::string &call)
{
    fakesdl.calls.push_back(call);
    // A gtest death test runs in a child process whose calls list the parent never sees, but its
    // stderr can be matched.
    if(fakesdl.echo) fprintf(stderr, "[%s]\n", call.c_str());
}

extern "C" {

int SDL_SetGamma(float r, float g, float b)
{
    if(!fakesdl.on) return realsdl<int (*)(float, float, float)>("SDL_SetGamma")(r, g, b);
    char buf[64];
    // Only the red value is logged, rounded to two decimals: 1.0 gives "gamma 1.00".
    snprintf(buf, sizeof(buf), "gamma %.2f", r);
    record(buf);
    return 0;
}

SDL_GrabMode SDL_WM_GrabInput(SDL_GrabMode mode)
{
    if(!fakesdl.on) return realsdl<SDL_GrabMode (*)(SDL_GrabMode)>("SDL_WM_GrabInput")(mode);
    record(mode == SDL_GRAB_ON ? "grab on" : mode == SDL_GRAB_OFF ? "grab off" : "grab query");
    return mode;
}

int SDL_ShowCursor(int toggle)
{
    if(!fakesdl.on) return realsdl<int (*)(int)>("SDL_ShowCursor")(toggle);
    record(toggle == SDL_ENABLE ? "cursor shown" : toggle == SDL_DISABLE ? "cursor hidden" : "cursor query");
    return toggle;
}

void SDL_Quit()
{
    if(!fakesdl.on) { realsdl<void (*)()>("SDL_Quit")(); return; }
    record("quit");
    if(fakesdl.nesting > 0)
    {
        // Counted down before the error is raised, so an SDL_Quit reached again from fatalerror
        // finds 0 after a start of 1 and just records "quit".
        fakesdl.nesting--;
        fatalerror("nested failure");
    }
}

Uint32 SDL_WasInit(Uint32 flags)
{
    if(!fakesdl.on) return realsdl<Uint32 (*)(Uint32)>("SDL_WasInit")(flags);
    return fakesdl.video ? (flags & SDL_INIT_VIDEO) : 0;
}

int SDL_GL_SetAttribute(SDL_GLattr attr, int value)
{
    if(!fakesdl.on) return realsdl<int (*)(SDL_GLattr, int)>("SDL_GL_SetAttribute")(attr, value);
    // Attributes outside the array are dropped, yet the call still reports success.
    if(int(attr) >= 0 && int(attr) < 32) fakesdl.attrs[attr] = value;
    return 0;
}

SDL_Rect **SDL_ListModes(SDL_PixelFormat *format, Uint32 flags)
{
    if(!fakesdl.on) return realsdl<SDL_Rect **(*)(SDL_PixelFormat *, Uint32)>("SDL_ListModes")(format, flags);
    return fakesdl.modes;
}

int SDL_VideoModeOK(int w, int h, int bpp, Uint32 flags)
{
    if(!fakesdl.on) return realsdl<int (*)(int, int, int, Uint32)>("SDL_VideoModeOK")(w, h, bpp, flags);
    // A request for 32 bits is answered with 24, a usable depth that differs from the one asked
    // for; other depths come back unchanged.
    return bpp == 32 ? 24 : bpp;
}

SDL_Surface *SDL_SetVideoMode(int w, int h, int bpp, Uint32 flags)
{
    if(!fakesdl.on) return realsdl<SDL_Surface *(*)(int, int, int, Uint32)>("SDL_SetVideoMode")(w, h, bpp, flags);
    char buf[96];
    // Logged before the refusal check, so failed attempts are listed too. Depth 24, stencil 8 and
    // 4 samples in 1 buffer give "24 8 1 4"; an attribute not set since the last reset reads 0.
    snprintf(buf, sizeof(buf), "%d %d %d %d", fakesdl.attrs[SDL_GL_DEPTH_SIZE], fakesdl.attrs[SDL_GL_STENCIL_SIZE],
             fakesdl.attrs[SDL_GL_MULTISAMPLEBUFFERS], fakesdl.attrs[SDL_GL_MULTISAMPLESAMPLES]);
    fakesdl.attempts.push_back(buf);
    if(fakesdl.refuseall || (fakesdl.refusemultisample && fakesdl.attrs[SDL_GL_MULTISAMPLEBUFFERS])) return nullptr;
    fakesdl.surface.w = w;
    fakesdl.surface.h = h;
    fakesdl.surface.flags = flags;
    return &fakesdl.surface;
}

void SDL_GL_SwapBuffers()
{
    if(!fakesdl.on) { realsdl<void (*)()>("SDL_GL_SwapBuffers")(); return; }
    record("swap");
}

}
