// What the editor draws of textures and selections, without GL: the outline
// corners, the origin marker, the layout of the recent-texture strip, and
// the texture page's calls, recorded.
#include "editfixture.h"
#include "../game/recordinggui.h"

#include "engine/shader/shader.h"
#include "engine/platform/platform.h"

namespace
{
// Records the tabs and pictures too: "tab NAME", "pic INDEX" (-1 the empty picture).
struct pagegui : recordinggui
{
    int clickindex = -2;
    void tab(const char *name, int colour) override { calls.push_back(std::string("tab ") + (name ? name : "-") + "|" + hex(colour)); }
    int vslotpreview(vslot &vs, float, bool) override
    {
        calls.push_back("pic " + std::to_string(vs.index));
        return vs.index == clickindex ? GUI_UP | GUI_ROLLOVER : 0;
    }
};

struct TexDrawFixture : EditFixture
{
    void SetUp() override
    {
        EditFixture::SetUp();
        dropallslots();
        clearrecenttextures();
        setintvar("texguiwidth", 2);
        setintvar("texguiheight", 2);
        setintvar("texguitime", 1000);
        showtexgui(2);
    }
    void TearDown() override
    {
        showtexgui(2);
        setintvar("texguiwidth", 12);
        setintvar("texguiheight", 8);
        setintvar("texguitime", 25);
        clearrecenttextures();
        EditFixture::TearDown();
        dropallslots();
    }
    static std::vector<std::string> page(int click = -2)
    {
        pagegui g;
        g.clickindex = click;
        texturepage().drawwindow(g, false);
        return g.calls;
    }
};
}

TEST_F(TexDrawFixture, OutlinesSitOffTheFaceAndTheOriginMarkerFollowsTheGrid)
{
    vec3 v[4];
    for(int on : { 0, 1 })
    {
        setintvar("outline", on);
        faceoutlinecorners(5, vec3(64, 64, 64), vec3(8, 8, 8), v);
        EXPECT_EQ(v[0], vec3(64, 64, 72 + 0.2f * on));
        EXPECT_EQ(v[1], vec3(72, 64, 72 + 0.2f * on));
        EXPECT_EQ(v[2], vec3(72, 72, 72 + 0.2f * on));
        EXPECT_EQ(v[3], vec3(64, 72, 72 + 0.2f * on));
        faceoutlinecorners(0, vec3(64, 64, 64), vec3(8, 4, 2), v);
        EXPECT_EQ(v[0], vec3(64 - 0.2f * on, 64, 64));
        EXPECT_EQ(v[2], vec3(64 - 0.2f * on, 68, 66));
    }
    setintvar("outline", 0);
    struct
    {
        int grid;
        float edge;
    } markers[] = { { 1, 0.25f }, { 4, 1 }, { 8, 2 }, { 16, 2 }, { 1024, 2 } };
    for(const auto &m : markers) EXPECT_EQ(originmarkeredge(m.grid), m.edge) << m.grid;
}

TEST_F(TexDrawFixture, TheStripShowsTheNeighboursOfTheCurrentEntry)
{
    for(int i = 0; i < 10; i++) recenttextures.add(ushort(i));
    texturepanelslot s[7];
    // None current: entries 0..2 in the three lowest places.
    recentindex = -1;
    ASSERT_EQ(texturepanellayout(1280, 720, s), 3);
    int x = 1280 * 1800 / 720 - 220 - 50;
    int y = 50 + 3 * 230 + 295;
    for(int i = 0; i < 3; i++)
    {
        EXPECT_EQ(s[i].entry, i);
        EXPECT_EQ(s[i].x, x);
        EXPECT_EQ(s[i].y, y + i * 235);
        EXPECT_EQ(s[i].size, 220);
    }
    // The current entry in the middle, larger; the list's end cuts the strip.
    recentindex = 8;
    ASSERT_EQ(texturepanellayout(1280, 720, s), 5);
    EXPECT_EQ(s[0].entry, 5);
    EXPECT_EQ(s[0].y, 50);
    EXPECT_EQ(s[3].entry, 8);
    EXPECT_EQ(s[3].size, 285);
    EXPECT_EQ(s[3].x, 1280 * 1800 / 720 - 285 - 50);
    EXPECT_EQ(s[3].y, 50 + 3 * 235);
    EXPECT_EQ(s[4].y, 50 + 3 * 235 + 295 + 5);
}

