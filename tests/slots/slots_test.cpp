// Texture slots without GL: lookups with their fallbacks, the texture line
// and the property commands, slot shader choice and parameter linking,
// adopting a map's variants, and finding or making edit variants.
#include "engine/shader/shader.h"
#include "engine/gl/gl.h"
#include "engine/script/script.h"
#include "engine/world/world.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
bool consolehas(const std::string &text, int n = 10)
{
    for(int i = 0; i < n && i < numconsolelines(); i++)
        if(std::string(getconsoleline(i).text).find(text) != std::string::npos) return true;
    return false;
}

struct slotstest : ::testing::Test
{
    void SetUp() override { dropallslots(); }
    void TearDown() override { dropallslots(); }
    static void run(const char *text) { evalint(text); }
    static slot &last() { return *slots.last(); }
    static vslot &base(int i) { return *slots[i]->variants; }
    // A slot whose diffuse texture reads as a loaded image of w x h.
    static gltexture *fakeloaded(slot &s, int w, int h)
    {
        static gltexture t;
        t.xs = w;
        t.ys = h;
        s.textures[0].texture = &t;
        s.loaded = true;
        return &t;
    }
};
}

TEST_F(slotstest, lookupsfallback)
{
    // No slots: every index gives the placeholders.
    EXPECT_EQ(&slotat(0), &placeholderslot);
    EXPECT_EQ(&slotat(-1), &placeholderslot);
    EXPECT_EQ(&vslotat(0), &placeholdervslot);
    EXPECT_EQ(&vslotat(5u, false), &placeholdervslot);
    EXPECT_EQ(placeholdervslot.slot, &placeholderslot);
    EXPECT_EQ(placeholderslot.variants, &placeholdervslot);

    run("texture c a.png");
    EXPECT_EQ(&slotat(0), slots[0]);
    EXPECT_EQ(&slotat(1), &placeholderslot);
    EXPECT_EQ(&vslotat(0), &base(0));
    EXPECT_EQ(&vslotat(1), &placeholdervslot);

    run("texture c b.png");
    EXPECT_EQ(&slotat(1), slots[1]);
    EXPECT_EQ(&slotat(7), slots[1]);
    EXPECT_EQ(&slotat(-3), slots[1]);
    EXPECT_EQ(&vslotat(-1), &base(1));
    EXPECT_EQ(&vslotat(uint(-1), false), &base(1));
    EXPECT_EQ(&vslotat(99), &base(1));
    // A variant no slot owns counts as out of range.
    vslots.add(new vslot(nullptr, vslots.length()));
    EXPECT_EQ(&vslotat(2), &base(1));
}

TEST_F(slotstest, texturelines)
{
    // Before any slot a non-diffuse line does nothing.
    run("texture s shine.png");
    EXPECT_TRUE(slots.empty());
    run("texture c one.png; texture c two.png; texture n two_nm.png");
    ASSERT_EQ(slots.length(), 2);
    EXPECT_EQ(slots[0]->textures.length(), 1);
    ASSERT_EQ(slots[1]->textures.length(), 2);
    EXPECT_EQ(slots[1]->textures[1].type, TEX_NORMAL);
    EXPECT_STREQ(slots[1]->textures[1].name, "two_nm.png");
    EXPECT_EQ(slots[1]->texmask, (1 << TEX_DIFFUSE) | (1 << TEX_NORMAL));
    EXPECT_EQ(slots[1]->index, 1);
    EXPECT_EQ(base(1).index, 1);
    EXPECT_EQ(base(1).slot, slots[1]);
    // Numbers and odd words.
    run("texture 5 s.png; texture 7x e.png; texture zz z.png");
    EXPECT_EQ(slots[1]->textures[2].type, TEX_SPEC);
    EXPECT_EQ(slots[1]->textures[3].type, TEX_ENVMAP);
    EXPECT_EQ(slots.length(), 3); // "zz" reads as 0: a new slot
    // Names are normalised.
    run("texture c a/b/../c.png");
    EXPECT_STREQ(last().textures[0].name, "a/c.png");

    // A material's diffuse line fills its slot; following lines extend it
    // until the next diffuse line.
    int count = slots.length();
    run("texture water w.png; texture 1 w1.png");
    EXPECT_EQ(slots.length(), count);
    materialslot &water = materialslots[MAT_WATER];
    ASSERT_EQ(water.textures.length(), 2);
    EXPECT_STREQ(water.textures[1].name, "w1.png");
    EXPECT_EQ(water.index, -1);
    EXPECT_EQ(water.variants, &water.base);
    EXPECT_EQ(&materialslotat(MAT_WATER), &water);
    EXPECT_EQ(&materialslotat(MAT_WATER | MAT_DEATH), &water);
    run("texture c after.png; texture n after_nm.png");
    EXPECT_EQ(slots.length(), count + 1);
    EXPECT_EQ(last().textures.length(), 2);
    EXPECT_EQ(water.textures.length(), 2);
    // Materials without a slot are ignored.
    run("texture clip c.png; texture alpha a.png");
    EXPECT_EQ(slots.length(), count + 1);
    EXPECT_EQ(last().textures.length(), 2);

    // A ninth texture warns and is still added.
    run("texture c many.png");
    for(int i = 0; i < 7; i++) run("texture u extra.png");
    EXPECT_FALSE(consolehas("too many textures"));
    run("texture u ninth.png");
    char warning[64];
    snprintf(warning, sizeof(warning), "warning: too many textures in slot %d", slots.length() - 1);
    EXPECT_TRUE(consolehas(warning));
    EXPECT_EQ(last().textures.length(), 9);
}

