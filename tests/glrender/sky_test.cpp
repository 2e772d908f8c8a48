// The sky on a real world: box sides turned with the box's yaw, when the sky
// goes before the world, the fog dome's mesh and its rebuilds, the sky and
// overlay textures found by name, the clips, depth range and outline of the
// layers, and the pixels of a six-coloured test sky and of a scrolling
// cloud layer on both shader paths.
#include "viewworld.h"
#include "engine/surface/skyimpl.h"
#include "engine/platform/platform.h"
#include "foundation/stream.h"

#include <cmath>
#include <cstdlib>

extern int explicitskytotal;
extern double skyareatotal;

namespace
{
// The test sky's faces: one colour each, labelled with the side's name.
const uint sidecolours[6] = { 0xC00000, 0x00C000, 0x0000C0, 0xC0C000, 0x00C0C0, 0xC000C0 };

// Whether pixel (x, y) of a 3 x 5 letter (rows top down, bit 2 leftmost) is set.
bool letterpixel(char letter, int x, int y)
{
    static const struct { char letter; uchar rows[5]; } font[] = {
        { 'b', { 4, 6, 5, 5, 6 } }, { 'd', { 1, 3, 5, 5, 3 } }, { 'f', { 3, 4, 6, 4, 4 } }, { 'k', { 4, 5, 6, 5, 5 } },
        { 'l', { 4, 4, 4, 4, 7 } }, { 'n', { 0, 6, 5, 5, 5 } }, { 'p', { 6, 5, 6, 4, 4 } }, { 'r', { 0, 6, 5, 4, 4 } },
        { 't', { 2, 7, 2, 2, 1 } }, { 'u', { 0, 5, 5, 5, 7 } },
    };
    for(const auto &f : font)
        if(f.letter == letter) return (f.rows[y] >> (2 - x)) & 1;
    return false;
}

// An RGB (or RGBA) image of one colour, or of stripes of two when stripe is
// set; a label (two letters) is written in black in its top left corner,
// away from the middle that the tests read.
void writeimage(const std::string &name, uint colour, int bpp = 3, uint stripe = 0, const char *label = nullptr)
{
    imagedata image(16, 16, bpp);
    for(int y = 0; y < 16; y++)
        for(int x = 0; x < 16; x++)
        {
            uint c = stripe && (x / 4) % 2 ? stripe : colour;
            int letter = (x - 1) / 4, lx = (x - 1) % 4, ly = y - 1;
            if(label && x >= 1 && letter < 2 && lx < 3 && ly >= 0 && ly < 5 && letterpixel(label[letter], lx, ly)) c = 0;
            uchar *p = image.data + (y * 16 + x) * bpp;
            p[0] = uchar(c >> 16);
            p[1] = uchar(c >> 8);
            p[2] = uchar(c);
            if(bpp == 4) p[3] = 255;
        }
    ASSERT_TRUE(writepng(name.c_str(), image));
}

struct skyworld : viewworld
{
    std::string home;
    void SetUp() override
    {
        viewworld::SetUp();
        if(IsSkipped() || HasFatalFailure()) return;
        char dir[] = "/tmp/qmskyXXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        home = dir;
        ASSERT_TRUE(setuserdir(dir));
        for(int i = 0; i < 6; i++)
            writeimage("packages/test/flat_" + std::string(cubemapsides[i].suffix) + ".png", sidecolours[i], 3, 0,
                       cubemapsides[i].suffix);
        for(gltexture *&t : skyfaces) t = nullptr;
        for(gltexture *&t : cloudfaces) t = nullptr;
        cloudlayertex = nullptr;
    }
    void TearDown() override
    {
        if(started)
        {
            run("skybox \"\"; cloudbox \"\"; cloudlayer \"\"; yawsky 0; cloudheight 0.2; cloudscrollx 0; "
                "fogdomemax 0; fogdomeheight -0.5; clipsky 1; clampsky 1; showsky 1");
            editing = 0;
            for(gltexture *&t : skyfaces) t = nullptr;
            for(gltexture *&t : cloudfaces) t = nullptr;
            cloudlayertex = nullptr;
            gamemillis = 0;
            freeskybuffers();
            glDepthRange(0, 1);
        }
        viewworld::TearDown();
        if(!home.empty())
        {
            clearsearchdirs();
            if(system(("rm -rf '" + home + "'").c_str())) {}
        }
    }
    // An open world of 256 with a floor below z 32 (and walls up to 160
    // round its edge); the camera in the middle.
    void openworld(bool walls = false)
    {
        std::string s = "world 8\n";
        for(int x = 0; x < 256; x += 32)
            for(int y = 0; y < 256; y += 32)
            {
                s += "node " + std::to_string(x) + " " + std::to_string(y) + " 0 32 solid texall 1\n";
                if(walls && (x == 0 || y == 0 || x == 224 || y == 224))
                    for(int z = 32; z < 160; z += 32)
                        s += "node " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " 32 solid texall 1\n";
            }
        build(s);
    }
    uint skypixel(float yaw, float pitch = 0)
    {
        place(vec3(128, 128, 100), yaw, pitch);
        setupview();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        rendergeometry(0, false);
        drawskylayers(farplane, false);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2);
    }
};

