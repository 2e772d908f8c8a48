// The model registry with test formats: the type order, lookups by name and
// by slot, loads refused inside a load or while lightmap workers run, freed
// candidates, clearmodel, the preload queue, and deleting every model.
#include "tests/model/testformats.h"
#include "engine/light/light.h"
#include "engine/platform/platform.h"

#include <string>
#include <vector>

typedef std::vector<std::string> names;

TEST_F(modeltest, lowesttypewins)
{
    // A folder holding md3 and obj files loads as md3: md2 is tried first
    // and fails, md3 loads, nothing further is made.
    folder("both", { MDL_MD3, MDL_OBJ });
    model *m = modelbyname("both");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type(), MDL_MD3);
    EXPECT_EQ(formats.made, (names { "both:0", "both:1" }));
    EXPECT_EQ(registeredmodel("both"), m);
    EXPECT_EQ(loaded("both")->warmshaderscalls, 1);
    // Found again without a load.
    EXPECT_EQ(modelbyname("both", -1, true), m);
    EXPECT_EQ(formats.made.size(), 2u);
    // The last format alone still loads, after all five before it failed.
    folder("last", { MDL_IQM });
    ASSERT_NE(modelbyname("last"), nullptr);
    EXPECT_EQ(loaded("last")->type(), MDL_IQM);
    EXPECT_EQ(formats.alive.size(), 2u);
}

TEST_F(modeltest, failedcandidatesfreed)
{
    // Every candidate of a name no format reads is made, loaded and freed;
    // nothing is registered and no load is left running.
    EXPECT_EQ(modelbyname("nothing"), nullptr);
    EXPECT_EQ(formats.made, (names { "nothing:0", "nothing:1", "nothing:2", "nothing:3", "nothing:4", "nothing:5" }));
    EXPECT_TRUE(formats.alive.empty());
    EXPECT_EQ(registeredmodel("nothing"), nullptr);
    EXPECT_EQ(loadingmodel, nullptr);
    // The candidate is the loading model while its load runs, and only then.
    folder("cfg", { MDL_MD2 });
    model *during = nullptr;
    formats.onload = [&](testmodel &m) { during = loadingmodel; };
    model *m = modelbyname("cfg");
    EXPECT_EQ(during, m);
    EXPECT_EQ(loadingmodel, nullptr);
    // Empty and null names try nothing.
    formats.made.clear();
    EXPECT_EQ(modelbyname(""), nullptr);
    EXPECT_EQ(modelbyname(nullptr), nullptr);
    EXPECT_TRUE(formats.made.empty());
}

