// The X11 CLIPBOARD selection, read through the display and window that
// SDL's window-manager info hands out. Xlib is loaded at run time, so the
// program neither links it nor needs it without a window (a dedicated server
// or a test never touches it).
#include "engine/system/system.h"
#include "foundation/tools.h"

#include <SDL/SDL.h>
#include <SDL/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <dlfcn.h>

namespace
{
    struct xlibcalls
    {
        bool loaded = false, tried = false;
        decltype(&XInternAtom) internatom;
        decltype(&XGetSelectionOwner) selectionowner;
        decltype(&XConvertSelection) convertselection;
        decltype(&XFlush) flush;
        decltype(&XCheckTypedWindowEvent) checktypedwindowevent;
        decltype(&XGetWindowProperty) getwindowproperty;
        decltype(&XFree) xfree;
    };
}

static xlibcalls xlib;

static bool loadxlib()
{
    if(xlib.tried) return xlib.loaded;
    xlib.tried = true;
    void *lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if(!lib) return false;
    bool ok = true;
    auto get = [&](auto &fn, const char *name)
    {
        fn = reinterpret_cast<typename std::remove_reference<decltype(fn)>::type>(dlsym(lib, name));
        if(!fn) ok = false;
    };
    get(xlib.internatom, "XInternAtom");
    get(xlib.selectionowner, "XGetSelectionOwner");
    get(xlib.convertselection, "XConvertSelection");
    get(xlib.flush, "XFlush");
    get(xlib.checktypedwindowevent, "XCheckTypedWindowEvent");
    get(xlib.getwindowproperty, "XGetWindowProperty");
    get(xlib.xfree, "XFree");
    xlib.loaded = ok;
    return ok;
}

// Latin-1 (the STRING target) to UTF-8: each byte becomes one or two bytes.
static char *latin1toutf8(const uchar *text, size_t len, size_t *size)
{
    char *out = static_cast<char *>(checkedalloc(len * 2 + 1));
    size_t n = 0;
    for(size_t i = 0; i < len; i++)
    {
        uchar c = text[i];
        if(c < 0x80) out[n++] = char(c);
        else { out[n++] = char(0xC0 | (c >> 6)); out[n++] = char(0x80 | (c & 0x3F)); }
    }
    out[n] = '\0';
    *size = n + 1;
    return out;
}

// The owner answers with a SelectionNotify event; a client that never
// answers must not hang the program, so the wait is bounded.
enum { CLIPBOARDWAITMS = 1000, CLIPBOARDMAXBYTES = 1 << 16 };

static char *requestselection(Display *d, Window w, SDL_SysWMinfo &info, Atom selection, Atom target, size_t *size)
{
    Atom property = xlib.internatom(d, "QUILLMARROW_CLIPBOARD", False);
    info.info.x11.lock_func();
    xlib.convertselection(d, selection, target, property, w, CurrentTime);
    xlib.flush(d);
    info.info.x11.unlock_func();

    // Only the answer to this request counts: a late answer to an earlier
    // request that gave up waiting may still be queued.
    XEvent ev;
    bool answered = false;
    for(Uint32 start = SDL_GetTicks(); !answered && SDL_GetTicks() - start < CLIPBOARDWAITMS;)
    {
        info.info.x11.lock_func();
        while(!answered && xlib.checktypedwindowevent(d, w, SelectionNotify, &ev))
        {
            answered = ev.xselection.selection == selection && ev.xselection.target == target;
        }
        info.info.x11.unlock_func();
        if(!answered) SDL_Delay(1);
    }
    if(!answered || ev.xselection.property == None) return nullptr;

    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    info.info.x11.lock_func();
    int status = xlib.getwindowproperty(d, w, property, 0, CLIPBOARDMAXBYTES / 4, True, AnyPropertyType,
                                        &type, &format, &count, &remaining, &data);
    info.info.x11.unlock_func();
    if(status != Success || !data) return nullptr;
    char *text = nullptr;
    // Only whole 8-bit texts: a larger answer comes in increments, which a
    // command line of 259 characters has no use for.
    if(format == 8 && count > 0 && type == target)
    {
        if(target == XA_STRING) text = latin1toutf8(data, count, size);
        else
        {
            text = dupstring(reinterpret_cast<const char *>(data), count);
            *size = strlen(text) + 1;
            if(!text[0]) { free(text); text = nullptr; }
        }
    }
    xlib.xfree(data);
    return text;
}

char *clipboardtext(size_t *size)
{
    if(!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_GetVideoSurface()) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if(SDL_GetWMInfo(&info) <= 0 || info.subsystem != SDL_SYSWM_X11) return nullptr;
    if(!loadxlib()) return nullptr;
    Display *d = info.info.x11.display;
    Window w = info.info.x11.window;
    if(!d || !w) return nullptr;

    info.info.x11.lock_func();
    Atom clipboard = xlib.internatom(d, "CLIPBOARD", False);
    Atom utf8 = xlib.internatom(d, "UTF8_STRING", False);
    Window owner = xlib.selectionowner(d, clipboard);
    info.info.x11.unlock_func();
    if(owner == None) return nullptr;

    size_t len = 0;
    char *text = requestselection(d, w, info, clipboard, utf8, &len);
    if(!text) text = requestselection(d, w, info, clipboard, XA_STRING, &len);
    if(text && size) *size = len;
    return text;
}
