// Depth effects: the depth of the world around fireballs that cut into
// geometry (and around soft particles), drawn into a render target that the
// soft shaders read so that those effects fade out where they meet walls.
#include "engine/effects/effects.h"
#include "engine/effects/rendertargetimpl.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/surface/surface.h"

#include <algorithm>
#include <cmath>

// Finds the live fireballs that touch world geometry, draws the depth around them into a render
// target, and later hands soft draws the parameters to read it back. Each frame drawdepthfx comes
// first: its target's shouldrender refills the shared ranges, owners and box, and drawcontents
// draws from them. After that, binddepthfx and setdepthfxparams serve the individual draws. Depth
// is stored as a float, spread over three 8-bit channels, or with one channel per range;
// drawcontents and setdepthfxparams must choose the same encoding.
INTVARF(depthfx, 0, 1, 1, IDF_PERSISTENT);
INTVARF(depthfxparts, 0, 1, 1, IDF_PERSISTENT);
// This setting and the next three free the target when changed, because they decide its size,
// texture kind or format. depthfxemuprecision only changes how an 8-bit texture is filled and
// read, so it needs no rebuild.
INTVARFN(depthfxsize, 6, 7, 12, IDF_PERSISTENT, { freedepthfx(); });
INTVARFN(depthfxrect, 0, 0, 1, IDF_PERSISTENT, { freedepthfx(); });
INTVARFN(depthfxfilter, 0, 1, 1, IDF_PERSISTENT, { freedepthfx(); });
INTVARFN(fpdepthfx, 0, 0, 1, IDF_PERSISTENT, { freedepthfx(); });
INTVARF(depthfxemuprecision, 0, 1, 1, IDF_PERSISTENT);
INTVARF(depthfxfpscale, 1, 1 << 12, 1 << 16, IDF_PERSISTENT);
INTVARF(depthfxscale, 1, 1 << 6, 1 << 8, IDF_PERSISTENT);
INTVARF(depthfxblend, 1, 16, 64, IDF_PERSISTENT);
INTVARF(depthfxpartblend, 1, 8, 64, IDF_PERSISTENT);
INTVAR(depthfxmargin, 0, 16, 64);
INTVAR(depthfxbias, 0, 1, 64);
INTVARF(blurdepthfx, 0, 1, 7, IDF_PERSISTENT);
INTVARF(blurdepthfxsigma, 1, 50, 200, IDF_PERSISTENT);
INTVAR(depthfxscissor, 0, 2, 2);
INTVAR(debugdepthfx, 0, 0, 1);

// Entry i belongs with depthfxranges[i], and only the first depthfxcount entries are valid.
// MAXDFXRANGES cannot exceed 4 while setdepthfxparams keeps one weight per range in a four-float
// array.
const fireballparticle *depthfxowners[MAXDFXRANGES];
float depthfxranges[MAXDFXRANGES];
int depthfxcount = 0;
vec3 depthfxmin(1e16f, 1e16f, 1e16f), depthfxmax(0, 0, 0);

// Tested on the format the target really has, not on fpdepthfx, since the float lists in
// colourformats fall back to byte formats.
static bool floatformat(GLenum format) { return format == GL_FLOAT_RG16_NV || format == GL_RGB16F_ARB; }

struct depthfxtexture : rendertarget
{
    const GLenum *colourformats() const override
    {
        static const GLenum nvfloat[] = { GL_FLOAT_RG16_NV, GL_RGB16F_ARB, GL_RGBA, GL_RGBA8, GL_RGB, GL_RGB8, 0 };
        static const GLenum arbfloat[] = { GL_RGB16F_ARB, GL_RGBA, GL_RGBA8, GL_RGB, GL_RGB8, 0 };
        static const GLenum bytes[] = { GL_RGBA, GL_RGBA8, GL_RGB, GL_RGB8, 0 };
        if(glcaps.floattex && glcaps.framebuffers && fpdepthfx)
            return glcaps.floatbuffer && userectangle() && !linearfilter() ? nvfloat : arbfloat;
        return bytes;
    }
    bool screenproportional() const override { return depthfxrect != 0; }
    bool userectangle() const override { return depthfxrect && glcaps.texrect; }
    bool linearfilter() const override { return depthfxfilter != 0; }

