// The shadow map: the game's models near the camera drawn from above along
// shadowdir into a render target that is blurred, and the receivers that
// sample it (a texture matrix on the shader paths, texture-coordinate
// generation in fixed-function rendering).
#include "engine/effects/effects.h"
#include "engine/effects/rendertargetimpl.h"
#include "engine/light/light.h"
#include "engine/physics/physics.h"
#include "engine/world/world.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/surface/surface.h"

#include <algorithm>
#include <cmath>

// Renders the game's shadow casters into a blurred map and sets up the receivers that sample it.
// drawshadowmap hands the target to rendertargetrender, which calls back into drawcontents; that
// fixes shadowfocus, shadowoffset and shadowmatrix for the frame and runs the game pass with
// inshadowmap set. canshadowcast answers during that pass, and addshadowcaster records each caster
// in the box, the tiles and the count. addvashadowcaster and beginshadowreceive rely on these
// results, so they belong after drawshadowmap and before the debug view, which uses up the tiles.
INTVARF(shadowmap, 0, 0, 1, IDF_PERSISTENT);
// The value is an exponent: 9 gives a map of 512 x 512.
INTVARFN(shadowmapsize, 7, 9, 11, IDF_PERSISTENT, { cleanupshadowmap(); });
// Half the side of the square the map covers: 96 spans 192 units, or 0.375 units per texel at 512.
INTVARF(shadowmapradius, 64, 96, 256, IDF_PERSISTENT);
INTVAR(shadowmapheight, 0, 32, 128);
INTVARF(ffshadowmapdist, 128, 1024, 4096, IDF_PERSISTENT);
INTVARF(shadowmapdist, 128, 256, 512, IDF_PERSISTENT);
// This and the precision choose another format list, so the clean-up has to be full; set-up would
// otherwise hold on to the stored format.
INTVARFN(fpshadowmap, 0, 0, 1, IDF_PERSISTENT, { cleanupshadowmap(); });
INTVARFN(shadowmapprecision, 0, 0, 1, IDF_PERSISTENT, { cleanupshadowmap(); });
uchar shadowmapambientcolor[3] = { 0, 0, 0 };
// A value up to 255 is spread to all three channels, so 0x40 becomes 0x404040. 0 stays 0 and
// leaves shadowmapambientcolour to derive the colour from the map's light.
INTVARFN(shadowmapambient, 0, 0, 0xFFFFFF, IDF_OVERRIDE | IDF_HEX, {
    if(shadowmapambient <= 255) shadowmapambient |= (shadowmapambient << 8) | (shadowmapambient << 16);
    shadowmapambientcolor[0] = uchar(shadowmapambient >> 16);
    shadowmapambientcolor[1] = uchar(shadowmapambient >> 8);
    shadowmapambientcolor[2] = uchar(shadowmapambient);
});
INTVARF(shadowmapintensity, 0, 40, 100, IDF_PERSISTENT);
INTVARF(blurshadowmap, 0, 1, 3, IDF_PERSISTENT);
INTVARF(blursmsigma, 1, 100, 200, IDF_PERSISTENT);
INTVAR(shadowmapcasters, 1, 0, 0);
INTVARF(shadowmapbias, 0, 5, 1024, IDF_PERSISTENT);
INTVARF(shadowmappeelbias, 0, 20, 1024, IDF_PERSISTENT);
INTVAR(smdepthpeel, 0, 1, 1);
INTVAR(ffsmscissor, 0, 1, 1);
INTVAR(debugsm, 0, 0, 1);

bool inshadowmap = false;
vec3 shadowfocus(0, 0, 0);
float shadowoffset[2] = { 0, 0 };
matrix4 shadowmatrix;
// The top of the highest caster, capped at shadowfocus.z after the pass; geometry lying wholly
// above it receives no shadow.
float shadowmapmaxz = 0;

static bool fixedpath() { return renderpath == RENDER_FIXED; }

// The fixed-function path stores depth and lets the texture unit compare it; the shader paths
// store a colour value, which can be blurred.
struct shadowmaptexture : rendertarget
{
    GLenum attachment() const override { return fixedpath() ? GL_DEPTH_ATTACHMENT_EXT : GL_COLOR_ATTACHMENT0_EXT; }

