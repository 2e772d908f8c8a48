// The maps that ship, as the program loads them from packages/base: every map
// of the server's rotation is lit (light entities, lightmap pages, and light
// above ambient wherever a waypoint lets a player walk), and from every player
// start of every map the view ahead runs down an open way, not into a wall.
#include "botsfixture.h"
#include "engine/light/light.h"
#include "engine/map/map.h"
#include "engine/physics/physics.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sstream>

namespace
{
// The maps the rotation of the server-init.cfg that ships names: the last
// quoted list of each maprotation line.
std::vector<std::string> rotationmaps()
{
    std::ifstream in(QM_SOURCE_DIR "/server-init.cfg");
    std::vector<std::string> maps;
    std::string line;
    while(std::getline(in, line))
    {
        if(line.compare(0, 12, "maprotation ") != 0) continue;
        size_t end = line.rfind('"'), start = end == std::string::npos ? end : line.rfind('"', end - 1);
        if(start == std::string::npos || start == end) continue;
        std::istringstream names(line.substr(start + 1, end - start - 1));
        for(std::string name; names >> name;)
            if(std::find(maps.begin(), maps.end(), name) == maps.end()) maps.push_back(name);
    }
    return maps;
}

// Every map file under packages/base of the source tree, by name.
std::vector<std::string> shippedmapnames()
{
    std::vector<std::string> maps;
    DIR *dir = opendir(QM_SOURCE_DIR "/packages/base");
    if(!dir) return maps;
    while(dirent *d = readdir(dir))
    {
        std::string name = d->d_name;
        if(name.size() > 4 && name.compare(name.size() - 4, 4, ".ogz") == 0) maps.push_back(name.substr(0, name.size() - 4));
    }
    closedir(dir);
    std::sort(maps.begin(), maps.end());
    return maps;
}

struct shippedmaps : botsfixture
{
    // Loads the shipped map with its configuration and waypoints, copied into
    // the test home under another name (the generated maps of the other tests
    // take the shipped names there). False when it does not load.
    bool loadshipped(const std::string &name)
    {
        std::string from = QM_SOURCE_DIR "/packages/base/" + name, to = botshome() + "packages/base/shipped" + name;
        if(system(("mkdir -p " + botshome() + "packages/base").c_str()) != 0) return false;
        if(!copyfile(from + ".ogz", to + ".ogz")) return false;
        copyfile(from + ".cfg", to + ".cfg");
        bool haswaypoints = copyfile(from + ".wpt", to + ".wpt");
        if(!readmap(("shipped" + name).c_str())) return false;
        wipewaypoints(true);
        if(haswaypoints) run(("loadwaypoints shipped" + name).c_str());
        return true;
    }
};
} // namespace

// The rotation names the four maps of the first hour, and each of them is lit:
// it holds light entities and lightmap pages, and above every waypoint (every
// cell a player walks) the light of a lamp, a torch, the sun or the sky
// rises above the ambient light that an unlit room shows (without lightmap
// pages the light at a point is plain white, so the pages are checked first).
TEST_F(shippedmaps, everyrotationmapislitwhereplayerswalk)
{
    std::vector<std::string> maps = rotationmaps();
    ASSERT_GE(maps.size(), 4u);
    for(const std::string &name : maps)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(loadshipped(name));
        int lights = 0;
        for(const worldentity *e : mapentities())
            if(e && e->type == ET_LIGHT) lights++;
        EXPECT_GT(lights, 0) << "no light entity";
        EXPECT_GT(lightmaps.length(), 0) << "no lightmap page";
        ASSERT_GT(waypoints.length(), 1);
        float lit = std::max({ ambientcolor[0], ambientcolor[1], ambientcolor[2] }) / 255.0f + 0.05f;
        int dark = 0;
        std::string where;
        for(int i = 1; i < waypoints.length(); i++)
        {
            vec3 colour, dir, at = waypoints[i].pos + vec3(0, 0, 10);
            lightatpoint(at, colour, dir);
            if(std::max({ colour.x, colour.y, colour.z }) > lit) continue;
            if(!dark++)
            {
                std::ostringstream out;
                out << at.x << ' ' << at.y << ' ' << at.z << " (light " << colour.x << ' ' << colour.y << ' ' << colour.z << ')';
                where = out.str();
            }
        }
        EXPECT_EQ(dark, 0) << dark << " of " << waypoints.length() - 1 << " waypoints in the dark, the first at " << where;
    }
}

// From the eye of a player at each start of every map that ships, the view
// along the start's yaw runs at least 128 units before it meets a wall, and
// 10 degrees to either side at least 96: a player spawns looking down a way
// to go, not at bricks a few steps off.
TEST_F(shippedmaps, everystartfacesanopenway)
{
    const float AHEAD = 128, BESIDE = 96;
    std::vector<std::string> maps = shippedmapnames();
    ASSERT_GE(maps.size(), 10u);
    int starts = 0;
    for(const std::string &name : maps)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(loadshipped(name));
        for(const worldentity *e : mapentities())
        {
            if(!e || e->type != ET_PLAYERSTART) continue;
            starts++;
            vec3 normal, from = e->o + vec3(0, 0, 1);
            float down = castraydown(from, normal);
            ASSERT_GE(down, 0) << "no floor under the start at " << e->o.x << ' ' << e->o.y;
            vec3 eye = from - vec3(0, 0, down - player1->eyeheight);
            for(int turn : { 0, -10, 10 })
            {
                vec3 dir;
                anglestodir(float(e->attr1 + turn), 0, 1, 0, dir);
                float want = turn ? BESIDE : AHEAD, open = castray(eye, dir, want, RAY_LOS);
                EXPECT_GE(open, want) << "the start at " << e->o.x << ' ' << e->o.y << " yaw " << e->attr1 << " meets a wall "
                                      << open << " units off at " << turn << " degrees";
            }
        }
    }
    EXPECT_GT(starts, 40);
}
