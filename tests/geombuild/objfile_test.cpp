// The mesh export of a generated world, read back by a separate parser
// (objcheck.py): one face per opaque triangle of the records, every index in
// range. Once from client-memory buffers, once from GL buffer objects.
#include "glwindow.h"
#include "terraingen.h"

#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{
struct objfile : ::testing::Test
{
    std::string home;

    void SetUp() override
    {
        char tmpl[] = "/tmp/qmobjfileXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home = tmpl;
        ASSERT_TRUE(setuserdir(home.c_str()));
    }
    void TearDown() override
    {
        freechildren(octreeroot); // frees the records with the tree
        octreeroot = newchildren(FACE_EMPTY, 0);
        clearsearchdirs();
        std::string cmd = "rm -rf '" + home + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    void exportandcheck(bool buffers)
    {
        terrainsetup s;
        s.scale = 9;
        s.width = s.depth = 256;
        s.cell = 4;
        s.seed = 99;
        terraingen gen;
        gen.build(s);
        rebuildgeometry(false);
        int opaque = 0;
        for(const vertexarray *va : allarrays)
        {
            opaque += va->tris;
            if(va->verts) { EXPECT_NE(va->vertbuffer, 0u); }
        }
        ASSERT_GT(opaque, 1000);
        EXPECT_EQ(usingbufferobjects(), buffers);
        evalint("writeobj terrain");
        std::string cmd = std::string("python3 '") + QM_SOURCE_DIR + "/tests/geombuild/objcheck.py' '" + home + "/terrain.obj' " +
                          std::to_string(opaque);
        EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
    }
};
} // namespace

TEST_F(objfile, ClientMemoryExportReadsBack)
{
    bool saved = glcaps.vertexbuffers;
    glcaps.vertexbuffers = false;
    exportandcheck(false);
    glcaps.vertexbuffers = saved;
}

TEST_F(objfile, BufferObjectExportReadsBack)
{
    NEEDGL();
    startgl(1, 1);
    if(!glcaps.vertexbuffers) GTEST_SKIP() << "no buffer objects";
    exportandcheck(true);
}
