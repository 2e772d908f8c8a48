// Off-screen render targets: texture and framebuffer set-up with format
// fallbacks, the per-frame render with its size clamping and scissor, the
// separable blur over the marked tiles, and the debug view.
#include "engine/effects/rendertargetimpl.h"
#include "engine/platform/platform.h"
#include "engine/shader/shader.h"

#include <algorithm>
#include <cmath>

// Draws part of the scene into an off-screen texture once per frame and can blur it, with or
// without framebuffer objects. rendertargetrender fixes the sizes, frees objects that no longer
// fit, has rendertargetsetup make new ones, then runs the virtual hooks in turn: shouldrender,
// clearview, renderscissor, drawcontents and blur. The box and tile bits are emptied before those
// hooks; growscissorbox and marktiles fill them, and blur reads them to limit its work. Without
// framebuffer objects the drawing goes to a corner of the window and is copied into the texture.
// The chosen colour format outlives a partial clean-up, so a resize goes straight to it.
const GLenum *rendertarget::colourformats() const
{
    static const GLenum formats[] = { GL_RGB, GL_RGB8, 0 };
    return formats;
}

const GLenum *rendertarget::depthformats() const
{
    static const GLenum formats[] = { GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT16,
                                      GL_DEPTH_COMPONENT32, 0 };
    return formats;
}

static bool framebuffercomplete()
{
    return glCheckFramebufferStatusEXT_(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
}

void rendertargetsetup(rendertarget &t, int w, int h)
{
    bool fbo = glcaps.framebuffers;
    if(fbo)
    {
        if(!t.framebuffer) glGenFramebuffersEXT_(1, &t.framebuffer);
        glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, t.framebuffer);
    }
    if(!t.texture) glGenTextures(1, &t.texture);
    t.target = t.userectangle() ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
    GLenum attach = t.attachment();
    // A depth-only framebuffer has no colour attachment, so the colour draw and read buffers must
    // be off for the completeness check below to pass.
    if(fbo && attach == GL_DEPTH_ATTACHMENT_EXT)
    {
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    }

    // The first complete format is kept until a full clean-up; a format
    // kept from before is not given up for another when it fails now.
    const GLenum *formats = t.colourformats();
    for(int i = 0;;)
    {
        // A stored colourformat is tried once and its failure ends the loop; without one the list
        // is walked up to its closing 0. With no framebuffer to check, the first format is taken
        // as it is.
        GLenum format = t.colourformat ? t.colourformat : formats[i];
        filltexture(t.texture, w, h, nullptr, 3, t.linearfilter() ? 1 : 0, format, t.target, 0, 0, 0, false);
        if(!fbo) { if(!t.colourformat) t.colourformat = format; break; }
        glFramebufferTexture2DEXT_(GL_FRAMEBUFFER_EXT, attach, t.target, t.texture, 0);
        if(framebuffercomplete()) { if(!t.colourformat) t.colourformat = format; break; }
        if(t.colourformat || !formats[++i]) break;
    }

    if(attach == GL_DEPTH_ATTACHMENT_EXT && t.depthcompare())
    {
        if(glcaps.arbdepthtex && glcaps.arbshadow)
        {
            // Sampling now yields the result of a comparison instead of the depth: 1 where the R
            // coordinate is at or beyond the stored depth, 0 where it is nearer.
            glTexParameteri(t.target, GL_TEXTURE_COMPARE_MODE_ARB, GL_COMPARE_R_TO_TEXTURE_ARB);
            glTexParameteri(t.target, GL_TEXTURE_COMPARE_FUNC_ARB, GL_GEQUAL);
            glTexParameteri(t.target, GL_DEPTH_TEXTURE_MODE_ARB, GL_LUMINANCE);
        }
        else
        {
            glTexParameteri(t.target, 0x819A /* TEXTURE_COMPARE_SGIX */, GL_TRUE);
            glTexParameteri(t.target, 0x819B /* TEXTURE_COMPARE_OPERATOR_SGIX */, 0x819D /* TEXTURE_GEQUAL_R_SGIX */);
        }
    }

    if(fbo && attach == GL_COLOR_ATTACHMENT0_EXT && t.usesdepth())
    {
        bool fresh = false;
        if(!t.depthbuffer)
        {
            glGenRenderbuffersEXT_(1, &t.depthbuffer);
            // A new renderbuffer has no storage, so the format is chosen again from the head of
            // the list, even after a partial clean-up that kept the old one.
            t.depthformat = 0;
        }
        glBindRenderbufferEXT_(GL_RENDERBUFFER_EXT, t.depthbuffer);
        if(!t.depthformat) fresh = true;
        const GLenum *depths = t.depthformats();
        for(int i = 0;;)
        {
            if(fresh || !i) { if(fresh) glRenderbufferStorageEXT_(GL_RENDERBUFFER_EXT, depths[i], w, h); }
            glFramebufferRenderbufferEXT_(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, t.depthbuffer);
            if(framebuffercomplete()) { if(!t.depthformat) t.depthformat = depths[i]; break; }
            if(t.depthformat || !depths[++i]) break;
        }
    }

    if(fbo) glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, 0);
    t.texwidth = w;
    t.texheight = h;
    // The new texture has no contents yet, so the next copy from the window must take the whole
    // view.
    t.filled = false;
}

