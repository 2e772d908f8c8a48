// The reflection and refraction views of the water planes: each frame at
// most maxreflect slots (in turn) draw their views into their textures, cut
// down to the screen area their water covers by a scissor box, a narrowed
// frustum and a depth mask near the water. Each slot keeps the projective
// texture matrix of its last views, so a plane not drawn this frame still
// matches the image it holds.
#include "engine/surface/waterimpl.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/world/world.h"
#include "engine/shader/shader.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int waterviewsdrawn[2] = { 0, 0 };
void (*drawwaterviewhook)(float z, bool refract, int fogdist, const uchar colour[3]) = nullptr;

namespace
{
const float WATEROFFSET = 1.1f, WAVEAMPLITUDE = 0.4f;
const uchar BLACK[3] = { 0, 0, 0 };
// The slot whose views were drawn last: the next frame starts after it.
int lastslot = MAXREFLECTIONS - 1;

vec3 camerapos() { return viewcamera ? viewcamera->position : vec3(0, 0, 0); }
bool packedstencil() { return stencilbits > 0 && glcaps.packeddepth; }

void useshaderif(shaderdef *s)
{
    if(renderpath != RENDER_FIXED && s) useshader(s);
}

void drawview(float z, bool refract, int fogdist, const uchar colour[3])
{
    if(drawwaterviewhook) drawwaterviewhook(z, refract, fogdist, colour);
}

// The screen corner the views use without framebuffer objects.
int cornerx(int size) { return glcaps.framebuffers ? 0 : scr_w - size; }
// In a 1024 by 768 window a view of 512 starts at (512, 256), the upper right corner, as GL counts
// from the lower left.
int cornery(int size) { return glcaps.framebuffers ? 0 : scr_h - size; }
}

// Doubt counts as visible: no query, one that now belongs to another owner, or an earlier query of
// this slot that still saw samples.
bool waterslothidden(const reflectionslot &r)
{
    if(!glcaps.occlusion || !oqfrags || !oqwater || !r.query || r.query->owner != &r) return false;
    if(r.prevquery && r.prevquery->owner == &r && !queryoccluded(r.prevquery)) return false;
    return queryoccluded(r.query);
}