    // On the fixed path the target's texture is the depth attachment, so depth formats take the
    // place of colour ones. Each list runs in order of preference and ends in 0.
    const GLenum *colourformats() const override
    {
        static const GLenum depths[] = { GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT,
                                         GL_DEPTH_COMPONENT32, 0 };
        static const GLenum rgb[] = { GL_RGB, GL_RGB8, 0 };
        static const GLenum floats[] = { GL_RGBA16F_ARB, GL_RGBA16, GL_RGBA, GL_RGBA8, 0 };
        static const GLenum sixteen[] = { GL_RGBA16, GL_RGBA, GL_RGBA8, 0 };
        static const GLenum bytes[] = { GL_RGBA, GL_RGBA8, 0 };
        if(fixedpath()) return depths;
        if(!glcaps.framebuffers) return rgb;
        if(fpshadowmap && glcaps.floattex) return floats;
        return shadowmapprecision ? sixteen : bytes;
    }
    bool depthcompare() const override { return fixedpath(); }
    bool swapsblur() const override { return !fixedpath(); }
    bool linearfilter() const override { return !fixedpath() || glcaps.shadowfilter; }
    bool flipdebugview() const override { return false; }

    // The outer 2 pixels are never drawn into and keep the clear value.
    bool renderscissor(int &x, int &y, int &w, int &h) override
    {
        // A view of 512 gives 508 pixels, columns 2 to 509.
        x = y = 2;
        w = viewwidth - 4;
        h = viewheight - 4;
        return true;
    }
    // The box bounds the casters alone, so the margin makes room for the blur to spread while the
    // border stays clear. With an empty box w and h are not positive, and callers test for that.
    bool blurscissor(int &x, int &y, int &w, int &h) override
    {
        boxpixels(*this, 2 * blurradius, 2, x, y, w, h);
        return true;
    }

    void clearview() override
    {
        // glClear ignores the viewport but obeys the scissor, so without framebuffer objects the
        // scissor keeps the clear to the map's corner of the window.
        bool corner = !glcaps.framebuffers && rtscissor;
        if(corner)
        {
            glScissor(screenw() - viewwidth, screenh() - viewheight, viewwidth, viewheight);
            glEnable(GL_SCISSOR_TEST);
        }
        glClearColor(0, 0, 0, 0);
        glClear(GL_DEPTH_BUFFER_BIT | (fixedpath() ? 0 : GL_COLOR_BUFFER_BIT));
        if(corner) glDisable(GL_SCISSOR_TEST);
    }

    bool drawcontents() override;

    void drawdebugoverlay(int w, int h) override
    {
        if(!shadowmapcasters) return;
        // The masks put the box in the red channel and the tiles in blue. Of the tile fill just
        // its blue of 0.5 is written, and the white outlines show at full blue.
        glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_FALSE);
        if(rtscissor && !emptybox()) debugboxrect(*this, w, h, scissorbox[0], scissorbox[1], scissorbox[2], scissorbox[3], true);
        glColorMask(GL_FALSE, GL_FALSE, GL_TRUE, GL_FALSE);
        if(blurtile)
        {
            const float fill[3] = { 1, 1, 0.5f };
            debugtileruns(*this, w, h, true, true, fill);
        }
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glColor3f(1, 1, 1);
    }
};
static shadowmaptexture shadowmaptarget;

rendertarget &shadowmaprendertarget() { return shadowmaptarget; }

void cleanupshadowmap() { rendertargetcleanup(shadowmaptarget, true); }

static const float SQRTHALF = 0.7071068f;

// The shadow direction turned into the camera's frame (about z by -yaw).
static void cameraframedir(float &sx, float &sy)
{
    float a = -viewcamera->yaw * RAD;
    sx = cosf(a) * shadowdir.x - sinf(a) * shadowdir.y;
    sy = sinf(a) * shadowdir.x + cosf(a) * shadowdir.y;
}

