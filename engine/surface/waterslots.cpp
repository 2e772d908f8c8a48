// Reflection slots: every frame the visible water tops are put into the slot
// of their plane (one per height and variant, at most 16, the least recently
// used one taken over when all are held) and the water sides into the
// waterfall slot; planes that the visibility sets hide are dropped, and each
// slot gets an occlusion query drawn from its surfaces. The slots keep their
// view textures across frames; one framebuffer and one depth buffer serve
// every view.
#include "engine/surface/waterimpl.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/world/world.h"
#include "engine/shader/shader.h"
#include "engine/physics/physics.h"
#include "engine/visibility/visibility.h"
#include "engine/platform/platform.h"

#include <cmath>
#include <climits>
#include <cstdlib>

// A height below 0 marks a free slot, and lastused equal to elapsedmillis marks one gathered this
// frame. The surface lists hold pointers into the vertex arrays' matstore, so that storage must
// stay in place from queryreflections until renderwaterviews has drawn.
reflectionslot reflections[MAXREFLECTIONS], waterfallslot;
int reflectionsused = 0, lastgathered = 0;

namespace
{
GLuint reflectionfb = 0, reflectiondb = 0;
// Chosen formats (0: not chosen yet) and the alpha mode of the refraction format.
GLenum reflectfmt = 0, refractfmt = 0, depthfmt = 0;
bool depthstencil = false, refractalpha = false;
int lastsize = 0;

const GLenum alphafmts[] = { GL_RGBA, GL_RGBA8, GL_RGB, GL_RGB8, 0 };
const GLenum opaquefmts[] = { GL_RGB, GL_RGB8, 0 };
// The first two entries carry stencil bits as well, so createreflectiontexture starts at index 2
// when packedstencil() is false. The format lists are tried in order and end at 0.
const GLenum depthfmts[] = { GL_DEPTH_STENCIL_EXT, GL_DEPTH24_STENCIL8_EXT, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT,
                             GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT32, 0 };

vec3 camerapos() { return viewcamera ? viewcamera->position : vec3(0, 0, 0); }
float camerapitch() { return viewcamera ? viewcamera->pitch : 0; }

bool packedstencil() { return stencilbits > 0 && glcaps.packeddepth; }

// Deletes the textures but merely forgets the queries. Height -1 returns the slot to the free ones
// addreflection looks for.
void emptyslot(reflectionslot &r)
{
    r.material = r.height = -1;
    r.lastrender = 0;
    r.query = r.prevquery = nullptr;
    r.surfaces.count = 0;
    if(r.reflecttex) glDeleteTextures(1, &r.reflecttex);
    if(r.refracttex) glDeleteTextures(1, &r.refracttex);
    r.reflecttex = r.refracttex = 0;
}

void restartsurfaces(reflectionslot &r)
{
    if(!r.surfaces.capacity) r.surfaces.reserve(8);
    r.surfaces.count = 0;
}

// Counts the samples of the slot's surfaces that pass the depth test, with depth and colour writes
// off so that the picture is untouched. That state is set for the first query only;
// queryreflections puts it back after the last one.
bool drawreflectionquery(reflectionslot &r, bool first)
{
    if(first)
    {
        if(renderpath != RENDER_FIXED && nocolorshader) useshader(nocolorshader);
        glDepthMask(GL_FALSE);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDisable(GL_CULL_FACE);
    }
    glBeginQueryARB_(GL_SAMPLES_PASSED_ARB, r.query->id);
    vec3 cam = camerapos();
    for(const matsurface *m : r.surfaces)
    {
        float offset = 0.1f;
        if(m->orient == 5)
        {
            // The offset lowers a water top: one at 64 is tested at 62.9 without vertwater, and
            // with it at 63.3 or 62.5, according to the pitch and the depth.
            offset = !vertwater ? 1.1f : (camerapitch() > 0 || m->depth < 0.9f ? 0.7f : 1.5f);
            // A quad level with the eye is seen edge-on and would cover hardly a sample, so it is
            // moved one unit away. With a top at 64, offset 1.5 and the camera at 62.3, the gap is
            // 0.2; looking down, the offset becomes 2.5 and the quad lies at 61.5.
            if(std::fabs(m->o.z - offset - cam.z) < 0.5f && m->depth > 1.9f) offset += camerapitch() > 0 ? -1 : 1;
        }
        drawmatsurfacequad(*m, offset, 0);
    }
    // The quads are only buffered until here, so they must be drawn before the query ends or it
    // would count nothing.
    extraverts += drawvertices();
    glEndQueryARB_(GL_SAMPLES_PASSED_ARB);
    if(ati_oq_bug) glFlush();
    return true;
}

void queryslot(reflectionslot &r, bool &first)
{
    // The old query moves on before the early return, so a slot not gathered this frame drops its
    // query. With oqwater above 1 the previous one is kept, and waterslothidden then wants both to
    // report hidden.
    r.prevquery = oqwater > 1 ? r.query : nullptr;
    r.query = nullptr;
    if(r.height < 0 || r.lastused != elapsedmillis || !r.surfaces.count) return;
    r.query = allocquery(&r);
    if(!r.query) return;
    drawreflectionquery(r, first);
    first = false;
}
}