// These helpers take the handle by reference and zero it, because the rest of the code reads 0 as
// not made yet and creates the object again on demand.
static void deleteframebuffer(GLuint &fb) { if(fb) { glDeleteFramebuffersEXT_(1, &fb); fb = 0; } }
static void deleterenderbuffer(GLuint &rb) { if(rb) { glDeleteRenderbuffersEXT_(1, &rb); rb = 0; } }
static void deletetexture(GLuint &tex) { if(tex) { glDeleteTextures(1, &tex); tex = 0; } }

static void releaseblur(rendertarget &t)
{
    deleteframebuffer(t.blurframebuffer);
    deletetexture(t.blurtexture);
    deleterenderbuffer(t.blurdepthbuffer);
    // A radius of 0 no longer matches the radius of the next blur, so its kernel is computed
    // afresh.
    t.blurradius = 0;
    t.blursigma = 0;
}

// Partial clean-up serves a change of size or texture kind. Full clean-up is needed when the
// format list itself may differ, since set-up would otherwise retry the stored colour format and
// nothing else.
void rendertargetcleanup(rendertarget &t, bool full)
{
    deleteframebuffer(t.framebuffer);
    deleterenderbuffer(t.depthbuffer);
    deletetexture(t.texture);
    t.texwidth = t.texheight = 0;
    releaseblur(t);
    if(full) t.colourformat = t.depthformat = 0;
}

// Whether the target swaps its blur result through a framebuffer of its own.
static bool ownblurframebuffer(const rendertarget &t) { return t.swapsblur() && !rtsharefb; }

// The blur texture copies the main texture's size and format because the two trade places, both
// between the blur passes and, for swapping targets, between frames.
static void makeblurtexture(rendertarget &t)
{
    glGenTextures(1, &t.blurtexture);
    filltexture(t.blurtexture, t.texwidth, t.texheight, nullptr, 3, 1, t.colourformat, t.target, 0, 0, 0, false);
    // Targets without a blur framebuffer of their own attach this texture to the main framebuffer
    // when they need it.
    if(!ownblurframebuffer(t)) return;
    if(!t.blurframebuffer) glGenFramebuffersEXT_(1, &t.blurframebuffer);
    glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, t.blurframebuffer);
    glFramebufferTexture2DEXT_(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, t.target, t.blurtexture, 0);
    if(t.usesdepth())
    {
        if(!t.blurdepthbuffer) glGenRenderbuffersEXT_(1, &t.blurdepthbuffer);
        glBindRenderbufferEXT_(GL_RENDERBUFFER_EXT, t.blurdepthbuffer);
        if(t.depthformat) glRenderbufferStorageEXT_(GL_RENDERBUFFER_EXT, t.depthformat, t.texwidth, t.texheight);
        glFramebufferRenderbufferEXT_(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, t.blurdepthbuffer);
    }
    glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, 0);
}

