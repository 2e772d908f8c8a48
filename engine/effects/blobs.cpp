// Blob shadows under models: the blob texture laid straight down onto the
// upward faces around a point, strongest in a band under it and fading out
// below that band and above the point. Built blobs are cached and drawn from
// the cache until the world or a blob setting changes.
#include "engine/effects/blobsimpl.h"
#include "engine/effects/worldfacesimpl.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/script/script.h"
#include "engine/surface/surface.h"
#include "engine/world/world.h"

#include <cmath>
#include <cstdlib>

// Turns world faces near a point into textured triangles and draws them from client arrays.
// drawblobshadow sets up GL state for the first blob of a pass, gets a head record from findblob
// and hands it to drawblob; endblobs must follow the last draw to undo that state. On a cache miss
// findblob opens a record, and walkboxfaces feeds faces through genblobtris, blobpiece and
// addblobfan into the buffer's rings. These steps share the box, alpha slopes and lastblob held in
// the buffer, so a buffer builds one blob at a time.
blobbuffer blobbuffers[NUMBLOBBUFFERS];
int lastblobreset = 0;
int blobshadowsdrawn = 0, blobsbuilt = 0, blobsrefaded = 0;
static blobbuffer *lastblobbuffer = nullptr;

INTVARF(blobs, 0, 1, 1, IDF_PERSISTENT);
INTVARFN(blobintensity, 0, 60, 100, IDF_PERSISTENT, { staleblobs(); });
INTVARFN(blobheight, 1, 32, 128, IDF_PERSISTENT, { staleblobs(); });
INTVARFN(blobfadelow, 1, 8, 32, IDF_PERSISTENT, { staleblobs(); });
INTVARFN(blobfadehigh, 1, 8, 32, IDF_PERSISTENT, { staleblobs(); });
INTVARFN(blobmargin, 0, 1, 16, IDF_PERSISTENT, { staleblobs(); });
INTVAR(dbgblob, 0, 0, 1);
INTVARFN(blobstattris, 128, 4096, 65536, IDF_PERSISTENT, { initblobs(0); });
INTVARFN(blobdyntris, 128, 4096, 65536, IDF_PERSISTENT, { initblobs(1); });

// Nothing is freed here: findblob accepts a head only if its millis is greater than this time, so
// older blobs are rebuilt when next asked for.
void staleblobs() { lastblobreset = elapsedmillis; }

static void freeblobbuffer(blobbuffer &b)
{
    free(b.cache);
    free(b.bloblist);
    free(b.verts);
    free(b.indexes);
    b.cache = nullptr;
    b.bloblist = nullptr;
    b.verts = nullptr;
    b.indexes = nullptr;
    b.cachesize = b.maxblobs = b.startblob = b.endblob = 0;
    b.maxverts = b.startvert = b.endvert = b.availverts = 0;
    b.maxindexes = b.startindex = b.endindex = b.availindexes = 0;
    b.lastblob = nullptr;
}

void initblobs(int type, bool loadtexture)
{
    for(int k = 0; k < NUMBLOBBUFFERS; k++)
    {
        blobbuffer &b = blobbuffers[k];
        if(type >= 0 && (type != k || !b.bloblist)) continue;
        // GL still points at the arrays about to be freed, so the next drawblobshadow has to set
        // the pointers again.
        if(lastblobbuffer == &b) lastblobbuffer = nullptr;
        freeblobbuffer(b);
        int tris = !blobs ? 0 : k ? blobdyntris : blobstattris;
        if(!tris) continue;
        if(loadtexture) b.texture = texturebyname(b.texturename, 3, true, true);
        b.cachesize = b.maxblobs = tris / 2;
        b.cache = static_cast<blobinfo **>(calloc(size_t(b.cachesize), sizeof(blobinfo *)));
        b.bloblist = static_cast<blobinfo *>(calloc(size_t(b.maxblobs), sizeof(blobinfo)));
        // One triangle of indices and one vertex stay out of the available counts, so a full ring
        // can't look like an empty one. With tris at 4096 there are 2048 records, 12291 indices
        // and 6145 vertices.
        b.maxindexes = 3 * tris + 3;
        b.availindexes = 3 * tris;
        b.indexes = static_cast<uint16_t *>(malloc(size_t(b.maxindexes) * sizeof(uint16_t)));
        // The cap keeps maxverts at 65535 or less, so one-past-the-end vertex numbers still fit
        // the 16-bit record fields.
        b.maxverts = (3 * tris / 2 < 65534 ? 3 * tris / 2 : 65534) + 1;
        b.availverts = b.maxverts - 1;
        b.verts = static_cast<blobvert *>(calloc(size_t(b.maxverts), sizeof(blobvert)));
        if(!b.cache || !b.bloblist || !b.indexes || !b.verts) fatalerror("out of memory for blob shadows");
    }
}

