// Grass: every frame upright, camera-facing blades grow on the grass
// surfaces of the visible regions near the camera. The ground around the
// camera is cut into eight sectors; rows of blade quads cross each sector at
// whole steps along its direction, so that the rows stay put in the world
// as the camera moves. Blades fade out toward grassdist and sway with time;
// they are batched by surface and drawn far to near with the grass texture
// on unit 0 and the surface's lightmap on unit 1. The grass texture is
// premultiplied: the grass shader fades colour and alpha by the vertex alpha
// and blends by one, the fixed-function path blends by source alpha.
#include "engine/surface/skyimpl.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/shader/shader.h"
#include "engine/light/light.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/random.h"

#include <algorithm>
#include <cmath>

// Turns grass surfaces into textured quads in two stages that share two lists. buildgrass hands
// each visible surface that passes its tests to growgrass, which runs it through the sectors its
// bounding sphere touches; a grower appends four vertices per blade and counts the quads in one
// batch per surface. drawgrass then reads both lists, so buildgrass must run first, and the
// surfaces must stay in memory until drawing ends because a batch keeps only their address. The
// random offsets, sway values and sector planes are file-level state, refreshed as surfaces grow.
INTVARF(grass, 0, 0, 1, IDF_PERSISTENT);
INTVAR(dbggrass, 0, 0, 1);
INTVARF(grassdist, 0, 256, 10000, IDF_PERSISTENT);
FLOATVARF(grasstaper, 0, 0.2f, 1, IDF_PERSISTENT);
FLOATVARF(grassstep, 0.5f, 2, 8, IDF_PERSISTENT);
INTVARF(grassheight, 1, 4, 64, IDF_PERSISTENT);
INTVARF(grassanimmillis, 0, 3000, 60000, IDF_OVERRIDE);
FLOATVARF(grassanimscale, 0, 0.03f, 1, IDF_OVERRIDE);
INTVARF(grassscale, 1, 2, 64, IDF_OVERRIDE);
namespace
{
uchar grasscolourbytes[3] = { 0xFF, 0xFF, 0xFF };
}
// Black, 0, is taken as unset and becomes white. The bytes are split here once so that blades can
// copy them: 0x80FF40 gives 128, 255, 64.
INTVARFN(grasscolour, 0, 0xFFFFFF, 0xFFFFFF, IDF_OVERRIDE | IDF_HEX, {
    if(!grasscolour) grasscolour = 0xFFFFFF;
    grasscolourbytes[0] = uchar((grasscolour >> 16) & 0xFF);
    grasscolourbytes[1] = uchar((grasscolour >> 8) & 0xFF);
    grasscolourbytes[2] = uchar(grasscolour & 0xFF);
});
FLOATVARF(grassalpha, 0, 1, 1, IDF_OVERRIDE);

growarray<bladevertex> grassverts;
growarray<grassbatch> grassbatches;
int grassbinds[2] = { 0, 0 };

