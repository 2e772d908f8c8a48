// Texture edits: the vslot commands and what they make, edittex and the
// recent list, replace after a texture edit, and the editor's texture
// references across vslot compaction.
#include "editfixture.h"

#include "engine/shader/shader.h"
#include "engine/platform/platform.h"

#include <functional>

TEST_F(TexEditFixture, VslotCommandsClampOrCombineTheirValues)
{
    struct
    {
        const char *commands;
        std::function<void(const vslot &)> check;
    } cases[] = {
        { "vscale 4; vscale 0", [](const vslot &v) { EXPECT_EQ(v.scale, 1); } },
        { "vscale 20", [](const vslot &v) { EXPECT_EQ(v.scale, 8); } },
        { "vscale 3; vdelta [vscale 2]", [](const vslot &v) { EXPECT_EQ(v.scale, 6); } },
        { "vscale 3; vdelta [vscale 20]", [](const vslot &v) { EXPECT_EQ(v.scale, 8); } },
        { "vrotate 7", [](const vslot &v) { EXPECT_EQ(v.rotation, 5); } },
        { "vrotate 2; vdelta [vrotate 1]", [](const vslot &v) { EXPECT_EQ(v.rotation, 3); } },
        { "voffset 5 5; voffset -4 -4", [](const vslot &v) { EXPECT_EQ(ivec3(v.offsetx, v.offsety, 0), ivec3(0, 0, 0)); } },
        { "voffset 10 12; vdelta [voffset -4 -4]", [](const vslot &v) { EXPECT_EQ(ivec3(v.offsetx, v.offsety, 0), ivec3(6, 8, 0)); } },
        { "vcolor 2 0.5 -1", [](const vslot &v) { EXPECT_EQ(v.colorscale, vec3(1, 0.5f, 0)); } },
        { "vcolor 0.5 1 1; vdelta [vcolor 0.5 0.5 1]", [](const vslot &v) { EXPECT_EQ(v.colorscale, vec3(0.25f, 0.5f, 1)); } },
        { "valpha 2 -1", [](const vslot &v) { EXPECT_EQ(vec3(v.numfrontalpha, v.numbackalpha, 0), vec3(1, 0, 0)); } },
        { "vlayer 3", [](const vslot &v) { EXPECT_EQ(v.layer, 3); } },
        { "vlayer 3; vlayer 99", [](const vslot &v) { EXPECT_EQ(v.layer, 0); } },
        { "vscroll 500 -250", [](const vslot &v) { EXPECT_EQ(vec3(v.scrollx, v.scrolly, 0), vec3(0.5f, -0.25f, 0)); } },
        { "vshaderparam specscale 1 2 3 4",
          [](const vslot &v) {
              ASSERT_EQ(v.params.length(), 1);
              EXPECT_STREQ(v.params[0].name, "specscale");
              EXPECT_EQ(v.params[0].values[3], 4);
          } },
    };
    for(const auto &c : cases)
    {
        ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 8 solid texall 2"));
        editsel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 5);
        forcenewundo();
        run(c.commands);
        SCOPED_TRACE(c.commands);
        const vslot &v = topvslot(64);
        // A variant that equals the base is the base.
        EXPECT_EQ(v.slot, slots[2]);
        c.check(v);
        // Only the selected face took the variant.
        EXPECT_EQ(worldnode(64, 64, 64, 8).facevslots[4], 2);
    }
}

TEST_F(TexEditFixture, VariantsPerDistinctVslotAndVresetAndVslotZero)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 8 solid texall 2; node 72 64 64 8 solid texall 2;"
                           "node 80 64 64 8 solid texall 0; node 88 64 64 8 solid texall 3"));
    editsel = box(ivec3(64, 64, 64), ivec3(4, 1, 1), 8, 5);
    int before = vslots.length();
    run("vscale 2");
    // One variant for the two faces on vslot 2, one for vslot 3; vslot 0 stays.
    EXPECT_EQ(vslots.length(), before + 2);
    EXPECT_EQ(top(64), top(72));
    EXPECT_NE(top(64), 2);
    EXPECT_EQ(top(80), 0);
    EXPECT_EQ(topvslot(88).slot, slots[3]);
    // The first changed face's variant is the current texture.
    EXPECT_EQ(lasttexture, top(64));
    EXPECT_EQ(recenttextures[recentindex], top(64));
    // The same edit again reuses the variants.
    nextframe();
    run("vscale 2");
    EXPECT_EQ(vslots.length(), before + 2);

    // Inside vdelta a reset keeps each face's vslot; outside it restores the base.
    nextframe();
    int varied = top(64);
    run("vdelta [vreset]");
    EXPECT_EQ(top(64), varied);
    run("vreset");
    EXPECT_EQ(top(64), 2);
    EXPECT_EQ(top(72), 2);
    EXPECT_EQ(top(80), 0);
    EXPECT_EQ(top(88), 3);
    // Every face of the cube with allfaces.
    nextframe();
    setintvar("allfaces", 1);
    run("vrotate 1");
    const cube &c = worldnode(64, 64, 64, 8);
    for(int o = 0; o < 6; o++) EXPECT_EQ(vslots[c.facevslots[o]]->rotation, 1) << o;
}