// Rounds outward, so a partly covered pixel counts as inside. With a view 512 wide, a box from
// -0.5 to 0.5, margin 4 and border 0, x is 128 - 4 = 124 and w is 388 - 124 = 264. The untouched
// box (1, 1, -1, -1) gives a negative size, which callers must test.
void boxpixels(const rendertarget &t, int margin, int border, int &x, int &y, int &w, int &h)
{
    const float *b = t.scissorbox;
    x = std::max(border, int(floorf((b[0] + 1) * 0.5f * t.viewwidth)) - margin);
    y = std::max(border, int(floorf((b[1] + 1) * 0.5f * t.viewheight)) - margin);
    w = std::min(t.viewwidth - border, int(ceilf((b[2] + 1) * 0.5f * t.viewwidth)) + margin) - x;
    h = std::min(t.viewheight - border, int(ceilf((b[3] + 1) * 0.5f * t.viewheight)) + margin) - y;
}

// The box's rectangle with a margin; an empty box scissors nothing when the
// view covers the texture, else the whole view.
static bool boxscissor(const rendertarget &t, int margin, int &x, int &y, int &w, int &h)
{
    if(!t.emptybox())
    {
        boxpixels(t, margin, 0, x, y, w, h);
        return true;
    }
    if(t.viewwidth >= t.texwidth && t.viewheight >= t.texheight) return false;
    x = y = 0;
    w = t.viewwidth;
    h = t.viewheight;
    return true;
}

// The margin of twice the blur radius gives the blur valid pixels around the box.
bool rendertarget::renderscissor(int &x, int &y, int &w, int &h) { return boxscissor(*this, 2 * blurradius, x, y, w, h); }
bool rendertarget::blurscissor(int &x, int &y, int &w, int &h) { return boxscissor(*this, 0, x, y, w, h); }

// Starting from the empty box (1, 1, -1, -1), adding (-0.2, -1.5, 0.3, 0.4) gives (-0.2, -1, 0.3,
// 0.4). Later calls can enlarge the box but not shrink it.
void growscissorbox(rendertarget &t, float x1, float y1, float x2, float y2)
{
    float *b = t.scissorbox;
    b[0] = std::min(b[0], std::max(x1, -1.0f));
    b[1] = std::min(b[1], std::max(y1, -1.0f));
    b[2] = std::max(b[2], std::min(x2, 1.0f));
    b[3] = std::max(b[3], std::min(y2, 1.0f));
}

// Clamping pulls a range that lies wholly off the grid onto the edge tiles, so callers must reject
// such ranges first. A reversed range marks nothing.
void marktiles(rendertarget &t, int c1, int r1, int c2, int r2)
{
    c1 = std::clamp(c1, 0, BLURTILES - 1);
    c2 = std::clamp(c2, 0, BLURTILES - 1);
    r1 = std::clamp(r1, 0, BLURTILES - 1);
    r2 = std::clamp(r2, 0, BLURTILES - 1);
    if(c1 > c2) return;
    // Columns 3 to 5 give ((1 << 3) - 1) << 3, which is 0x38. The full row is a separate case
    // because shifting a 32-bit word by 32 is undefined.
    uint mask = (c2 - c1 == 31 ? ~0u : ((1u << (c2 - c1 + 1)) - 1)) << c1;
    for(int y = r1; y <= r2; y++) t.blurtiles[y] |= mask;
}

// Takes the lowest set bit of the first non-empty row, extends right while bits are set, then on
// through the rows that contain the whole span, clearing what it takes. Rows 0x6 and 0x7 give
// columns 1 to 2 over both rows, then column 0 of the second. row stays put after a hit, since
// that row may hold more runs.
bool nexttilerun(uint *tiles, int &row, tilerun &r)
{
    for(; row < BLURTILES; row++)
    {
        uint bits = tiles[row];
        if(!bits) continue;
        int x0 = 0;
        // Skips empty bytes, then single bits: 0x1200 loses one byte and then one bit, so x0 is 9.
        // Both loops end because bits is not 0.
        while(!(bits & 0xFF)) { bits >>= 8; x0 += 8; }
        while(!(bits & 1)) { bits >>= 1; x0++; }
        int x1 = x0;
        while(x1 < BLURTILES && (tiles[row] >> x1) & 1) x1++;
        uint mask = (x1 - x0 == 32 ? ~0u : ((1u << (x1 - x0)) - 1)) << x0;
        int y1 = row;
        // Word 32 is always 0 and ends the run.
        while((tiles[y1] & mask) == mask) { tiles[y1] &= ~mask; y1++; }
        r = { x0, row, x1, y1 };
        return true;
    }
    return false;
}