// Frees the oldest record.
static void freeblob(blobbuffer &b)
{
    blobinfo &r = b.bloblist[b.startblob];
    if(++b.startblob >= b.maxblobs) b.startblob = 0;
    b.startvert = r.endvert >= b.maxverts ? 0 : r.endvert;
    b.availverts += r.endvert - r.startvert;
    b.startindex = r.endindex >= b.maxindexes ? 0 : r.endindex;
    b.availindexes += r.endindex - r.startindex;
    // A zero millis fails findblob's test against lastblobreset, so a cache slot still pointing at
    // this record counts as a miss.
    r.millis = 0;
}

// Opens an empty record at the current vertex and index ends. One slot stays unused, so startblob
// equal to endblob means there are no records; when the ring is full the oldest record goes first.
static blobinfo &newblob(blobbuffer &b, const vec3 &o, float radius, int millis)
{
    blobinfo &r = b.bloblist[b.endblob];
    int next = b.endblob + 1;
    if(next >= b.maxblobs) next = 0;
    if(next == b.startblob) freeblob(b);
    b.endblob = next;
    r.origin = o;
    r.radius = radius;
    r.millis = millis;
    r.startvert = r.endvert = uint16_t(b.endvert);
    r.startindex = r.endindex = b.endindex;
    return r;
}

// Whether the oldest record may be freed for the blob being built.
static bool canfreeblob(const blobbuffer &b)
{
    // The record being filled must stay, as addblobfan still writes to it. The head of the same
    // blob may go, which findblob checks after the build.
    return b.startblob != b.endblob && &b.bloblist[b.startblob] != b.lastblob;
}

// Makes lastblob end exactly where the next vertex and index go, so that a record is one unbroken
// run. If an end has moved, as after a wrap to 0, a record with vertices gets a continuation,
// while an empty one is just moved.
static void continueblob(blobbuffer &b)
{
    blobinfo &last = *b.lastblob;
    if(last.endvert == b.endvert && last.endindex == b.endindex) return;
    if(last.endvert > last.startvert) b.lastblob = &newblob(b, last.origin, last.radius, -1);
    else
    {
        last.startvert = last.endvert = uint16_t(b.endvert);
        last.startindex = last.endindex = b.endindex;
    }
}

// The band rule: alpha by height, kept within 0..255.
static uchar bandalpha(const blobbuffer &b, float z)
{
    // With the default settings, fade 1 and the point at z 100, the box runs from 60 to 108 and
    // full alpha is 60 * 255 / 100 = 153. Heights 64 and 104 both give 4 * 19.125, cut to 76; from
    // 68 to 100 it is 153.
    float a;
    if(z < b.blobmin.z + blobfadelow) a = (z - b.blobmin.z) * b.alphalow;
    else if(z <= b.blobmax.z - blobfadehigh) return b.fullalpha;
    else a = (b.blobmax.z - z) * b.alphahigh;
    int i = int(a);
    return uchar(i < 0 ? 0 : (i > 255 ? 255 : i));
}

// The texture runs from 0 to 1 across the box in x and y: with the box from 40 to 60, a vertex at
// x 45 gets u 0.25.
static void setblobvert(const blobbuffer &b, blobvert &v, const vec3 &p)
{
    v.x = p.x; v.y = p.y; v.z = p.z;
    v.u = (p.x - b.blobmin.x) / (b.blobmax.x - b.blobmin.x);
    v.v = (p.y - b.blobmin.y) / (b.blobmax.y - b.blobmin.y);
    v.r = v.g = v.b = 255;
    v.a = bandalpha(b, p.z);
}

