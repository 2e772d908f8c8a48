// Sampling a surface's lightmap: which lights can reach it, the texel grid
// laid over the unfolded surface, light samples at the texel centres and at
// the anti-aliasing points between them, the filter that turns samples into
// texels, maps of one colour shrunk to one texel, bump directions, blurs and
// the lightmap coordinates of the surface's vertices. Runs on one worker's
// thread with that worker's buffers.
#include "engine/light/lightmapsimpl.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/physics/physics.h"
#include "engine/shader/shader.h"
#include "engine/world/world.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

// Works out the lightmap of one surface. gatherlights fills w.lights and tells whether a map is
// worth building. buildsurfacelightmap unfolds the surface, sizes the grid and reserves buffers;
// samplelightmap writes light to samplebuf and the sky or ambient minimum to floorbuf;
// finishlightmap merges them into colourbuf and normalbuf. The result code is 0 for failure or a
// stop, 1 or 2 when no map is needed (layer alone, or plain), and for a map 3 with zero alpha, 4
// with full or no alpha, 5 otherwise. This hook, when set, picks the code instead.
int (*surfacelightmapoutcome)(lightworker &w) = nullptr;

// Taken by the worker that reads or fills the light cache; a worker that
// finds it taken scans every entity instead of waiting.
static std::atomic<bool> lightcacheinuse(false);

// --- Blend layer alpha --------------------------------------------------------------------

int sampleblendlayer(lightworker &w, const vec3 &p)
{
    int a = w.blend ? sampleblendmap(*w.blend, p.x, p.y) : 255;
    const slot *s = w.s;
    const imagedata *mask = s ? s->layermask : nullptr;
    if(!mask || !mask->data || mask->compressed || mask->width <= 0 || mask->height <= 0 || mask->bpp <= 0) return a;
    static const int saxis[3] = { 1, 0, 0 }, taxis[3] = { 2, 2, 1 };
    int d = clampvalue(w.orient >> 1, 0, 2);
    float scale = w.vs && w.vs->scale > 0 ? w.vs->scale : 1;
    float k = 8 / scale, m = s->layermaskscale > 0 ? s->layermaskscale : 1;
    float offx = w.vs ? float(w.vs->offsetx) : 0, offy = w.vs ? float(w.vs->offsety) : 0;
    // Turns a world position into mask texels: with scale 1, layermaskscale 2 and an offset of 16,
    // coordinate 10 gives (8 * 10 - 16) / 2 = 32. T is negated on the faces whose normal lies
    // along x or y.
    float S = (k * p[saxis[d]] - offx) / m, T = ((d < 2 ? -k : k) * p[taxis[d]] - offy) / m;
    int r = w.rotate;
    // The swap must precede the sign changes. Rotations 1 and 3 are quarter turns, 2 is the half
    // turn, and 4 and 5 mirror one axis.
    if(r == 1 || r == 3) std::swap(S, T);
    if(r == 2 || r == 3 || r == 4) S = -S;
    if(r == 1 || r == 2 || r == 5) T = -T;
    auto wrap = [](float v, int n) {
        // Taking the floor first keeps the wrap even below zero: -0.5 with n = 64 floors to -1 and
        // ends at 63.
        double f = fmod(floor(double(v)), double(n));
        if(f < 0) f += n;
        return clampvalue(int(f), 0, n - 1);
    };
    int x = wrap(S, mask->width), y = wrap(T, mask->height);
    int pitch = mask->pitch > 0 ? mask->pitch : mask->width * mask->bpp;
    int u = mask->data[y * pitch + (x + 1) * mask->bpp - 1];
    // Modes 2 to 5 combine mask and blend map by minimum or maximum, 4 and 5 with the mask
    // inverted. Other modes take the mask alone and ignore the blend map.
    switch(s->layermaskmode)
    {
        case 2: return std::min(a, u);
        case 3: return std::max(a, u);
        case 4: return std::min(a, 255 - u);
        case 5: return std::max(a, 255 - u);
        default: return u;
    }
}

// --- Gathering lights -------------------------------------------------------------------

static bool skyabovambient()
{
    for(int k = 0; k < 3; k++) if(skylightcolor[k] > ambientcolor[k]) return true;
    return false;
}

