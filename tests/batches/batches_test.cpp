// Geometry batches on a real context: sets of several records merged into
// groups, the order of group heads, drawing a group with one shader choice,
// the shadow-map split, fogged records, batchgeom 0 and the depth-only and
// shadow-facing draws, counted through the frame statistics.
#include "worldrecords.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/passesimpl.h"
#include "engine/surface/surface.h"

namespace
{
// The fixture gives a test a GLSL context, no slots, no waiting batches, an empty fogged list and
// batchgeom on. All of these are globals that drawregion and addsetbatches read or add to, so
// leftovers from one test would change the counts of the next.
struct batches : ::testing::Test
{
    void SetUp() override
    {
        NEEDGL();
        ASSERT_EQ(startgl(-1, -1), RENDER_GLSL);
        dropallslots();
        resetbatches();
        foggedlist.clear();
        batchgeom = 1;
    }
    // Google Test calls this even when the body stopped at an ASSERT, so a test may set batchgeom
    // to 0 and need not put it back itself.
    void TearDown() override
    {
        resetbatches();
        foggedlist.clear();
        dropallslots();
        batchgeom = 1;
        enddrawing();
    }
};

// Group heads in list order: the texture of each head's set and the size of its group.
std::vector<std::pair<int, int>> groups()
{
    // The batches form two kinds of chain through indices into drawbatches: next leads from head
    // to head, batch from a head through the members of its group, and -1 ends both.
    std::vector<std::pair<int, int>> out;
    for(int h = firstdrawbatch; h >= 0; h = drawbatches[h].next)
    {
        // Counting starts at the head itself, so a set that shares its group with no other gives
        // 1.
        int n = 0;
        for(int m = h; m >= 0; m = drawbatches[m].batch) n++;
        out.emplace_back(drawbatches[h].es->texture, n);
    }
    return out;
}
}

