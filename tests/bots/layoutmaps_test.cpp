// The maps the generator draws from a layout, with their waypoint files, as
// the program loads them: no waypoint is purged, every player start, item,
// flag and base has a waypoint close by, every item, flag and base is reached
// over the links from every start, and the files that ship are what the
// generator writes again. The same holds for the shipped rooms and their
// waypoint grids; the single-player maps ship as the generator writes them
// too, and every shipped map is one of these.
#include "botsfixture.h"
#include "engine/map/map.h"
#include "game/protocol/protocol.h"

#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace
{
struct layoutmap
{
    const char *name, *option;
};

const layoutmap LAYOUTMAPS[] = { { "arena", "--arena" }, { "courtyard", "--courtyard" }, { "twinforts", "--twinforts" },
                                 { "bastions", "--bastions" } };
const layoutmap ROOMMAPS[] = { { "gallery", "--gallery" },       { "flagrun", "--flagmaps" },  { "holdout", "--flagmaps" },
                               { "skullyard", "--collectmap" }, { "basecapture", "--capture" }, { "baseregen", "--capture" } };
// The single-player maps: lit by tools/lightmaps.py (which gives them their
// visibility sets too), without waypoints.
const layoutmap SPMAPS[] = { { "spkeep", "--spmaps" }, { "spinvasion", "--spmaps" } };

std::string readfile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What writes the shipped files of a map again, run in the source folder;
// lit adds the lighting run of the built program.
std::string regenerate(const layoutmap &m, bool lit)
{
    std::string cmd = std::string("python3 tools/makemaps.py . ") + m.option;
    if(lit) cmd += std::string(", then python3 tools/lightmaps.py build/quillmarrow . ") + m.name;
    return "if the generator is right, run `" + cmd + "` in the source folder and commit the map's files; if the "
           "shipped ones are, mend tools/makemaps.py until it writes them";
}

// Runs the generator once for each option into the test home.
void generate(const layoutmap &m)
{
    static std::set<std::string> done;
    if(done.count(m.option)) return;
    std::string cmd = "python3 " QM_SOURCE_DIR "/tools/makemaps.py " + botshome() + " " + m.option;
    ASSERT_EQ(system(cmd.c_str()), 0);
    done.insert(m.option);
}

// The octree as text: structure, face shapes, textures and materials, the
// parts a lighting run leaves alone.
void describe(std::ostream &out, const cube *block)
{
    for(int i = 0; i < 8; i++)
    {
        const cube &c = block[i];
        if(c.childblock)
        {
            out << "(";
            describe(out, c.childblock);
            out << ")";
            continue;
        }
        out << std::hex << c.facewords[0] << ',' << c.facewords[1] << ',' << c.facewords[2] << std::dec << " m" << c.material
            << " t";
        for(int f = 0; f < 6; f++) out << c.facevslots[f] << ',';
        out << ';';
    }
}

std::string entitiesof()
{
    std::ostringstream out;
    for(const worldentity *e : mapentities())
        if(e)
            out << int(e->type) << ' ' << e->o.x << ' ' << e->o.y << ' ' << e->o.z << ' ' << e->attr1 << ' ' << e->attr2 << ' '
                << e->attr3 << ' ' << e->attr4 << ' ' << e->attr5 << '\n';
    return out.str();
}

std::string waypointsof()
{
    std::ostringstream out;
    for(int i = 1; i < waypoints.length(); i++)
    {
        const waypointrec &w = waypoints[i];
        out << w.pos.x << ' ' << w.pos.y << ' ' << w.pos.z;
        for(int j = 0; j < MAXWAYPOINTLINKS && w.neighbours[j]; j++) out << ' ' << w.neighbours[j];
        out << '\n';
    }
    return out.str();
}

struct layoutmaps : botsfixture, testing::WithParamInterface<layoutmap>
{
    void loadboth(const char *name)
    {
        ASSERT_TRUE(readmap(name));
        wipewaypoints(true);
        clearconsole();
        run((std::string("loadwaypoints ") + name).c_str());
    }
    // Loads the map and its waypoints: none is purged, every player start,
    // item, flag and base has one within near, and every item, flag and base
    // is reached over the links from every start. The starts' count and the
    // item types met come back.
    void checkreach(const char *name, float near, size_t &startcount, std::set<int> &itemtypes);
    // The generated map and the shipped one (lit by the program on its way,
    // so compared once loaded) hold the same entities, waypoints and geometry.
    void matchshipped(const layoutmap &m);
};

struct roommaps : layoutmaps
{
};

struct spmaps : layoutmaps
{
};
} // namespace

