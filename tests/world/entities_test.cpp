// The entity store: lookup by type, adding with the limit and empty slots,
// links into the octree and the outside list, and the search by box.
#include "entfixture.h"
#include "engine/editor/editor.h"
#include "worldbuilder.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

typedef worldfixture EntityStore;

TEST_F(EntityStore, NextEntityOfTypeWraps)
{
    for(int i = 0; i < 10; i++) addent(i == 2 || i == 7 ? ET_PLAYERSTART : ET_LIGHT, vec3(10, 10, 10), i == 7 ? 3 : 0, i == 2 ? 1 : 0);
    struct { int start, a1, a2, want; } cases[] =
    {
        { 5, -1, -1, 7 }, { 8, -1, -1, 2 }, { 7, -1, -1, 7 }, { 0, -1, -1, 2 },
        { 40, -1, -1, 2 },  // beyond the end: only the wrapped part
        { 3, 3, -1, 7 }, { 8, 0, -1, 2 }, { 0, -1, 1, 2 }, { 3, -1, 1, 2 }, { 0, 5, -1, -1 },
    };
    for(const auto &c : cases)
        EXPECT_EQ(nextentityoftype(ET_PLAYERSTART, c.start, c.a1, c.a2), c.want) << c.start << " " << c.a1 << " " << c.a2;
    EXPECT_EQ(nextentityoftype(ET_SOUND, 0), -1);
}

TEST_F(EntityStore, LocalAddReusesTheFirstEmptySlot)
{
    for(int i = 0; i < 6; i++) addent(i == 4 ? ET_EMPTY : ET_LIGHT, vec3(10, 10, 10));
    int index = -1;
    worldentity *e = addmapentity(true, vec3(1, 2, 3), ET_SOUND, 1, 2, 3, 4, 5, index);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(entityat(4), e);
    EXPECT_EQ(entitycount(), 6);
    EXPECT_FALSE(e->linked);
    // Map models and player starts take the camera's yaw first.
    player1->yaw = 93.7f;
    index = -1;
    e = addmapentity(true, vec3(1, 2, 3), ET_PLAYERSTART, 1, 2, 3, 4, 5, index);
    EXPECT_EQ(index, 6);
    EXPECT_EQ(e->attr1, 93);
    EXPECT_EQ(e->attr2, 1);
    EXPECT_EQ(e->attr5, 4);
}

TEST_F(EntityStore, TooManyEntities)
{
    growarray<worldentity *> &ents = mapentities();
    while(ents.length() < MAXENTS)
    {
        worldentity *e = newmapentity();
        e->type = ET_LIGHT;
        ents.add(e);
    }
    int index = -1;
    EXPECT_EQ(addmapentity(true, vec3(1, 2, 3), ET_LIGHT, 0, 0, 0, 0, 0, index), nullptr);
    EXPECT_EQ(lastline(), "too many entities");
    EXPECT_EQ(entitycount(), MAXENTS);
    // The console command says the same and adds nothing.
    run("newent light 1 2 3 4 5");
    EXPECT_EQ(lastline(), "too many entities");
    EXPECT_EQ(entitycount(), MAXENTS);
    // A received entity past the limit is refused; one inside it replaces its slot.
    EXPECT_FALSE(applyentedit(MAXENTS, vec3(1, 1, 1), ET_LIGHT, 0, 0, 0, 0, 0, false));
    EXPECT_TRUE(applyentedit(MAXENTS - 1, vec3(1, 1, 1), ET_SOUND, 0, 0, 0, 0, 0, false));
    EXPECT_EQ(entitycount(), MAXENTS);
    // A slot set empty can be taken again.
    ents[17]->type = ET_EMPTY;
    EXPECT_NE(addmapentity(true, vec3(1, 2, 3), ET_LIGHT, 0, 0, 0, 0, 0, index), nullptr);
    EXPECT_EQ(index, 17);
}

TEST_F(EntityStore, TypeNamesAndDescriptions)
{
    EXPECT_EQ(enttypebyname("spotlight"), ET_SPOTLIGHT);
    EXPECT_EQ(enttypebyname("none?"), ET_EMPTY);
    EXPECT_EQ(enttypebyname("lamp"), ET_EMPTY);
    EXPECT_EQ(lastline(), "unknown entity type \"lamp\"");
    int i = addent(ET_SOUND, vec3(1, 2, 3), 4, -5, 6, 7, 8);
    char buf[260];
    entityinfotext(ent(i), buf);
    EXPECT_STREQ(buf, "sound 4 -5 6 7 8");
    EXPECT_STREQ(entitylabel(ent(i)), "sound");
}

// The node lists that hold index i.
static int listsholding(const cube &c, int i)
{
    int n = 0;
    if(c.extension && c.extension->entities)
    {
        n += c.extension->entities->otherents.find(i) >= 0;
        n += c.extension->entities->modelents.find(i) >= 0;
    }
    if(c.childblock) for(int k = 0; k < 8; k++) n += listsholding(c.childblock[k], i);
    return n;
}
static int listsholding(int i)
{
    int n = 0;
    for(int k = 0; k < 8; k++) n += listsholding(octreeroot[k], i);
    return n;
}