// Adds the light if it may reach the surface. A radius of 0 means no limit; otherwise its box must
// touch the cube. Then one vertex suffices: the light must not be behind the plane through it and,
// with a radius, must be nearer to that plane than the radius. The test errs towards keeping
// lights, since a plane is never farther away than the vertex on it.
static void considerlight(lightworker &w, worldentity *e, const ivec3 &o, int size, const vec3 *pos,
                          const vec3 *normals, int count)
{
    if(e->type != ET_LIGHT) return;
    int r = e->attr1;
    const vec3 &p = e->o;
    if(r > 0 && (o.x > p.x + r || p.x - r > o.x + size || o.y > p.y + r || p.y - r > o.y + size ||
                 o.z > p.z + r || p.z - r > o.z + size))
        return;
    for(int k = 0; k < count; k++)
    {
        float d = (p - pos[k]).dot(normals[k]);
        if(d >= 0 && (r == 0 || d < r))
        {
            w.lights.add(e);
            return;
        }
    }
}

bool gatherlights(lightworker &w, const ivec3 &origin, int size, const vec3 *pos, const vec3 *normals, int count,
                  slot *s, vslot &vs)
{
    w.lights.setsize(0);
    growarray<worldentity *> &ents = mapentities();
    // The cache is looked up by the origin alone, so a cube wider than a cell can't rely on it:
    // with lightcachesize 8 a cell is 256 wide, and a cube of 512 scans the entities.
    bool scanall = (1 << lightcachesize) < size, locked = false;
    if(!scanall && lightcachelock)
    {
        if(lightcacheinuse.exchange(true, std::memory_order_acquire)) scanall = true;
        else
        {
            locked = true;
            SDL_mutexP(lightcachelock);
        }
    }
    if(scanall)
        for(worldentity *e : ents) considerlight(w, e, origin, size, pos, normals, count);
    else
    {
        const growarray<int> &list = lookuplightcache(origin.x, origin.y);
        for(int i : list) if(i >= 0 && i < ents.length()) considerlight(w, ents[i], origin, size, pos, normals, count);
        if(locked)
        {
            // The mutex goes first and the flag last, so the worker that next wins the flag
            // doesn't find this one still holding the mutex.
            SDL_mutexV(lightcachelock);
            lightcacheinuse.store(false, std::memory_order_release);
        }
    }
    // The worker tests pick the sampler's outcome themselves: every face
    // with a plane gets one.
    if(surfacelightmapoutcome) return count >= 3;
    // A surface that may blend needs a map for its alpha even where no light falls.
    if(vs.layer && ((w.blend && findblendregion(*w.blend, origin, size)) || (s && s->layermask))) return true;
    if(!w.lights.empty()) return true;
    return skyabovambient() || sunlight != 0;
}

// --- Sampling ---------------------------------------------------------------------------------

namespace
{
struct offset2
{
    float x, y;
};
// Texel-unit offsets of the anti-aliasing samples from the texel centre.
const offset2 aaoffsets[8] = { { 0, 0 },      { -0.5f, -0.5f }, { 0, -0.5f },  { -0.5f, 0 },
                               { 0.3f, -0.6f }, { 0.6f, 0.3f },  { -0.3f, 0.6f }, { -0.6f, -0.3f } };

struct point2
{
    float x = 0, y = 0;
    point2() {}
    point2(float x, float y) : x(x), y(y) {}
    point2 operator-(const point2 &o) const { return point2(x - o.x, y - o.y); }
    point2 operator+(const point2 &o) const { return point2(x + o.x, y + o.y); }
    point2 operator*(float k) const { return point2(x * k, y * k); }
    float dot(const point2 &o) const { return x * o.x + y * o.y; }
    float length() const { return sqrtf(x * x + y * y); }
};

// The two texel bases of a surface and the line between them.
struct texelbases
{
    vec3 origin[2], ustep[2], vstep[2];
    // The column where row 0 passes from basis 0 to basis 1, and its change per row. The default
    // of 129 lies past column 128, the extra column of the widest unblurred map, so a flat surface
    // stays on basis 0.
    float split0 = 129, splitstep = 0;
    int basis(float split, float x) const { return split > x ? 0 : 1; }
};

// Gives 1, 2 and 4 for uselmaa 0, 1 and 2. Level 3 also stores 4, because samplelightmap averages
// its further samples into the first.
int aasamples() { return std::min(1 << uselmaa, 4); }

bool belowambient(const vec3 &c)
{
    // The added 1 matches the later cut to whole numbers: a value below ambient + 1 truncates to
    // ambient at most.
    return c.x < ambientcolor[0] + 1 && c.y < ambientcolor[1] + 1 && c.z < ambientcolor[2] + 1;
}
} // namespace