    // The search runs even when nothing ends up drawn, so depthfxcount is fresh for depthfxusable.
    // The debug setting forces a draw without any range.
    bool shouldrender() override
    {
        finddepthfxranges();
        return (depthfxcount > 0 && !emptybox()) || debugdepthfx;
    }

    bool drawcontents() override
    {
        // White is the largest value a byte channel holds, so pixels the world does not cover read
        // as far away.
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // While this is nonzero depthfxusable returns false, so it has to go back to 0 once the
        // world is drawn.
        inrefraction = -1;
        float scale;
        const float *ranges = nullptr;
        int count = 0;
        if(floatformat(colourformat)) scale = depthfxfpscale;
        else if(depthfxemuprecision && !depthfxfilter)
        {
            scale = depthfxfpscale;
            // A negative count without ranges sets this case apart from the per-range one;
            // setdepthfxparams has three channel weights to match.
            count = -3;
        }
        else
        {
            scale = depthfxscale;
            ranges = depthfxranges;
            count = depthfxcount;
        }
        drawdepthfxworld(depthfxmin, depthfxmax, scale, ranges, count);
        inrefraction = 0;
        return depthfxcount > 0;
    }

    void drawdebugoverlay(int w, int h) override
    {
        if(depthfxcount <= 0) return;
        if(rtscissor && !emptybox())
        {
            glColor3f(0, 1, 0);
            debugboxrect(*this, w, h, scissorbox[0], scissorbox[1], scissorbox[2], scissorbox[3], false);
        }
        if(blurtile)
        {
            glColor3f(0, 0, 1);
            debugtileruns(*this, w, h, false, true, nullptr);
        }
        glColor3f(1, 1, 1);
    }
};
static depthfxtexture depthfxtarget;

rendertarget &depthfxrendertarget() { return depthfxtarget; }

void freedepthfx() { rendertargetcleanup(depthfxtarget, true); }

// The blur margin of marked tiles is four times the radius, in pixels.
static void markscreenrect(float x1, float y1, float x2, float y2)
{
    rendertarget &t = depthfxtarget;
    growscissorbox(t, x1, y1, x2, y2);
    float m = 4.0f * blurdepthfx, mx = t.viewwidth ? m / t.viewwidth : 0, my = t.viewheight ? m / t.viewheight : 0;
    // Screen coordinates -1..1 map to tiles 0..32. With blurdepthfx 1 and a view 128 wide the
    // margin is 4 / 128 = 0.03125, so a left edge at 0 gives 15.5 and marks from tile 15.
    marktiles(t, int(floorf((x1 - mx + 1) * 16)), int(floorf((y1 - my + 1) * 16)), int(floorf((x2 + mx + 1) * 16)),
              int(floorf((y2 + my + 1) * 16)));
}

