// Model batches against drawing one instance at a time: 1,000 instances of 50
// of the game's generated models a frame, filed in a batch run and drawn
// model by model, against the same drawmodelinstance calls outside a run
// (each binding its model's state around its own render). The viewport is
// 16 x 16 so that the processor's work, not filling pixels, sets the time.
// Both run in the same process, alternating frames.
//
// Run under xvfb-run: xvfb-run -a -s "-screen 0 1024x768x24" build/bench/bench_modelbatch
// Target: batched / one by one at most 0.7.
#include "benchgl.h"
#include "engine/model/animmodel.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/gamehooks/gamehooks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
const int SIZE = 16, INSTANCES = 1000, MODELS = 50, WARMUP = 3, RUNS = 15;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The first 50 of the game's models: players, held guns, one set of
// first-person guns, items, projectiles, gibs and debris.
std::vector<std::string> modelnames()
{
    std::vector<std::string> names;
    for(const char *p : { "mrfixit", "snoutx10k", "ogro2", "inky", "captaincannon" })
        for(const char *team : { "", "/blue", "/red" }) names.push_back(std::string(p) + team);
    const char *guns[] = { "fist", "shotg", "chaing", "rocket", "rifle", "gl", "pistol" };
    for(const char *g : guns) names.push_back(std::string("vwep/") + g);
    for(const char *g : guns) names.push_back(std::string("mrfixit/hudguns/") + g);
    for(const char *item : { "ammo/shells", "ammo/bullets", "ammo/rockets", "ammo/rrounds", "ammo/grenades",
                             "ammo/cartridges", "health", "boost", "armor/green", "armor/yellow", "quad", "teleporter",
                             "carrot", "checkpoint", "projectiles/rocket", "projectiles/grenade", "gibs/gib01",
                             "gibs/gib02", "gibs/gib03", "debris/debris01", "debris/debris02" })
        names.push_back(item);
    names.resize(MODELS);
    return names;
}

struct scene
{
    std::vector<std::string> names = modelnames();
    std::vector<vec3> places;

    scene()
    {
        // A 40 x 25 grid across the view; instance i shows model i mod 50,
        // so that a one-by-one run switches models at every instance.
        for(int i = 0; i < INSTANCES; i++) places.push_back(vec3(float(i % 40) * 10 - 200, 100, float(i / 40) * 10 - 125));
    }

    double frame(bool batched)
    {
        glViewport(0, 0, SIZE, SIZE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-210, 210, -140, 140, -1000, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(-90, 1, 0, 0);
        glEnable(GL_DEPTH_TEST);
        glFinish();
        double start = now();
        if(batched) beginmodelbatches();
        for(int i = 0; i < INSTANCES; i++)
            drawmodelinstance(nullptr, names[i % MODELS].c_str(), ANIM_ALL | ANIM_LOOP, places[i], float(i * 7 % 360), 0, 0,
                              nullptr, nullptr, 0, 0, 1);
        if(batched) flushmodelbatches();
        glFinish();
        double t = now() - start;
        glDisable(GL_DEPTH_TEST);
        return t;
    }
};
} // namespace

int main()
{
    if(!entersourcefolder("modelbatch", QM_SOURCE_DIR) || !openglwindow("modelbatch", SIZE, SIZE)) return 1;
    notexture = texturebyname("packages/textures/notexture.png", 0, true, true);
    execshaderconfig();
    createlocalplayer();
    scene s;
    int loaded = 0;
    for(const std::string &name : s.names)
        if(modelbyname(name.c_str())) loaded++;
    std::vector<double> batched, single;
    for(int k = 0; k < WARMUP + RUNS; k++)
    {
        gamemillis = k * 16;
        double b = s.frame(true), o = s.frame(false);
        if(k < WARMUP) continue;
        batched.push_back(b);
        single.push_back(o);
    }
    double b = median(batched), o = median(single);
    printf("model batches: %d instances of %d models (%d loaded), render path %d, %d x %d\n", INSTANCES, MODELS, loaded,
           renderpath, SIZE, SIZE);
    printf("batched %.2f ms a frame, one by one %.2f ms, ratio %.2f (target at most 0.7)\n", b * 1000, o * 1000,
           o > 0 ? b / o : 0.0);
    deleteallmodels();
    return 0;
}
