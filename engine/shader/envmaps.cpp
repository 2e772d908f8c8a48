// Environment maps of the map: the list collected from the environment-map
// entities (with the sky's map beside it) and which of them serves a point or
// a face; the renderer draws their cube maps. Geometry and materials store
// small ids: 0 none, 1 and 2 the sky's map, 3 + i entry i.
#include "engine/shader/imageimpl.h"
#include "engine/gl/gl.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "engine/gamehooks/gamehooks.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>

// Keeps the environment maps of the current map and chooses which one a point, face or slot uses.
// collectenvmaps rebuilds the list from the map's entities, and nearestenvmap turns a position
// into a small id that envmaptex later resolves to a GL texture. Ids hold list positions, so they
// go stale when the list is rebuilt in another order. The sky's map stands in wherever an entry
// has no texture yet.
growarray<envmapentry> envmaps;
gltexture *skyenvmap = nullptr;

void (*envmapsizehook)() = nullptr;

INTVAR(envmapradius, 0, 128, 10000);
// The value is an exponent: 4 to 10 means faces of 16 to 1024 pixels. The hook is optional and may
// be null.
INTVARFN(envmapsize, 4, 7, 10, IDF_PERSISTENT, { if(envmapsizehook) envmapsizehook(); });

envmapentry envmapfromentity(const vec3 &o, int attr1, int attr2, int attr3)
{
    envmapentry e;
    // A zero attribute selects the envmapradius setting; either way the result is kept to
    // 0..10000.
    e.radius = std::min(std::max(attr1 ? attr1 : envmapradius, 0), 10000);
    // Zero stays zero to mean no size of its own; other values are limited to 4..9.
    e.size = attr2 ? std::min(std::max(attr2, 4), 9) : 0;
    e.blur = attr3 ? (attr3 < 2 ? 1 : 2) : 0;
    e.origin = o;
    e.texture = 0;
    return e;
}

void clearenvmaps()
{
    // A sky map that is also in lasting use is merely forgotten here, not cleaned up.
    if(skyenvmap && skyenvmap->type & TEX_TRANSIENT) cleanuptexture(skyenvmap);
    skyenvmap = nullptr;
    for(envmapentry &e : envmaps) if(e.texture) glDeleteTextures(1, &e.texture);
    envmaps.setsize(0);
}

void collectenvmaps(const char *sky)
{
    if(!glcaps.cubemaps) return;
    clearenvmaps();
    // Loaded as transient so that the next clearenvmaps can release it; a failed load is silent
    // and leaves no sky map.
    if(sky && sky[0]) skyenvmap = readenvmap(sky, true, false, true);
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
    // Id 5, for example, is entry 2. Id 0 gives index -3 and so returns texture 0.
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
        // The point must lie strictly inside the radius, so an entry of radius 0 serves nothing.
        // Of two equally near entries the earlier one wins.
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
    // Moves to the far side of the cube along the face's axis, then to the middle along the other
    // two: a far face on axis 2 of a size 16 cube at the origin gives (8, 8, 16).
    if(dimcoord(orient)) p[d] += size;
    p[rowaxis[d]] += size / 2;
    p[columnaxis[d]] += size / 2;
    return nearestenvmap(p);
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
    // With this function a source alpha of 0 keeps the colour already in the framebuffer, hence
    // the zero alpha of the points.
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