// Works in two passes. The first takes the texel centres, the floor and the alpha; the second adds
// the anti-aliasing points and can compare a centre with those on all sides because they are
// already there. A row holds W + 1 columns of A samples, and one more row follows the last.
static void samplelightmap(lightworker &w, float density, normalvert *poly, int npoly, const texelbases &tb)
{
    int W = w.w, H = w.h, b = blurlms, A = aasamples(), stride = (W + 1) * A;
    bool bump = (w.type & LM_KINDMASK) == LM_DIRECT, alpha = (w.type & LM_ALPHA) != 0, sky = skyabovambient();
    // finishlightmap reads a zero vector as no direction, so the buffer must start cleared.
    if(bump) memset(static_cast<void *>(w.lightdirbuf), 0, sizeof(vec3) * W * H);
    vec3 base[2];
    // Moves the origins back by b texels both ways, giving the blur a border to read that
    // finishlightmap later cuts off.
    for(int i = 0; i < 2; i++) base[i] = tb.origin[i] - (tb.ustep[i] + tb.vstep[i]) * float(b);
    float slack = 0.5f / density, edgeslack = slack * edgetolerance;
    auto position = [&](float split, float x, float y) {
        int i = tb.basis(split, x);
        return base[i] + tb.ustep[i] * x + tb.vstep[i] * y;
    };
    auto at = [&](float split, float x, float y, const offset2 &off) {
        int i = tb.basis(split, x);
        return base[i] + tb.ustep[i] * (x + off.x) + tb.vstep[i] * (y + off.y);
    };

    // Texel centres, with the floor colour under the direct light.
    normaledge ea, eb;
    startnormaledges(float(-b), poly, npoly, ea, eb);
    float split = tb.split0 + b * tb.splitstep;
    // Gathers the light bits reported at the centres. With adaptivesample 2 or more, the bits that
    // no centre reported become skip in the second pass.
    uint litmask = 0;
    uchar *floor = w.floorbuf;
    for(int y = 0; y < H; y++, split += tb.splitstep)
    {
        vec3 normal, step;
        stepnormaledges(float(-b), float(y - b), poly, npoly, ea, eb, normal, step);
        vec3 *s = &w.samplebuf[y * stride];
        for(int x = 0; x < W; x++, s += A, floor += w.bpp, normal += step)
        {
            vec3 pos = position(split, float(x), float(y)), n = normal.normalized();
            bool margin = x < b || x + 1 > W - b || y < b || y + 1 > H - b;
            float k = margin ? edgeslack : slack;
            litmask |= lightatsample(w, 0, pos, n, k, s[0], x, y);
            if(!sky) memcpy(floor, ambientcolor, 3);
            else if(!bump && adaptivesample && s[0].x >= skylightcolor[0] && s[0].y >= skylightcolor[1] &&
                    s[0].z >= skylightcolor[2])
                for(int c = 0; c < 3; c++) floor[c] = std::max(ambientcolor[c], skylightcolor[c]);
            else calcskylight(&w, pos, n, k, floor, uselmshadows >= 2 ? RAY_ALPHA : 0, nullptr);
            if(alpha) floor[3] = uchar(sampleblendlayer(w, pos));
        }
    }
    if(A <= 1) return;

    // The anti-aliasing points, shared with the neighbours through the
    // extra column and row.
    uint skip = adaptivesample >= 2 && std::min(W, H) >= 2 ? ~litmask : 0;
    startnormaledges(float(-b), poly, npoly, ea, eb);
    split = tb.split0 + b * tb.splitstep;
    auto offslack = [&](int x, int y, const offset2 &off) {
        bool margin = x + off.x < b || x + off.x + 1 > W - b || y + off.y < b || y + off.y + 1 > H - b;
        return margin ? edgeslack : slack;
    };
    for(int y = 0; y < H; y++, split += tb.splitstep)
    {
        vec3 normal, step;
        stepnormaledges(float(-b), float(y - b), poly, npoly, ea, eb, normal, step);
        vec3 *s = &w.samplebuf[y * stride];
        for(int x = 0; x < W; x++, s += A, normal += step)
        {
            // Where a texel and its eight neighbours are no brighter than ambient, the points
            // between are taken to be dark too and copy the centre. Edge texels are left out, so
            // the neighbour reads stay inside the grid.
            if(adaptivesample && x > 0 && x < W - 1 && y > 0 && y < H - 1)
            {
                bool dark = true;
                for(int dy = -1; dy <= 1 && dark; dy++)
                    for(int dx = -1; dx <= 1 && dark; dx++) dark = belowambient(s[dy * stride + dx * A]);
                if(dark)
                {
                    for(int k = 1; k < A; k++) s[k] = s[0];
                    continue;
                }
            }
            vec3 n = normal.normalized();
            for(int k = 1; k < A; k++)
                lightatsample(w, skip, at(split, float(x), float(y), aaoffsets[k]), n, offslack(x, y, aaoffsets[k]), s[k], x, y);
            if(uselmaa >= 3)
            {
                // Level 3 averages the centre with four more samples; finishlightmap gives the
                // result the weight of five.
                vec3 sum = s[0];
                for(int k = 4; k < 8; k++)
                {
                    vec3 extra;
                    lightatsample(w, skip, at(split, float(x), float(y), aaoffsets[k]), n, offslack(x, y, aaoffsets[k]), extra, x, y);
                    sum += extra;
                }
                s[0] = sum / 5;
            }
        }
        // The extra column: the right edge's corner and midpoint.
        vec3 n = normal.normalized();
        // s now stands on column W, where the last texel column finds its right corner and
        // midpoint. No texel exists there, so W - 1 is passed as the texel.
        lightatsample(w, skip, at(split, float(W), float(y), aaoffsets[1]), n, edgeslack, s[1], W - 1, y);
        if(A != 2) lightatsample(w, skip, at(split, float(W), float(y), aaoffsets[3]), n, edgeslack, s[3], W - 1, y);
    }
    // The extra row: the lower edge's corners and midpoints.
    vec3 normal, step;
    stepnormaledges(float(-b), float(H - b), poly, npoly, ea, eb, normal, step);
    vec3 *s = &w.samplebuf[H * stride];
    for(int x = 0; x <= W; x++, s += A, normal += step)
    {
        vec3 n = normal.normalized();
        int tx = std::min(x, W - 1);
        lightatsample(w, skip, at(split, float(x), float(H), aaoffsets[1]), n, edgeslack, s[1], tx, H - 1);
        if(A != 2) lightatsample(w, skip, at(split, float(x), float(H), aaoffsets[2]), n, edgeslack, s[2], tx, H - 1);
    }
}

