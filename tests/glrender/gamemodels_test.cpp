// The game's generated models in a real GL context: every model folder loads
// without a console message and shows at the centre of a view fitted to its
// box; the players (skeletal) carry their tags and every animation the game
// asks for, the guns theirs; a player drawn as an actor holds its gun at its
// hand, in blue and red; the monsters stand at their bodies' size.
#include "glwindow.h"
#include "engine/model/animmodel.h"
#include "engine/effects/effects.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/light/light.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "game/client/client.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fnmatch.h>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const uint BACKGROUND = 0x000080;

struct gamemodels : ::testing::Test
{
    char cwd[4096] = "";
    // The game clock that animations and glowing skins are drawn at.
    int millis = gamemillis;
    void SetUp() override
    {
        NEEDGL();
        startmodelgl(-1);
        ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
        ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
    }
    void TearDown() override
    {
        gamemillis = millis;
        deleteallmodels();
        if(*cwd)
        {
            EXPECT_EQ(chdir(cwd), 0);
        }
    }
};

// Every folder below packages/models that holds a model configuration or a
// default mesh file, as a model name.
std::vector<std::string> generatedmodels()
{
    const char *const files[] = { "md2.cfg", "md3.cfg", "md5.cfg", "obj.cfg", "smd.cfg", "iqm.cfg",
                                  "tris.md2", "tris.md3", "tris.obj" };
    std::vector<std::string> names;
    std::filesystem::path root = std::filesystem::path(QM_SOURCE_DIR) / "packages" / "models";
    for(const auto &e : std::filesystem::recursive_directory_iterator(root))
    {
        if(!e.is_regular_file() || std::find(std::begin(files), std::end(files), e.path().filename()) == std::end(files))
            continue;
        std::string name = std::filesystem::relative(e.path().parent_path(), root).generic_string();
        if(std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A view from the side (-y, looking along +y) that fits the box of m at the
// origin into the window, cleared to dark blue.
void sideview(const vec3 &center, float half)
{
    glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
    glClearColor(0, 0, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(center.x - half, center.x + half, center.z - half, center.z + half, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(-90, 1, 0, 0);
    glEnable(GL_DEPTH_TEST);
}

int animof(const char *name)
{
    for(int i = 0; i < NUMANIMS; i++)
        if(!strcmp(animnames[i], name)) return i;
    return -1;
}

bool hasanim(animmodel::part *p, const char *name)
{
    int a = animof(name);
    return a >= 0 && p->anims[0] && p->anims[0][a].length() > 0;
}

bool hastag(animmodel::part *p, const char *tag) { return p->meshes && p->meshes->tagindex(tag) >= 0; }

// While it lives, the local player is a copy at a 4 KB boundary.
struct alignedplayer
{
    enum { PAGE = 4096 };
    playerent *local = player1;
    void *store = aligned_alloc(PAGE, (sizeof(playerent) + PAGE - 1) / PAGE * PAGE);
    alignedplayer() { player1 = new(store) playerent(*local); }
    ~alignedplayer()
    {
        player1->~playerent();
        free(store);
        player1 = local;
    }
};
}

TEST_F(gamemodels, everymodelloadsanddraws)
{
    std::vector<std::string> names = generatedmodels();
    ASSERT_GE(names.size(), 150u);
    for(const std::string &name : names)
    {
        SCOPED_TRACE(name);
        int mark = consolemark();
        model *m = modelbyname(name.c_str());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(consolesince(mark), "");
        // Drawn at the origin of two fixed views, 24 and 6 units across:
        // the large models show in the first, the smallest in the second.
        int covered = 0;
        for(float half : { 12.0f, 3.0f })
        {
            sideview(vec3(0, 0, half / 3), half);
            drawmodelinstance(nullptr, name.c_str(), ANIM_ALL | ANIM_LOOP, vec3(0, 0, 0), 0, 0, 0, nullptr, nullptr, 0, 0,
                              1);
            glDisable(GL_DEPTH_TEST);
            for(int y = 0; y < GLWINDOWSIZE; y++)
                for(int x = 0; x < GLWINDOWSIZE; x++) covered += readpixel(x, y) != BACKGROUND;
        }
        EXPECT_GT(covered, 0) << "nothing drawn";
    }
}

namespace
{
// The height each shipped model is drawn at, all its scales applied, in
// world units beside a player 15 units tall. A row names a model folder,
// "*" standing for any one folder name; it stands for the folder's team
// skins ("/blue", "/red") too. Every model must match exactly one row.
struct modelheight
{
    const char *name;
    float height;
};
const modelheight modelheights[] = {
    // The players at their sizes, and what they carry.
    { "mrfixit", 15 }, { "snoutx10k", 14.4f }, { "ogro2", 16.2f }, { "inky", 13.8f }, { "captaincannon", 15.6f },
    { "*/armor/*", 4.4f },    // the chest plates
    { "*/quad", 1.6f },       // the power-ups above the back
    { "mrfixit/horns", 2.4f },
    { "snoutx10k/wings", 2.4f },
    { "vwep/fist", 1.1f },    // the guns in the hand, about 6 long
    { "vwep/shotg", 1.65f },
    { "vwep/chaing", 1.75f },
    { "vwep/rocket", 1.8f },
    { "vwep/rifle", 1.6f },
    { "vwep/gl", 1.85f },
    { "vwep/pistol", 1.6f },
    // The first-person guns, drawn in the view's own frame at the load's quarter scale.
    { "*/hudguns/fist", 0.36f },
    { "*/hudguns/shotg", 0.55f },
    { "*/hudguns/chaing", 0.57f },
    { "*/hudguns/rocket", 0.6f },
    { "*/hudguns/rifle", 0.53f },
    { "*/hudguns/gl", 0.62f },
    { "*/hudguns/pistol", 0.53f },
    // Pickups: the ammo crates knee high, health, armour and power-ups half a player.
    { "ammo/shells", 4.4f },
    { "ammo/bullets", 4.8f },
    { "ammo/rockets", 5.4f },
    { "ammo/rrounds", 3.8f },
    { "ammo/grenades", 5 },
    { "ammo/cartridges", 4 },
    { "health", 6.6f },
    { "boost", 7.8f },
    { "armor/green", 7.2f },
    { "armor/yellow", 7.2f },
    { "quad", 6.8f },
    { "teleporter", 1 },      // a flat pad a player wide
    { "carrot", 7.5f },
    { "checkpoint", 8 },
    // The objectives: a flag on a pole above a player's head, a base nearly
    // a player tall, a skull larger than a head.
    { "flags/*", 18 },
    { "base/*", 14 },
    { "skull/*", 3.6f },
    // What flies and falls.
    { "projectiles/rocket", 1.8f },
    { "projectiles/grenade", 2.25f },
    { "gibs/gib01", 0.8f },
    { "gibs/gib02", 1.55f },
    { "gibs/gib03", 2.45f },
    { "*/debris01", 0.6f },
    { "*/debris02", 1 },
    { "*/debris03", 1 },
    { "*/debris04", 1.7f },
    // The single-player monsters at their sizes, and their guns.
    { "ogro", 15.1f }, { "monster/rhino", 16.6f }, { "monster/rat", 20.4f }, { "monster/slith", 26.2f },
    { "monster/bauul", 39.9f }, { "monster/hellpig", 22.3f }, { "monster/knight", 29 }, { "monster/goblin", 14.9f },
    { "monster/spider", 14.2f },
    { "ogro/vwep", 1.85f }, { "monster/rat/vwep", 2.3f }, { "monster/slith/vwep", 2.9f },
    { "monster/bauul/vwep", 4.3f }, { "monster/knight/vwep", 3.1f }, { "monster/goblin/vwep", 1.6f },
    // The map models of the default slots.
    { "mapmodels/pillar", 48 }, { "mapmodels/lamp", 44 }, { "mapmodels/tree", 52 }, { "mapmodels/rock", 14.3f },
    { "mapmodels/crate", 16 }, { "mapmodels/bigcrate", 24 }, { "mapmodels/fan", 24 }, { "mapmodels/banner", 48 },
    { "mapmodels/box", 12.2f }, { "mapmodels/barrel", 14 }, { "mapmodels/platform", 4.1f },
    { "mapmodels/elevator", 4.1f }, { "mapmodels/door", 32 },
    // The skeletal humanoid of the tests, in its file's units at the load's
    // quarter scale; the players draw its mesh at their own scales.
    { "humanoid", 3.75f }, { "humanoid/iqm", 3.75f }, { "humanoid/smd", 3.75f },
};

bool matchesheight(const modelheight &row, const std::string &name)
{
    for(const char *team : { "", "/blue", "/red" })
        if(!fnmatch((std::string(row.name) + team).c_str(), name.c_str(), FNM_PATHNAME)) return true;
    return false;
}
}

// Every shipped model stands at its height in the table: the players and
// monsters at their bodies' size, what lies in the world at a size a player
// expects beside them, and only the first-person guns at the load's quarter.
TEST_F(gamemodels, everymodelhasitsheight)
{
    std::vector<std::string> names = generatedmodels();
    std::vector<int> uses(std::size(modelheights), 0);
    for(const std::string &name : names)
    {
        SCOPED_TRACE(name);
        const modelheight *row = nullptr;
        int matches = 0;
        for(size_t i = 0; i < std::size(modelheights); i++)
            if(matchesheight(modelheights[i], name))
            {
                row = &modelheights[i];
                matches++;
                uses[i]++;
            }
        model *m = modelbyname(name.c_str());
        ASSERT_NE(m, nullptr);
        vec3 center, radius;
        modelboundbox(m, center, radius);
        ASSERT_EQ(matches, 1) << "rows of the table that name the model";
        EXPECT_NEAR(2 * radius.z, row->height, 0.1f * row->height);
    }
    for(size_t i = 0; i < std::size(modelheights); i++) EXPECT_GT(uses[i], 0) << modelheights[i].name << " names no model";
}

// The rocket, grenade, gibs and debris that fly: queued after a map loads,
// each loads without a console message.
TEST_F(gamemodels, weaponmodelsload)
{
    int mark = consolemark();
    preloadweaponmodels();
    loadqueuedmodels(true);
    EXPECT_EQ(consolesince(mark), "");
    int n = 0;
    for(const char *const *name = weaponmodelnames; *name; name++, n++) EXPECT_NE(registeredmodel(*name), nullptr) << *name;
    EXPECT_EQ(n, 13);
}

TEST_F(gamemodels, tagsandanimations)
{
    const char *playeranims[] = { "dead",     "dying",    "idle",     "forward",  "backward", "left",     "right",
                                  "hold 1",   "hold 2",   "hold 3",   "hold 4",   "hold 5",   "hold 6",   "hold 7",
                                  "attack 1", "attack 2", "attack 3", "attack 4", "attack 5", "attack 6", "attack 7",
                                  "pain",     "jump",     "sink",     "swim",     "edit",     "lag",      "taunt",
                                  "win",      "lose" };
    for(const char *player : { "mrfixit", "snoutx10k", "ogro2", "inky", "captaincannon" })
        for(const char *team : { "", "/blue", "/red" })
        {
            std::string name = std::string(player) + team;
            SCOPED_TRACE(name);
            int mark = consolemark();
            animmodel *m = static_cast<animmodel *>(modelbyname(name.c_str()));
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(consolesince(mark), "");
            ASSERT_EQ(m->parts.length(), 1);
            for(const char *tag : { "tag_weapon", "tag_powerup", "tag_shield", "tag_muzzle" })
                EXPECT_TRUE(hastag(m->parts[0], tag)) << tag;
            for(const char *a : playeranims) EXPECT_TRUE(hasanim(m->parts[0], a)) << a;
        }
    const char *guns[] = { "fist", "shotg", "chaing", "rocket", "rifle", "gl", "pistol" };
    for(const char *folder : { "mrfixit", "snoutx10k", "inky", "captaincannon" })
        for(const char *gun : guns)
            for(const char *team : { "", "/blue", "/red" })
            {
                std::string name = std::string(folder) + "/hudguns/" + gun + team;
                SCOPED_TRACE(name);
                int mark = consolemark();
                animmodel *m = static_cast<animmodel *>(modelbyname(name.c_str()));
                ASSERT_NE(m, nullptr);
                EXPECT_EQ(consolesince(mark), "");
                EXPECT_TRUE(hastag(m->parts[0], "tag_muzzle"));
                EXPECT_TRUE(hasanim(m->parts[0], "gun idle") && hasanim(m->parts[0], "gun shoot"));
            }
    for(const char *gun : guns)
    {
        animmodel *m = static_cast<animmodel *>(modelbyname((std::string("vwep/") + gun).c_str()));
        ASSERT_NE(m, nullptr) << gun;
        EXPECT_TRUE(hasanim(m->parts[0], "vwep idle") && hasanim(m->parts[0], "vwep shoot")) << gun;
    }
    struct { const char *name, *anim; } attachments[] = {
        { "mrfixit/horns", "powerup" },       { "snoutx10k/wings", "powerup" },       { "ogro2/quad", "powerup" },
        { "inky/quad", "powerup" },           { "captaincannon/quad", "powerup" },    { "ogro2/armor/yellow", "shield" },
        { "mrfixit/armor/blue", "shield" },   { "captaincannon/armor/green", "shield" }, { "health", "mapmodel" },
        { "projectiles/rocket", "mapmodel" }, { "barreldebris/debris04", "mapmodel" },
    };
    for(const auto &a : attachments)
    {
        animmodel *m = static_cast<animmodel *>(modelbyname(a.name));
        ASSERT_NE(m, nullptr) << a.name;
        EXPECT_TRUE(hasanim(m->parts[0], a.anim)) << a.name;
    }
}

// The monsters stand on their origin as tall as the game makes their bodies
// (eye at 8, 7 above it, times bscale / 10): the files are in world units,
// so their configuration undoes the load's quarter scale, and their held
// guns, made to fit their hands, are drawn at the same scale.
TEST_F(gamemodels, monstersstandattheirsize)
{
    for(const monsterspec &t : monstertypes)
    {
        SCOPED_TRACE(t.model);
        model *m = modelbyname(t.model);
        ASSERT_NE(m, nullptr);
        vec3 center, radius;
        modelboundbox(m, center, radius);
        float body = 15 * t.bscale / 10.0f;
        EXPECT_GT(2 * radius.z, 0.7f * body);
        EXPECT_LT(2 * radius.z, 1.3f * body);
        EXPECT_NEAR(center.z - radius.z, 0, 0.1f * body);
        if(t.vwep)
        {
            model *gun = modelbyname(t.vwep);
            ASSERT_NE(gun, nullptr);
            EXPECT_EQ(gun->scale, m->scale);
        }
    }
}

// A player holding the rocket launcher, in blue and in red: the gun shows
// at the hand, pointing ahead, and the team skins differ.
TEST_F(gamemodels, actorholdsitsgunintheteamcolour)
{
    // The local player: drawn without view culling in this hand-made view.
    // A looping animation starts at a phase taken from the drawn body's
    // address (its low 12 bits), which depends on what the heap held
    // before: the player is drawn from a body at a 4 KB boundary, so that
    // its pose is the same in every run.
    createlocalplayer();
    alignedplayer aligned;
    ASSERT_EQ(localplayer(), player1);
    dynent &d = *player1;
    d.position = vec3(0, 0, 14);
    d.yaw = -90; // drawn with yaw 0: facing +x, its right hand toward the viewer
    d.pitch = 0;
    d.state = 0;
    d.move = d.strafe = 0;
    d.airtime = 0;
    d.liquid = 0;
    gamemillis = 1000;
    std::vector<uint> bodies[2]; // each team's picture without the gun
    for(int team = 0; team < 2; team++)
    {
        std::string name = team ? "mrfixit/red" : "mrfixit/blue";
        SCOPED_TRACE(name);
        vec3 hand(-1, -1, -1), muzzle(-1, -1, -1);
        modelattach attached[3];
        attached[0].tag = "tag_weapon";
        attached[0].name = "vwep/rocket";
        attached[0].anim = ANIM_VWEP_IDLE | ANIM_LOOP;
        attached[0].pos = &hand;
        attached[1].tag = "tag_muzzle";
        attached[1].pos = &muzzle;
        // Without the gun, then with it: the gun shows around the hand.
        std::vector<uint> without, with;
        for(int pass = 0; pass < 2; pass++)
        {
            sideview(vec3(0, 0, 8), 10);
            attached[0].name = pass ? "vwep/rocket" : nullptr;
            renderactor(&d, name.c_str(), attached, (ANIM_HOLD1 + 3) | ANIM_LOOP, (ANIM_ATTACK1 + 3), 800, 0, 0, 1, true);
            glDisable(GL_DEPTH_TEST);
            std::vector<uint> &pixels = pass ? with : without;
            for(int y = 0; y < GLWINDOWSIZE; y++)
                for(int x = 0; x < GLWINDOWSIZE; x++) pixels.push_back(readpixel(x, y));
            if(!pass) bodies[team] = pixels;
        }
        ASSERT_GT(hand.z, 0) << "the hand's tag was placed";
        EXPECT_GT(muzzle.x, hand.x) << "the muzzle is ahead of the hand";
        // The raised arm holds the gun level, its muzzle at the barrels' end.
        EXPECT_GT(muzzle.x - hand.x, 4);
        EXPECT_NEAR(muzzle.z, hand.z, 1);
        // Pixels that changed lie near the hand.
        int changed = 0, nearhand = 0;
        for(int i = 0; i < GLWINDOWSIZE * GLWINDOWSIZE; i++)
        {
            if(with[i] == without[i]) continue;
            changed++;
            float x = (i % GLWINDOWSIZE + 0.5f) / GLWINDOWSIZE * 20 - 10, z = (i / GLWINDOWSIZE + 0.5f) / GLWINDOWSIZE * 20 - 2;
            if(fabsf(x - hand.x) < 7 && fabsf(z - hand.z) < 4) nearhand++;
        }
        EXPECT_GT(changed, 0);
        EXPECT_GE(nearhand, changed * 9 / 10) << nearhand << " of " << changed;
    }
    // Where the two pictures differ, the blue one is bluer and the red one redder.
    auto blueness = [](uint c) { return int(c & 0xFF) - int(c >> 16); };
    int differ = 0, teamed = 0;
    for(size_t i = 0; i < bodies[0].size(); i++)
    {
        if(bodies[0][i] == bodies[1][i]) continue;
        differ++;
        teamed += blueness(bodies[0][i]) > blueness(bodies[1][i]);
    }
    EXPECT_GT(differ, 10);
    EXPECT_EQ(teamed, differ);
}

// A flash beside a generated model (one without a glow mask) brightens it,
// with shaders and on the fixed-function path: the model's light sample
// takes the live lights. The
// map is lit (it has a lightmap page) but has no light entities, so the
// model's own light is the dim floor and a shader's light colour has room
// to grow.
TEST_F(gamemodels, flashbrightensamodel)
{
    int savedmillis = gamemillis;
    gamemillis = 1000;
    ASSERT_EQ(lightmaps.length(), 0);
    lightmaps.add(new lightmappage);
    for(int shadersval : { -1, 0 })
    {
        SCOPED_TRACE(shadersval);
        deleteallmodels();
        startmodelgl(shadersval);
        model *m = modelbyname("barreldebris/debris04");
        ASSERT_NE(m, nullptr);
        vec3 center, radius;
        modelboundbox(m, center, radius);
        float half = 1.2f * std::max(radius.x, radius.z);
        std::vector<uint> pictures[2];
        for(int lit = 0; lit < 2; lit++)
        {
            dynlights.shrink(0);
            // In front of the model, as far again as its depth.
            if(lit)
                adddynamiclight(center - vec3(0, 2 * radius.y + 1, 0), 4 * (radius.y + 1), vec3(2, 2, 2), 100000, 0, 0, 0,
                                vec3(0, 0, 0), nullptr);
            tickdynlights();
            EXPECT_EQ(dynlights.length(), lit);
            sideview(center, half);
            drawmodelinstance(nullptr, "barreldebris/debris04", ANIM_MAPMODEL | ANIM_LOOP, vec3(0, 0, 0), 0, 0, MDL_LIGHT,
                              nullptr, nullptr, 0, 0, 1);
            glDisable(GL_DEPTH_TEST);
            for(int y = 0; y < GLWINDOWSIZE; y++)
                for(int x = 0; x < GLWINDOWSIZE; x++) pictures[lit].push_back(readpixel(x, y));
        }
        auto brightness = [](uint c) { return int(c >> 16 & 0xFF) + int(c >> 8 & 0xFF) + int(c & 0xFF); };
        int covered = 0, brighter = 0, darker = 0;
        for(int i = 0; i < GLWINDOWSIZE * GLWINDOWSIZE; i++)
        {
            if(pictures[0][i] == BACKGROUND) continue;
            covered++;
            brighter += brightness(pictures[1][i]) > brightness(pictures[0][i]) + 8;
            darker += brightness(pictures[1][i]) < brightness(pictures[0][i]);
        }
        EXPECT_GT(covered, 20);
        EXPECT_GE(brighter, covered / 2) << brighter << " of " << covered;
        EXPECT_EQ(darker, 0);
    }
    dynlights.shrink(0);
    lightmaps.deletecontents();
    deleteallmodels();
    startmodelgl(-1);
    gamemillis = savedmillis;
}

// A muzzle light owned by a player drawn with its gun follows the gun's
// muzzle tag from frame to frame as the player moves and turns.
TEST_F(gamemodels, muzzlelightfollowsthedrawngun)
{
    createlocalplayer();
    playerent &d = *player1;
    playerent saved = d;
    physbody *savedcamera = viewcamera;
    int savedmillis = gamemillis;
    gamemillis = 1000;
    d.state = CS_ALIVE;
    d.currentgun = d.lastshotgun = GUN_RL;
    d.move = d.strafe = 0;
    d.airtime = 0;
    d.liquid = 0;
    d.pitch = 0;
    viewcamera = &d;
    dynlights.shrink(0);
    const playermodelspec *row = findplayermodel(0);
    ASSERT_NE(row, nullptr);
    struct { vec3 position; float yaw; } places[] = { { vec3(0, 0, 14), -90 }, { vec3(4, 0, 14), -90 }, { vec3(4, 0, 14), 0 } };
    vec3 last(-1, -1, -1);
    for(const auto &p : places)
    {
        d.position = p.position;
        d.yaw = p.yaw;
        sideview(vec3(0, 0, 8), 10);
        drawplayer(&d, *row, 0, 1, true);
        ASSERT_GE(d.muzzle.x, -100) << "the muzzle's tag was placed";
        EXPECT_LT(d.muzzle.dist(d.position), 20);
        if(dynlights.empty()) adddynamiclight(d.muzzle, 30, vec3(1, 0.75f, 0.5f), 100000, 0, DL_FLASH, 0, vec3(0, 0, 0), &d);
        ASSERT_EQ(dynlights.length(), 1);
        gamemillis++;
        tickdynlights();
        ASSERT_EQ(dynlights.length(), 1);
        EXPECT_EQ(dynlights[0].origin, d.muzzle);
        EXPECT_GT(dynlights[0].origin.dist(last), 1);
        last = dynlights[0].origin;
    }
    removetrackeddynlights(&d);
    EXPECT_EQ(dynlights.length(), 0);
    viewcamera = savedcamera;
    gamemillis = savedmillis;
    d = saved;
}
