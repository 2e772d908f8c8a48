// A model's boxes: filled from frame 0 on first need, bodies sized to the
// collision box, places raised to the box top; and the default skin and
// masks found in a model folder or its parent.
#include "tests/model/testformats.h"
#include "engine/physics/physics.h"
#include "engine/shader/shader.h"

#include <cmath>
#include <string>
#include <vector>

TEST_F(modeltest, boundsonfirstneed)
{
    testmodel box("box", MDL_MD2), point("point", MDL_MD2);
    box.boxcenter = vec3(1, 2, 3);
    box.boxradius = vec3(4, 5, 6);
    box.bbextend = vec3(1, 1, 1);
    vec3 center, radius;
    modelboundbox(&box, center, radius);
    modelboundbox(&box, center, radius);
    EXPECT_EQ(box.boundscalls, 1);
    EXPECT_EQ(center.x, 1);
    EXPECT_EQ(radius.z, 7);
    // A box that really is a point is asked for again each time.
    modelboundbox(&point, center, radius);
    modelboundbox(&point, center, radius);
    EXPECT_EQ(point.boundscalls, 2);

    // The collision box: mdlbb's radius centres x and y, its height sets z.
    box.collideradius = 2;
    modelcollisionbox(&box, center, radius);
    EXPECT_EQ(center.x, 0);
    EXPECT_EQ(center.y, 0);
    EXPECT_EQ(center.z, 3);
    EXPECT_EQ(radius.x, 2);
    EXPECT_EQ(radius.y, 2);
    EXPECT_EQ(radius.z, 7);
    box.collideheight = 8;
    modelcollisionbox(&box, center, radius);
    EXPECT_EQ(center.z, 4);
    EXPECT_EQ(radius.z, 4);
}

TEST_F(modeltest, interfacedefaults)
{
    testmodel m("m", MDL_OBJ);
    EXPECT_FALSE(m.usesenvmap());
    EXPECT_FALSE(m.isskeletal());
    EXPECT_EQ(m.scale, 1.0f);
    EXPECT_EQ(m.eyeheightfactor, 0.9f);
    EXPECT_TRUE(m.collide && m.shadow && m.alphadepth);
    EXPECT_FALSE(m.ellipsecollide || m.depthoffset);
    EXPECT_EQ(m.batchindex, -1);
    // No tree: each need asks for one; a tree that exists is given back unbuilt.
    EXPECT_EQ(m.needtritree(), nullptr);
    EXPECT_EQ(m.needtritree(), nullptr);
    EXPECT_EQ(m.treebuilds, 2);
    char fake;
    m.collisiontree = reinterpret_cast<bihtree *>(&fake);
    EXPECT_EQ(m.needtritree(), m.collisiontree);
    EXPECT_EQ(m.treebuilds, 2);
    m.collisiontree = nullptr;
}

TEST_F(modeltest, boundsfrommodel)
{
    // The model's box: centre (1, -2, 3), half extents (4, 5, 6).
    struct sizecase
    {
        const char *what;
        int bodytype;
        bool ellipse;
        float radius, height, eyefactor;
        vec3 extend;
        int shape;
        float xradius, yradius, bodyradius, eyeheight, aboveeye;
    };
    const float diagonal = sqrtf(5 * 5 + 7 * 7);
    const sizecase cases[] = {
        { "the bounding box", ENT_PLAYER, false, 0, 0, 0.9f, vec3(), COLLIDE_ELLIPSE, 5, 7, 7, 7.8f, 1.2f },
        { "radius 5 ignores the box's centre", ENT_PLAYER, false, 5, 0, 0.9f, vec3(), COLLIDE_ELLIPSE, 5, 5, 5, 7.8f, 1.2f },
        { "height 20 from the feet", ENT_PLAYER, false, 0, 20, 0.9f, vec3(), COLLIDE_ELLIPSE, 5, 7, 7, 18, 2 },
        { "eye at half height", ENT_MONSTER, false, 0, 0, 0.5f, vec3(), COLLIDE_ELLIPSE, 5, 7, 7, 3, 6 },
        { "extended box", ENT_PLAYER, false, 0, 0, 0.9f, vec3(1, 1, 1), COLLIDE_ELLIPSE, 6, 8, 8, 8.6f, 1.4f },
        { "movable box model", ENT_MOVABLE, false, 0, 0, 0.9f, vec3(), COLLIDE_ORIENTEDBOX, 5, 7, diagonal, 7.8f, 1.2f },
        { "movable ellipse model", ENT_MOVABLE, true, 0, 0, 0.9f, vec3(), COLLIDE_ELLIPSE, 5, 7, 7, 7.8f, 1.2f },
    };
    for(const sizecase &c : cases)
    {
        SCOPED_TRACE(c.what);
        deleteallmodels();
        folder("crate", { MDL_MD2 }, vec3(1, -2, 3), vec3(4, 5, 6));
        formats.onload = [&](testmodel &m) {
            m.ellipsecollide = c.ellipse;
            m.collideradius = c.radius;
            m.collideheight = c.height;
            m.eyeheightfactor = c.eyefactor;
            m.bbextend = c.extend;
        };
        physbody body;
        body.type = c.bodytype;
        body.shape = COLLIDE_ELLIPSE;
        setboundsfrommodel(body, "crate");
        EXPECT_EQ(body.shape, c.shape);
        EXPECT_NEAR(body.xradius, c.xradius, 1e-4f);
        EXPECT_NEAR(body.yradius, c.yradius, 1e-4f);
        EXPECT_NEAR(body.radius, c.bodyradius, 1e-4f);
        EXPECT_NEAR(body.eyeheight, c.eyeheight, 1e-4f);
        EXPECT_NEAR(body.aboveeye, c.aboveeye, 1e-4f);
    }
    // A body already turned with its yaw takes the diagonal too.
    physbody turned;
    turned.shape = COLLIDE_ORIENTEDBOX;
    setboundsfrommodel(turned, "crate");
    EXPECT_NEAR(turned.radius, diagonal, 1e-4f);
    // No model: the body keeps its size.
    physbody plain;
    setboundsfrommodel(plain, "nosuch");
    EXPECT_EQ(plain.radius, 4.1f);
    EXPECT_EQ(plain.eyeheight, 14.0f);
    EXPECT_EQ(plain.shape, COLLIDE_ELLIPSE);
}