bool near(uint a, uint b)
{
    for(int s = 0; s < 24; s += 8)
        if(std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 12) return false;
    return true;
}
}

TEST(skyfaces, rotatedmasks)
{
    // mask, yaw, spin, the mask drawn
    const struct { int mask, yaw; float spin; int want; } cases[] = {
        { SKY_LF, 90, 0, SKY_FT }, { SKY_RT, 90, 0, SKY_BK }, { SKY_FT, 90, 0, SKY_RT }, { SKY_BK, 90, 0, SKY_LF },
        { SKY_LF, 180, 0, SKY_RT }, { SKY_RT, 180, 0, SKY_LF }, { SKY_FT, 180, 0, SKY_BK }, { SKY_BK, 180, 0, SKY_FT },
        { SKY_LF, 270, 0, SKY_BK }, { SKY_RT, 270, 0, SKY_FT }, { SKY_FT, 270, 0, SKY_LF }, { SKY_BK, 270, 0, SKY_RT },
        { SKY_LF | SKY_UP, 0, 0, SKY_LF | SKY_UP }, { SKY_FT | SKY_DN, 360, 0, SKY_FT | SKY_DN },
        { SKY_LF | SKY_UP, 45, 0, SKY_SIDES | SKY_UP }, { SKY_BK, 0, 2.5f, SKY_SIDES },
        { SKY_UP | SKY_DN, 45, 1, SKY_UP | SKY_DN }, { SKY_RT | SKY_DN, 90, 0, SKY_BK | SKY_DN }, { 0, 45, 3, 0 },
    };
    for(const auto &c : cases)
        EXPECT_EQ(rotateskyfaces(c.mask, c.yaw, c.spin), c.want) << c.mask << " at " << c.yaw << " spinning " << c.spin;
}

TEST(skyfaces, skyfirst)
{
    int saved[4] = { explicitskytotal, mapsize, editing, 0 };
    double savedarea = skyareatotal;
    mapsize = 1024;
    const double whole = 6.0 * 1024 * 1024;
    // explicit faces, skytexture, edit mode, sparklyfix, sky area (of the whole): first
    const struct { int faces, texture, edit, sparkly; double area; bool first; } cases[] = {
        { 0, 1, 0, 0, 0.1, false }, { 4, 1, 0, 0, 1, true }, { 4, 0, 0, 0, 1, false }, { 4, 0, 1, 0, 1, true },
        { 0, 1, 1, 0, 0.1, false }, { 0, 1, 0, 1, 0.5, true }, { 0, 1, 0, 1, 0.9, false }, { 0, 1, 0, 1, 0.95, false },
    };
    for(const auto &c : cases)
    {
        explicitskytotal = c.faces;
        setintvar("skytexture", c.texture);
        editing = c.edit;
        setintvar("sparklyfix", c.sparkly);
        skyareatotal = c.area * whole;
        EXPECT_EQ(skyfirst(), c.first) << c.faces << " " << c.texture << " " << c.edit << " " << c.sparkly << " " << c.area;
    }
    explicitskytotal = saved[0];
    mapsize = saved[1];
    editing = saved[2];
    skyareatotal = savedarea;
    setintvar("skytexture", 1);
    setintvar("sparklyfix", 0);
}