namespace
{
enum { NUMBLADEOFFSETS = 32 };

// One eighth of the ground around the camera: its middle direction, the
// step across it that moves one unit off a bound, and its two bounds, both
// through the camera (inside where both distances are at most 0).
struct grasssector
{
    vec3 dir, across;
    vec4 bound1, bound2;
};

vec3 horizontal(double angle) { return vec3(float(-sin(angle)), float(cos(angle)), 0); }

struct sectortable
{
    grasssector sectors[8];
    sectortable()
    {
        for(int i = 0; i < 8; i++)
        {
            grasssector &s = sectors[i];
            double mid = (2 * i + 1) * M_PI / 8;
            s.dir = horizontal(mid);
            // The bound normals point out of the sector. For sector 0 they are (1, 0) and about
            // (-0.71, -0.71); the middle direction (-0.38, 0.92) measures -0.38 against both, so
            // it lies inside.
            s.bound1 = vec4(horizontal(i * M_PI / 4 - M_PI / 2), 0);
            s.bound2 = vec4(horizontal((i + 1) * M_PI / 4 + M_PI / 2), 0);
            vec3 a = horizontal(mid + M_PI / 2);
            // Scaled so that adding across lowers the distance to bound1 by one; by symmetry it
            // raises the distance to bound2 by one, which is why rows adds it on the left and
            // subtracts it on the right.
            s.across = a / -a.dot(vec3(s.bound1.x, s.bound1.y, s.bound1.z));
        }
    }
} table;

// The -1 marks the table as unfilled; fillbladeoffsets draws values from 0 up to but not including
// 1, so the mark cannot come back.
float bladeoffsets[NUMBLADEOFFSETS] = { -1 };
float swayoffsets[NUMBLADEOFFSETS];
int swaymillis = -1;

void fillbladeoffsets()
{
    if(bladeoffsets[0] >= 0) return;
    for(float &b : bladeoffsets) b = float(nextrandom() & 0xFFFFFF) * (1.0f / 16777216.0f);
}

// A period of 0 stands still.
void updatesway()
{
    // One sway table serves all batches of a game time. With a period of 3000, time 1500 and
    // offset 0.25 the phase is 0.75, the sine is -1 and the sway is -grassanimscale.
    if(gamemillis == swaymillis) return;
    swaymillis = gamemillis;
    for(int k = 0; k < NUMBLADEOFFSETS; k++)
    {
        if(!grassanimmillis)
        {
            swayoffsets[k] = 0;
            continue;
        }
        float phase = float(gamemillis) / grassanimmillis + bladeoffsets[k];
        swayoffsets[k] = grassanimscale * float(sin(2 * M_PI * double(phase)));
    }
}

void placesectors(const vec3 &camera)
{
    for(grasssector &s : table.sectors)
    {
        s.bound1.w = -camera.dot(vec3(s.bound1.x, s.bound1.y, s.bound1.z));
        s.bound2.w = -camera.dot(vec3(s.bound2.x, s.bound2.y, s.bound2.z));
    }
}

vec3 normalof(const vec4 &p) { return vec3(p.x, p.y, p.z); }

// One edge of the surface walked from corner to corner as the rows step down.
struct grassedge
{
    // corner is the one the edge is heading for and dist its distance along the sector direction;
    // once a row reaches dist, followedge must pick the next edge. bound is the distance of point
    // to the sector plane on this side, positive outside, and boundstep its change per row.
    int corner;
    float dist;
    vec3 point, step;
    float bound = 0, boundstep = 0;
};

// Moves an edge on to the corner where the row at dist lies (to the next
// corner with dir +1, the previous with -1), measured against bound.
void followedge(grassedge &e, int dir, float dist, const grasstriangle &g, const float d[4], const vec4 &bound)
{
    if(dist > e.dist) return;
    int n = g.numv, prev = e.corner;
    e.corner = (e.corner + dir + n) % n;
    // The row may already lie past the new corner when the edge is short; then that edge is left
    // out and the one after it is taken.
    if(dist <= d[e.corner])
    {
        prev = e.corner;
        e.corner = (e.corner + dir + n) % n;
    }
    vec3 edge = g.v[e.corner] - g.v[prev];
    float fall = -(d[e.corner] - d[prev]);
    // The move along the edge for one row: an edge that falls 8 with a grassstep of 2 moves a
    // quarter of its length. One that does not fall gets no step, which also avoids a division by
    // zero.
    e.step = fall > 0 ? edge * (grassstep / fall) : vec3(0, 0, 0);
    e.point = g.v[prev] + e.step * ((d[prev] - dist) / grassstep);
    e.bound = bound.dist(e.point);
    e.boundstep = normalof(bound).dot(e.step);
    e.dist = d[e.corner];
}

struct grower
{
    const grasstriangle &g;
    uint tex, lmtex;
    int texw, texh;
    grassbatch *batch = nullptr;

