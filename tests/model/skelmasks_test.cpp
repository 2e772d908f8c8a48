// Animation-part masks: bone lists with exclusions (applied after every
// inclusion, whatever their order), the limit of three animation parts, and
// the sharing of equal masks.
#include "engine/script/script.h"
#include "tests/model/testskel.h"

#include <string>

namespace
{
// root -> child -> grandchild -> leaf, and root -> other.
struct masktest : ::testing::Test
{
    skelmodel::skelmeshgroup *group = nullptr;
    skelmodel::skelpart part;

    void SetUp() override
    {
        // Line counts below must not meet a log that earlier tests filled.
        clearconsole();
        group = newskelgroup(nullptr);
        setbones(group->skel,
                 { { "root", -1 }, { "child", 0 }, { "grandchild", 1 }, { "leaf", 2 }, { "other", 0 } });
        part.meshes = group;
        part.pendingmask = newbonemask(group->skel->numbones);
    }
    void TearDown() override { delete group; }

    std::string mask() const
    {
        std::string bytes;
        for(int i = 0; i < part.pendingmask->count; i++) bytes += char('0' + part.pendingmask->bytes()[i]);
        return bytes;
    }
    static std::string lastline() { return numconsolelines() ? getconsoleline(0).text : ""; }
};
}

TEST_F(masktest, bonelists)
{
    struct listcase
    {
        const char *list;
        const char *mask; // by bone: root, child, grandchild, leaf, other
    };
    const listcase cases[] = {
        { "!child", "10001" },
        { "child !grandchild", "01000" },
        { "!grandchild child", "01000" },
        { "!child grandchild", "00000" },
        { "grandchild !child", "00000" },
        { "child", "01110" },
        { "!grandchild !other", "11000" },
        { "root !child other", "10001" },
        { "", "00000" },
    };
    for(const listcase &c : cases)
    {
        SCOPED_TRACE(c.list);
        part.numanimparts = 1;
        memset(part.pendingmask->bytes(), 0, size_t(part.pendingmask->count));
        addanimpart(&part, c.list);
        EXPECT_EQ(part.numanimparts, 2);
        EXPECT_EQ(mask(), c.mask);
    }
}

TEST_F(masktest, animpartlimitandunknownbones)
{
    addanimpart(&part, "child");
    addanimpart(&part, "grandchild");
    EXPECT_EQ(part.numanimparts, 3);
    EXPECT_EQ(mask(), "01220");

    // A third animation part on top of 0, 1 and 2 changes nothing.
    int lines = numconsolelines();
    addanimpart(&part, "other");
    ASSERT_EQ(numconsolelines(), lines + 1);
    EXPECT_EQ(lastline(), "too many animation parts");
    EXPECT_EQ(part.numanimparts, 3);
    EXPECT_EQ(mask(), "01220");

    // An unknown bone is named as written, with the whole list, and nothing
    // changes.
    part.numanimparts = 1;
    addanimpart(&part, "other !nobody");
    EXPECT_EQ(lastline(), "could not find bone !nobody for anim part mask [other !nobody]");
    EXPECT_EQ(part.numanimparts, 1);
    EXPECT_EQ(mask(), "01220");

    // A part whose mask was already shared takes no new animation part.
    bonemask *pending = part.pendingmask;
    part.pendingmask = nullptr;
    addanimpart(&part, "other");
    EXPECT_EQ(lastline(), "too many animation parts");
    EXPECT_EQ(part.numanimparts, 1);
    part.pendingmask = pending;
}

TEST(skelmasks, equalmasksshareoneblock)
{
    auto make = [](std::initializer_list<uchar> bytes) {
        bonemask *m = newbonemask(int(bytes.size()));
        int i = 0;
        for(uchar b : bytes) m->bytes()[i++] = b;
        return m;
    };
    const uchar *a = sharepartmask(make({ 0, 1, 2, 1, 7 }));
    const uchar *b = sharepartmask(make({ 0, 1, 2, 1, 7 }));
    const uchar *c = sharepartmask(make({ 0, 1, 2, 2, 7 }));
    const uchar *d = sharepartmask(make({ 0, 1, 2, 1 }));
    const uchar *e = sharepartmask(make({ 0, 1, 2, 1, 7, 0 }));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    EXPECT_NE(a, e);
    EXPECT_EQ(sharepartmask(make({ 0, 1, 2, 1 })), d);
    EXPECT_EQ(a[4], 7);
    // An empty mask is a mask too.
    EXPECT_EQ(sharepartmask(make({})), sharepartmask(make({})));
}

TEST(skelmasks, bonenumbersthatreachtheexclusionbit)
{
    // Bone 32767 does not fit beside the exclusion bit (excluded it would be
    // the end mark 65535): it counts as unknown, and the mask stays as it was.
    skelmodel::skelmeshgroup *g = newskelgroup(nullptr);
    skeleton *s = g->skel;
    s->allocbones(32768);
    for(int i = 1; i < s->numbones; i++) s->bones[i].parent = i - 1;
    s->bones[32766].name = dupstring("deep");
    s->bones[32767].name = dupstring("deepest");
    linkbonechildren(s);
    skelmodel::skelpart part;
    part.meshes = g;
    part.pendingmask = newbonemask(s->numbones);
    addanimpart(&part, "deepest");
    EXPECT_STREQ(getconsoleline(0).text, "could not find bone deepest for anim part mask [deepest]");
    EXPECT_EQ(part.numanimparts, 1);
    addanimpart(&part, "deep");
    EXPECT_EQ(part.numanimparts, 2);
    EXPECT_EQ(part.pendingmask->bytes()[32766], 1);
    EXPECT_EQ(part.pendingmask->bytes()[32767], 1);
    EXPECT_EQ(part.pendingmask->bytes()[32765], 0);
    // The whole chain below the root, as deep as the bones go.
    s->bones[0].name = dupstring("root");
    addanimpart(&part, "root");
    EXPECT_EQ(part.numanimparts, 3);
    EXPECT_EQ(part.pendingmask->bytes()[0], 2);
    EXPECT_EQ(part.pendingmask->bytes()[32767], 2);
    delete g;
}