TEST_F(modeltest, modeltop)
{
    folder("base", { MDL_MD3 }, vec3(0, 0, 3), vec3(8, 8, 6));
    formats.onload = [](testmodel &m) { m.bbextend = vec3(0, 0, 2); m.collideheight = 50; };
    vec3 pos(10, 20, 30);
    modeltop(pos, "base");
    EXPECT_EQ(pos.x, 10);
    EXPECT_EQ(pos.y, 20);
    EXPECT_EQ(pos.z, 41); // the bounding box's top, not the collision height
    modeltop(pos, "nosuch");
    EXPECT_EQ(pos.z, 41);
}

namespace
{
std::string texname(gltexture *t)
{
    if(t == notexture) return "notfound";
    return t && t->name ? t->name : "(null)";
}
}

TEST_F(modeltest, defaultskin)
{
    // Each case: the files of the model folder "<case>/inner" and of its
    // parent "<case>", and the skin and masks found.
    struct skincase
    {
        std::vector<std::string> files;
        const char *skin, *masks;
    };
    const skincase cases[] = {
        { { "inner/skin.jpg", "inner/skin.png", "skin.jpg", "<stub>inner/masks.jpg", "<stub>inner/masks.png" },
          "inner/skin.jpg", "<stub>inner/masks.jpg" },
        { { "inner/skin.png", "skin.jpg", "<stub>masks.jpg", "<stub>inner/masks.png" }, "inner/skin.png",
          "<stub>inner/masks.png" },
        { { "skin.jpg", "skin.png", "<stub>masks.png", "<stub>masks.jpg" }, "skin.jpg", "<stub>masks.jpg" },
        { { "skin.png", "<stub>masks.png" }, "skin.png", "<stub>masks.png" },
        // A masks file known only as a plain texture is not taken.
        { { "inner/skin.jpg", "inner/masks.jpg" }, "inner/skin.jpg", nullptr },
        // No skin: no masks are looked for either.
        { { "<stub>inner/masks.jpg", "<stub>masks.png", "inner/skin.gif" }, nullptr, nullptr },
    };
    gltexture missing;
    gltexture *oldnotexture = notexture;
    notexture = &missing;
    int n = 0;
    for(const skincase &c : cases)
    {
        SCOPED_TRACE(n);
        std::string parent = "packages/models/skincase" + std::to_string(n++);
        auto full = [&](const std::string &file) {
            bool stub = file.compare(0, 6, "<stub>") == 0;
            return (stub ? "<stub>" : "") + parent + "/" + file.substr(stub ? 6 : 0);
        };
        for(const std::string &file : c.files) addtexture(full(file).c_str());
        gltexture *skin = nullptr, *masks = nullptr;
        std::string dir = parent.substr(strlen("packages/models/"));
        loadskin((dir + "/inner").c_str(), dir.c_str(), skin, masks);
        EXPECT_EQ(texname(skin), c.skin ? full(c.skin) : "notfound");
        EXPECT_EQ(texname(masks), c.masks ? full(c.masks) : "notfound");
    }
    notexture = oldnotexture;
}