void layoutmaps::checkreach(const char *name, float near, size_t &startcount, std::set<int> &itemtypes)
{
    loadboth(name);
    // Nothing purged: the count the file gave is the count kept.
    int count = waypoints.length() - 1;
    ASSERT_GT(count, 0);
    EXPECT_EQ(lastline(), "loaded " + std::to_string(count) + " waypoints from packages/base/" + name + ".wpt");
    for(int i = 1; i < waypoints.length(); i++) EXPECT_FALSE(waypointclipped(waypoints[i].pos)) << i;

    // Items, and the flags and bases the team modes play for.
    std::vector<int> starts, items;
    for(const worldentity *e : mapentities())
    {
        if(!e || (e->type != ET_PLAYERSTART && !isitemtype(e->type) && e->type != FLAG && e->type != BASE)) continue;
        int n = nearestwaypoint(e->o, near, false);
        ASSERT_TRUE(validwaypoint(n)) << "no waypoint within " << near << " of the entity at " << e->o.x << ' ' << e->o.y
                                      << ' ' << e->o.z;
        (e->type == ET_PLAYERSTART ? starts : items).push_back(n);
        if(isitemtype(e->type)) itemtypes.insert(e->type);
    }
    startcount = starts.size();
    for(int s : starts)
    {
        std::vector<bool> seen(waypoints.length(), false);
        std::vector<int> queue { s };
        seen[s] = true;
        for(size_t k = 0; k < queue.size(); k++)
        {
            const waypointrec &w = waypoints[queue[k]];
            for(int j = 0; j < MAXWAYPOINTLINKS && w.neighbours[j]; j++)
                if(!seen[w.neighbours[j]])
                {
                    seen[w.neighbours[j]] = true;
                    queue.push_back(w.neighbours[j]);
                }
        }
        for(int i : items) EXPECT_TRUE(seen[i]) << "waypoint " << i << " unreachable from start waypoint " << s;
    }
}

TEST_P(layoutmaps, waypointsreacheveryitemandobjectivefromeverystart)
{
    const layoutmap &m = GetParam();
    generate(m);
    size_t starts = 0;
    std::set<int> itemtypes;
    checkreach(m.name, 16, starts, itemtypes);
    EXPECT_GE(starts, 4u);
    EXPECT_EQ(int(itemtypes.size()), I_LASTITEM - I_FIRSTITEM + 1) << "one item of every type";
}

// The shipped rooms: their grids ship as the generator writes them, and
// reach everything a mode plays for from every start (no entity stands
// farther than half a diagonal of the grid's 64-unit squares from a waypoint).
TEST_P(roommaps, gridsshipasgeneratedandreacheverything)
{
    const layoutmap &m = GetParam();
    generate(m);
    std::string wpt = std::string("packages/base/") + m.name + ".wpt";
    std::string shipped = readfile(QM_SOURCE_DIR "/" + wpt);
    EXPECT_FALSE(shipped.empty()) << "no " << wpt << " ships";
    EXPECT_EQ(shipped, readfile(botshome() + wpt));
    size_t starts = 0;
    std::set<int> itemtypes;
    checkreach(m.name, 46, starts, itemtypes);
    EXPECT_GE(starts, 1u);
}

