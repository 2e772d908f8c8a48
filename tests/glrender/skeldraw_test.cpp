// Skeletal mesh groups in a real GL context: processor-skinned poses sent to
// stream buffers once per pose.
#include "glwindow.h"
#include "engine/model/animmodelimpl.h"
#include "engine/model/skelmodel.h"
#include "engine/model/vertmodel.h"
#include "engine/platform/platform.h"
#include "tests/model/testskel.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
const char *NOVBO = "GL_ARB_vertex_buffer_object";
const vec3 AXIS(0, 1, 0), FORWARD(1, 0, 0);

// Two bones, the root at the origin and "arm" above it at z 1, with 40
// frames in which the arm turns about its joint by the frame's number of
// degrees about x (frames 90 and more are 90 degrees); one mesh of three
// vertices: on the root, on the arm, and shared half and half.
struct skelgroup
{
    skelmodel::skelmeshgroup *g = newskelgroup(nullptr);
    skeleton *s = g->skel;
    skelmodel::skelmesh *m = new skelmodel::skelmesh;

    skelgroup()
    {
        setbones(s, { { "root", -1 }, { "arm", 0 } });
        for(int i = 0; i < 2; i++)
        {
            s->bones[i].bindpose = dualquaternion(quaternion(), vec3(0, 0, float(i)));
            s->bones[i].invbindpose = s->bones[i].bindpose;
            s->bones[i].invbindpose.invert();
        }
        s->numframes = 100;
        s->frameposes = new dualquaternion[100 * 2];
        for(int f = 0; f < 100; f++)
        {
            float a = std::min(f, 90) * 0.017453292f;
            s->frameposes[f * 2] = dualquaternion(quaternion(), vec3(0, 0, 0));
            s->frameposes[f * 2 + 1] =
                dualquaternion(quaternion(sinf(a / 2), 0, 0, cosf(a / 2)), vec3(0, sinf(a), 1 - cosf(a)));
        }
        g->blends.add(makeweights({ { 0, 0.5f }, { 1, 0.5f } }));
        g->blends.add(makeweights({ { 0, 1 } }));
        g->blends.add(makeweights({ { 1, 1 } }));
        m->group = g;
        m->numverts = 3;
        m->verts = new skelvertex[3];
        const vec3 pos[3] = { vec3(1, 0, 0), vec3(0, 1, 2), vec3(0, 1, 1) };
        const int blend[3] = { 1, 2, 0 };
        for(int i = 0; i < 3; i++)
        {
            m->verts[i].pos = pos[i];
            m->verts[i].norm = vec3(0, 0, 1);
            m->verts[i].blend = blend[i];
        }
        m->numtris = 1;
        m->tris = new skeltriangle[1];
        m->tris[0] = { { 0, 1, 2 } };
        g->meshes.add(m);
        setupskeleton(s);
    }
    ~skelgroup()
    {
        g->cleanup();
        delete g;
    }
    // The bone cache of the arm turned by frame degrees.
    int pose(int frame)
    {
        animcache key;
        key.states[0].cur.fr1 = key.states[0].cur.fr2 = frame;
        refreshbonecaches(s);
        return findbonecache(s, key, 1, AXIS, FORWARD);
    }
};

vec3 readvec(const uchar *p)
{
    vec3 v;
    memcpy(&v, p, sizeof(v));
    return v;
}

// The bytes of a GL buffer.
std::vector<uchar> bufferbytes(uint buf, int bytes)
{
    std::vector<uchar> out(bytes);
    glBindBufferARB_(GL_ARRAY_BUFFER_ARB, buf);
    glGetBufferSubDataARB_(GL_ARRAY_BUFFER_ARB, 0, bytes, out.data());
    glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
    return out;
}

struct skelgl : ::testing::Test
{
    int saved[2] = { gamemillis, matskel };
    void TearDown() override
    {
        gamemillis = saved[0];
        matskel = saved[1];
    }
};
}

// A pose skinned twice in a frame is written and sent once; with buffer
// objects it lands in the entry's stream buffer, without them in the
// entry's own block.
TEST_F(skelgl, streamupload)
{
    NEEDGL();
    for(const char *nocaps : { "", NOVBO })
    {
        SCOPED_TRACE(nocaps);
        startmodelgl(-1, nocaps);
        gamemillis = 1000;
        skelgroup t;
        setupskinlayout(t.g, VERTSIZENORMAL);
        int pose = t.pose(90);
        vertexcache &c = skinpose(t.g, pose);
        EXPECT_EQ(&skinpose(t.g, pose), &c);
        EXPECT_EQ(t.g->skinnings, 1);
        EXPECT_EQ(t.g->uploads, glcaps.vertexbuffers ? 1 : 0);
        std::vector<uchar> bytes;
        if(glcaps.vertexbuffers)
        {
            ASSERT_NE(c.vbuf, 0u);
            EXPECT_EQ(c.vdata, nullptr);
            bytes = bufferbytes(c.vbuf, 3 * VERTSIZENORMAL);
        }
        else
        {
            EXPECT_EQ(c.vbuf, 0u);
            bytes.assign(c.vdata, c.vdata + 3 * VERTSIZENORMAL);
        }
        // The arm turned by 90 degrees about x carries (0, 1, 2) to (0, -1, 2).
        vec3 arm = readvec(&bytes[VERTSIZENORMAL]);
        EXPECT_NEAR(arm.y, -1, 1e-4f);
        EXPECT_NEAR(arm.z, 2, 1e-4f);
        EXPECT_EQ(readvec(&bytes[0]), vec3(1, 0, 0));
        // Another pose takes another entry and is sent once more.
        skinpose(t.g, t.pose(10));
        EXPECT_EQ(t.g->skinnings, 2);
        EXPECT_EQ(t.g->uploads, glcaps.vertexbuffers ? 2 : 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