// Projects the bounds of the slot's water to the screen. False means that there is no usable box
// (no surfaces, no area) or that it would cover the whole view, and viewbox then takes the full
// view. lower and upper must be set on entry, as they are only tightened here.
bool reflectionscissor(const reflectionslot &r, int size, float lower[2], float upper[2], int box[4])
{
    static const int coldim[3] = { 2, 0, 1 }, rowdim[3] = { 1, 2, 0 };
    vec3 bbmin(1e16f, 1e16f, 1e16f), bbmax(-1e16f, -1e16f, -1e16f);
    for(const matsurface *m : r.surfaces)
    {
        int dim = m->orient >> 1, c = coldim[dim], w = rowdim[dim];
        vec3 lo(m->o), hi(m->o);
        hi[c] += m->csize;
        hi[w] += m->rsize;
        for(int k = 0; k < 3; k++)
        {
            bbmin[k] = std::min(bbmin[k], lo[k]);
            bbmax[k] = std::max(bbmax[k], hi[k]);
        }
    }
    if(!r.surfaces.count) return false;
    // Leaves room for the waves around the lowered plane: water at 64 gives 62.5 to 63.3.
    bbmin.z -= WAVEAMPLITUDE + WATEROFFSET;
    bbmax.z += WAVEAMPLITUDE - WATEROFFSET;

    vec4 v[8];
    for(int i = 0; i < 8; i++)
    {
        // Bits 0, 1 and 2 of the index choose the x, y and z side, so v[i ^ k] with k 1, 2 or 4 is
        // the corner at the other end of an edge.
        vec3 p(i & 1 ? bbmax.x : bbmin.x, i & 2 ? bbmax.y : bbmin.y, i & 4 ? bbmax.z : bbmin.z);
        v[i] = viewprojmatrix.transform(vec4(p, 1));
    }
    float sx1 = 1, sy1 = 1, sx2 = -1, sy2 = -1;
    auto addpoint = [&](const vec4 &p) {
        float x = p.x / p.w, y = p.y / p.w;
        sx1 = std::min(sx1, x);
        sy1 = std::min(sy1, y);
        sx2 = std::max(sx2, x);
        sy2 = std::max(sy2, y);
    };
    for(int i = 0; i < 8; i++)
    {
        const vec4 &p = v[i];
        if(p.z >= -p.w)
        {
            addpoint(p);
            continue;
        }
        // Behind the near plane: where its edges to corners in front cross it.
        for(int k = 1; k <= 4; k <<= 1)
        {
            const vec4 &o = v[i ^ k];
            if(o.z < -o.w) continue;
            // a and b are the signed distances z + w from the near plane, which is crossed where
            // their blend is 0: a = -1 and b = 3 give t = 0.25. Dividing a corner behind the eye
            // by its negative w would put it on the wrong side of the screen.
            float a = p.z + p.w, b = o.z + o.w, t = a / (a - b);
            addpoint(vec4(p.x + (o.x - p.x) * t, p.y + (o.y - p.y) * t, p.z + (o.z - p.z) * t, p.w + (o.w - p.w) * t));
        }
    }
    if(sx1 >= sx2 || sy1 >= sy2) return false;
    if(sx1 <= -1 && sy1 <= -1 && sx2 >= 1 && sy2 >= 1) return false;
    sx1 = std::max(sx1, -1.0f);
    sy1 = std::max(sy1, -1.0f);
    sx2 = std::min(sx2, 1.0f);
    sy2 = std::min(sy2, 1.0f);
    if(reflectvfc)
    {
        lower[0] = std::min(std::max(lower[0], sx1), sx2);
        lower[1] = std::min(std::max(lower[1], sy1), sy2);
        upper[0] = std::min(std::max(upper[0], sx1), sx2);
        upper[1] = std::min(std::max(upper[1], sy1), sy2);
    }
    float x0 = (sx1 + 1) / 2, y0 = (sy1 + 1) / 2, x1 = (sx2 + 1) / 2, y1 = (sy2 + 1) / 2;
    int ox = cornerx(size), oy = cornery(size);
    // Rounds outward so that no pixel at the edge is lost: with size 512, ox 0 and sx from -0.5 to
    // 0.25, x0 is 0.25 and x1 is 0.625, giving pixels 128 to 320 and a width of 192.
    box[0] = int(std::floor(x0 * size + ox));
    box[1] = int(std::floor(y0 * size + oy));
    box[2] = std::max(0, int(std::ceil(x1 * size + ox)) - box[0]);
    box[3] = std::max(0, int(std::ceil(y1 * size + oy)) - box[1]);
    return true;
}

namespace
{
// Prepares a view's target: a plain clear without maskreflect, else a depth mask that lets the
// view draw only over the water, widened by maskreflect units on each side. Without framebuffer
// objects, a camera among the waves of vertwater also gets the plain clear, in the water's colour.
void maskreflection(reflectionslot &r, float offset, bool mirror, bool clearcolour)
{
    const uchar *colour = getwatercolour(r.material);
    bool inside = false;
    if(&r != &waterfallslot && !glcaps.framebuffers && vertwater)
        inside = std::fabs(r.height + offset - camerapos().z) <= WAVEAMPLITUDE;
    GLbitfield stencil = packedstencil() ? GL_STENCIL_BUFFER_BIT : 0;
    if(!maskreflect || inside)
    {
        if(clearcolour || inside)
        {
            glClearColor(colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, 1);
            glClear(GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT | stencil);
        }
        else glClear(GL_DEPTH_BUFFER_BIT | stencil);
        return;
    }
    // The view draws only where the mask leaves the far depth: near the water.
    glClearDepth(0.0);
    // Depth 0 everywhere makes GL_LESS fail for whatever follows. The quads are then written at
    // depth 1 by the fixed depth range and GL_ALWAYS, which opens just their pixels. Clear depth,
    // range and function must be put back, or the view drawn next would ignore the mask.
    glClear(GL_DEPTH_BUFFER_BIT | stencil);
    glClearDepth(1.0);
    glDepthRange(1, 1);
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    if(clearcolour)
    {
        useshaderif(notextureshader);
        glColor3ubv(colour);
    }
    else
    {
        useshaderif(nocolorshader);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    }
    if(mirror)
    {
        glPushMatrix();
        // Mirrors about the plane: with r.height 64 and offset -1.1, z becomes 125.8 - z, so 70
        // goes to 55.8 while water quads lying at 62.9 stay in place.
        glTranslatef(0, 0, 2 * (r.height + offset));
        glScalef(1, 1, -1);
    }
    resetvertexbuilder();
    for(const matsurface *m : r.surfaces) drawmatsurfacequad(*m, -offset, float(maskreflect));
    extraverts += drawvertices();
    disablevertexattribs();
    if(mirror) glPopMatrix();
    if(!clearcolour) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    useshaderif(defaultshader);
    glEnable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glDepthFunc(GL_LESS);
    glDepthRange(0, 1);
}

// One view's target: attached with framebuffer objects; without them the
// corner of the screen is copied into tex afterwards.
void attachview(GLuint tex)
{
    if(glcaps.framebuffers) glFramebufferTexture2DEXT_(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, tex, 0);
}

void copyview(GLuint tex, int size, const int box[4])
{
    if(glcaps.framebuffers) return;
    glBindTexture(GL_TEXTURE_2D, tex);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, box[0] - (scr_w - size), box[1] - (scr_h - size), box[0], box[1], box[2], box[3]);
}