// Adds the fan q[0..n) to the blob being built.
static void addblobfan(blobbuffer &b, const vec3 *q, int n)
{
    continueblob(b);
    for(int i = 2; i < n;)
    {
        // A fan of k triangles takes k + 2 vertices, so 5 vertices left before the end of the ring
        // allow 3 triangles.
        int m = b.maxverts - b.endvert - 2;
        if(m < 1)
        {
            // The 1 or 2 vertices left can't hold a triangle. They are charged to the current
            // record, so that freeblob gives them back later, and building goes on at vertex 0.
            while(b.availverts < b.maxverts - b.endvert)
            {
                if(!canfreeblob(b)) return;
                freeblob(b);
            }
            b.availverts -= b.maxverts - b.endvert;
            b.lastblob->endvert = uint16_t(b.maxverts);
            b.endvert = 0;
            continueblob(b);
            m = b.maxverts - 2;
        }
        int k = m < n - i ? m : n - i;
        // The indices must not run past their ring either. endindex moves in threes and goes back
        // to 0 at maxindexes, so at least one triangle fits and the loop moves on.
        if((b.maxindexes - b.endindex) / 3 < k) k = (b.maxindexes - b.endindex) / 3;
        while(b.availverts < k + 2)
        {
            if(!canfreeblob(b)) return;
            freeblob(b);
        }
        while(b.availindexes < 3 * k)
        {
            if(!canfreeblob(b)) return;
            freeblob(b);
        }
        // A piece begins with its own copies of q[0] and of the last vertex reached, so its
        // indices stay within its record's vertices. If 3 triangles of a 6-vertex fan fit, the
        // first piece takes vertices 0 to 4 and the next takes 0, 4 and 5.
        int c = b.endvert;
        setblobvert(b, b.verts[b.endvert++], q[0]);
        int prev = b.endvert;
        setblobvert(b, b.verts[b.endvert++], q[i - 1]);
        for(int t = 0; t < k; t++, i++)
        {
            b.indexes[b.endindex++] = uint16_t(c);
            b.indexes[b.endindex++] = uint16_t(prev);
            prev = b.endvert;
            setblobvert(b, b.verts[b.endvert++], q[i]);
            b.indexes[b.endindex++] = uint16_t(prev);
        }
        b.availverts -= k + 2;
        b.availindexes -= 3 * k;
        b.lastblob->endvert = uint16_t(b.endvert);
        b.lastblob->endindex = b.endindex;
        if(b.endvert >= b.maxverts) b.endvert = 0;
        if(b.endindex >= b.maxindexes) b.endindex = 0;
        // A piece stops short of the fan only at the end of a ring, so an end has just gone back
        // to 0 and the rest needs a new record.
        if(i < n) continueblob(b);
    }
}

static bool faceup(const vec3 *v) { return (v[1] - v[0]).cross(v[2] - v[0]).z > 0; }

// One piece of a face: cut to the blob's box and its bands, then added.
static void blobpiece(blobbuffer &b, const vec3 *in, int n, int axis)
{
    if(!faceup(in)) return;
    enum { CAP = MAXFACEPOLYVERTS + 16 };
    vec3 one[CAP], two[CAP];
    const vec3 *cur = in;
    vec3 *out = one;
    auto cut = [&](int d, float lo, float hi, bool split)
    {
        vec3 dir(0, 0, 0);
        dir[d] = 1;
        n = split ? splitslab(cur, n, out, CAP, dir, lo, hi) : clipslab(cur, n, out, CAP, dir, lo, hi);
        cur = out;
        out = out == one ? two : one;
        return n >= 3;
    };
    // The face's own axis needs no cut, as genblobtris has already tested its position there.
    // Folded faces come with axis -1 and are cut on all three.
    if(axis != 0 && !cut(0, b.blobmin.x, b.blobmax.x, false)) return;
    if(axis != 1 && !cut(1, b.blobmin.y, b.blobmax.y, false)) return;
    if(axis != 2)
    {
        if(!cut(2, b.blobmin.z, b.blobmax.z, false)) return;
        // Alpha is set per vertex and interpolated by GL, so a sloping piece needs vertices at the
        // band edges to follow bandalpha.
        if(!cut(2, b.blobmin.z + blobfadelow, b.blobmax.z - blobfadehigh, true)) return;
    }
    addblobfan(b, cur, n);
}

