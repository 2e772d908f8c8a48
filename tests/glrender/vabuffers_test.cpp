// Shared vertex buffers as GL buffer objects: uploads that read back the
// same bytes as the client copies, one deletion after the last use, and the
// console report.
#include "glwindow.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/view/varecordsimpl.h"

#include <vector>

namespace
{
// Keeps the records and counters of an earlier world apart from those a test adds. TearDown frees
// just the records that are not in the saved list, then puts the counters and buffer size back.
struct vabuffers : ::testing::Test
{
    int savedsize = 0, savedverts = 0, savedtris = 0;
    // The records of the world an earlier test left: its tree still points
    // at them, so they stay.
    growarray<vertexarray *> world;
    void SetUp() override
    {
        NEEDGL();
        startgl(-1, -1);
        ASSERT_TRUE(glcaps.vertexbuffers);
        savedsize = vbosize;
        // Empties the accumulators, so the offsets a test computes start from 0.
        flushvbo();
        world = allarrays;
        savedverts = worldverts;
        savedtris = worldtris;
    }
    void TearDown() override
    {
        flushvbo();
        // Runs backwards so that an entry leaving the list while it is freed does not make the
        // loop skip another.
        for(int i = allarrays.length() - 1; i >= 0; i--)
            if(world.find(allarrays[i]) < 0) freevertexarray(allarrays[i], false);
        worldverts = savedverts;
        worldtris = savedtris;
        vbosize = savedsize;
        printvbo = 0;
    }
};

// Two records' worth of vertices and triangle indices in the accumulators.
void addrecords(vertexarray *out[2])
{
    // The records have 3 and 4 vertices and 1 and 2 triangles: together 7 * 32 = 224 bytes of
    // vertices and 9 * 2 = 18 bytes of indices.
    for(int r = 0; r < 2; r++)
    {
        vertexarray *va = newvarecord();
        va->verts = 3 + r;
        va->tris = 1 + r;
        // Must come before the offsets are taken: a flush after that would empty the accumulators
        // and leave the offsets pointing at the wrong place.
        checkvboflush(va->verts, va->tris * 3, 0);
        va->vertbase = ushort(vbocount(VBO_VERTICES));
        // A byte offset, while vertbase counts vertices: the second record gets 6 here and 3
        // there.
        va->indexstore = uintptr_t(vbocount(VBO_INDICES) * 2);
        uchar *v = reservevbodata(va, VBO_VERTICES, va->verts, 32);
        for(int i = 0; i < va->verts * 32; i++) v[i] = uchar(i * 13 + r);
        ushort *idx = reinterpret_cast<ushort *>(reservevbodata(va, VBO_INDICES, va->tris * 3, 2));
        // Indices count from the start of the shared buffer, not of the record, so the second
        // record holds 3, 4, 5, 6, 3, 4.
        for(int i = 0; i < va->tris * 3; i++) idx[i] = ushort(va->vertbase + i % va->verts);
        out[r] = va;
    }
    flushvbo();
}
}

TEST_F(vabuffers, copiesmatchclientcopies)
{
    // Large enough for both records to end up in the same buffer, which the checks on vertbuffer
    // depend on.
    vbosize = 100;
    std::vector<uchar> bytes[2][2];
    for(int pass = 0; pass < 2; pass++)
    {
        // Pass 0 with buffer objects, pass 1 with client copies.
        glcaps.vertexbuffers = pass == 0;
        vertexarray *va[2];
        addrecords(va);
        EXPECT_EQ(va[0]->vertbuffer, va[1]->vertbuffer);
        if(pass == 0)
        {
            EXPECT_TRUE(glIsBuffer(va[0]->vertbuffer));
            EXPECT_EQ(va[1]->vertstore, uintptr_t(0)); // offsets into the buffer
        }
        for(int r = 0; r < 2; r++)
        {
            ushort *indices = nullptr;
            uchar *vertices = nullptr;
            // Hands back two allocations that the caller must free: 32 bytes per vertex and 6 per
            // triangle.
            ASSERT_TRUE(copyvadata(va[r], indices, vertices));
            bytes[pass][r].assign(vertices, vertices + va[r]->verts * 32);
            std::vector<uchar> idx(reinterpret_cast<uchar *>(indices), reinterpret_cast<uchar *>(indices) + va[r]->tris * 6);
            bytes[pass][r].insert(bytes[pass][r].end(), idx.begin(), idx.end());
            free(indices);
            free(vertices);
        }
        freevertexarray(va[0], false);
        freevertexarray(va[1], false);
    }
    // The fixture does not save this flag, and its SetUp requires it to be on.
    glcaps.vertexbuffers = true;
    for(int r = 0; r < 2; r++) EXPECT_EQ(bytes[0][r], bytes[1][r]) << r;
    // Two equal but wrong copies would pass the loop above. The second record's pattern starts at
    // 0 * 13 + 1, so its first byte must be 1.
    EXPECT_EQ(bytes[0][1][0], uchar(1));
}

TEST_F(vabuffers, deletedwithlastuse)
{
    vbosize = 100;
    printvbo = 1;
    int mark = consolemark();
    vertexarray *va[2];
    addrecords(va);
    // Kept aside because the records are gone by the time the buffers are checked.
    uint vertices = va[0]->vertbuffer, indices = va[0]->indexbuffer;
    std::string lines = consolesince(mark);
    EXPECT_NE(lines.find("vbo " + std::to_string(vertices) + ": type 0, size 224, 2 uses"), std::string::npos) << lines;
    EXPECT_NE(lines.find("vbo " + std::to_string(indices) + ": type 1, size 18, 2 uses"), std::string::npos) << lines;
    // Drops the uses from 2 to 1, so the buffer must survive; freeing the second record removes
    // the last use and deletes both buffers.
    freevertexarray(va[0], false);
    EXPECT_TRUE(glIsBuffer(vertices));
    freevertexarray(va[1], false);
    EXPECT_FALSE(glIsBuffer(vertices));
    EXPECT_FALSE(glIsBuffer(indices));
    EXPECT_EQ(vbouses(vertices), 0);
}
