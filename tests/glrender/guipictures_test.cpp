// The GUI's picture items against a real driver: slot pictures turned,
// mirrored, repeated and layered as the world shows them (read back from
// the screen), and the model pictures' place before their camera and the
// viewport and scissor box they are drawn in, for 2D and 3D windows.
#include "guitestwindow.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/model/model.h"
#include "engine/gl/gl.h"
#include "foundation/stream.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

namespace
{
enum : uint { RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF, WHITE = 0xFFFFFF, YELLOW = 0xFFFF00 };

// A PNG of w x h whose pixel colour colourat(x, y) gives.
template<class F> void writeimage(const char *name, int w, int h, F colourat)
{
    imagedata image(w, h, 3);
    for(int y = 0; y < h; y++)
        for(int x = 0; x < w; x++)
        {
            uint c = colourat(x, y);
            uchar *p = image.data + y * image.pitch + x * 3;
            p[0] = uchar(c >> 16);
            p[1] = uchar(c >> 8);
            p[2] = uchar(c);
        }
    ASSERT_TRUE(writepng(name, image));
}

// Red, green, blue and white quarters: top left, top right, bottom left, bottom right.
uint quarters(int x, int y, int w, int h)
{
    bool right = x >= w / 2, bottom = y >= h / 2;
    return bottom ? (right ? WHITE : BLUE) : (right ? GREEN : RED);
}

bool near(uint a, uint b)
{
    for(int shift = 0; shift < 24; shift += 8)
        if(abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 40) return false;
    return true;
}

struct SlotPictures : ::testing::Test
{
    std::string home;
    // The GUI's own images (the overlay) are the source tree's, as the
    // program reads them from its folder.
    startfolder folder;
    void SetUp() override
    {
        NEEDGL();
        startgl(0, -1);
        ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
        char dir[] = "/tmp/qmslotpicXXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        home = dir;
        clearsearchdirs();
        ASSERT_TRUE(setuserdir(dir));
        writeimage("packages/pic/quarters.png", 16, 16, [](int x, int y) { return quarters(x, y, 16, 16); });
        // Twice as wide as high: red above, blue below.
        writeimage("packages/pic/wide.png", 32, 16, [](int, int y) { return y < 8 ? RED : BLUE; });
        writeimage("packages/pic/yellow.png", 8, 8, [](int, int) { return YELLOW; });
    }
    void TearDown() override
    {
        if(home.empty()) return;
        dropallslots();
        clearsearchdirs();
        if(system(("rm -rf '" + home + "'").c_str())) {}
    }
    // A new slot of that file, loaded; its base variant.
    static vslot &newvslot(const char *file)
    {
        evalint((std::string("texture 0 \"") + file + "\"").c_str());
        vslot &vs = *slots.last()->variants;
        vslotat(vs.index, true);
        return vs;
    }
    // The picture drawn over the whole 64 x 64 window; pixels are read with
    // y counted from the top.
    static void draw(vslot &vs)
    {
        glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, GLWINDOWSIZE, GLWINDOWSIZE, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_TEXTURE_2D);
        windowlight[0] = windowlight[1] = windowlight[2] = 1;
        drawslotpreview(vs, false, 0, 0, GLWINDOWSIZE, false);
        glDisable(GL_BLEND);
    }
    static uint pixel(int x, int y) { return readpixel(x, GLWINDOWSIZE - 1 - y); }
};
}