TEST(fogdome, meshsizes)
{
    const uchar colour[3] = { 10, 20, 30 };
    // clip, cap size, vertices, dome indices, cap indices
    const struct { float clip, cap; int verts, indices, capindices; } cases[] = {
        { 1, -1, 257, 768, 0 }, { 1, 1.0f / 3, 258, 768, 192 }, { 0, 1.0f / 3, 65, 0, 192 }, { 0, -1, 64, 0, 0 },
        { 0.5f, -1, 192, 576, 0 }, { 0.5f, 0, 193, 576, 3 * 64 },
    };
    for(const auto &c : cases)
    {
        buildfogdome(colour, 0, 0.5f, c.cap, c.clip);
        EXPECT_EQ(fogdome.numverts, c.verts) << c.clip << " " << c.cap;
        EXPECT_EQ(fogdome.numindices, c.indices) << c.clip << " " << c.cap;
        EXPECT_EQ(fogdome.capindices, c.capindices) << c.clip << " " << c.cap;
        for(int i = 0; i < fogdome.numindices + fogdome.capindices; i++) ASSERT_LT(fogdome.indices[i], fogdome.numverts);
    }
    // The cap is a fan round its centre through the rim's neighbours in
    // turn, counter-clockwise seen from above.
    buildfogdome(colour, 0, 0.5f, 1, 1);
    const ushort *cap = fogdome.indices + fogdome.numindices;
    for(int k = 0; k < fogdome.capindices / 3; k++)
    {
        EXPECT_EQ(cap[3 * k + 2], fogdome.numverts - 1);
        const vec3 &p = fogdome.verts[cap[3 * k]].pos, &q = fogdome.verts[cap[3 * k + 1]].pos;
        EXPECT_EQ(p.z, 0);
        EXPECT_LT(p.dist(q), 0.11f) << k;
        EXPECT_GT(p.x * q.y - p.y * q.x, 0) << k;
    }
    EXPECT_LT(fogdome.verts[cap[0]].pos.x, -0.99f);
    // The apex is as opaque as the rim when the top asks for more.
    buildfogdome(colour, 0.8f, 0.4f, -1, 1);
    EXPECT_EQ(fogdome.verts[0].colour[3], int(255 * 0.4f));
    EXPECT_EQ(fogdome.verts[1].colour[3], int(255 * 0.4f));
    buildfogdome(colour, 0.2f, 0.6f, -1, 1);
    EXPECT_EQ(fogdome.verts[0].colour[3], int(255 * 0.2f));
    EXPECT_EQ(fogdome.verts[0].colour[0], 10);
    freeskybuffers();
}

