// Model formats for the registry tests: every type makes a testmodel, whose
// load succeeds when the test listed that type for the name (as if the
// model's folder held files of that format). The fixture swaps them in for
// the real factories and counts what was made, loaded and freed.
#pragma once

#include "engine/model/model.h"
#include "engine/script/script.h"

#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

struct testmodel : model
{
    std::string modelname;
    int modeltype;
    vec3 boxcenter, boxradius;   // what getbounds answers
    int boundscalls = 0, warmshaderscalls = 0, warmmeshescalls = 0, cleanupcalls = 0, treebuilds = 0;
    // What the property commands passed.
    std::vector<std::string> applied;

    testmodel(const char *name, int type);
    ~testmodel() override;
    void getbounds(int frame, vec3 &center, vec3 &radius) override
    {
        boundscalls++;
        center = boxcenter;
        radius = boxradius;
    }
    // Draws are recorded in formats.draws.
    void render(int anim, int basetime, int basetime2, const vec3 &o, float yaw, float pitch, physbody *d,
                modelattach *attached, const vec3 &color, const vec3 &lightdir, float transparency) override;
    void beginbatch() override;
    void endbatch() override;
    bool load() override;
    const char *name() const override { return modelname.c_str(); }
    int type() const override { return modeltype; }
    bihtree *buildtritree() override { treebuilds++; return nullptr; }
    void warmshaders() override { warmshaderscalls++; }
    void warmmeshes() override { warmmeshescalls++; }
    void cleanup() override { cleanupcalls++; }
    void record(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    void applyshader(shaderdef *s) override { record("shader %s", s ? "some" : "none"); }
    void applyenvmap(float lo, float hi, gltexture *t) override { record("envmap %g %g %s", lo, hi, t ? "some" : "none"); }
    void applyspec(float v) override { record("spec %g", v); }
    void applyambient(float v) override { record("ambient %g", v); }
    void applyglow(float g, float d, float p) override { record("glow %g %g %g", g, d, p); }
    void applyglare(float s, float g) override { record("glare %g %g", s, g); }
    void applyalphatest(float v) override { record("alphatest %g", v); }
    void applyalphablend(bool v) override { record("alphablend %d", v); }
    void applyfullbright(float v) override { record("fullbright %g", v); }
    void applycullface(bool v) override { record("cullface %d", v); }
};

struct testformats
{
    // Types whose load succeeds, by name; the box a loaded model reports.
    std::map<std::string, std::set<int>> folders;
    std::map<std::string, std::pair<vec3, vec3>> boxes;
    // Runs inside a load, with the candidate (a configuration script's place).
    std::function<void(testmodel &)> onload;
    // Every candidate made, as "name:type", and the candidates alive now.
    std::vector<std::string> made;
    std::set<testmodel *> alive;
    std::vector<std::string> loaded;   // names whose load succeeded, in order
    // Loaded models freed, as "name cleaned N" with their count of cleanups.
    std::vector<std::string> freed;
    // "begin NAME", "end NAME" and "NAME x=X anim=0xANIM t=BASETIME a=TRANSPARENCY blobs=N"
    // (N: blob shadows drawn before it), and the last render's full arguments.
    std::vector<std::string> draws;
    // Called by every render with the instance's position (tests that need
    // pixels or query samples draw something there).
    std::function<void(const vec3 &)> ondraw;
    struct renderargs
    {
        int anim = 0, basetime = 0, basetime2 = 0;
        vec3 o, color, lightdir;
        float yaw = 0, pitch = 0, transparency = 0;
        physbody *d = nullptr;
        modelattach *attached = nullptr;
    } lastrender;
};
extern testformats formats;

// Puts the test formats in place of the real ones, and back: every model
// and slot is dropped, and no test model may be left alive.
void usetestformats();
void droptestformats();

struct modeltest : ::testing::Test
{
    void SetUp() override { usetestformats(); }
    void TearDown() override { droptestformats(); }
    // Lets the name load as these types.
    static void folder(const char *name, std::set<int> types, vec3 center = vec3(0, 0, 0), vec3 radius = vec3(1, 1, 1));
    static void run(const char *text) { evalint(text); }
    static std::string eval(const char *text);
    static std::string lastline() { return numconsolelines() ? getconsoleline(0).text : ""; }
    static testmodel *loaded(const char *name) { return static_cast<testmodel *>(registeredmodel(name)); }
};
