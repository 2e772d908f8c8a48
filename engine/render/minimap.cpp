// The mini-map: the whole map drawn once from straight above, orthographic,
// into a square texture that the game's radar shows. Made after a map's
// geometry is built and when its size changes, never per frame; deleted
// at the next build once the mode shows no radar.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/render/passesimpl.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/visibility/visibility.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/surface/surface.h"
#include "engine/world/world.h"

#include <algorithm>

static GLuint minimaptex = 0;
static int minimaptexsize = 0;
vec3 minimaporigin(0, 0, 0), minimapextent(0, 0, 0), minimapfactor(0, 0, 0);
static uchar minimapcolourbytes[3] = { 0, 0, 0 };

INTVARFN(minimapsize, 7, 8, 10, IDF_PERSISTENT, { if(minimaptex) makeminimap(); });
INTVARF(minimapheight, 0, 0, 2 << 16, IDF_OVERRIDE);
INTVARFN(minimapcolour, 0, 0, 0xFFFFFF, IDF_OVERRIDE | IDF_HEX, {
    minimapcolourbytes[0] = uchar(minimapcolour >> 16);
    minimapcolourbytes[1] = uchar(minimapcolour >> 8);
    minimapcolourbytes[2] = uchar(minimapcolour);
});
INTVARF(minimapclip, 0, 0, 1, IDF_OVERRIDE);

GLuint minimaptexture() { return minimaptex; }
int minimaptexturesize() { return minimaptex ? minimaptexsize : 0; }

void useminimap() { glBindTexture(GL_TEXTURE_2D, minimaptex); }

void cleanupminimap()
{
    if(minimaptex) glDeleteTextures(1, &minimaptex);
    minimaptex = 0;
    minimaptexsize = 0;
}

// A leaf counts as open when it is not wholly solid and not clip material.
static void growbyleaf(ivec3 &cmin, ivec3 &cmax, const cube &c, const ivec3 &o, int size)
{
    if(isentirelysolid(c) || (c.material & MATF_CLIP) == MAT_CLIP) return;
    for(int k = 0; k < 3; k++)
    {
        cmin[k] = std::min(cmin[k], o[k]);
        cmax[k] = std::max(cmax[k], o[k] + size);
    }
}

void minimapbounds(ivec3 &cmin, ivec3 &cmax, const cube *children, const ivec3 &origin, int size)
{
    for(int i = 0; i < 8; i++)
    {
        const cube &c = children[i];
        ivec3 o = origin + ivec3(i & 1, (i >> 1) & 1, (i >> 2) & 1) * size;
        if(c.childblock) minimapbounds(cmin, cmax, c.childblock, o, size / 2);
        else growbyleaf(cmin, cmax, c, o, size);
    }
}

int minimapsizefor(int screenwidth, int screenheight)
{
    int size = 1 << minimapsize, limit = std::min(screenwidth, screenheight);
    if(hwtexsize > 0) limit = std::min(limit, hwtexsize);
    while(size > limit && size > 1) size /= 2;
    return size;
}

// The box of the map's geometry, narrowed to its open space with minimapclip.
static void findminimapbounds(vec3 &lo, vec3 &hi)
{
    ivec3 bmin(mapsize, mapsize, mapsize), bmax(0, 0, 0);
    for(vertexarray *va : allarrays)
        for(int k = 0; k < 3; k++)
        {
            if(va->geomhigh[k] < va->geomlow[k]) continue;
            bmin[k] = std::min(bmin[k], va->geomlow[k]);
            bmax[k] = std::max(bmax[k], va->geomhigh[k]);
        }
    if(minimapclip && octreeroot)
    {
        ivec3 cmin(mapsize, mapsize, mapsize), cmax(0, 0, 0);
        minimapbounds(cmin, cmax, octreeroot, ivec3(0, 0, 0), mapsize / 2);
        for(int k = 0; k < 2; k++)
        {
            bmin[k] = std::max(bmin[k], cmin[k]);
            bmax[k] = std::min(bmax[k], cmax[k]);
        }
    }
    // An axis without geometry (an empty map) spans the world, and every
    // axis at least one unit: the projection and the radar's scale divide by it.
    for(int k = 0; k < 3; k++)
    {
        if(bmax[k] < bmin[k])
        {
            bmin[k] = 0;
            bmax[k] = mapsize;
        }
        if(bmax[k] - bmin[k] < 2) bmax[k] = bmin[k] + 2;
    }
    lo = vec3(bmin);
    hi = vec3(bmax);
}

