// Caustics under water: 32 grey images cast from above onto the world,
// each blended into the next by the time that passed within its frame.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/passesimpl.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/surface/surface.h"

#include <algorithm>

INTVARFN(caustics, 0, 1, 1, IDF_PERSISTENT, { readcaustics(false); });
INTVARF(causticscale, 0, 50, 10000, IDF_OVERRIDE);
INTVARF(causticmillis, 0, 75, 1000, IDF_OVERRIDE);

gltexture *causticframes[NUMCAUSTICS] = {};
bool causticsrequested = false;
static shaderdef *causticshader = nullptr;

static void loadcaustics()
{
    // The shaders subtract the pattern from the light; the combiners multiply by it.
    const char *prefix = renderpath != RENDER_FIXED ? "<grey><mad:-0.6,0.6>" : "<grey><mad:0.6,0.4>";
    for(int i = 0; i < NUMCAUSTICS; i++)
    {
        deftextbuf(name, "%spackages/caustics/caust%.2d.png", prefix, i);
        causticframes[i] = texturebyname(name, 0, true, true);
    }
}

static void loadcaustics(bool force)
{
    if(force) causticsrequested = true;
    if(!caustics || !causticsrequested) return;
    claimshader("caustic");
    if(!causticframes[0]) loadcaustics();
}

void cleanupcaustics()
{
    for(gltexture *&t : causticframes) t = nullptr;
    causticshader = nullptr;
}

void causticsframe(int millis, int &frame, float &blend)
{
    if(causticmillis <= 0)
    {
        frame = 0;
        blend = 0;
        return;
    }
    millis = std::max(millis, 0);
    frame = (millis / causticmillis) % NUMCAUSTICS;
    blend = float(millis % causticmillis) / causticmillis;
}

static void bindcaustic(int unit, int frame)
{
    selectgeomunit(unit, false);
    glEnable(GL_TEXTURE_2D);
    gltexture *t = causticframes[frame];
    glBindTexture(GL_TEXTURE_2D, t ? t->id : 0);
}

static void casttexcoords(const float *s, const float *t)
{
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGenfv(GL_S, GL_OBJECT_PLANE, s);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGenfv(GL_T, GL_OBJECT_PLANE, t);
    settexgen(true, 2);
}

void setcausticunits(int unit, float strength, geomstate *state)
{
    if(!causticframes[0])
    {
        causticsrequested = true;
        if(caustics) claimshader("caustic");
        if(!causticframes[0]) loadcaustics();
    }
    // Planes over world positions, tilted so that walls show the pattern too.
    float k = causticscale ? 100.0f / causticscale : 0;
    float splane[4] = { 0.011f * k, 0, 0.0066f * k, 0 }, tplane[4] = { 0, 0.011f * k, 0.0066f * k, 0 };
    int frame = 0;
    float blend = 0;
    causticsframe(gamemillis, frame, blend);
    if(state) state->color[3] = blend;
    else glColor4f(1, 1, 1, blend);

    bool fixed = renderpath == RENDER_FIXED;
    bindcaustic(unit, frame);
    if(fixed)
    {
        casttexcoords(splane, tplane);
        // Folded into the lightmap pass, this unit mixes both frames
        // itself; the separate pass mixes them in the second unit.
        configtexunit(unit, state ? "$1 , $0 @ Ca" : "= T", nullptr);
    }
    bindcaustic(unit + 1, (frame + 1) % NUMCAUSTICS);
    if(fixed)
    {
        casttexcoords(splane, tplane);
        configtexunit(unit + 1, state ? "= P" : "T , P @ Ca", nullptr);
        return;
    }
    if(!causticshader) causticshader = findshader("caustic");
    // Without the configuration's shader nothing else is bound.
    if(!causticshader || causticshader->invalid()) return;
    useshader(causticshader);
    setdirectparamv("texgenS", SHPARAM_VERTEX, 0, splane);
    setdirectparamv("texgenT", SHPARAM_VERTEX, 1, tplane);
    float offset[4] = { (1 - blend) * strength, blend * strength, strength, 0 };
    setdirectparamv("frameoffset", SHPARAM_PIXEL, 0, offset);
}

[[maybe_unused]] static bool sethooks = [] {
    viewrenderhooks.caustics = loadcaustics;
    return true;
}();
