// The edit views on real worlds: the outline through a nearer wall or not,
// the alpha faces of a record whose opaque part was hidden, the draws it
// makes; the blend brush's overlap rule and its tinted image; and the
// release of the world's GL objects emptying the visible lists.
#include "viewworld.h"
#include "engine/world/world.h"

#include <vector>

namespace
{
const uint OUTLINEGREEN = 0x00FF00;

struct editviews : viewworld
{
    void SetUp() override
    {
        viewworld::SetUp();
        if(IsSkipped() || HasFatalFailure()) return;
        setintvar("outlinecolour", OUTLINEGREEN);
        setintvar("dtoutline", 1);
    }
    void TearDown() override
    {
        setintvar("outlinecolour", 0);
        setintvar("dtoutline", 1);
        setintvar("blendbrushcolor", 192);
        viewworld::TearDown();
    }
    static std::vector<uint> screen()
    {
        std::vector<uchar> px(GLWINDOWSIZE * GLWINDOWSIZE * 4);
        glReadPixels(0, 0, GLWINDOWSIZE, GLWINDOWSIZE, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        std::vector<uint> out(GLWINDOWSIZE * GLWINDOWSIZE);
        for(size_t i = 0; i < out.size(); i++) out[i] = (uint(px[4 * i]) << 16) | (uint(px[4 * i + 1]) << 8) | px[4 * i + 2];
        return out;
    }
    static int count(const std::vector<uint> &px, uint colour)
    {
        int n = 0;
        for(uint c : px) n += c == colour;
        return n;
    }
    // The frame's opaque world with the outline over it.
    int outlinepixels()
    {
        frame();
        drawoutline();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return count(screen(), OUTLINEGREEN);
    }
    // The record of the root octant at o; every other visible record is
    // marked hidden, so that only that one may draw.
    static vertexarray *onlyrecord(const ivec3 &o)
    {
        vertexarray *found = nullptr;
        for(vertexarray *va = visiblelist; va; va = va->next)
        {
            if(va->o == o && va->size == mapsize / 2) found = va;
            else va->occluded = 3;
        }
        EXPECT_NE(found, nullptr);
        return found;
    }
};
} // namespace

TEST_F(editviews, outlineshowsthroughnearerwallsonlywithoutdepthtest)
{
    // A wall of 64 at y 128 fills the view; a block behind it.
    build("world 10; node 0 128 0 64 solid; node 64 128 0 64 solid; node 0 128 64 64 solid; node 64 128 64 64 solid;"
          "node 32 256 32 32 solid");
    place(vec3(64, 100, 64), 0);
    int tested = outlinepixels();
    setintvar("dtoutline", 0);
    int through = outlinepixels();
    // The block's edges came through the wall.
    EXPECT_GT(through, tested + 8);
}

TEST_F(editviews, hiddenrecordstilloutlinesitsalphafaces)
{
    evalint("texture 0 textures/notexture.png; texalpha 0.5 0.5");
    // One record: an opaque block and an alpha block (slot 2) beside it.
    build("world 10; node 32 128 32 32 solid; node 96 128 32 32 solid mat alpha texall 2");
    place(vec3(64, 40, 48), 0);
    setupview();
    vertexarray *va = onlyrecord(ivec3(0, 0, 0));
    ASSERT_NE(va, nullptr);
    ASSERT_GT(va->tris, 0);
    ASSERT_GT(va->backalphatris + va->frontalphatris, 0);
    struct row
    {
        int occluded, draws, verts;
    };
    const int alphaverts = 3 * (va->backalphatris + va->frontalphatris);
    const row rows[] = { { 0, 2, va->verts + alphaverts }, { 1, 1, alphaverts }, { 2, 0, 0 }, { 3, 0, 0 } };
    for(const row &r : rows)
    {
        setupview();
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ASSERT_EQ(onlyrecord(ivec3(0, 0, 0)), va);
        va->occluded = uchar(r.occluded);
        framedrawcalls = extravaverts = 0;
        drawoutline();
        EXPECT_EQ(framedrawcalls, r.draws) << "occluded " << r.occluded;
        EXPECT_EQ(extravaverts, r.verts) << "occluded " << r.occluded;
        int green = count(screen(), OUTLINEGREEN);
        if(r.draws) { EXPECT_GT(green, 0) << "occluded " << r.occluded; }
        else { EXPECT_EQ(green, 0) << "occluded " << r.occluded; }
    }
    va->occluded = 0;
    // The pass leaves the state it found.
    GLint mode[2] = { 0, 0 };
    glGetIntegerv(GL_POLYGON_MODE, mode);
    EXPECT_EQ(mode[0], GL_FILL);
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(editviews, brushdrawsonlytheregionsitoverlaps)
{
    // The only geometry lies in the root octant at x 512.
    build("world 10; node 512 0 0 64 solid");
    place(vec3(544, -40, 32), 0);
    setupview();
    vertexarray *va = onlyrecord(ivec3(512, 0, 0));
    ASSERT_NE(va, nullptr);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    const uchar white[4] = { 255, 255, 255, 255 };
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 1, 1, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, white);
    struct row
    {
        int x, y, w, h, draws;
    };
    const int end = va->o.x + va->size;
    const row rows[] = {
        { 448, 0, 64, 64, 0 },       // x + w touches the region's edge
        { 449, 0, 64, 64, 1 },
        { end, 0, 64, 64, 0 },       // starts at its far edge
        { end - 1, 0, 64, 64, 1 },
        { 520, -64, 64, 64, 0 },     // y + h touches
        { 520, 511, 64, 64, 1 },
        { 520, 512, 64, 64, 0 },
    };
    for(const row &r : rows)
    {
        framedrawcalls = extravaverts = 0;
        projectblendbrush(tex, r.x, r.y, r.w, r.h);
        EXPECT_EQ(framedrawcalls, r.draws) << r.x << " " << r.y;
        EXPECT_EQ(extravaverts, r.draws * va->verts) << r.x << " " << r.y;
    }
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glDeleteTextures(1, &tex);
}

TEST_F(editviews, brushimageistintedontheground)
{
    // A floor seen from above: the brush covers its middle, its image is
    // full in the inner half and empty around it.
    build("world 10; node 0 0 0 256 solid");
    place(vec3(128, 128, 400), 0, -90);
    setupview();
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    rendergeometry(0, false);
    std::vector<uint> before = screen();
    GLuint tex = 0;
    glGenTextures(1, &tex);
    uchar image[16] = {};
    image[5] = image[6] = image[9] = image[10] = 255;
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 4, 4, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, image);
    const int tint = 0x402000;
    setintvar("blendbrushcolor", tint);
    projectblendbrush(tex, 64, 64, 128, 128);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<uint> after = screen();
    // The window's middle shows the brush's full part: the tint added over
    // the ground at three quarters of its brightness (source alpha 64).
    int mid = GLWINDOWSIZE / 2;
    uint was = before[mid * GLWINDOWSIZE + mid], now = after[mid * GLWINDOWSIZE + mid];
    ASSERT_NE(was, 0x0000FFu) << "the floor fills the view";
    for(int shift = 0; shift <= 16; shift += 8)
    {
        int expected = std::min(255, ((tint >> shift) & 0xFF) + ((int(was >> shift) & 0xFF) * 191) / 255);
        EXPECT_NEAR(int(now >> shift) & 0xFF, expected, 3) << "channel at bit " << shift;
    }
    // A corner of the window lies off the floor (the clear colour stays).
    EXPECT_EQ(after[0], before[0]);
    glDeleteTextures(1, &tex);
}

TEST_F(editviews, releasingworldglemptiesthevisiblelists)
{
    build("world 10; node 0 128 0 64 solid");
    place(vec3(32, 40, 32), 0);
    setupview();
    ASSERT_NE(visiblelist, nullptr);
    reflectedlist = visiblelist;
    releaseworldgl();
    EXPECT_EQ(visiblelist, nullptr);
    EXPECT_EQ(reflectedlist, nullptr);
    EXPECT_TRUE(allarrays.empty());
    rebuildgeometry(false);
}