    void addblade(const vec3 &base, const vec3 &raise, float u, float v, const uchar colour[4])
    {
        bladevertex &b = grassverts.add();
        b.pos = base + raise;
        for(int i = 0; i < 4; i++) b.colour[i] = colour[i];
        b.u = u;
        b.v = v;
        // The top corners take the lightmap coordinates of their foot too, so that a blade is lit
        // like the ground it stands on.
        b.lmu = g.tcu.x * base.x + g.tcu.y * base.y + g.tcu.z * base.z + g.tcu.w;
        b.lmv = g.tcv.x * base.x + g.tcv.y * base.y + g.tcv.z * base.z + g.tcv.w;
    }

    void rows(const grasssector &s, const vec3 &camera)
    {
        float t = camera.dot(s.dir);
        // Rows are numbered from the world origin. With t 101 and grassstep 2, tstep is 51 and
        // tstart 102; a surface from 105 to 120 then gets steps 2 to 9, the rows at 106 to 120.
        int tstep = int(ceilf(t / grassstep));
        float tstart = tstep * grassstep;
        float d[4], dmin = 1e30f, dmax = -1e30f;
        // All four entries are read even when numv is 3, so a triangle must fill the last with a
        // point that does not widen its range.
        for(int k = 0; k < 4; k++)
        {
            d[k] = s.dir.dot(g.v[k]);
            dmin = std::min(dmin, d[k]);
            dmax = std::max(dmax, d[k]);
        }
        if(tstart > dmax || dmin > t + grassdist) return;
        int minstep = std::max(int(ceilf(dmin / grassstep)) - tstep, 1);
        int maxstep = int(floorf(std::min(dmax, t + grassdist) / grassstep)) - tstep;
        int numsteps = maxstep - minstep + 1;
        if(numsteps <= 0) return;
        vec3 n = normalof(g.surface);
        // A wall has no ground to cross.
        if(fabsf(n.z) < 1e-6f) return;

        // Texture repeats per world unit along a row. A 128 by 64 texture with grassheight 4 and
        // grassscale 2 gives 0.25, one repeat in 4 units.
        float texscale = grassscale * float(texh) / (grassheight * float(std::max(texw, 1)));
        float swayscale = grassheight * texscale;
        vec3 tc = n.cross(s.dir) * texscale;

        // The row's world number picks its random offset, so a row keeps that offset as the camera
        // moves. Negative numbers are wrapped, -5 to 27, and a multiple of 32 larger than numsteps
        // is added, so o stays positive through the countdown with its remainder unchanged.
        int o = tstep + maxstep;
        if(o < 0) o = NUMBLADEOFFSETS - ((-o) % NUMBLADEOFFSETS);
        o += numsteps + NUMBLADEOFFSETS - (numsteps % NUMBLADEOFFSETS);

        int start = 0;
        for(int k = 1; k < 4; k++)
            if(d[k] > d[start]) start = k;
        if(start >= g.numv) start = g.numv - 1;
        grassedge left, right;
        left.corner = right.corner = start;
        left.dist = right.dist = d[start];
        left.point = right.point = left.step = right.step = vec3(0, 0, 0);
        // The z part keeps the shift in the surface's plane, so that a clipped row still ends on
        // the ground; this division is why n.z must not be zero.
        vec3 across(s.across.x, s.across.y, -(n.x * s.across.x + n.y * s.across.y) / n.z);
        // With grassdist 256 and grasstaper 0.2 the fade starts at 51.2 and its scale is 1/204.8,
        // so a row 153.6 ahead has a fade of 0.5.
        float taperdist = grassdist * grasstaper, taperscale = grassdist > taperdist ? 1 / (grassdist - taperdist) : 0;
        float dist = maxstep * grassstep + tstart;

        for(int i = maxstep; i >= minstep; i--, o--, dist -= grassstep)
        {
            followedge(left, -1, dist, g, d, s.bound1);
            followedge(right, 1, dist, g, d, s.bound2);
            vec3 p1 = left.point, p2 = right.point;
            bool skip = false;
            // The left end lies outside bound1. If the right end is not inside it either, the row
            // misses the sector; otherwise the left end slides by its distance, which brings it
            // onto the bound.
            if(left.bound > 0)
            {
                if(s.bound1.dist(p2) >= 0) skip = true;
                else p1 += across * left.bound;
            }
            if(!skip && right.bound > 0)
            {
                if(s.bound2.dist(p1) >= 0) skip = true;
                else p2 -= across * right.bound;
            }
            if(!skip) blade(p1, p2, o, dist, t, tc, swayscale, taperdist, taperscale);
            // Done for skipped rows too, as a nearer row may enter the sector and needs its ends
            // in step.
            left.point += left.step;
            right.point += right.step;
            left.bound += left.boundstep;
            right.bound += right.boundstep;
        }
    }