bool shadowmaptexture::drawcontents()
{
    const float R = shadowmapradius, H = shadowmapheight, D = shadowmapdist;
    const physbody &cam = *viewcamera;
    const vec3 &c = cam.position;

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Both volumes are 2R wide, but the fixed path's depth runs from 0 down to ffshadowmapdist,
    // the shader paths' from D above to D below.
    if(fixedpath()) glOrtho(-R, R, -R, R, 0, ffshadowmapdist);
    else glOrtho(-R, R, -R, R, -D, D);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();

    float sx, sy;
    cameraframedir(sx, sy);
    vec3 f, side, ahead;
    anglestodir(cam.yaw, cam.pitch, 1, 0, f);
    f *= R;
    // Without z the vector's length is R times the cosine of the pitch: a level view pushes the
    // map a full radius ahead, looking straight down centres it on the camera. shadowmapbounds
    // repeats this term.
    f.z = 0;
    anglestodir(cam.yaw, 0, 0, 1, side);
    anglestodir(cam.yaw, 0, 1, 0, ahead);
    // Whole texels only, so that the map does not shimmer as the camera moves.
    shadowoffset[0] = -float(fmod(double(side.dot(c)) - double(c.z) * sx, 2.0 * R / viewwidth));
    // At 0.375 units per texel a position of 10 leaves a remainder of 0.25, so the offset is
    // -0.25.
    shadowoffset[1] = -float(fmod(double(ahead.dot(c)) - double(c.z) * sy, 2.0 * R / viewheight));

    matrix4 shear;
    shear.at(0, 2) = sx;
    shear.at(1, 2) = sy;
    glLoadMatrixf(shear.data());
    // The shear acts last and adds sx * (z - H); with the H * sx here that leaves sx * z, so the
    // height does not shift the map sideways.
    glTranslatef(H * sx + shadowoffset[0], f.magnitude() + H * sy + shadowoffset[1], -H);
    // The extra 180 degrees reverse the direction relative to cameraframedir, so the shear cancels
    // it and points along shadowdir fall on the same texel.
    glRotatef(cam.yaw + 180, 0, 0, -1);
    glTranslatef(-c.x, -c.y, -c.z);

    // shadowdir has a z of 1, so this point lies shadowmapheight above the camera, at the map's
    // centre.
    shadowfocus = c + shadowdir * H + f + side * shadowoffset[0] + ahead * shadowoffset[1];

    matrix4 p, m;
    glGetFloatv(GL_PROJECTION_MATRIX, p.data());
    glGetFloatv(GL_MODELVIEW_MATRIX, m.data());
    shadowmatrix = p * m;
    for(int col = 0; col < 4; col++)
    {
        // Averaging with the w row maps -1..1 to 0..1: with w 1, -1 becomes 0 and 1 stays 1.
        float r3 = shadowmatrix.at(3, col);
        shadowmatrix.at(0, col) = (shadowmatrix.at(0, col) + r3) * 0.5f;
        shadowmatrix.at(1, col) = (shadowmatrix.at(1, col) + r3) * 0.5f;
        // On the shader paths the third row grows with height instead: with D 256 and bias 5 it
        // gives about 0.98 at shadowfocus and -0.02 at the bottom of the range.
        if(fixedpath()) shadowmatrix.at(2, col) = (shadowmatrix.at(2, col) + r3) * 0.5f;
        else shadowmatrix.at(2, col) = (1 - shadowmapbias / D) * r3 - shadowmatrix.at(2, col);
    }

    glColor3f(0, 0, 0);
    glDisable(GL_TEXTURE_2D);
    if(fixedpath()) glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    else
    {
        float peel = smoothshadowmappeel ? 0 : shadowmappeelbias;
        setglobalparam("shadowmapbias", SHPARAM_VERTEX, 0, -shadowmapbias / D, 1 - (peel + shadowmapbias) / D, 0, 0);
    }

    shadowmapcasters = 0;
    // Starts at the bottom of the range so that addshadowcaster can raise it. The count is reset
    // here too, before the pass adds to it.
    shadowmapmaxz = shadowfocus.z - D;
    inshadowmap = true;
    drawgamepass(false);
    inshadowmap = false;
    shadowmapmaxz = std::min(shadowmapmaxz, shadowfocus.z);

    glEnable(GL_TEXTURE_2D);
    if(fixedpath()) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    else if(shadowmapcasters && smdepthpeel)
    {
        int x = 0, y = 0, w = 0, h = 0;
        if(!rtscissor) drawshadowreceivers();
        else if(blurscissor(x, y, w, h) && w > 0 && h > 0)
        {
            if(!glcaps.framebuffers)
            {
                x += screenw() - viewwidth;
                y += screenh() - viewheight;
            }
            // rendertargetrender has already enabled the scissor test, so narrowing the rectangle
            // is enough to keep the receivers to the area the blur will cover.
            glScissor(x, y, w, h);
            drawshadowreceivers();
        }
    }

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // False makes rendertargetrender skip the copy and the blur.
    return shadowmapcasters > 0;
}

