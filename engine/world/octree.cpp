// Octree nodes: the axis and face tables, child blocks and extensions, the
// corner encoding and the small tests on face words.
#include "engine/world/world.h"
#include "engine/world/octreeimpl.h"

growarray<tjoint> tjoints;

// For each axis d the three tables give a cyclic triple, so x pairs with y and z, y with z and x,
// and z with x and y. Edge numbers and face tables depend on this order.
const int rowaxis[3] = { 1, 2, 0 };
const int columnaxis[3] = { 2, 0, 1 };
const int depthaxis[3] = { 0, 1, 2 };

// ORDER: the map files and the geometry builder index these by corner number.
const ivec3 cubecorners[8] =
{
    ivec3(8, 8, 0), ivec3(0, 8, 0), ivec3(0, 8, 8), ivec3(8, 8, 8),
    ivec3(8, 0, 8), ivec3(0, 0, 8), ivec3(0, 0, 0), ivec3(8, 0, 0)
};

// Orientation is 2 * axis + side, with side 1 at coordinate 8. The corners run around the face so
// that, on a full cube, the cross product of (second - first) and (third - first) points outward.
// The fold tests and clip planes rely on that winding.
const uchar facecornerindex[6][4] =
{
    { 2, 1, 6, 5 }, { 3, 4, 7, 0 }, { 4, 5, 6, 7 }, { 1, 2, 3, 0 }, { 6, 1, 0, 7 }, { 5, 4, 3, 2 }
};

// Per orientation: the two edges along rowaxis[d] (column bit 0, then 1), then
// the two along columnaxis[d] (row bit 0, then 1), all on the face's side.
const uchar faceedges[6][4] =
{
    { 4, 5, 8, 10 }, { 6, 7, 9, 11 }, { 8, 9, 0, 2 }, { 10, 11, 1, 3 }, { 0, 1, 4, 6 }, { 2, 3, 5, 7 }
};

#define QUAD(o) { cubecorners[facecornerindex[o][0]], cubecorners[facecornerindex[o][1]], cubecorners[facecornerindex[o][2]], cubecorners[facecornerindex[o][3]] }
const ivec3 facequads[6][4] = { QUAD(0), QUAD(1), QUAD(2), QUAD(3), QUAD(4), QUAD(5) };
#undef QUAD

int nodeblocks = 0;
int mapblocklimit = MAPMAXBLOCKS;
// This runs during static initialisation, so newchildren may lean only on state that needs no
// constructor, such as the pool's zeroed pointers and the constant nodeblocks above.
cube *octreeroot = newchildren(FACE_SOLID, 0);

// --- Allocation ------------------------------------------------------------------

cube *newchildren(uint face, ushort material)
{
    // The pool clears nothing: a recycled block still holds a free-list link and old node data.
    // The loop must therefore set both pointers before anything walks the nodes.
    cube *c = allocnodeblock();
    for(int i = 0; i < 8; i++)
    {
        cube &n = c[i];
        n.childblock = nullptr;
        n.extension = nullptr;
        setfaces(n, face);
        for(int o = 0; o < 6; o++) n.facevslots[o] = 1;
        n.material = material;
        n.mergedfaces = 0;
        n.visibility = 0;
    }
    nodeblocks++;
    return c;
}

// Carries over the geometry, entities and tjointstart of old, but neither its surfaces nor its
// vertices, which the caller must fill in. Until swapcubeextra frees the old record, both records
// hold the same pointers.
cubeextra *makecubeextra(const cubeextra *old, int n)
{
    // The capacity is a byte; six faces of at most 15 vertices fit easily.
    n = clampvalue(n, 0, 255);
    cubeextra *e = static_cast<cubeextra *>(checkedalloc(sizeof(cubeextra) + size_t(n) * sizeof(facevert)));
    if(old)
    {
        e->geometry = old->geometry;
        e->entities = old->entities;
        e->tjointstart = old->tjointstart;
    }
    else
    {
        e->geometry = nullptr;
        e->entities = nullptr;
        e->tjointstart = -1;
    }
    e->vertexcapacity = uchar(n);
    return e;
}

