/*
 * Builds small stand-alone geometry records, slots and shaders that the batch and world-shader
 * tests draw with real GL calls. A worldrecords object fills one vertex buffer and one index
 * buffer when it is made, and add then carves records out of them, one index block per set. The
 * sets name slots by the index makeslot returns, and those slots carry shaders from colourshader,
 * so a pixel's colour tells which shader drew it. begindrawing prepares GL and zeroes the counters
 * before a draw, and enddrawing undoes the bindings.
 */
#include "worldrecords.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"

#include <cstdio>

// A block is two quads of 6 indices. The index buffer has 64 blocks, so the sets added to one
// worldrecords object must not exceed 64 in total.
enum { BLOCKINDICES = 12, MAXBLOCKS = 64 };

worldrecords::worldrecords()
{
    // Left quad x -1..-0.1, right quad x 0.1..1, full height.
    static const float corners[8][2] = { { -1, -1 }, { -0.1f, -1 }, { -0.1f, 1 }, { -1, 1 },
                                         { 0.1f, -1 }, { 1, -1 }, { 1, 1 }, { 0.1f, 1 } };
    worldvertex verts[8] = {};
    for(int i = 0; i < 8; i++) verts[i].pos = vec3(corners[i][0], corners[i][1], 0);
    static const ushort quads[BLOCKINDICES] = { 0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7 };
    std::vector<ushort> indices;
    // All blocks hold the same indices, so sets draw the same two quads while having index ranges
    // of their own, as neighbouring sets in a record need.
    for(int b = 0; b < MAXBLOCKS; b++) indices.insert(indices.end(), quads, quads + BLOCKINDICES);
    glGenBuffersARB_(1, &vbo);
    glBindBufferARB_(GL_ARRAY_BUFFER_ARB, vbo);
    glBufferDataARB_(GL_ARRAY_BUFFER_ARB, sizeof(verts), verts, GL_STATIC_DRAW_ARB);
    glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
    glGenBuffersARB_(1, &ibo);
    glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, ibo);
    glBufferDataARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, indices.size() * sizeof(ushort), indices.data(), GL_STATIC_DRAW_ARB);
    glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

worldrecords::~worldrecords()
{
    glDeleteBuffersARB_(1, &vbo);
    glDeleteBuffersARB_(1, &ibo);
}

vertexarray *worldrecords::add(const std::vector<setspec> &specs)
{
    records.emplace_back(new vertexarray);
    vertexarray *va = records.back().get();
    // The records and set arrays are separate heap blocks owned by the object. The vectors may
    // grow without moving them, so pointers handed out earlier stay valid until the object is
    // destroyed.
    sets.emplace_back(new texbatch[specs.size()]);
    texbatch *list = sets.back().get();
    va->vertbuffer = vbo;
    va->indexbuffer = ibo;
    va->vertstore = 0;
    // A byte offset into the index buffer: with nextblock at 2 it is 2 * 12 * 2 = 48.
    va->indexstore = uintptr_t(nextblock) * BLOCKINDICES * sizeof(ushort);
    va->lowvert = 0;
    va->highvert = 7;
    va->batchlist = list;
    va->numbatches = int(specs.size());
    va->verts = 8;
    va->viewclass = VFC_INSIDE;
    va->o = ivec3(0, 0, 0);
    va->size = 16;
    va->geomlow = ivec3(0, 0, 0);
    va->geomhigh = ivec3(16, 16, 16);
    for(size_t i = 0; i < specs.size(); i++)
    {
        texbatch &es = list[i];
        es = texbatch();
        es.texture = ushort(specs[i].texture);
        es.lmid = ushort(specs[i].lmid);
        es.envmap = ushort(specs[i].envmap);
        es.dim = 3;
        es.layer = LAYER_TOP;
        // The lengths are running ends, not sizes: a split set has 6 and 12, so list 1 is the 6
        // indices in between, and an unsplit set has 12 and 12, which leaves list 1 empty.
        es.length[0] = specs[i].shadowfacing ? 6 : BLOCKINDICES;
        es.length[1] = BLOCKINDICES;
        es.lowvert[0] = 0;
        es.highvert[0] = specs[i].shadowfacing ? 3 : 7;
        // For an empty list the low bound is above the high one, 65535 and 0, so taking the
        // minimum and maximum with another range leaves that range as it was.
        es.lowvert[1] = specs[i].shadowfacing ? 4 : 65535;
        es.highvert[1] = specs[i].shadowfacing ? 7 : 0;
        va->tris += BLOCKINDICES / 3;
        nextblock++;
    }
    return va;
}

int makeslot(shaderdef *sh)
{
    slot *s = new slot(slots.length());
    slots.add(s);
    // The index is read before the variant is added, so it equals the position the variant gets in
    // vslots.
    vslot *vs = new vslot(s, vslots.length());
    vslots.add(vs);
    s->variants = vs;
    s->shader = sh;
    s->loaded = true;
    vs->linked = true;
    return vs->index;
}

shaderdef *colourshader(const char *name, uint rgb, shaderdef *parent, int row)
{
    static const char vs[] = "void main(void)\n{\n    gl_Position = ftransform();\n}\n";
    char ps[256];
    snprintf(ps, sizeof(ps), "void main(void)\n{\n    gl_FragColor = vec4(%.3f, %.3f, %.3f, 1.0);\n}\n",
             ((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f);
    return defineshader(SHADER_GLSL, name, vs, ps, parent, row);
}

void begindrawing()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    resetframestats();
    visibletris = visibleverts = 0;
}

void enddrawing()
{
    glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    glEnable(GL_DEPTH_TEST);
}

bool closecolour(uint got, uint want)
{
    // Channels may differ by 2 to allow for rounding in the framebuffer; a difference of 3 fails.
    // Bits above the low 24 are ignored.
    for(int shift = 0; shift < 24; shift += 8)
        if(abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 2) return false;
    return true;
}
