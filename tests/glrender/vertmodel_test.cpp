// Vertex models in a real GL context: merged static vertices, the cache of
// animation states, layout changes, the animation flags that skip drawing
// or skins, and a generated md3 cube drawn with and without buffer objects.
#include "glwindow.h"
#include "engine/light/light.h"
#include "engine/model/modelimpl.h"
#include "engine/model/vertmodel.h"
#include "engine/platform/platform.h"
#include "tests/model/tempworkdir.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{
const char *NOVBO = "GL_ARB_vertex_buffer_object";

// A group of the frames with one mesh; vertex i of frame f sits at
// (i + 10 f, 0, 0) unless the caller moves it.
struct testgroup
{
    vertmodel::vertmeshgroup *g = new vertmodel::vertmeshgroup;
    vertmodel::vertmesh *m = new vertmodel::vertmesh;
    md3 model{ "vertgroup" };
    animmodel::part *p = new animmodel::part;

    testgroup(int frames, int verts)
    {
        g->name = dupstring("vertgroup");
        g->frames = frames;
        m->group = g;
        g->meshes.add(m);
        m->vertexcount = verts;
        for(int f = 0; f < frames; f++)
            for(int i = 0; i < verts; i++) m->vertices.add({ vec3(float(i + 10 * f), 0, 0), vec3(0, 0, 1) });
        m->texcoords.setsize(verts);
        p->model = &model;
        p->meshes = g;
        p->skins.add(skin(p));
        model.parts.add(p);
        model.loaded = true;
    }
    ~testgroup()
    {
        g->cleanup();
        delete g;
    }
    void tri(int a, int b, int c)
    {
        m->triangles.add({ { ushort(a), ushort(b), ushort(c) } });
        m->trianglecount = m->triangles.count;
    }
    void render(partanimstate as)
    {
        model.beginbatch();
        g->render(&as, 0, vec3(0, -1, 0), vec3(1, 0, 0), nullptr, p);
        model.endbatch();
    }
    // The index list, from the buffer object or from memory.
    std::vector<ushort> indices()
    {
        std::vector<ushort> out;
        if(!g->indexbuffer) return std::vector<ushort>(g->indexdata.begin(), g->indexdata.end());
        int n = 0;
        for(auto *mesh : g->meshes) n += static_cast<vertmodel::vertmesh *>(mesh)->indexcount;
        out.resize(n);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, g->indexbuffer);
        glGetBufferSubDataARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0, n * sizeof(ushort), out.data());
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        return out;
    }
};

partanimstate framestate(int fr1, int fr2, float t, int anim = 0)
{
    partanimstate as;
    as.cur.anim = anim;
    as.cur.fr1 = fr1;
    as.cur.fr2 = fr2;
    as.cur.t = t;
    return as;
}

struct vertgl : ::testing::Test
{
    int saved[2] = { bumpmodels, gamemillis };
    void TearDown() override
    {
        bumpmodels = saved[0];
        gamemillis = saved[1];
    }
};
}