void rendertarget::drawquad()
{
    // Rectangle textures are addressed in texels, 2D textures in fractions: a view 800 wide in a
    // texture 1024 wide reaches to 0.78125.
    float tx = viewwidth, ty = viewheight;
    if(target != GL_TEXTURE_RECTANGLE_ARB)
    {
        tx /= texwidth;
        ty /= texheight;
    }
    glBegin(GL_QUADS);
    if(blurtile && !emptybox())
    {
        // nexttilerun clears the bits it returns, so the runs come off a copy; blur draws this
        // quad twice and the debug view needs the marks afterwards.
        uint tiles[BLURTILES + 1];
        std::copy(blurtiles, blurtiles + BLURTILES + 1, tiles);
        tiles[BLURTILES] = 0;
        tilerun r;
        int row = 0;
        while(nexttilerun(tiles, row, r))
        {
            const int cx[4] = { r.x0, r.x1, r.x1, r.x0 }, cy[4] = { r.y0, r.y0, r.y1, r.y1 };
            for(int i = 0; i < 4; i++)
            {
                glTexCoord2f(cx[i] / 32.0f * tx, cy[i] / 32.0f * ty);
                glVertex2f(cx[i] / 32.0f * 2 - 1, cy[i] / 32.0f * 2 - 1);
            }
        }
    }
    else
    {
        glTexCoord2f(0, 0); glVertex2f(-1, -1);
        glTexCoord2f(tx, 0); glVertex2f(1, -1);
        glTexCoord2f(tx, ty); glVertex2f(1, 1);
        glTexCoord2f(0, ty); glVertex2f(-1, 1);
    }
    glEnd();
}

// Without framebuffer objects the view sits in the window's top-right corner.
static int cornerx(const rendertarget &t) { return glcaps.framebuffers ? 0 : screenw() - t.viewwidth; }
// Window y grows upward in OpenGL, so the top corner has the larger offset: a view 512 high in a
// window 768 high starts at 256.
static int cornery(const rendertarget &t) { return glcaps.framebuffers ? 0 : screenh() - t.viewheight; }

// x and y are window pixels, and taking off the corner gives the texel: window column 600 with the
// corner at 512 goes to texel column 88.
static void copyback(const rendertarget &t, int x, int y, int w, int h)
{
    glCopyTexSubImage2D(t.target, 0, x - cornerx(t), y - cornery(t), x, y, w, h);
}

// Pass 0 filters along x from texture into blurtexture, pass 1 along y back again, so the result
// ends up in texture. Depth testing and culling are switched on at the end whatever their state
// was before.
void rendertarget::blur(int radius, float sigma)
{
    bool fbo = glcaps.framebuffers;
    int x = 0, y = 0, w = viewwidth, h = viewheight;
    // An empty or negative rectangle falls back to the whole view, because glScissor rejects
    // negative sizes.
    bool scissor = rtscissor && blurscissor(x, y, w, h) && w > 0 && h > 0;
    if(!scissor)
    {
        x = y = 0;
        w = viewwidth;
        h = viewheight;
    }
    x += cornerx(*this);
    y += cornery(*this);

    if(radius != blurradius || (radius && sigma != blursigma))
    {
        blurkernel(radius, sigma, blurweights, bluroffsets);
        blurradius = radius;
        blursigma = sigma;
    }
    if(fbo && !blurtexture) makeblurtexture(*this);

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    if(scissor)
    {
        glScissor(x, y, w, h);
        glEnable(GL_SCISSOR_TEST);
    }
    bool rect = target == GL_TEXTURE_RECTANGLE_ARB, ownfb = ownblurframebuffer(*this);
    for(int axis = 0; axis < 2; axis++)
    {
        // The size passed turns texel offsets into texture coordinates; it is 1 for rectangle
        // textures, which already count in texels.
        useblurshader(axis, rect ? 1 : (axis ? texheight : texwidth), radius, blurweights, bluroffsets, target);
        if(fbo)
        {
            GLuint dst = axis ? texture : blurtexture, src = axis ? blurtexture : texture;
            // With two framebuffers each keeps its own texture attached and is just bound. With
            // one, the destination is attached anew for each pass, and the second pass leaves
            // texture attached.
            if(ownfb) glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, axis ? framebuffer : blurframebuffer);
            else glFramebufferTexture2DEXT_(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, target, dst, 0);
            glBindTexture(target, src);
        }
        drawquad();
        // The second pass must sample the result of the first, so each pass is copied back into
        // the texture that rendertargetrender bound.
        if(!fbo) copyback(*this, x, y, w, h);
    }
    if(scissor) glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
}

