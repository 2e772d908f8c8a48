// Model instances drawn through batch runs, with recording test models in a
// real GL context (queries are real GL queries): batches per model reused
// from run to run, blob shadows first, translucent instances last and
// nearest first, bodies hidden behind their query or the visibility sets,
// region queries, the shadow map's pass and the debug boxes of edit mode.
#include "glwindow.h"
#include "engine/world/world.h"
#include "tests/model/testformats.h"
#include "engine/platform/platform.h"
#include "engine/effects/effects.h"
#include "engine/visibility/visibility.h"
#include "engine/model/animmodel.h"
#include "engine/physics/physics.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/render/passesimpl.h"
#include "tests/world/worldbuilder.h"

namespace
{
struct modelbatches : modeltest
{
    physbody camera;
    bool builtworld = false;
    void SetUp() override
    {
        modeltest::SetUp();
        camera.position = vec3(0, 0, 0);
        viewcamera = &camera;
        for(const char *name : { "a", "b", "c" }) folder(name, { MDL_MD2 }, vec3(0, 0, 0), vec3(1, 1, 1));
    }
    void TearDown() override
    {
        viewcamera = nullptr;
        editing = 0;
        inshadowmap = false;
        setintvar("showboundingbox", 0);
        setintvar("pvs", 1);
        setintvar("pvsthreads", 0);
        clearpvs();
        if(builtworld) newworld(10);
        modeltest::TearDown();
    }
    static void draw(const char *name, float x, int flags = 0, float transparency = 1, dynent *d = nullptr)
    {
        drawmodelinstance(nullptr, name, ANIM_MAPMODEL | ANIM_LOOP, vec3(x, 0, 0), 0, 0, flags, d, nullptr, 0, 0, transparency);
    }
    static std::vector<std::string> draws()
    {
        std::vector<std::string> d = formats.draws;
        formats.draws.clear();
        return d;
    }
};

// Two sealed rooms, x 64..192 and 256..384 over y and z 64..128, behind a
// solid wall.
const char *const tworooms = "world 9 solid; node 64 64 64 64 empty; node 128 64 64 64 empty;"
                             "node 256 64 64 64 empty; node 320 64 64 64 empty;";

// The records of the draws without their blob counts and animation words.
std::vector<std::string> places(const std::vector<std::string> &draws)
{
    std::vector<std::string> out;
    for(const std::string &s : draws) out.push_back(s.substr(0, s.find(" anim=")));
    return out;
}
}

TEST_F(modelbatches, flagszeroneithercullsnorasksbounds)
{
    NEEDGL();
    startgl(-1, -1);
    // Far behind a camera without a frustum: nothing of the culling runs.
    camera.position = vec3(1e6f, 1e6f, 1e6f);
    draw("a", -5);
    EXPECT_EQ(loaded("a")->boundscalls, 0);
    EXPECT_EQ(places(draws()), (std::vector<std::string>{ "begin a", "a x=-5", "end a" }));
    // A name that does not load draws nothing, silently.
    draw("missing", 0);
    EXPECT_TRUE(draws().empty());
}

TEST_F(modelbatches, onebatchpermodelreusedinorder)
{
    NEEDGL();
    startgl(-1, -1);
    beginmodelbatches();
    draw("a", 1);
    draw("b", 2);
    draw("a", 3);
    draw("c", 4);
    EXPECT_TRUE(draws().empty()) << "a batch run files instances";
    flushmodelbatches();
    EXPECT_EQ(places(draws()), (std::vector<std::string>{ "begin a", "a x=1", "a x=3", "end a", "begin b", "b x=2", "end b",
                                                          "begin c", "c x=4", "end c" }));
    // A smaller run takes the records from the first on, each emptied.
    beginmodelbatches();
    draw("c", 5);
    draw("a", 6);
    EXPECT_EQ(loaded("c")->batchindex, 0);
    EXPECT_EQ(loaded("a")->batchindex, 1);
    flushmodelbatches();
    EXPECT_EQ(places(draws()), (std::vector<std::string>{ "begin c", "c x=5", "end c", "begin a", "a x=6", "end a" }));
    // Outside a run the instance draws at once.
    draw("b", 7);
    EXPECT_EQ(places(draws()), (std::vector<std::string>{ "begin b", "b x=7", "end b" }));
}