TEST_F(batches, tworecordsonegroup)
{
    shaderdef *w = colourshader("batchesred", 0xFF0000);
    ASSERT_NE(w, nullptr);
    int t = makeslot(w);
    worldrecords r;
    vertexarray *a = r.add({ { t, 7 } }), *b = r.add({ { t, 7 } });
    geomstate state;
    addsetbatches(state, a, nullptr, 0, 0);
    addsetbatches(state, b, nullptr, 0, 0);
    EXPECT_EQ(numdrawbatches, 1);
    EXPECT_EQ(groups(), (std::vector<std::pair<int, int>>{ { t, 2 } }));

    begindrawing();
    bindshader(defaultshader);
    drawbatchlist(state, PASS_LIGHTMAP);
    // The counters differ on purpose: framebatches goes up by one for the group, while
    // framedrawcalls goes up for the two index ranges, one from each record.
    EXPECT_EQ(framebatches, 1) << "one shader choice for the group";
    EXPECT_EQ(framedrawcalls, 2);
    // A set has 12 indices, which is 4 triangles, so two records make 8.
    EXPECT_EQ(visibletris, 8);
    EXPECT_EQ(curshader, w);
    // Drawing also empties the list: the heads, the count and the batch array all go back to their
    // empty values, so the next pass can start adding without a reset.
    EXPECT_EQ(firstdrawbatch, -1);
    EXPECT_EQ(numdrawbatches, 0);
    EXPECT_EQ(drawbatches.length(), 0);
    // Column 10 lies in the left quad and column 54 in the right one, so the two reads show that
    // both quads were drawn.
    EXPECT_TRUE(closecolour(readpixel(10, 32), 0xFF0000)) << std::hex << readpixel(10, 32);
    EXPECT_TRUE(closecolour(readpixel(54, 32), 0xFF0000)) << std::hex << readpixel(54, 32);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(batches, anydifferencemakesanothergroup)
{
    shaderdef *w = colourshader("batcheskey", 0xFF0000), *other = colourshader("batcheskey2", 0x00FF00);
    ASSERT_TRUE(w && other);
    int t = makeslot(w), u = makeslot(w), withother = makeslot(other), withparam = makeslot(w);
    slotparam p = { internparamname("x"), SHPARAM_UNIFORM, -1, -1, { 1, 2, 3, 4 } };
    // withparam was made last, so its slot is the last in slots. It gets one parameter where the
    // slot of t has none.
    slotat(slots.length() - 1).params.add(p);
    worldrecords r, r2;
    // Each row is the second set put beside a fixed { t, 7, 3 }; groups is 1 when the two merge
    // and 2 when they must stay apart.
    struct { const char *what; setspec b; int groups; } rows[] = {
        { "equal", { t, 7, 3 }, 1 },
        { "texture", { u, 7, 3 }, 2 },
        { "lightmap", { t, 8, 3 }, 2 },
        { "environment map", { t, 7, 4 }, 2 },
        { "slot shader", { withother, 7, 3 }, 2 },
        { "slot parameter count", { withparam, 7, 3 }, 2 },
    };
    for(auto &row : rows)
    {
        SCOPED_TRACE(row.what);
        geomstate state;
        addsetbatches(state, r.add({ { t, 7, 3 } }), nullptr, 0, 0);
        addsetbatches(state, r.add({ row.b }), nullptr, 0, 0);
        EXPECT_EQ(numdrawbatches, row.groups);
        // Nothing is drawn here, so the waiting sets have to be dropped by hand or the next row
        // would count them too.
        resetbatches();
    }
    // Records of another vertex buffer, or lit by other dynamic lights, never share a group.
    geomstate state;
    addsetbatches(state, r.add({ { t, 7, 3 } }), nullptr, 0, 0);
    // The two worldrecords objects have vertex buffers of their own, so equal sets from r and r2
    // cannot be drawn from one binding.
    addsetbatches(state, r2.add({ { t, 7, 3 } }), nullptr, 0, 0);
    EXPECT_EQ(numdrawbatches, 2);
    resetbatches();
    vertexarray *lit = r.add({ { t, 7, 3 } });
    lit->dynlightmask = 1;
    // The sets are equal in texture, lightmap and environment map, and the light mask alone, 0
    // against 1, keeps them apart. The head with mask 0 is expected first.
    addsetbatches(state, r.add({ { t, 7, 3 } }), nullptr, 0, 0);
    addsetbatches(state, lit, nullptr, 0, 0);
    EXPECT_EQ(numdrawbatches, 2);
    EXPECT_EQ(drawbatches[firstdrawbatch].va->dynlightmask, 0u) << "masks ascend";
}

TEST_F(batches, mergekeepsheadsinorder)
{
    shaderdef *w = colourshader("batchesmerge", 0xFF0000);
    ASSERT_NE(w, nullptr);
    // makeslot hands out rising vslot indices, so t1 < t2 < t3, and the heads are expected in that
    // order.
    int t1 = makeslot(w), t2 = makeslot(w), t3 = makeslot(w);
    worldrecords r;
    vertexarray *a = r.add({ { t1 }, { t3 } }), *b = r.add({ { t2 }, { t3 } }), *c = r.add({ { t3 } });
    geomstate state;
    addsetbatches(state, a, nullptr, 0, 0);
    addsetbatches(state, b, nullptr, 0, 0);
    EXPECT_EQ(numdrawbatches, 3);
    // The set with t2 arrives after t1 and t3 are already listed and has to be linked in between
    // them, while the second t3 joins the existing group and adds no head.
    EXPECT_EQ(groups(), (std::vector<std::pair<int, int>>{ { t1, 1 }, { t2, 1 }, { t3, 2 } }));

    // The second equal set heads the group; a third is appended after the first.
    int head = drawbatches[drawbatches[firstdrawbatch].next].next;
    EXPECT_EQ(drawbatches[head].va, b);
    ASSERT_GE(drawbatches[head].batch, 0);
    int first = drawbatches[head].batch;
    EXPECT_EQ(drawbatches[first].va, a);
    EXPECT_EQ(drawbatches[first].batch, -1);
    addsetbatches(state, c, nullptr, 0, 0);
    EXPECT_EQ(drawbatches[head].batch, first) << "the head stays";
    ASSERT_GE(drawbatches[first].batch, 0);
    // With c added the chain of the t3 group reads b, a, c: the newcomer went to the end and the
    // head did not move.
    EXPECT_EQ(drawbatches[drawbatches[first].batch].va, c);
    EXPECT_EQ(numdrawbatches, 3);

    // Each set starts where the one before it in its record ends.
    EXPECT_EQ(drawbatches[first].indexstore, a->indexstore + 12 * sizeof(ushort));

    begindrawing();
    drawbatchlist(state, PASS_LIGHTMAP);
    // Three heads hold five sets, so there are 3 shader choices, 5 calls and 5 * 4 = 20 triangles.
    EXPECT_EQ(framebatches, 3);
    EXPECT_EQ(framedrawcalls, 5);
    EXPECT_EQ(visibletris, 20);
}

TEST_F(batches, batchgeomoffdrawseachrecordatonce)
{
    shaderdef *w = colourshader("batchesgeom", 0xFF0000);
    ASSERT_NE(w, nullptr);
    int t = makeslot(w), u = makeslot(w);
    worldrecords r;
    // The records have 2, 2 and 1 sets, five in all, over two different textures.
    std::vector<vertexarray *> list = { r.add({ { t }, { u } }), r.add({ { t }, { u } }), r.add({ { t } }) };
    begindrawing();
    geomstate state;
    batchgeom = 0;
    int calls = 0;
    for(vertexarray *va : list)
    {
        drawregion(state, va, PASS_LIGHTMAP, false, false);
        EXPECT_EQ(firstdrawbatch, -1) << "nothing is held back";
        EXPECT_EQ(drawbatches.length(), 0);
        // With batchgeom 0 the calls are made inside drawregion, so the running total must match
        // after every record: 2, then 4, then 5.
        calls += va->numbatches;
        EXPECT_EQ(framedrawcalls, calls);
    }
    EXPECT_EQ(framebatches, 5);
    // Vertices are counted once per record and not per set: 3 records of 8 give 24, although five
    // sets were drawn.
    EXPECT_EQ(visibleverts, 24);

    // Merged: one group per set key, one call per set.
    resetframestats();
    batchgeom = 1;
    for(vertexarray *va : list) drawregion(state, va, PASS_LIGHTMAP, false, false);
    EXPECT_EQ(numdrawbatches, 2);
    EXPECT_EQ(drawbatches.length(), 5);
    // With batchgeom 1 drawregion just queues the sets; the draw calls come from drawbatchlist.
    EXPECT_EQ(framedrawcalls, 0);
    drawbatchlist(state, PASS_LIGHTMAP);
    EXPECT_EQ(framebatches, 2);
    EXPECT_EQ(framedrawcalls, 5);
}

TEST_F(batches, shadowedrecorddrawslistoneafterwithshadowvariant)
{
    shaderdef *plain = colourshader("batchesshadow", 0xFF0000);
    ASSERT_NE(plain, nullptr);
    // Row 1 of a shader's variants holds the ones for shadowed surfaces, and this is its first
    // entry. Green against the red of the plain shader shows in the pixels which of them drew a
    // quad.
    shaderdef *shadowed = colourshader("<shadowmap>batchesshadow", 0x00FF00, plain, 1);
    ASSERT_NE(shadowed, nullptr);
    int t = makeslot(plain);
    worldrecords r;
    // A shadow-facing set is split: the left quad is list 0 and the right quad is list 1.
    vertexarray *a = r.add({ { t, 0, 0, true } });
    a->shadowed = 1;
    geomstate state;
    begindrawing();
    addsetbatches(state, a, nullptr, 0, 0);
    drawbatchlist(state, PASS_LIGHTMAP);
    // The split costs a call and a shader choice for each list, 2 triangles apiece, where an
    // unsplit set would need one call.
    EXPECT_EQ(framedrawcalls, 2);
    EXPECT_EQ(framebatches, 2);
    EXPECT_EQ(visibletris, 4);
    EXPECT_EQ(curshader, shadowed);
    EXPECT_TRUE(closecolour(readpixel(10, 32), 0xFF0000)) << "list 0 plain: " << std::hex << readpixel(10, 32);
    EXPECT_TRUE(closecolour(readpixel(54, 32), 0x00FF00)) << "list 1 shadowed: " << std::hex << readpixel(54, 32);

    // In a group with a record that receives no shadow, that record draws
    // both lists with the plain shader before the shadowed remainder.
    vertexarray *b = r.add({ { t, 0, 0, true } });
    // Starting over clears the window and the counters, so the figures and the pixel below come
    // from the second draw alone.
    begindrawing();
    addsetbatches(state, a, nullptr, 0, 0);
    addsetbatches(state, b, nullptr, 0, 0);
    drawbatchlist(state, PASS_LIGHTMAP);
    // b takes one call for both of its lists and a takes one for each of its two, which makes 3.
    // The plain shader serves the first two, so there are still just 2 shader choices.
    EXPECT_EQ(framedrawcalls, 3);
    EXPECT_EQ(framebatches, 2);
    EXPECT_EQ(visibletris, 8);
    // Depth testing is off, so the last draw wins. Both records cover this pixel, b in red and a
    // in green, and green shows that the shadowed list came last.
    EXPECT_TRUE(closecolour(readpixel(54, 32), 0x00FF00)) << std::hex << readpixel(54, 32);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(batches, foggedrecords)
{
    shaderdef *w = colourshader("batchesfog", 0xFF0000);
    ASSERT_NE(w, nullptr);
    int t = makeslot(w);
    worldrecords r;
    vertexarray *fogged = r.add({ { t } }), *clear = r.add({ { t } });
    fogged->viewclass = VFC_FOGGED;
    begindrawing();
    geomstate state;
    // A fogged record goes to foggedlist instead of the batches, for a later fog pass to draw; the
    // clear one is queued as usual.
    drawregion(state, fogged, PASS_LIGHTMAP, false, false);
    drawregion(state, clear, PASS_LIGHTMAP, false, false);
    ASSERT_EQ(foggedlist.length(), 1);
    EXPECT_EQ(foggedlist[0], fogged);
    EXPECT_EQ(numdrawbatches, 1);
    EXPECT_EQ(drawbatches.length(), 1) << "only the clear record's set waits";
    drawbatchlist(state, PASS_LIGHTMAP);
    EXPECT_EQ(framedrawcalls, 1);

    // The alpha pass neither draws a fogged record nor lists it.
    foggedlist.clear();
    geomstate alpha;
    alpha.alphalevel = 2;
    // The record is given a back-facing alpha set in its count, so it has something for the alpha
    // pass to consider.
    fogged->numbackalpha = 1;
    drawregion(alpha, fogged, PASS_LIGHTMAP, false, false);
    EXPECT_EQ(foggedlist.length(), 0);
    EXPECT_EQ(firstdrawbatch, -1);

    // Seen through the water's refraction, depth under the fog distance decides.
    struct { int fogdist, planez, top; bool fogged; } rows[] = {
        { 0, 100, 200, true }, { 10, 100, 90, true }, { 10, 100, 91, false },
    };
    // The fixture does not reset these two globals, so the test saves them and puts them back at
    // the end.
    int oldfogdist = refractfogdist;
    float oldplanez = reflectionheight;
    // With the plane at 100 and a fog distance of 10 the limit is 90: a record whose top is at 90
    // is fogged, one at 91 is not. With a fog distance of 0 even a top at 200, above the plane,
    // counts as fogged.
    for(auto &row : rows)
    {
        SCOPED_TRACE(row.top);
        refractfogdist = row.fogdist;
        reflectionheight = row.planez;
        clear->geomhigh.z = row.top;
        foggedlist.clear();
        drawregion(state, clear, PASS_LIGHTMAP, true, false);
        EXPECT_EQ(foggedlist.length(), row.fogged ? 1 : 0);
        EXPECT_EQ(numdrawbatches, row.fogged ? 0 : 1);
        // A row that is not fogged leaves a set waiting, which would spoil the count of a later
        // row.
        resetbatches();
    }
    refractfogdist = oldfogdist;
    reflectionheight = oldplanez;
}

TEST_F(batches, depthandshadowfacingdraws)
{
    shaderdef *w = colourshader("batchesdepth", 0xFF0000);
    ASSERT_NE(w, nullptr);
    int t = makeslot(w);
    worldrecords r;
    // The first and third sets are split into two lists; the middle one has everything in list 0.
    vertexarray *a = r.add({ { t, 0, 0, true }, { t }, { t, 0, 0, true } });
    begindrawing();
    geomstate state;
    // The depth pass needs no texture, so the three sets, which lie one after another in the index
    // buffer, go out as a single range.
    drawregion(state, a, PASS_DEPTH, false, false);
    EXPECT_EQ(framedrawcalls, 1) << "the whole record in one call";
    EXPECT_EQ(extravaverts, 8);
    // The state's own record and the real GL mask are both checked, since a mismatch would make
    // later code skip a change that GL still needs.
    EXPECT_FALSE(state.colorwrite);
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_FALSE(mask[0]);

    resetframestats();
    drawshadowtris(state, a);
    // The middle set has length[1] equal to length[0], so its list 1 is empty and no call is made
    // for it. The other two draw 6 indices each, 4 triangles together.
    EXPECT_EQ(framedrawcalls, 2) << "the two sets with shadow-facing triangles";
    EXPECT_EQ(visibletris, 4);

    // Drawing colour again turns colour writes back on.
    addsetbatches(state, a, nullptr, 0, 0);
    drawbatchlist(state, PASS_LIGHTMAP);
    EXPECT_TRUE(state.colorwrite);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0] && mask[3]);

    // The caustics and fog passes draw all opaque triangles at once.
    resetframestats();
    drawregion(state, a, PASS_CAUSTICS, false, false);
    EXPECT_EQ(framedrawcalls, 1);
    EXPECT_EQ(extravaverts, 8);
}