TEST_F(slotstest, propertycommands)
{
    run("texrotate 3"); // nothing while no slot exists
    run("texture c a.png 9 -4 6 -1");
    vslot &b = base(0);
    EXPECT_EQ(b.rotation, 5);
    EXPECT_EQ(b.offsetx, 0);
    EXPECT_EQ(b.offsety, 6);
    EXPECT_EQ(b.scale, 1);
    struct { const char *cmd; bool (*check)(const vslot &); } cases[] = {
        { "texrotate 7", [](const vslot &v) { return v.rotation == 5; } },
        { "texrotate -1", [](const vslot &v) { return v.rotation == 0; } },
        { "texscale -2", [](const vslot &v) { return v.scale == 1; } },
        { "texscale 0.5", [](const vslot &v) { return v.scale == 0.5f; } },
        { "texoffset -3 4", [](const vslot &v) { return v.offsetx == 0 && v.offsety == 4; } },
        { "texscroll 500 0", [](const vslot &v) { return v.scrollx == 0.5f && v.scrolly == 0; } },
        { "texalpha 2 -1", [](const vslot &v) { return v.numfrontalpha == 1 && v.numbackalpha == 0; } },
        { "texcolor 0.5 2 -1", [](const vslot &v) { return v.colorscale == vec3(0.5f, 1, 0); } },
    };
    for(const auto &c : cases)
    {
        run(c.cmd);
        EXPECT_TRUE(c.check(b)) << c.cmd;
    }

    run("texlayer -1 \"\" 0 0");
    EXPECT_EQ(b.layer, 0);
    EXPECT_EQ(slots[0]->layermaskname, nullptr);
    run("texture c b.png; texture c c.png; texlayer -1 \"<mad:2>mask.png\" 3 -1");
    EXPECT_EQ(base(2).layer, 1);
    EXPECT_STREQ(slots[2]->layermaskname, "<mad:2>packages/mask.png");
    EXPECT_EQ(slots[2]->layermaskmode, 3);
    EXPECT_EQ(slots[2]->layermaskscale, 1);
    run("texlayer 7 other.png 0 2");
    EXPECT_EQ(base(2).layer, 7);
    EXPECT_STREQ(slots[2]->layermaskname, "packages/other.png");
    EXPECT_EQ(slots[2]->layermaskscale, 2);
}

TEST_F(slotstest, basechangesreachvariants)
{
    run("texture c a.png");
    vslot &b = base(0);
    vslot colour, scaled;
    colour.changed = VSLOT_COLOR;
    colour.colorscale = vec3(0.25f, 0.25f, 0.25f);
    scaled.changed = VSLOT_SCALE;
    scaled.scale = 2;
    vslot *c = variantvslot(b, colour), *s = variantvslot(b, scaled);
    ASSERT_TRUE(c && s);
    run("texcolor 0.5 0.5 0.5");
    EXPECT_EQ(c->colorscale, vec3(0.25f, 0.25f, 0.25f));
    EXPECT_EQ(s->colorscale, vec3(0.5f, 0.5f, 0.5f));
    run("texscale 4");
    EXPECT_EQ(c->scale, 4);
    EXPECT_EQ(s->scale, 2);
}