void drawshadowmap()
{
    notepass("drawshadowmap");
    if(!shadowmap || !viewcamera) return;
    if(fixedpath() && (!glcaps.depthtex || !glcaps.shadowcmp)) return;
    glDisable(GL_FOG);
    rendertargetrender(shadowmaptarget, 1 << shadowmapsize, 1 << shadowmapsize, fixedpath() ? 0 : blurshadowmap,
                       blursmsigma / 100.0f);
    glEnable(GL_FOG);
}

// Tests the height range first, then slides the map's centre along shadowdir to the caster's
// height: 100 units below shadowfocus with a shadowdir.x of 0.7071, it moves by -70.7 in x.
bool canshadowcast(const vec3 &o, float r)
{
    if(!inshadowmap) return false;
    if(shadowfocus.z - shadowmapdist >= o.z + r || o.z - r >= shadowfocus.z) return false;
    float px = (o.z - shadowfocus.z) * shadowdir.x + shadowfocus.x, py = (o.z - shadowfocus.z) * shadowdir.y + shadowfocus.y;
    float m = shadowmapradius + r * SQRTHALF;
    if(px - m >= o.x + r || o.x - r >= px + m) return false;
    if(py - m >= o.y + r || o.y - r >= py + m) return false;
    return true;
}

// Repeats the modelview transform of drawcontents by hand, so the two must change together. The
// shear stretches the bounds by the height: with u 24, sx 0.5, xyradius 12, zradius 16 and R 96,
// x1 is (16 - 12) / 96 = 0.04 and x2 is (32 + 12) / 96 = 0.46.
void shadowmapbounds(const vec3 &o, float xyradius, float zradius, float &x1, float &y1, float &x2, float &y2)
{
    const physbody &cam = *viewcamera;
    float sx, sy;
    cameraframedir(sx, sy);
    vec3 q = o - cam.position;
    float b = -(cam.yaw + 180) * RAD, R = shadowmapradius;
    float u = q.x * cosf(b) - q.y * sinf(b) + sx * q.z + shadowoffset[0];
    float v = q.y * cosf(b) + q.x * sinf(b) + cosf(cam.pitch * RAD) * R + sy * q.z + shadowoffset[1];
    x1 = (std::min(u + sx * zradius, u - sx * zradius) - xyradius) / R;
    y1 = (std::min(v + sy * zradius, v - sy * zradius) - xyradius) / R;
    x2 = (std::max(u + sx * zradius, u - sx * zradius) + xyradius) / R;
    y2 = (std::max(v + sy * zradius, v - sy * zradius) + xyradius) / R;
}

// The blur's margin around a caster, in map units.
static void blurmargin(float &mx, float &my)
{
    const rendertarget &t = shadowmaptarget;
    // The map is 2 units wide, hence the doubling: radius 1 is 4 pixels, or 8 / 512 = 0.0156
    // units.
    float m = (2 * t.blurradius + 2) * 2.0f;
    mx = t.viewwidth ? m / t.viewwidth : 0;
    my = t.viewheight ? m / t.viewheight : 0;
}

// -1 falls in tile 0 and 0 in tile 16; 1 would be tile 32 and is clamped to 31.
static int tileof(float c) { return std::clamp(int((c + 1) * 0.5f * BLURTILES), 0, BLURTILES - 1); }