TEST_F(modelbatches, blobsfirsttranslucentlastnearestfirst)
{
    NEEDGL();
    startgl(-1, -1);
    int blobs0 = blobshadowsdrawn;
    beginmodelbatches();
    draw("a", 1, MDL_SHADOW);
    draw("b", 50, 0, 0.5f);
    draw("a", 10, 0, 0.5f);
    draw("b", 2);
    draw("a", 30, MDL_SHADOW, 0.5f);
    flushmodelbatches();
    std::vector<std::string> d = draws();
    // The two blobs of a come before a's first render; the translucent
    // instances follow all batches, sorted by distance across models.
    EXPECT_EQ(places(d), (std::vector<std::string>{ "begin a", "a x=1", "end a", "begin b", "b x=2", "end b", "begin a",
                                                    "a x=10", "a x=30", "end a", "begin b", "b x=50", "end b" }));
    ASSERT_EQ(d.size(), 13u);
    EXPECT_NE(d[1].find("blobs=" + std::to_string(blobs0 + 2)), std::string::npos) << d[1];

    // Inside a region query owned by something else, a translucent instance
    // is drawn in its batch, not in the sorted pass.
    int region = 0;
    occlusionquery *q = allocquery(&region);
    ASSERT_NE(q, nullptr);
    beginmodelbatches();
    draw("b", 1, 0, 0.5f);
    startmodelquery(q);
    draw("a", 20, 0, 0.5f);
    finishmodelquery();
    draw("a", 5);
    flushmodelbatches();
    EXPECT_EQ(places(draws()),
              (std::vector<std::string>{ "begin a", "a x=20", "a x=5", "end a", "begin b", "b x=1", "end b" }));
}

TEST_F(modelbatches, hiddenbodyonlyqueriesitsbox)
{
    NEEDGL();
    startgl(-1, -1);
    if(!glcaps.occlusion) GTEST_SKIP() << "no occlusion queries";
    dynent d;
    d.position = vec3(40, 0, 0);
    // Last frame's query of the body, read as passing no samples: hidden.
    occlusionquery *old = allocquery(&d);
    ASSERT_NE(old, nullptr);
    int verts = extraverts;
    for(int frame = 1; frame <= 3; frame++)
    {
        d.query = old;
        old->fragments = 0;
        draw("a", 40, MDL_CULL_QUERY, 1, &d);
        EXPECT_TRUE(draws().empty());
        EXPECT_EQ(d.occluded, std::min(frame, 2)) << "frame " << frame;
        EXPECT_NE(d.query, old) << "a new query for the box";
        EXPECT_GT(extraverts, verts) << "the query box was drawn";
        verts = extraverts;
    }
    // With the camera inside the box's reach there is no query and no box.
    camera.position = vec3(40, 0, 0);
    d.query = old;
    draw("a", 40, MDL_CULL_QUERY, 1, &d);
    EXPECT_EQ(d.query, nullptr);
    EXPECT_EQ(extraverts, verts);
    // A visible body is drawn inside a fresh query of its own, its count reset.
    camera.position = vec3(0, 0, 0);
    old->fragments = 1000;
    d.query = old;
    draw("a", 40, MDL_CULL_QUERY, 1, &d);
    EXPECT_EQ(places(draws()), (std::vector<std::string>{ "begin a", "a x=40", "end a" }));
    EXPECT_EQ(d.occluded, 0);
    EXPECT_NE(d.query, old);
    ASSERT_NE(d.query, nullptr);
    EXPECT_EQ(d.query->owner, &d);
}

TEST_F(modelbatches, bodyhiddenbythevisibilitysetsonlyqueriesitsbox)
{
    NEEDGL();
    startgl(-1, -1);
    if(!glcaps.occlusion) GTEST_SKIP() << "no occlusion queries";
    builtworld = true;
    ASSERT_TRUE(worldbuilt(tworooms));
    rebuildgeometry(false);
    setintvar("pvsthreads", 1);
    evalint("genpvs 32");
    ASSERT_GT(getnumpvs(), 1);
    // Every region in view and none hidden by its history, so that only the
    // visibility sets can hide a body.
    collectvisibleregions(false);
    // The camera stands in the first room; the second is out of its sight.
    camera.position = vec3(100, 96, 96);
    pickviewcell(camera.position);
    const int occ = MDL_CULL_OCCLUDED, query = MDL_CULL_QUERY;
    struct row
    {
        const char *what;
        float x;
        int flags;
        bool body, drawn, box;
        int occluded; // the body's count after the draw, from 1
    } rows[] = {
        { "the other room", 320, occ | query, true, false, true, 3 },
        { "the other room, no own query", 320, occ, true, false, false, 3 },
        { "the other room, no body", 320, occ | query, false, false, false, 0 },
        { "the other room, the sets not asked", 320, query, true, true, false, 0 },
        { "the camera's room", 160, occ | query, true, true, false, 0 },
    };
    for(const row &r : rows)
    {
        dynent d;
        d.position = vec3(r.x, 96, 96);
        d.occluded = 1;
        int verts = extraverts;
        beginmodelbatches();
        drawmodelinstance(nullptr, "a", ANIM_MAPMODEL | ANIM_LOOP, d.position, 0, 0, r.flags, r.body ? &d : nullptr, nullptr, 0, 0, 1);
        EXPECT_EQ(extraverts > verts, r.box) << r.what;
        flushmodelbatches();
        std::vector<std::string> drawn;
        if(r.drawn) drawn = { "begin a", "a x=" + std::to_string(int(r.x)), "end a" };
        EXPECT_EQ(places(draws()), drawn) << r.what;
        if(!r.body) continue;
        EXPECT_EQ(d.occluded, r.occluded) << r.what;
        // A box or a drawn body gets a query of its own; a body left out gets none.
        if(r.box || (r.drawn && (r.flags & query))) EXPECT_TRUE(d.query && d.query->owner == &d) << r.what;
        else EXPECT_EQ(d.query, nullptr) << r.what;
    }
    // Without the visibility sets the same body draws.
    setintvar("pvs", 0);
    pickviewcell(camera.position);
    dynent d;
    d.position = vec3(320, 96, 96);
    drawmodelinstance(nullptr, "a", ANIM_MAPMODEL | ANIM_LOOP, d.position, 0, 0, occ | query, &d, nullptr, 0, 0, 1);
    EXPECT_EQ(places(draws()), (std::vector<std::string>{ "begin a", "a x=320", "end a" }));
    EXPECT_EQ(d.occluded, 0);
}