// Returns the present extension when it has room, otherwise installs a larger one and frees the
// old, so pointers into the old record go stale. With copy false, a new record's facesurfaces are
// uninitialised and the caller has to write all six, as setsurfaces does.
cubeextra *reservecubeextra(cube &c, int n, bool copy)
{
    cubeextra *old = c.extension;
    if(old && old->vertexcapacity >= n) return old;
    cubeextra *e = makecubeextra(old, n);
    if(copy)
    {
        if(old)
        {
            memcpy(e->facesurfaces, old->facesurfaces, sizeof(e->facesurfaces));
            // This fits because the old capacity was found smaller than n above.
            memcpy(e->facevertices(), old->facevertices(), old->vertexcapacity * sizeof(facevert));
        }
        else memset(e->facesurfaces, 0, sizeof(e->facesurfaces));
    }
    swapcubeextra(c, e);
    return e;
}

void swapcubeextra(cube &c, cubeextra *ext)
{
    // Without this test, swapping in the record the node already has would free it and leave the
    // node pointing at freed memory.
    if(c.extension == ext) return;
    free(c.extension);
    c.extension = ext;
}

// Frees the record alone; whatever its geometry and entities pointers refer to is not released
// here.
void freecubeextra(cube &c)
{
    free(c.extension);
    c.extension = nullptr;
}

// --- Corners -----------------------------------------------------------------------

// Edge along dimension d through the corner with the given bits (index by axis).
static inline int corneredge(int d, const int bits[3]) { return 4 * d + 2 * bits[columnaxis[d]] + bits[rowaxis[d]]; }

// Takes each coordinate from the edge running along that axis: the end nibble if the corner's bit
// is 1, else the start nibble. For bits 1, 0, 1, x is the end of edge 2, y the start of edge 7 and
// z the end of edge 9.
static ivec3 cornerbits(const cube &c, const int bits[3])
{
    ivec3 p;
    for(int d = 0; d < 3; d++)
    {
        uchar e = c.edgebytes[corneredge(d, bits)];
        p[d] = bits[d] ? edgeend(e) : edgestart(e);
    }
    return p;
}

static void setcornerbits(cube &c, const int bits[3], const ivec3 &p)
{
    for(int d = 0; d < 3; d++)
    {
        uchar &e = c.edgebytes[corneredge(d, bits)];
        // One nibble is replaced and the edge's other end survives: setting the end of 0x80 to 5
        // gives 0x50. Values are cut to 4 bits, so 16 would become 0.
        int v = p[d] & 0x0F;
        e = bits[d] ? uchar((e & 0x0F) | (v << 4)) : uchar((e & 0xF0) | v);
    }
}

ivec3 getcubecorner(const cube &c, int d, int row, int col, int depth)
{
    int bits[3];
    bits[d] = depth & 1;
    bits[rowaxis[d]] = row & 1;
    bits[columnaxis[d]] = col & 1;
    return cornerbits(c, bits);
}

void setcubecorner(cube &c, int d, int row, int col, int depth, const ivec3 &p)
{
    int bits[3];
    bits[d] = depth & 1;
    bits[rowaxis[d]] = row & 1;
    bits[columnaxis[d]] = col & 1;
    setcornerbits(c, bits, p);
}

// Bit 0 of the index is x, bit 1 is y and bit 2 is z. This is not the numbering of cubecorners:
// index 5 is the corner at (8, 0, 8), which is number 4 there.
ivec3 cornerbyindex(const cube &c, int i)
{
    int bits[3] = { i & 1, (i >> 1) & 1, (i >> 2) & 1 };
    return cornerbits(c, bits);
}

void setcornerbyindex(cube &c, int i, const ivec3 &p)
{
    int bits[3] = { i & 1, (i >> 1) & 1, (i >> 2) & 1 };
    setcornerbits(c, bits, p);
}

static inline ivec3 cornernumber(const cube &c, int k)
{
    const ivec3 &cc = cubecorners[k];
    // Shifting by 3 turns a table coordinate of 8 into bit 1 and leaves 0 as 0.
    int bits[3] = { cc.x >> 3, cc.y >> 3, cc.z >> 3 };
    return cornerbits(c, bits);
}

void facecorners(const cube &c, int o, ivec3 v[4])
{
    for(int k = 0; k < 4; k++) v[k] = cornernumber(c, facecornerindex[o][k]);
}