// Corners equal in every buffered float are stored once; equal positions
// with other texture coordinates stay apart. Both with buffer objects and
// with them dropped by the driver test switch.
TEST_F(vertgl, mergedvertices)
{
    NEEDGL();
    for(const char *nocaps : { "", NOVBO })
    {
        SCOPED_TRACE(nocaps);
        startmodelgl(-1, nocaps);
        EXPECT_EQ(glcaps.vertexbuffers, !*nocaps);
        testgroup t(1, 6);
        // A quad of two triangles over vertices 0..3 with 2 and 3 at the same
        // place and texture coordinates as 0 and 1; vertex 4 shares 0's place
        // but not its texture coordinates.
        t.m->vertices[2].pos = t.m->vertices[0].pos;
        t.m->vertices[3].pos = t.m->vertices[1].pos;
        t.m->vertices[4].pos = t.m->vertices[0].pos;
        t.m->texcoords[4] = { 0.5f, 0 };
        t.m->vertices[5].pos = vec3(7, 7, 7);
        t.tri(0, 1, 5);
        t.tri(2, 3, 5);
        t.tri(4, 1, 5);
        t.g->makebuffers(t.p);
        EXPECT_EQ(t.g->buffervertices, 4);
        EXPECT_EQ(t.indices(), std::vector<ushort>({ 0, 1, 2, 0, 1, 2, 3, 1, 2 }));
        EXPECT_EQ(t.m->indexcount, 9);
        EXPECT_EQ(t.m->lowindex, 0);
        EXPECT_EQ(t.m->highindex, 3);
        EXPECT_EQ(t.g->vertexsize, VERTSIZENORMAL); // the shader path wants normals
        EXPECT_TRUE(t.g->caches[0].hasdata());
        EXPECT_EQ(t.g->caches[0].data.count, glcaps.vertexbuffers ? 0 : 4 * VERTSIZENORMAL);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// Seventeen states in one frame: sixteen entries, the last reused; an equal
// state finds its entry again without new interpolation.
TEST_F(vertgl, animationstates)
{
    NEEDGL();
    for(const char *nocaps : { "", NOVBO })
    {
        SCOPED_TRACE(nocaps);
        startmodelgl(-1, nocaps);
        testgroup t(20, 3);
        t.tri(0, 1, 2);
        gamemillis = 1000;
        for(int i = 0; i < 17; i++) t.render(framestate(i, i + 1, 0.5f));
        for(int i = 0; i < 15; i++) EXPECT_EQ(t.g->caches[i].state.cur.fr1, i) << i;
        EXPECT_EQ(t.g->caches[15].state.cur.fr1, 16);
        for(const vertcache &c : t.g->caches) EXPECT_TRUE(c.hasdata());
        // The interpolated positions of the last state: frame 16.5.
        if(!glcaps.vertexbuffers)
        {
            const float *v = reinterpret_cast<const float *>(t.g->caches[15].data.data);
            EXPECT_FLOAT_EQ(v[0], 165);
        }
        // An equal state finds its entry and overwrites none.
        t.render(framestate(3, 4, 0.5f));
        EXPECT_EQ(t.g->caches[3].state.cur.fr1, 3);
        EXPECT_EQ(t.g->caches[15].state.cur.fr1, 16);
        // In a later frame a new state takes the first entry not used now;
        // with both frames the same the fraction does not matter.
        gamemillis = 1001;
        t.render(framestate(18, 18, 0.3f));
        t.render(framestate(18, 18, 0.7f));
        EXPECT_EQ(t.g->caches[0].state.cur.fr1, 18);
        EXPECT_EQ(t.g->caches[0].state.cur.t, 0.3f);
        EXPECT_EQ(t.g->caches[1].state.cur.fr1, 1);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// A skin given a normal map rebuilds the group in the tangent layout; without
// buffer objects (dropped by the driver test switch, or the flag cleared) a
// cleanup then a render rebuilds indices and vertices.
TEST_F(vertgl, layoutchanges)
{
    NEEDGL();
    for(const char *nocaps : { "", NOVBO, "cleared" })
    {
        SCOPED_TRACE(nocaps);
        bool cleared = !strcmp(nocaps, "cleared");
        if(startmodelgl(-1, cleared ? "" : nocaps) == RENDER_FIXED) GTEST_SKIP() << "no shader path";
        if(cleared) glcaps.vertexbuffers = false;
        bumpmodels = 1;
        for(int frames : { 1, 2 })
        {
            SCOPED_TRACE(frames);
            testgroup t(frames, 3);
            t.tri(0, 1, 2);
            t.render(framestate(0, 0, 0));
            EXPECT_EQ(t.g->vertexsize, VERTSIZENORMAL);
            gltexture normalmap;
            t.p->skins[0].normalmap = &normalmap;
            t.render(framestate(0, frames - 1, 0));
            EXPECT_EQ(t.g->vertexsize, VERTSIZETANGENT);
            EXPECT_TRUE(t.g->buffertangents);
            // A mesh without tangents gives zeros in their place.
            for(const vertcache &c : t.g->caches)
                for(int i = 32; i < c.data.count; i += VERTSIZETANGENT)
                {
                    for(int k = 0; k < 16; k++) ASSERT_EQ(c.data[i + k], 0) << i;
                }
            t.g->cleanup();
            EXPECT_FALSE(t.g->caches[0].hasdata());
            EXPECT_EQ(t.g->indexbuffer, 0u);
            EXPECT_EQ(t.g->indexdata.count, 0);
            t.p->skins[0].normalmap = nullptr;
            t.render(framestate(0, 0, 0));
            EXPECT_EQ(t.g->vertexsize, VERTSIZENORMAL);
            EXPECT_EQ(t.indices(), std::vector<ushort>({ 0, 1, 2 }));
            if(!glcaps.vertexbuffers)
            {
                EXPECT_EQ(t.g->caches[0].data.count, 3 * VERTSIZENORMAL);
            }
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
    }
}

// No drawing still places the links; no skin supplies no texture
// coordinates or normals.
TEST_F(vertgl, animflags)
{
    NEEDGL();
    startmodelgl(-1);
    testgroup t(2, 3);
    t.tri(0, 1, 2);
    t.g->tagcount = 1;
    t.g->tags.setsize(2);
    t.g->tags[0].name = dupstring("tag_x");
    t.g->tags[0].transform.a.w = 4;
    t.g->tags[1].transform.a.w = 8;
    t.model.scale = 0.5f;
    t.p->translate = vec3(0, 2, 0);
    linkedpart &link = t.p->links.add();
    link.tag = 0;
    t.render(framestate(0, 1, 0.5f, ANIM_NORENDER));
    for(const vertcache &c : t.g->caches) EXPECT_FALSE(c.hasdata());
    EXPECT_EQ(link.matrix.d, vec4(3, 1, 0, 1));
    EXPECT_EQ(link.matrix.a, vec4(1, 0, 0, 0));

    partanimstate as = framestate(1, 1, 0, ANIM_NOSKIN);
    t.model.beginbatch();
    t.g->render(&as, 0, vec3(0, -1, 0), vec3(1, 0, 0), nullptr, t.p);
    EXPECT_FALSE(modelstate.texcoordarray);
    EXPECT_FALSE(modelstate.normalarray);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_EQ(link.matrix.d, vec4(4, 1, 0, 1));
    t.model.endbatch();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

namespace
{
// A model folder made by the project's generator in a temporary working folder.
struct generatedmodel : tempworkdir
{
    generatedmodel(const char *name, const char *options)
    {
        std::string cmd = std::string("python3 " QM_SOURCE_DIR "/tools/makemd3.py packages/models/") + name + " " + options;
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
};

bool isred(uint px) { return (px >> 16) >= 0x60 && ((px >> 8) & 0xFF) < 0x40 && (px & 0xFF) < 0x40; }

// Draws the model at the origin in frame `frame`, seen from above through a
// box 32 units across (2 pixels a unit).
void drawframe(model *m, int frame)
{
    glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
    glClearColor(0, 0, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-16, 16, -16, 16, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    m->beginbatch();
    m->render(ANIM_ALL | ANIM_SETTIME, frame * 100, 0, vec3(0, 0, 0), 0, 0, nullptr, nullptr, vec3(1, 1, 1),
              vec3(0, 0, 1), 1);
    m->endbatch();
    glDisable(GL_DEPTH_TEST);
}
}

// The generated cube (16 units across, 4 units further along x in frame 1)
// with its red skin: the centre is red in both frames, and the left and
// right edges show the move; the same picture without buffer objects.
TEST_F(vertgl, md3cubepicture)
{
    NEEDGL();
    int n = 0;
    for(const char *nocaps : { "", NOVBO })
    {
        SCOPED_TRACE(nocaps);
        startmodelgl(-1, nocaps);
        std::string name = "redcube" + std::to_string(n++);
        generatedmodel folder(name.c_str(), "--frames 2 --colour ff0000");
        lightworkersrunning = 0;
        model *m = modelbyname(name.c_str());
        ASSERT_TRUE(m);
        ASSERT_EQ(m->type(), MDL_MD3);
        drawframe(m, 0);
        EXPECT_PRED1(isred, readpixel(32, 32));
        EXPECT_PRED1(isred, readpixel(18, 32));   // x -7: inside in frame 0
        EXPECT_FALSE(isred(readpixel(52, 32)));   // x 10: outside
        drawframe(m, 1);
        EXPECT_PRED1(isred, readpixel(32, 32));
        EXPECT_FALSE(isred(readpixel(18, 32)));
        EXPECT_PRED1(isred, readpixel(52, 32));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        deleteallmodels();
    }
}
