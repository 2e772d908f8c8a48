// Shared vertex buffers without buffer objects: client copies with made-up
// identifiers, one buffer per flush, use counts, console report and copies.
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/view/varecordsimpl.h"
#include "engine/script/script.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct clientbuffers : ::testing::Test
{
    int savedsize = 0;
    void SetUp() override
    {
        ASSERT_FALSE(usingbufferobjects());
        savedsize = vbosize;
        flushvbo();
    }
    void TearDown() override
    {
        flushvbo();
        while(!allarrays.empty()) freevertexarray(allarrays.last(), false);
        toparrays.clear();
        vbosize = savedsize;
        printvbo = 0;
    }
};

// A record with verts vertices (bytes 0, 1, 2, ...) and tris triangles,
// added as the region build adds one: flush test, then its data.
vertexarray *addrecord(int verts, int tris, int sky = 0)
{
    vertexarray *va = newvarecord();
    va->verts = verts;
    va->tris = tris;
    va->sky = sky;
    checkvboflush(verts, tris * 3, sky);
    va->vertbase = ushort(vbocount(VBO_VERTICES));
    va->indexstore = uintptr_t(vbocount(VBO_INDICES) * 2);
    va->skystore = uintptr_t(vbocount(VBO_SKYINDICES) * 2);
    uchar *v = reservevbodata(va, VBO_VERTICES, verts, 32);
    for(int i = 0; i < verts * 32; i++) v[i] = uchar(i * 7 + verts);
    if(tris)
    {
        ushort *idx = reinterpret_cast<ushort *>(reservevbodata(va, VBO_INDICES, tris * 3, 2));
        for(int i = 0; i < tris * 3; i++) idx[i] = ushort(va->vertbase + i % verts);
    }
    if(sky)
    {
        ushort *idx = reinterpret_cast<ushort *>(reservevbodata(va, VBO_SKYINDICES, sky, 2));
        for(int i = 0; i < sky; i++) idx[i] = ushort(va->vertbase);
    }
    return va;
}
}

TEST_F(clientbuffers, sizezerogivesonebufferperrecord)
{
    vbosize = 0;
    vertexarray *a = addrecord(4, 2);
    EXPECT_EQ(a->vertbuffer, 0u); // the first record flushes nothing
    vertexarray *b = addrecord(3, 1);
    EXPECT_NE(a->vertbuffer, 0u);
    EXPECT_EQ(b->vertbuffer, 0u);
    EXPECT_EQ(b->vertbase, 0);
    flushvbo();
    EXPECT_NE(b->vertbuffer, a->vertbuffer);
    EXPECT_NE(b->indexbuffer, a->indexbuffer);
    EXPECT_EQ(vbouses(a->vertbuffer), 1);
    EXPECT_EQ(vbouses(b->vertbuffer), 1);
    // Pseudo identifiers are handed out in order and never reused.
    EXPECT_GT(b->vertbuffer, a->vertbuffer);
    uint old = b->vertbuffer;
    freevertexarray(b, false);
    vertexarray *c = addrecord(2, 1);
    flushvbo();
    EXPECT_GT(c->vertbuffer, old);
}

TEST_F(clientbuffers, sharingandlimits)
{
    vbosize = 10;
    vertexarray *a = addrecord(4, 2), *b = addrecord(5, 1);
    EXPECT_EQ(b->vertbase, 4);
    EXPECT_EQ(b->indexstore, uintptr_t(12));
    // A record above vbosize gets a buffer of its own.
    vertexarray *big = addrecord(30, 1);
    EXPECT_EQ(a->vertbuffer, b->vertbuffer);
    EXPECT_NE(a->vertbuffer, 0u);
    EXPECT_EQ(vbouses(a->vertbuffer), 2);
    EXPECT_EQ(big->vertbase, 0);
    vertexarray *next = addrecord(1, 1);
    EXPECT_NE(big->vertbuffer, 0u);
    EXPECT_EQ(vbouses(big->vertbuffer), 1);
    EXPECT_EQ(next->vertbase, 0);

    // Indices: 65535 is the limit of one index buffer.
    flushvbo();
    vbosize = 65536;
    vertexarray *i1 = addrecord(3, 21845);   // 65535 indices
    vertexarray *i2 = addrecord(3, 1);
    EXPECT_NE(i1->indexbuffer, 0u);
    EXPECT_EQ(i2->indexstore, uintptr_t(0));
    flushvbo();
    vertexarray *s1 = addrecord(3, 0, 65530), *s2 = addrecord(3, 0, 6);
    EXPECT_NE(s1->skybuffer, 0u);
    EXPECT_EQ(s1->indexbuffer, 0u); // no indices: no index buffer
    EXPECT_EQ(s2->skystore, uintptr_t(0));
}