    void blade(const vec3 &p1, const vec3 &p2, int o, float dist, float t, const vec3 &tc, float swayscale,
               float taperdist, float taperscale)
    {
        if(!batch)
        {
            grassbatch &b = grassbatches.add();
            b.surface = &g;
            b.dist = 0;
            b.tex = tex;
            b.lmtex = lmtex;
            b.first = grassverts.length();
            b.quads = 0;
            batch = &b;
            updatesway();
        }
        batch->quads++;
        int k = o % NUMBLADEOFFSETS;
        float b = bladeoffsets[k], sway = swayscale * swayoffsets[k];
        // u comes from the world position, so the image does not slide with the camera. Sway is
        // added to the two top corners only, which shears the image while the foot stays fixed.
        float u1 = tc.dot(p1) + b, u2 = tc.dot(p2) + b;
        float fade = dist - t > taperdist ? (grassdist - (dist - t)) * taperscale : 1;
        fade = std::max(fade, 0.0f);
        vec3 raise(0, 0, grassheight * fade);
        uchar colour[4] = { grasscolourbytes[0], grasscolourbytes[1], grasscolourbytes[2],
                            uchar(int(fade * grassalpha * 255)) };
        addblade(p2, raise, u2 + sway, 0, colour);
        addblade(p1, raise, u1 + sway, 0, colour);
        addblade(p1, vec3(0, 0, 0), u1, 1, colour);
        addblade(p2, vec3(0, 0, 0), u2, 1, colour);
    }
};

uint lightmapname(int lmid)
{
    if(usingflatlighting && (lmid < LMID_RESERVED || (fullbright && editing))) lmid = LMID_BRIGHT;
    if(lmid >= 0 && lmid < lightmaptextures.length()) return lightmaptextures[lmid].id;
    return notexture ? notexture->id : 0;
}

shaderdef *grassshader = nullptr;
}

void growgrass(const grasstriangle &g, const vec3 &camera, uint tex, int texw, int texh, uint lmtex)
{
    fillbladeoffsets();
    placesectors(camera);
    grower gr{ g, tex, lmtex, texw, texh };
    // The batch pointer stays valid only until the list grows: keep its index.
    int batchindex = grassbatches.length();
    for(const grasssector &s : table.sectors)
    {
        if(s.bound1.dist(g.center) > g.radius || s.bound2.dist(g.center) > g.radius) continue;
        gr.batch = grassbatches.length() > batchindex ? &grassbatches[batchindex] : nullptr;
        gr.rows(s, camera);
    }
    // Set last, since only now is it known whether any blade made a batch; buildgrass sorts by it.
    if(grassbatches.length() > batchindex) grassbatches[batchindex].dist = g.center.dist(camera);
}

void buildgrass()
{
    notepass("buildgrass");
    if(!grass || !grassdist || !viewcamera) return;
    grassbatches.setsize(0);
    grassverts.setsize(0);
    vec3 camera = viewcamera->position;
    for(vertexarray *va = visiblelist; va; va = va->next)
    {
        if(!va->grasslist.length() || va->occluded || va->distance > grassdist) continue;
        if(inreflection || inrefraction > 0)
        {
            if(reflectionheight > va->o.z + va->size) continue;
        }
        else if(va->o.z >= reflectionheight) continue;
        // Must stay a reference: the batch keeps the address of g, and a copy would be gone by the
        // time drawgrass reads it.
        for(const grasstriangle &g : va->grasslist)
        {
            if(sphereculled(g.center, g.radius) || g.center.dist(camera) - g.radius > grassdist) continue;
            slot *s = vslotat(int(g.texture)).slot;
            if(!s || (!s->grasstexture && !s->autograss)) continue;
            if(!s->grasstexture) s->grasstexture = texturebyname(s->autograss, 2, true, true);
            gltexture *t = s->grasstexture;
            if(!t) continue;
            growgrass(g, camera, t->id, t->xs ? t->xs : t->w, t->ys ? t->ys : t->h, lightmapname(g.lmid));
        }
    }
    // Only the batches move; first still finds each one's vertices.
    sortrange(grassbatches, [](const grassbatch &a, const grassbatch &b) { return a.dist > b.dist; });
}