TEST_F(TexDrawFixture, ThePageFillsOnlyTheCurrentTab)
{
    // No slots: one empty tab.
    showtexgui(1);
    EXPECT_TRUE(texguishown());
    std::vector<std::string> calls = page();
    std::vector<std::string> empty = { "tab Textures|AAFFAA", "list", "pic -1", "pic -1", "endlist", "list", "pic -1", "pic -1", "endlist" };
    EXPECT_EQ(calls, empty);
    showtexgui(2);
    EXPECT_FALSE(texguishown());

    // Five slots in tabs of four; the last texture chosen opens its tab.
    evalint("texture c a.png; texture c b.png; texture c c.png; texture c d.png; texture c e.png");
    static gltexture picture;
    picture.xs = picture.ys = 64;
    for(slot *s : slots)
    {
        s->textures[0].texture = &picture;
        s->loaded = true;
    }
    lasttexture = 4;
    lasttexturetime = elapsedmillis;
    showtexgui(0);
    EXPECT_TRUE(texguishown());
    calls = page();
    std::vector<std::string> second = { "tab Textures|AAFFAA", "tab -|AAFFAA", "list", "pic 4", "pic -1", "endlist", "list", "pic -1", "pic -1", "endlist" };
    EXPECT_EQ(calls, second);

    // Slots not loaded wait for their thumbnails: one per texguitime.
    showtexgui(0);
    EXPECT_FALSE(texguishown());
    lasttexture = 0;
    nextframe();
    lasttexturetime = elapsedmillis;
    showtexgui(1);
    slots[1]->loaded = false;
    elapsedmillis = 500;
    calls = page();
    std::vector<std::string> first = { "tab Textures|AAFFAA", "list", "pic 0", "pic -1", "endlist", "list", "pic 2", "pic 3", "endlist", "tab -|AAFFAA" };
    EXPECT_EQ(calls, first);

    // A click puts the slot's texture on the selection.
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 8 solid texall 0"));
    editsel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 5);
    page(3);
    EXPECT_EQ(worldnode(64, 64, 64, 8).facevslots[5], 3);
    EXPECT_EQ(lasttexture, 3);

    editing = 0;
    clearconsole();
    showtexgui(2);
    EXPECT_EQ(lastline(), "operation only allowed in edit mode");
    EXPECT_TRUE(texguishown());
    // Outside edit mode the page closes on the next frame.
    addtexturegui();
    EXPECT_FALSE(texguishown());
    editing = 1;
}

TEST_F(TexDrawFixture, ThumbnailsLoadOnePerInterval)
{
    // The pictures' files are missing: each slot's thumbnail becomes the placeholder.
    static gltexture placeholder;
    gltexture *oldnotexture = notexture;
    notexture = &placeholder;
    evalint("texture c a.png; texture c b.png; texture c c.png");
    lasttexture = 0;
    lasttexturetime = elapsedmillis;
    showtexgui(1);
    elapsedmillis += 100000;
    auto thumbnails = [] {
        int n = 0;
        for(slot *s : slots) n += s->thumbnail != nullptr;
        return n;
    };
    // One picture made, the others wait as empty pictures.
    std::vector<std::string> calls = page();
    std::vector<std::string> one = { "tab Textures|AAFFAA", "list", "pic 0", "pic -1", "endlist", "list", "pic -1", "pic -1", "endlist" };
    EXPECT_EQ(calls, one);
    EXPECT_EQ(thumbnails(), 1);
    elapsedmillis += 999;
    page();
    EXPECT_EQ(thumbnails(), 1);
    elapsedmillis += 1;
    calls = page();
    EXPECT_EQ(thumbnails(), 2);
    std::vector<std::string> two = { "tab Textures|AAFFAA", "list", "pic 0", "pic 1", "endlist", "list", "pic -1", "pic -1", "endlist" };
    EXPECT_EQ(calls, two);
    notexture = oldnotexture;
}
