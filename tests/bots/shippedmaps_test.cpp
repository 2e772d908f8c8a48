// The maps that ship, as the program loads them from packages/base: every map
// of the server's rotation is lit (light entities, lightmap pages, and light
// above ambient wherever a waypoint lets a player walk).
#include "botsfixture.h"
#include "engine/light/light.h"
#include "engine/map/map.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace
{
bool copyfile(const std::string &from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    if(!in) return false;
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return bool(out);
}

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