void rendertargetrender(rendertarget &t, int w, int h, int radius, float sigma)
{
    bool fbo = glcaps.framebuffers;
    int sw = screenw(), sh = screenh();
    int tw = std::min(w, hwtexsize), th = std::min(h, hwtexsize), vw, vh;
    if(t.userectangle())
    {
        tw = std::min(tw, sw);
        th = std::min(th, sh);
        vw = tw;
        vh = th;
    }
    else if(t.screenproportional())
    {
        while(tw * 3 / 4 > sw && tw > 1) tw /= 2;
        while(th * 3 / 4 > sh && th > 1) th /= 2;
        // The texture may exceed the window as long as three quarters of it fit. A width of 1024
        // stays for a window 800 wide, as 768 fits, and the view is 800; for a window 640 wide it
        // halves to 512.
        vw = std::min(sw, tw);
        vh = std::min(sh, th);
    }
    else
    {
        if(!fbo)
        {
            while(tw > sw && tw > 1) tw /= 2;
            while(th > sh && th > 1) th /= 2;
        }
        vw = tw;
        vh = th;
    }
    // Set before any hook runs, since the scissor, clear and draw hooks work from the view size.
    t.viewwidth = vw;
    t.viewheight = vh;

    // A swapping target makes its own blur framebuffer only in frames that
    // blur: one drawn without blur keeps its objects rather than rebuilding
    // them every frame.
    bool wantblurfb = ownblurframebuffer(t) && radius && t.linearfilter();
    if(tw != t.texwidth || th != t.texheight ||
       (t.target == GL_TEXTURE_RECTANGLE_ARB) != t.userectangle() ||
       (fbo && radius && t.blurtexture && (t.blurframebuffer != 0) != wantblurfb))
        rendertargetcleanup(t, false);

    if(!t.linearfilter())
    {
        radius = 0;
        if(t.blurtexture) releaseblur(t);
    }
    if(!t.texture) rendertargetsetup(t, tw, th);

    // An inverted box and cleared tiles mean no contents. Resetting them ahead of shouldrender
    // keeps last frame's marks from surviving a frame that returns early.
    t.scissorbox[0] = t.scissorbox[1] = 1;
    t.scissorbox[2] = t.scissorbox[3] = -1;
    std::fill(t.blurtiles, t.blurtiles + BLURTILES + 1, 0u);
    if(!t.shouldrender()) return;

    int ox = fbo ? 0 : sw - vw, oy = fbo ? 0 : sh - vh;
    if(fbo)
    {
        // The blur texture has to exist before the swap, or texture would become 0.
        if(radius && !t.blurtexture) makeblurtexture(t);
        bool swapped = t.swapsblur() && radius;
        if(swapped)
        {
            std::swap(t.texture, t.blurtexture);
            if(!rtsharefb)
            {
                // Framebuffer and depth buffer move along with the texture, so each texture stays
                // with the framebuffer it is attached to. The shared framebuffer gets the swapped
                // texture attached below instead.
                std::swap(t.framebuffer, t.blurframebuffer);
                std::swap(t.depthbuffer, t.blurdepthbuffer);
            }
        }
        glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, t.framebuffer);
        if(swapped && rtsharefb) glFramebufferTexture2DEXT_(GL_FRAMEBUFFER_EXT, t.attachment(), t.target, t.texture, 0);
    }
    glViewport(ox, oy, vw, vh);
    t.clearview();

    int x = 0, y = 0, cw = vw, ch = vh;
    bool scissor = rtscissor && t.renderscissor(x, y, cw, ch) && cw > 0 && ch > 0;
    if(!scissor)
    {
        x = y = 0;
        cw = vw;
        ch = vh;
    }
    x += ox;
    y += oy;
    if(scissor)
    {
        glScissor(x, y, cw, ch);
        glEnable(GL_SCISSOR_TEST);
    }
    bool depth = t.usesdepth();
    if(!depth) glDisable(GL_DEPTH_TEST);
    bool drawn = t.drawcontents();
    if(!depth) glEnable(GL_DEPTH_TEST);
    if(scissor) glDisable(GL_SCISSOR_TEST);

    if(drawn)
    {
        if(!fbo)
        {
            glBindTexture(t.target, t.texture);
            // The first copy fills every texel of the view, including those outside the scissor;
            // later ones refresh just the scissored part.
            if(!t.filled) glCopyTexSubImage2D(t.target, 0, 0, 0, ox, oy, vw, vh);
            else copyback(t, x, y, cw, ch);
            t.filled = true;
        }
        if(radius) t.blur(radius, sigma);
    }
    if(fbo) glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, 0);
    glViewport(0, 0, sw, sh);
}