TEST_F(slotstest, clampoffset)
{
    run("texture c a.png");
    fakeloaded(last(), 256, 128);
    vslot vs;
    vs.slot = &last();
    vs.offsetx = 300;
    vs.offsety = -10;
    clampvslotoffset(vs);
    EXPECT_EQ(vs.offsetx, 44);
    EXPECT_EQ(vs.offsety, 118);
    // Quarter turns swap the ranges.
    vs.rotation = 1;
    vs.offsetx = 200;
    vs.offsety = 300;
    clampvslotoffset(vs);
    EXPECT_EQ(vs.offsetx, 72);
    EXPECT_EQ(vs.offsety, 44);
    // A texture of no size: only negatives go, nothing is divided by it.
    fakeloaded(last(), 0, 0);
    vs.rotation = 0;
    vs.offsetx = 300;
    vs.offsety = -10;
    clampvslotoffset(vs);
    EXPECT_EQ(vs.offsetx, 300);
    EXPECT_EQ(vs.offsety, 0);
    // Without a slot or texture only negatives go.
    vslot lone;
    lone.offsetx = -5;
    lone.offsety = 999;
    clampvslotoffset(lone);
    EXPECT_EQ(lone.offsetx, 0);
    EXPECT_EQ(lone.offsety, 999);
}

TEST_F(slotstest, slotshaders)
{
    shaderdef fake, other;
    fake.name = "fakeworld";
    fake.detail = &fake;
    shaderparam d = {};
    d.name = internparamname("specscale");
    d.type = SHPARAM_LOOKUP;
    d.index = -1;
    for(float &v : d.values) v = 1;
    fake.defaults.add(d);
    d.name = internparamname("glowcolor");
    fake.defaults.add(d);
    fake.type = SHADER_ENVMAP;
    other.name = "other";
    other.detail = &other;
    int savedpath = renderpath;
    renderpath = RENDER_GLSL;

    slotshader = &fake;
    run("setshader nosuchshader");
    EXPECT_TRUE(consolehas("no such shader: nosuchshader"));
    EXPECT_EQ(slotshader, &fake);
    // Pending parameters go into the next slot and are emptied by setshader.
    run("setshaderparam specscale 1 1 1 1; setshaderparam envscale 0.5 2 -1 0");
    run("texture c a.png");
    EXPECT_EQ(last().shader, &fake);
    ASSERT_EQ(last().params.length(), 2);
    linkslotparams(last(), true);
    // Equal to the default: nothing to send; no such default: -1 as well.
    EXPECT_EQ(last().params[0].location, -1);
    EXPECT_EQ(last().params[1].location, -1);
    vslot &b = base(0);
    slotparam p = last().params[0];
    p.values[0] = 3;
    b.params.add(p);
    linkvslotparams(b, true);
    EXPECT_EQ(b.params[0].location, 0);
    // Environment scale from the slot's parameter, clamped; no glow map: glow stays.
    EXPECT_EQ(b.envscale, vec3(0.5f, 1, 0));
    EXPECT_EQ(b.glowcolor, vec3(1, 1, 1));
    run("setshader nosuchshader; texture c b.png; texture g glow.png; setshaderparam pulseglowspeed 2500 0 0 0");
    EXPECT_TRUE(last().params.empty());
    last().params.add(pendingparams[0]);
    last().params[0].name = internparamname("pulseglowspeed");
    vslot &g = base(1);
    linkvslotparams(g, true);
    EXPECT_EQ(g.pulseglowspeed, 2.5f);
    EXPECT_EQ(g.glowcolor, vec3(1, 1, 1)); // the default's (1, 1, 1, 1)
    const float *v = findvslotparam(g, "specscale", SHPARAM_LOOKUP, -1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v, fake.defaults[0].values);
    EXPECT_EQ(findvslotparam(g, "nothing", SHPARAM_LOOKUP, -1), nullptr);

    // Without a shader chosen slots draw with the configured world shader.
    resetslotshader();
    EXPECT_EQ(slotshader, nullptr);
    shaderdef *savedstd = stdworldshader;
    stdworldshader = &other;
    run("texture c c.png");
    EXPECT_EQ(last().shader, &other);
    stdworldshader = savedstd;
    renderpath = savedpath;
    dropallslots();
}

TEST_F(slotstest, adoptmapvariants)
{
    // The map brought base 0, base 1 with a variant chained at 3, and base 2.
    growarray<vslot *> list;
    for(int i = 0; i < 4; i++) list.add(new vslot(nullptr, i));
    list[3]->changed = VSLOT_SCALE;
    list[3]->scale = 2;
    list[1]->next = list[3];
    takevslots(list);
    EXPECT_TRUE(list.empty());
    run("texture c a.png; texture c b.png; texture c c.png; texture c d.png");
    EXPECT_EQ(slots[0]->variants, vslots[0]);
    EXPECT_EQ(slots[1]->variants, vslots[1]);
    EXPECT_EQ(vslots[3]->slot, slots[1]);
    EXPECT_EQ(slots[2]->variants, vslots[2]);
    EXPECT_EQ(slots[3]->variants, vslots[4]);
    EXPECT_EQ(vslots.length(), 5);
    // The adopted variant keeps its own scale over the new base's.
    EXPECT_EQ(vslots[3]->scale, 2);
}

