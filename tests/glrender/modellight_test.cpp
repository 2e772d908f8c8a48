// The light on a model in a real GL context, on each render path: a box of
// one grey skin, drawn under a light of known colour and direction, shows
// its skin as a world face shows its texture under the same light. The
// world draws its lightmaps at twice their texels, so a face turned to a
// light of colour c shows 2c of its skin; a model's face turned to the
// light must too, and a face the light only grazes keeps its ambient share
// on top of half of that, (1 + ambient) c.
#include "glwindow.h"
#include "engine/light/light.h"
#include "engine/physics/physics.h"
#include "engine/model/animmodelimpl.h"
#include "engine/model/modelimpl.h"
#include "engine/platform/platform.h"
#include "tests/model/tempworkdir.h"

#include <cstdlib>
#include <string>

namespace
{
const int SKINGREY = 128;
const float LIGHT = 0.5f;
const float AMBIENT = 0.3f;   // a skin's default ambient share

// A box 16 units across (at the load's quarter scale) with a flat grey skin
// and no specular highlight, written by the model generator's own box and
// MD3 writer.
struct litbox : tempworkdir
{
    litbox()
    {
        std::string cmd = "mkdir -p packages/models/litbox && python3 -c \"import sys; sys.path.insert(0, '" QM_SOURCE_DIR
                          "/tools'); import makemodels, makemd3; "
                          "makemodels.writemd3('packages/models/litbox/tris.md3', [[makemodels.box((0, 0, 0), (32, 32, 32))]]); "
                          "makemd3.writefile('packages/models/litbox/skin.png', makemd3.skinfile(8, 8, bytes((" +
                          std::to_string(SKINGREY) + ",) * 3)))\" && echo 'mdlspec -1' > packages/models/litbox/md3.cfg";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
};

enum view { TOP, SIDE };

// Draws the model at the origin through a box 32 units across, seen by a
// camera of the program's own view (whose axes mirror the world's, so that
// the faces' winding counts as the game's does): from above (the +z face
// shows) or from -y looking along +y (the -y face shows). Returns the grey
// level at the centre.
int drawlit(model *m, view v, const vec3 &lightdir)
{
    glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
    glClearColor(0, 0, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-16, 16, -16, 16, 0, 100);
    physbody cam;
    cam.position = v == TOP ? vec3(0, 0, 50) : vec3(0, -50, 0);
    cam.yaw = 0;
    cam.pitch = v == TOP ? -90 : 0;
    cam.roll = 0;
    physbody *saved = viewcamera;
    viewcamera = &cam;
    applyviewtransform();
    // The model shaders always fog: no fog before the far side of the box.
    glFogf(GL_FOG_END, 1000);
    // Culling on, as the frame leaves it for the models: their outsides show.
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    m->beginbatch();
    m->render(ANIM_ALL | ANIM_LOOP, 0, 0, vec3(0, 0, 0), 0, 0, nullptr, nullptr, vec3(LIGHT, LIGHT, LIGHT), lightdir, 1);
    m->endbatch();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    viewcamera = saved;
    glFogf(GL_FOG_END, 1);
    return int(readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2) >> 8 & 0xFF);
}

struct modellight : ::testing::Test
{
    int saved[2] = { gamemillis, lightmodels };
    void TearDown() override
    {
        gamemillis = saved[0];
        lightmodels = saved[1];
        deleteallmodels();
    }
};
}

TEST_F(modellight, litasworldfaces)
{
    NEEDGL();
    struct
    {
        int shadersval;
        const char *nocaps;
        int path;
    } paths[] = { { -1, "", RENDER_GLSL }, { 1, "glsl", RENDER_ASM }, { 0, "", RENDER_FIXED } };
    struct
    {
        view v;
        vec3 lightdir;
        float scale;   // of the light colour
        const char *what;
    } cases[] = {
        { TOP, vec3(0, 0, 1), 2, "top face under the light" },
        { SIDE, vec3(0, -1, 0), 2, "-y face turned to the light" },
        { SIDE, vec3(0, 0, 1), 1 + AMBIENT, "-y face grazed by a light above" },
        { TOP, vec3(1, 0, 0), 1 + AMBIENT, "top face grazed by a light at +x" },
    };
    int n = 0;
    for(auto &p : paths)
    {
        SCOPED_TRACE(p.path);
        ASSERT_EQ(startmodelgl(p.shadersval, p.nocaps), p.path);
        lightmodels = 1;
        litbox folder;
        std::string name = "litbox";
        model *m = modelbyname(name.c_str());
        ASSERT_TRUE(m);
        for(auto &c : cases)
        {
            int want = int(SKINGREY * LIGHT * c.scale + 0.5f);
            int got = drawlit(m, c.v, c.lightdir);
            EXPECT_NEAR(got, want, 10) << c.what << ", skin " << SKINGREY << " under light " << LIGHT;
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        deleteallmodels();
        n++;
    }
    EXPECT_EQ(n, 3);
}
