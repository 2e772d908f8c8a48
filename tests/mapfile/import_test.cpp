// The predecessor map importer over the generator's small maps: a solid grid
// with a 4 x 4 room of floor 0 and ceiling 4, and four entities.
#include "maptest.h"
#include "engine/map/map.h"

#include "engine/script/script.h"
#include "engine/world/world.h"
#include "game/client/client.h"

#include <gtest/gtest.h>

#include <algorithm>

// The leaf holding the middle of the edge-4 cube of a grid square and height.
static const cube &gridleaf(int x, int y, int z)
{
    return findcube(x * 4 + mapsize / 4 + 2, y * 4 + mapsize / 4 + 2, z * 4 + mapsize / 2 + 2, 0);
}

static void checkroom(int uppertex)
{
    EXPECT_EQ(mapsize, 4096);
    for(int x = 4; x <= 7; x++) for(int y = 4; y <= 7; y++)
    {
        for(int z = 0; z < 4; z++) EXPECT_TRUE(isempty(gridleaf(x, y, z))) << x << " " << y << " " << z;
        const cube &floor = gridleaf(x, y, -1), &ceiling = gridleaf(x, y, 4);
        EXPECT_TRUE(isentirelysolid(floor));
        EXPECT_EQ(floor.facevslots[5], 11) << "the floor shows the floor texture";
        EXPECT_TRUE(isentirelysolid(ceiling));
        EXPECT_EQ(ceiling.facevslots[4], 12) << "the ceiling shows the ceiling texture";
        EXPECT_EQ(ceiling.facevslots[0], uppertex) << "above the room the walls show the upper texture";
    }
    for(int z = 0; z < 4; z++)
    {
        EXPECT_TRUE(isentirelysolid(gridleaf(3, 5, z)));
        EXPECT_TRUE(isentirelysolid(gridleaf(8, 5, z)));
        EXPECT_TRUE(isentirelysolid(gridleaf(5, 3, z)));
    }
    EXPECT_TRUE(isentirelysolid(gridleaf(0, 0, 0)));
}

TEST(MapImport, RoomAndEntities)
{
    maphome();
    clearconsole();
    importmap("room");
    EXPECT_TRUE(consolehas("read vexa map packages/vexa/room.vgz"));
    checkroom(13);
    growarray<worldentity *> &ents = mapentities();
    ASSERT_EQ(ents.length(), 4);
    // Player start: yaw 270 turned to 90, placed by square.
    EXPECT_EQ(ents[0]->type, ET_PLAYERSTART);
    EXPECT_EQ(ents[0]->attr1, 90);
    EXPECT_FLOAT_EQ(ents[0]->o.x, 5 * 4 + 1024);
    EXPECT_FLOAT_EQ(ents[0]->o.y, 5 * 4 + 1024);
    // Light: radius times 4, its colour from the second attribute.
    EXPECT_EQ(ents[1]->type, ET_LIGHT);
    EXPECT_EQ(ents[1]->attr1, 64);
    EXPECT_EQ(ents[1]->attr2, 200);
    EXPECT_EQ(ents[1]->attr3, 200);
    EXPECT_EQ(ents[1]->attr4, 200);
    EXPECT_FLOAT_EQ(ents[1]->o.z, 2 * 4 + 2048) << "lights do not drop to the floor";
    // Map model: type 14 becomes 2, yaw turned; its third attribute went into its height.
    EXPECT_EQ(ents[2]->type, ET_MAPMODEL);
    EXPECT_EQ(ents[2]->attr1, 190);
    EXPECT_EQ(ents[2]->attr2, 3);
    EXPECT_EQ(ents[2]->attr3, 0);
    // Shells: 3 becomes 8.
    EXPECT_EQ(ents[3]->type, 8);
}

TEST(MapImport, OldVersionsAndSkippedEntities)
{
    maphome();
    importmap("room1");
    checkroom(10); // up to version 1 the upper texture is the wall texture
    EXPECT_EQ(mapentities().length(), 4);
    importmap("room4");
    checkroom(13);
    importmap("grvn");
    checkroom(13);
    EXPECT_EQ(mapentities().length(), 0) << "the derived format carries no entities";
    importmap("six");
    checkroom(13);
    EXPECT_EQ(mapentities().length(), 0) << "version 6 entities are skipped";
}

