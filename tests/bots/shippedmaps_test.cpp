// The maps that ship, as the program loads them from packages/base: every map
// of the server's rotation, the single-player levels among them, is lit
// (light entities, lightmap pages, and light above ambient wherever a
// player walks), and from every player start of every map the view ahead
// runs down an open way, not into a wall.
#include "botsfixture.h"
#include "engine/light/light.h"
#include "engine/map/map.h"
#include "engine/physics/physics.h"

#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>

namespace
{
// The maps the rotation of the server-init.cfg that ships names: the map
// list of each pair of quoted lists (modes, maps) of a maprotation line.
std::vector<std::string> rotationmaps()
{
    std::ifstream in(QM_SOURCE_DIR "/server-init.cfg");
    std::vector<std::string> maps;
    std::string line;
    while(std::getline(in, line))
    {
        if(line.compare(0, 12, "maprotation ") != 0) continue;
        std::vector<std::string> quoted;
        for(size_t start = line.find('"'); start != std::string::npos; start = line.find('"', start + 1))
        {
            size_t end = line.find('"', start + 1);
            if(end == std::string::npos) break;
            quoted.push_back(line.substr(start + 1, end - start - 1));
            start = end;
        }
        for(size_t i = 0; i + 1 < quoted.size(); i += 2)
        {
            std::istringstream names(quoted[i + 1]);
            for(std::string name; names >> name;)
                if(std::find(maps.begin(), maps.end(), name) == maps.end()) maps.push_back(name);
        }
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

// Where a player walks on the loaded map: its waypoints, and on a map
// without them (the single-player levels) a grid of 32 units flooded from
// the player starts as a walker goes, along a clear line at knee height onto
// a floor no higher than a step (a platform or a box stops it, a drop does
// not); each point at the floor.
std::vector<vec3> walkedpoints()
{
    std::vector<vec3> points;
    for(int i = 1; i < waypoints.length(); i++) points.push_back(waypoints[i].pos);
    if(!points.empty()) return points;
    const float STEP = 32, KNEE = 10, CLIMB = 4;
    std::set<std::pair<int, int>> seen;
    auto cellof = [&](const vec3 &p) { return std::make_pair(int(std::floor(p.x / STEP)), int(std::floor(p.y / STEP))); };
    vec3 normal;
    for(const worldentity *e : mapentities())
    {
        if(!e || e->type != ET_PLAYERSTART) continue;
        float down = castraydown(e->o + vec3(0, 0, 1), normal);
        if(down < 0 || !seen.insert(cellof(e->o)).second) continue;
        points.push_back(e->o + vec3(0, 0, 1 - down));
    }
    const vec3 dirs[4] = { vec3(1, 0, 0), vec3(-1, 0, 0), vec3(0, 1, 0), vec3(0, -1, 0) };
    for(size_t k = 0; k < points.size(); k++)
        for(const vec3 &dir : dirs)
        {
            vec3 knee = points[k] + vec3(0, 0, KNEE), next = knee + dir * STEP;
            std::pair<int, int> cell = cellof(next);
            if(seen.count(cell) || castray(knee, dir, STEP, RAY_LOS) < STEP) continue;
            float down = castraydown(next, normal);
            if(down < 0 || down < KNEE - CLIMB) continue;
            seen.insert(cell);
            points.push_back(next - vec3(0, 0, down));
        }
    return points;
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

// The rotation names the four maps of the first hour and the two
// single-player levels, and each of them is lit: it holds light entities and
// lightmap pages, and wherever a player walks (every waypoint, or the floor
// a walker reaches from the starts) the light of a lamp, a torch, the sun or
// the sky rises above the ambient light that an unlit room shows (without
// lightmap pages the light at a point is plain white, so the pages are
// checked first).
TEST_F(shippedmaps, everyrotationmapislitwhereplayerswalk)
{
    std::vector<std::string> maps = rotationmaps();
    ASSERT_GE(maps.size(), 6u);
    for(const std::string &name : maps)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(loadshipped(name));
        int lights = 0;
        for(const worldentity *e : mapentities())
            if(e && e->type == ET_LIGHT) lights++;
        EXPECT_GT(lights, 0) << "no light entity";
        EXPECT_GT(lightmaps.length(), 0) << "no lightmap page";
        std::vector<vec3> walked = walkedpoints();
        ASSERT_GT(walked.size(), 1u);
        float lit = std::max({ ambientcolor[0], ambientcolor[1], ambientcolor[2] }) / 255.0f + 0.05f;
        int dark = 0;
        std::string where;
        for(const vec3 &pos : walked)
        {
            vec3 colour, dir, at = pos + vec3(0, 0, 10);
            lightatpoint(at, colour, dir);
            if(std::max({ colour.x, colour.y, colour.z }) > lit) continue;
            if(!dark++)
            {
                std::ostringstream out;
                out << at.x << ' ' << at.y << ' ' << at.z << " (light " << colour.x << ' ' << colour.y << ' ' << colour.z << ')';
                where = out.str();
            }
        }
        EXPECT_EQ(dark, 0) << dark << " of " << walked.size() << " walked points in the dark, the first at " << where;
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

// The single-player maps hold what their monsters call for, since a death
// there costs the armour and most of the ammunition: health, armour, and
// ammunition whose pickups carry the damage that kills every monster the
// map brings (a pickup's amount times its gun's damage and rays): in the
// classic level its monster entities, whose pickups never come back; in
// the invasion the 30 monsters of the default skill 3, of every kind at the
// spawn weights' mean health. Each pickup stands on the floor.
TEST_F(shippedmaps, singleplayermapsholdwhattheirmonsterscallfor)
{
    const struct
    {
        const char *map;
        int mode;
    } spmaps[] = { { "spkeep", -3 }, { "spinvasion", -2 } };
    float meanhealth = 0, weights = 0;
    for(const monsterspec &m : monstertypes)
    {
        meanhealth += float(m.health) * m.freq;
        weights += m.freq;
    }
    meanhealth /= weights;
    for(const auto &sp : spmaps)
    {
        SCOPED_TRACE(sp.map);
        ASSERT_TRUE(loadshipped(sp.map));
        int health = 0, armour = 0;
        float damage = 0, needed = m_dmsp(sp.mode) ? 30 * meanhealth : 0;
        for(const worldentity *e : mapentities())
        {
            if(!e) continue;
            if(e->type == MONSTER && m_classicsp(sp.mode) && e->attr2 >= 0 && e->attr2 < NUMMONSTERTYPES)
                needed += monstertypes[e->attr2].health;
            if(!isitemtype(e->type)) continue;
            vec3 normal;
            float down = castraydown(e->o + vec3(0, 0, 1), normal);
            EXPECT_TRUE(down >= 0 && down < 16) << "item " << e->type << " at " << e->o.x << ' ' << e->o.y << ' ' << e->o.z
                                               << " is " << down << " above the floor";
            if(e->type == I_HEALTH || e->type == I_BOOST) health++;
            else if(e->type == I_GREENARMOUR || e->type == I_YELLOWARMOUR) armour++;
            else if(isammotype(e->type))
            {
                const itemstat *s = itemstatof(e->type);
                damage += float(s->add) * guns[s->info].damage * guns[s->info].rays;
            }
        }
        EXPECT_GT(needed, 0) << "no monsters";
        EXPECT_GT(health, 0) << "no health";
        EXPECT_GT(armour, 0) << "no armour";
        EXPECT_GE(damage, needed) << "the ammunition kills monsters of " << damage << " health, not the " << needed << " they bring";
    }
}
