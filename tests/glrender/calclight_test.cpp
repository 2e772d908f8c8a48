// Lighting jobs on real worlds with the window's GL: calclight's levels,
// summary and pages, the refusals outside edit mode, patchlight's skipping
// of lit cubes, Escape, and the same pages whatever the thread count.
#include "glwindow.h"
#include "tests/world/entfixture.h"
#include "tests/world/worldbuilder.h"
#include "engine/platform/platform.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/light/lightmapsimpl.h"
#include "engine/app/app.h"
#include "foundation/stream.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct calclightfixture : worldfixture
{
    bool started = false;
    void SetUp() override
    {
        NEEDGL();
        startgl(1, 1);
        worldfixture::SetUp();
        started = true;
        editing = 0;
        setintvar("ambient", 0x191919);
        setintvar("skylight", 0);
        setintvar("sunlight", 0);
        setintvar("lightthreads", 1);
        setintvar("lightprecision", 128);
        lightprogressmillis = 250;
    }
    void TearDown() override
    {
        if(!started) return;
        lightprogressmillis = 250;
        setintvar("lightthreads", 0);
        setintvar("lightprecision", 32);
        setintvar("lerpangle", 44);
        resetlightmaps(false);
        clearpendingevents();
        worldfixture::TearDown();
    }
    // Runs the command and answers the console lines it printed.
    static std::string run(const char *cmd)
    {
        int mark = consolemark();
        evalint(cmd);
        return consolesince(mark);
    }
    // The brightest and darkest texels of the first page that lightmaps
    // filled (unused texels stay 0).
    static void pagerange(int &lo, int &hi)
    {
        lo = 255;
        hi = 0;
        if(lightmaps.empty()) return;
        const lightmappage &p = *lightmaps[0];
        for(int i = 0; i < LM_PAGESIZE * LM_PAGESIZE; i++)
        {
            int v = p.data[i * p.bpp];
            if(!v) continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    // The face of the leaf holding the point (remip may have joined the
    // world's nodes into larger ones).
    static facesurface &surface(int x, int y, int z, int o)
    {
        cube &c = findcube(x, y, z, -1);
        EXPECT_NE(c.extension, nullptr);
        return c.extension->facesurfaces[o];
    }
};

// A floor 512 wide; lit at lightprecision 128 its map has a texel every 8
// units, one of them straight under the light above its middle.
const char *FLOORWORLD = "world 10; node 0 0 0 512 solid texall 1";
const vec3 FLOORLIGHT(256, 256, 576);
} // namespace

TEST_F(calclightfixture, lightsthefloorandsumsup)
{
    ASSERT_TRUE(worldbuilt(FLOORWORLD));
    addent(ET_LIGHT, FLOORLIGHT, 256, 255, 255, 255);
    std::string out = run("calclight -1");
    ASSERT_EQ(lightmaps.length(), 1);
    int lo, hi;
    pagerange(lo, hi);
    EXPECT_EQ(hi, 191) << "0.75 x 255 straight below";
    EXPECT_EQ(lo, 25) << "ambient beyond the radius";
    // A map of 65 x 65 and the page's unlit texel.
    EXPECT_NE(out.find("generated 2 lightmaps using 1% of 1 textures ("), std::string::npos) << out;
    EXPECT_EQ(lightmaps[0]->unlitx >= 0, true);
    EXPECT_GE(lightmaptextures.length(), int(LMID_RESERVED) + 1);
    // Outside edit mode the page takes nothing more.
    EXPECT_EQ(lightmaps[0]->packer.left, nullptr);
    EXPECT_EQ(lightmaps[0]->packer.available, 0);
    EXPECT_EQ(surface(10, 10, 10, 5).lmid[0], LMID_RESERVED);

    // A quality out of range changes nothing.
    out = run("calclight 2");
    EXPECT_NE(out.find("valid range for calclight quality is -1..1"), std::string::npos) << out;
    EXPECT_EQ(lightmaps.length(), 1);
    EXPECT_EQ(surface(10, 10, 10, 5).lmid[0], LMID_RESERVED);

    // Outside edit mode patchlight and clearlightmaps are refused.
    for(const char *cmd : { "patchlight 0", "clearlightmaps" })
    {
        out = run(cmd);
        EXPECT_NE(out.find("operation only allowed in edit mode"), std::string::npos) << cmd << ": " << out;
        EXPECT_EQ(lightmaps.length(), 1) << cmd;
    }
    // In edit mode the trees stay, and clearing drops every lightmap.
    editing = 1;
    run("calclight 0");
    ASSERT_EQ(lightmaps.length(), 1);
    EXPECT_GT(lightmaps[0]->packer.available, 0);
    run("clearlightmaps");
    EXPECT_EQ(lightmaps.length(), 0);
    EXPECT_EQ(surface(10, 10, 10, 5).lmid[0], 0);
}

TEST_F(calclightfixture, nothingtolightsumsuptozero)
{
    ASSERT_TRUE(worldbuilt(FLOORWORLD));
    std::string out = run("calclight 1");
    EXPECT_NE(out.find("generated 0 lightmaps using 0% of 0 textures ("), std::string::npos) << out;
    EXPECT_EQ(lightmaps.length(), 0);
}

TEST_F(calclightfixture, patchlightskipscubeswithapagelitface)
{
    // A box in the air lit from -x only.
    ASSERT_TRUE(worldbuilt("world 10; node 512 512 512 64 solid texall 1"));
    addent(ET_LIGHT, vec3(480, 544, 544), 0, 200, 200, 200);
    editing = 1;
    run("calclight 0");
    EXPECT_GE(surface(520, 520, 520, 0).lmid[0], LMID_RESERVED);
    EXPECT_EQ(surface(520, 520, 520, 1).lmid[0], 0);
    // A new light on the other side: the cube keeps its lit face, so the
    // new one is not lit.
    addent(ET_LIGHT, vec3(600, 544, 544), 0, 200, 200, 200);
    std::string out = run("patchlight 0");
    EXPECT_NE(out.find("patched 0 lightmaps"), std::string::npos) << out;
    EXPECT_EQ(surface(520, 520, 520, 1).lmid[0], 0);
    // Once no face has a page lightmap the cube is lit again, both sides.
    surface(520, 520, 520, 0).lmid[0] = 0;
    out = run("patchlight 0");
    EXPECT_NE(out.find("patched 2 lightmaps"), std::string::npos) << out;
    EXPECT_GE(surface(520, 520, 520, 0).lmid[0], LMID_RESERVED);
    EXPECT_GE(surface(520, 520, 520, 1).lmid[0], LMID_RESERVED);
}

TEST_F(calclightfixture, escapeabortsthejob)
{
    ASSERT_TRUE(worldbuilt(FLOORWORLD));
    addent(ET_LIGHT, FLOORLIGHT, 256, 255, 255, 255);
    // Progress falls due at every check point; with lerpangle the Escape is
    // seen while the normals are computed, without it by the walk.
    lightprogressmillis = 0;
    for(int angle : { 44, 0 })
    {
        SCOPED_TRACE(angle);
        setintvar("lerpangle", angle);
        clearpendingevents();
        SDL_Event e;
        memset(&e, 0, sizeof(e));
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = SDLK_ESCAPE;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
        std::string out = run("calclight 0");
        EXPECT_NE(out.find("calclight aborted"), std::string::npos) << out;
        EXPECT_EQ(out.find("generated"), std::string::npos) << out;
        EXPECT_EQ(lightwalkcount, 0) << "the walk queued nothing";
        EXPECT_EQ(lightmaps.length(), 0);
        EXPECT_GE(lightmaptextures.length(), int(LMID_RESERVED)) << "textures rebuilt";
    }
    // The next job starts afresh.
    setintvar("lerpangle", 44);
    clearpendingevents();
    std::string out = run("calclight 0");
    EXPECT_NE(out.find("generated 2 lightmaps"), std::string::npos) << out;
}

TEST_F(calclightfixture, threadcountsgiveidenticalpages)
{
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 256 solid texall 1; node 256 0 0 256 solid texall 1; "
                           "node 64 64 256 32 solid texall 1; node 320 96 256 16 solid texall 1; "
                           "node 128 320 256 64 solid texall 1; node 400 400 256 8 solid texall 1"));
    addent(ET_LIGHT, vec3(100, 100, 330), 200, 255, 200, 150);
    addent(ET_LIGHT, vec3(350, 150, 300), 0, 60, 90, 120);
    addent(ET_LIGHT, vec3(200, 380, 280), 120, 180, 40, 40);
    char tmpl[] = "/tmp/qmcalclightXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string home = tmpl, first;
    onmapload("threads");
    setintvar("lightprecision", 16);
    for(int n : { 1, 2, 8 })
    {
        SCOPED_TRACE(n);
        setintvar("lightthreads", n);
        std::string folder = home + "/" + std::to_string(n);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_TRUE(setuserdir(folder.c_str()));
        run("calclight 1");
        ASSERT_GE(lightmaps.length(), 1);
        dumplms();
        std::string files;
        for(int i = 0; i < lightmaps.length(); i++)
        {
            std::ifstream f(folder + "/lightmap_threads_" + std::to_string(i) + ".png", std::ios::binary);
            ASSERT_TRUE(f.good()) << i;
            files += std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
        if(first.empty()) first = files;
        else EXPECT_TRUE(files == first) << "dumplms differs from one thread's";
    }
    clearsearchdirs();
    onmapload("");
    std::string cmd = "rm -rf '" + home + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}
