// Decals: scorch marks, blood splats and bullet holes cut out of the world's
// faces around a point and kept as triangles in a ring per kind. Old decals
// fade out and make room, oldest first.
#include "engine/effects/decalsimpl.h"
#include "engine/world/world.h"
#include "engine/effects/worldfacesimpl.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/script/script.h"
#include "foundation/random.h"

#include <cmath>
#include <cstdlib>

// Cuts the faces near a point to a square around it and keeps the result as plain triangles, with
// a ring of vertices and a ring of records per kind. placedecal fills the build fields of the
// kind's decalbuffer, then walkboxfaces sends faces through gendecaltris to decalplane, which
// appends triangles and frees old decals for room. After the walk a single record covers what was
// appended. renderdecals ages the rings on the main pass and draws them. initdecals has to
// allocate the buffers before a decal can be kept.
decalbuffer decalbuffers[NUMDECALKINDS] = {
    { "<grey>packages/particles/scorch.png", DF_RANDOMROTATION, 500, 1000, -1 },
    { "<grey>packages/particles/blood.png", DF_QUARTERTEXTURE | DF_RANDOMROTATION | DF_DARKEN, 0, 1000, -1 },
    { "<grey><decal>packages/particles/bullet.png", DF_OVERBRIGHT, 0, 1000, -1 },
};

INTVARFN(maxdecaltris, 1, 1024, 16384, IDF_PERSISTENT, { initdecals(); });
INTVARF(decalfade, 1000, 10000, 60000, IDF_PERSISTENT);
INTVAR(dbgdec, 0, 0, 1);
INTVARF(decals, 0, 1, 1, IDF_PERSISTENT);
INTVARF(maxdecaldistance, 1, 512, 10000, IDF_PERSISTENT);

static int placed = 0;

int decalsplaced() { return placed; }

void allocdecalbuffers()
{
    for(decalbuffer &b : decalbuffers)
    {
        free(b.decallist);
        free(b.verts);
        b.maxdecals = maxdecaltris;
        b.decallist = static_cast<decalinfo *>(calloc(size_t(b.maxdecals), sizeof(decalinfo)));
        // Three vertices stay out of the available count, so startvert equals endvert only in an
        // empty ring. maxverts is a multiple of 3, so no triangle straddles the end: 1024
        // triangles give 3075. The limit of 16384 gives 49155, which still fits the 16-bit record
        // fields.
        b.availverts = 3 * maxdecaltris;
        b.maxverts = b.availverts + 3;
        b.verts = static_cast<decalvert *>(calloc(size_t(b.maxverts), sizeof(decalvert)));
        if(!b.decallist || !b.verts) fatalerror("out of memory for decals");
        b.startdecal = b.enddecal = 0;
        b.startvert = b.endvert = 0;
    }
}

void initdecals()
{
    allocdecalbuffers();
    for(decalbuffer &b : decalbuffers) b.texture = texturebyname(b.texturename, 3, true, true);
}

void cleardecals()
{
    for(decalbuffer &b : decalbuffers)
    {
        b.startdecal = b.enddecal = 0;
        b.startvert = b.endvert = 0;
        b.availverts = b.maxverts ? b.maxverts - 3 : 0;
    }
}

int freedecal(decalbuffer &b)
{
    if(b.startdecal == b.enddecal) return 0;
    const decalinfo &d = b.decallist[b.startdecal];
    if(++b.startdecal >= b.maxdecals) b.startdecal = 0;
    // A decal that runs past the end of the ring has endvert below startvert. With maxverts 3075,
    // startvert 3066 and endvert 6 it holds 3075 - 3060 = 15 vertices, 9 at the end and 6 at the
    // start.
    int removed = d.endvert < d.startvert ? b.maxverts - (d.startvert - d.endvert) : d.endvert - d.startvert;
    b.startvert = d.endvert;
    if(b.startvert == b.endvert)
    {
        // The ring is empty: it restarts at 0, and so does a decal being
        // placed that has no triangle yet.
        if(b.placing && b.firstvert == b.endvert) b.firstvert = 0;
        b.startvert = b.endvert = 0;
    }
    b.availverts += removed;
    return removed;
}

