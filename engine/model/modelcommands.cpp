// The model property commands that a model's configuration script runs
// while the model loads, and the model system's variables. Outside a load
// the commands only complain.
#include "engine/model/model.h"
#include "engine/model/modelimpl.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"

// The loading model, or null after the complaint.
static model *loading()
{
    if(!loadingmodel) consoleprint(CON_ERROR, "not loading a model");
    return loadingmodel;
}

float percentvalue(int p, float atzero)
{
    // Zero selects the caller's default, so a true zero needs a negative number: 50 gives 0.5, 0
    // gives atzero and -1 gives 0.
    return p > 0 ? p / 100.0f : (p == 0 ? atzero : 0.0f);
}

void glowvalues(int p, int delta, float pulse, float &glow, float &glowdelta, float &glowpulse)
{
    glow = percentvalue(p, 3.0f);
    // The script names the level to reach, while the model stores the difference: p 50 and delta
    // 80 give a glow of 0.5 and a glowdelta of 0.3. If p is 0, the difference is taken from the
    // default of 3.
    glowdelta = delta / 100.0f - glow;
    // Pulse is divided by 1000, so 500 gives 0.5; zero or less turns it off.
    glowpulse = pulse > 0 ? pulse / 1000.0f : 0.0f;
}

static void mdlname()
{
    // Outside a load no result is set here.
    if(model *m = loading()) resultcopy(m->name());
}
SCRIPTCOMMAND("mdlname", "", mdlname);

static void mdlbb(float *radius, float *height, float *eyeheight)
{
    if(model *m = loading())
    {
        m->collideradius = *radius;
        m->collideheight = *height;
        m->eyeheightfactor = *eyeheight;
    }
}
SCRIPTCOMMAND("mdlbb", "fff", mdlbb);

static void mdlextendbb(float *x, float *y, float *z)
{
    // drawmodelinstance adds this to the half extents when it works out the culling radius, so a
    // larger value keeps the model drawn nearer the edge of the view and from farther away.
    if(model *m = loading()) m->bbextend = vec3(*x, *y, *z);
}
SCRIPTCOMMAND("mdlextendbb", "fff", mdlextendbb);

static void mdltrans(float *x, float *y, float *z)
{
    if(model *m = loading()) m->translate = vec3(*x, *y, *z);
}
SCRIPTCOMMAND("mdltrans", "fff", mdltrans);

static void mdlscale(int *p)
{
    // The value is in percent: 100 gives 1 and 150 gives 1.5, but 0 gives 0.3.
    if(model *m = loading()) m->scale = percentvalue(*p, 0.3f);
}
SCRIPTCOMMAND("mdlscale", "i", mdlscale);

static void mdlspin(float *yaw, float *pitch)
{
    if(model *m = loading())
    {
        m->spinyaw = *yaw;
        m->spinpitch = *pitch;
    }
}
SCRIPTCOMMAND("mdlspin", "ff", mdlspin);

static void mdlyaw(float *yaw)
{
    if(model *m = loading()) m->offsetyaw = *yaw;
}
SCRIPTCOMMAND("mdlyaw", "f", mdlyaw);

static void mdlpitch(float *pitch)
{
    if(model *m = loading()) m->offsetpitch = *pitch;
}
SCRIPTCOMMAND("mdlpitch", "f", mdlpitch);

// The switches: any value but 0 turns them on.
#define MODELSWITCH(command, field) \
    DEFCOMMAND(command, "i", (int *on), if(model *m = loading()) m->field = *on != 0)
// The second argument is the bare name of a model member, which the macro puts after m->.
MODELSWITCH("mdlshadow", shadow);
MODELSWITCH("mdlcollide", collide);
MODELSWITCH("mdlellipsecollide", ellipsecollide);
MODELSWITCH("mdlalphadepth", alphadepth);
MODELSWITCH("mdldepthoffset", depthoffset);

static void mdlshader(char *name)
{
    if(model *m = loading()) m->applyshader(findshader(name));
}
SCRIPTCOMMAND("mdlshader", "s", mdlshader);

static void mdlspec(int *p)
{
    // Here 0 means full strength, unlike mdlambient, where it means 0.3; -1 gives none in both.
    if(model *m = loading()) m->applyspec(percentvalue(*p, 1.0f));
}
SCRIPTCOMMAND("mdlspec", "i", mdlspec);

static void mdlambient(int *p)
{
    if(model *m = loading()) m->applyambient(percentvalue(*p, 0.3f));
}
SCRIPTCOMMAND("mdlambient", "i", mdlambient);

static void mdlglow(int *p, int *delta, float *pulse)
{
    if(model *m = loading())
    {
        float glow, glowdelta, glowpulse;
        // All three are worked out together, because glowdelta depends on the glow after its
        // default is filled in.
        glowvalues(*p, *delta, *pulse, glow, glowdelta, glowpulse);
        m->applyglow(glow, glowdelta, glowpulse);
    }
}
SCRIPTCOMMAND("mdlglow", "iif", mdlglow);

