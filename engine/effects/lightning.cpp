// Lightning bolts: a textured band from start to end broken into segments
// whose joints jitter sideways. The jitter tables are shared by all bolts;
// one set is replaced every period and the joints blend from the old set to
// the new one meanwhile, while the texture scrolls along the bolt.
#include "engine/gl/gl.h"
#include "engine/effects/particlesimpl.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/random.h"

#include <algorithm>
#include <cmath>

// Turns a bolt's two end points into a triangle strip that faces the camera. step has to run
// before the bolts of a pass are drawn, as it refreshes the two jitter sets that boltstrip mixes
// by the weight from lightningblend; drawparticle then sends the finished vertices to OpenGL. The
// sets, jitterset and lastjitter are shared static state, so one refresh changes every bolt at
// once.
INTVAR(lnjittermillis, 0, 100, 1000);
INTVAR(lnjitterradius, 0, 4, 100);
FLOATVAR(lnjitterscale, 0, 0.5f, 10);
INTVAR(lnscrollmillis, 1, 300, 5000);
FLOATVAR(lnscrollscale, 0, 0.125f, 10);
FLOATVAR(lnblendpower, 0, 0.25f, 1000);

enum { JITTERSIZE = 64 };
// [table][set][i]: table 0 (sideways) moves the joints along perp2, table 1
// along perp1.
static int jitter[2][2][JITTERSIZE];
static int jitterset = 0;
static int lastjitter = 0;

static void filljitter(int set)
{
    // The modulus bounds the values by the radius: a radius of 4 gives 0..8, then -4..4 after the
    // subtraction.
    for(int i = 0; i < JITTERSIZE; i++)
        for(int t = 0; t < 2; t++)
            jitter[t][set][i] = int((nextrandom() & 0xFFFFFF) % uint32_t(2 * lnjitterradius + 1)) - lnjitterradius;
}

void resetlightning()
{
    for(auto &t : jitter)
        for(auto &s : t)
            for(int &v : s) v = 0;
    jitterset = 0;
    lastjitter = 0;
}

void lightningrenderer::step()
{
    // A period of 0 refreshes every frame.
    if(lastjitter && lnjittermillis && gamemillis - lastjitter <= lnjittermillis) return;
    // The first call after a reset has no old set to blend from, so both sets are filled.
    if(!lastjitter) filljitter(jitterset);
    // Rounded down to a multiple of the period: at 1234 ms with a period of 100 this is 1200, so
    // the next refresh comes with the first step after 1300.
    lastjitter = lnjittermillis ? gamemillis - gamemillis % lnjittermillis : gamemillis;
    jitterset ^= 1;
    filljitter(jitterset);
}

float lightningblend()
{
    if(!lnjittermillis) return 1;
    float f = std::clamp(float(gamemillis - lastjitter) / lnjittermillis, 0.0f, 1.0f);
    // A power below 1 moves the joints quickly at first: with 0.25, a sixteenth of the period
    // already gives the new set a weight of 0.5.
    return float(pow(double(f), double(lnblendpower)));
}

int boltstrip(const vec3 &o, const vec3 &d, float s, const vec3 &camera, int texw, int texh, boltvertex *out)
{
    // About 8 units per segment: a length of 100 gives 13. The step below divides by n + 1 and the
    // last segment ends exactly at d, so without jitter that segment is two steps long.
    int n = std::clamp(int(ceilf(d.dist(o) * 0.125f)), 2, int(MAXBOLTSEGMENTS));
    vec3 step = (d - o) / float(n + 1);
    // The starting index is hashed from the end point, so a bolt keeps its place in the tables
    // from frame to frame while d stays put.
    uint32_t k = (uint32_t(int(d.x + d.y + d.z)) * 1103515245u + 12345u) >> 16 & 63;

    float ax = fabsf(step.x), ay = fabsf(step.y), az = fabsf(step.z);
    vec3 perp1;
    // Swapping two components and negating one gives a right angle to step; including the largest
    // component keeps the result from being almost zero.
    if(ax > ay && ax > az) perp1 = vec3(step.y, -step.x, 0);
    else if(ay >= ax && ay > az) perp1 = vec3(0, step.z, -step.y);
    else perp1 = vec3(-step.z, 0, step.x);
    perp1.normalize();
    vec3 perp2 = perp1.cross(step).normalized();

    float f = lightningblend(), newscale = 0, oldscale = 0;
    // A radius of 0 leaves every table value 0: no jitter.
    if(lnjitterradius)
    {
        // Dividing by the radius cancels the range of the table, so values filled with this radius
        // move a joint by at most s * lnjitterscale along each axis, shared between the sets as f
        // and 1 - f.
        newscale = s * f * lnjitterscale / lnjitterradius;
        oldscale = s * (1 - f) * lnjitterscale / lnjitterradius;
    }
    const int *newx = jitter[0][jitterset], *oldx = jitter[0][jitterset ^ 1];
    const int *newy = jitter[1][jitterset], *oldy = jitter[1][jitterset ^ 1];

    float u = -float(gamemillis % lnscrollmillis) / lnscrollmillis;
    float ustep = 8 * float(std::max(texh, 1)) * lnscrollscale / (float(std::max(texw, 1)) * s);
    int nv = 0;
    vec3 cur = o, next = o, side;
    for(int i = 1; i <= n; i++)
    {
        if(i == n) next = d;
        else
        {
            int j = int(k % JITTERSIZE);
            float x = newx[j] * newscale + oldx[j] * oldscale, y = newy[j] * newscale + oldy[j] * oldscale;
            next = cur + step + perp2 * x + perp1 * y;
        }
        side = (next - camera).cross(next - cur).normalized() * s;
        // Each pair at cur uses the side of the segment starting there; the closing pair reuses
        // the last side, which makes 2 * (n + 1) vertices.
        out[nv++] = { cur - side, u, 1 };
        out[nv++] = { cur + side, u, 0 };
        u += ustep;
        if(i < n)
        {
            cur = next;
            k++;
        }
    }
    out[nv++] = { next - side, u, 1 };
    out[nv++] = { next + side, u, 0 };
    return nv;
}

void lightningrenderer::growemitterbox(emitterbox &box, const vec3 &o, const vec3 &d, int fade, float size,
                                       int gravity)
{
    box.addsphere(o, size);
    box.addsphere(d, size);
    box.maxfade = std::max(box.maxfade, fade);
}

void lightningrenderer::begindraw() { glDisable(GL_CULL_FACE); }
void lightningrenderer::enddraw() { glEnable(GL_CULL_FACE); }

void lightningrenderer::drawparticle(listparticle *p, const vec3 &o, const vec3 &d, int blend, int elapsed,
                                     const uchar *colour)
{
    // Full strength until blend drops below 64, then a linear fade: 32 gives 128.
    int alpha = std::min(4 * blend, 255);
    if(type & PT_MODULATE)
        glColor4ub(uchar((colour[0] * alpha) >> 8), uchar((colour[1] * alpha) >> 8), uchar((colour[2] * alpha) >> 8),
                   255);
    else glColor4ub(colour[0], colour[1], colour[2], uchar(alpha));
    boltvertex vs[MAXBOLTVERTS];
    int n = boltstrip(o, d, p->size, particlecamera(), texture ? texture->xs : 1, texture ? texture->ys : 1, vs);
    glBegin(GL_TRIANGLE_STRIP);
    for(int i = 0; i < n; i++)
    {
        glTexCoord2f(vs[i].u, vs[i].v);
        glVertex3fv(vs[i].pos.data());
    }
    glEnd();
}