TEST_F(modelbatches, regionqueries)
{
    NEEDGL();
    startgl(-1, -1);
    int region = 0;
    // None of the run's models used the query: it reads as hidden.
    occlusionquery *q = allocquery(&region);
    ASSERT_NE(q, nullptr);
    beginmodelbatches();
    startmodelquery(q);
    finishmodelquery();
    EXPECT_EQ(q->fragments, 0);
    flushmodelbatches();

    // One batch used it: the instances stay filed for the flush.
    q = allocquery(&region);
    beginmodelbatches();
    draw("b", 9);
    startmodelquery(q);
    draw("a", 1);
    draw("a", 2);
    finishmodelquery();
    EXPECT_TRUE(draws().empty());
    flushmodelbatches();
    EXPECT_EQ(places(draws()),
              (std::vector<std::string>{ "begin b", "b x=9", "end b", "begin a", "a x=1", "a x=2", "end a" }));
    EXPECT_EQ(q->fragments, -1) << "a used query is left to be read";

    // Two batches used it: drawn at once inside the query, last first, and
    // gone from their batches.
    q = allocquery(&region);
    beginmodelbatches();
    draw("a", 1);
    startmodelquery(q);
    draw("a", 2);
    draw("b", 3);
    draw("a", 4);
    finishmodelquery();
    EXPECT_EQ(places(draws()), (std::vector<std::string>{ "begin a", "a x=4", "a x=2", "end a", "begin b", "b x=3", "end b" }));
    flushmodelbatches();
    EXPECT_EQ(places(draws()), (std::vector<std::string>{ "begin a", "a x=1", "end a" }));
}

TEST_F(modelbatches, shadowmappass)
{
    NEEDGL();
    startgl(-1, -1);
    inshadowmap = true;
    beginmodelbatches();
    draw("a", 1);
    draw("b", 2, MDL_DYNSHADOW, 0.5f);
    draw("c", 3, MDL_SHADOW | MDL_FULLBRIGHT | MDL_GHOST);
    flushmodelbatches();
    std::vector<std::string> d = draws();
    // Only models with blob flags; no skins, and no other adjustment.
    char b[64], c[64];
    snprintf(b, sizeof(b), "b x=2 anim=0x%x", ANIM_MAPMODEL | ANIM_LOOP | ANIM_NOSKIN);
    snprintf(c, sizeof(c), "c x=3 anim=0x%x", ANIM_MAPMODEL | ANIM_LOOP | ANIM_NOSKIN);
    ASSERT_EQ(d.size(), 6u);
    EXPECT_EQ(d[1].substr(0, strlen(b)), b) << "a translucent instance is not sorted while the shadow map draws";
    EXPECT_EQ(d[4].substr(0, strlen(c)), c);
    inshadowmap = false;
    // Outside it the same flags adjust the word.
    draw("c", 3, MDL_FULLBRIGHT | MDL_GHOST | MDL_NORENDER);
    EXPECT_EQ(formats.lastrender.anim, ANIM_MAPMODEL | ANIM_LOOP | ANIM_FULLBRIGHT | ANIM_GHOST | ANIM_NORENDER);
}

TEST_F(modelbatches, boundingboxesineditmodeonly)
{
    NEEDGL();
    startgl(-1, -1);
    dynent d;
    d.position = vec3(20, 0, 14);
    struct row
    {
        int show, edit, flags;
        bool body;
        int verts;
    } rows[] = {
        { 0, 1, 0, true, 0 },   { 1, 0, 0, true, 0 },  { 1, 1, 0, true, 16 },          { 1, 1, 0, false, 16 },
        { 2, 1, 0, false, 16 }, { 2, 1, 0, true, 16 }, { 1, 1, MDL_NORENDER, true, 0 },
    };
    for(const row &r : rows)
    {
        setintvar("showboundingbox", r.show);
        editing = r.edit;
        int verts = extraverts;
        drawmodelinstance(nullptr, "a", 0, vec3(20, 0, 0), 0, 0, r.flags, r.body ? &d : nullptr, nullptr, 0, 0, 1);
        EXPECT_EQ(extraverts - verts, r.verts) << r.show << " " << r.edit << " " << r.flags << " " << r.body;
    }
    draws();
}
