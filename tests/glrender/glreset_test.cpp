// The GL reset against a real driver: resetgl makes the window's context
// anew, where texture and buffer names start again from the bottom. What
// the old context's objects were called must be forgotten by the release:
// the rebuild afterwards must not delete those names in the new context,
// where they belong to live textures and buffers.
#include "glwindow.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/world/world.h"
#include "tests/world/worldbuilder.h"
#include "engine/shader/imageimpl.h"
#include "engine/light/light.h"
#include "engine/model/model.h"
#include "engine/platform/platform.h"
#include "engine/app/app.h"
#include "foundation/stream.h"
#include "game/client/client.h"

#include <SDL/SDL.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// The core textures that resetgl makes again before the map is rebuilt.
std::vector<const char *> restorednames()
{
    return { "data/logo.png", "data/logo_1024.png", "data/background.png",
             "data/background_detail.png", "data/background_decal.png", "data/mapshot_frame.png",
             "data/loading_frame.png", "data/loading_bar.png" };
}

struct glreset : ::testing::Test
{
    std::string cwd, home;
    int savedw = 0, savedh = 0, savedfull = 0, savedsize = 0, savedaa = 0;
    bool savedoutside = false;
    void SetUp() override
    {
        NEEDGL();
        char buf[4096];
        ASSERT_TRUE(getcwd(buf, sizeof(buf)));
        cwd = buf;
        // The shader configuration and the core textures come from the sources.
        ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
        char dir[] = "/tmp/qmglresetXXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        home = dir;
        clearsearchdirs();
        ASSERT_TRUE(setuserdir(dir));
        startgl(-1, -1);
        execshaderconfig();
        if(!notexture) notexture = texturebyname("packages/textures/notexture.png", 0, true, true);
        ASSERT_NE(notexture, nullptr);
        for(const char *name : restorednames()) ASSERT_NE(texturebyname(name, 0, true, true), notexture) << name;
        // resetgl makes the window again at the saved size: the test window's.
        savedw = scr_w;
        savedh = scr_h;
        savedfull = fullscreen;
        scr_w = scr_h = GLWINDOWSIZE;
        fullscreen = 0;
        screensurface = SDL_GetVideoSurface();
        savedsize = envmapsize;
        savedaa = aaenvmap;
        savedoutside = outsideframe;
        envmapsize = 4;
        aaenvmap = 0;
        dropallslots();
        evalint("texture 0 textures/notexture.png; texture 0 textures/notexture.png");
    }
    void TearDown() override
    {
        if(cwd.empty()) return;
        clearmapentities();
        clearenvmaps();
        newworld(10);
        dropallslots();
        envmapsize = savedsize;
        aaenvmap = savedaa;
        outsideframe = savedoutside;
        scr_w = savedw;
        scr_h = savedh;
        fullscreen = savedfull;
        screensurface = nullptr;
        clearsearchdirs();
        if(chdir(cwd.c_str())) {}
        if(system(("rm -rf '" + home + "'").c_str())) {}
    }
};

// A w x h RGB file of one colour.
void writeimage(const char *name, int w, int h, uint colour)
{
    imagedata image(w, h, 3);
    for(int i = 0; i < w * h; i++)
    {
        uchar *p = image.data + i * 3;
        p[0] = uchar(colour >> 16); p[1] = uchar(colour >> 8); p[2] = uchar(colour);
    }
    ASSERT_TRUE(writepng(name, image));
}

// The pixels a model at the origin covers in a side view 24 units across.
int modelcover(const char *name)
{
    const uint background = 0x000080;
    glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
    glClearColor(0, 0, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-12, 12, -8, 16, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(-90, 1, 0, 0);
    glEnable(GL_DEPTH_TEST);
    drawmodelinstance(nullptr, name, ANIM_ALL | ANIM_LOOP, vec3(0, 0, 0), 0, 0, 0, nullptr, nullptr, 0, 0, 1);
    glDisable(GL_DEPTH_TEST);
    int covered = 0;
    for(int y = 0; y < GLWINDOWSIZE; y++)
        for(int x = 0; x < GLWINDOWSIZE; x++) covered += readpixel(x, y) != background;
    return covered;
}

// Made in the old context and never deleted: gone once the context is new.
// A display list, since the program makes none of its own that could take
// the same name in the new context.
GLuint sentinel()
{
    GLuint id = glGenLists(1);
    glNewList(id, GL_COMPILE);
    glEndList();
    return id;
}
}