// --- The stand-in for the worker tests ----------------------------------------------------
// A flat map of a colour taken from where the surface lies, of the outcome
// the test's hook picks.
static int fixedoutcomelightmap(lightworker &w, const vec3 *pos, int count, facevert *verts, int ua, int va)
{
    float umin = pos[0][ua], umax = umin, vmin = pos[0][va], vmax = vmin;
    for(int i = 1; i < count; i++)
    {
        umin = std::min(umin, pos[i][ua]);
        umax = std::max(umax, pos[i][ua]);
        vmin = std::min(vmin, pos[i][va]);
        vmax = std::max(vmax, pos[i][va]);
    }
    auto texels = [](float extent) { return std::min(int(extent / lightprecision) + 1, 128); };
    w.w = texels(umax - umin);
    w.h = texels(vmax - vmin);
    // The hook may change w.w and w.h as well, so both are brought back into 1..128 before buffers
    // are reserved.
    int outcome = surfacelightmapoutcome(w);
    w.w = std::max(1, std::min(w.w, 128));
    w.h = std::max(1, std::min(w.h, 128));
    if(!(w.type & LM_ALPHA) && (outcome == 3 || outcome == 5)) outcome = 4;
    if(outcome <= 0 || outcome > 5) return 0;
    if(w.stopping || !reservelightresult(w)) return 0;
    uchar colour[3];
    uint h = uint(pos[0].x * 7 + pos[0].y * 131 + pos[0].z * 1031) * 2654435761u + uint(w.orient) * 40503u;
    for(int k = 0; k < 3; k++) colour[k] = uchar(64 + ((h >> (8 * k)) & 0x7F));
    int n = w.w * w.h;
    for(int i = 0; i < n; i++)
    {
        uchar *t = w.colourbuf + i * w.bpp;
        memcpy(t, colour, 3);
        // Code 5 gets a ramp so that its alpha varies: four texels hold 0, 85, 170 and 255.
        if(w.bpp == 4) t[3] = outcome == 3 ? 0 : (outcome == 4 ? 255 : uchar(i * 255 / std::max(n - 1, 1)));
    }
    if(w.normalbuf)
        for(int i = 0; i < n; i++)
        {
            w.normalbuf[3 * i] = w.normalbuf[3 * i + 1] = 128;
            w.normalbuf[3 * i + 2] = 255;
        }
    for(int i = 0; i < count; i++)
    {
        float su = umax > umin ? (pos[i][ua] - umin) / (umax - umin) : 0;
        float sv = vmax > vmin ? (pos[i][va] - vmin) / (vmax - vmin) : 0;
        verts[i].u = ushort(su * (w.w - 1) * 128 + 64);
        verts[i].v = ushort(sv * (w.h - 1) * 128 + 64);
    }
    return outcome;
}