TEST_F(EntityStore, LinkingListsTheEntityInTheNodesItTouches)
{
    newworld(10);
    ASSERT_TRUE(buildworld("node 0 0 0 128 empty; node 128 0 0 128 empty"));
    int a = addent(ET_LIGHT, vec3(100, 100, 100));
    const cube &n = findcube(100, 100, 100, -128);
    ASSERT_NE(n.extension, nullptr);
    ASSERT_NE(n.extension->entities, nullptr);
    EXPECT_EQ(n.extension->entities->otherents.find(a), 0);
    EXPECT_EQ(n.extension->entities->size, 128);
    EXPECT_EQ(listsholding(a), 1);

    // A box across a boundary of the leaf size goes up one level.
    int b = addent(ET_LIGHT, vec3(128, 10, 10));
    EXPECT_EQ(listsholding(b), 1);
    const cube &up = findcube(0, 0, 0, -256);
    ASSERT_TRUE(up.extension && up.extension->entities);
    EXPECT_EQ(up.extension->entities->otherents.find(b), 0);

    // With octaentsize 0 the box is listed in every leaf it touches.
    setintvar("octaentsize", 0);
    int c = addent(ET_LIGHT, vec3(128, 10, 10));
    EXPECT_EQ(listsholding(c), 2);

    // Unlinking takes it out of both, and empty records go.
    ASSERT_TRUE(linkentity(0, c, ent(c)));
    EXPECT_EQ(listsholding(c), 0);
    EXPECT_FALSE(ent(c).linked);
    EXPECT_EQ(findcube(128, 0, 0, -128).extension->entities, nullptr);
    EXPECT_FALSE(linkentity(0, c, ent(c)));

    // Outside the world: in outsideentities, linked, and out again.
    int d = addent(ET_LIGHT, vec3(-1, 10, 10));
    EXPECT_TRUE(ent(d).linked);
    EXPECT_EQ(outsideentities.find(d), 0);
    EXPECT_EQ(listsholding(d), 0);
    linkentity(0, d, ent(d));
    EXPECT_EQ(outsideentities.find(d), -1);
    EXPECT_FALSE(ent(d).linked);

    // Empty slots are never linked.
    int e = addent(ET_EMPTY, vec3(10, 10, 10));
    EXPECT_FALSE(ent(e).linked);

    // A map file can place an entity anywhere, or nowhere: far away and
    // non-finite positions are listed outside, with bounds that stay ints.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const vec3 far[] = { vec3(1e30f, 10, 10), vec3(10, -1e30f, 10), vec3(10, 10, inf), vec3(nan, 10, 10),
                         vec3(10, nan, nan) };
    for(const vec3 &o : far)
    {
        SCOPED_TRACE(testing::Message() << o.x << " " << o.y << " " << o.z);
        int f = addent(ET_LIGHT, o);
        EXPECT_TRUE(ent(f).linked);
        EXPECT_GE(outsideentities.find(f), 0);
        EXPECT_EQ(listsholding(f), 0);
        ivec3 corner, size;
        ASSERT_TRUE(entitybounds(ent(f), corner, size));
        for(int a = 0; a < 3; a++) EXPECT_LE(std::abs(corner[a]), 1000000000 + size[a]);
        linkentity(0, f, ent(f));
        EXPECT_EQ(outsideentities.find(f), -1);
    }
}

TEST_F(EntityStore, FreeingNodesUnlinksTheirEntities)
{
    newworld(10);
    ASSERT_TRUE(buildworld("node 0 0 0 128 empty"));
    int a = addent(ET_LIGHT, vec3(100, 100, 100));
    ASSERT_EQ(listsholding(a), 1);
    freechildren(octreeroot);
    octreeroot = newchildren(FACE_EMPTY, 0);
    EXPECT_FALSE(ent(a).linked);
    linkallentities();
    EXPECT_TRUE(ent(a).linked);
    EXPECT_EQ(listsholding(a), 1);
}

TEST_F(EntityStore, EntitiesInBoxFindsThoseInTheEllipsoid)
{
    newworld(10);
    ASSERT_TRUE(buildworld("node 0 0 0 128 empty; node 256 256 256 64 empty"));
    vec3 centre(300, 300, 300);
    struct { int type; vec3 at; bool spawned, want; } cases[] =
    {
        { 8, vec3(300, 300, 300), true, true },
        { 12, vec3(331, 300, 300), true, true },
        { 12, vec3(333, 300, 300), true, false },  // beyond x radius 32
        { 18, vec3(300, 300, 323), true, true },
        { 18, vec3(300, 300, 326), true, false },  // beyond z radius 24
        { 9, vec3(320, 320, 300), true, true },    // 0.39 + 0.39 <= 1
        { 9, vec3(325, 325, 300), true, false },
        { 19, vec3(300, 300, 300), true, false },  // type out of range
        { ET_LIGHT, vec3(300, 300, 300), true, false },
        { 10, vec3(300, 300, 300), false, false }, // not spawned
        { 10, vec3(10, 10, 10), true, false },     // far away
    };
    std::vector<int> want;
    for(const auto &c : cases)
    {
        int i = addent(c.type, c.at);
        ent(i).spawned = c.spawned;
        if(c.want) want.push_back(i);
    }
    growarray<int> found;
    entitiesinbox(8, 18, false, centre, vec3(32, 32, 24), found);
    std::vector<int> got(found.data, found.data + found.length());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);

    // With unspawned ones included, the unspawned item comes too.
    found.clear();
    entitiesinbox(10, 10, true, centre, vec3(32, 32, 24), found);
    EXPECT_EQ(found.length(), 1);
    // A box reaching outside the world walks the whole tree.
    found.clear();
    entitiesinbox(8, 8, false, vec3(2, 2, 2), vec3(32, 32, 24), found);
    EXPECT_EQ(found.length(), 0);
}