TEST_F(slotstest, variants)
{
    run("texture c a.png; texture c b.png");
    vslot &b = base(1);
    int before = vslots.length();
    vslot delta;
    delta.changed = VSLOT_ROTATION;
    delta.rotation = 2;
    vslot *v = variantvslot(b, delta);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(variantvslot(b, delta), v);
    EXPECT_EQ(vslots.length(), before + 1);
    EXPECT_EQ(v->changed, VSLOT_ROTATION);
    EXPECT_EQ(v->slot, slots[1]);
    EXPECT_EQ(b.next, v);
    EXPECT_EQ(v->index, before);
    // The same change asked of the variant itself gives it back.
    EXPECT_EQ(variantvslot(*v, delta), v);
    // A change to what the base already has gives the base.
    delta.rotation = 0;
    EXPECT_EQ(variantvslot(b, delta), &b);
    // Two properties: a new variant with both.
    vslot more;
    more.changed = VSLOT_SCALE;
    more.scale = 3;
    vslot *w = variantvslot(*v, more);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->changed, VSLOT_ROTATION | VSLOT_SCALE);
    EXPECT_EQ(w->rotation, 2);
    EXPECT_EQ(w->scale, 3);
    EXPECT_EQ(variantvslot(*v, more), w);

    // Combining changes.
    vslot dst, s4, d4;
    s4.changed = d4.changed = VSLOT_SCALE | VSLOT_ROTATION | VSLOT_COLOR;
    s4.scale = d4.scale = 4;
    s4.rotation = 4;
    d4.rotation = 3;
    s4.colorscale = vec3(0.5f, 1, 1);
    d4.colorscale = vec3(0.5f, 0.5f, 1);
    combinevslots(dst, s4, d4);
    EXPECT_EQ(dst.scale, 8);
    EXPECT_EQ(dst.rotation, 5);
    EXPECT_EQ(dst.colorscale, vec3(0.25f, 0.5f, 1));
    vslot dst2, small, half;
    small.changed = half.changed = VSLOT_SCALE;
    small.scale = 0.2f;
    half.scale = 0.5f;
    combinevslots(dst2, small, half);
    EXPECT_EQ(dst2.scale, 0.125f);
    // Parameters overwrite by name, others are appended.
    vslot pa, pb, dst3;
    pa.changed = pb.changed = VSLOT_SHPARAM;
    slotparam p = {};
    p.name = internparamname("one");
    p.values[0] = 1;
    pa.params.add(p);
    p.values[0] = 5;
    pb.params.add(p);
    p.name = internparamname("two");
    pb.params.add(p);
    combinevslots(dst3, pa, pb);
    ASSERT_EQ(dst3.params.length(), 2);
    EXPECT_EQ(dst3.params[0].values[0], 5);
    EXPECT_EQ(dst3.params[1].name, internparamname("two"));
}

TEST_F(slotstest, autocompactcounts)
{
    int saved = autocompactvslots;
    run("texture c a.png");
    autocompactvslots = 3;
    vslot delta;
    delta.changed = VSLOT_SCALE;
    for(int i = 0; i < 2; i++)
    {
        delta.scale = 2 + i;
        variantvslot(base(0), delta);
    }
    EXPECT_EQ(clonedvslots, 2);
    delta.scale = 7;
    variantvslot(base(0), delta);
    EXPECT_EQ(clonedvslots, 0); // the third one compacted the list first
    autocompactvslots = 0;
    delta.scale = 8;
    variantvslot(base(0), delta);
    EXPECT_EQ(clonedvslots, 0);
    autocompactvslots = saved;
}

TEST_F(slotstest, fullvslotlist)
{
    run("texture c a.png");
    while(vslots.length() < MAXVSLOTS) vslots.add(new vslot(slots[0], vslots.length()));
    vslot delta;
    delta.changed = VSLOT_SCALE;
    delta.scale = 2;
    // A full list is compacted first: the variants nothing uses go, and the
    // new one takes the index after those kept.
    vslot *made = variantvslot(base(0), delta);
    ASSERT_NE(made, nullptr);
    EXPECT_LT(vslots.length(), int(MAXVSLOTS));
    EXPECT_EQ(made->index, vslots.length() - 1);
    EXPECT_EQ(made->scale, 2);
}
