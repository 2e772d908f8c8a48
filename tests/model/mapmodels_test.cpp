// Map-model slots: the declaring commands, cutting the list back (and who may),
// names by number, and the preload of the slots a map's entities use.
#include "tests/model/testformats.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/platform/platform.h"
#include "engine/world/world.h"

#include <string>
#include <vector>

typedef std::vector<std::string> names;

namespace
{
void addentity(int type, int slot)
{
    worldentity *e = newmapentity();
    e->type = uchar(type);
    e->attr2 = short(slot);
    mapentities().add(e);
}
}

TEST_F(modeltest, slotcommands)
{
    run("mapmodel 0 0 0 tree x; mmodel rock; mapmodel 1 2 3 \"bush\" \"\"; mmodel \"\"; mmodel [a b]");
    ASSERT_EQ(nummapmodelslots(), 5);
    EXPECT_EQ(eval("nummapmodels"), "5");
    const char *const expected[] = { "tree", "rock", "bush", "", "a b" };
    for(int i = 0; i < 5; i++)
    {
        SCOPED_TRACE(i);
        EXPECT_STREQ(mapmodelslot(i)->name, expected[i]);
        EXPECT_EQ(mapmodelslot(i)->m, nullptr);
        EXPECT_EQ(eval(("mapmodelname " + std::to_string(i)).c_str()), expected[i]);
    }
    EXPECT_EQ(eval("mapmodelname 7"), "");
    EXPECT_EQ(eval("mapmodelname 5"), "");
    EXPECT_EQ(eval("mapmodelname -1"), "");
    EXPECT_EQ(mapmodelslot(5), nullptr);
    EXPECT_EQ(mapmodelslot(-1), nullptr);

    // A name longer than a slot holds is cut to 259 characters.
    std::string longname(300, 'n');
    run(("mmodel " + longname).c_str());
    EXPECT_EQ(std::string(mapmodelslot(5)->name), longname.substr(0, 259));

    // Cutting back: past the end changes nothing, a count keeps that many,
    // below zero empties.
    run("mapmodelreset 100");
    EXPECT_EQ(nummapmodelslots(), 6);
    run("mapmodelreset 2");
    EXPECT_EQ(nummapmodelslots(), 2);
    EXPECT_STREQ(mapmodelslot(1)->name, "rock");
    run("mapmodelreset -3");
    EXPECT_EQ(nummapmodelslots(), 0);
    EXPECT_EQ(eval("nummapmodels"), "0");
}

TEST_F(modeltest, slotresetpermission)
{
    // Where editing is refused, only the map's own settings may cut the list.
    run("mmodel a; mmodel b; mmodel c");
    run("allowedittoggle = [result 0]");
    run("mapmodelreset 0");
    EXPECT_EQ(nummapmodelslots(), 3);
    int oldflags = scriptflags;
    scriptflags |= SCRIPT_OVERRIDING;
    run("mapmodelreset 1");
    scriptflags = oldflags;
    EXPECT_EQ(nummapmodelslots(), 1);
    run("allowedittoggle = [result 1]");
    run("mapmodelreset 0");
    EXPECT_EQ(nummapmodelslots(), 0);
    // The models stay registered.
    folder("kept", { MDL_MD2 });
    run("mmodel kept");
    model *m = modelbyname(nullptr, 0);
    ASSERT_NE(m, nullptr);
    run("mapmodelreset 0");
    EXPECT_EQ(registeredmodel("kept"), m);
}

TEST_F(modeltest, preloadinorderoffirstuse)
{
    // 200 map-model entities over slots 3 and 0 (3 first), with other
    // entities between: exactly two loads, 3 first.
    folder("s0", { MDL_MD2 });
    folder("s3", { MDL_MD2 });
    run("mmodel s0; mmodel s1; mmodel s2; mmodel s3; mmodel s4");
    std::vector<float> progress;
    formats.onload = [&](testmodel &) { progress.push_back(loadprogress); };
    for(int i = 0; i < 200; i++)
    {
        addentity(ET_MAPMODEL, i % 3 ? 0 : 3);
        addentity(ET_LIGHT, 1);
    }
    addentity(ET_MAPMODEL, -1);
    addentity(ET_PLAYERSTART, 4);
    preloadmapmodels(true, false);
    EXPECT_EQ(formats.made, (names { "s3:0", "s0:0" }));
    EXPECT_EQ(progress, (std::vector<float> { 0.5f, 1.0f }));
    EXPECT_EQ(loadprogress, 0.0f);
    ASSERT_NE(mapmodelslot(3)->m, nullptr);
    EXPECT_NE(mapmodelslot(0)->m, nullptr);
    EXPECT_EQ(mapmodelslot(1)->m, nullptr);
    testmodel *s3 = loaded("s3");
    EXPECT_EQ(s3->warmmeshescalls, 1);
    EXPECT_EQ(s3->treebuilds, 0);
    // Before the lightmap workers start: the collision trees too.
    preloadmapmodels(false, true);
    EXPECT_EQ(s3->treebuilds, 1);
    EXPECT_EQ(s3->warmmeshescalls, 2);
    EXPECT_EQ(formats.made.size(), 2u);
}

TEST_F(modeltest, preloadreports)
{
    // A slot past the list, a model that does not load, and an empty name
    // (skipped without a word).
    run("mmodel \"\"; mmodel broken");
    addentity(ET_MAPMODEL, 0);
    addentity(ET_MAPMODEL, 7);
    addentity(ET_MAPMODEL, 1);
    int lines = numconsolelines();
    preloadmapmodels(true, false);
    ASSERT_EQ(numconsolelines(), lines + 2);
    EXPECT_STREQ(getconsoleline(1).text, "could not find map model: 7");
    EXPECT_EQ(getconsoleline(1).type, CON_WARN);
    EXPECT_STREQ(getconsoleline(0).text, "could not load model: broken");
    EXPECT_EQ(getconsoleline(0).type, CON_WARN);
    EXPECT_EQ(formats.made.size(), 6u); // only "broken" was tried
    EXPECT_EQ(loadprogress, 0.0f);
    // Unasked, the same map preloads silently.
    preloadmapmodels(false, false);
    EXPECT_EQ(numconsolelines(), lines + 2);
}
