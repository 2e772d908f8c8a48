// The calls that subsystems make to the program's top and to higher folders:
// each forwards to the hook the owner sets when the program starts.
#include "engine/platform/platform.h"

void (*backgroundhook)(const char *caption, uint mapshot, const char *mapname, const char *mapinfo, bool restore,
                       bool force) = nullptr;
void (*progresshook)(float fraction, const char *text, uint picture, bool background) = nullptr;
bool (*keypresshook)(int key) = nullptr;
float (*menulogobottom)(int w, int h) = nullptr;
bool menulogocovered = false;
void (*queuechangehook)(const char *text, int kind) = nullptr;
void (*restoregammahook)() = nullptr;
bool (*multiplayerhook)() = nullptr;

void drawbackground(const char *caption, uint mapshot, const char *mapname, const char *mapinfo, bool restore, bool force)
{
    if(backgroundhook) backgroundhook(caption, mapshot, mapname, mapinfo, restore, force);
}

void drawprogress(float fraction, const char *text, uint picture, bool background)
{
    if(progresshook) progresshook(fraction, text, picture, background);
}

bool checkkeypress(int key) { return keypresshook && keypresshook(key); }
