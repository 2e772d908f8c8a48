// Decals and blob shadows drawn over a floor seen from above: they darken
// the floor under them and nothing beside it. In the generated checker room,
// on the GLSL and the fixed-function path: a scorch mark over the corner of
// the floor and a wall marks both, and the blob of a generated item model
// drawn through the model batch darkens the floor and not the wall.
#include "viewworld.h"
#include "engine/world/world.h"
#include "engine/effects/blobsimpl.h"
#include "engine/effects/decalsimpl.h"
#include "engine/model/model.h"
#include "engine/platform/platform.h"
#include "engine/map/mapfileimpl.h"

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const char *const FLOOR = "world 10; node 0 0 0 64 solid; node 64 0 0 64 solid";

// Over the world's depth: a grey screen, so that darkening shows, then what
// draw adds.
template<class F> void overdepth(F draw)
{
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    if(renderpath != RENDER_FIXED) useshader(notextureshader);
    glColor3f(0.75f, 0.75f, 0.75f);
    drawscreenquad();
    glPopAttrib();
    glEnable(GL_TEXTURE_2D);
    // The shaders fog by distance whatever GL_FOG says: fog far away.
    glPushAttrib(GL_FOG_BIT);
    glFogf(GL_FOG_START, 100000);
    glFogf(GL_FOG_END, 200000);
    draw();
    glPopAttrib();
}

struct decalworld : viewworld
{
    void SetUp() override
    {
        viewworld::SetUp();
        if(!started) return;
        gamemillis = 0;
        initdecals();
        initblobs(-1);
    }
    void TearDown() override
    {
        if(started)
        {
            cleardecals();
            setintvar("fullbright", 0);
        }
        viewworld::TearDown();
    }
    // The frame from above, with what draw adds over the world: the pixels
    // at the point under the camera and 49 units beside it.
    template<class F> void view(F draw, uint &under, uint &beside)
    {
        frame();
        overdepth(draw);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        endview();
        under = readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2);
        beside = readpixel(GLWINDOWSIZE / 2 + 28, GLWINDOWSIZE / 2);
    }
    static int brightness(uint px) { return int(px & 0xFF) + int((px >> 8) & 0xFF) + int((px >> 16) & 0xFF); }
};

TEST_F(decalworld, bloodBulletsAndBlobsDarkenOnlyTheFloorUnderThem)
{
    setintvar("fullbright", 1);
    build(FLOOR);
    place(vec3(64, 32, 120), 180, -90);
    uint under0, beside0;
    view([] {}, under0, beside0);
    ASSERT_GT(brightness(under0), 300) << std::hex << under0;

    struct { const char *what; int kind; } cases[] = { { "blood", 1 }, { "bullet", 2 }, { "blob", -1 } };
    for(const auto &c : cases)
    {
        cleardecals();
        elapsedmillis++;
        staleblobs();
        elapsedmillis++;
        if(c.kind >= 0) placedecal(c.kind, vec3(64, 32, 64), vec3(0, 0, 1), 20, 255, 255, 255, 0);
        uint under, beside;
        view([&] {
            if(c.kind >= 0) renderdecals(true);
            else
            {
                drawblobshadow(0, vec3(64, 32, 66), 20, 1);
                endblobs();
            }
        }, under, beside);
        EXPECT_LT(brightness(under), brightness(under0) - 60) << c.what << std::hex << " " << under << " " << under0;
        EXPECT_NEAR(brightness(beside), brightness(beside0), 6) << c.what << std::hex << " " << beside << " " << beside0;
    }
}

// The checker room of the map generator, written once into a temporary
// folder that goes when the program ends; empty when it cannot be made.
const std::string &roomfile()
{
    static std::string path;
    if(!path.empty()) return path;
    char tmpl[] = "/tmp/qmroomXXXXXX";
    if(!mkdtemp(tmpl)) return path;
    std::string dir = tmpl;
    static std::string removecmd = "rm -rf '" + dir + "'";
    atexit([] { if(system(removecmd.c_str())) {} });
    std::string cmd = "python3 " QM_SOURCE_DIR "/tools/makemaps.py " + dir + " --room";
    if(system(cmd.c_str())) return path;
    path = dir + "/packages/base/checkerroom.ogz";
    return path;
}

// The room is the cube from 256 to 768 of a world of 1024: its floor lies
// at z 256 and one wall at x 256. The camera stands over the floor looking
// down along -x at 45 degrees, so that the wall shows above the screen's
// middle row and the floor below it.
struct roomview : ::testing::Test
{
    physbody cam;
    std::string cwd;
    bool started = false;

