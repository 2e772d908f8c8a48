// Slot textures on a real context: specular and depth maps merged into the
// alpha of the diffuse and normal textures (read back from GL), slots with
// the same files sharing one texture, the fixed-function path baking decals
// and normal maps, a GL reset, and the shipped slots loading cleanly.
#include "glwindow.h"
#include "engine/shader/imageimpl.h"
#include "foundation/stream.h"

#include <GL/gl.h>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
enum { SIDE = 8 };

struct slotload : ::testing::Test
{
    std::string dir;
    void SetUp() override
    {
        NEEDGL();
        char tmpl[] = "/tmp/qmslotsXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        clearsearchdirs();
        ASSERT_TRUE(setuserdir((dir + "/").c_str()));
        dropallslots();
    }
    void TearDown() override
    {
        // Released, so that the next test reads its files under the same
        // names afresh.
        dropallslots();
        releasetextures();
        clearsearchdirs();
        if(!dir.empty()) { EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0); }
        restorereleasedtextures();
    }
    // An image of one colour written as packages/t/<name>.
    static void writefile(const char *name, int bpp, std::vector<uchar> px)
    {
        imagedata image(SIDE, SIDE, bpp);
        for(int i = 0; i < SIDE * SIDE; i++) memcpy(image.data + i * bpp, px.data(), bpp);
        std::string path = std::string("packages/t/") + name;
        ASSERT_TRUE(writepng(path.c_str(), image));
    }
    static void run(const char *text) { evalint(text); }
};

// Level 0 of a texture as RGBA bytes; the first texel.
std::vector<int> firsttexel(const gltexture *t)
{
    std::vector<uchar> buf(SIDE * SIDE * 4);
    glBindTexture(GL_TEXTURE_2D, t->id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, buf.data());
    return std::vector<int>(buf.begin(), buf.begin() + 4);
}
}

TEST_F(slotload, shaderpathmergesalpha)
{
    startgl(-1, -1);
    ASSERT_NE(renderpath, int(RENDER_FIXED));
    writefile("d.png", 3, { 200, 100, 50 });
    writefile("s.png", 1, { 77 });
    writefile("n.png", 3, { 128, 128, 255 });
    writefile("z.png", 1, { 33 });
    writefile("s2.png", 1, { 5 });
    run("texture c t/d.png; texture s t/s.png; texture n t/n.png; texture z t/z.png; texture s t/s2.png");
    run("texture c t/d.png; texture s t/s.png");
    slot &s = slotat(0, true);
    EXPECT_TRUE(s.loaded);
    ASSERT_NE(s.textures[0].texture, nullptr);
    EXPECT_STREQ(s.textures[0].texture->name, "packages/t/d.png&packages/t/s.png");
    EXPECT_EQ(firsttexel(s.textures[0].texture), (std::vector<int>{ 200, 100, 50, 77 }));
    EXPECT_EQ(s.textures[1].combined, 0);
    EXPECT_EQ(s.textures[1].texture, nullptr);
    ASSERT_NE(s.textures[2].texture, nullptr);
    EXPECT_STREQ(s.textures[2].texture->name, "packages/t/n.png&packages/t/z.png");
    EXPECT_EQ(firsttexel(s.textures[2].texture), (std::vector<int>{ 128, 128, 255, 33 }));
    EXPECT_EQ(s.textures[3].combined, 2);
    // A second specular map is not merged: it gets a texture of its own.
    EXPECT_EQ(s.textures[4].combined, -1);
    ASSERT_NE(s.textures[4].texture, nullptr);
    EXPECT_STREQ(s.textures[4].texture->name, "packages/t/s2.png");

    // The same files in another slot: the same texture, read once.
    slot &other = slotat(1, true);
    EXPECT_EQ(other.textures[0].texture, s.textures[0].texture);

    // Linking loads the slot of a variant.
    vslot &vs = vslotat(1, true);
    EXPECT_TRUE(vs.linked);

    // A GL reset forgets the transient textures; the next lookup loads again.
    releasetextures();
    EXPECT_FALSE(s.loaded);
    EXPECT_FALSE(vs.linked);
    EXPECT_EQ(s.textures[0].texture, nullptr);
    slotat(0, true);
    ASSERT_NE(s.textures[0].texture, nullptr);
    EXPECT_STREQ(s.textures[0].texture->name, "packages/t/d.png&packages/t/s.png");
    EXPECT_NE(s.textures[0].texture->id, 0u);
}

TEST_F(slotload, reloadchoosesthemergesafresh)
{
    startgl(-1, -1);
    writefile("d.png", 3, { 200, 100, 50 });
    writefile("s.png", 1, { 77 });
    run("texture c t/d.png; texture s t/s.png");
    slot &s = slotat(0, true);
    ASSERT_EQ(s.textures[1].combined, 0);
    // Loading again (as a changed slot does) merges the same maps again: the
    // marks of the last load do not keep the specular map out.
    loadslot(s, false);
    EXPECT_EQ(s.textures[1].combined, 0);
    ASSERT_NE(s.textures[0].texture, nullptr);
    EXPECT_STREQ(s.textures[0].texture->name, "packages/t/d.png&packages/t/s.png");
    EXPECT_EQ(firsttexel(s.textures[0].texture), (std::vector<int>{ 200, 100, 50, 77 }));
}