TEST_F(glreset, environmentmapsofthemapareforgotten)
{
    // A sky box (a transient cube map) and environment-map entities.
    for(const cubemapside &side : cubemapsides)
    {
        char name[64];
        snprintf(name, sizeof(name), "packages/sky/reset_%s.png", side.suffix);
        writeimage(name, 16, 16, 0x204060);
    }
    setstringvar("skybox", "sky/reset");
    newworld(10);
    for(int i = 0; i < 8; i++)
    {
        worldentity *e = newmapentity();
        e->type = ET_ENVMAP;
        e->o = vec3(64 + 128 * i, 512, 512);
        e->attr1 = 64;
        e->attr2 = 4;
        mapentities().add(e);
    }
    rebuildgeometry(true);
    ASSERT_EQ(envmaps.length(), 8);
    ASSERT_NE(skyenvmap, nullptr);
    for(const envmapentry &e : envmaps) ASSERT_NE(e.texture, 0u);
    // Textures loaded while the map is played: in the new context they are
    // made before the map is rebuilt, under the numbers the maps had.
    std::vector<gltexture *> played;
    for(int i = 0; i < 16; i++)
    {
        std::string name = "packages/played/" + std::to_string(i) + ".png";
        writeimage(name.c_str(), 4, 4, 0x101010 * (i + 1));
        played.push_back(texturebyname(name.c_str()));
        ASSERT_NE(played.back(), notexture);
    }
    GLuint old = sentinel();

    resetgl();
    ASSERT_FALSE(glIsList(old)) << "resetgl made a new context";
    for(const char *name : restorednames())
    {
        gltexture *t = findtexture(name);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_TRUE(t->id && glIsTexture(t->id)) << name << " (" << t->id << ") was deleted";
    }
    for(gltexture *t : played) EXPECT_TRUE(t->id && glIsTexture(t->id)) << t->name << " (" << t->id << ") was deleted";
    EXPECT_TRUE(glIsTexture(notexture->id));
    for(const lightmaptexture &lm : lightmaptextures) EXPECT_TRUE(glIsTexture(lm.id)) << "lightmap " << lm.id;
    EXPECT_EQ(envmaps.length(), 8);
    ASSERT_NE(skyenvmap, nullptr);
    EXPECT_TRUE(glIsTexture(skyenvmap->id));
    for(const envmapentry &e : envmaps) EXPECT_TRUE(glIsTexture(e.texture));

    // The release itself lets go of both kinds of maps.
    releasetextures();
    EXPECT_EQ(skyenvmap, nullptr);
    EXPECT_TRUE(envmaps.empty());
    restorealltextures();
    setstringvar("skybox", "");
}

TEST_F(glreset, vertexarraysarefreedwiththecontext)
{
    ASSERT_TRUE(glcaps.vertexbuffers);
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 256 solid; node 512 0 0 256 solid; node 0 512 512 256 solid"));
    restorelightmaps();
    rebuildgeometry(false);
    ASSERT_FALSE(allarrays.empty());
    int records = allarrays.length();
    GLuint old = sentinel();

    // The records and their buffers go with the context...
    releaseworldgl();
    EXPECT_TRUE(allarrays.empty());
    EXPECT_TRUE(toparrays.empty());
    EXPECT_EQ(vacount, 0);
    for(int i = 0; i < 8; i++) EXPECT_TRUE(!octreeroot[i].extension || !octreeroot[i].extension->geometry) << i;

    // ...and the reset builds them again in the new one.
    resetgl();
    ASSERT_FALSE(glIsList(old)) << "resetgl made a new context";
    EXPECT_EQ(allarrays.length(), records);
    for(const vertexarray *va : allarrays) EXPECT_TRUE(glIsBuffer(va->vertbuffer)) << va->vertbuffer;
}

// The mesh groups of a file outlive the models that drew them: a model
// deleted before the reset and loaded again after it draws from the group
// it left, which must hold no buffer of the old context.
TEST_F(glreset, amodeldeletedbeforetheresetdrawsafterit)
{
    const char *name = "mapmodels/crate";
    int before = modelcover(name);
    ASSERT_GT(before, 40);
    deleteallmodels();
    resetgl();
    EXPECT_EQ(modelcover(name), before);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    deleteallmodels();
}

// A slot's thumbnail is a transient texture: the release removes it, and the
// slot makes a new one when asked again.
TEST_F(glreset, slotthumbnailsaremadeagain)
{
    slot &s = slotat(1, true);
    gltexture *before = slotthumbnail(s);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(before, notexture);
    ASSERT_TRUE(before->type & TEX_TRANSIENT);
    releasetextures();
    EXPECT_EQ(s.thumbnail, nullptr);
    gltexture *after = slotthumbnail(s);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after->id, 0u);
    EXPECT_TRUE(glIsTexture(after->id));
    restorealltextures();
}

// Rebuilding the shaders links the loaded slots and their variants to the
// parameters of the rebuilt shaders again: a link made before the rebuild
// (here one left pointing at no default) does not outlive it.
TEST_F(glreset, rebuiltshadersrelinktheslots)
{
    ASSERT_EQ(renderpath, RENDER_GLSL);
    dropallslots();
    evalint("defuniformparam tint 1 1 1 1; defuniformparam glow 0 0 0 0;"
            "shader 4 relinked [void main(void) { gl_Position = ftransform(); }]"
            " [void main(void) { gl_FragColor = tint + glow; }];"
            "setshader relinked; setuniformparam glow 0 1 0 1; texture 0 textures/notexture.png");
    slot &s = slotat(0, true);
    ASSERT_TRUE(s.loaded);
    ASSERT_NE(s.shader, nullptr);
    ASSERT_NE(s.shader->detail, nullptr);
    ASSERT_EQ(s.params.length(), 1);
    EXPECT_EQ(s.params[0].location, 1) << "the second default, whose value differs";
    vslot &v = *s.variants;
    linkvslotparams(v, true);
    v.linked = true;
    slotparam &vp = v.params.add();
    vp = s.params[0];
    vp.values[1] = 0.5f;

    s.params[0].location = vp.location = -1;
    releaseshaders();
    rebuildshaders();
    ASSERT_NE(s.shader->detail, nullptr);
    EXPECT_EQ(s.params[0].location, 1);
    EXPECT_EQ(v.params[0].location, 1);
    dropallslots();
}
