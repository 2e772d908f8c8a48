// Environment maps of the map: the list collected from the environment-map
// entities (with the sky's map beside it), the cube maps rendered at their
// places, and which of them serves a point or a face. Geometry and materials
// store small ids: 0 none, 1 and 2 the sky's map, 3 + i entry i.
#include "engine/shader/imageimpl.h"
#include "engine/net/net.h"
#include "engine/gl/gl.h"
#include "engine/render/render.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/surface/surface.h"
#include "engine/world/world.h"
#include "engine/gamehooks/gamehooks.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>

growarray<envmapentry> envmaps;
gltexture *skyenvmap = nullptr;

INTVAR(envmapradius, 0, 128, 10000);
// The material surfaces are prepared again when it changes.
INTVARFN(envmapsize, 4, 7, 10, IDF_PERSISTENT, { preparematsurfaces(0, 0); });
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

envmapentry envmapfromentity(const vec3 &o, int attr1, int attr2, int attr3)
{
    envmapentry e;
    e.radius = std::min(std::max(attr1 ? attr1 : envmapradius, 0), 10000);
    e.size = attr2 ? std::min(std::max(attr2, 4), 9) : 0;
    e.blur = attr3 ? (attr3 < 2 ? 1 : 2) : 0;
    e.origin = o;
    e.texture = 0;
    return e;
}

void clearenvmaps()
{
    if(skyenvmap && skyenvmap->type & TEX_TRANSIENT) cleanuptexture(skyenvmap);
    skyenvmap = nullptr;
    for(envmapentry &e : envmaps) if(e.texture) glDeleteTextures(1, &e.texture);
    envmaps.setsize(0);
}

void collectenvmaps()
{
    if(!glcaps.cubemaps) return;
    clearenvmaps();
    if(skybox && skybox[0]) skyenvmap = readenvmap(skybox, true, false, true);
    for(worldentity *ent : mapentities())
        if(ent->type == ET_ENVMAP) envmaps.add(envmapfromentity(ent->o, ent->attr1, ent->attr2, ent->attr3));
}

static uint skyenvmaptex() { return skyenvmap ? skyenvmap->id : 0; }

uint slotenvmaptex(const slot &s)
{
    for(const slottex &t : s.textures)
        if(t.type == TEX_ENVMAP && t.texture) return t.texture->id;
    return skyenvmaptex();
}

uint envmaptex(int id)
{
    if(id == 1 || id == 2) return skyenvmaptex();
    int i = id - 3;
    if(i < 0 || i >= envmaps.length()) return 0;
    return envmaps[i].texture ? envmaps[i].texture : skyenvmaptex();
}

ushort nearestenvmap(const vec3 &p)
{
    int best = -1;
    float bestdist = 1e16f;
    for(int i = 0; i < envmaps.length(); i++)
    {
        const envmapentry &e = envmaps[i];
        float dist = e.origin.dist(p);
        if(float(e.radius) > dist && dist < bestdist)
        {
            best = i;
            bestdist = dist;
        }
    }
    return best >= 0 ? ushort(3 + best) : 2;
}

ushort faceenvmap(int orient, int x, int y, int z, int size)
{
    vec3 p = vec3(float(x), float(y), float(z));
    int d = dimension(orient);
    if(dimcoord(orient)) p[d] += size;
    p[rowaxis[d]] += size / 2;
    p[columnaxis[d]] += size / 2;
    return nearestenvmap(p);
}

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

void primecubemap(uint texture)
{
    if(!ati_cubemap_bug || !texture) return;
    pushidentitymatrices();
    if(renderpath != RENDER_FIXED && cubemapshader) useshader(cubemapshader);
    GLboolean tex2d = glIsEnabled(GL_TEXTURE_2D), depth = glIsEnabled(GL_DEPTH_TEST), blend = glIsEnabled(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_CUBE_MAP);
    glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_POINTS);
    for(int i = 0; i < 3; i++)
    {
        glColor4f(1, 1, 1, 0);
        glTexCoord3f(0, 0, 1);
        glVertex2f(0, 0);
    }
    glEnd();
    glDisable(GL_TEXTURE_CUBE_MAP);
    if(!blend) glDisable(GL_BLEND);
    if(depth) glEnable(GL_DEPTH_TEST);
    if(tex2d) glEnable(GL_TEXTURE_2D);
    popmatrices();
}