TEST_F(slotload, fixedfunctionbakes)
{
    startgl(0, -1);
    ASSERT_EQ(renderpath, int(RENDER_FIXED));
    writefile("d.png", 3, { 200, 100, 50 });
    writefile("decal.png", 4, { 0, 255, 0, 128 });
    writefile("n.png", 3, { 128, 128, 200 });
    writefile("s.png", 1, { 77 });
    writefile("g.png", 3, { 9, 9, 9 });
    run("texture c t/d.png; texture d t/decal.png; texture n t/n.png; texture s t/s.png; texture g t/g.png");
    slot &s = slotat(0, true);
    ASSERT_NE(s.textures[0].texture, nullptr);
    EXPECT_STREQ(s.textures[0].texture->name, "packages/t/d.png&packages/t/decal.png&packages/t/n.png");
    // The decal first: (c (255 - 128) + d 128) / 255; then the bump factor
    // 2 z - 255 = 145: c 145 / 255.
    EXPECT_EQ(firsttexel(s.textures[0].texture), (std::vector<int>{ 56, 100, 13, 255 }));
    EXPECT_EQ(s.textures[1].combined, 0);
    EXPECT_EQ(s.textures[2].combined, 0);
    // Without the environment flag the specular map is not drawn here.
    EXPECT_EQ(s.textures[3].combined, -1);
    EXPECT_EQ(s.textures[3].texture, notexture);
    ASSERT_NE(s.textures[4].texture, nullptr);
    EXPECT_STREQ(s.textures[4].texture->name, "packages/t/g.png");

    // With the environment map shown here, a normal map that is flat
    // everywhere (z 248 or more) gives the diffuse texture its bump factor
    // 2 z - 255 = 245 as alpha.
    writefile("flat.png", 3, { 128, 128, 250 });
    run("texture c t/d.png; texture n t/flat.png");
    slot &e = *slots.last();
    shaderdef envshader;
    envshader.name = "envtest";
    envshader.type = SHADER_ENVMAP;
    envshader.detail = &envshader;
    e.shader = &envshader;
    e.ffenv = true;
    ASSERT_TRUE(glcaps.cubemaps && maxtmus >= 2);
    loadslot(e, false);
    ASSERT_NE(e.textures[0].texture, nullptr);
    EXPECT_STREQ(e.textures[0].texture->name, "packages/t/d.png&<ffenv>packages/t/flat.png");
    EXPECT_EQ(firsttexel(e.textures[0].texture), (std::vector<int>{ 192, 96, 48, 245 }));
    dropallslots();
    startgl(-1, -1);
}

TEST_F(slotload, missingfiles)
{
    startgl(-1, -1);
    writefile("d.png", 3, { 1, 2, 3 });
    run("texture c t/d.png; texture s t/nospec.png; texture c t/nothing.png; texture s t/s.png");
    int mark = consolemark();
    slot &s = slotat(0, true);
    // The partner that cannot be read is skipped; the key still names it.
    ASSERT_NE(s.textures[0].texture, nullptr);
    EXPECT_STREQ(s.textures[0].texture->name, "packages/t/d.png&packages/t/nospec.png");
    EXPECT_EQ(firsttexel(s.textures[0].texture), (std::vector<int>{ 1, 2, 3, 255 }));
    EXPECT_NE(consolesince(mark).find("could not load texture packages/t/nospec.png"), std::string::npos);
    // A main entry that cannot be read gets the not-found texture; its
    // partner stays merged.
    slot &t = slotat(1, true);
    EXPECT_EQ(t.textures[0].texture, notexture);
    EXPECT_EQ(t.textures[1].combined, 0);
}

TEST_F(slotload, shippedslots)
{
    startgl(-1, -1);
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
    execshaderconfig();
    if(!notexture) notexture = texturebyname("packages/textures/notexture.png", 0, true, true);
    ASSERT_NE(notexture, nullptr);
    int mark = consolemark();
    ASSERT_TRUE(runscriptfile("data/default_map_settings.cfg", true));
    ASSERT_EQ(slots.length(), 5);
    for(int i = 0; i < slots.length(); i++)
    {
        slot &s = slotat(i, true);
        vslotat(i, true);
        EXPECT_EQ(s.shader, stdworldshader);
        for(const slottex &t : s.textures)
        {
            if(t.combined >= 0) continue;
            ASSERT_NE(t.texture, nullptr) << t.name;
            EXPECT_NE(t.texture, notexture) << t.name;
            EXPECT_EQ(t.texture->xs, 256) << t.name;
        }
    }
    EXPECT_EQ(consolesince(mark), "");
    // Slot 1, the default wall, carries its specular map in the alpha.
    EXPECT_EQ(slots[1]->textures[2].combined, 0);
    EXPECT_NE(slots[1]->textures[0].texture->type & TEX_ALPHA, 0);
    ASSERT_EQ(chdir(cwd), 0);
}
