// The waypoint graph: its file written and read, hostile files refused,
// weights, links, compaction and the editing commands.
#include "botsfixture.h"
#include "engine/surface/surface.h"
#include "engine/platform/platform.h"
#include "foundation/random.h"
#include "foundation/stream.h"

#include <fstream>
#include <sstream>

namespace
{
struct waypoints_ : botsfixture
{
    // The bytes of a waypoint file after gunzip; empty when it is missing.
    static std::string unzipped(const char *path)
    {
        std::string out;
        stream *f = opengzip(path, "rb");
        if(!f) return out;
        int c;
        while((c = f->readbyte()) >= 0) out += char(c);
        closestream(f);
        return out;
    }
    // Writes content as the gzipped waypoint file of map name.
    static void writefile(const std::string &name, const std::string &content)
    {
        std::string path = "packages/base/" + name + ".wpt";
        stream *f = opengzip(path.c_str(), "wb", nullptr, 9);
        ASSERT_TRUE(f);
        f->write(content.data(), content.size());
        ASSERT_TRUE(closestream(f));
    }
    static std::string fixture(const char *name)
    {
        std::ifstream in(std::string(QM_SOURCE_DIR) + "/tests/fuzz/corpus/waypoints/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static bool exists(const std::string &path) { return access((botshome() + path).c_str(), F_OK) == 0; }
    template<class T> static void put(std::string &s, T v) { s.append(reinterpret_cast<const char *>(&v), sizeof(v)); }
};

// Links and positions survive a save and a load, byte for byte in the
// layout: the count, then per waypoint x, y, z, the leading non-zero links.
TEST_F(waypoints_, filelayoutandroundtrip)
{
    addwaypoint(vec3(10.5f, 20, 30), { 2, 3, 4, 5, 6, 7 });
    addwaypoint(vec3(40, 50, 60), { 0, 5, 6 }); // a leading 0 ends the links
    addwaypoint(vec3(70, 80, 90), { 1 });
    for(int i = 0; i < 4; i++) addwaypoint(vec3(100 + i, 100, 10), { 1 });
    run("savewaypoints \"\"");
    EXPECT_EQ(lastline(), "saved 7 waypoints to packages/base/wptest.wpt");

    std::string expect = "OWPT";
    put<ushort>(expect, 7);
    for(int i = 1; i <= 7; i++)
    {
        put<float>(expect, waypoints[i].pos.x);
        put<float>(expect, waypoints[i].pos.y);
        put<float>(expect, waypoints[i].pos.z);
        std::vector<int> links = linksof(i);
        put<uchar>(expect, uchar(links.size()));
        for(int n : links) put<ushort>(expect, ushort(n));
    }
    EXPECT_EQ(unzipped("packages/base/wptest.wpt"), expect);

    std::vector<std::vector<int>> before;
    for(int i = 1; i <= 7; i++) before.push_back(linksof(i));
    run("clearwaypoints");
    run("loadwaypoints wptest");
    EXPECT_EQ(lastline(), "loaded 7 waypoints from packages/base/wptest.wpt");
    EXPECT_STREQ(loadedwaypointfile, "packages/base/wptest.wpt");
    ASSERT_EQ(waypoints.length(), 8);
    EXPECT_EQ(waypoints[1].pos, vec3(10.5f, 20, 30));
    EXPECT_EQ(waypoints[3].pos, vec3(70, 80, 90));
    EXPECT_TRUE(linksof(2).empty());
    for(int i = 1; i <= 7; i++) EXPECT_EQ(linksof(i), before[i - 1]) << i;
    // The cost factors are computed afresh: nothing lies below in this world.
    EXPECT_EQ(waypoints[1].costfactor, 1);
}

TEST_F(waypoints_, dummyonlyandemptylists)
{
    run("savewaypoints emptylist");
    EXPECT_FALSE(exists("packages/base/emptylist.wpt"));
    appendwaypoint(vec3(0, 0, 0), 0);
    run("savewaypoints dummyonly");
    EXPECT_EQ(unzipped("packages/base/dummyonly.wpt"), std::string("OWPT\0\0", 6));
    // Without dropping or force, nothing is written.
    addwaypoint(vec3(1, 1, 1));
    writewaypointfile(false, "unforced");
    EXPECT_FALSE(exists("packages/base/unforced.wpt"));
    dropwaypoints = 1;
    writewaypointfile(false, "unforced");
    EXPECT_TRUE(exists("packages/base/unforced.wpt"));
}

// Names that climb out of the home folder are refused for saving and loading.
TEST_F(waypoints_, climbingnamesrefused)
{
    addwaypoint(vec3(1, 1, 1));
    run("savewaypoints ../../../escaped");
    EXPECT_EQ(lasttype(), CON_ERROR);
    EXPECT_FALSE(exists("../escaped.wpt"));
    run("loadwaypoints ../../../escaped");
    EXPECT_EQ(waypoints.length(), 2);
}

// Every hostile file is refused whole: the graph and the name of the file
// read last stay as they were.
TEST_F(waypoints_, badfilesrefused)
{
    writefile("good", fixture("good"));
    run("loadwaypoints good");
    ASSERT_EQ(waypoints.length(), 6);
    for(const char *name : { "truncated", "wrongmagic", "sevenlinks", "linkbeyond", "deletionmark", "toomany", "notfinite" })
    {
        SCOPED_TRACE(name);
        std::string content = fixture(name);
        ASSERT_FALSE(content.empty());
        writefile(name, content);
        clearconsole();
        run((std::string("loadwaypoints ") + name).c_str());
        EXPECT_EQ(lastline(), std::string("invalid waypoint file packages/base/") + name + ".wpt");
        EXPECT_EQ(lasttype(), CON_ERROR);
        EXPECT_STREQ(loadedwaypointfile, "packages/base/good.wpt");
        ASSERT_EQ(waypoints.length(), 6);
        EXPECT_EQ(linksof(5), (std::vector<int>{ 1, 2, 3, 4 }));
    }
    // A file whose gzip data is cut short is damaged too.
    std::string path = botshome() + "packages/base/cut.wpt";
    writefile("cut", fixture("good"));
    ASSERT_EQ(truncate(path.c_str(), 20), 0);
    run("loadwaypoints cut");
    EXPECT_EQ(waypoints.length(), 6);
    EXPECT_STREQ(loadedwaypointfile, "packages/base/good.wpt");
    // A missing file changes nothing and says nothing.
    clearconsole();
    run("loadwaypoints missing");
    EXPECT_EQ(numconsolelines(), 0);
    EXPECT_EQ(waypoints.length(), 6);
}

TEST_F(waypoints_, zerolinkspacked)
{
    writefile("zerolinks", fixture("zerolinks"));
    run("loadwaypoints zerolinks");
    ASSERT_EQ(waypoints.length(), 6);
    EXPECT_EQ(linksof(5), (std::vector<int>{ 2, 3 }));
    EXPECT_EQ(waypoints[5].neighbours[2], 0);
    writefile("empty", fixture("empty"));
    run("loadwaypoints empty");
    EXPECT_EQ(waypoints.length(), 1);
}

// Waypoints standing in clip, death or lava go on reading; the others are
// renumbered with their links, and every player forgets its last waypoint.
TEST_F(waypoints_, readingpurgesclippedwaypoints)
{
    ASSERT_TRUE(worldbuilt("node 0 0 0 64 mat 64; node 64 0 0 64 mat lava; node 128 0 0 64 mat 256; "
                           "node 192 0 0 64 mat water"));
    addwaypoint(vec3(32, 32, 32), { 2, 5 });  // 1: clip
    addwaypoint(vec3(300, 32, 32), { 1, 4 }); // 2: kept -> 1
    addwaypoint(vec3(96, 32, 32), { 2 });     // 3: lava
    addwaypoint(vec3(224, 32, 32), { 2, 3 }); // 4: water is fine -> 2
    addwaypoint(vec3(160, 32, 32), { 4 });    // 5: death
    run("savewaypoints purged");
    run("clearwaypoints");
    playerent *other = newclientplayer(3);
    other->lastwaypoint = 4;
    player1->lastwaypoint = 2;
    run("loadwaypoints purged");
    ASSERT_EQ(waypoints.length(), 3);
    EXPECT_EQ(waypoints[1].pos, vec3(300, 32, 32));
    EXPECT_EQ(linksof(1), (std::vector<int>{ 2 }));
    EXPECT_EQ(linksof(2), (std::vector<int>{ 1 }));
    EXPECT_EQ(player1->lastwaypoint, -1);
    EXPECT_EQ(other->lastwaypoint, -1);
    clearotherplayers(false);
}

// An unforced read skips the file read last even once the list is empty; a
// forced one reads it again.
TEST_F(waypoints_, unforcedreadofthelastfile)
{
    addwaypoint(vec3(5, 5, 5));
    run("savewaypoints");
    run("clearwaypoints");
    readwaypointfile(false, nullptr);
    ASSERT_EQ(waypoints.length(), 2);
    run("clearwaypoints");
    readwaypointfile(false, nullptr);
    EXPECT_TRUE(waypoints.empty());
    run("loadwaypoints");
    EXPECT_EQ(waypoints.length(), 2);
    // Not over an existing graph either.
    wipewaypoints(true);
    addwaypoint(vec3(1, 1, 1));
    addwaypoint(vec3(2, 1, 1));
    readwaypointfile(false, nullptr);
    EXPECT_EQ(waypoints.length(), 3);
}

// The cost factor of a waypoint by what lies under it.
TEST_F(waypoints_, weights)
{
    // A floor at 64 over the whole world; lava, death and water 8 deep on
    // parts of it; open water from the bottom up in one column.
    ASSERT_TRUE(worldbuilt("node 0 0 0 64 solid; node 64 0 0 64 solid; node 128 0 0 64 solid; node 192 0 0 64 solid; "
                           "node 64 0 64 16 mat lava; node 128 0 64 16 mat 256; node 192 0 64 16 mat water; "
                           "node 512 512 0 64 mat water"));
    struct { vec3 pos; int weight; } cases[] = {
        { vec3(32, 4, 64), 1 },          // on the floor
        { vec3(32, 4, 164), 26 },        // trunc(104 / 4) above it
        { vec3(68, 4, 164), 26 * 10 },   // above lava
        { vec3(132, 4, 164), 26 * 10 },  // above death
        { vec3(196, 4, 164), 26 * 2 },   // above water
        { vec3(520, 520, 0), 5 },        // in water with nothing below
        { vec3(600, 600, 0), 1 },        // on nothing at all
        { vec3(-1, 4, 64), -2 },         // outside
        { vec3(4, 1024, 64), -2 },
        { vec3(4, 4, -5), -2 },
        { vec3(4, 4, 5000), 1235 },      // above the world counts as inside
        { vec3(700, 700, 5000), 1 },
    };
    for(const auto &c : cases) EXPECT_EQ(waypointweight(c.pos), c.weight) << c.pos.x << " " << c.pos.y << " " << c.pos.z;
    EXPECT_EQ(appendwaypoint(vec3(32, 4, 164)), 0); // the first record is the dummy
    EXPECT_EQ(waypoints[0].costfactor, 26);
}

TEST_F(waypoints_, connecting)
{
    int a = addwaypoint(vec3(1, 1, 1));
    connectwaypoint(waypoints[a], 5);
    connectwaypoint(waypoints[a], 5);
    EXPECT_EQ(linksof(a), (std::vector<int>{ 5 }));
    for(int n = 6; n <= 10; n++) connectwaypoint(waypoints[a], n);
    std::vector<int> full = linksof(a);
    ASSERT_EQ(full.size(), 6u);
    connectwaypoint(waypoints[a], 8); // present: nothing changes
    EXPECT_EQ(linksof(a), full);
    // A seventh link takes the slot the shared generator picks.
    seedrandom(77);
    int slot = randomint(6);
    seedrandom(77);
    connectwaypoint(waypoints[a], 42);
    full[slot] = 42;
    EXPECT_EQ(linksof(a), full);
}

// Compaction renumbers links and drops those to deleted waypoints; one whose
// only link went keeps none.
TEST_F(waypoints_, compaction)
{
    addwaypoint(vec3(1, 0, 0), { 2, 3, 4 });
    addwaypoint(vec3(2, 0, 0), { 1 });
    addwaypoint(vec3(3, 0, 0), { 2 });
    addwaypoint(vec3(4, 0, 0), { 3, 1, 2 });
    waypoints[2].mark();
    compactwaypoints();
    ASSERT_EQ(waypoints.length(), 4);
    EXPECT_EQ(linksof(1), (std::vector<int>{ 2, 3 }));
    EXPECT_TRUE(linksof(2).empty());
    EXPECT_EQ(waypoints[2].pos, vec3(3, 0, 0));
    EXPECT_EQ(linksof(3), (std::vector<int>{ 2, 1 }));
}

TEST_F(waypoints_, editcommandsneededitmode)
{
    addwaypoint(vec3(100, 100, 100));
    for(const char *cmd : { "delselwaypoints", "movewaypoints 2000 0 0" })
    {
        clearconsole();
        run(cmd);
        EXPECT_EQ(lastline(), "operation only allowed in edit mode");
        EXPECT_EQ(waypoints.length(), 2);
        EXPECT_EQ(waypoints[1].pos, vec3(100, 100, 100));
    }
}

TEST_F(waypoints_, movingwaypoints)
{
    editing = 1;
    addwaypoint(vec3(100, 100, 100), { 2 });
    addwaypoint(vec3(1000, 100, 100), { 1, 3 });
    addwaypoint(vec3(200, 100, 100), { 2, 1 });
    player1->lastwaypoint = 1;
    run("movewaypoints 30 0 -10"); // pushes waypoint 2 out
    ASSERT_EQ(waypoints.length(), 3);
    EXPECT_EQ(waypoints[1].pos, vec3(130, 100, 90));
    EXPECT_EQ(waypoints[2].pos, vec3(230, 100, 90));
    EXPECT_TRUE(linksof(1).empty());
    EXPECT_EQ(linksof(2), (std::vector<int>{ 1 }));
    EXPECT_EQ(player1->lastwaypoint, -1);
    run("movewaypoints 0 0 1025");
    EXPECT_TRUE(waypoints.empty());
}

// The selection's box includes its faces (within 0.1).
TEST_F(waypoints_, deletinginsidetheselection)
{
    editing = 1;
    editsel.o = ivec3(64, 64, 64);
    editsel.s = ivec3(1, 2, 1);
    editsel.grid = 64;
    addwaypoint(vec3(64, 64, 64));      // on the low corner
    addwaypoint(vec3(128, 192, 128));   // on the high corner
    addwaypoint(vec3(128.5f, 100, 100), { 1, 4 }); // just outside
    addwaypoint(vec3(100, 100, 63.8f), { 3 });     // just below
    run("delselwaypoints");
    ASSERT_EQ(waypoints.length(), 3);
    EXPECT_EQ(waypoints[1].pos, vec3(128.5f, 100, 100));
    EXPECT_EQ(linksof(1), (std::vector<int>{ 2 }));
    EXPECT_EQ(linksof(2), (std::vector<int>{ 1 }));
}

TEST_F(waypoints_, primingfromentities)
{
    growarray<worldentity *> &ents = mapentities();
    // The entities of a map an earlier test loaded are set aside: only
    // these prime the graph.
    growarray<worldentity *> earlier = std::move(ents);
    int before = ents.length();
    struct { int type; vec3 o; } add[] = { { ET_PLAYERSTART, vec3(10, 10, 10) }, { ET_LIGHT, vec3(20, 20, 20) },
                                          { 18, vec3(30, 30, 30) }, { 23, vec3(40, 40, 40) }, { 20, vec3(50, 50, 50) },
                                          { 30, vec3(60, 60, 60) } };
    for(const auto &a : add)
    {
        worldentity *e = new worldentity;
        e->type = uchar(a.type);
        e->o = a.o;
        ents.add(e);
    }
    primewaypoints();
    for(int i = ents.length() - 1; i >= before; i--) delete ents.remove(i);
    ents = std::move(earlier);
    std::vector<vec3> got;
    for(int i = 1; i < waypoints.length(); i++) got.push_back(waypoints[i].pos);
    EXPECT_EQ(got, (std::vector<vec3>{ vec3(10, 10, 10), vec3(30, 30, 30), vec3(40, 40, 40), vec3(60, 60, 60) }));
}

// The map hook saves the old map's graph while dropping, then forgets it.
TEST_F(waypoints_, fullwipe)
{
    addwaypoint(vec3(1, 1, 1));
    dropwaypoints = 1;
    copytext(loadedwaypointfile, "packages/base/x.wpt", sizeof(loadedwaypointfile));
    wipewaypoints(false);
    EXPECT_EQ(dropwaypoints, 1);
    EXPECT_STREQ(loadedwaypointfile, "packages/base/x.wpt");
    wipewaypoints(true);
    EXPECT_EQ(dropwaypoints, 0);
    EXPECT_STREQ(loadedwaypointfile, "");
    player1->lastwaypoint = 4;
    setintvar("dropwaypoints", 1);
    EXPECT_EQ(player1->lastwaypoint, -1);
    dropwaypoints = 0;
}
} // namespace