TEST(MapImport, BadFilesGiveMessages)
{
    maphome();
    importmap("room");
    cube *root = octreeroot;
    clearconsole();
    importmap("nosuchmap");
    EXPECT_TRUE(consolehas("could not read vexa map packages/vexa/nosuchmap.vgz"));
    EXPECT_EQ(octreeroot, root) << "a missing file leaves the world";
    importmap("badmagic");
    EXPECT_TRUE(consolehas("map packages/vexa/badmagic.vgz has malformatted header"));
    EXPECT_EQ(octreeroot, root);
    importmap("../base/gen33");
    EXPECT_EQ(octreeroot, root);

    // A file cut inside its squares: an error, and an empty world to go on with.
    clearconsole();
    importmap("cut");
    EXPECT_TRUE(consolehas("while reading map: type out of range: -1 @"));
    EXPECT_EQ(mapentities().length(), 0);
    EXPECT_EQ(mapsize, 4096);
}

TEST(MapImport, EverySquareSolid)
{
    // Nothing to carve: the world stays solid (the progress once divided 0 by 0).
    maphome();
    clearconsole();
    importmap("allsolid");
    EXPECT_TRUE(consolehas("read vexa map packages/vexa/allsolid.vgz"));
    EXPECT_EQ(mapsize, 4096);
    for(int x = 0; x < 2; x++) for(int y = 0; y < 2; y++)
        EXPECT_TRUE(isentirelysolid(gridleaf(x, y, 0))) << x << " " << y;
}

// The figure of the refusal: the blocks the world held when the import gave up.
static int refusedblocks()
{
    static const char lead[] = "import refused: the imported world would hold ";
    for(int i = 0; i < numconsolelines(); i++)
    {
        const char *at = strstr(getconsoleline(i).text, lead);
        if(at) return atoi(at + strlen(lead));
    }
    return -1;
}

TEST(MapImport, AWorldPastTheBlockLimitIsRefusedWhole)
{
    // An import whose world would hold more blocks than a map may is refused
    // before it replaces anything: the map loaded before stays as it was.
    // The test lowers the limit: to each world's own size, which it fits,
    // and under it. Far under the checkerboard's size the import gives up
    // while it builds, long before the whole world is made.
    maphome();
    int saved = mapblocklimit;
    struct importcase
    {
        const char *name;
        int uppertex;
    };
    for(const importcase &c : { importcase{ "room", 13 }, importcase{ "checker", -1 } })
    {
        importmap(c.name);
        int blocks = treeblocks(octreeroot);
        ASSERT_GT(blocks, 8) << c.name;
        for(int limit : { blocks - 1, blocks / 2, std::min(100, blocks / 4) })
        {
            loadbasemap();
            std::vector<std::string> before = dumpmap();
            cube *root = octreeroot;
            int size = mapsize, allocated = nodeblocks;
            clearconsole();
            mapblocklimit = limit;
            importmap(c.name);
            EXPECT_GT(refusedblocks(), limit) << c.name << " " << limit;
            EXPECT_TRUE(consolehas((" blocks or more, past the " + std::to_string(limit) + " a map may hold").c_str())) << c.name << " " << limit;
            EXPECT_FALSE(consolehas("read vexa map")) << c.name << " " << limit;
            EXPECT_EQ(octreeroot, root) << c.name << " " << limit;
            EXPECT_EQ(mapsize, size) << c.name << " " << limit;
            EXPECT_EQ(nodeblocks, allocated) << c.name << " " << limit << ": the refused world's blocks were kept";
            EXPECT_EQ(dumpmap(), before) << c.name << " " << limit;
            if(limit == 100) { EXPECT_LT(refusedblocks(), blocks / 2) << c.name << ": the whole world was built"; }
            mapblocklimit = saved;
        }
        mapblocklimit = blocks;
        clearconsole();
        importmap(c.name);
        EXPECT_TRUE(consolehas("read vexa map packages/vexa/")) << c.name;
        EXPECT_EQ(treeblocks(octreeroot), blocks) << c.name;
        if(c.uppertex >= 0) checkroom(c.uppertex);
        mapblocklimit = saved;
    }
}
