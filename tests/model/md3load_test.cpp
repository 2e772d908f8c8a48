// Loading md3 models from their folders: the configuration script, the
// default part from "tris.md3" here or in the parent folder, the skin, and
// the scale and translation the load applies.
#include "engine/model/vertmodel.h"
#include "engine/model/modelimpl.h"
#include "engine/light/light.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "foundation/stream.h"
#include "tests/model/md3writer.h"
#include "tests/model/modelfolders.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct md3load : modelfolders
{
    static void writemodel(const std::string &name, md3file f = simplemd3(2, 3))
    {
        writefile("packages/models/" + name + "/tris.md3", f.write());
    }
    static std::string lastline() { return numconsolelines() ? getconsoleline(0).text : ""; }
};
}

TEST_F(md3load, defaultpart)
{
    writemodel("crate");
    addtexture("packages/models/crate/skin.png");
    md3 *m = static_cast<md3 *>(modelbyname("crate"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type(), MDL_MD3);
    EXPECT_TRUE(m->loaded);
    ASSERT_EQ(m->parts.count, 1);
    animmodel::part *p = m->parts[0];
    ASSERT_TRUE(p->meshes);
    EXPECT_STREQ(p->meshes->name, "packages/models/crate/tris.md3");
    EXPECT_EQ(p->meshes->sharecount, 1);
    EXPECT_EQ(p->meshes->framecount(), 2);
    ASSERT_EQ(p->skins.count, 1);
    EXPECT_STREQ(p->skins[0].tex->name, "packages/models/crate/skin.png");
    EXPECT_EQ(m->scale, 0.25f);
    // Nothing of the format's script state stays behind; its folder does.
    EXPECT_EQ(md3::loading, nullptr);
    EXPECT_STREQ(md3::dir, "packages/models/crate");
}

// The configuration's translation is mirrored in y and given to the first
// part; its scale is quartered. A script that makes no part falls back on
// "tris.md3", and its aliases are not saved with the configuration.
TEST_F(md3load, configuration)
{
    writemodel("moved");
    writefile("packages/models/moved/md3.cfg",
              "mdltrans 1 2 3; mdlscale 100; md3loadingalias = [x]\n");
    scriptflags |= SCRIPT_PERSISTENT;
    md3 *m = static_cast<md3 *>(modelbyname("moved"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->translate, vec3(1, -2, 3));
    EXPECT_EQ(m->parts[0]->translate, vec3(1, -2, 3));
    EXPECT_EQ(m->scale, 0.25f);
    EXPECT_TRUE(scriptflags & SCRIPT_PERSISTENT);
    identifier *alias = findident("md3loadingalias");
    ASSERT_TRUE(alias);
    EXPECT_FALSE(alias->flags & IDF_PERSISTENT);
    // A load inside a script that runs without the flag leaves it off.
    writemodel("quiet");
    scriptflags &= ~SCRIPT_PERSISTENT;
    EXPECT_TRUE(modelbyname("quiet"));
    EXPECT_FALSE(scriptflags & SCRIPT_PERSISTENT);
    scriptflags |= SCRIPT_PERSISTENT;
    // Loaded once: a second ask gives the same model without loading again.
    EXPECT_EQ(modelbyname("moved"), m);
    EXPECT_TRUE(m->load());
    EXPECT_EQ(m->scale, 0.25f);
}

TEST_F(md3load, parentfolderandskin)
{
    writemodel("family");
    addtexture("packages/models/family/skin.png");
    writefile("packages/models/family/child/md3.cfg", "mdlspin 10 0\n");
    md3 *parent = static_cast<md3 *>(modelbyname("family"));
    md3 *child = static_cast<md3 *>(modelbyname("family/child"));
    ASSERT_TRUE(parent && child);
    // One group for both models, counted once per model.
    EXPECT_EQ(child->parts[0]->meshes, parent->parts[0]->meshes);
    EXPECT_EQ(parent->parts[0]->meshes->sharecount, 2);
    EXPECT_STREQ(child->parts[0]->skins[0].tex->name, "packages/models/family/skin.png");
    EXPECT_EQ(child->spinyaw, 10);

    // No skin in either folder: the load goes on with the not-found texture.
    writemodel("bare");
    md3 *bare = static_cast<md3 *>(modelbyname("bare"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(lastline(), "could not load model skin for packages/models/bare/tris.md3");
    EXPECT_EQ(bare->parts[0]->skins[0].tex, notexture);
}

TEST_F(md3load, failures)
{
    // No mesh file here or in the parent: no model.
    writefile("packages/models/empty/md3.cfg", "mdlspin 1 0\n");
    EXPECT_EQ(modelbyname("empty"), nullptr);
    EXPECT_EQ(md3::loading, nullptr);
    // A damaged file: the reader's message, and no model.
    md3file bad = simplemd3(1, 3);
    bad.version = 16;
    writemodel("broken", bad);
    EXPECT_EQ(modelbyname("broken"), nullptr);
    bool seen = false;
    for(int i = 0; i < numconsolelines() && i < 10; i++)
        if(std::string(getconsoleline(i).text) == "md3: corrupted header") seen = true;
    EXPECT_TRUE(seen);
}

// What the configuration left decides: a part without a mesh group fails
// the load with scale and translation untouched; no part at all takes the
// default one.
TEST_F(md3load, finishafterconfiguration)
{
    writemodel("parts");
    md3 m("parts");
    m.scale = 2;
    m.translate = vec3(0, 5, 0);
    animmodel::part *p = new animmodel::part;
    p->model = &m;
    m.parts.add(p);
    EXPECT_FALSE(m.finishload(true));
    EXPECT_EQ(m.scale, 2);
    EXPECT_EQ(m.translate, vec3(0, 5, 0));
    EXPECT_FALSE(m.loaded);
    delete m.parts.pop();
    EXPECT_TRUE(m.finishload(true));
    ASSERT_EQ(m.parts.count, 1);
    EXPECT_STREQ(m.parts[0]->meshes->name, "packages/models/parts/tris.md3");
    EXPECT_EQ(m.scale, 0.5f);
    EXPECT_EQ(m.parts[0]->translate, vec3(0, -5, 0));
}
