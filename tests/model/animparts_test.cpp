// Parts of animated models without GL: links at tags, the shared mesh-group
// cache, and the skin properties the model operations set.
#include "engine/shader/shader.h"
#include "tests/model/testanim.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
struct linktest : ::testing::Test
{
    testanimmodel m{"linked"};
    animmodel::part *top = m.addpart(new testmeshgroup("top", 1, { "tag_top", "tag_both" }));
    animmodel::part *middle = m.addpart(new testmeshgroup("middle", 1, { "tag_middle", "tag_both" }));
    animmodel::part *bottom = m.addpart(new testmeshgroup("bottom", 1, { "tag_bottom" }));
    animmodel::part *extra = m.addpart();

    void SetUp() override
    {
        ASSERT_TRUE(linkpart(top, middle, "tag_top", vec3(), -1, 0, nullptr));
        ASSERT_TRUE(linkpart(top, bottom, "tag_middle", vec3(1, 2, 3), 7, 40, nullptr));
    }
    // The parts linked to p, by the part's position in the model (-1 none).
    std::vector<int> links(animmodel::part *p)
    {
        std::vector<int> out;
        for(linkedpart &l : p->links)
        {
            int i = -1;
            for(int j = 0; j < m.parts.count; j++)
                if(m.parts[j] == l.part) i = j;
            out.push_back(i);
        }
        return out;
    }
};

TEST_F(linktest, linksatthefirstpartwiththetag)
{
    // The second link went below, to the part that has the tag.
    EXPECT_EQ(links(top), std::vector<int>({ 1 }));
    ASSERT_EQ(links(middle), std::vector<int>({ 2 }));
    const linkedpart &l = middle->links[0];
    EXPECT_EQ(l.tag, 0);
    EXPECT_EQ(l.anim, 7);
    EXPECT_EQ(l.basetime, 40);
    EXPECT_EQ(l.translate, vec3(1, 2, 3));

    // A tag both have: the upper part takes it.
    vec3 pos;
    EXPECT_TRUE(linkpart(top, extra, "tag_both", vec3(), -1, 0, &pos));
    EXPECT_EQ(links(top), std::vector<int>({ 1, 3 }));
    EXPECT_EQ(top->links[1].tag, 1);
    EXPECT_EQ(top->links[1].pos, &pos);

    // No part of the chain has it: nothing changes.
    EXPECT_FALSE(linkpart(top, extra, "tag_none", vec3(), -1, 0, nullptr));
    EXPECT_FALSE(linkpart(extra, top, "tag_top", vec3(), -1, 0, nullptr));
    EXPECT_EQ(links(top), std::vector<int>({ 1, 3 }));
    EXPECT_EQ(links(middle), std::vector<int>({ 2 }));
    EXPECT_EQ(extra->links.count, 0);
}

TEST_F(linktest, unlinkremovesthelastmatchofthefirstlist)
{
    ASSERT_TRUE(linkpart(top, extra, "tag_top", vec3(), -1, 0, nullptr));
    ASSERT_TRUE(linkpart(top, bottom, "tag_top", vec3(), -1, 0, nullptr));
    ASSERT_TRUE(linkpart(top, extra, "tag_top", vec3(), 3, 0, nullptr));
    ASSERT_EQ(links(top), std::vector<int>({ 1, 3, 2, 3 }));
    EXPECT_TRUE(unlinkpart(top, extra));
    EXPECT_EQ(links(top), std::vector<int>({ 1, 3, 2 }));
    EXPECT_EQ(top->links[1].anim, -1);
    // bottom is in both lists: only the upper one loses it.
    EXPECT_TRUE(unlinkpart(top, bottom));
    EXPECT_EQ(links(top), std::vector<int>({ 1, 3 }));
    EXPECT_EQ(links(middle), std::vector<int>({ 2 }));
    EXPECT_TRUE(unlinkpart(top, bottom));
    EXPECT_TRUE(links(middle).empty());
    EXPECT_FALSE(unlinkpart(top, bottom));
}

TEST_F(linktest, unlinkingnoneremovesonlypositionlinks)
{
    vec3 a, b;
    ASSERT_TRUE(linkpart(top, nullptr, "tag_top", vec3(), 0, 0, &a));
    ASSERT_TRUE(linkpart(top, extra, "tag_top", vec3(), -1, 0, nullptr));
    ASSERT_TRUE(linkpart(top, nullptr, "tag_middle", vec3(), 0, 0, &b));
    EXPECT_EQ(links(top), std::vector<int>({ 1, -1, 3 }));
    EXPECT_EQ(links(middle), std::vector<int>({ 2, -1 }));
    EXPECT_TRUE(unlinkpart(top, nullptr));
    EXPECT_EQ(links(top), std::vector<int>({ 1, 3 }));
    EXPECT_TRUE(unlinkpart(top, nullptr));
    EXPECT_EQ(links(middle), std::vector<int>({ 2 }));
    EXPECT_FALSE(unlinkpart(top, nullptr));
    EXPECT_EQ(links(top), std::vector<int>({ 1, 3 }));
}