    void SetUp() override
    {
        NEEDGL();
        char buf[4096];
        ASSERT_TRUE(getcwd(buf, sizeof(buf)));
        cwd = buf;
        ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
        started = true;
        cam = physbody();
        viewcamera = &cam;
        setintvar("fog", 100000);
        setintvar("fullbright", 1);
    }
    void TearDown() override
    {
        if(!started) return;
        cleardecals();
        gamemillis = 0;
        viewcamera = nullptr;
        setintvar("fullbright", 0);
        setintvar("fog", 4000);
        deleteallmodels();
        newworld(10);
        rebuildgeometry(false);
        dropallslots();
        // Back on the path the other tests expect.
        startgl(-1, -1);
        execshaderconfig();
        if(chdir(cwd.c_str())) {}
    }
    // The render path, its shaders and slots, the effects and the room.
    void start(int shadersval, int forceglslval = -1, const char *nocaps = nullptr)
    {
        startgl(shadersval, forceglslval, nocaps);
        execshaderconfig();
        if(!notexture) notexture = texturebyname("packages/textures/notexture.png", 0, true, true);
        ASSERT_NE(notexture, nullptr);
        dropallslots();
        // The room's walls, floor and ceiling take slots 1, 2 and 3.
        for(int i = 0; i < 4; i++) evalint("texture 0 textures/notexture.png");
        gamemillis = 0;
        elapsedmillis++;
        initdecals();
        initblobs(-1);
        const std::string &path = roomfile();
        ASSERT_FALSE(path.empty());
        mapcontents m;
        ASSERT_TRUE(readmapfile(path.c_str(), m, 0));
        ASSERT_EQ(m.header.worldsize, 1024);
        freechildren(octreeroot);
        octreeroot = m.root;
        m.root = nullptr;
        mapsize = 1024;
        mapscale = 10;
        rebuildgeometry(false);
        staleblobs();
        elapsedmillis++;
    }
    // Looking at the point p of the floor or the wall's foot from d units
    // back along +x and up along +z.
    void lookat(const vec3 &p, float d)
    {
        cam.position = vec3(p.x + d, p.y, p.z + d);
        cam.yaw = 90;
        cam.pitch = -45;
    }
    // The frame with what draw adds over the world; the brightness of the
    // middle column at each of the rows, or of the middle row at each of
    // the columns.
    template<class F> std::vector<int> view(F draw, const std::vector<int> &rows, bool columns = false)
    {
        viewworld::setupview();
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        rendergeometry(0, false);
        overdepth(draw);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        viewworld::endview();
        std::vector<int> out;
        for(int y : rows)
        {
            uint px = columns ? readpixel(y, GLWINDOWSIZE / 2) : readpixel(GLWINDOWSIZE / 2, y);
            out.push_back(int(px & 0xFF) + int((px >> 8) & 0xFF) + int((px >> 16) & 0xFF));
        }
        return out;
    }
};

