// The vertex builder: interleaved vertices appended to one shared buffer and
// drawn with a single array call. It remembers the client arrays it turned on
// and the pointers of the last draw, so repeated batches with one layout cost
// one draw call and no state changes.
#include "engine/gl/gl.h"

// Turns a vertex layout and a run of bytes into one glDrawArrays call, with all state held in the
// shared vertexbuilder. A caller sets the primitive and declares the attributes, position first,
// since that starts a new layout; the vertex bytes gather in its data buffer. drawvertices then
// compares this layout with the last one drawn, sends GL just the differences and empties the
// buffer. The enabled mask has to match GL's real client state, because arrays are switched on or
// off by what it says.
vertexbuilderstate vertexbuilder;

int gltypebytes(GLenum type)
{
    switch(type)
    {
        case GL_BYTE: case GL_UNSIGNED_BYTE: return 1;
        case GL_SHORT: case GL_UNSIGNED_SHORT: return 2;
        case GL_INT: case GL_UNSIGNED_INT: case GL_FLOAT: return 4;
        case GL_DOUBLE: return 8;
        default: return 0;
    }
}

// Makes no GL calls: it just forgets what was set, so GL's arrays must really be off at this
// point. With the last stride at 0 and no last buffer, the next draw sets every pointer again.
void resetvertexbuilder()
{
    vertexbuilderstate &vb = vertexbuilder;
    vb.enabled = 0;
    vb.lastnumattribs = vb.lastmask = vb.laststride = 0;
    vb.lastbuf = nullptr;
}

void beginvertices(GLenum primitive) { vertexbuilder.primitive = primitive; }

// Offsets follow the order of the calls. Position as 3 floats gets offset 0 and stride 12; a
// colour of 4 unsigned bytes then gets offset 12 and makes the stride 16.
void defvertexattrib(int kind, int size, GLenum type)
{
    vertexbuilderstate &vb = vertexbuilder;
    if(kind == VATTRIB_POSITION) vb.attribmask = vb.numattribs = vb.stride = 0;
    if(vb.numattribs >= vertexbuilderstate::MAXATTRIBS) return;
    vertexattrib &a = vb.attribs[vb.numattribs++];
    a.kind = kind;
    a.size = size;
    a.type = type;
    a.bytes = size * gltypebytes(type);
    a.offset = vb.stride;
    vb.stride += a.bytes;
    vb.attribmask |= kind;
    vb.changed = true;
}

static void clientarray(int kind, bool on)
{
    GLenum array = 0;
    switch(kind)
    {
        case VATTRIB_POSITION: array = GL_VERTEX_ARRAY; break;
        case VATTRIB_COLOR: array = GL_COLOR_ARRAY; break;
        case VATTRIB_NORMAL: array = GL_NORMAL_ARRAY; break;
        case VATTRIB_TEXCOORD0: case VATTRIB_TEXCOORD1: array = GL_TEXTURE_COORD_ARRAY; break;
        default: return;
    }
    bool unit1 = kind == VATTRIB_TEXCOORD1 && glClientActiveTextureARB_;
    if(unit1) glClientActiveTextureARB_(GL_TEXTURE1_ARB);
    if(on) glEnableClientState(array);
    else glDisableClientState(array);
    // Back to unit 0, which the first texture coordinate set relies on without selecting it.
    if(unit1) glClientActiveTextureARB_(GL_TEXTURE0_ARB);
    glstatecalls++;
}

static void setpointer(const vertexattrib &a, const uchar *buf, int stride)
{
    const uchar *p = buf + a.offset;
    switch(a.kind)
    {
        case VATTRIB_POSITION: glVertexPointer(a.size, a.type, stride, p); break;
        case VATTRIB_COLOR: glColorPointer(a.size, a.type, stride, p); break;
        case VATTRIB_NORMAL: glNormalPointer(a.type, stride, p); break;
        case VATTRIB_TEXCOORD0: glTexCoordPointer(a.size, a.type, stride, p); break;
        case VATTRIB_TEXCOORD1:
            if(!glClientActiveTextureARB_) return;
            glClientActiveTextureARB_(GL_TEXTURE1_ARB);
            glTexCoordPointer(a.size, a.type, stride, p);
            glClientActiveTextureARB_(GL_TEXTURE0_ARB);
            break;
        default: return;
    }
    glstatecalls++;
}

static bool sameattrib(const vertexattrib &a, const vertexattrib &b)
{
    return a.kind == b.kind && a.size == b.size && a.type == b.type && a.offset == b.offset;
}

int drawvertices()
{
    vertexbuilderstate &vb = vertexbuilder;
    if(!vb.data.count || vb.stride <= 0) return 0;
    const uchar *buf = vb.data.data;
    bool samelayout = vb.numattribs == vb.lastnumattribs && vb.stride == vb.laststride && buf == vb.lastbuf;
    if(!samelayout || vb.changed)
    {
        bool compare = samelayout;
        // Must run before lastattribs is overwritten below. An array left on that this layout
        // lacks would still be read by the draw, through its old pointer.
        for(int i = 0; i < vb.lastnumattribs; i++)
        {
            int kind = vb.lastattribs[i].kind;
            if(vb.enabled & kind && vb.lastmask & kind && !(vb.attribmask & kind))
            {
                clientarray(kind, false);
                vb.enabled &= ~kind;
            }
        }
        for(int i = 0; i < vb.numattribs; i++)
        {
            const vertexattrib &a = vb.attribs[i];
            // An array turned off since (disablevertexattribs) needs turning on
            // and its pointer again, even when the layout is the same.
            if(compare && sameattrib(a, vb.lastattribs[i]) && vb.enabled & a.kind) continue;
            if(!(vb.enabled & a.kind)) clientarray(a.kind, true);
            setpointer(a, buf, vb.stride);
            vb.enabled |= a.kind;
            vb.lastattribs[i] = a;
        }
        vb.lastbuf = buf;
        vb.lastnumattribs = vb.numattribs;
        vb.lastmask = vb.attribmask;
        vb.laststride = vb.stride;
        vb.changed = false;
    }
    // The stride is in bytes, so 64 bytes at stride 16 draw 4 vertices; an incomplete last vertex
    // is dropped by the division.
    int count = vb.data.count / vb.stride;
    glDrawArrays(vb.primitive, 0, count);
    glstatecalls++;
    vb.data.count = 0;
    return count;
}

// Keeps the last layout; the cleared enabled bits alone make the next draw set its arrays up
// again.
void disablevertexattribs()
{
    vertexbuilderstate &vb = vertexbuilder;
    for(int kind = VATTRIB_POSITION; kind <= VATTRIB_TEXCOORD1; kind <<= 1) if(vb.enabled & kind) clientarray(kind, false);
    vb.enabled = 0;
}