TEST_F(skyworld, fogdomerebuildsonachange)
{
    openworld();
    place(vec3(128, 128, 100), 0);
    setupview();
    run("fogdomemax 0.5; fogdomecolour 0; fogdomeheight -0.5; fogdomecap 1; fogdomeclip 1");
    renderfogdome(farplane);
    int builds = fogdome.builds;
    EXPECT_EQ(fogdome.numverts, 258);
    renderfogdome(farplane);
    EXPECT_EQ(fogdome.builds, builds);
    // The fog colour is the dome's while it has none of its own.
    setintvar("fogcolour", 0x102030);
    renderfogdome(farplane);
    EXPECT_EQ(fogdome.builds, builds + 1);
    setintvar("fogcolour", 0x8099B3);
    renderfogdome(farplane);
    freeskybuffers();
    EXPECT_EQ(fogdome.numverts, 0);
    renderfogdome(farplane);
    EXPECT_EQ(fogdome.builds, builds + 3);
    EXPECT_EQ(fogdome.numverts, 258);
    // A rim at the top of the box leaves no room for a cap.
    setfloatvar("fogdomeheight", 1);
    renderfogdome(farplane);
    EXPECT_EQ(fogdome.capindices, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Switched off, the sky layers never draw it.
    setfloatvar("fogdomemax", 0);
    drawskylayers(farplane, false);
    EXPECT_FALSE(lastsky.fogdome);
    setfloatvar("fogdomemax", 0.3f);
    setfloatvar("fogdomeheight", -0.5f);
    drawskylayers(farplane, false);
    EXPECT_TRUE(lastsky.fogdome);
}

TEST_F(skyworld, texturesbyname)
{
    // Missing .jpg sides are read as .png.
    int mark = consolemark();
    run("skybox test/flat");
    for(int i = 0; i < 6; i++)
    {
        ASSERT_NE(skyfaces[i], nullptr);
        EXPECT_NE(skyfaces[i], notexture);
        EXPECT_NE(std::string(skyfaces[i]->name).find("flat_" + std::string(cubemapsides[i].suffix) + ".png"), std::string::npos);
    }
    EXPECT_EQ(consolesince(mark), "");
    // A name with "*" reads one file per side and tries no other ending.
    writeimage("packages/test/star_up.jpg.png", 0xFFFFFF);
    for(int i = 0; i < 5; i++)
        writeimage("packages/test/star_" + std::string(cubemapsides[i].suffix) + ".jpg", sidecolours[i]);
    mark = consolemark();
    run("cloudbox test/star_*.jpg");
    for(int i = 0; i < 5; i++) EXPECT_NE(cloudfaces[i], notexture) << i;
    EXPECT_EQ(cloudfaces[5], notexture);
    EXPECT_EQ(consolesince(mark), "could not load side up of sky texture test/star_*.jpg\n");
    mark = consolemark();
    run("cloudlayer test/nosuch");
    EXPECT_EQ(cloudlayertex, notexture);
    EXPECT_EQ(consolesince(mark), "could not load sky overlay texture test/nosuch\n");
    run("cloudlayer test/flat_up");
    EXPECT_NE(cloudlayertex, notexture);
    // An emptied name keeps what was loaded.
    gltexture *kept = skyfaces[0];
    run("skybox \"\"");
    EXPECT_EQ(skyfaces[0], kept);
}

// A cloud layer above the horizon shows when the up face or a side of the
// sky is seen, one below it (a negative height) when the down face or a
// side is. A sky face of the world hides only the side behind it, so the
// records' side masks are set by hand to the faces alone.
TEST_F(skyworld, cloudlayerbelowthehorizon)
{
    openworld();
    run("cloudlayer test/flat_up");
    place(vec3(128, 128, 100), 0);
    setupview();
    struct { int faces; float height; bool shown; } cases[] = {
        { SKY_UP, 0.2f, true },    { SKY_UP, -0.2f, false }, { SKY_DN, 0.2f, false },
        { SKY_DN, -0.2f, true },   { SKY_LF, 0.2f, true },   { SKY_LF, -0.2f, true },
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.faces << " " << c.height);
        int withsky = 0;
        for(vertexarray *va : allarrays)
            if(va->skysidemask & 0x3F)
            {
                va->skysidemask = (va->skysidemask & ~0x3F) | c.faces;
                withsky++;
            }
        ASSERT_GT(withsky, 0);
        setfloatvar("cloudheight", c.height);
        drawskylayers(farplane, false);
        EXPECT_EQ(visibleskyfaces, c.faces);
        EXPECT_EQ(lastsky.cloudlayer, c.shown);
    }
}