int fireballdepthranges(const fireballparticle *const *list, int n, const fireballparticle **owners, float *ranges,
                        int count, int maxcount, vec3 &bbmin, vec3 &bbmax)
{
    const vec3 camera = viewcamera ? viewcamera->position : vec3(0, 0, 0);
    for(int k = 0; k < n; k++)
    {
        const fireballparticle *p = list[k];
        // Fades of 5 ms or less count as 1 ms old, and a fade of 0 is taken as fully grown, which
        // also avoids dividing by zero.
        int elapsed = p->fade > 5 ? gamemillis - p->birth : 1;
        float t = p->fade ? float(elapsed) / p->fade : 1;
        float r = (t * p->growth + p->size) * 1.25f;
        // Skips fireballs too small for the blend distance even when fully grown: at the default
        // 16, those whose size plus growth is under 6.4.
        if(depthfxblend > 2.5f * (p->size + p->growth)) continue;
        // A per-range byte channel covers depthfxscale units starting depthfxbias before the
        // sphere's nearest point. The centre lies r behind that point, so r may be at most 64 - 1
        // = 63 by default.
        bool formatok = floatformat(depthfxtarget.colourformat) || (depthfxemuprecision && !depthfxfilter) ||
                        r <= depthfxscale - depthfxbias;
        if(!formatok || sphereculled(p->o, r)) continue;

        physbody body;
        body.position = p->o;
        body.radius = body.eyeheight = body.aboveeye = body.xradius = body.yradius = r;
        // Only fireballs that cut into geometry need their depth.
        if(collisiontest(body, vec3(0, 0, 0), 0, false)) continue;

        // At 2 every fireball marks its own rectangle; at lower settings finddepthfxranges marks
        // one for the whole box.
        if(depthfxscissor == 2)
        {
            float sx1, sy1, sx2, sy2;
            spherescreenrect(p->o, r, sx1, sy1, sx2, sy2);
            if(sx1 >= 1 || sy1 >= 1 || sx2 <= -1 || sy2 <= -1) continue;
            markscreenrect(sx1, sy1, sx2, sy2);
        }

        vec3 towards = camera - p->o;
        float dist = towards.magnitude();
        // The sphere's point nearest the camera, or the centre itself when the camera is exactly
        // there.
        vec3 q = dist > 0 ? p->o + towards * (r / dist) : p->o;
        // Eye space looks down negative z, hence the minus sign. A camera inside the sphere can
        // put the point behind it, which is clamped to 0.
        float range = -(viewmatrix.at(2, 0) * q.x + viewmatrix.at(2, 1) * q.y + viewmatrix.at(2, 2) * q.z + viewmatrix.at(2, 3));
        if(range < 0) range = 0;

        bbmin.x = std::min(bbmin.x, p->o.x - r);
        bbmin.y = std::min(bbmin.y, p->o.y - r);
        bbmin.z = std::min(bbmin.z, p->o.z - r);
        bbmax.x = std::max(bbmax.x, p->o.x + r);
        bbmax.y = std::max(bbmax.y, p->o.y + r);
        bbmax.z = std::max(bbmax.z, p->o.z + r);

        int i = 0;
        while(i < count && ranges[i] <= range) i++;
        if(i >= maxcount) continue;
        // When the list is full the farthest entry falls off: putting 15 into 10, 20, 30, 40
        // leaves 10, 15, 20, 30. Otherwise the shift opens one new slot at the end.
        int last = std::min(count, maxcount - 1);
        for(int j = last; j > i; j--)
        {
            ranges[j] = ranges[j - 1];
            owners[j] = owners[j - 1];
        }
        ranges[i] = range;
        owners[i] = p;
        if(count < maxcount) count++;
    }
    return count;
}

void finddepthfxranges()
{
    depthfxmin = vec3(1e16f, 1e16f, 1e16f);
    depthfxmax = vec3(0, 0, 0);
    depthfxcount = 0;
    for(int kind = 0; kind < 2; kind++)
    {
        const growarray<const fireballparticle *> &list = fireballlist(kind);
        depthfxcount = fireballdepthranges(list.data, list.length(), depthfxowners, depthfxranges, depthfxcount,
                                           MAXDFXRANGES, depthfxmin, depthfxmax);
    }
    for(int k = 0; k < 3; k++)
    {
        depthfxmin[k] -= depthfxmargin;
        depthfxmax[k] += depthfxmargin;
    }
    // softparticlebounds must run before the count is tested, because it also widens the box when
    // fireballs were found. With none, a null-owner range starting at 0 stands in, which
    // setdepthfxparams matches for a null owner.
    if(depthfxparts && softparticlebounds(depthfxmin, depthfxmax) && !depthfxcount)
    {
        depthfxcount = 1;
        depthfxowners[0] = nullptr;
        depthfxranges[0] = 0;
    }
    if(depthfxscissor >= 2 || depthfxcount <= 0) return;
    // Starts inside out so that the corners can only widen it; if all of them lie beyond one
    // screen edge, the test below rejects the box.
    float sx1 = 1, sy1 = 1, sx2 = -1, sy2 = -1;
    for(int i = 0; i < 8; i++)
    {
        // The bits of i pick the corner: 5 is maximum x, minimum y, maximum z.
        vec3 c(i & 1 ? depthfxmax.x : depthfxmin.x, i & 2 ? depthfxmax.y : depthfxmin.y, i & 4 ? depthfxmax.z : depthfxmin.z);
        vec4 p = viewprojmatrix.transform(vec4(c, 1));
        float x = p.x / p.w, y = p.y / p.w;
        sx1 = std::min(sx1, x);
        sy1 = std::min(sy1, y);
        sx2 = std::max(sx2, x);
        sy2 = std::max(sy2, y);
    }
    if(sx1 >= 1 || sy1 >= 1 || sx2 <= -1 || sy2 <= -1) return;
    markscreenrect(sx1, sy1, sx2, sy2);
}