static void genblobtris(blobbuffer &b, const facecandidate &f)
{
    facepoly poly;
    if(!facepolygon(f, poly)) return;
    const vec3 *v = poly.v;
    int axis = poly.folded ? -1 : f.orient >> 1;
    if(axis >= 0 && (v[0][axis] < b.blobmin[axis] || v[0][axis] > b.blobmax[axis])) return;
    vec3 lo = v[0], hi = v[0];
    for(int i = 1; i < poly.count; i++)
        for(int d = 0; d < 3; d++)
        {
            if(v[i][d] < lo[d]) lo[d] = v[i][d];
            if(v[i][d] > hi[d]) hi[d] = v[i][d];
        }
    for(int d = 0; d < 3; d++)
        if(hi[d] < b.blobmin[d] || lo[d] > b.blobmax[d]) return;
    if(axis >= 0) blobpiece(b, v, poly.count, axis);
    else
    {
        blobpiece(b, v, 3, -1);
        vec3 second[3] = { v[0], v[2], v[3] };
        blobpiece(b, second, 3, -1);
    }
}

// Glass never takes a blob on a face looking down.
struct blobglass
{
    vec3 low, high;
    bool accepts(int orient) const { return orient != 4; }
    bool inbox(const matsurface &m) const { return matsurfaceinbox(m, low, high); }
};

// The box and alpha settings of a blob at p with radius r (margin included).
static void setblobbox(blobbuffer &b, const vec3 &p, float r, float fade)
{
    b.blobmin = vec3(p.x - r, p.y - r, p.z - float(blobheight + blobfadelow));
    b.blobmax = vec3(p.x + r, p.y + r, p.z + float(blobfadehigh));
    for(int d = 0; d < 3; d++)
    {
        int lo = int(b.blobmin[d]), hi = int(b.blobmax[d]);
        // The whole-number box reaches 2 further on both sides, which covers what int() cuts off:
        // 10.7 to 20.3 becomes start 8 and size 14, ending at 22.
        b.bbmin[d] = lo - 2;
        b.bbsize[d] = hi - lo + 4;
    }
    float a = blobintensity * fade * 255 / 100;
    b.alphalow = a / blobfadelow;
    b.alphahigh = a / blobfadehigh;
    b.fullalpha = uchar(int(a));
}

static unsigned int blobhash(const vec3 &p, float r)
{
    unsigned int h = 5381;
    const float key[4] = { p.x, p.y, p.z, r };
    const uchar *bytes = reinterpret_cast<const uchar *>(key);
    for(size_t i = 0; i < sizeof(key); i++) h = (h << 5) + h + bytes[i];
    return h;
}

// Calls f for each record of the blob with head h.
template<class F>
static void eachblobrecord(blobbuffer &b, blobinfo *h, F f)
{
    for(blobinfo *r = h;;)
    {
        f(*r);
        // The end of the ring is tested before the next record's millis, because the slot at
        // endblob may still hold the -1 of an old continuation.
        int next = int(r - b.bloblist) + 1;
        if(next >= b.maxblobs) next = 0;
        if(next == b.endblob) break;
        r = &b.bloblist[next];
        if(r->millis >= 0) break;
    }
}

