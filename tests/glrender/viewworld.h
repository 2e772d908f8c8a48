// The renderer's views on real worlds in the test window: the shader
// configuration on the GLSL path with plain slots, a camera, worlds built
// from text with map-model entities of recording test models (each draws a
// white box of its bounds, so that queries and pixels see it), and one view
// drawn as the frame draws it.
#pragma once

#include "glwindow.h"
#include "engine/world/world.h"
#include "tests/model/testformats.h"
#include "tests/world/worldbuilder.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/light/light.h"
#include "engine/physics/physics.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/geometry/geometry.h"
#include "engine/render/render.h"
#include "engine/render/passesimpl.h"
#include "engine/surface/surface.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

// The test model "a": a box of half size 4 standing on its position.
const vec3 MODELCENTRE(0, 0, 4), MODELRADIUS(4, 4, 4);

struct viewworld : modeltest
{
    physbody cam;
    std::string cwd;
    bool started = false;
    int cubesize = 0, facemin = 0, facemax = 0, entsize = 0;

    void SetUp() override
    {
        NEEDGL();
        modeltest::SetUp();
        started = true;
        char buf[4096];
        ASSERT_TRUE(getcwd(buf, sizeof(buf)));
        cwd = buf;
        // The shader configuration and the not-found texture come from the sources.
        ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
        ASSERT_EQ(startgl(-1, -1), RENDER_GLSL);
        ASSERT_TRUE(glcaps.occlusion);
        execshaderconfig();
        if(!notexture) notexture = texturebyname("packages/textures/notexture.png", 0, true, true);
        ASSERT_NE(notexture, nullptr);
        dropallslots();
        evalint("texture 0 textures/notexture.png; texture 0 textures/notexture.png");
        folder("a", { MDL_MD2 }, MODELCENTRE, MODELRADIUS);
        run("mapmodelreset 0; mmodel a");
        formats.ondraw = [](const vec3 &o) { drawbox(o + MODELCENTRE - MODELRADIUS, o + MODELCENTRE + MODELRADIUS); };
        // One region per octant of the root, entity lists in leaves down to 16.
        cubesize = vacubesize;
        facemin = vafacemin;
        facemax = vafacemax;
        entsize = octaentsize;
        vacubesize = 4096;
        vafacemin = 1;
        vafacemax = 65536;
        octaentsize = 16;
        setintvar("fog", 100000);
        cam = physbody();
        viewcamera = &cam;
    }
    void TearDown() override
    {
        if(!started) return;
        viewcamera = nullptr;
        setintvar("oqmm", 4);
        setintvar("fog", 4000);
        vacubesize = cubesize;
        vafacemin = facemin;
        vafacemax = facemax;
        octaentsize = entsize;
        formats.ondraw = nullptr;
        newworld(10);
        clearmapentities();
        rebuildgeometry(false);
        dropallslots();
        modeltest::TearDown();
        if(chdir(cwd.c_str())) {}
    }

    // A white box from lo to hi, every face, without textures.
    static void drawbox(const vec3 &lo, const vec3 &hi)
    {
        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
        glDisable(GL_CULL_FACE);
        glDisable(GL_TEXTURE_2D);
        if(notextureshader) useshader(notextureshader);
        glColor3f(1, 1, 1);
        glBegin(GL_QUADS);
        for(int d = 0; d < 3; d++)
            for(int side = 0; side < 2; side++)
            {
                int r = (d + 1) % 3, c = (d + 2) % 3;
                const int corners[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
                for(const auto &k : corners)
                {
                    vec3 p;
                    p[d] = side ? hi[d] : lo[d];
                    p[r] = k[0] ? hi[r] : lo[r];
                    p[c] = k[1] ? hi[c] : lo[c];
                    glVertex3f(p.x, p.y, p.z);
                }
            }
        glEnd();
        glPopAttrib();
    }
    // A map model of slot 0 at o, linked.
    static int addmodel(const vec3 &o, int yaw = 0)
    {
        int index = entitycount();
        worldentity *e = addmapentity(false, o, ET_MAPMODEL, yaw, 0, 0, 0, 0, index);
        EXPECT_NE(e, nullptr);
        if(e) linkentity(LINK_ADD, index, *e);
        return index;
    }
    // The world from text; the entities added before it are built into its regions.
    void build(const std::string &text, const std::vector<vec3> &models = {})
    {
        ASSERT_TRUE(worldbuilt(text.c_str()));
        for(const vec3 &o : models) addmodel(o);
        restorelightmaps();
        rebuildgeometry(false);
    }
    void place(const vec3 &o, float yaw, float pitch = 0)
    {
        cam.position = o;
        cam.yaw = yaw;
        cam.pitch = pitch;
    }
    // The view's matrices and visible regions, as the frame sets them up.
    static void setupview()
    {
        glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
        viewaspect = 1;
        verticalfov = 90;
        farplane = 2 * mapsize;
        setprojection(verticalfov, viewaspect, farplane);
        beginworldview();
        glDisable(GL_FOG);
        glDepthFunc(GL_LESS);
        collectvisibleregions(true);
    }
    // One frame's opaque world and map models.
    void frame()
    {
        setupview();
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        rendergeometry(0, false);
        drawmapmodels();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    static void endview()
    {
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_TEXTURE_2D);
    }
    // How many of the recorded draws are of the model at x.
    static int drawsat(float x)
    {
        char want[64];
        snprintf(want, sizeof(want), "a x=%g ", x);
        int n = 0;
        for(const std::string &s : formats.draws) n += s.compare(0, strlen(want), want) == 0;
        return n;
    }
    static std::vector<nodeentities *> visiblelists()
    {
        std::vector<nodeentities *> lists;
        for(nodeentities *g = visiblemapmodels; g; g = g->next) lists.push_back(g);
        return lists;
    }
};