int reflectiontexsize()
{
    int size = 1 << reflectsize;
    while(size > 1 && size > hwtexsize) size /= 2;
    // Without framebuffer objects the view is drawn in a corner of the window and must fit there:
    // reflectsize 10 gives 1024, which an 800 by 600 window cuts to 512.
    if(!glcaps.framebuffers)
        while(size > 1 && (size > scr_w || size > scr_h)) size /= 2;
    return size;
}

// Overwrites tex with a new name, so the caller must pass one that holds no texture. With
// framebuffer objects the first call also makes the shared framebuffer and depth buffer and looks
// for formats the driver accepts; later calls reuse what was found.
void createreflectiontexture(unsigned &tex, bool refraction)
{
    bool alpha = refraction && glcaps.framebuffers && renderpath != RENDER_FIXED && waterrefract && waterfade;
    if(refraction && alpha != refractalpha)
    {
        // The refraction textures share one format; when the alpha mode flips it is forgotten and
        // picked anew from the other list.
        refractalpha = alpha;
        refractfmt = 0;
    }
    int size = reflectiontexsize();
    glGenTextures(1, &tex);
    uchar *zero = static_cast<uchar *>(calloc(size_t(size) * size, 4));
    if(!zero) fatalerror("out of memory for a water view texture");
    GLenum &fmt = refraction ? refractfmt : reflectfmt;
    const GLenum *list = alpha ? alphafmts : opaquefmts;
    if(!glcaps.framebuffers)
    {
        if(!fmt) fmt = list[0];
        filltexture(tex, size, size, zero, 3, 1, fmt, GL_TEXTURE_2D, 0, 0, 0, false);
        free(zero);
        return;
    }
    if(fmt && reflectionfb && reflectiondb)
    {
        filltexture(tex, size, size, zero, 3, 1, fmt, GL_TEXTURE_2D, 0, 0, 0, false);
        free(zero);
        return;
    }
    if(!reflectionfb) glGenFramebuffersEXT_(1, &reflectionfb);
    glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, reflectionfb);
    int start = 0;
    if(fmt)
        for(int i = 0; list[i]; i++)
            if(list[i] == fmt) start = i;
    for(int i = start; list[i]; i++)
    {
        filltexture(tex, size, size, zero, 3, 1, list[i], GL_TEXTURE_2D, 0, 0, 0, false);
        glFramebufferTexture2DEXT_(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, tex, 0);
        if(glCheckFramebufferStatusEXT_(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT)
        {
            if(!fmt) fmt = list[i];
            break;
        }
        // A chosen format that fails is not traded for another.
        if(fmt) break;
    }
    free(zero);
    bool existed = reflectiondb != 0;
    if(!reflectiondb)
    {
        glGenRenderbuffersEXT_(1, &reflectiondb);
        depthfmt = 0;
    }
    if(!depthfmt || !existed) glBindRenderbufferEXT_(GL_RENDERBUFFER_EXT, reflectiondb);
    // A depth format already chosen means the renderbuffer has its storage, so the loop below only
    // attaches it again and stops after one pass. This happens when the second colour format is
    // looked for after the first.
    bool chosen = depthfmt != 0;
    GLenum tried = depthfmt;
    for(int i = packedstencil() ? 0 : 2; depthfmts[i]; i++)
    {
        GLenum f = chosen ? depthfmt : depthfmts[i];
        if(!chosen) glRenderbufferStorageEXT_(GL_RENDERBUFFER_EXT, f, size, size);
        bool combined = chosen ? depthstencil : i < 2;
        glFramebufferRenderbufferEXT_(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, reflectiondb);
        if(combined) glFramebufferRenderbufferEXT_(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, reflectiondb);
        tried = f;
        if(!chosen) depthstencil = combined;
        if(chosen || glCheckFramebufferStatusEXT_(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT) break;
    }
    if(!chosen)
    {
        glBindRenderbufferEXT_(GL_RENDERBUFFER_EXT, 0);
        depthfmt = tried;
    }
    glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, 0);
}