void drawdepthfx()
{
    notepass("drawdepthfx");
    if(!depthfx || renderpath == RENDER_FIXED) return;
    // Fog would blend into the colours that carry the depth.
    glDisable(GL_FOG);
    rendertargetrender(depthfxtarget, 1 << depthfxsize, 1 << depthfxsize, blurdepthfx, blurdepthfxsigma / 100.0f);
    glEnable(GL_FOG);
}

int depthfxtexturekind()
{
    return (floatformat(depthfxtarget.colourformat) ? 0 : 1) + (depthfxtarget.target == GL_TEXTURE_RECTANGLE_ARB ? 2 : 0);
}

bool depthfxusable()
{
    return renderpath != RENDER_FIXED && !inreflection && !inrefraction && depthfx && depthfxtarget.texture &&
           depthfxcount > 0;
}

bool binddepthfx()
{
    if(!depthfxusable()) return false;
    rendertarget &t = depthfxtarget;
    glActiveTextureARB_(GL_TEXTURE2_ARB);
    glBindTexture(t.target, t.texture);
    glActiveTextureARB_(GL_TEXTURE0_ARB);
    // Rectangle textures are addressed in pixels and 2D ones from 0 to 1, so only the latter
    // divide by the texture size: a view 96 wide in a texture of 128 gives 0.375.
    if(t.target == GL_TEXTURE_RECTANGLE_ARB)
        setglobalparam("depthfxview", SHPARAM_VERTEX, 6, 0.5f * t.viewwidth, 0.5f * t.viewheight, 0, 0);
    else
        setglobalparam("depthfxview", SHPARAM_VERTEX, 6, 0.5f * t.viewwidth / t.texwidth, 0.5f * t.viewheight / t.texheight,
                       0, 0);
    return true;
}

void setdepthfxparams(float d, float alpha, bool soft, const fireballparticle *owner)
{
    if(!depthfxusable()) return;
    // These values stay in place for a hard draw, with all channel weights 0. A soft draw divides
    // by d, which must not be 0.
    float p[4] = { 0, -1, 0, alpha };
    if(floatformat(depthfxtarget.colourformat))
    {
        if(soft)
        {
            p[0] = 1 / d;
            p[1] = 0;
            p[2] = depthfxfpscale / d;
        }
    }
    else
    {
        float s[4] = { 0, 0, 0, 0 };
        if(depthfxemuprecision && !depthfxfilter)
        {
            if(soft)
            {
                float t = depthfxfpscale / d;
                // Each channel counts 1/256 of the one before. With depthfxfpscale 4096 and d 16
                // the weights are 256, 1 and 1/256.
                s[0] = t;
                s[1] = t / 256;
                s[2] = t / 65536;
                p[0] = 1 / d;
                p[1] = 0;
            }
        }
        else
            for(int i = 0; i < depthfxcount; i++)
            {
                // Here the owner decides, not soft: a fireball that got no range keeps the hard
                // values.
                if(depthfxowners[i] != owner) continue;
                s[i] = depthfxscale / d;
                p[0] = 1 / d;
                // Moves the zero point to the range start less the bias. With scale 64, d 16,
                // range 100 and bias 1 the weight is 4 and this is -6.1875, so a channel at 0.5
                // stands for depth 32 + 99 = 131.
                p[1] = -(depthfxranges[i] - depthfxbias) / d;
                break;
            }
        setdirectparamv("depthfxselect", SHPARAM_PIXEL, 6, s);
    }
    setdirectparam("depthfxparams", SHPARAM_VERTEX, 5, p[0], p[1], p[2], p[3]);
    setdirectparam("depthfxparams", SHPARAM_PIXEL, 5, p[0], p[1], p[2], p[3]);
}

void viewdepthfx()
{
    if(debugdepthfx && depthfx && depthfxtarget.texture) rendertargetdebugview(depthfxtarget);
}