// Shares the viewport and framebuffer switch among the views of a frame: the first begin makes it,
// finish undoes it if there was one, and n counts the slots drawn. size must be set before the
// first begin.
struct viewpass
{
    int size = 0, n = 0;

    void begin()
    {
        if(n++) return;
        glViewport(cornerx(size), cornery(size), size, size);
        if(glcaps.framebuffers) glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, reflectionfbo());
    }
    void finish()
    {
        if(!n) return;
        glViewport(0, 0, scr_w, scr_h);
        if(glcaps.framebuffers) glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, 0);
        useshaderif(defaultshader);
    }
};

// The scissor test around the mask: some drivers clear the whole target
// whatever the box says, so it is turned on after the mask there.
void scissorbefore(bool scissor)
{
    if(scissor && !nvidia_scissor_bug) glEnable(GL_SCISSOR_TEST);
}
void scissorafter(bool scissor)
{
    if(scissor && nvidia_scissor_bug) glEnable(GL_SCISSOR_TEST);
}

// The box of the slot's water and the frustum bounds; scissor tells
// whether the box is smaller than the whole view.
bool viewbox(const reflectionslot &r, int size, float lower[2], float upper[2], int box[4])
{
    lower[0] = lower[1] = -1;
    upper[0] = upper[1] = 1;
    if(reflectscissor && reflectionscissor(r, size, lower, upper, box))
    {
        glScissor(box[0], box[1], box[2], box[3]);
        return true;
    }
    box[0] = cornerx(size);
    box[1] = cornery(size);
    box[2] = box[3] = size;
    return false;
}

// Draws up to two views about a plane WATEROFFSET below the slot's height, 62.9 for 64. Both
// attach the texture, lay the mask, draw with a narrowed frustum that is restored afterwards, and
// copy the box out where there are no framebuffer objects.
void renderslot(reflectionslot &r, viewpass &pass)
{
    pass.begin();
    r.lastrender = elapsedmillis;
    float lower[2], upper[2];
    int box[4];
    bool scissor = viewbox(r, pass.size, lower, upper, box);
    int fog = getwaterfog(r.material);
    const uchar *colour = getwatercolour(r.material);
    float plane = r.height - WATEROFFSET, camz = camerapos().z;
    // With the camera below the plane there is no reflection view, just the refraction.
    if(waterreflect && r.reflecttex && camz >= plane)
    {
        attachview(r.reflecttex);
        scissorbefore(scissor);
        maskreflection(r, -WATEROFFSET, true, false);
        scissorafter(scissor);
        savefrustum();
        makefrustum(plane, lower, upper);
        drawview(plane, false, -1, BLACK);
        restorefrustum();
        waterviewsdrawn[0]++;
        glDisable(GL_SCISSOR_TEST);
        copyview(r.reflecttex, pass.size, box);
    }
    if(waterrefract && r.refracttex)
    {
        attachview(r.refracttex);
        scissorbefore(scissor);
        // Without fog the scene may not be drawn at all, so the water colour painted by the mask
        // has to stand as the whole image.
        bool clear = refractclear || !fog || (r.depth >= 10000 && camz >= plane);
        maskreflection(r, -WATEROFFSET, false, clear);
        scissorafter(scissor);
        if(fog || (renderpath != RENDER_FIXED && waterfade && glcaps.framebuffers))
        {
            savefrustum();
            makefrustum(-1, lower, upper);
            drawview(plane, true, fog, colour);
            restorefrustum();
            waterviewsdrawn[1]++;
        }
        glDisable(GL_SCISSOR_TEST);
        copyview(r.refracttex, pass.size, box);
    }
}