TEST_F(TexEditFixture, EdittexWalksTheRecentListAndReplaceFollowsIt)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 8 solid texall 1; node 72 64 64 8 solid texall 1;"
                           "node 200 64 64 8 solid texall 1"));
    for(ushort t : { 3, 2, 1, 0 }) recenttextures.add(t);
    recentindex = 1;
    editsel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 5);
    // A new selection: the current texture moves to the front and is applied.
    run("edittex 1");
    EXPECT_EQ(top(64), 2);
    ASSERT_EQ(recenttextures.length(), 4);
    EXPECT_EQ(recenttextures[0], 2);
    EXPECT_EQ(recenttextures[1], 3);
    EXPECT_EQ(recentindex, 0);
    EXPECT_EQ(texpaneltime, 5000);
    EXPECT_EQ(undocount(), 1);
    nextframe();
    run("edittex 1");
    EXPECT_EQ(top(64), 3);
    EXPECT_EQ(lasttexture, 3);
    EXPECT_EQ(evalint("getcurtex"), 3);
    // The first texture replaced, not the one the first step put on.
    EXPECT_EQ(evalint("getreptex"), 1);
    // Stepping past the end stays on the last entry.
    run("edittex 10");
    EXPECT_EQ(top(64), 0);
    run("edittex -1");
    EXPECT_EQ(top(64), 1);
    run("edittex 1");
    EXPECT_EQ(top(64), 0);

    nextframe();
    editsel = box(ivec3(64, 64, 64), ivec3(2, 1, 1), 8, 5);
    int undos = undocount();
    run("replacesel");
    EXPECT_EQ(top(72), 0);
    EXPECT_EQ(top(200), 1);
    EXPECT_EQ(undocount(), undos + 1);
    nextframe();
    run("replace");
    EXPECT_EQ(top(200), 0);
    EXPECT_EQ(worldnode(200, 64, 64, 8).facevslots[0], 0);
    EXPECT_EQ(undocount(), undos + 1);

    // gettex makes the selected face's texture current.
    editsel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 4);
    run("gettex");
    EXPECT_EQ(recenttextures[0], 0);
    EXPECT_EQ(recentindex, -1);
    EXPECT_EQ(evalint("getcurtex"), 0);
}

TEST_F(TexEditFixture, RecentListFollowsNewVslotsAndStopsOutsideEditMode)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 8 solid texall 1"));
    recenttextures.add(7);
    recenttextures.add(2);
    recentindex = 0;
    refreshtexturelist();
    ASSERT_EQ(recenttextures.length(), 4);
    EXPECT_EQ(recenttextures[0], 2);
    EXPECT_EQ(recenttextures[1], 0);
    EXPECT_EQ(recenttextures[3], 3);
    EXPECT_EQ(recentindex, -1);

    editing = 0;
    clearconsole();
    editsel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 5);
    for(const char *command : { "edittex 1", "vscale 2", "gettex" })
    {
        run(command);
        EXPECT_EQ(lastline(), "operation only allowed in edit mode") << command;
        EXPECT_EQ(top(64), 1) << command;
    }
    editing = 1;
}

TEST_F(TexEditFixture, CompactionKeepsTheEditorsTextureReferences)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 8 solid texall 1; node 72 64 64 8 solid texall 2"));
    editsel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 5);
    run("vscale 2");
    nextframe();
    run("vscale 5");
    // The scale-2 variant is left to the recent list only.
    const vslot *scaled = &topvslot(64);
    nextframe();
    editsel = box(ivec3(64, 64, 64), ivec3(2, 1, 1), 8, 5);
    run("vrotate 1");
    EXPECT_EQ(replacetexture, scaled->index);
    int rotatedscale = topvslot(64).rotation;
    EXPECT_EQ(rotatedscale, 1);
    ASSERT_GT(vslots.length(), 7);

    // An entry beyond the list, as a map may carry, waits for the editor's refresh.
    recenttextures.add(999);
    run("compactvslots");
    EXPECT_EQ(vslots.length(), 7);
    // The references point at the same variants under their new indices.
    EXPECT_EQ(vslots[replacetexture], scaled);
    EXPECT_EQ(lasttexture, top(64));
    EXPECT_EQ(recenttextures[recentindex], lasttexture);
    ASSERT_EQ(recenttextures.length(), 3);
    EXPECT_EQ(recenttextures[0], replacetexture);
    EXPECT_EQ(recenttextures[1], lasttexture);
    EXPECT_EQ(recenttextures[2], 999);
    refreshtexturelist();
    EXPECT_EQ(recenttextures.length(), vslots.length());
    // Undo brings back what the faces held before the turn.
    nextframe();
    run("undo");
    EXPECT_EQ(top(64), scaled->index);
    EXPECT_EQ(topvslot(64).scale, 5);
    EXPECT_EQ(top(72), 2);
}
