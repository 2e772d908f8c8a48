// Map models in the view with real occlusion queries: an entity in two
// visible lists drawn once, lists holding the camera never queried, oqmm 0
// making no query, a list behind a wall found hidden and queried by its box
// until it shows again, and a region that holds only a map model.
#include "viewworld.h"

namespace
{
// The octant [0, 512) of a 1024 world: a wall of 32 nodes across y 256..288,
// x and z 128..384. The camera stands before it at y 64.
std::string wallworld()
{
    std::string t = "world 10; ";
    for(int x = 128; x < 384; x += 32)
        for(int z = 128; z < 384; z += 32) t += "node " + std::to_string(x) + " 256 " + std::to_string(z) + " 32 solid; ";
    return t;
}

// S before the wall and B behind it both straddle x = 256, a border of
// leaves at every size: each lies in two entity lists. C behind the wall
// lies in one leaf of 128.
const vec3 SHARED(256, 160, 240), BEHIND(260, 400, 240), HIDDEN(300, 400, 240);
const vec3 BEFOREWALL(256, 64, 256), BEYONDWALL(256, 480, 244);
const float NORTH = 0, SOUTH = 180;

using mapmodelview = viewworld;

// The lists that hold the entity.
std::vector<nodeentities *> listsof(int index)
{
    std::vector<nodeentities *> found;
    for(vertexarray *va : allarrays)
        for(nodeentities *g : va->mapmodels)
            if(g->modelents.find(index) >= 0) found.push_back(g);
    return found;
}
}

TEST_F(mapmodelview, sharedentitydrawnonceandoqmmzeroqueriesnothing)
{
    setintvar("oqmm", 0);
    build(wallworld(), { SHARED, BEHIND });
    ASSERT_EQ(listsof(0).size(), 2u);
    ASSERT_EQ(listsof(1).size(), 2u);
    place(BEFOREWALL, NORTH);
    for(int f = 0; f < 3; f++)
    {
        formats.draws.clear();
        setupview();
        rendergeometry(0, false);
        int before = numqueries();
        drawmapmodels();
        EXPECT_EQ(numqueries(), before) << "frame " << f;
        EXPECT_EQ(drawsat(SHARED.x), 1) << "frame " << f;
        // Without queries nothing is ever found hidden: the list behind the wall is drawn.
        EXPECT_EQ(drawsat(BEHIND.x), 1) << "frame " << f;
        std::vector<nodeentities *> lists = visiblelists();
        EXPECT_EQ(lists.size(), 4u);
        for(nodeentities *g : lists)
        {
            EXPECT_GE(g->distance, 0);
            EXPECT_EQ(g->query, nullptr);
        }
        // Sorted near to far.
        for(size_t i = 1; i < lists.size(); i++) EXPECT_LE(lists[i - 1]->distance, lists[i]->distance);
        endview();
    }
}

TEST_F(mapmodelview, hiddenlistqueriedbyitsboxuntilitshows)
{
    setintvar("oqmm", 1);
    build(wallworld(), { SHARED, HIDDEN });
    std::vector<nodeentities *> lists = listsof(1);
    ASSERT_EQ(lists.size(), 1u);
    nodeentities *g = lists[0];
    place(BEFOREWALL, NORTH);
    // The first frame draws it under the list's query, which sees nothing.
    formats.draws.clear();
    frame();
    EXPECT_EQ(drawsat(HIDDEN.x), 1);
    ASSERT_NE(g->query, nullptr);
    EXPECT_TRUE(queryoccluded(g->query, false));
    for(int f = 0; f < 2; f++)
    {
        formats.draws.clear();
        frame();
        EXPECT_EQ(drawsat(HIDDEN.x), 0) << "frame " << f;
        EXPECT_EQ(drawsat(SHARED.x), 1) << "frame " << f;
        EXPECT_EQ(g->distance, -1);
        // Its box is queried in this frame.
        ASSERT_NE(g->query, nullptr);
        EXPECT_EQ(g->query->owner, g);
        EXPECT_TRUE(queryoccluded(g->query, false));
    }
    // From beyond the wall: the box query of this frame shows it, the next frame draws it.
    place(BEYONDWALL, SOUTH);
    formats.draws.clear();
    frame();
    EXPECT_EQ(drawsat(HIDDEN.x), 0);
    ASSERT_NE(g->query, nullptr);
    EXPECT_FALSE(queryoccluded(g->query, false));
    formats.draws.clear();
    frame();
    EXPECT_EQ(drawsat(HIDDEN.x), 1);
    EXPECT_GE(g->distance, 0);
    endview();
}

TEST_F(mapmodelview, listholdingthecameraneverqueried)
{
    setintvar("oqmm", 1);
    build(wallworld(), { SHARED });
    // Inside the node of one of S's lists.
    place(vec3(254, 160, 245), NORTH);
    for(int f = 0; f < 3; f++)
    {
        formats.draws.clear();
        frame();
        EXPECT_EQ(drawsat(SHARED.x), 1) << "frame " << f;
        int holding = 0;
        for(nodeentities *g : listsof(0))
        {
            if(g->distance) continue;
            holding++;
            EXPECT_EQ(g->query, nullptr);
        }
        EXPECT_EQ(holding, 1);
    }
    // Out of their nodes (leaves of 256 up to z 256), it is queried.
    place(vec3(250, 100, 270), NORTH);
    frame();
    int queried = 0;
    for(nodeentities *g : listsof(0)) queried += g->query != nullptr;
    EXPECT_EQ(queried, 1);
    endview();
}

TEST_F(mapmodelview, regionholdingonlyamapmodel)
{
    build("world 10", { vec3(100, 100, 100) });
    std::vector<nodeentities *> lists = listsof(0);
    ASSERT_FALSE(lists.empty());
    place(vec3(100, 20, 104), NORTH);
    formats.draws.clear();
    frame();
    EXPECT_EQ(drawsat(100), 1);
    // The white box is on the screen's centre.
    EXPECT_EQ(readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2), 0xFFFFFFu);
    endview();
}