bool addshadowcaster(const vec3 &o, float xyr, float zr)
{
    if(o.z + zr <= shadowfocus.z - shadowmapdist || shadowfocus.z <= o.z - zr) return false;
    // Raised before the sideways test, so a caster beside the map counts toward the height as
    // well.
    shadowmapmaxz = std::max(shadowmapmaxz, o.z + zr);
    float x1, y1, x2, y2;
    shadowmapbounds(o, xyr, zr, x1, y1, x2, y2);
    if(x1 >= 1 || y1 >= 1 || x2 <= -1 || y2 <= -1) return false;
    growscissorbox(shadowmaptarget, x1, y1, x2, y2);
    float mx, my;
    blurmargin(mx, my);
    // The tiles include the blur's margin, while the box stays tight because its users add their
    // own.
    marktiles(shadowmaptarget, tileof(x1 - mx), tileof(y1 - my), tileof(x2 + mx), tileof(y2 + my));
    shadowmapcasters++;
    return true;
}

// Tells whether a piece of world geometry can receive a shadow, going from the height range to the
// box and then the tiles.
bool addvashadowcaster(const vertexarray *va)
{
    if(!shadowmap || !shadowmapcasters) return false;
    const ivec3 &lo = va->geomlow, &hi = va->geomhigh;
    if(hi.z <= shadowfocus.z - shadowmapdist || shadowmapmaxz <= lo.z) return false;
    // For a square footprint this is half the diagonal: a side of 64 gives 45.25.
    float xyr = std::max(hi.x - lo.x, hi.y - lo.y) * SQRTHALF, zr = (hi.z - lo.z) * 0.5f;
    if(xyr < 0 || zr < 0) return false;
    vec3 centre((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f);
    float x1, y1, x2, y2, mx, my;
    shadowmapbounds(centre, xyr, zr, x1, y1, x2, y2);
    blurmargin(mx, my);
    const float *box = shadowmaptarget.scissorbox;
    if(x2 + mx < box[0] || y2 + my < box[1] || box[2] < x1 - mx || box[3] < y1 - my) return false;
    if(!blurtile) return true;
    // No margin here, since addshadowcaster has already put it into the marked tiles.
    int c1 = tileof(x1), c2 = tileof(x2), r1 = tileof(y1), r2 = tileof(y2);
    uint mask = (c2 - c1 == 31 ? ~0u : ((1u << (c2 - c1 + 1)) - 1)) << c1;
    for(int y = r1; y <= r2; y++)
        if(shadowmaptarget.blurtiles[y] & mask) return true;
    return false;
}

void shadowmapambientcolour(float rgb[3])
{
    for(int k = 0; k < 3; k++)
    {
        if(shadowmapambient)
        {
            rgb[k] = shadowmapambientcolor[k] / 255.0f;
            continue;
        }
        float a = ambientcolor[k];
        bool skyblack = !skylightcolor[0] && !skylightcolor[1] && !skylightcolor[2];
        // With ambient 40 and skylight 100 the channel is 16 + 60 = 76; a darker skylight gives
        // 40, and a black one doubles the ambient to 80. Anything under 25 is raised to 25.
        float t = skyblack ? 2 * a : 0.4f * a + 0.6f * std::max(a, float(skylightcolor[k]));
        rgb[k] = t < 25 ? 25 / 255.0f : t / 255.0f;
    }
}

// The screen area the casters' shadows can reach, scissored for the
// fixed-function receivers.
static void scissorreceivers()
{
    const rendertarget &t = shadowmaptarget;
    const physbody &cam = *viewcamera;
    int left, bottom, w, h;
    boxpixels(t, 2 * t.blurradius, 2, left, bottom, w, h);
    float R = shadowmapradius;
    vec3 K, L;
    anglestodir(cam.yaw, 0, -1, 0, K);
    anglestodir(cam.yaw, 0, 0, -1, L);
    // K and L become the steps of one map pixel in the world, so pixel offsets from the centre can
    // be added to shadowfocus directly.
    K *= 2 * R / t.viewheight;
    L *= 2 * R / t.viewwidth;
    vec3 b0 = shadowfocus - shadowdir * float(shadowmapdist) + L * float(left - t.viewwidth / 2) +
              K * float(bottom - t.viewheight / 2);
    // The z of 1 in shadowdir lets the height difference serve as the length, taking the corner up
    // to the highest caster.
    vec3 b1 = b0 + shadowdir * (shadowmapmaxz - (shadowfocus.z - shadowmapdist));
    vec4 clip[8];
    for(int i = 0; i < 8; i++)
    {
        // Bit 2 of i picks the upper end, bit 0 the side along L and bit 1 along K, so flipping
        // one bit below moves along one edge.
        vec3 p = (i & 4 ? b1 : b0);
        if(i & 1) p += L * float(w);
        if(i & 2) p += K * float(h);
        if(inreflection) p.z = 2 * reflectionheight - p.z;
        clip[i] = viewprojmatrix.transform(vec4(p, 1));
    }
    float x1 = 1, y1 = 1, x2 = -1, y2 = -1;
    auto widen = [&](float x, float y) {
        x1 = std::min(x1, x);
        y1 = std::min(y1, y);
        x2 = std::max(x2, x);
        y2 = std::max(y2, y);
    };
    for(int i = 0; i < 8; i++)
    {
        const vec4 &p = clip[i];
        if(p.z >= -p.w)
        {
            widen(p.x / p.w, p.y / p.w);
            continue;
        }
        // A corner behind the near plane: where its edges cross the plane.
        for(int k = 1; k <= 4; k <<= 1)
        {
            const vec4 &o = clip[i ^ k];
            if(o.z <= -o.w) continue;
            // z + w is 0 on the near plane: values of -1 here and 3 at the neighbour cross at t =
            // 0.25.
            float t = (p.z + p.w) / ((p.z + p.w) - (o.z + o.w)), wt = p.w + (o.w - p.w) * t;
            widen((p.x + (o.x - p.x) * t) / wt, (p.y + (o.y - p.y) * t) / wt);
        }
    }
    if(x2 <= x1 || y2 <= y1) return;
    beginscissor(x1, y1, x2, y2);
}

void beginshadowreceive()
{
    if(!shadowmap || !shadowmaptarget.texture) return;
    if(!fixedpath())
    {
        // Unit 7 holds the map and unit 2's texture matrix holds shadowmatrix; unit 0 is made
        // active again for the code that follows.
        glActiveTextureARB_(GL_TEXTURE7_ARB);
        glBindTexture(GL_TEXTURE_2D, shadowmaptarget.texture);
        glActiveTextureARB_(GL_TEXTURE2_ARB);
        glMatrixMode(GL_TEXTURE);
        glLoadMatrixf(shadowmatrix.data());
        glMatrixMode(GL_MODELVIEW);
        glActiveTextureARB_(GL_TEXTURE0_ARB);
        glClientActiveTextureARB_(GL_TEXTURE0_ARB);
        float rgb[3];
        shadowmapambientcolour(rgb);
        setglobalparam("shadowmapambient", SHPARAM_PIXEL, 7, rgb[0], rgb[1], rgb[2], 0);
        return;
    }
    glBindTexture(GL_TEXTURE_2D, shadowmaptarget.texture);
    const GLenum coords[3] = { GL_S, GL_T, GL_R };
    const GLenum gens[3] = { GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R };
    for(int k = 0; k < 3; k++)
    {
        // Rows of shadowmatrix serve as object planes, so each vertex yields its own map position
        // and comparison depth.
        const float plane[4] = { shadowmatrix.at(k, 0), shadowmatrix.at(k, 1), shadowmatrix.at(k, 2), shadowmatrix.at(k, 3) };
        glTexGeni(coords[k], GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        glTexGenfv(coords[k], GL_OBJECT_PLANE, plane);
        glEnable(gens[k]);
    }
    // Q is not generated, so it is set to 1 here; the projection is orthographic and needs no
    // divide.
    glTexCoord4f(0, 0, 0, 1);
    float grey = shadowmapintensity / 100.0f;
    glColor3f(grey, grey, grey);
    if(ffsmscissor) scissorreceivers();
}

void endshadowreceive()
{
    // The shader paths switched nothing on that has to be undone here.
    if(!shadowmap || !shadowmaptarget.texture || !fixedpath()) return;
    endscissor();
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_R);
}

void viewshadowmap()
{
    if(debugsm && shadowmaptarget.texture) rendertargetdebugview(shadowmaptarget);
}