TEST_F(modeltest, slotlookups)
{
    folder("tree", { MDL_OBJ });
    run("mmodel tree; mmodel \"\"; mmodel tree");
    ASSERT_EQ(nummapmodelslots(), 3);
    // Slots past the list, below it, and an empty name: null, nothing tried.
    for(int slot : { 5, 3, -1, -7, 1 })
    {
        SCOPED_TRACE(slot);
        EXPECT_EQ(modelbyname(nullptr, slot), nullptr);
    }
    EXPECT_TRUE(formats.made.empty());
    // A slot loads its model by name and keeps it; a second slot of the
    // same name shares the registered model without a load.
    model *m = modelbyname(nullptr, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(mapmodelslot(0)->m, m);
    EXPECT_EQ(modelbyname(nullptr, 2), m);
    EXPECT_EQ(mapmodelslot(2)->m, m);
    EXPECT_EQ(formats.loaded, (names { "tree" }));
    // A slot that shows a model answers with it at once, whatever the registry holds.
    deleteallmodels();
    folder("other", { MDL_MD2 });
    model *other = modelbyname("other", 1);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(mapmodelslot(1)->m, other);
    EXPECT_EQ(modelbyname(nullptr, 1), other);
}

TEST_F(modeltest, noloadinsidealoadorwhileworkersrun)
{
    folder("outer", { MDL_MD2 });
    folder("inner", { MDL_MD2 });
    folder("known", { MDL_MD2 });
    model *known = modelbyname("known");
    ASSERT_NE(known, nullptr);
    // Inside a load: registered models are found, nothing new is loaded.
    model *foundknown = nullptr, *foundinner = known;
    formats.onload = [&](testmodel &m) {
        if(m.modelname != "outer") return;
        foundknown = modelbyname("known");
        foundinner = modelbyname("inner");
    };
    ASSERT_NE(modelbyname("outer"), nullptr);
    EXPECT_EQ(foundknown, known);
    EXPECT_EQ(foundinner, nullptr);
    EXPECT_EQ(registeredmodel("inner"), nullptr);
    EXPECT_EQ(formats.made, (names { "known:0", "outer:0" }));
    formats.onload = nullptr;

    // While two lightmap workers run, only registered models come back.
    lightworkersrunning = 2;
    EXPECT_EQ(modelbyname("known"), known);
    EXPECT_EQ(modelbyname("inner"), nullptr);
    EXPECT_EQ(formats.made.size(), 2u);
    // One worker reads nothing the main thread could change under it.
    lightworkersrunning = 1;
    EXPECT_NE(modelbyname("inner"), nullptr);
}

TEST_F(modeltest, clearmodel)
{
    run("clearmodel nosuch");
    EXPECT_EQ(lastline(), "model nosuch is not loaded");
    EXPECT_EQ(getconsoleline(0).type, CON_INFO);

    folder("tree", { MDL_MD3 });
    folder("rock", { MDL_MD3 });
    run("mmodel tree; mmodel rock; mmodel tree");
    testmodel *tree = static_cast<testmodel *>(modelbyname(nullptr, 0));
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(modelbyname(nullptr, 2), tree);
    model *rock = modelbyname(nullptr, 1);

    run("clearmodel tree");
    EXPECT_EQ(lastline(), "cleared model tree");
    EXPECT_EQ(getconsoleline(0).type, CON_INFO);
    // Its GL resources were released before it was freed.
    EXPECT_EQ(formats.alive.count(tree), 0u);
    EXPECT_EQ(formats.freed, (names { "tree cleaned 1" }));
    // Slots that showed it lose it and keep the name; others keep theirs.
    EXPECT_EQ(mapmodelslot(0)->m, nullptr);
    EXPECT_EQ(mapmodelslot(2)->m, nullptr);
    EXPECT_STREQ(mapmodelslot(0)->name, "tree");
    EXPECT_EQ(mapmodelslot(1)->m, rock);
    EXPECT_EQ(registeredmodel("tree"), nullptr);
    // The next use loads it again, through the slot's name.
    formats.loaded.clear();
    model *again = modelbyname(nullptr, 2);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(formats.loaded, (names { "tree" }));
    EXPECT_EQ(mapmodelslot(2)->m, again);
    EXPECT_EQ(modelbyname(nullptr, 0), again);
    run("clearmodel tree");
    EXPECT_EQ(lastline(), "cleared model tree");
    run("clearmodel tree");
    EXPECT_EQ(lastline(), "model tree is not loaded");
}

TEST_F(modeltest, preloadqueue)
{
    folder("a", { MDL_MD2 });
    folder("b", { MDL_OBJ });
    ASSERT_NE(modelbyname("a"), nullptr);
    formats.made.clear();
    formats.loaded.clear();
    // A registered name, an empty one and a null one queue nothing.
    queuepreload("a");
    queuepreload("");
    queuepreload(nullptr);
    loadqueuedmodels(true);
    EXPECT_TRUE(formats.made.empty());
    EXPECT_EQ(loadprogress, 0.0f);

    // Queued names load in order with the progress of each step; a failure
    // is warned about when asked; a name queued twice loads once.
    std::vector<float> progress;
    formats.onload = [&](testmodel &) { progress.push_back(loadprogress); };
    queuepreload("b");
    queuepreload("missing");
    queuepreload("b");
    loadqueuedmodels(true);
    EXPECT_EQ(formats.loaded, (names { "b" }));
    EXPECT_EQ(progress, (std::vector<float> { 1 / 3.0f }));
    EXPECT_EQ(loaded("b")->warmmeshescalls, 2);
    EXPECT_EQ(lastline(), "could not load model: missing");
    EXPECT_EQ(getconsoleline(0).type, CON_WARN);
    EXPECT_EQ(loadprogress, 0.0f);
    // The queue is empty afterwards; without msg failures are silent.
    formats.made.clear();
    loadqueuedmodels(true);
    EXPECT_TRUE(formats.made.empty());
    int lines = numconsolelines();
    queuepreload("missing2");
    loadqueuedmodels(false);
    EXPECT_EQ(numconsolelines(), lines);
    EXPECT_EQ(formats.made.size(), 6u);
}

TEST_F(modeltest, deleteallforgetseverymodel)
{
    // Deleting every model also forgets it: the registry and the slots then
    // find nothing instead of a freed model, and the names load afresh.
    folder("tree", { MDL_MD2 });
    folder("rock", { MDL_MD3 });
    run("mmodel tree");
    ASSERT_NE(modelbyname(nullptr, 0), nullptr);
    ASSERT_NE(modelbyname("rock"), nullptr);
    deleteallmodels();
    EXPECT_TRUE(formats.alive.empty());
    EXPECT_EQ(registeredmodel("tree"), nullptr);
    EXPECT_EQ(registeredmodel("rock"), nullptr);
    EXPECT_EQ(mapmodelslot(0)->m, nullptr);
    formats.loaded.clear();
    EXPECT_NE(modelbyname(nullptr, 0), nullptr);
    EXPECT_EQ(formats.loaded, (names { "tree" }));
}

TEST_F(modeltest, cleanupandwarmreacheverymodel)
{
    folder("a", { MDL_MD2 });
    folder("b", { MDL_MD2 });
    ASSERT_NE(modelbyname("a"), nullptr);
    ASSERT_NE(modelbyname("b"), nullptr);
    cleanupallmodels();
    EXPECT_EQ(loaded("a")->cleanupcalls, 1);
    EXPECT_EQ(loaded("b")->cleanupcalls, 1);
    // The switches of model shading warm every model's shaders, but not
    // while start-up's configuration runs.
    int oldphase = initphase;
    initphase = INIT_LOAD;
    run("lightmodels 0");
    EXPECT_EQ(loaded("a")->warmshaderscalls, 1);
    initphase = INIT_NORMAL;
    run("lightmodels 1; envmapmodels 0; glowmodels 0; bumpmodels 0");
    EXPECT_EQ(loaded("a")->warmshaderscalls, 5);
    EXPECT_EQ(loaded("b")->warmshaderscalls, 5);
    run("envmapmodels 1; glowmodels 1; bumpmodels 1");
    initphase = oldphase;
}