blobinfo *findblob(int type, const vec3 &p, float radius, float fade)
{
    blobbuffer &b = blobbuffers[type ? 1 : 0];
    if(!b.bloblist) return nullptr;
    float r = blobmargin + radius;
    blobinfo *&slot = b.cache[blobhash(p, r) % unsigned(b.cachesize)];
    blobinfo *h = slot;
    if(h && h->millis > lastblobreset && h->origin == p && h->radius == r)
    {
        // A fading blob keeps its triangles and gets new alpha, at most once per value of
        // elapsedmillis. The box is set again first, because bandalpha reads it from the buffer,
        // where another blob may have left its own.
        if(fade < 1 && h->millis < elapsedmillis)
        {
            h->millis = elapsedmillis;
            blobsrefaded++;
            setblobbox(b, h->origin, h->radius, fade);
            eachblobrecord(b, h, [&](blobinfo &rec)
            {
                for(int i = rec.startvert; i < rec.endvert; i++)
                    b.verts[i].a = bandalpha(b, b.verts[i].z);
            });
        }
        return h;
    }
    blobsbuilt++;
    h = &newblob(b, p, r, elapsedmillis);
    b.lastblob = h;
    setblobbox(b, p, r, fade);
    blobglass glass = { b.blobmin, b.blobmax };
    auto consume = [&](const facecandidate &f) { genblobtris(b, f); };
    walkboxfaces(b.bbmin, b.bbsize, glass, consume);
    b.lastblob = nullptr;
    // The head was freed for room while the blob was built.
    if(h->millis <= 0 || h->origin != p || h->radius != r)
    {
        slot = nullptr;
        return nullptr;
    }
    // A blob that found no faces is cached too, so the walk isn't repeated. Another blob that
    // hashes to this slot simply replaces the pointer.
    slot = h;
    return h;
}

static void drawblob(blobbuffer &b, blobinfo *h)
{
    eachblobrecord(b, h, [&](blobinfo &rec)
    {
        // Skips empty records and those holding just the 1 or 2 vertices left over at the end of
        // the ring.
        if(rec.endvert - rec.startvert <= 2) return;
        int count = rec.endindex - rec.startindex;
        const uint16_t *first = b.indexes + rec.startindex;
        if(glcaps.drawrange && glDrawRangeElementsEXT_)
            glDrawRangeElementsEXT_(GL_TRIANGLES, rec.startvert, rec.endvert - 1, count, GL_UNSIGNED_SHORT, first);
        else glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, first);
        extraverts += rec.endvert - rec.startvert;
    });
}

void drawblobshadow(int type, const vec3 &p, float radius, float fade)
{
    blobshadowsdrawn++;
    if(!blobs) return;
    if(inrefraction < 0 && reflectionheight <= p.z - blobheight - blobfadelow) return;
    blobbuffer &b = blobbuffers[type ? 1 : 0];
    if(lastblobbuffer != &b)
    {
        if(!lastblobbuffer && !b.bloblist) initblobs(-1);
        if(!b.bloblist) return;
        if(!lastblobbuffer)
        {
            if(renderpath != RENDER_FIXED && foggedshader) useshader(foggedshader);
            pushdepthbias(GL_POLYGON_OFFSET_FILL);
            glDepthMask(GL_FALSE);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            if(!dbgblob) glEnable(GL_BLEND);
            glEnableClientState(GL_VERTEX_ARRAY);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glEnableClientState(GL_COLOR_ARRAY);
        }
        else if(!b.bloblist) return;
        if(!b.texture) b.texture = texturebyname(b.texturename, 3, true, true);
        // GL stores the addresses and reads the arrays at the draw call, so vertices that findblob
        // writes after this are still drawn.
        glVertexPointer(3, GL_FLOAT, sizeof(blobvert), &b.verts->x);
        glTexCoordPointer(2, GL_FLOAT, sizeof(blobvert), &b.verts->u);
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(blobvert), &b.verts->r);
        if(!lastblobbuffer || lastblobbuffer->texture != b.texture) glBindTexture(GL_TEXTURE_2D, b.texture ? b.texture->id : 0);
        lastblobbuffer = &b;
    }
    blobinfo *h = findblob(type, p, radius, fade);
    if(h) drawblob(b, h);
}

// Does nothing if no blob got as far as setting up state, which keeps the depth bias push and pop
// paired.
void endblobs()
{
    if(!lastblobbuffer) return;
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    popdepthbias(GL_POLYGON_OFFSET_FILL);
    lastblobbuffer = nullptr;
}