// The caller has checked that the texture exists. Plane -1 is passed because the slot gathers
// waterfalls of different heights.
void renderwaterfallview(viewpass &pass)
{
    reflectionslot &r = waterfallslot;
    pass.begin();
    r.lastrender = elapsedmillis;
    float lower[2], upper[2];
    int box[4];
    bool scissor = viewbox(r, pass.size, lower, upper, box);
    attachview(r.refracttex);
    scissorbefore(scissor);
    maskreflection(r, -0.1f, false, false);
    scissorafter(scissor);
    savefrustum();
    makefrustum(-1, lower, upper);
    drawview(-1, true, -1, BLACK);
    restorefrustum();
    glDisable(GL_SCISSOR_TEST);
    copyview(r.refracttex, pass.size, box);
}

bool slotready(const reflectionslot &r)
{
    return r.height >= 0 && r.lastused >= lastgathered && r.surfaces.count;
}
}

void renderwaterviews()
{
    notepass("renderwaterviews");
    if(materialviewshown() || nowater || drawingminimap) return;
    viewpass pass;
    pass.size = reflectiontexsize();
    // The turn goes on from the slot after the last one drawn: with 16 slots the first start is
    // (15 + 1) % 16 = 0, and with maxreflect 1 and planes in slots 0, 1 and 2, successive frames
    // draw 0, 1, 2 and 0 again. Hidden slots are passed over without costing a view.
    int start = lastslot;
    if(waterreflect || waterrefract)
        for(int k = 1; k <= MAXREFLECTIONS; k++)
        {
            int i = (start + k) % MAXREFLECTIONS;
            reflectionslot &r = reflections[i];
            if(!slotready(r) || waterslothidden(r)) continue;
            lastslot = i;
            renderslot(r, pass);
            if(pass.n >= maxreflect) break;
        }
    if(renderpath != RENDER_FIXED && waterfallrefract && waterfallslot.refracttex && slotready(waterfallslot) &&
       !waterslothidden(waterfallslot))
        renderwaterfallview(pass);
    pass.finish();
}

// Loads into the current matrix mode, which setupwaterfallrefract sets to GL_TEXTURE beforehand.
// The matrix is made anew only in the frame that drew the views; a kept image needs the matrix of
// the camera it was drawn from.
void loadreflectionmatrix(reflectionslot &r, bool recompute)
{
    if(recompute && r.lastrender == elapsedmillis)
    {
        // Adding the w row and halving takes clip coordinates from -w..w to 0..w, so after the
        // division the texture gets 0..1: x -0.5 with w 1 lands at 0.25.
        matrix4 m = viewprojmatrix;
        for(int col = 0; col < 4; col++)
            for(int row = 0; row < 3; row++) m.at(row, col) = (m.at(row, col) + m.at(3, col)) / 2;
        memcpy(r.texmatrix, m.data(), sizeof(r.texmatrix));
    }
    glLoadMatrixf(r.texmatrix);
}

GLuint waterfalltexture()
{
    if(waterfallslot.refracttex) return waterfallslot.refracttex;
    return notexture ? notexture->id : 0;
}

// unita gets the image and unitb the matrix; on return unitb is still active and the matrix mode
// is GL_MODELVIEW.
void setupwaterfallrefract(int unita, int unitb)
{
    glActiveTextureARB_(GL_TEXTURE0_ARB + unita);
    glBindTexture(GL_TEXTURE_2D, waterfalltexture());
    glActiveTextureARB_(GL_TEXTURE0_ARB + unitb);
    glMatrixMode(GL_TEXTURE);
    loadreflectionmatrix(waterfallslot, true);
    glMatrixMode(GL_MODELVIEW);
}
