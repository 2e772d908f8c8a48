// Shared vertex buffers: the region build appends each record's vertices,
// triangle indices and sky indices to three accumulators; a flush turns an
// accumulator into one buffer that all waiting records point into. A small
// registry counts each buffer's users and deletes it with the last one.
// Without buffer objects the buffers are client copies with made-up
// identifiers, and records point into the copies.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/world/world.h"
#include "engine/view/varecordsimpl.h"
#include "engine/script/script.h"

INTVARFN(vbosize, 0, 1 << 14, 1 << 16, 0, { rebuildgeometry(false); });
INTVAR(printvbo, 0, 0, 1);

namespace
{
    struct accumulator
    {
        bytevector data;
        growarray<vertexarray *> waiting;
        int count = 0;
    };
    accumulator accums[NUMVBOTYPES];

    struct bufferinfo
    {
        int uses = 0;
        uchar *copy = nullptr;   // the client copy, without buffer objects
        size_t capacity = 0;     // its block's bytes
    };
    chaintable<uint, bufferinfo> buffers(1024);

    uint nextpseudoid = 0;       // never reused while the program runs

    // Blocks of released client copies, kept for the copies of the build
    // that follows: a rebuild releases every buffer and then makes as many
    // again, and fresh memory costs a page fault for each of its pages.
    // What a build does not take back is freed when it ends.
    struct spareblock
    {
        uchar *data;
        size_t capacity;
    };
    growarray<spareblock> spares;

    struct bufferlist
    {
        // Client copies that are still registered when the program ends.
        ~bufferlist()
        {
            buffers.each([](uint, bufferinfo &b) { free(b.copy); b.copy = nullptr; });
            trimvbospares();
        }
    } freeatexit;
}

// A block for a client copy of size bytes: the smallest spare that holds it
// without wasting more than a quarter, else a new one in whole pages.
static uchar *takecopyblock(size_t size, size_t &capacity)
{
    int best = -1;
    for(int i = 0; i < spares.length(); i++)
    {
        size_t c = spares[i].capacity;
        if(c >= size && c <= size + size / 4 + 4096 && (best < 0 || c < spares[best].capacity)) best = i;
    }
    if(best >= 0)
    {
        spareblock b = spares[best];
        spares[best] = spares.last();
        spares.drop();
        capacity = b.capacity;
        return b.data;
    }
    capacity = (size + 4095) & ~size_t(4095);
    return static_cast<uchar *>(checkedalloc(capacity));
}

void trimvbospares()
{
    for(const spareblock &b : spares) free(b.data);
    spares.setsize(0);
}

bool usingbufferobjects() { return glcaps.vertexbuffers; }

static GLenum buffertarget(int type) { return type == VBO_VERTICES ? GL_ARRAY_BUFFER_ARB : GL_ELEMENT_ARRAY_BUFFER_ARB; }

uchar *reservevbodata(vertexarray *va, int type, int n, int elemsize)
{
    accumulator &a = accums[type];
    a.waiting.add(va);
    a.count += n;
    // The caller writes all of it: the room is not zeroed first.
    int bytes = n * elemsize;
    a.data.reserve(a.data.length() + bytes);
    uchar *room = a.data.data + a.data.length();
    a.data.count += bytes;
    return room;
}

int vbocount(int type) { return accums[type].count; }

void checkvboflush(int verts, int indices, int skyindices)
{
    if(accums[VBO_VERTICES].count + verts > vbosize || accums[VBO_INDICES].count + indices > 65535 ||
       accums[VBO_SKYINDICES].count + skyindices > 65535)
        flushvbo();
}

void forgetvbowaiting(vertexarray *va)
{
    for(accumulator &a : accums)
        for(int i = a.waiting.length() - 1; i >= 0; i--) if(a.waiting[i] == va) a.waiting.remove(i);
}

static void makevbo(int type, const uchar *bytes, int size, vertexarray **records, int n)
{
    uint id = 0;
    uchar *copy = nullptr;
    size_t capacity = 0;
    if(usingbufferobjects())
    {
        GLuint name = 0;
        glGenBuffersARB_(1, &name);
        glBindBufferARB_(buffertarget(type), name);
        glBufferDataARB_(buffertarget(type), size, bytes, GL_STATIC_DRAW_ARB);
        glBindBufferARB_(buffertarget(type), 0);
        id = name;
    }
    else
    {
        id = ++nextpseudoid;
        copy = takecopyblock(size_t(size), capacity);
        memcpy(copy, bytes, size);
    }
    bufferinfo &b = buffers[id];
    b.uses = n;
    b.copy = copy;
    b.capacity = capacity;
    if(printvbo) consoleprint(CON_DEBUG, "vbo %d: type %d, size %d, %d uses", int(id), type, size, n);
    for(int i = 0; i < n; i++)
    {
        vertexarray *va = records[i];
        switch(type)
        {
            case VBO_VERTICES: va->vertbuffer = id; va->vertstore += uintptr_t(copy); break;
            case VBO_INDICES: va->indexbuffer = id; va->indexstore += uintptr_t(copy); break;
            case VBO_SKYINDICES: va->skybuffer = id; va->skystore += uintptr_t(copy); break;
        }
    }
}

void flushvbo(int type)
{
    if(type < 0)
    {
        for(int t = 0; t < NUMVBOTYPES; t++) flushvbo(t);
        return;
    }
    accumulator &a = accums[type];
    if(a.data.empty()) return;
    makevbo(type, a.data.data, a.data.length(), a.waiting.data, a.waiting.length());
    a.data.clear();
    a.waiting.clear();
    a.count = 0;
}

void releasevbo(uint id)
{
    bufferinfo *b = buffers.find(id);
    if(!b || b->uses <= 0) return;
    if(--b->uses > 0) return;
    if(b->copy)
    {
        spareblock &spare = spares.add();
        spare.data = b->copy;
        spare.capacity = b->capacity;
    }
    else if(usingbufferobjects())
    {
        GLuint name = id;
        glDeleteBuffersARB_(1, &name);
    }
    buffers.remove(id);
}

int vbouses(uint id)
{
    bufferinfo *b = buffers.find(id);
    return b ? b->uses : 0;
}

bool copyvadata(vertexarray *va, ushort *&indices, uchar *&vertices)
{
    indices = nullptr;
    vertices = nullptr;
    if(!va->vertbuffer || !va->indexbuffer) return false;
    size_t indexbytes = size_t(va->tris) * 3 * sizeof(ushort), vertexbytes = size_t(va->verts) * 32;
    indices = static_cast<ushort *>(checkedalloc(indexbytes ? indexbytes : 1));
    vertices = static_cast<uchar *>(checkedalloc(vertexbytes ? vertexbytes : 1));
    size_t vertexoffset = size_t(va->vertbase) * 32;
    bufferinfo *ib = buffers.find(va->indexbuffer), *vb = buffers.find(va->vertbuffer);
    if(ib && ib->copy && vb && vb->copy)
    {
        // Without buffer objects the stores are addresses inside the copies.
        memcpy(indices, reinterpret_cast<const void *>(va->indexstore), indexbytes);
        memcpy(vertices, reinterpret_cast<const uchar *>(va->vertstore) + vertexoffset, vertexbytes);
    }
    else
    {
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, va->indexbuffer);
        glGetBufferSubDataARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, GLintptrARB(va->indexstore), GLsizeiptrARB(indexbytes), indices);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, va->vertbuffer);
        glGetBufferSubDataARB_(GL_ARRAY_BUFFER_ARB, GLintptrARB(vertexoffset), GLsizeiptrARB(vertexbytes), vertices);
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
    }
    return true;
}