vec3 cornerposition(const cube &c, const ivec3 &origin, int size, int k, bool solid)
{
    // With solid set, the node's edges are ignored and the full cube's corner is used. Corner
    // units are eighths of the node, so at size 16 a coordinate of 5 lies 10 units from the
    // origin.
    ivec3 p = solid ? cubecorners[k] : cornernumber(c, k);
    float scale = size / 8.0f;
    return vec3(p.x * scale + origin.x, p.y * scale + origin.y, p.z * scale + origin.z);
}

// --- Face word tests -------------------------------------------------------------------

// The four depths of face o as nibbles 0, 8, 16, 24 of one word.
static inline uint facedepths(const cube &c, int o)
{
    // A face's depths lie on the four edges along its own axis: the end nibbles for the far side,
    // the start nibbles for the near one.
    uint w = c.facewords[dimension(o)];
    return dimcoord(o) ? (w >> 4) & 0x0F0F0F0F : w & 0x0F0F0F0F;
}

bool faceisflat(const cube &c, int o)
{
    uint d = facedepths(c, o);
    // Multiplying repeats the first depth in all four bytes, so depth 3 must match 0x03030303.
    // Flat means equal depths at any level, not that the face touches the node's side.
    return d == (d & 0x0F) * 0x01010101u;
}

bool faceonside(const cube &c, int o)
{
    uint w = c.facewords[dimension(o)];
    return dimcoord(o) ? (w & 0xF0F0F0F0) == 0x80808080 : (w & 0x0F0F0F0F) == 0;
}

bool faceoffside(const cube &c, int o)
{
    uint w = c.facewords[dimension(o)];
    // True when no corner touches the node's side. With depths from 0 to 8, an end has its top bit
    // set only at 8, and 8 - start has it set only at start 0; no nibble borrows from the next.
    return dimcoord(o) ? (w & 0x80808080) == 0 : ((0x88888888u - w) & 0x08080808) == 0;
}

bool facecollapsed(const cube &c, int o)
{
    ivec3 v[4];
    facecorners(c, o, v);
    return cornerscollapsed(v);
}

static inline bool edgeflat(uchar e) { return edgestart(e) == edgeend(e); }

bool facehasarea(const cube &c, int o)
{
    // A face that is not flat counts as having area without further tests. A flat one has shrunk
    // to a line or point when both parallel edges of a pair have zero length; a single such edge
    // still leaves a triangle.
    if(!faceisflat(c, o)) return true;
    const uchar *fe = faceedges[o];
    if(edgeflat(c.edgebytes[fe[0]]) && edgeflat(c.edgebytes[fe[1]])) return false;
    if(edgeflat(c.edgebytes[fe[2]]) && edgeflat(c.edgebytes[fe[3]])) return false;
    return true;
}

// When a face on the node's side has shrunk to a line at one end of a crossing axis, the opposite
// face of that axis reaches over to it and is returned instead. For orientation 5, edges 2 and 3
// both at 0x88 give orientation 0.
int effectiveorient(const cube &c, int o)
{
    if(!faceonside(c, o)) return o;
    for(int pair = 0; pair < 4; pair += 2)
    {
        int ea = faceedges[o][pair], eb = faceedges[o][pair + 1], e = ea >> 2;
        uchar a = c.edgebytes[ea], b = c.edgebytes[eb];
        if(a == 0x88 && b == 0x88) return 2 * e;
        if(a == 0x00 && b == 0x00) return 2 * e + 1;
    }
    return o;
}

uint faceedgeword(const cube &c, int o)
{
    const uchar *fe = faceedges[o];
    return c.edgebytes[fe[0]] | (uint(c.edgebytes[fe[1]]) << 8) | (uint(c.edgebytes[fe[2]]) << 16) | (uint(c.edgebytes[fe[3]]) << 24);
}

void emptyifflat(uint w, cube &c)
{
    // Equal start and end nibbles on all four edges mean no thickness along that axis, so the node
    // becomes empty. A word of 0x33443344 does this, 0x83443344 does not.
    if(((w >> 4) & 0x0F0F0F0F) == (w & 0x0F0F0F0F)) emptyfaces(c);
}
