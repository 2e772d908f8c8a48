// The light on a model in a real GL context, on each render path: a box of
// one grey skin, drawn under a light of known colour and direction, shows
// its skin as a world face shows its texture under the same light. The
// world draws its lightmaps at twice their texels, so a face turned to a
// light of colour c shows 2c of its skin; a model's face turned to the
// light must too, and a face the light only grazes keeps its ambient share
// on top of half of that, (1 + ambient) c. Fixed-function lighting stops at
// 1, so under a light past half its doubling must come from the texture
// unit.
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
// A grey whose lit levels differ from what the light alone would draw if
// the skin's texture were left out.
const int SKINGREY = 96;
const float AMBIENT = 0.3f;   // a skin's default ambient share

// A box 16 units across (at the load's quarter scale) with a skin of one
// colour and no specular highlight, written by the model generator's own
// box and MD3 writer; with a masks green, masks that make it glow that
// much all over. The textures outlive the models by their names: each skin
// goes in a folder of its own name.
struct litbox : tempworkdir
{
    explicit litbox(const char *name = "litbox", const int (&skin)[3] = { SKINGREY, SKINGREY, SKINGREY },
                    int maskgreen = -1)
    {
        auto colour = [](int r, int g, int b) {
            return "bytes((" + std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) + "))";
        };
        std::string dir = std::string("packages/models/") + name;
        std::string cmd = "mkdir -p " + dir + " && python3 -c \"import sys; sys.path.insert(0, '" QM_SOURCE_DIR
                          "/tools'); import makemodels, makemd3; "
                          "makemodels.writemd3('" + dir + "/tris.md3', [[makemodels.box((0, 0, 0), (32, 32, 32))]]); "
                          "makemd3.writefile('" + dir + "/skin.png', makemd3.skinfile(8, 8, " +
                          colour(skin[0], skin[1], skin[2]) + "))";
        if(maskgreen >= 0)
            cmd += "; makemd3.writefile('" + dir + "/masks.png', makemd3.skinfile(8, 8, " + colour(0, maskgreen, 0) + "))";
        cmd += "\" && echo 'mdlspec -1' > " + dir + "/md3.cfg";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
};

enum view { TOP, SIDE };

// Draws the model at the origin through a box 32 units across, seen by a
// camera of the program's own view (whose axes mirror the world's, so that
// the faces' winding counts as the game's does): from above (the +z face
// shows) or from -y looking along +y (the -y face shows), under a grey
// light. Returns the colour at the centre as 0xRRGGBB.
uint drawlit(model *m, view v, const vec3 &lightdir, float light)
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
    // Texturing on in unit 0, as the frame's world view leaves it for the
    // models (a fresh context has it off; an earlier case may have left it
    // on), and put back as found.
    glActiveTextureARB_(GL_TEXTURE0_ARB);
    GLboolean textured = glIsEnabled(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_2D);
    m->beginbatch();
    m->render(ANIM_ALL | ANIM_LOOP, 0, 0, vec3(0, 0, 0), 0, 0, nullptr, nullptr, vec3(light, light, light), lightdir, 1);
    m->endbatch();
    if(!textured) glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    viewcamera = saved;
    glFogf(GL_FOG_END, 1);
    return readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2);
}

// The render paths the cases draw on: the settings and test switch that
// lead to each.
struct renderpathcase
{
    int shadersval;
    const char *nocaps;
    int path;
} const renderpaths[] = { { -1, "", RENDER_GLSL }, { 1, "glsl", RENDER_ASM }, { 0, "", RENDER_FIXED } };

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

// What a face shows of its skin under a light, by view and light direction.
struct litcase
{
    view v;
    vec3 lightdir;
    float scale;   // of the light colour
    const char *what;
};