TEST_F(clientbuffers, releasedeletesonce)
{
    vbosize = 100;
    vertexarray *a = addrecord(4, 2), *b = addrecord(4, 2), *c = addrecord(4, 2);
    flushvbo();
    uint id = a->vertbuffer;
    ASSERT_EQ(vbouses(id), 3);
    releasevbo(id);
    releasevbo(id);
    EXPECT_EQ(vbouses(id), 1);
    releasevbo(id);
    EXPECT_EQ(vbouses(id), 0);
    releasevbo(id); // no longer registered: ignored
    releasevbo(0);
    EXPECT_EQ(vbouses(id), 0);
    // The records' own releases find nothing more to drop.
    a->vertbuffer = b->vertbuffer = c->vertbuffer = 0;
    uint indices = a->indexbuffer;
    freevertexarray(a, false);
    freevertexarray(b, false);
    EXPECT_EQ(vbouses(indices), 1);
    freevertexarray(c, false);
    EXPECT_EQ(vbouses(indices), 0);
}

TEST_F(clientbuffers, printvboreports)
{
    printvbo = 1;
    vertexarray *a = addrecord(4, 2);
    (void)a;
    addrecord(2, 1);
    clearconsole();
    flushvbo();
    ASSERT_GE(numconsolelines(), 2);
    std::string first = getconsoleline(numconsolelines() - 1).text;
    EXPECT_EQ(first, "vbo " + std::to_string(allarrays[allarrays.length() - 2]->vertbuffer) + ": type 0, size 192, 2 uses");
    EXPECT_EQ(getconsoleline(numconsolelines() - 1).type, CON_DEBUG);
    std::string second = getconsoleline(numconsolelines() - 2).text;
    EXPECT_NE(second.find(": type 1, size 18, 2 uses"), std::string::npos) << second;
    clearconsole();
}

TEST_F(clientbuffers, clientcopiesandcopyvadata)
{
    vbosize = 100;
    vertexarray *a = addrecord(4, 2), *b = addrecord(5, 3);
    ushort *indices = nullptr;
    uchar *vertices = nullptr;
    EXPECT_FALSE(copyvadata(b, indices, vertices)); // not flushed yet: no buffers
    flushvbo();
    // The stores are addresses inside the client copy; vertbase picks the first vertex.
    EXPECT_EQ(b->vertstore, a->vertstore);
    const uchar *first = reinterpret_cast<const uchar *>(b->vertstore) + b->vertbase * 32;
    EXPECT_EQ(first[0], uchar(5));
    ASSERT_TRUE(copyvadata(b, indices, vertices));
    for(int i = 0; i < b->verts * 32; i++) ASSERT_EQ(vertices[i], uchar(i * 7 + 5)) << i;
    for(int i = 0; i < b->tris * 3; i++) EXPECT_EQ(indices[i], ushort(4 + i % 5));
    free(indices);
    free(vertices);
    // A record freed before the flush no longer waits for an identifier.
    vertexarray *gone = addrecord(3, 1);
    freevertexarray(gone, false);
    vertexarray *kept = addrecord(3, 1);
    flushvbo();
    EXPECT_EQ(vbouses(kept->vertbuffer), 1);
}

// A released copy's block goes to the next copy of about its size (a
// rebuild releases every buffer, then makes as many again), never to one
// much smaller, and never while a record still uses it.
TEST_F(clientbuffers, releasedcopiesservethenextbuild)
{
    vbosize = 1000;
    vertexarray *a = addrecord(600, 4);
    flushvbo();
    vertexarray *b = addrecord(600, 4);
    flushvbo();
    uintptr_t astore = a->vertstore;
    freevertexarray(a, false);
    vertexarray *small = addrecord(8, 2);
    flushvbo();
    EXPECT_NE(small->vertstore, astore);
    vertexarray *c = addrecord(560, 4);
    flushvbo();
    EXPECT_EQ(c->vertstore, astore);
    ushort *indices = nullptr;
    uchar *vertices = nullptr;
    ASSERT_TRUE(copyvadata(b, indices, vertices));
    for(int i = 0; i < b->verts * 32; i++) ASSERT_EQ(vertices[i], uchar(i * 7 + 600)) << i;
    free(indices);
    free(vertices);
    ASSERT_TRUE(copyvadata(c, indices, vertices));
    for(int i = 0; i < c->verts * 32; i++) ASSERT_EQ(vertices[i], uchar(i * 7 + 560)) << i;
    free(indices);
    free(vertices);
    freevertexarray(c, false);
    trimvbospares();
    vertexarray *d = addrecord(600, 4);
    flushvbo();
    EXPECT_EQ(vbouses(d->vertbuffer), 1);
}