// The vertex colours of a decal at alpha a.
static void setdecalalpha(decalbuffer &b, const decalinfo &d, int a)
{
    uchar rgb[3];
    if(b.flags & DF_OVERBRIGHT)
    {
        // Under the doubling blend 128 means no change to the background, so the fade is left to
        // alpha. The blend used without combiners needs the colour to fade as well.
        uchar grey = renderpath == RENDER_FIXED && !glcaps.envcombine ? uchar(a) : 128;
        rgb[0] = rgb[1] = rgb[2] = grey;
    }
    else
        for(int k = 0; k < 3; k++) rgb[k] = b.flags & DF_DARKEN ? uchar((d.colour[k] * a) >> 8) : d.colour[k];
    for(int i = d.startvert; i != d.endvert;)
    {
        decalvert &v = b.verts[i];
        v.r = rgb[0]; v.g = rgb[1]; v.b = rgb[2]; v.a = uchar(a);
        if(++i >= b.maxverts) i = 0;
    }
}

// Relies on the records being in order of millis, as placedecal appends them. Expired decals are
// dropped from the old end, the fade-in loop works back from the newest and the fade-out loop
// forward from the oldest, and both stop at the first decal that needs no change.
void fadedecals(decalbuffer &b)
{
    if(!b.maxdecals) return;
    int ttl = b.timetolive < 0 ? decalfade : b.timetolive;
    int threshold = gamemillis - ttl - b.fadeouttime;
    while(b.startdecal != b.enddecal && b.decallist[b.startdecal].millis <= threshold)
        if(++b.startdecal >= b.maxdecals) b.startdecal = 0;
    if(b.startdecal == b.enddecal) b.startvert = b.endvert = 0;
    else b.startvert = b.decallist[b.startdecal].startvert;
    // Worked out afresh, since the loop above dropped decals without freedecal. Both cases leave
    // out the spare triangle: startvert 3066 and endvert 6 give 3057, which is 3072 less the 15 in
    // use.
    b.availverts = b.endvert >= b.startvert ? b.maxverts - 3 - (b.endvert - b.startvert) : b.startvert - b.endvert - 3;

    if(b.fadeintime)
    {
        for(int i = b.enddecal; i != b.startdecal;)
        {
            if(--i < 0) i = b.maxdecals - 1;
            decalinfo &d = b.decallist[i];
            int age = gamemillis - d.millis;
            if(age >= b.fadeintime)
            {
                // Decals whose fade-in has ended get full strength once.
                if(!d.fadingin) break;
                d.fadingin = 0;
                setdecalalpha(b, d, 255);
                continue;
            }
            setdecalalpha(b, d, age * 256 / b.fadeintime);
        }
    }
    for(int i = b.startdecal; i != b.enddecal;)
    {
        decalinfo &d = b.decallist[i];
        // Expired decals are gone by now, so left is above 0. A decal 750 past its ttl with a
        // fadeouttime of 1000 has 250 left and gets alpha 64.
        int left = b.fadeouttime - (gamemillis - d.millis - ttl);
        if(left >= b.fadeouttime) break;
        setdecalalpha(b, d, left * 256 / b.fadeouttime);
        if(++i >= b.maxdecals) i = 0;
    }
}

// The axis of n's largest component (ties to z, then y), and the face's
// directions from it.
static void faceaxes(const vec3 &n, vec3 &ft, vec3 &fb)
{
    // Building ft from the largest component keeps its length above zero. For n (0, 0, 1), ft is
    // (-1, 0, 0) and fb is (0, 1, 0).
    float ax = fabsf(n.x), ay = fabsf(n.y), az = fabsf(n.z);
    if(az >= ax && az >= ay) ft = vec3(-n.z, 0, n.x);
    else if(ay >= ax) ft = vec3(0, n.z, -n.y);
    else ft = vec3(n.y, -n.x, 0);
    ft.normalize();
    fb = ft.cross(n);
}