// On each render path, the box under a grey light shows each case's face
// at its scale of the light on its skin.
void expectlit(float light, const litcase *cases, int count)
{
    int n = 0;
    for(auto &p : renderpaths)
    {
        SCOPED_TRACE(p.path);
        ASSERT_EQ(startmodelgl(p.shadersval, p.nocaps), p.path);
        lightmodels = 1;
        litbox folder;
        std::string name = "litbox";
        model *m = modelbyname(name.c_str());
        ASSERT_TRUE(m);
        for(int i = 0; i < count; i++)
        {
            const litcase &c = cases[i];
            int want = int(SKINGREY * light * c.scale + 0.5f);
            int got = int(drawlit(m, c.v, c.lightdir, light) >> 8 & 0xFF);
            EXPECT_NEAR(got, want, 10) << c.what << ", skin " << SKINGREY << " under light " << light;
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        deleteallmodels();
        n++;
    }
    EXPECT_EQ(n, 3);
}
}

TEST_F(modellight, litasworldfaces)
{
    NEEDGL();
    const litcase cases[] = {
        { TOP, vec3(0, 0, 1), 2, "top face under the light" },
        { SIDE, vec3(0, -1, 0), 2, "-y face turned to the light" },
        { SIDE, vec3(0, 0, 1), 1 + AMBIENT, "-y face grazed by a light above" },
        { TOP, vec3(1, 0, 0), 1 + AMBIENT, "top face grazed by a light at +x" },
    };
    expectlit(0.5f, cases, int(sizeof(cases) / sizeof(cases[0])));
}

// A light of 0.75 shows a face turned to it at 1.5 times its skin: past
// what fixed-function lighting gives, so there the texture unit's doubling
// must do it.
TEST_F(modellight, abrightlightshowsthefacepastitsskin)
{
    NEEDGL();
    const litcase cases[] = {
        { TOP, vec3(0, 0, 1), 2, "top face under a bright light" },
        { SIDE, vec3(0, -1, 0), 2, "-y face turned to a bright light" },
        { SIDE, vec3(0, 0, 1), 1 + AMBIENT, "-y face grazed by a bright light above" },
    };
    expectlit(0.75f, cases, int(sizeof(cases) / sizeof(cases[0])));
}

// A skin's glowing texels show it as it is whatever the light, as the
// shaders mix it: a glow share of all of it (the default glow of 3 over a
// mask of 200) shows the skin under a dim light and a bright one alike; a
// share of half, half the skin and half its lit colour. On fixed function
// the glow unit must neither add the lit colour over the glow nor scale
// the glow up.
TEST_F(modellight, glowingtexelsshowtheskinasitis)
{
    NEEDGL();
    const int skin[3] = { 200, 160, 48 };
    const struct
    {
        int maskgreen;
        float share;
    } masks[] = { { 200, 1 }, { 85, 0.5f } };
    const float lights[] = { 0.25f, 0.75f };
    int n = 0;
    for(auto &p : renderpaths)
    {
        SCOPED_TRACE(p.path);
        ASSERT_EQ(startmodelgl(p.shadersval, p.nocaps), p.path);
        lightmodels = 1;
        for(auto &mask : masks)
        {
            // A path of its own: the fixed-function path reads the masks otherwise.
            std::string name = "glowbox" + std::to_string(p.path) + "_" + std::to_string(mask.maskgreen);
            litbox folder(name.c_str(), skin, mask.maskgreen);
            model *m = modelbyname(name.c_str());
            ASSERT_TRUE(m);
            for(float light : lights)
            {
                // The top face under a light above: the lit colour is 2 x light of the skin.
                uint got = drawlit(m, TOP, vec3(0, 0, 1), light);
                float scale = mask.share + (1 - mask.share) * 2 * light;
                for(int k = 0; k < 3; k++)
                {
                    int want = std::min(int(skin[k] * scale + 0.5f), 255);
                    EXPECT_NEAR(int(got >> (16 - 8 * k) & 0xFF), want, 10)
                        << "channel " << k << " of a mask of " << mask.maskgreen << " under light " << light;
                }
            }
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            deleteallmodels();
        }
        n++;
    }
    EXPECT_EQ(n, 3);
}
