// The environment maps' cube maps rendered at their places. The view of one
// face is the world seen from the map's probe through one cube face, in the
// fog of the medium the probe stands in, with the sky and the map models but
// no game models, water or particles; the builder sets the viewport's winding
// and reads the pixels back.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/render/passesimpl.h"
#include "engine/visibility/visibility.h"
#include "engine/physics/physics.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/surface/surface.h"
#include "engine/world/world.h"

#include <algorithm>

void drawenvmapside(int size, const vec3 &origin, float yaw, float pitch, const cubemapside &side)
{
    offscreenscene = true;
    physbody *oldcamera = viewcamera;
    static physbody envcamera;
    makecamerabody(envcamera, localplayer());
    envcamera.position = origin;
    envcamera.yaw = yaw;
    envcamera.pitch = pitch;
    envcamera.roll = 0;
    viewcamera = &envcamera;
    pickviewcell(origin);

    glViewport(0, 0, size, size);
    if(renderpath != RENDER_FIXED && defaultshader) useshader(defaultshader);
    setfogstate(materialat(origin) & 0x1F, 0, 1);
    int far = 2 * mapsize;
    // Without a world there is nothing to see but the fog colour (and no
    // depth range for a projection).
    glClear(GL_DEPTH_BUFFER_BIT | (far > 0 ? 0 : GL_COLOR_BUFFER_BIT));
    if(far > 0)
    {
        setprojection(90, 1, far, !side.flipx, !side.flipy, side.swapxy, 1);
        beginworldview();
        collectvisibleregions(true);

        bool sky = skyfirst();
        if(sky) drawskylayers(far, true);
        rendergeometry(0, false);
        if(!sky) drawskylayers(far, false);
        drawmapmodels();
        drawalphageometry(false);
    }

    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    viewcamera = oldcamera;
    offscreenscene = false;
}

// --- Generating the maps --------------------------------------------------------------
INTVAR(aaenvmap, 0, 2, 4);

// The view of each face when it is rendered: yaw and pitch in degrees, in
// the order of cubemapsides.
static const struct { float yaw, pitch; } envmapviews[6] =
{
    { 90, 0 },    // negative X
    { 270, 0 },   // positive X
    { 180, 0 },   // negative Y
    { 0, 0 },     // positive Y
    { 270, -90 }, // negative Z
    { 270, 90 },  // positive Z
};

void envmapsizes(int sizelog2, int w, int h, int &rendersize, int &texsize)
{
    int limit = std::min(std::min(w, h), hwcubetexsize > 0 ? hwcubetexsize : 1 << 16);
    if(maxtexsize && maxtexsize < limit) limit = maxtexsize;
    int r = 1 << (sizelog2 + aaenvmap);
    while(r > limit && r > 1) r /= 2;
    rendersize = r;
    texsize = std::min(1 << sizelog2, r);
}

uint genenvmap(const vec3 &origin, int sizelog2, int blur)
{
    int rendersize, texsize;
    envmapsizes(sizelog2, screenw(), screenh(), rendersize, texsize);
    uint tex = 0;
    glGenTextures(1, &tex);
    glViewport(0, 0, rendersize, rendersize);
    size_t image = size_t(rendersize) * rendersize * 3;
    uchar *pixels = new uchar[2 * image];
    glPixelStorei(GL_PACK_ALIGNMENT, rowalignment(pixels, rendersize, 3));
    for(int i = 0; i < 6; i++)
    {
        const cubemapside &side = cubemapsides[i];
        glFrontFace((side.flipx == side.flipy) == side.swapxy ? GL_CCW : GL_CW);
        drawenvmapside(rendersize, origin, envmapviews[i].yaw, envmapviews[i].pitch, side);
        uchar *cur = pixels, *other = pixels + image;
        glReadPixels(0, 0, rendersize, rendersize, GL_RGB, GL_UNSIGNED_BYTE, cur);
        if(texsize < rendersize)
        {
            scaletexture(cur, rendersize, rendersize, 3, rendersize * 3, other, texsize, texsize);
            std::swap(cur, other);
        }
        if(blur > 0)
        {
            blurimage(blur, 3, texsize, texsize, other, cur, 0);
            std::swap(cur, other);
        }
        filltexture(tex, texsize, texsize, cur, 3, 2, GL_RGB5, side.target, 0, 0, 0, true, 0);
    }
    glFrontFace(GL_CW);
    delete[] pixels;
    glViewport(0, 0, screenw(), screenh());
    netkeepalive();
    primecubemap(tex);
    return tex;
}

void makeenvmaps()
{
    if(envmaps.empty()) return;
    drawprogress(0, "generating environment maps...");
    uint lastprogress = clockticks();
    for(int i = 0; i < envmaps.length(); i++)
    {
        envmapentry &e = envmaps[i];
        int size = e.size ? std::min(e.size, envmapsize) : envmapsize;
        if(e.texture) glDeleteTextures(1, &e.texture);
        e.texture = genenvmap(e.origin, size, e.blur);
        uint now = clockticks();
        if(!framerendered && now - lastprogress >= 250)
        {
            drawprogress(float(i + 1) / envmaps.length(), "generating environment maps...");
            lastprogress = now;
        }
    }
}

// The material surfaces are prepared again when envmapsize changes.
static void envmapsizechanged() { preparematsurfaces(0, 0); }
static bool hookenvmapsize()
{
    envmapsizehook = envmapsizechanged;
    return true;
}
[[maybe_unused]] static bool envmapsizehooked = hookenvmapsize();