static inline vec3 inplane(const vec3 &ft, const vec3 &fb, const vec3 &dir)
{
    return (fb * fb.dot(dir) + ft * ft.dot(dir)).normalize();
}

// The decal's part of one plane of a face: the polygon in[0..n) with plane normal pn.
static void decalplane(decalbuffer &b, const vec3 *in, int n, const vec3 &pn)
{
    if(pn.dot(b.normal) <= 0) return;
    float d = pn.dot(in[0] - b.centre);
    if(fabsf(d) > b.radius) return;
    // pc is the centre dropped straight onto the face's plane, and the square is laid around that
    // point.
    vec3 pc = b.centre + pn * d, ft, fb;
    faceaxes(pn, ft, fb);
    vec3 pt = inplane(ft, fb, b.tangent), pb = inplane(ft, fb, b.bitangent);
    // On a tilted plane the two projected directions may not be at right angles, so the part of pb
    // along pt is taken out to keep the cut square.
    pb = (pb - pt * pt.dot(pb)).normalize();
    float tofs = pt.dot(pc), bofs = pb.dot(pc);
    vec3 q1[MAXFACEPOLYVERTS + 4], q2[MAXFACEPOLYVERTS + 8];
    int n1 = clipslab(in, n, q1, MAXFACEPOLYVERTS + 4, pt, tofs - b.radius, tofs + b.radius);
    if(n1 < 3) return;
    int n2 = clipslab(q1, n1, q2, MAXFACEPOLYVERTS + 8, pb, bofs - b.radius, bofs + b.radius);
    if(n2 < 3) return;
    int need = 3 * (n2 - 2);
    // A face too big even for an empty ring is dropped here, before the loop below would free the
    // old decals for nothing.
    if(need > b.maxverts - 3) return;
    while(b.availverts < need)
        if(!freedecal(b)) return;
    // The whole texture spans the square's width of 2 * radius: at radius 8 an offset of 4 gives
    // 0.5 + 4 / 16 = 0.75. A quarter texture spans 0.5, starting at quarteru and quarterv.
    float s = b.flags & DF_QUARTERTEXTURE ? 0.25f : 0.5f, k = s / b.radius;
    auto put = [&](const vec3 &p)
    {
        decalvert &v = b.verts[b.endvert++];
        v.x = p.x; v.y = p.y; v.z = p.z;
        v.u = s + b.quarteru + k * (pt.dot(p) - tofs);
        v.v = s + b.quarterv + k * (pb.dot(p) - bofs);
        v.r = b.colour[0]; v.g = b.colour[1]; v.b = b.colour[2]; v.a = 255;
    };
    b.availverts -= need;
    for(int i = 1; i + 1 < n2; i++)
    {
        put(q2[0]);
        put(q2[i]);
        put(q2[i + 1]);
        if(b.endvert >= b.maxverts) b.endvert = 0;
    }
}

static vec3 trinormal(const vec3 &a, const vec3 &b, const vec3 &c)
{
    return (b - a).cross(c - a).normalize();
}

static void gendecaltris(decalbuffer &b, const facecandidate &f)
{
    facepoly poly;
    if(!facepolygon(f, poly)) return;
    const vec3 *v = poly.v;
    if(f.surface) decalplane(b, v, poly.count, poly.normal);
    else if(!poly.folded) decalplane(b, v, poly.count, trinormal(v[0], v[1], v[2]));
    else
    {
        // The halves of a folded face have their own normals, so one may take the decal while the
        // other looks away from it.
        decalplane(b, v, 3, trinormal(v[0], v[1], v[2]));
        vec3 second[3] = { v[0], v[2], v[3] };
        decalplane(b, second, 3, trinormal(v[0], v[2], v[3]));
    }
}

// Glass takes a decal only on the side the decal faces.
struct decalglass
{
    const decalbuffer &b;
    vec3 low, high;
    bool accepts(int orient) const
    {
        // Odd orients look up their axis and even ones down it, so orient 5 needs a normal with z
        // above 0. A component of 0 refuses both sides.
        float n = b.normal[orient >> 1];
        return orient & 1 ? n > 0 : n < 0;
    }
    bool inbox(const matsurface &m) const { return matsurfaceinbox(m, low, high); }
};