TEST_F(SlotPictures, RotationTurnsAndMirrorsThePicture)
{
    // What the quarters of the picture show, top left, top right, bottom
    // left, bottom right: a quarter turn clockwise, a half turn, the mirrors.
    const struct { int rotation; uint tl, tr, bl, br; } cases[] = {
        { 0, RED, GREEN, BLUE, WHITE },
        { 1, BLUE, RED, WHITE, GREEN },
        { 2, WHITE, BLUE, GREEN, RED },
        { 4, GREEN, RED, WHITE, BLUE },
        { 5, BLUE, WHITE, RED, GREEN },
    };
    evalint("texture 0 \"pic/yellow.png\""); // variant 0 stays unused
    vslot &vs = newvslot("pic/quarters.png");
    for(const auto &c : cases)
    {
        vs.rotation = c.rotation;
        draw(vs);
        EXPECT_TRUE(near(pixel(16, 16), c.tl)) << c.rotation << " top left " << std::hex << pixel(16, 16);
        EXPECT_TRUE(near(pixel(48, 16), c.tr)) << c.rotation << " top right " << std::hex << pixel(48, 16);
        EXPECT_TRUE(near(pixel(16, 48), c.bl)) << c.rotation << " bottom left " << std::hex << pixel(16, 48);
        EXPECT_TRUE(near(pixel(48, 48), c.br)) << c.rotation << " bottom right " << std::hex << pixel(48, 48);
    }
}

TEST_F(SlotPictures, WideTextureRepeatsAlongItsShortSide)
{
    evalint("texture 0 \"pic/yellow.png\"");
    vslot &vs = newvslot("pic/wide.png");
    draw(vs);
    // The full width once, the height twice: four bands from the top.
    const uint bands[4] = { RED, BLUE, RED, BLUE };
    for(int i = 0; i < 4; i++)
        for(int x : { 8, 32, 56 })
            EXPECT_TRUE(near(pixel(x, 8 + 16 * i), bands[i])) << "band " << i << " at x " << x << ": " << std::hex
                                                              << pixel(x, 8 + 16 * i);
}

TEST_F(SlotPictures, LayerFillsTheLowerRightQuarter)
{
    evalint("texture 0 \"pic/wide.png\"");
    vslot &layer = newvslot("pic/yellow.png");
    vslot &vs = newvslot("pic/quarters.png");
    ASSERT_NE(layer.index, 0);
    vs.layer = layer.index;
    draw(vs);
    EXPECT_TRUE(near(pixel(16, 16), RED));
    EXPECT_TRUE(near(pixel(48, 16), GREEN));
    EXPECT_TRUE(near(pixel(16, 48), BLUE));
    for(int y : { 36, 48, 60 })
        for(int x : { 36, 48, 60 }) EXPECT_TRUE(near(pixel(x, y), YELLOW)) << x << "," << y << ": " << std::hex << pixel(x, y);
    // Just outside the quarter the picture itself shows.
    EXPECT_TRUE(near(pixel(28, 48), BLUE));
    EXPECT_TRUE(near(pixel(48, 28), GREEN));
}

TEST_F(SlotPictures, ShaderPathDrawsTheSamePicture)
{
    // The GLSL path with the shipped shaders: the picture is drawn with
    // "rgbonly", the layer and the turn as on the fixed-function path.
    ASSERT_EQ(startgl(-1, -1), int(RENDER_GLSL));
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
    execshaderconfig();
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(claimshader("rgbonly"));
    evalint("texture 0 \"pic/wide.png\"");
    vslot &layer = newvslot("pic/yellow.png");
    vslot &vs = newvslot("pic/quarters.png");
    vs.rotation = 1;
    vs.layer = layer.index;
    draw(vs);
    EXPECT_TRUE(near(pixel(16, 16), BLUE)) << std::hex << pixel(16, 16);
    EXPECT_TRUE(near(pixel(48, 16), RED)) << std::hex << pixel(48, 16);
    EXPECT_TRUE(near(pixel(16, 48), WHITE)) << std::hex << pixel(16, 48);
    EXPECT_TRUE(near(pixel(48, 48), YELLOW)) << std::hex << pixel(48, 48);
    EXPECT_EQ(curshader, defaultshader) << "the default shader is bound again";
}

