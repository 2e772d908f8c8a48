/*
 * Swaps the model factory table for one whose models log what happens to them in a single global
 * record. usetestformats saves the real table and empties the record; droptestformats deletes the
 * models while the record still holds their entries, then restores the table and empties the
 * record again. The two calls must be paired, since the saved table has room for one copy.
 */
#include "tests/model/testformats.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/effects/effects.h"
#include "engine/light/light.h"
#include "engine/platform/platform.h"

#include <cstdarg>

testformats formats;

testmodel::testmodel(const char *name, int type) : modelname(name), modeltype(type)
{
    formats.made.push_back(modelname + ":" + std::to_string(type));
    formats.alive.insert(this);
}

testmodel::~testmodel()
{
    formats.alive.erase(this);
    // Candidates whose type was not listed for the name leave no entry here, so failed loads don't
    // show up as freed models.
    if(formats.folders.count(modelname) && formats.folders[modelname].count(modeltype))
        formats.freed.push_back(modelname + " cleaned " + std::to_string(cleanupcalls));
}

bool testmodel::load()
{
    auto f = formats.folders.find(modelname);
    // With only type 2 listed for a name, its type 0 candidate fails here and its type 2 candidate
    // loads.
    if(f == formats.folders.end() || !f->second.count(modeltype)) return false;
    auto box = formats.boxes.find(modelname);
    if(box != formats.boxes.end())
    {
        boxcenter = box->second.first;
        boxradius = box->second.second;
    }
    // Runs before the name is logged, so a model loaded from inside the hook comes earlier in the
    // list.
    if(formats.onload) formats.onload(*this);
    formats.loaded.push_back(modelname);
    return true;
}

void testmodel::record(const char *fmt, ...)
{
    char buf[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    applied.push_back(buf);
}

void testmodel::render(int anim, int basetime, int basetime2, const vec3 &o, float yaw, float pitch, physbody *d,
                       modelattach *attached, const vec3 &color, const vec3 &lightdir, float transparency)
{
    char buf[256];
    snprintf(buf, sizeof(buf), "%s x=%g anim=0x%x t=%d a=%g blobs=%d", modelname.c_str(), o.x, anim, basetime, transparency,
             blobshadowsdrawn);
    formats.draws.push_back(buf);
    formats.lastrender = { anim, basetime, basetime2, o, color, lightdir, yaw, pitch, transparency, d, attached };
    if(formats.ondraw) formats.ondraw(o);
}

void testmodel::beginbatch() { formats.draws.push_back("begin " + modelname); }
void testmodel::endbatch() { formats.draws.push_back("end " + modelname); }

static model *maketestmodel(int type, const char *name) { return new testmodel(name, type); }
// A factory receives only a name, so the type is fixed as a template argument.
template<int T> static model *testfactory(const char *name) { return maketestmodel(T, name); }

static modelfactory savedtypes[NUMMODELTYPES];

void usetestformats()
{
    initscript();
    memcpy(savedtypes, modeltypes, sizeof(savedtypes));
    modelfactory test[NUMMODELTYPES] = { testfactory<0>, testfactory<1>, testfactory<2>,
                                         testfactory<3>, testfactory<4>, testfactory<5> };
    memcpy(modeltypes, test, sizeof(test));
    formats = testformats();
    lightworkersrunning = 0;
    loadprogress = 0;
}

void droptestformats()
{
    // Must come before the record is emptied: the destructors look up folders and erase themselves
    // from alive.
    deleteallmodels();
    int oldflags = scriptflags;
    scriptflags |= SCRIPT_OVERRIDING;
    evalint("mapmodelreset 0");
    scriptflags = oldflags;
    clearmapentities();
    loadingmodel = nullptr;
    lightworkersrunning = 0;
    memcpy(modeltypes, savedtypes, sizeof(savedtypes));
    EXPECT_TRUE(formats.alive.empty()) << "models left alive";
    formats = testformats();
}

void modeltest::folder(const char *name, std::set<int> types, vec3 center, vec3 radius)
{
    formats.folders[name] = types;
    formats.boxes[name] = std::make_pair(center, radius);
}

std::string modeltest::eval(const char *text)
{
    char *s = evalstring(text);
    // A null result reads as "(null)", which keeps it distinct from an empty string.
    std::string result = s ? s : "(null)";
    free(s);
    return result;
}