// The decal's u direction: from the normal, turned at random for some kinds.
static vec3 decaltangent(const decalbuffer &b)
{
    const vec3 &n = b.normal;
    vec3 t(n.z, -n.x, n.y);
    t -= n * t.dot(n);
    if(t.squaredlen() < 1e-8f)
    {
        // The normal lies along (1, 1, -1), which the rule above maps onto
        // itself: start from the axis the normal is least along.
        vec3 axis(0, 0, 0);
        float ax = fabsf(n.x), ay = fabsf(n.y), az = fabsf(n.z);
        axis[ax <= ay && ax <= az ? 0 : (ay <= az ? 1 : 2)] = 1;
        t = axis - n * axis.dot(n);
    }
    if(b.flags & DF_RANDOMROTATION)
    {
        float a = float((nextrandom() & 0xFFFFFF) % 360) * 0.017453292f, c = cosf(a), s = sinf(a);
        // Turns t about n by a whole number of degrees from 0 to 359. As t is at right angles to
        // n, 90 degrees gives n.cross(t).
        t = t * c + n.cross(t) * s + n * (n.dot(t) * (1 - c));
    }
    return t.normalize();
}

void placedecal(int kind, const vec3 &o, const vec3 &normal, float radius, uchar red, uchar green, uchar blue, int info)
{
    // Counted and reported ahead of the checks, so a call that leaves no decal is noted too.
    placed++;
    effectreport r;
    r.what = EFFECT_DECAL;
    r.type = kind;
    r.from = r.to = o;
    r.normal = normal;
    r.radius = radius;
    r.colour = (red << 16) | (green << 8) | blue;
    r.info = info;
    noteeffect(r);

    if(!decals || kind < 0 || kind >= NUMDECALKINDS) return;
    decalbuffer &b = decalbuffers[kind];
    if(!b.maxdecals || !(radius > 0)) return;
    if(viewcamera && o.dist(viewcamera->position) - radius > maxdecaldistance) return;

    int ir = int(ceilf(radius));
    b.bbmin = ivec3(int(o.x) - ir, int(o.y) - ir, int(o.z) - ir);
    b.bbsize = ivec3(2 * ir, 2 * ir, 2 * ir);
    b.centre = o;
    b.normal = normal;
    b.radius = radius;
    b.colour[0] = red; b.colour[1] = green; b.colour[2] = blue;
    b.tangent = decaltangent(b);
    b.bitangent = b.tangent.cross(b.normal);
    if(b.flags & DF_QUARTERTEXTURE)
    {
        // Bits 0 and 1 of info pick the quarter of the texture: 1 moves it by half in u, 2 in v
        // and 3 in both.
        b.quarteru = 0.5f * (info & 1);
        b.quarterv = 0.5f * ((info >> 1) & 1);
    }

    b.firstvert = b.endvert;
    b.placing = true;
    decalglass glass = { b, vec3(b.bbmin), vec3(b.bbmin) + vec3(b.bbsize) };
    auto consume = [&](const facecandidate &f) { gendecaltris(b, f); };
    walkboxfaces(b.bbmin, b.bbsize, glass, consume);
    b.placing = false;
    // Read after the walk, because freedecal may have emptied the ring during it and moved
    // firstvert to 0.
    int s = b.firstvert;

    if(dbgdec)
    {
        int n = b.endvert - s;
        if(n < 0) n += b.maxverts;
        consoleprint(CON_DEBUG, "tris = %d, verts = %d, total tris = %d", n / 3, n, (b.maxverts - 3 - b.availverts) / 3);
    }
    if(b.endvert == s) return;
    int next = b.enddecal + 1;
    if(next >= b.maxdecals) next = 0;
    // One record slot stays unused to tell a full ring from an empty one, so a full ring gives up
    // its oldest decal first.
    if(next == b.startdecal && next != b.enddecal) freedecal(b);
    decalinfo &d = b.decallist[b.enddecal];
    b.enddecal = next;
    d.millis = gamemillis;
    d.colour[0] = red; d.colour[1] = green; d.colour[2] = blue;
    d.fadingin = b.fadeintime ? 1 : 0;
    d.startvert = uint16_t(s);
    d.endvert = uint16_t(b.endvert);
}