TEST_F(SlotPictures, HitHeldAndOverlaidColourThePicture)
{
    // The diffuse picture takes the window's light (white when overlaid,
    // pink when hit) times the variant's colour scale; the glow its own
    // colour, tinted alike when hit or overlaid; a held hit casts a shadow;
    // an overlaid picture gets the overlay in the window's light.
    evalint("texture 0 \"pic/wide.png\"");
    evalint("texture 0 \"pic/quarters.png\"; texture g \"pic/yellow.png\"");
    vslot &vs = *slots.last()->variants;
    vslotat(vs.index, true);
    ASSERT_TRUE(vs.slot->texmask & (1 << TEX_GLOW));
    gltexture *diffuse = vs.slot->textures[0].texture, *glow = vs.slot->textures[1].texture;
    vs.colorscale = vec3(1, 0.5f, 0.25f);
    vs.glowcolor = vec3(0.2f, 0.4f, 0.8f);
    const float light[3] = { 0.5f, 0.6f, 0.8f };
    enum { SHADOW, DIFFUSE, GLOW, OVERLAY };
    struct quad { int kind; float r, g, b, a; };
    const struct { bool hit, held, overlaid; std::vector<quad> quads; } cases[] = {
        { false, false, false, { { DIFFUSE, 0.5f, 0.3f, 0.2f, 1 }, { GLOW, 0.2f, 0.4f, 0.8f, 1 } } },
        { true, false, false, { { DIFFUSE, 1, 0.25f, 0.125f, 1 }, { GLOW, 0.2f, 0.2f, 0.4f, 1 } } },
        { true, true, false, { { SHADOW, 0, 0, 0, 0.75f }, { DIFFUSE, 1, 0.25f, 0.125f, 1 }, { GLOW, 0.2f, 0.2f, 0.4f, 1 } } },
        { false, true, true, { { DIFFUSE, 1, 0.5f, 0.25f, 1 }, { GLOW, 0.2f, 0.4f, 0.8f, 1 }, { OVERLAY, 0.5f, 0.6f, 0.8f, 1 } } },
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "hit " << c.hit << " held " << c.held << " overlaid " << c.overlaid);
        guirecording rec;
        guirecord = &rec;
        memcpy(windowlight, light, sizeof(light));
        guibuttonheld = c.held;
        drawslotpreview(vs, c.overlaid, 10, 20, 40, c.hit);
        guibuttonheld = false;
        guirecord = nullptr;
        ASSERT_EQ(rec.quads.length(), int(c.quads.size()));
        for(int i = 0; i < rec.quads.length(); i++)
        {
            const guidrawnquad &q = rec.quads[i];
            const quad &e = c.quads[i];
            const gltexture *tex[4] = { nullptr, diffuse, glow, guioverlaytex() };
            EXPECT_EQ(q.textured, e.kind != SHADOW) << i;
            EXPECT_EQ(q.tex, tex[e.kind]) << i;
            EXPECT_EQ(q.x, e.kind == SHADOW ? 14 : 10) << i;
            EXPECT_EQ(q.y, e.kind == SHADOW ? 24 : 20) << i;
            const float want[4] = { e.r, e.g, e.b, e.a };
            for(int k = 0; k < 4; k++) EXPECT_NEAR(q.colour[k], want[k], 1e-5f) << i << " channel " << k;
        }
    }
}

TEST_F(SlotPictures, SlotWithoutPictureDrawsNothing)
{
    // Not loaded and no thumbnail yet: nothing to show.
    evalint("texture 0 \"pic/yellow.png\"");
    evalint("texture 0 \"pic/quarters.png\"");
    vslot &vs = *slots.last()->variants;
    ASSERT_FALSE(vs.slot->loaded);
    draw(vs);
    EXPECT_EQ(pixel(16, 16), 0u);
    EXPECT_EQ(pixel(48, 48), 0u);
}

namespace
{
// A model whose box the test chooses; drawing records where it stood and
// the GL viewport and scissor box it was drawn in.
struct previewmodel : model
{
    std::string modelname;
    vec3 boxcenter, boxradius;
    int boundscalls = 0, renders = 0;
    vec3 drawnat;
    int viewport[4] = {}, scissor[4] = {};
    bool scissoring = false;

    explicit previewmodel(const char *name) : modelname(name) {}
    void getbounds(int, vec3 &center, vec3 &radius) override
    {
        boundscalls++;
        center = boxcenter;
        radius = boxradius;
    }
    void render(int, int, int, const vec3 &o, float, float, physbody *, modelattach *, const vec3 &, const vec3 &,
                float) override
    {
        renders++;
        drawnat = o;
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_SCISSOR_BOX, scissor);
        scissoring = glIsEnabled(GL_SCISSOR_TEST);
    }
    bool load() override;
    const char *name() const override { return modelname.c_str(); }
    int type() const override { return 0; }
};