static void drawminimappass()
{
    rendergeometry(0, false);
    drawmapmodels();
    drawwatersurfaces();
    drawmatsurfaces();
    drawalphageometry(false);
}

void makeminimap()
{
    notepass("makeminimap");
    if(!wantsminimap())
    {
        cleanupminimap();
        return;
    }
    drawprogress(0, "generating mini-map...");
    int size = minimapsizefor(screenw(), screenh());
    if(!minimaptex) glGenTextures(1, &minimaptex);
    minimaptexsize = size;

    vec3 lo, hi;
    findminimapbounds(lo, hi);
    minimapextent = (hi - lo) * 0.5f;
    minimaporigin = lo + minimapextent;
    float radius = std::max(minimapextent.x, minimapextent.y);
    minimapextent.x = minimapextent.y = radius;
    minimapfactor = vec3((0.5f - 1.0f / size) / radius, (0.5f - 1.0f / size) / radius, 1);

    drawingminimap = offscreenscene = true;
    physbody *oldcamera = viewcamera;
    static physbody minimapcamera;
    makecamerabody(minimapcamera, localplayer());
    minimapcamera.position = vec3(minimaporigin.x, minimaporigin.y,
                                  std::max(minimaporigin.z + minimapextent.z + 1, float(minimapheight)));
    minimapcamera.yaw = 0;
    minimapcamera.pitch = -90;
    minimapcamera.roll = 0;
    viewcamera = &minimapcamera;
    pickviewcell(vec3(-1, -1, -1));

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-radius, radius, -radius, radius, 0, minimapcamera.position.z + 1);
    // Seen from above the view's turn mirrors x; this puts east on the right.
    glScalef(-1, 1, 1);
    glMatrixMode(GL_MODELVIEW);
    applyviewtransform();
    readviewmatrices();
    if(renderpath != RENDER_FIXED && defaultshader) useshader(defaultshader);

    const GLfloat colour[4] = { minimapcolourbytes[0] / 255.0f, minimapcolourbytes[1] / 255.0f, minimapcolourbytes[2] / 255.0f, 1 };
    glFogf(GL_FOG_START, 0);
    glFogf(GL_FOG_END, 1000000);
    glFogfv(GL_FOG_COLOR, colour);
    glClearColor(colour[0], colour[1], colour[2], 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, size, size);
    glDisable(GL_FOG);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    // The mirror turns the world's winding round.
    glFrontFace(GL_CCW);
    resetframestats();

    collectvisibleregions(false);
    queryreflections();
    renderwaterviews();

    int passes = minimapheight > 0 && minimaporigin.z + minimapextent.z > minimapheight ? 2 : 1;
    for(int pass = 0; pass < passes; pass++)
    {
        if(pass)
        {
            // From below the roofs: what lies under them is drawn over them.
            glClear(GL_DEPTH_BUFFER_BIT);
            minimapcamera.position.z = float(minimapheight);
            applyviewtransform();
            readviewmatrices();
        }
        drawminimappass();
    }

    glFrontFace(GL_CW);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glViewport(0, 0, screenw(), screenh());
    viewcamera = oldcamera;
    drawingminimap = offscreenscene = false;

    glBindTexture(GL_TEXTURE_2D, minimaptex);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB5, 0, 0, size, size, 0);
    settexparams(minimaptex, nullptr, 3, 2, GL_RGB5, GL_TEXTURE_2D);
    // A copied image has no mip levels of its own.
    if(glGenerateMipmapEXT_) glGenerateMipmapEXT_(GL_TEXTURE_2D);
    else glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, colour);
    glBindTexture(GL_TEXTURE_2D, 0);
}