struct meshcachetest : ::testing::Test
{
    void SetUp() override
    {
        testanimmodel::reads.clear();
        testanimmodel::failing.clear();
    }
};

TEST_F(meshcachetest, modelssharegroupsreadonce)
{
    auto first = std::make_unique<testanimmodel>("first");
    testanimmodel second("second");
    animmodel::meshgroup *a = sharemeshgroup(first.get(), "cache/shared.tst", 5);
    ASSERT_NE(a, nullptr);
    // The first caller's arguments decide.
    animmodel::meshgroup *b = sharemeshgroup(&second, "cache/shared.tst", 9);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->framecount(), 5);
    EXPECT_STREQ(b->name, "cache/shared.tst");
    EXPECT_EQ(testanimmodel::reads, std::vector<std::string>({ "cache/shared.tst" }));

    first->addpart(a, true);
    second.addpart(b, true);
    first.reset();
    // Still the same live group (the sanitizer sees a freed one).
    EXPECT_EQ(second.parts[0]->meshes->framecount(), 5);
    EXPECT_EQ(sharemeshgroup(&second, "cache/shared.tst", 1), b);
    EXPECT_EQ(testanimmodel::reads.size(), 1u);
}

TEST_F(meshcachetest, afailedreadisretried)
{
    testanimmodel m("retry");
    testanimmodel::failing.insert("cache/retry.tst");
    EXPECT_EQ(sharemeshgroup(&m, "cache/retry.tst", 2), nullptr);
    EXPECT_EQ(sharemeshgroup(&m, "cache/retry.tst", 2), nullptr);
    testanimmodel::failing.clear();
    animmodel::meshgroup *g = sharemeshgroup(&m, "cache/retry.tst", 3);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->framecount(), 3);
    EXPECT_EQ(testanimmodel::reads.size(), 3u);
    EXPECT_EQ(sharemeshgroup(&m, "cache/retry.tst", 4), g);
    EXPECT_EQ(testanimmodel::reads.size(), 3u);
}

// The property operations land on every skin of every part; a model without
// parts gets its default parts first.
TEST(animskins, applysetseveryskin)
{
    testanimmodel m("applied");
    m.applyspec(0.5f);
    ASSERT_EQ(m.parts.count, 1);
    ASSERT_EQ(m.parts[0]->skins.count, 2);
    m.addpart();
    m.applyglow(2, 0.5f, 0.25f);
    m.applyenvmap(0.1f, 0.8f, nullptr);
    m.applyenvmap(0.3f, 0, nullptr);   // a maximum of 0 leaves the strength alone
    m.applycullface(false);
    for(animmodel::part *p : m.parts)
        for(const skin &s : p->skins)
        {
            EXPECT_EQ(s.spec, p == m.parts[0] ? 0.5f : 1.0f);
            EXPECT_EQ(s.glow, 2);
            EXPECT_EQ(s.glowdelta, 0.5f);
            EXPECT_EQ(s.glowpulse, 0.25f);
            EXPECT_EQ(s.envmapmin, 0.1f);
            EXPECT_EQ(s.envmapmax, 0.8f);
            EXPECT_FALSE(s.cullface);
            EXPECT_EQ(s.ambient, 0.3f);
            EXPECT_EQ(s.alphatest, 0.9f);
        }
}

// The masks a fixed-function combiner reads for "<stub>" masks: the glow
// share (half the glow, as the shaders take it) and environment-map
// strength in sixteenths, after the name's own commands.
TEST(animskins, fixedfunctionmasksname)
{
    gltexture masks;
    char name[] = "<stub>packages/models/box/masks.jpg";
    masks.name = name;
    skin s;
    s.masks = &masks;
    // The default glow of 3: past 1, so that a mask of two thirds glows in full.
    EXPECT_STREQ(ffmaskname(s), "<ffmask:1.50,0.00>packages/models/box/masks.jpg");
    s.glow = 1.5f;
    s.envmapmax = 1;
    EXPECT_STREQ(ffmaskname(s), "<ffmask:0.75,0.19>packages/models/box/masks.jpg");
    s.glow = 0.5f;
    char withcommand[] = "<stub><mad:2>masks.png";
    masks.name = withcommand;
    EXPECT_STREQ(ffmaskname(s), "<mad:2><ffmask:0.25,0.19>masks.png");
    masks.name = nullptr;
}
}