// --- Layout, filter and finish --------------------------------------------------------------

static void writecoords(const lightworker &w, int innerw, int innerh, const float *tx, const float *ty, int count,
                        facevert *verts)
{
    // A texel is 128 units, so at full size tx = 4.5 becomes 576. A map shrunk to one texel makes
    // the factor 0, which puts the vertices at coordinate 0.
    float fx = w.w == innerw ? 128.0f : (innerw > 1 ? float(w.w - 1) / float(innerw - 1) * 128.0f : 0.0f);
    float fy = w.h == innerh ? 128.0f : (innerh > 1 ? float(w.h - 1) / float(innerh - 1) * 128.0f : 0.0f);
    for(int k = 0; k < count; k++)
    {
        verts[k].u = ushort(floorf(clampvalue(fx * tx[k], 0.0f, 65535.0f)));
        verts[k].v = ushort(floorf(clampvalue(fy * ty[k], 0.0f, 65535.0f)));
    }
}

// The result was reserved at the full grid size, so this must follow a later change of w.w or w.h;
// relightface copies texels by the size in the result.
static void setresultsize(lightworker &w, lightresult *r)
{
    r->w = ushort(w.w);
    r->h = ushort(w.h);
}

// Turns the samples into texels; the result code of a lighting-mode map.
static int finishlightmap(lightworker &w, lightresult *r)
{
    int W = w.w, H = w.h, A = aasamples(), stride = (W + 1) * A, bpp = w.bpp, b = blurlms;
    bool bump = (w.type & LM_KINDMASK) == LM_DIRECT, alpha = (w.type & LM_ALPHA) != 0;
    if(skyabovambient() && blurskylight > 0 && W * H > 1)
    {
        blurimage(blurskylight, bpp, W, H, w.blurbuf, w.floorbuf, 0);
        // Swapping the pointers saves a copy. It must come before dst is chosen, since dst may be
        // blurbuf and must not overwrite the floor still being read.
        std::swap(w.floorbuf, w.blurbuf);
    }
    bool blur = b > 0 && W * H > 1;
    uchar *dst = blur ? w.blurbuf : w.colourbuf;
    uchar *dirs = blur ? reinterpret_cast<uchar *>(w.lightdirbuf) : w.normalbuf;
    // The weights add up to 1: level 1 has 1/5 each for the centre and four corners, level 2 has
    // 1/9 for nine points, and level 3 has 5/13 for the averaged centre plus 8/13 for the rest.
    float e = 1.0f / (4 * uselmaa + 1), c = uselmaa >= 3 ? 5 * e : e;
    int mins[4] = { 255, 255, 255, 255 }, maxs[4] = { 0, 0, 0, 0 };
    int dmin[3] = { 255, 255, 255 }, dmax[3] = { 0, 0, 0 };
    for(int y = 0; y < H; y++)
        for(int x = 0; x < W; x++)
        {
            int i = y * W + x;
            const vec3 *s = &w.samplebuf[y * stride + x * A];
            vec3 f = s[0];
            if(A > 1)
            {
                // A texel stores its upper left corner and its top and left midpoints. The other
                // points belong to the texels right and below, which is why the extra column and
                // row exist.
                const vec3 *right = s + A, *below = s + stride, *belowright = below + A;
                vec3 others = s[1] + right[1] + below[1] + belowright[1];
                if(A >= 4) others += s[2] + s[3] + right[3] + below[2];
                f = s[0] * c + others * e;
            }
            const uchar *fl = &w.floorbuf[i * bpp];
            uchar *t = &dst[i * bpp];
            int F[3] = { int(f.x), int(f.y), int(f.z) };
            for(int k = 0; k < 3; k++)
            {
                t[k] = uchar(clampvalue(std::max(F[k], int(fl[k])), 0, 255));
                mins[k] = std::min(mins[k], int(t[k]));
                maxs[k] = std::max(maxs[k], int(t[k]));
            }
            if(alpha)
            {
                t[3] = fl[3];
                mins[3] = std::min(mins[3], int(t[3]));
                maxs[3] = std::max(maxs[3], int(t[3]));
            }
            if(bump)
            {
                vec3 L = w.lightdirbuf[i];
                uchar d[3] = { 128, 128, 255 };
                if(!L.iszero())
                {
                    // The floor light is taken to come straight along the normal, and direct light
                    // counts by its excess over it. With l = 200 and fmax = 50, a light along x
                    // gives (150, 0, 50), stored as 248, 127, 167.
                    float l = float(std::max(F[0], std::max(F[1], F[2])));
                    float fmax = float(std::max(fl[0], std::max(fl[1], fl[2])));
                    float k = std::max(l - fmax, 0.0f);
                    vec3 lh = L / L.magnitude();
                    vec3 D = vec3(lh.x * k, lh.y * k, lh.z * k + fmax).normalized();
                    for(int j = 0; j < 3; j++) d[j] = uchar(clampvalue(int((D[j] + 1) * 255 * 0.5f), 0, 255));
                }
                // Read before written: the bytes trail the sums they replace.
                memcpy(&dirs[3 * i], d, 3);
                for(int j = 0; j < 3; j++)
                {
                    dmin[j] = std::min(dmin[j], int(d[j]));
                    dmax[j] = std::max(dmax[j], int(d[j]));
                }
            }
        }
    // Without alpha the values 255 and 0 let the uniform test pass and lead to code 4 at the end.
    int minalpha = alpha ? mins[3] : 255, maxalpha = alpha ? maxs[3] : 0;
    bool onecolour = minalpha >= maxalpha;
    for(int k = 0; k < 3; k++) onecolour = onecolour && maxs[k] - mins[k] <= lighterror;
    if(onecolour)
    {
        int avg[3];
        bool ambientonly = true;
        for(int k = 0; k < 3; k++)
        {
            avg[k] = (mins[k] + maxs[k]) >> 1;
            ambientonly = ambientonly && avg[k] <= ambientcolor[k] + lighterror;
        }
        if(ambientonly)
        {
            // Alpha of 0 throughout is code 1; no alpha, or 255 throughout, is code 2. An even
            // alpha in between still needs a texel.
            if(maxalpha == 0) return minalpha == 255 ? 2 : 1;
            if(minalpha == 255) return 2;
        }
        bool uniformdirs = true;
        // One colour is not enough for a bump map: directions that differ by more than bumperror
        // keep it at full size.
        if(bump) for(int j = 0; j < 3; j++) uniformdirs = uniformdirs && dmax[j] - dmin[j] <= bumperror;
        if(uniformdirs)
        {
            for(int k = 0; k < 3; k++) w.colourbuf[k] = uchar(avg[k]);
            if(alpha) w.colourbuf[3] = uchar(minalpha);
            if(bump) for(int j = 0; j < 3; j++) w.normalbuf[j] = uchar((dmin[j] + dmax[j]) >> 1);
            w.w = w.h = 1;
            setresultsize(w, r);
        }
    }
    if(b > 0 && w.w * w.h > 1)
    {
        // The unblurred texels wait in blurbuf, and the blurred ones go to colourbuf without the
        // border: W = 12 with b = 2 leaves 8.
        blurimage(b, bpp, W, H, w.colourbuf, w.blurbuf, b);
        if(bump) blurnormalmap(b, W, H, w.normalbuf, dirs, b);
        w.w -= 2 * b;
        w.h -= 2 * b;
        setresultsize(w, r);
    }
    if(minalpha == 255) return 4;
    return maxalpha > 0 ? 5 : 3;
}

