// Skeletal mesh groups in a real GL context: processor-skinned poses sent to
// stream buffers once per pose, when the vertex shader skins, the weight
// bytes and the shader variants, the vertex layouts read back from GL, the
// group's render (links, no-drawing draws, bone uploads), and the generated
// humanoid drawn on every skinning path.
#include "glwindow.h"
#include "engine/model/animmodelimpl.h"
#include "engine/model/modelimpl.h"
#include "engine/model/skelmodel.h"
#include "engine/model/vertmodel.h"
#include "engine/platform/platform.h"
#include "engine/shader/shaderimpl.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "tests/model/testskel.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unistd.h>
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
        m->maxweights = 2;
        g->meshes.add(m);
        g->numblends[0] = 2;
        g->numblends[1] = 1;
        skeltag &tag = s->tags.add();
        tag.name = dupstring("tag_hand");
        tag.bone = 1;
        tag.matrix = affinematrix(quaternion(), vec3(0, 0, 1));
        setupskeleton(s);
        p->model = &model;
        p->meshes = g;
        p->skins.add(skin(p));
        model.parts.add(p);
        model.loaded = true;
    }
    ~skelgroup()
    {
        g->cleanup();
        delete g;
    }
    md5 model{ "skelgroup" };
    skelmodel::skelpart *p = new skelmodel::skelpart;

    // One draw of the group in a batch of its own.
    void render(int frame, int anim = 0)
    {
        partanimstate as;
        as.owner = p;
        as.cur.anim = anim;
        as.cur.fr1 = as.cur.fr2 = frame;
        model.beginbatch();
        g->render(&as, 0, AXIS, FORWARD, nullptr, p);
        model.endbatch();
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

// The source folder as the working folder while models load.
struct insource
{
    char old[4096];
    insource()
    {
        EXPECT_TRUE(getcwd(old, sizeof(old)));
        EXPECT_EQ(chdir(QM_SOURCE_DIR), 0);
    }
    ~insource() { EXPECT_EQ(chdir(old), 0); }
};

// startmodelgl on a chosen path: forceglsl 0 takes the assembly path. The
// model shaders the skins keep are claimed again, as a new path leaves them
// unresolved.
int startpathgl(const char *nocaps, int forceglslval)
{
    int path = startgl(-1, forceglslval, nocaps);
    insource here;
    execshaderconfig();
    if(!notexture) notexture = texturebyname("packages/textures/notexture.png", 0, true, true);
    for(const char *kind : { "envmap", "envmapnospec", "masks", "masksnospec", "std", "nospec", "", "notexture" })
        for(const char *bump : { "", "bump" })
        {
            std::string name = std::string(bump) + kind + "model";
            if(name != "bumpstdmodel" && name != "bumpnotexturemodel") claimshader(name.c_str());
        }
    return path;
}

struct skelgl : ::testing::Test
{
    int saved[9] = { gamemillis, matskel, bumpmodels, gpuskel, renderpath, maxvpenvparams, maxvsuniforms, glarepass,
                     reservevpparams };
    void SetUp() override { reservevpparams = 16; }
    void TearDown() override
    {
        // A start on another path left its programs bound: they go while the
        // path that bound them is current, so that a later start on the path
        // put back finds no target enabled.
        if(openglwindow()) unbindshaders();
        reservevpparams = saved[8];
        gamemillis = saved[0];
        matskel = saved[1];
        bumpmodels = saved[2];
        gpuskel = saved[3];
        renderpath = saved[4];
        maxvpenvparams = saved[5];
        maxvsuniforms = saved[6];
        glarepass = saved[7];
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
        gpuskel = 0;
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

// The bones fit in the constants of the path: 96 environment parameters
// less 26 held back leave 70 for 23 matrices or 35 dual quaternions.
TEST_F(skelgl, gpuskinfits)
{
    skelgroup t;
    skeleton &s = *t.s;
    struct
    {
        int path, params, uniforms, matrices, gpu, bones;
        bool fits;
    } cases[] = {
        { RENDER_ASM, 96, 0, 1, 1, 23, true },
        { RENDER_ASM, 96, 0, 1, 1, 24, false },
        { RENDER_ASMGLSL, 96, 4096, 1, 1, 24, false },
        { RENDER_ASM, 96, 0, 0, 1, 35, true },
        { RENDER_ASM, 96, 0, 0, 1, 36, false },
        { RENDER_GLSL, 96, 4096, 1, 1, 64, true },   // 192 at most, however many the GL has
        { RENDER_GLSL, 96, 4096, 1, 1, 65, false },
        { RENDER_GLSL, 4096, 4096, 0, 1, 96, true },
        { RENDER_FIXED, 4096, 4096, 1, 1, 1, false },
        { RENDER_GLSL, 4096, 4096, 1, 0, 1, false },
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "path " << c.path << " matskel " << c.matrices << " bones " << c.bones);
        renderpath = c.path;
        maxvpenvparams = c.params;
        maxvsuniforms = c.uniforms;
        matskel = c.matrices;
        gpuskel = c.gpu;
        s.numskinbones = c.bones;
        EXPECT_EQ(gpuskinfits(&s), c.fits);
    }
    s.numskinbones = 1;
    s.numframes = 0;
    EXPECT_FALSE(gpuskinfits(&s)) << "nothing to skin without frames";
}

namespace
{
// A group of four bones with weight sets of 4, 3, 2, 2 and 1 weights, one
// vertex on each, skinned in the vertex shader.
struct weightgroup : skelgroup
{
    weightgroup()
    {
        delete[] m->verts;
        m->verts = new skelvertex[5];
        m->numverts = 5;
        g->blends.setsize(0);
        g->blends.add(makeweights({ { 0, 0.4f }, { 1, 0.3f }, { 0, 0.2f }, { 1, 0.1f } }));
        g->blends.add(makeweights({ { 0, 0.5f }, { 1, 0.3f }, { 0, 0.2f } }));
        g->blends.add(makeweights({ { 0, 0.7f }, { 1, 0.3f } }));
        g->blends.add(makeweights({ { 1, 0.5f }, { 0, 0.5f } }));
        g->blends.add(makeweights({ { 1, 1 } }));
        for(int i = 0; i < 5; i++)
        {
            m->verts[i].pos = vec3(float(i), 0, 0);
            m->verts[i].blend = i;
        }
        m->maxweights = 4;
        const int sizes[4] = { 1, 2, 1, 1 };
        memcpy(g->numblends, sizes, sizeof(sizes));
        setupskeleton(s);
    }
    // The buffers in the GPU layout with A constants for bones and sets.
    void build(int constants, bool tangents = false)
    {
        g->cleanup();
        renderpath = RENDER_GLSL;
        maxvsuniforms = constants + reservevpparams + 10;
        s->gpuskinning = true;
        s->matrixskinning = matskel != 0;
        genskelbuffers(g, true, tangents, g->vertexcaches[0]);
    }
    std::vector<uchar> vertices() { return bufferbytes(g->vertexcaches[0].vbuf, g->vertexcount * g->vertexsize); }
};
}

// The shader blends as few weights as the constants after the bones leave
// room for; larger sets get transforms of their own after the bones, and
// their vertices follow them alone. Weight bytes sum to 255.
TEST_F(skelgl, weightbytes)
{
    NEEDGL();
    ASSERT_EQ(startmodelgl(-1), RENDER_GLSL);
    matskel = 1;
    weightgroup t;
    ASSERT_EQ(t.s->numskinbones, 2);
    struct
    {
        int constants, maxweights, blendslots;
    } cases[] = {
        { 3 * (2 + 4), 1, 4 },   // room for every set of two or more weights
        { 3 * (2 + 3), 2, 2 },   // not for both pairs
        { 3 * (2 + 1), 3, 1 },
        { 3 * 2 + 2, 4, 0 },
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.constants);
        t.build(c.constants);
        EXPECT_EQ(t.g->vertexsize, 40);
        EXPECT_EQ(t.g->maxweights, c.maxweights);
        EXPECT_EQ(t.g->numblendslots, c.blendslots);
        std::vector<uchar> v = t.vertices();
        ASSERT_EQ(v.size(), 5u * 40);
        for(int i = 0; i < 5; i++)
        {
            const uchar *w = &v[i * 40 + 32], *b = &v[i * 40 + 36];
            EXPECT_EQ(w[0] + w[1] + w[2] + w[3], 255) << i;
            const weightset &set = t.g->blends[i];
            if(set.animslot >= 0)
            {
                EXPECT_EQ(w[0], 255) << i;
                for(int k = 0; k < 4; k++) EXPECT_EQ(b[k], set.animslot * 3) << i;
            }
            else
                for(int k = 0; k < 4 && set.weights[k]; k++) EXPECT_EQ(b[k], set.slots[k] * 3) << i;
        }
        if(c.maxweights == 4)
        {
            EXPECT_EQ(std::vector<uchar>(&v[2 * 40 + 32], &v[2 * 40 + 36]), std::vector<uchar>({ 179, 76, 0, 0 }));
            EXPECT_EQ(std::vector<uchar>(&v[3 * 40 + 32], &v[3 * 40 + 36]), std::vector<uchar>({ 128, 127, 0, 0 }));
        }
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A skinned mesh binds the variant of its form's row that blends as many
// weights as it has (at most the group's); in the glare pass an unskinned
// mesh takes the glare row's first variant. Every variant compiles, on the
// GLSL and the assembly path.
TEST_F(skelgl, shadervariants)
{
    NEEDGL();
    for(int glsl : { 1, 0 })
    {
        SCOPED_TRACE(glsl);
        int path = startpathgl("", glsl);
        ASSERT_NE(path, RENDER_FIXED);
        EXPECT_EQ(path == RENDER_GLSL, glsl == 1);
        for(const char *name : { "stdmodel", "masksmodel", "bumpenvmapmodel", "notexturemodel" })
        {
            SCOPED_TRACE(name);
            shaderdef *sh = claimshader(name);
            ASSERT_TRUE(sh && sh->detail);
            for(int row = 0; row < 4; row++)
            {
                ASSERT_EQ(sh->detail->variantrows[row].length(), 4) << row;
                for(shaderdef *v : sh->detail->variantrows[row]) EXPECT_FALSE(v->invalid()) << row << " " << v->name;
            }
        }
        shaderdef *sh = claimshader("stdmodel");
        skelgroup t;
        t.g->maxweights = 4;
        for(int form : { 1, 0 })
        {
            t.s->matrixskinning = form;
            t.s->gpuskinning = true;
            glarepass = false;
            t.m->pickshader(sh);
            EXPECT_EQ(curshader, sh->detail->variantrows[form ? 0 : 1][1]) << "two weights of four";
            t.g->maxweights = 1;
            t.m->pickshader(sh);
            EXPECT_EQ(curshader, sh->detail->variantrows[form ? 0 : 1][0]);
            t.g->maxweights = 4;
            glarepass = true;
            t.m->pickshader(sh);
            EXPECT_EQ(curshader, sh->detail->variantrows[form ? 2 : 3][1]);
            t.s->gpuskinning = false;
            t.m->pickshader(sh);
            EXPECT_EQ(curshader, sh->detail->variantrows[2][0]) << "unskinned in the glare pass";
            glarepass = false;
            t.m->pickshader(sh);
            EXPECT_EQ(curshader, sh->detail);
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// The five layouts read back from the buffers: the static group's (equal
// corners stored once) and the GPU group's with weights and bones.
TEST_F(skelgl, layouts)
{
    NEEDGL();
    ASSERT_EQ(startmodelgl(-1), RENDER_GLSL);
    matskel = 1;
    for(int size : { 20, 32, 48 })
    {
        SCOPED_TRACE(size);
        skelgroup t;
        t.s->numframes = 0;
        t.m->tangents = new vec4[3];
        for(int i = 0; i < 3; i++)
        {
            t.m->verts[i].u = 0.25f * i;
            t.m->verts[i].v = 0.5f;
            t.m->verts[i].norm = vec3(0, float(i), 1);
            t.m->tangents[i] = vec4(1, 0, float(i), -1);
        }
        // A second triangle over the same corners, one of them repeated.
        delete[] t.m->tris;
        t.m->numtris = 2;
        t.m->tris = new skeltriangle[2];
        t.m->tris[0] = { { 0, 1, 2 } };
        t.m->tris[1] = { { 2, 1, 1 } };
        genskelbuffers(t.g, size >= 32, size >= 48, t.g->vertexcaches[0]);
        EXPECT_EQ(t.g->vertexsize, size);
        EXPECT_EQ(t.g->vertexcount, 3);
        EXPECT_EQ(t.g->maxweights, 0);
        EXPECT_EQ(t.m->elength, 6);
        std::vector<uchar> v = bufferbytes(t.g->vertexcaches[0].vbuf, 3 * size);
        for(int i = 0; i < 3; i++)
        {
            const uchar *at = &v[i * size];
            EXPECT_EQ(readvec(at), t.m->verts[i].pos) << i;
            float uv[2];
            memcpy(uv, at + 12, sizeof(uv));
            EXPECT_EQ(uv[0], 0.25f * i);
            EXPECT_EQ(uv[1], 0.5f);
            if(size >= 32)
            {
                EXPECT_EQ(readvec(at + 20), vec3(0, float(i), 1));
            }
            if(size >= 48)
            {
                vec4 tangent;
                memcpy(&tangent, at + 32, sizeof(tangent));
                EXPECT_EQ(tangent, vec4(1, 0, float(i), -1));
            }
        }
        t.g->cleanup();
    }
    for(int size : { 40, 56 })
    {
        SCOPED_TRACE(size);
        skelgroup t;
        t.m->tangents = new vec4[3];
        for(int i = 0; i < 3; i++)
        {
            t.m->verts[i].u = 0.25f * i;
            t.m->tangents[i] = vec4(0, 1, float(i), 1);
        }
        renderpath = RENDER_GLSL;
        t.s->gpuskinning = true;
        t.s->matrixskinning = true;
        genskelbuffers(t.g, true, size == 56, t.g->vertexcaches[0]);
        EXPECT_EQ(t.g->vertexsize, size);
        std::vector<uchar> v = bufferbytes(t.g->vertexcaches[0].vbuf, 3 * size);
        for(int i = 0; i < 3; i++)
        {
            const uchar *at = &v[i * size];
            EXPECT_EQ(readvec(at), t.m->verts[i].pos) << i;
            float u;
            memcpy(&u, at + 12, sizeof(u));
            EXPECT_EQ(u, 0.25f * i);
            EXPECT_EQ(readvec(at + 20), vec3(0, 0, 1));
            const weightset &w = t.g->blends[t.m->verts[i].blend];
            EXPECT_EQ(at[32] + at[33] + at[34] + at[35], 255);
            EXPECT_EQ(at[36], (w.animslot >= 0 ? w.animslot : w.slots[0]) * 3);
            if(size == 56)
            {
                vec4 tangent;
                memcpy(&tangent, at + 40, sizeof(tangent));
                EXPECT_EQ(tangent, vec4(0, 1, float(i), 1));
            }
        }
        t.g->cleanup();
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A draw with the no-drawing bit draws nothing and still places the link;
// a static group's link sits in the bind pose; many draws of few poses send
// each pose once on either shader path.
TEST_F(skelgl, render)
{
    NEEDGL();
    for(int glsl : { 1, 0 })
    {
        SCOPED_TRACE(glsl);
        startpathgl("", glsl);
        gamemillis = 2000;
        matskel = 1;
        gpuskel = 1;
        skelgroup t;
        t.model.scale = 2;
        linkedpart &link = t.p->links.add();
        link.tag = 0;
        int calls = framedrawcalls;
        t.render(90, ANIM_NORENDER);
        EXPECT_EQ(framedrawcalls, calls);
        EXPECT_EQ(t.s->bonecaches.count, 1);
        // The hand tag one above the arm's joint, the arm turned by 90 degrees
        // about x: (0, 0, 2) goes to (0, -1, 1), doubled by the scale.
        EXPECT_NEAR(link.matrix.d.x, 0, 1e-4f);
        EXPECT_NEAR(link.matrix.d.y, -2, 1e-4f);
        EXPECT_NEAR(link.matrix.d.z, 2, 1e-4f);
        EXPECT_NEAR(link.matrix.b.z, 1, 1e-4f) << "the tag's y turned to z";
        t.render(90);
        EXPECT_EQ(framedrawcalls, calls + 1);
        EXPECT_TRUE(t.s->gpuskinning);
        EXPECT_EQ(t.g->vertexsize, 40);

        // 32 draws in 4 poses (the draws of one pose together): 4 uploads.
        gamemillis++;
        int uploads = t.s->boneuploads;
        t.model.beginbatch();
        for(int k = 0; k < 32; k++)
        {
            partanimstate as;
            as.owner = t.p;
            as.cur.fr1 = as.cur.fr2 = k / 8;
            t.g->render(&as, 0, AXIS, FORWARD, nullptr, t.p);
        }
        t.model.endbatch();
        EXPECT_EQ(t.s->boneuploads, uploads + 4);
        EXPECT_EQ(t.s->poses, 5);

        // Without frames: the bind pose.
        t.s->numframes = 0;
        t.render(0, ANIM_NORENDER);
        EXPECT_NEAR(link.matrix.d.y, 0, 1e-4f);
        EXPECT_NEAR(link.matrix.d.z, 4, 1e-4f);
        EXPECT_EQ(link.matrix.b, vec4(0, 1, 0, 0));
        t.s->numframes = 100;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// A normal-mapped skin switches the group to the tangent layout at its next
// draw: 56 bytes skinned in the shader, 48 on the processor.
TEST_F(skelgl, bumplayout)
{
    NEEDGL();
    ASSERT_EQ(startmodelgl(-1), RENDER_GLSL);
    gamemillis = 3000;
    for(int gpu : { 1, 0 })
    {
        SCOPED_TRACE(gpu);
        gpuskel = gpu;
        skelgroup t;
        bumpmodels = 0;
        gltexture normalmap;
        t.p->skins[0].normalmap = &normalmap;
        t.render(10);
        EXPECT_EQ(t.g->vertexsize, gpu ? 40 : 32);
        bumpmodels = 1;
        gamemillis++;
        t.render(10);
        EXPECT_EQ(t.g->vertexsize, gpu ? 56 : 48);
        EXPECT_TRUE(t.g->vtangents);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

namespace
{
typedef std::vector<uint> picture;

// The humanoid (3.75 units tall) at a fixed time of an animation, seen
// from its side through a box 5 units across, its feet near the bottom.
picture drawhumanoid(int anim, int time)
{
    model *m = nullptr;
    {
        insource here;
        m = modelbyname("humanoid");
    }
    EXPECT_TRUE(m);
    if(!m) return picture();

    glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
    glClearColor(0, 0, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-2.5, 2.5, -0.5, 4.5, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(-90, 1, 0, 0);
    glEnable(GL_DEPTH_TEST);
    m->beginbatch();
    m->render(anim | ANIM_SETTIME, time, 0, vec3(0, 0, 0), 90, 0, nullptr, nullptr, vec3(1, 1, 1), vec3(0, -1, 1), 1);
    m->endbatch();
    glDisable(GL_DEPTH_TEST);
    picture p(GLWINDOWSIZE * GLWINDOWSIZE);
    for(int y = 0; y < GLWINDOWSIZE; y++)
        for(int x = 0; x < GLWINDOWSIZE; x++) p[y * GLWINDOWSIZE + x] = readpixel(x, y);
    return p;
}

bool background(uint px) { return px == 0x000080; }

// Pixels whose colours differ by more than 8 levels in a channel.
int differing(const picture &a, const picture &b)
{
    int n = 0;
    for(size_t i = 0; i < a.size() && i < b.size(); i++)
        for(int shift : { 0, 8, 16 })
            if(std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)) > 8)
            {
                n++;
                break;
            }
    return n;
}

// Pixels covered in one picture and not the other.
int silhouettediffers(const picture &a, const picture &b)
{
    int n = 0;
    for(size_t i = 0; i < a.size() && i < b.size(); i++) n += background(a[i]) != background(b[i]);
    return n;
}

int covered(const picture &a)
{
    int n = 0;
    for(uint px : a) n += !background(px);
    return n;
}

enum { IDLE = 2, ATTACK1 = 14 };
}

// The humanoid skinned in the shader and on the processor, with matrices
// and dual quaternions, gives one picture; the assembly path and the path
// without buffer objects give its silhouette; the raised arm of "attack 1"
// covers pixels "idle" leaves empty.
TEST_F(skelgl, humanoidpictures)
{
    NEEDGL();
    ASSERT_EQ(startpathgl("", -1), RENDER_GLSL);
    gamemillis = 10000;
    for(int anim : { IDLE, ATTACK1 })
    {
        SCOPED_TRACE(anim);
        int time = anim == IDLE ? 250 : 25;
        picture reference;
        for(int gpu : { 0, 1 })
            for(int form : { 1, 0 })
            {
                SCOPED_TRACE(testing::Message() << "gpuskel " << gpu << " matskel " << form);
                gpuskel = gpu;
                matskel = form;
                gamemillis++;
                picture p = drawhumanoid(anim, time);
                if(reference.empty())
                {
                    reference = p;
                    EXPECT_GT(covered(p), 300) << "the body fills part of the view";
                    continue;
                }
                EXPECT_LE(differing(p, reference), int(p.size() / 200));
            }
        for(int path : { 0, 1 })
        {
            SCOPED_TRACE(path ? "without buffer objects" : "assembly path");
            deleteallmodels();
            startpathgl(path ? NOVBO : "", path ? -1 : 0);
            EXPECT_EQ(glcaps.vertexbuffers, path == 0);
            for(int gpu : { 1, 0 })
            {
                gpuskel = gpu;
                matskel = 1;
                gamemillis++;
                EXPECT_LE(silhouettediffers(drawhumanoid(anim, time), reference), 16) << gpu;
            }
            deleteallmodels();
        }
        startpathgl("", -1);
        deleteallmodels();
    }
    gpuskel = 1;
    matskel = 1;
    picture idle = drawhumanoid(IDLE, 250), attack = drawhumanoid(ATTACK1, 25);
    int raised = 0;
    for(size_t i = 0; i < idle.size(); i++) raised += background(idle[i]) && !background(attack[i]);
    EXPECT_GT(raised, 20);
    deleteallmodels();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