TEST_F(batches, fixedfunctionpath)
{
    ASSERT_EQ(startgl(0, -1), RENDER_FIXED);
    int t = makeslot(nullptr), glowing = makeslot(nullptr);
    // A reference into the slot, so the later change of texmask acts on the same slot that the
    // batches use.
    slot &g = *vslots[glowing]->slot;
    g.texmask |= 1 << TEX_GLOW;
    worldrecords r;
    vertexarray *a = r.add({ { t }, { glowing } }), *b = r.add({ { t } });
    // Both records are marked as having glow somewhere, so the choice in the glow pass below has
    // to be made set by set.
    a->texmask = b->texmask = 1 << TEX_GLOW;
    // Dynamic lights sort the batches of the shader paths only.
    b->dynlightmask = 2;
    begindrawing();
    geomstate state;
    // -1 says that no texture unit is free for glow, which forces the separate glow pass tested
    // below.
    state.glowunit = -1;
    addsetbatches(state, a, nullptr, 0, 0);
    addsetbatches(state, b, nullptr, 0, 0);
    // The two sets with t merge although b has another light mask, so there are 2 groups with 3
    // sets between them.
    EXPECT_EQ(numdrawbatches, 2);
    drawbatchlist(state, PASS_LIGHTMAP);
    EXPECT_EQ(framebatches, 2);
    EXPECT_EQ(framedrawcalls, 3);

    // Without a spare unit the glow is left to the glow pass, which takes
    // only the sets that were left.
    EXPECT_TRUE(state.skipped & SKIP_GLOW);
    EXPECT_TRUE(vslots[glowing]->skipmask & SKIP_GLOW);
    EXPECT_FALSE(vslots[t]->skipmask & SKIP_GLOW);
    drawregion(state, a, PASS_GLOW, false, false);
    drawregion(state, b, PASS_GLOW, false, false);
    // Of the three sets just the glowing one in a is queued, and it lies 12 indices into that
    // record because the set with t comes before it.
    ASSERT_EQ(numdrawbatches, 1);
    EXPECT_EQ(drawbatches[firstdrawbatch].es, &a->batchlist[1]);
    EXPECT_EQ(drawbatches[firstdrawbatch].indexstore, a->indexstore + 12 * sizeof(ushort));
    resetbatches();

    // The next lightmap pass starts the variant's marks afresh.
    vslots[glowing]->skipmask = SKIP_ENVMAP;
    // With the glow bit gone and an old mark planted in skipmask, a result of 0 shows that the
    // pass cleared the old mark and set no new one.
    g.texmask = 0;
    addsetbatches(state, a, nullptr, 0, 0);
    drawbatchlist(state, PASS_LIGHTMAP);
    EXPECT_EQ(vslots[glowing]->skipmask, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