void drawgrass()
{
    notepass("drawgrass");
    grassbinds[0] = grassbinds[1] = 0;
    if(!grass || !grassdist || grassbatches.empty() || dbggrass) return;
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(renderpath != RENDER_FIXED ? GL_ONE : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Fading blades must not hide what is drawn after them, so they leave no depth behind.
    glDepthMask(GL_FALSE);
    if(renderpath != RENDER_FIXED)
    {
        if(!grassshader || !grassshader->detail) grassshader = claimshader("grass");
        if(grassshader) useshader(grassshader);
    }

    // The blades are client arrays: no buffer object may stay bound.
    if(usingbufferobjects())
    {
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    // The offsets below follow bladevertex: three floats of position, four colour bytes at 12, the
    // grass coordinates at 16 and the lightmap coordinates at 24.
    const uchar *base = reinterpret_cast<const uchar *>(grassverts.data);
    const int stride = sizeof(bladevertex);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, base);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, stride, base + 12);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, stride, base + 16);
    bool lightmapunit = renderpath != RENDER_FIXED || maxtmus > 1;
    if(lightmapunit)
    {
        glActiveTextureARB_(GL_TEXTURE1_ARB);
        glClientActiveTextureARB_(GL_TEXTURE1_ARB);
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, stride, base + 24);
        if(renderpath == RENDER_FIXED) configtexunit(1, "P * T x 2", nullptr);
        glActiveTextureARB_(GL_TEXTURE0_ARB);
        glClientActiveTextureARB_(GL_TEXTURE0_ARB);
    }

    uint lasttex = 0, lastlm = 0;
    for(const grassbatch &b : grassbatches)
    {
        const grasstriangle &g = *b.surface;
        if(inreflection || inrefraction)
        {
            // buildgrass tested whole regions; here each surface is tested by itself, with
            // grassheight added so that blades whose tips reach the plane from below are kept.
            if(inrefraction < 0 ? g.minz > reflectionheight : reflectionheight > g.maxz + grassheight) continue;
            if(sphereculled(g.center, g.radius)) continue;
        }
        if(b.tex != lasttex)
        {
            glBindTexture(GL_TEXTURE_2D, b.tex);
            lasttex = b.tex;
            grassbinds[0]++;
        }
        if(lightmapunit && b.lmtex != lastlm)
        {
            glActiveTextureARB_(GL_TEXTURE1_ARB);
            glBindTexture(GL_TEXTURE_2D, b.lmtex);
            glActiveTextureARB_(GL_TEXTURE0_ARB);
            lastlm = b.lmtex;
            grassbinds[1]++;
        }
        glDrawArrays(GL_QUADS, b.first, 4 * b.quads);
        framedrawcalls++;
        extraverts += 4 * b.quads;
    }

    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if(lightmapunit)
    {
        glActiveTextureARB_(GL_TEXTURE1_ARB);
        glClientActiveTextureARB_(GL_TEXTURE1_ARB);
        if(renderpath == RENDER_FIXED) defaulttexunit(1);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisable(GL_TEXTURE_2D);
        glActiveTextureARB_(GL_TEXTURE0_ARB);
        glClientActiveTextureARB_(GL_TEXTURE0_ARB);
    }
    // The arrays were set here without the vertex builder, so it is reset before its next user.
    resetvertexbuilder();
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
}