// The map of a blended surface's alpha alone, in a fixed grey.
static int alphaonlylightmap(lightworker &w, lightresult *r, const texelbases &tb)
{
    int minalpha = 255, maxalpha = 0;
    uchar grey = uchar(fullbrightlevel & 0xFF);
    for(int y = 0; y < w.h; y++)
    {
        float split = tb.split0 + y * tb.splitstep;
        for(int x = 0; x < w.w; x++)
        {
            int i = tb.basis(split, float(x));
            vec3 pos = tb.origin[i] + tb.ustep[i] * float(x) + tb.vstep[i] * float(y);
            uchar *t = &w.colourbuf[(y * w.w + x) * w.bpp];
            t[0] = t[1] = t[2] = grey;
            int a = sampleblendlayer(w, pos);
            if(w.bpp >= 4) t[3] = uchar(a);
            minalpha = std::min(minalpha, a);
            maxalpha = std::max(maxalpha, a);
        }
    }
    // Alpha of 255 or 0 throughout needs no map; relightface then stores a plain or a layer-only
    // surface.
    if(minalpha == 255) return 2;
    if(maxalpha == 0) return 1;
    if(minalpha == maxalpha)
    {
        w.w = w.h = 1;
        setresultsize(w, r);
    }
    if(w.normalbuf)
        for(int i = 0, n = w.w * w.h; i < n; i++)
        {
            w.normalbuf[3 * i] = w.normalbuf[3 * i + 1] = 128;
            w.normalbuf[3 * i + 2] = 255;
        }
    return 5;
}