void debugboxrect(const rendertarget &t, int w, int h, float x1, float y1, float x2, float y2, bool fill)
{
    auto px = [&](float c) { return (c + 1) * 0.5f * w; };
    auto py = [&](float c) { float v = (c + 1) * 0.5f * h; return t.flipdebugview() ? h - v : v; };
    glBegin(fill ? GL_QUADS : GL_LINE_LOOP);
    glVertex2f(px(x1), py(y1));
    glVertex2f(px(x2), py(y1));
    glVertex2f(px(x2), py(y2));
    glVertex2f(px(x1), py(y2));
    glEnd();
}

// Takes the runs off the target's own blurtiles, so the marks are gone until the next render.
// Whatever still tests tiles this frame must run before it.
void debugtileruns(rendertarget &t, int w, int h, bool fill, bool outline, const float *fillcolour)
{
    tilerun r;
    int row = 0;
    t.blurtiles[BLURTILES] = 0;
    while(nexttilerun(t.blurtiles, row, r))
    {
        float x1 = r.x0 * w / 32.0f, x2 = r.x1 * w / 32.0f;
        float y1 = r.y0 * h / 32.0f, y2 = r.y1 * h / 32.0f;
        if(t.flipdebugview())
        {
            y1 = h - y1;
            y2 = h - y2;
        }
        const GLenum modes[2] = { GL_QUADS, GL_LINE_LOOP };
        for(int m = 0; m < 2; m++)
        {
            if(!(m ? outline : fill)) continue;
            if(!m && fillcolour) glColor3fv(fillcolour);
            // White sets the outline off from the fill; without a fill the caller's current colour
            // stays.
            if(m && fill) glColor3f(1, 1, 1);
            glBegin(modes[m]);
            glVertex2f(x1, y1);
            glVertex2f(x2, y1);
            glVertex2f(x2, y2);
            glVertex2f(x1, y2);
            glEnd();
        }
    }
}

static void usebuiltin(shaderdef *s)
{
    if(renderpath != RENDER_FIXED && s) useshader(s);
}

void rendertargetdebugview(rendertarget &t)
{
    if(!t.texture) return;
    int sw = screenw(), sh = screenh();
    // Half the smaller window side, with the height in the window's proportions: 1024 x 768 gives
    // 384 x 288. A window width of 0 would divide by zero.
    int w = std::min(sw, sh) / 2, h = sw ? sh * w / sw : 0;
    bool rect = t.target == GL_TEXTURE_RECTANGLE_ARB;
    usebuiltin(rect ? rectshader : defaultshader);
    glColor3f(1, 1, 1);
    glEnable(t.target);
    glBindTexture(t.target, t.texture);
    float tu = rect ? t.viewwidth : 1, tv = rect ? t.viewheight : 1;
    float top = t.flipdebugview() ? tv : 0, bottom = t.flipdebugview() ? 0 : tv;
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, top); glVertex2f(0, 0);
    glTexCoord2f(tu, top); glVertex2f(w, 0);
    glTexCoord2f(0, bottom); glVertex2f(0, h);
    glTexCoord2f(tu, bottom); glVertex2f(w, h);
    glEnd();
    // The overlay draws in plain colours, so texturing goes off first.
    usebuiltin(notextureshader);
    glDisable(t.target);
    t.drawdebugoverlay(w, h);
}