unsigned reflectionfbo() { return reflectionfb; }

void cleanupreflections()
{
    for(auto &r : reflections) emptyslot(r);
    emptyslot(waterfallslot);
    if(reflectionfb && glDeleteFramebuffersEXT_) glDeleteFramebuffersEXT_(1, &reflectionfb);
    if(reflectiondb && glDeleteRenderbuffersEXT_) glDeleteRenderbuffersEXT_(1, &reflectiondb);
    reflectionfb = reflectiondb = 0;
}

// Appends one quad to the shared vertex buffer; the caller resets the buffer first and calls
// drawvertices after the last quad. orient >> 1 is the axis the surface faces and the low bit its
// direction. For orient 5, o (0, 32, 64), csize 16, rsize 8, offset 1.1 and no border, the quad
// spans x 0 to 8 and y 32 to 48 at z 62.9.
void drawmatsurfacequad(const matsurface &m, float offset, float border)
{
    if(!vertexbuilder.data.count)
    {
        defvertexattrib(VATTRIB_POSITION, 3, GL_FLOAT);
        beginvertices(GL_QUADS);
    }
    static const int coldim[3] = { 2, 0, 1 }, rowdim[3] = { 1, 2, 0 };
    int dim = m.orient >> 1, c = coldim[dim], r = rowdim[dim];
    float plane = m.o[dim] + (m.orient & 1 ? -offset : offset);
    float c0 = m.o[c] - border, c1 = m.o[c] + m.csize + border;
    float r0 = m.o[r] - border, r1 = m.o[r] + m.rsize + border;
    const float corners[4][2] = { { c0, r0 }, { c1, r0 }, { c1, r1 }, { c0, r1 } };
    for(auto &k : corners)
    {
        float v[3];
        v[dim] = plane;
        v[c] = k[0];
        v[r] = k[1];
        vertexbuilder.data.put(reinterpret_cast<const uchar *>(v), int(sizeof(v)));
    }
}