// For codes 3 to 5, verts gets coordinates relative to the map, and the caller adds the place in
// the page, as relightface does. The type, bpp, orient and slot fields of w must be set
// beforehand. With alphaonly no light is sampled and no blur border is added.
int buildsurfacelightmap(lightworker &w, const vec4 *planes, int numplanes, const vec3 *pos, const vec3 *normals,
                         int count, facevert *verts, bool alphaonly)
{
    // The local arrays hold 16 vertices, hence the upper limit.
    if(count < 3 || count > 16) return 0;
    vec3 n1 = planes[0].xyz(), n2 = numplanes > 1 ? planes[1].xyz() : n1;
    if(surfacelightmapoutcome)
    {
        int d = fabsf(n1.x) >= fabsf(n1.y) && fabsf(n1.x) >= fabsf(n1.z) ? 0 : (fabsf(n1.y) >= fabsf(n1.z) ? 1 : 2);
        return fixedoutcomelightmap(w, pos, count, verts, columnaxis[d], rowaxis[d]);
    }
    // Unfold the surface into one plane: the diagonal from vertex 0 to 2
    // along x, vertex 1 on its negative side, the others on its positive.
    vec3 u = (pos[2] - pos[0]).normalized(), a1 = n1.cross(u), a2 = n2.cross(u);
    point2 p[16];
    for(int k = 1; k < count; k++)
    {
        vec3 e = pos[k] - pos[0];
        // The clamps keep rounding errors from carrying a vertex across the fold. A square of side
        // 16 with its normal along z puts vertex 1 at (11.3, -11.3), 2 at (22.6, 0) and 3 at
        // (11.3, 11.3).
        float y = k == 1 ? std::min(e.dot(a1), 0.0f) : (k == 2 ? 0.0f : std::max(e.dot(a2), 0.0f));
        p[k] = point2(e.dot(u), y);
    }
    // The smallest rectangle with a side along one of the edges.
    float best = 1e16f, smin = 0, smax = 0, tmin = 0, tmax = 0;
    point2 axis(1, 0), perp(0, 1), corner;
    for(int i = 0; i < count; i++)
    {
        point2 d = p[(i + 1) % count] - p[i];
        float len = d.length();
        if(len <= 0) continue;
        d = d * (1 / len);
        // In a folded quad, the edges touching vertex 0 are turned round so that axis.y is not
        // negative. Columns then run from the first plane to the second, the order that basis
        // expects.
        point2 q(-d.y, d.x), a = numplanes > 1 && (i == 0 || i > 2) ? d * -1 : d;
        float s0 = 0, s1 = 0, t0 = 0, t1 = 0;
        for(int k = 0; k < count; k++)
        {
            point2 r = p[k] - p[i];
            float s = r.dot(a), t = r.dot(q);
            s0 = std::min(s0, s);
            s1 = std::max(s1, s);
            t0 = std::min(t0, t);
            t1 = std::max(t1, t);
        }
        float area = (s1 - s0) * (t1 - t0);
        if(area < best)
        {
            best = area;
            axis = a;
            perp = q;
            corner = p[i];
            smin = s0, smax = s1, tmin = t0, tmax = t1;
        }
    }
    float ea = smax - smin, eq = tmax - tmin;
    float density = 16.0f / lightprecision;
    // A surface whose shorter side is below 1 << lightlod gets twice the density: lightprecision
    // 32 gives 0.5 texels per unit, or 1 for the small ones.
    if(lightlod > 0 && (1 << lightlod) > int(std::min(ea, eq))) density = 16.0f / std::max(lightprecision / 2, 1);
    auto texels = [density](float extent) {
        // An extent of 16 at density 0.5 makes ceil(8.5) = 9 texels. The minimum of 2 keeps the
        // divisions by innerw - 1 and innerh - 1 valid; the maximum of 128 makes texels coarser on
        // large surfaces.
        float n = ceilf((extent + 1) * density);
        return n >= 128 ? 128 : std::max(int(n), 2);
    };
    int innerw = texels(ea), innerh = texels(eq), b = alphaonly ? 0 : blurlms;
    w.w = innerw + 2 * b;
    w.h = innerh + 2 * b;
    if(w.stopping) return 0;
    lightresult *r = reservelightresult(w);
    if(!r) return 0;
    // The outer texel centres lie on the rectangle's edges, so 16 units over 9 texels puts them 2
    // apart.
    float su = ea / (innerw - 1), sv = eq / (innerh - 1);
    point2 o = corner + axis * smin + perp * tmin;
    float tx[16], ty[16];
    for(int k = 0; k < count; k++)
    {
        point2 rel = p[k] - o;
        tx[k] = su > 0 ? rel.dot(axis) / su : 0;
        ty[k] = sv > 0 ? rel.dot(perp) / sv : 0;
    }
    texelbases tb;
    const vec3 *as[2] = { &a1, &a2 };
    for(int i = 0; i < 2; i++)
    {
        const vec3 &ai = *as[i];
        // Folds the grid back into space: a1 or a2 stands in for the unfolded y axis, and the two
        // bases agree where that y is 0.
        tb.ustep[i] = (u * axis.x + ai * axis.y) * su;
        tb.vstep[i] = (u * perp.x + ai * perp.y) * sv;
        tb.origin[i] = u * o.x + ai * o.y + pos[0];
    }
    if(numplanes > 1)
    {
        if(axis.y != 0)
        {
            // Solves for the column where the unfolded y is 0: o.y = -8, axis.y = 0.5 and su = 2
            // give 8, so columns 0 to 7 of row 0 use the first plane.
            tb.split0 = -o.y / (axis.y * su);
            tb.splitstep = -(perp.y * sv) / (axis.y * su);
        }
        else if(perp.y != 0)
        {
            // Rows run parallel to the fold here, so a whole row changes basis at row k. With k =
            // 3 and a positive perp.y, split is 387, 258 and 129, then 0 at row 3.
            float k = ceilf(o.y / -(sv * perp.y));
            if(perp.y < 0)
            {
                tb.split0 = 129 - 129 * k;
                tb.splitstep = 129;
            }
            else
            {
                tb.split0 = 129 * k;
                tb.splitstep = -129;
            }
        }
        else
        {
            tb.split0 = o.y > 0 ? -1 : 129;
            tb.splitstep = 0;
        }
    }
    int code;
    if(alphaonly)
    {
        code = alphaonlylightmap(w, r, tb);
        if(code < 3) return code;
    }
    else
    {
        float uv[32];
        for(int k = 0; k < count; k++)
        {
            uv[2 * k] = tx[k];
            uv[2 * k + 1] = ty[k];
        }
        normalvert poly[16];
        int npoly = count;
        dedupnormalpolygon(uv, normals, poly, npoly);
        // The normal stepping needs at least one vertex, so an empty polygon falls back to the
        // first plane's normal.
        if(npoly < 1)
        {
            poly[0].normal = n1;
            poly[0].u = poly[0].v = 0;
            npoly = 1;
        }
        samplelightmap(w, density, poly, npoly, tb);
        code = finishlightmap(w, r);
        if(code < 3) return code;
    }
    writecoords(w, innerw, innerh, tx, ty, count, verts);
    return code;
}