struct modelbox
{
    vec3 center, radius, extend;
};
std::vector<std::pair<std::string, modelbox>> previewboxes;

bool previewmodel::load()
{
    for(auto &b : previewboxes)
        if(b.first == modelname)
        {
            boxcenter = b.second.center;
            boxradius = b.second.radius;
            bbextend = b.second.extend;
            return true;
        }
    return false;
}

model *newpreviewmodel(const char *name) { return new previewmodel(name); }

struct ModelPictures : GuiTest
{
    modelfactory saved[NUMMODELTYPES];
    void SetUp() override
    {
        GuiTest::SetUp();
        if(IsSkipped()) return;
        memcpy(saved, modeltypes, sizeof(saved));
        for(modelfactory &f : modeltypes) f = newpreviewmodel;
    }
    void TearDown() override
    {
        if(IsSkipped()) return;
        GuiTest::TearDown();
        deleteallmodels();
        memcpy(modeltypes, saved, sizeof(saved));
        previewboxes.clear();
    }
    static previewmodel *loaded(const char *name) { return static_cast<previewmodel *>(registeredmodel(name)); }
};

// The picture's square on a w x h screen as the window's placement puts it
// (GL's y from the bottom): x, y, width, height.
void picturebox(const vec3 &o, const vec3 &k, int x, int y, int q, int w, int h, int box[4])
{
    int x0 = int(floorf((k.x * x + o.x) * w)), y0 = int(floorf((1 - ((q + y) * k.y + o.y)) * h));
    int x1 = int(ceilf(w * (o.x + (q + x) * k.x))), y1 = int(ceilf(h * (1 - (o.y + k.y * y))));
    box[0] = x0;
    box[1] = y0;
    box[2] = x1 - x0;
    box[3] = y1 - y0;
}
}

TEST_F(ModelPictures, ModelStandsFarEnoughToFitItsBox)
{
    // D = 2 max(horizontal radius, 1.1 x height), both with the extension;
    // the model stands at (-c.x, D - c.y, -D / 10 - c.z).
    const struct { const char *name; modelbox box; float d; } cases[] = {
        { "tall", { vec3(1, 2, 3), vec3(1, 1, 5), vec3(0, 0, 1) }, 2.2f * 6 },
        { "wide", { vec3(0, 0, 0), vec3(3, 2, 1), vec3(0, 2, 0) }, 2 * 5.0f },
    };
    for(const auto &c : cases) previewboxes.push_back({ c.name, c.box });
    for(const auto &c : cases)
    {
        testwindow w(0, 0);
        w.content = [&](g3d_gui &g, bool) { g.modelpreview(c.name, 0, 0, false); };
        frame();
        frame();
        previewmodel *m = loaded(c.name);
        ASSERT_TRUE(m) << c.name;
        EXPECT_EQ(m->renders, 2) << c.name;
        EXPECT_EQ(m->boundscalls, 1) << c.name << ": the box is asked for once";
        const vec3 &ctr = c.box.center;
        EXPECT_NEAR(m->drawnat.x, -ctr.x, 1e-4f) << c.name;
        EXPECT_NEAR(m->drawnat.y, c.d - ctr.y, 1e-4f) << c.name;
        EXPECT_NEAR(m->drawnat.z, -0.1f * c.d - ctr.z, 1e-4f) << c.name;
    }
}