static void mdlglare(float *specglare, float *glowglare)
{
    if(model *m = loading()) m->applyglare(*specglare, *glowglare);
}
SCRIPTCOMMAND("mdlglare", "ff", mdlglare);

static void mdlenvmap(float *envmapmax, float *envmapmin, char *name)
{
    // The script gives the maximum first, but applyenvmap takes the minimum first. An empty name
    // passes null, and the map is read only while a model is loading.
    if(model *m = loading()) m->applyenvmap(*envmapmin, *envmapmax, name[0] ? readenvmap(name, true, true, false) : nullptr);
}
SCRIPTCOMMAND("mdlenvmap", "ffs", mdlenvmap);

static void mdlfullbright(float *level)
{
    if(model *m = loading()) m->applyfullbright(*level);
}
SCRIPTCOMMAND("mdlfullbright", "f", mdlfullbright);

static void mdlalphatest(float *threshold)
{
    // Thresholds outside 0 to 1 are pulled to the nearer end, so 1.5 becomes 1.
    if(model *m = loading()) m->applyalphatest(clampvalue(*threshold, 0.0f, 1.0f));
}
SCRIPTCOMMAND("mdlalphatest", "f", mdlalphatest);

static void mdlalphablend(int *on)
{
    if(model *m = loading()) m->applyalphablend(*on != 0);
}
SCRIPTCOMMAND("mdlalphablend", "i", mdlalphablend);

static void mdlcullface(int *on)
{
    if(model *m = loading()) m->applycullface(*on != 0);
}
SCRIPTCOMMAND("mdlcullface", "i", mdlcullface);

// --- Variables --------------------------------------------------------------------------
// Read by drawing and animation.
INTVARF(oqdynent, 0, 1, 1, IDF_PERSISTENT);
INTVARF(animationinterpolationtime, 0, 150, 1000, IDF_PERSISTENT);
// This switch and the three after it carry a call that warms the shaders of all models, since a
// model's shader depends on them.
INTVARFN(lightmodels, 0, 1, 1, IDF_PERSISTENT, { warmallmodelshaders(); });
INTVARFN(envmapmodels, 0, 1, 1, IDF_PERSISTENT, { warmallmodelshaders(); });
INTVARFN(glowmodels, 0, 1, 1, IDF_PERSISTENT, { warmallmodelshaders(); });
INTVARFN(bumpmodels, 0, 1, 1, IDF_PERSISTENT, { warmallmodelshaders(); });
INTVARF(fullbrightmodels, 0, 0, 200, IDF_PERSISTENT);
// Takes effect only while editing, and not in shadow map or water views: 1 shows collision shapes,
// 2 the model's bounds.
INTVAR(showboundingbox, 0, 0, 2);
// Counted in radii rather than units: at 200, a model of radius 3 marked for distance culling goes
// beyond 600 units. The minimum of 10 keeps near models from being dropped.
INTVARF(maxmodelradiusdistance, 10, 200, 1000, IDF_PERSISTENT);
INTVAR(animoverride, -1, 0, 37);
INTVAR(testanims, 0, 0, 1);
INTVAR(testpitch, -90, 0, 90);

// Read only by skeletal models and ragdolls.
INTVAR(ragdolltimestepmin, 1, 5, 50);
INTVAR(ragdolltimestepmax, 1, 10, 50);
FLOATVAR(ragdollrotfric, 0, 0.85f, 1);
FLOATVAR(ragdollrotfricstop, 0, 0.1f, 1);
INTVAR(ragdollconstrain, 1, 5, 100);
FLOATVAR(ragdollbodyfric, 0, 0.95f, 1);
FLOATVAR(ragdollbodyfricscale, 0, 2, 10);
FLOATVAR(ragdollwaterfric, 0, 0.85f, 1);
FLOATVAR(ragdollgroundfric, 0, 0.8f, 1);
FLOATVAR(ragdollairfric, 0, 0.996f, 1);
FLOATVAR(ragdollunstick, 0, 10, 1000);
INTVAR(ragdollexpireoffset, 0, 1500, 30000);
INTVAR(ragdollwaterexpireoffset, 0, 3000, 30000);
FLOATVAR(ragdolleyesmooth, 0, 0.5f, 1);
INTVAR(ragdolleyesmoothmillis, 1, 250, 10000);
// Unlike the ragdoll settings above, this and matskel carry the persistent flag.
INTVARF(gpuskel, 0, 1, 1, IDF_PERSISTENT);
INTVARF(matskel, 0, 1, 1, IDF_PERSISTENT);
// Registered with its minimum above its maximum: read-only.
INTVAR(maxskelanimdata, 1, 192, 0);
