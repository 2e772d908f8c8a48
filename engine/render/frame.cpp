// Frames and the camera. Until the renderer draws the world, frames show the
// loading background, so a running program has a window that is never garbage.
#include "engine/render/render.h"

#include "engine/gui/gui.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/world/world.h"

FLOATVARF(aspect, 0, 0, 1000, IDF_PERSISTENT);
bool rendertotexture = false;
dynent *camera1 = nullptr;

void updatecamera() {}

// The background as it stands: marked as not following a regular frame, so
// that it is not scattered anew on every frame.
static void drawstandinframe()
{
    bool shown = framerendered;
    framerendered = false;
    drawbackground(nullptr, 0, nullptr, nullptr, true, true);
    framerendered = shown;
}

void drawmenuframe(int w, int h) { drawstandinframe(); drawconsoleoverlay(w, h); }
void drawframe(int w, int h) { drawstandinframe(); drawconsoleoverlay(w, h); }

int mouselookx = 0, mouselooky = 0, mouselookcalls = 0;

void applymouselook(int dx, int dy)
{
    mouselookx += dx;
    mouselooky += dy;
    mouselookcalls++;
}

void resetrenderer() { nolights = nowater = nomasks = 0; }

// Off-screen passes and map views (environment maps, mini-map) wait for a
// renderer that draws them.
void deferoffscreen() {}
void refreshmapviews() {}

vec3 worldpos(0, 0, 0);