TEST_F(skyworld, clipsdepthandoutline)
{
    openworld(true);
    run("skybox test/flat; cloudbox test/flat; cloudlayer test/flat_up");
    place(vec3(128, 128, 100), 0);
    setupview();
    // Below the lowest sky (over the walls at 160) the sky is clipped there.
    run("clipsky 1");
    drawskylayers(farplane, false);
    EXPECT_GT(skycliplevel, 100);
    EXPECT_LE(skycliplevel, 160);
    EXPECT_NEAR(lastsky.skylo, 0.5f + 0.5f * (skycliplevel - 1 - 100) / 256.0f, 1e-4f);
    EXPECT_FLOAT_EQ(lastsky.skyhi, 1);
    EXPECT_FLOAT_EQ(lastsky.cloudlo, lastsky.skylo);
    // Without the clip the cloud box stops at cloudclip.
    run("clipsky 0; cloudclip 0.3");
    drawskylayers(farplane, false);
    EXPECT_FLOAT_EQ(lastsky.skylo, 0);
    EXPECT_FLOAT_EQ(lastsky.cloudlo, 0.3f);
    EXPECT_EQ(lastsky.skymask & SKY_DN, SKY_DN);
    EXPECT_EQ(lastsky.cloudmask & SKY_DN, 0);
    // With clampsky the layers lie at depth 1, and the range comes back.
    run("clampsky 1");
    drawskylayers(farplane, false);
    EXPECT_FLOAT_EQ(lastsky.depthrange[0], 1);
    EXPECT_FLOAT_EQ(lastsky.depthrange[1], 1);
    GLfloat range[2];
    glGetFloatv(GL_DEPTH_RANGE, range);
    EXPECT_FLOAT_EQ(range[0], 0);
    EXPECT_FLOAT_EQ(range[1], 1);
    // A cloud layer at height 0 is hidden.
    EXPECT_TRUE(lastsky.cloudlayer);
    run("cloudheight 0");
    drawskylayers(farplane, false);
    EXPECT_FALSE(lastsky.cloudlayer);
    // In edit mode all six faces are drawn whole, and the sky-slot faces outlined.
    run("clipsky 1; cloudheight 0.2");
    editing = 1;
    drawskylayers(farplane, true);
    EXPECT_EQ(lastsky.skymask, 63);
    EXPECT_FLOAT_EQ(lastsky.skylo, 0);
    EXPECT_TRUE(lastsky.outlined);
    run("showsky 0");
    drawskylayers(farplane, true);
    EXPECT_FALSE(lastsky.outlined);
    run("showsky 1");
    editing = 0;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    endview();
}

TEST_F(skyworld, sidesseenatfouryaws)
{
    openworld();
    run("skybox test/flat");
    for(int path : { RENDER_GLSL, RENDER_FIXED })
    {
        SCOPED_TRACE(path);
        if(path == RENDER_FIXED)
        {
            ASSERT_EQ(startgl(0, 0), RENDER_FIXED);
            execshaderconfig();
        }
        // yaw 0 looks along +y (bk), 90 along -x (lf), 180 along -y (ft), 270 along +x (rt).
        const struct { float yaw; int side; } looks[] = { { 0, 3 }, { 90, 0 }, { 180, 2 }, { 270, 1 } };
        for(const auto &l : looks) EXPECT_TRUE(near(skypixel(l.yaw, 10), sidecolours[l.side])) << l.yaw << " " << std::hex << skypixel(l.yaw, 10);
        EXPECT_TRUE(near(skypixel(0, 89), sidecolours[5]));
        // The box turned a quarter: along +y the left side shows.
        run("yawsky 90");
        EXPECT_TRUE(near(skypixel(0, 10), sidecolours[0])) << std::hex << skypixel(0, 10);
        run("yawsky 0");
    }
    ASSERT_EQ(startgl(-1, -1), RENDER_GLSL);
    execshaderconfig();
    endview();
}

TEST_F(skyworld, cloudlayerscrolls)
{
    openworld();
    writeimage("packages/test/stripes.png", 0xFFFFFF, 4, 0x202020);
    run("skybox test/flat; cloudlayer test/stripes.png; cloudheight 0.5; cloudscale 1; cloudfade 0; cloudscrollx 0.5");
    EXPECT_NE(cloudlayertex, notexture);
    gamemillis = 0;
    uint first = skypixel(0, 89);
    bool changed = false;
    for(int ms = 100; ms <= 800 && !changed; ms += 100)
    {
        gamemillis = ms;
        changed = skypixel(0, 89) != first;
    }
    EXPECT_TRUE(lastsky.cloudlayer);
    EXPECT_TRUE(changed) << std::hex << first << " " << skypixel(0, 89);
    // Without the layer the top side shows.
    run("cloudheight 0");
    EXPECT_TRUE(near(skypixel(0, 89), sidecolours[5]));
    endview();
}