TEST_F(roomview, bloodScorchOverTheCornerAndItemBlobOnEitherPath)
{
    for(int shadersval : { -1, 0 })
    {
        SCOPED_TRACE(shadersval ? "GLSL" : "shaders 0");
        start(shadersval);
        if(HasFatalFailure()) return;
        EXPECT_EQ(renderpath == RENDER_FIXED, shadersval == 0);

        // The corner's foot at y 512 from 32 back is the middle row: the
        // floor 8 units from the wall shows at row 27, the wall 8 units up at
        // row 37; rows 4 and 60 are floor and wall far outside the mark.
        const vec3 corner(256, 512, 256);
        lookat(corner, 32);
        const std::vector<int> sides = { 4, 27, 37, 60 };
        std::vector<int> plain = view([] {}, sides);
        for(int b : plain) ASSERT_GT(b, 300);
        cleardecals();
        placedecal(0, corner, vec3(1, 0, 1).normalized(), 20, 255, 255, 255, 0);
        gamemillis = 600;   // past the fade-in
        std::vector<int> marked = view([] { renderdecals(true); }, sides);
        EXPECT_LT(marked[1], plain[1] - 60) << "floor " << marked[1] << " " << plain[1];
        EXPECT_LT(marked[2], plain[2] - 60) << "wall " << marked[2] << " " << plain[2];
        EXPECT_NEAR(marked[0], plain[0], 6) << "floor far from the corner";
        EXPECT_NEAR(marked[3], plain[3], 6) << "wall far from the corner";
        cleardecals();

        // A blood decal in the middle of the floor, 64 in front of the wall:
        // the middle row darkens, rows far above and below it (floor nearer
        // and farther) stay as they were.
        const vec3 spot(320, 512, 256);
        lookat(spot, 32);
        const std::vector<int> floorrows = { 4, 32, 60 };
        plain = view([] {}, floorrows);
        placedecal(1, spot, vec3(0, 0, 1), 10, 255, 255, 255, 0);
        std::vector<int> bloodied = view([] { renderdecals(true); }, floorrows);
        EXPECT_LT(bloodied[1], plain[1] - 60) << "under the blood " << bloodied[1] << " " << plain[1];
        EXPECT_NEAR(bloodied[0], plain[0], 6) << "floor beyond the blood";
        EXPECT_NEAR(bloodied[2], plain[2], 6) << "floor before the blood";
        cleardecals();

        // The health item floats 16 over the floor 1 unit from the wall, so
        // that its blob's box takes in the wall. From 6 back the floor under
        // it shows at rows 31 and 32, the wall's foot at row 34 and the wall
        // 1 to 3 units up at rows 36 to 44; the item lies behind the camera.
        const vec3 item(257, 512, 272), under(257, 512, 256);
        lookat(under, 6);
        const std::vector<int> rows = { 31, 32, 36, 40, 44 };
        plain = view([] {}, rows);
        int blobs0 = blobshadowsdrawn;
        std::vector<int> shaded = view([&] {
            beginmodelbatches();
            drawmodelinstance(nullptr, "health", ANIM_MAPMODEL | ANIM_LOOP, item, 0, 0, MDL_SHADOW, nullptr, nullptr, 0, 0, 1);
            flushmodelbatches();
        }, rows);
        EXPECT_EQ(blobshadowsdrawn, blobs0 + 1);
        for(size_t i = 0; i < rows.size(); i++)
        {
            if(i < 2) EXPECT_LT(shaded[i], plain[i] - 100) << "floor at row " << rows[i] << ": " << shaded[i] << " " << plain[i];
            else EXPECT_NEAR(shaded[i], plain[i], 6) << "wall at row " << rows[i];
        }
    }
}

// A bullet hole darkens the floor under its middle and leaves the neutral
// grey square around it as the floor was, on every render path: the blend
// doubles what the decal draws, so the grey must come out as one half. As
// it fades the hole turns to that grey.
TEST_F(roomview, bulletHoleLeavesTheSquareAroundItAsItWas)
{
    struct { const char *what; int shadersval, forceglslval; const char *nocaps; int path; } paths[] = {
        { "GLSL", -1, -1, nullptr, RENDER_GLSL },
        { "assembly/GLSL", 1, 0, nullptr, RENDER_ASMGLSL },
        { "assembly", 1, -1, "glsl", RENDER_ASM },
        { "fixed-function", 0, -1, nullptr, RENDER_FIXED },
    };
    for(const auto &p : paths)
    {
        SCOPED_TRACE(p.what);
        start(p.shadersval, p.forceglslval, p.nocaps);
        if(HasFatalFailure()) return;
        ASSERT_EQ(renderpath, p.path);

        // From 32 back and up the floor's point lies 45 away: the middle row
        // runs across the floor at 1.4 units a pixel. Columns 32 (the hole),
        // 41 (12.6 units off the centre of a hole of radius 16: the grey
        // square) and 52 (28 off: outside it).
        const vec3 spot(320, 512, 256);
        lookat(spot, 32);
        const std::vector<int> columns = { 32, 41, 52 };
        std::vector<int> plain = view([] {}, columns, true);
        for(int b : plain) ASSERT_GT(b, 300);
        cleardecals();
        placedecal(2, spot, vec3(0, 0, 1), 16, 255, 255, 255, 0);
        std::vector<int> holed = view([] { renderdecals(true); }, columns, true);
        EXPECT_LT(holed[0], plain[0] - 100) << "the hole " << holed[0] << " " << plain[0];
        EXPECT_NEAR(holed[1], plain[1], 9) << "the square around the hole";
        EXPECT_NEAR(holed[2], plain[2], 6) << "the floor outside the square";

        // Half-way through its fade-out the hole is half as dark, and the
        // square still leaves the floor as it was.
        gamemillis = decalfade + 500;
        std::vector<int> fading = view([] { renderdecals(true); }, columns, true);
        EXPECT_GT(fading[0], holed[0] + 60) << "the fading hole " << fading[0] << " " << holed[0];
        EXPECT_LT(fading[0], plain[0] - 60) << "the fading hole " << fading[0] << " " << plain[0];
        EXPECT_NEAR(fading[1], plain[1], 9) << "the square around the fading hole";
        gamemillis = 0;
        cleardecals();
    }
}
} // namespace