// The generator's rerun gives the files that ship: the same entities, waypoints
// and geometry once loaded (a shipped map that was lit was remipped on the
// way: both are remipped before the comparison).
void layoutmaps::matchshipped(const layoutmap &m)
{
    generate(m);
    std::string base = botshome() + "packages/base/", shipped = std::string("shipped") + m.name;
    const std::string from = std::string(QM_SOURCE_DIR "/packages/base/") + m.name, again = regenerate(m, true);
    ASSERT_TRUE(copyfile(from + ".ogz", base + shipped + ".ogz"));
    bool haswaypoints = copyfile(from + ".wpt", base + shipped + ".wpt");
    EXPECT_EQ(haswaypoints, !readfile(base + m.name + ".wpt").empty()) << m.name << ".wpt: " << again;
    EXPECT_EQ(readfile(base + shipped + ".wpt"), readfile(base + m.name + ".wpt")) << m.name << ".wpt: " << again;

    std::string ents[2], wps[2], tree[2];
    const std::string names[2] = { m.name, shipped };
    for(int k = 0; k < 2; k++)
    {
        if(haswaypoints) loadboth(names[k].c_str());
        else ASSERT_TRUE(readmap(names[k].c_str()));
        remipall(false);
        ents[k] = entitiesof();
        wps[k] = waypointsof();
        std::ostringstream out;
        describe(out, octreeroot);
        tree[k] = out.str();
    }
    EXPECT_EQ(ents[0], ents[1]) << "the entities of " << m.name << ".ogz: " << again;
    EXPECT_EQ(wps[0], wps[1]) << again;
    size_t at = 0;
    while(at < tree[0].size() && at < tree[1].size() && tree[0][at] == tree[1][at]) at++;
    EXPECT_TRUE(tree[0] == tree[1]) << "the shipped geometry of " << m.name << ".ogz differs from the generated one at "
                                    << at << ": " << tree[0].substr(at > 40 ? at - 40 : 0, 120) << " / "
                                    << tree[1].substr(at > 40 ? at - 40 : 0, 120) << "; " << again;
}

// The layout maps, with the configuration that ships beside each, byte for
// byte.
TEST_P(layoutmaps, shippedfilesmatchthegenerator)
{
    const layoutmap &m = GetParam();
    matchshipped(m);
    std::string cfg = std::string("packages/base/") + m.name + ".cfg";
    std::string shipped = readfile(QM_SOURCE_DIR "/" + cfg);
    EXPECT_FALSE(shipped.empty()) << "no " << cfg << " ships";
    EXPECT_EQ(shipped, readfile(botshome() + cfg)) << cfg << " differs from the generated one: " << regenerate(m, true);
}

TEST_P(spmaps, shippedfilesmatchthegenerator) { matchshipped(GetParam()); }

// The rooms ship unlit, as the generator writes them: byte for byte.
TEST_P(roommaps, shippedfilesmatchthegenerator)
{
    const layoutmap &m = GetParam();
    generate(m);
    for(const char *ext : { ".ogz", ".wpt" })
    {
        std::string path = std::string("packages/base/") + m.name + ext, shipped = readfile(QM_SOURCE_DIR "/" + path);
        EXPECT_FALSE(shipped.empty()) << "no " << path << " ships";
        EXPECT_TRUE(shipped == readfile(botshome() + path)) << path << " differs from the generated one: "
                                                            << regenerate(m, false);
    }
}

// Every map that ships is one the tests above compare with its generator.
TEST(shippedmapfiles, everyshippedmapiscomparedwithitsgenerator)
{
    std::vector<std::string> compared;
    for(const layoutmap &m : LAYOUTMAPS) compared.push_back(m.name);
    for(const layoutmap &m : ROOMMAPS) compared.push_back(m.name);
    for(const layoutmap &m : SPMAPS) compared.push_back(m.name);
    DIR *dir = opendir(QM_SOURCE_DIR "/packages/base");
    ASSERT_TRUE(dir);
    int maps = 0;
    while(dirent *d = readdir(dir))
    {
        std::string name = d->d_name;
        if(name.size() <= 4 || name.compare(name.size() - 4, 4, ".ogz") != 0) continue;
        maps++;
        name.resize(name.size() - 4);
        EXPECT_TRUE(std::find(compared.begin(), compared.end(), name) != compared.end())
            << "packages/base/" << name << ".ogz ships, but no test compares it with what tools/makemaps.py writes";
    }
    closedir(dir);
    EXPECT_EQ(maps, int(compared.size()));
}