// Claimed on first use, so that its deferred definition is compiled.
static roleshader overbrightshader("overbrightdecal");

static void usedecalshader(shaderdef *s)
{
    if(!s) return;
    useshader(s);
}

static void drawdecalbuffer(decalbuffer &b)
{
    if(b.startvert == b.endvert) return;
    bool combiners = renderpath != RENDER_FIXED || glcaps.envcombine;
    bool fogged = (b.flags & (DF_DARKEN | DF_OVERBRIGHT)) != 0;
    float oldfog[4];
    if(fogged)
    {
        glGetFloatv(GL_FOG_COLOR, oldfog);
        static const float grey[4] = { 0.5f, 0.5f, 0.5f, 1 }, black[4] = { 0, 0, 0, 1 };
        // Fogged fragments have to end up changing nothing under these blends: 0.5 does that when
        // doubled, and black does when darkening. The caller's fog colour is put back after the
        // draw.
        glFogfv(GL_FOG_COLOR, b.flags & DF_OVERBRIGHT && combiners ? grey : black);
    }
    if(b.flags & DF_OVERBRIGHT)
    {
        if(renderpath == RENDER_FIXED)
        {
            if(glcaps.envcombine)
            {
                glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
                configtexunit(0, "T , C @ Ca", nullptr);
            }
            else glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
        }
        else
        {
            glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
            usedecalshader(findroleshader(overbrightshader));
        }
    }
    else
    {
        if(b.flags & DF_DARKEN) glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
        else glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        if(renderpath != RENDER_FIXED) usedecalshader(foggedshader);
    }
    glBindTexture(GL_TEXTURE_2D, b.texture ? b.texture->id : 0);
    glVertexPointer(3, GL_FLOAT, sizeof(decalvert), &b.verts->x);
    glTexCoordPointer(2, GL_FLOAT, sizeof(decalvert), &b.verts->u);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(decalvert), &b.verts->r);
    // A wrapped ring is drawn in two runs: startvert 3066 and endvert 6 with maxverts 3075 draw 9
    // vertices, then 6.
    int count = b.endvert < b.startvert ? b.maxverts - b.startvert : b.endvert - b.startvert;
    glDrawArrays(GL_TRIANGLES, b.startvert, count);
    if(b.endvert < b.startvert)
    {
        glDrawArrays(GL_TRIANGLES, 0, b.endvert);
        count += b.endvert;
    }
    extraverts += count;
    if(fogged) glFogfv(GL_FOG_COLOR, oldfog);
    if(b.flags & DF_OVERBRIGHT && renderpath == RENDER_FIXED && glcaps.envcombine) defaulttexunit(0);
    if(intel_vertexarray_bug) glFlush();
}

void renderdecals(bool mainpass)
{
    if(mainpass) notepass("renderdecals");
    bool drawn = false;
    for(decalbuffer &b : decalbuffers)
    {
        // Ageing is tied to the main pass, so other passes reuse its colours. It comes before the
        // test of decals, so old decals expire even while drawing is switched off.
        if(mainpass) fadedecals(b);
        if(!decals || b.startdecal == b.enddecal) continue;
        if(!drawn)
        {
            // The triangles lie in the planes of the faces they were cut from, so without a depth
            // bias the two would flicker against each other.
            pushdepthbias(GL_POLYGON_OFFSET_FILL);
            glDepthMask(GL_FALSE);
            glEnable(GL_BLEND);
            glEnableClientState(GL_VERTEX_ARRAY);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glEnableClientState(GL_COLOR_ARRAY);
            drawn = true;
        }
        drawdecalbuffer(b);
    }
    if(!drawn) return;
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    popdepthbias(GL_POLYGON_OFFSET_FILL);
}