// Only the first surface of a plane in a frame claims a slot and restarts its list; later ones are
// just added and can raise its depth. When this frame's planes hold all the slots, a further plane
// gets none.
void addreflection(const matsurface &m)
{
    int h = m.o.z, mat = m.material;
    reflectionslot *freeslot = nullptr, *match = nullptr, *oldest = nullptr;
    for(auto &r : reflections)
    {
        if(r.height < 0) { if(!freeslot) freeslot = &r; }
        else if(r.height == h && r.material == mat) { match = &r; break; }
        else if(!oldest || r.lastused < oldest->lastused) oldest = &r;
    }
    reflectionslot *r = match;
    if(match)
    {
        match->surfaces.add(&m);
        match->depth = std::max(match->depth, int(m.depth));
        if(match->lastused == elapsedmillis) return;
    }
    else if(freeslot) r = freeslot;
    else if(oldest && oldest->lastused != elapsedmillis) r = oldest;
    else return;
    if(r->height != h || r->material != mat)
    {
        r->height = h;
        r->material = mat;
        r->prevquery = nullptr;
    }
    reflectionsused++;
    r->lastused = elapsedmillis;
    restartsurfaces(*r);
    r->surfaces.add(&m);
    r->depth = m.depth;
    if(nowater || drawingminimap) return;
    if(waterreflect && !r->reflecttex) createreflectiontexture(r->reflecttex, false);
    if(waterrefract && !r->refracttex) createreflectiontexture(r->refracttex, true);
}

void addwaterfallrefraction(const matsurface &m)
{
    reflectionslot &r = waterfallslot;
    if(r.lastused != elapsedmillis)
    {
        r.lastused = elapsedmillis;
        restartsurfaces(r);
        r.material = MAT_WATER;
        // Waterfalls share this slot whatever their height; INT_MAX serves as a value that is not
        // below 0, so that queryslot and slotready accept the slot.
        r.height = INT_MAX;
    }
    r.surfaces.add(&m);
    if(!r.refracttex) createreflectiontexture(r.refracttex, false);
}

void queryreflections()
{
    notepass("queryreflections");
    reflectionsused = 0;
    int size = reflectiontexsize();
    if(size != lastsize)
    {
        // Must come before the gathering, which creates missing textures at the current size.
        if(lastsize) cleanupreflections();
        lastsize = size;
    }
    bool waterfalls = waterfallrefract && renderpath != RENDER_FIXED;
    for(vertexarray *va = visiblelist; va; va = va->next)
    {
        if(!va->matsurfcount || va->viewclass >= 2 || va->occluded >= 2) continue;
        int lastmat = -1;
        for(int i = 0; i < va->matsurfcount; i++)
        {
            const matsurface &m = va->matstore[i];
            if(m.material != lastmat)
            {
                bool reject = (m.material & MATF_VOLUME) != MAT_WATER || m.orient == 4 ||
                              (m.orient < 4 && !(waterfalls && getwaterfog(m.material)));
                if(reject)
                {
                    // skip jumps ahead and the loop's own i++ adds one: at index 4 with skip 3 the
                    // next surface looked at is 8.
                    i += m.skip;
                    continue;
                }
                lastmat = m.material;
            }
            if(m.orient == 5) addreflection(m);
            else addwaterfallrefraction(m);
        }
    }
    // Emptying the list is enough to hide a plane: queryslot then issues no query and slotready
    // refuses it, while the slot keeps its textures.
    for(auto &r : reflections)
        if(r.height >= 0 && r.lastused == elapsedmillis && r.surfaces.count && pvswateroccluded(r.height))
            r.surfaces.count = 0;
    if(waterfalls && waterfallslot.lastused == elapsedmillis && waterfallslot.surfaces.count && pvswateroccluded(-1))
        waterfallslot.surfaces.count = 0;
    // Set before the return below, as renderwaterviews needs it even when no queries are made.
    lastgathered = elapsedmillis;
    reflectionplanes = reflectionsused;
    if(materialviewshown() || !glcaps.occlusion || !oqfrags || !oqwater || nowater || drawingminimap) return;
    resetvertexbuilder();
    bool first = true;
    if(waterreflect || waterrefract)
        for(auto &r : reflections) queryslot(r, first);
    if(waterfalls) queryslot(waterfallslot, first);
    disablevertexattribs();
    if(!first)
    {
        if(renderpath != RENDER_FIXED && defaultshader) useshader(defaultshader);
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glEnable(GL_CULL_FACE);
    }
    glFlush();
}