// A jump pad's flight, as the physics flies it, comes down where the pad's
// one-way link leads: a launched bot (off its keys) follows the link.
TEST_P(layoutmaps, jumppadflightslandwheretheirlinkslead)
{
    const layoutmap &m = GetParam();
    generate(m);
    loadboth(m.name);
    int pads = 0;
    for(int i = 0; i < mapentities().length(); i++)
    {
        const worldentity *e = mapentities()[i];
        if(!e || e->type != JUMPPAD) continue;
        pads++;
        int from = nearestwaypoint(e->o, 16, false);
        ASSERT_TRUE(validwaypoint(from));
        // The link that leaves the floor: the one to a higher waypoint.
        int to = -1;
        for(int j = 0; j < MAXWAYPOINTLINKS && waypoints[from].neighbours[j]; j++)
            if(waypoints[waypoints[from].neighbours[j]].pos.z > waypoints[from].pos.z + 32) to = waypoints[from].neighbours[j];
        ASSERT_GE(to, 0) << "the pad at " << e->o.x << ' ' << e->o.y << " links nowhere up";

        player1->state = CS_ALIVE;
        player1->position = vec3(e->o.x, e->o.y, waypoints[from].pos.z + player1->eyeheight);
        player1->velocity = player1->fallvelocity = vec3(0, 0, 0);
        player1->move = player1->strafe = 0;
        player1->physstate = PHYS_FLOOR;
        player1->lastpickuptype = 0;
        touchjumppad(i, player1);
        int steps = 0;
        for(; steps < 2000; steps++)
        {
            moveentitystep(*player1, 10, true, 5);
            if(steps > 20 && player1->physstate != PHYS_FALL) break;
        }
        ASSERT_LT(steps, 2000) << "the flight never came down";
        vec3 feet = player1->position - vec3(0, 0, player1->eyeheight);
        const vec3 &target = waypoints[to].pos;
        EXPECT_LT(std::hypot(feet.x - target.x, feet.y - target.y), 24.0f) << feet.x << " " << feet.y;
        EXPECT_NEAR(feet.z, target.z, 4);
    }
    EXPECT_GT(pads, 0);
}

// Every link that climbs (stairs, out of the pool) is walked up by a body
// that holds forward towards the far waypoint.
TEST_P(layoutmaps, climbinglinksarewalkable)
{
    const layoutmap &m = GetParam();
    generate(m);
    loadboth(m.name);
    int climbs = 0;
    for(int a = 1; a < waypoints.length(); a++)
        for(int j = 0; j < MAXWAYPOINTLINKS && waypoints[a].neighbours[j]; j++)
        {
            int b = waypoints[a].neighbours[j];
            const vec3 from = waypoints[a].pos, to = waypoints[b].pos;
            if(to.z <= from.z + 1 || to.z > from.z + 32) continue;
            climbs++;
            player1->state = CS_ALIVE;
            player1->position = from + vec3(0, 0, player1->eyeheight);
            player1->velocity = player1->fallvelocity = vec3(0, 0, 0);
            player1->physstate = PHYS_FALL;
            player1->yaw = float(atan2(-(to.x - from.x), to.y - from.y) * 180 / M_PI);
            player1->pitch = 0;
            player1->move = 1;
            player1->strafe = 0;
            bool reached = false;
            for(int step = 0; step < 400 && !reached; step++)
            {
                moveentitystep(*player1, 10, true, 5);
                vec3 feet = player1->position - vec3(0, 0, player1->eyeheight);
                reached = std::hypot(feet.x - to.x, feet.y - to.y) < 8 && std::fabs(feet.z - to.z) < 6;
            }
            vec3 feet = player1->position - vec3(0, 0, player1->eyeheight);
            EXPECT_TRUE(reached) << "from " << from.x << ' ' << from.y << ' ' << from.z << " to " << to.x << ' ' << to.y << ' '
                                 << to.z << ": stopped at " << feet.x << ' ' << feet.y << ' ' << feet.z;
        }
    player1->move = 0;
    EXPECT_GT(climbs, 0);
}

INSTANTIATE_TEST_SUITE_P(maps, layoutmaps, testing::ValuesIn(LAYOUTMAPS),
                         [](const testing::TestParamInfo<layoutmap> &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(maps, roommaps, testing::ValuesIn(ROOMMAPS),
                         [](const testing::TestParamInfo<layoutmap> &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(maps, spmaps, testing::ValuesIn(SPMAPS),
                         [](const testing::TestParamInfo<layoutmap> &info) { return std::string(info.param.name); });
