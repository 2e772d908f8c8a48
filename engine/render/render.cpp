// Renderer core. Until geometry is built into vertex arrays nothing creates
// one, so freeing has nothing to release. Until the renderer lands, frames
// show the loading background, so a running program has a window that is
// never garbage.
#include "engine/render/render.h"

#include "engine/platform/platform.h"
#include "engine/shader/shader.h"
#include "engine/script/script.h"
#include "engine/world/world.h"

#include <GL/gl.h>

#include <cstdlib>

void freevertexarray(vertexarray *va, bool handtoparent)
{
    (void)va;
    (void)handtoparent;
}

void shrinkslope(int &x, int &y, int &z)
{
    int v[3] = { x, y, z }, m = 0;
    for(int i = 0; i < 3; i++)
    {
        int a = abs(v[i]);
        if(a && (!m || a < m)) m = a;
    }
    if(!m) return; // the zero vector stays as it is
    if(v[0] % m == 0 && v[1] % m == 0 && v[2] % m == 0) for(int i = 0; i < 3; i++) v[i] /= m;
    while(!(v[0] & 1) && !(v[1] & 1) && !(v[2] & 1)) for(int i = 0; i < 3; i++) v[i] /= 2;
    x = v[0];
    y = v[1];
    z = v[2];
}

// No crosshair can be loaded without the renderer, so there is nothing to save.
void savecrosshairs(stream *f) { (void)f; }

FLOATVARF(aspect, 0, 0, 1000, IDF_PERSISTENT);
INTVAR(sdl_backingstore_bug, -1, 0, 1);
bool rendertotexture = false;
dynent *camera1 = nullptr;

void detectglfeatures()
{
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    hwtexsize = size;
}

void setupgl(int w, int h, int colorbits, int depthbits, int samples)
{
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
}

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

void drawmenuframe(int w, int h) { drawstandinframe(); }
void drawframe(int w, int h) { drawstandinframe(); }

int mouselookx = 0, mouselooky = 0, mouselookcalls = 0;

void applymouselook(int dx, int dy)
{
    mouselookx += dx;
    mouselooky += dy;
    mouselookcalls++;
}

void releaseworldgl() {}
void resetrenderer() {}
// No geometry is built yet; what the callers rely on is that every entity is
// linked again afterwards.
void rebuildgeometry(bool envmaps) { linkallentities(); }

// Nothing builds a vertex array yet, so none of these is reached.
void markvaboundsstale(vertexarray *va) { (void)va; }
bool vaboundsstale(const vertexarray *va) { (void)va; return false; }
void addvamapmodels(vertexarray *va, nodeentities *ents) { (void)va; (void)ents; }
void removevamapmodels(vertexarray *va, nodeentities *ents) { (void)va; (void)ents; }
bool vahasmerges(const vertexarray *va) { (void)va; return false; }
void updatevaboxtree(vertexarray *va, bool force) { (void)va; (void)force; }
vec3 worldpos(0, 0, 0);