TEST_F(ModelPictures, PictureIsDrawnInTheBoxOfItsWindow)
{
    previewboxes.push_back({ "box", { vec3(0, 0, 0), vec3(1, 1, 1), vec3(0, 0, 0) } });
    // A window on the screen, and one in the world: the same rule on each
    // window's own origin and scale puts the second elsewhere.
    const struct { int flags; vec3 origin; float scale; } cases[] = {
        { GUI_ALWAYS2D, vec3(0, 0, 0), 0.03f },
        { 0, vec3(0.4f, 0.5f, 0), 0.002f },
    };
    for(const auto &c : cases)
    {
        testwindow w(0, 0, c.flags, c.origin, c.scale);
        int pen[2] = {};
        w.content = [&](g3d_gui &g, bool layout) {
            g.space(1);
            if(!layout) { pen[0] = penx; pen[1] = peny; }
            g.modelpreview("box", 0, 0.75f, false);
        };
        frame();
        bool twod = c.flags == GUI_ALWAYS2D;
        ASSERT_EQ(numguiwindows(twod), 1);
        int box[4];
        const int q = pictureside(0.75f) - 4;
        picturebox(guiwindoworigin(twod, 0), guiwindowscale(twod, 0), pen[0], pen[1], q, 800, 600, box);
        previewmodel *m = loaded("box");
        ASSERT_TRUE(m);
        EXPECT_TRUE(m->scissoring);
        for(int i = 0; i < 4; i++)
        {
            EXPECT_EQ(m->viewport[i], box[i]) << (twod ? "2D" : "3D") << " viewport " << i;
            EXPECT_EQ(m->scissor[i], box[i]) << (twod ? "2D" : "3D") << " scissor " << i;
        }
        EXPECT_GT(box[2], 0);
        EXPECT_GT(box[3], 0);
        // Afterwards the whole screen again, unscissored.
        int viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], 800);
        EXPECT_EQ(viewport[3], 600);
        EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
        deleteallmodels();
    }
}

TEST_F(ModelPictures, ModelThatDoesNotLoadKeepsItsRoom)
{
    testwindow w(0, 0);
    int pens[3] = {};
    w.content = [&](g3d_gui &g, bool layout) {
        g.beginlist();
        if(!layout) pens[0] = penx;
        g.modelpreview("nosuch", 0, 0, false);
        if(!layout) pens[1] = penx;
        g.modelpreview("nosuch", 0, 1.5f, false);
        if(!layout) pens[2] = penx;
        g.endlist();
    };
    frame();
    EXPECT_EQ(registeredmodel("nosuch"), nullptr);
    EXPECT_EQ(pens[1] - pens[0], pictureside(0));
    EXPECT_EQ(pens[2] - pens[1], pictureside(1.5f));
    EXPECT_EQ(pictureside(1.5f), 3 * 64);
}

TEST_F(ModelPictures, PlayerPictureShowsInsideItsBox)
{
    // The whole 64 x 64 window as the screen; the player of row 0 in the red
    // skin stands in front of the picture's camera, drawn within the box.
    previewboxes.push_back({ "mrfixit/red", { vec3(0, 0, 7.5f), vec3(2, 2, 7.5f), vec3(0, 0, 0) } });
    testwindow w(0, 0, GUI_ALWAYS2D, vec3(0, 0, 0), 0.12f);
    int pen[2] = {};
    w.content = [&](g3d_gui &g, bool layout) {
        if(!layout) { pen[0] = penx; pen[1] = peny; }
        g.playerpreview(0, 2, 0, 0, true);
    };
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
    guiframe(GLWINDOWSIZE, GLWINDOWSIZE);
    int box[4];
    picturebox(guiwindoworigin(true, 0), guiwindowscale(true, 0), pen[0], pen[1], pictureside(0) - 4, GLWINDOWSIZE,
               GLWINDOWSIZE, box);
    ASSERT_GE(box[2], 16) << "the picture is big enough to look at";
    previewmodel *m = loaded("mrfixit/red");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->renders, 1);
    // Its feet an eye height below the preview player's eye at (0, 13.5, 6.5).
    EXPECT_NEAR(m->drawnat.x, 0, 1e-4f);
    EXPECT_NEAR(m->drawnat.y, 13.5f, 1e-4f);
    EXPECT_NEAR(m->drawnat.z, 6.5f - 14, 1e-4f);
    EXPECT_TRUE(m->scissoring);
    for(int i = 0; i < 4; i++) EXPECT_EQ(m->scissor[i], box[i]) << "scissor " << i;
    glClearColor(0, 0, 0, 1);
}
