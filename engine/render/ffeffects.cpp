// The colour scale, glow and environment map of a slot variant on the
// fixed-function path. Whatever the spare units and combiners cannot do in
// the lightmap pass is marked skipped, in the pass state and in the vslot,
// and an extra pass draws it afterwards.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/passesimpl.h"
#include "engine/platform/platform.h"
#include "engine/shader/shader.h"

#include <algorithm>

#include <cmath>

static const vec3 white(1, 1, 1);

static void skiptexture(geomstate &state, vslot &vs, int bit)
{
    state.skipped |= bit;
    vs.skipmask |= bit;
}

static bool allequal(const vec3 &v) { return v.x == v.y && v.y == v.z; }

// The texture of the slot's first entry of that type that was not merged into another.
static gltexture *slottexture(const slot &s, int type)
{
    for(int i = 0; i < s.textures.length(); i++)
    {
        const slottex &t = s.textures[i];
        if(t.type == type && t.combined < 0) return t.texture;
    }
    return nullptr;
}

// Selects unit, configures it and comes back to the diffuse unit.
static void configotherunit(geomstate &state, int unit, const char *rgb, const char *alpha)
{
    selectgeomunit(unit, false);
    configtexunit(unit, rgb, alpha);
    selectgeomunit(state.diffuseunit, false);
}

void changecolorscale(geomstate &state, int pass, vslot &vs)
{
    // An empty alpha string keeps the unit's alpha combiner as it is.
    if(vs.colorscale != white)
    {
        if(state.colorscale == white)
        {
            if(state.causticsunit < 0)
            {
                if(pass == PASS_LIGHTMAP) configtexunit(state.diffuseunit, "C * T", "");
            }
            else configotherunit(state, state.causticsunit + 1, "C * P", "");
        }
        // The colour now carries the scale: a coloured glow cannot use it too.
        if(state.glowcolor != white)
        {
            state.glowcolor.x = -1;
            if(state.glowactive && state.envscale.x == 0)
            {
                selectgeomunit(state.glowunit, false);
                glDisable(GL_TEXTURE_2D);
                selectgeomunit(state.diffuseunit, false);
                state.glowactive = false;
            }
        }
    }
    else if(state.causticsunit < 0)
    {
        if(pass == PASS_LIGHTMAP) configtexunit(state.diffuseunit, "= T", "");
    }
    else configotherunit(state, state.causticsunit + 1, "= P", "");
    state.colorscale = vs.colorscale;
    state.color[0] = vs.colorscale.x;
    state.color[1] = vs.colorscale.y;
    state.color[2] = vs.colorscale.z;
}

// The glow colour at time millis: a pulsing glow moves linearly to the pulse
// colour at every whole period and back to the plain one at the half.
static vec3 currentglow(const vslot &vs, int millis)
{
    vec3 c = vs.glowcolor;
    if(vs.pulseglowspeed)
    {
        float k = millis * vs.pulseglowspeed;
        k -= floorf(k);
        k = fabsf(2 * k - 1);
        c += (vs.pulseglowcolor - c) * k;
    }
    return c;
}

void changeglow(geomstate &state, int pass, slot &s, vslot &vs)
{
    vec3 c = currentglow(vs, gamemillis);
    if(state.glowunit < 0)
    {
        skiptexture(state, vs, SKIP_GLOW);
        return;
    }
    if(pass == PASS_GLOW)
    {
        if(c != state.glowcolor) glColor3f(c.x, c.y, c.z);
    }
    else
    {
        if(c != state.glowcolor || state.envscale.x != 0)
        {
            if(c != white)
            {
                // The colour goes through the primary colour, which must
                // then not carry a colour scale as well.
                if((!glcaps.combine3 && !glcaps.combine4) || state.colorscale != white)
                {
                    skiptexture(state, vs, SKIP_GLOW);
                    return;
                }
                selectgeomunit(state.glowunit, false);
                // Configured every time: the unit may have held an
                // environment map since, and the cache sends only changes.
                configtexunit(state.glowunit, glcaps.combine3 ? "TPC3" : "TCP14", "= Pa");
                state.color[0] = c.x;
                state.color[1] = c.y;
                state.color[2] = c.z;
                glColor4fv(state.color);
            }
            else
            {
                selectgeomunit(state.glowunit, false);
                configtexunit(state.glowunit, "P + T", "= Pa");
            }
            if(state.envscale.x != 0)
            {
                // Back from environment maps to a 2D glow texture.
                selectgeomunit(state.glowunit, true);
                glDisable(GL_TEXTURE_CUBE_MAP_ARB);
                glDisableClientState(GL_NORMAL_ARRAY);
                settexgen(false, 3);
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                loadtexturematrix(nullptr);
                glEnable(GL_TEXTURE_2D);
                selectgeomunit(state.diffuseunit, true);
                state.glowactive = true;
                state.envscale.x = 0;
            }
        }
        else selectgeomunit(state.glowunit, false);
        if(!state.glowactive)
        {
            glEnable(GL_TEXTURE_2D);
            state.glowactive = true;
        }
    }
    gltexture *glow = slottexture(s, TEX_GLOW);
    uint id = glow ? glow->id : 0;
    if(glow && state.textures[state.glowunit] != id)
    {
        selectgeomunit(state.glowunit, false);
        glBindTexture(GL_TEXTURE_2D, id);
        state.textures[state.glowunit] = id;
    }
    // The glow pass draws in the glow unit itself; the lightmap pass goes on in the diffuse unit.
    if(pass != PASS_GLOW) selectgeomunit(state.diffuseunit, false);
    state.glowcolor = c;
}

static void bindenvmap(geomstate &state, uint id, bool compare)
{
    if(compare && state.textures[state.glowunit] == id) return;
    selectgeomunit(state.glowunit, false);
    state.textures[state.glowunit] = id;
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, id);
}

// Reflection-mapped coordinates from the normals through the view's environment-map matrix.
static void setupreflection()
{
    glEnableClientState(GL_NORMAL_ARRAY);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_ARB);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_ARB);
    glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_ARB);
    settexgen(true, 3);
    loadtexturematrix(envmapmatrix.data());
}

static void blendalpha() { glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); }

// The environment-map pass: the reflection blended over the world by the
// scale, per channel through the blend colour where it exists.
static void envpassmap(geomstate &state, slot &s, vslot &vs, drawbatch *b)
{
    const gltexture *diffuse = s.textures.length() ? s.textures[0].texture : nullptr;
    bool usemask = diffuse && diffuse->bpp > 3;
    const vec3 &scale = vs.envscale;
    // A mask turning on or off changes the blending too: a masked
    // reflection cannot use the blend colour.
    if(scale != state.envscale || usemask != state.specmask)
    {
        bool wasequal = allequal(state.envscale);
        if(allequal(scale))
        {
            if(!wasequal) blendalpha();
            glColor4f(1, 1, 1, scale.x);
            state.envscale = scale;
        }
        else if(!glcaps.blendcolor || usemask)
        {
            // One alpha for all channels: the middle of the scales.
            if(!wasequal) blendalpha();
            float a = (std::min(scale.x, std::min(scale.y, scale.z)) + std::max(scale.x, std::max(scale.y, scale.z))) / 2;
            glColor4f(1, 1, 1, a);
            state.envscale = vec3(a, a, a);
        }
        else
        {
            if(wasequal) glBlendFunc(GL_CONSTANT_COLOR_EXT, GL_ONE_MINUS_CONSTANT_COLOR_EXT);
            glBlendColorEXT_(scale.x, scale.y, scale.z, 1);
            state.envscale = scale;
        }
    }
    if(usemask != state.specmask)
    {
        // The diffuse texture's alpha masks the reflection.
        selectgeomunit(state.diffuseunit, false);
        if(usemask) glEnable(GL_TEXTURE_2D);
        else glDisable(GL_TEXTURE_2D);
        state.specmask = usemask;
    }
    uint id = 0;
    if(b)
    {
        if(b->es->envmap == 1) return;
        id = envmaptex(b->es->envmap);
    }
    else
    {
        if(!(s.texmask & (1 << TEX_ENVMAP))) return;
        gltexture *t = slottexture(s, TEX_ENVMAP);
        id = t ? t->id : 0;
    }
    bindenvmap(state, id, false);
    selectgeomunit(state.diffuseunit, false);
}

void changeenvmap(geomstate &state, int pass, slot &s, vslot &vs, drawbatch *b)
{
    if(pass == PASS_ENVMAP)
    {
        envpassmap(state, s, vs, b);
        return;
    }
    // The glow unit now reflects: a glow map waits for the glow pass.
    if(s.texmask & (1 << TEX_GLOW)) skiptexture(state, vs, SKIP_GLOW);
    // The unit blends by one alpha, and the caustics have its units' colour.
    if(state.glowunit < 0 || state.causticsunit >= 0 || !allequal(vs.envscale) || vs.envscale.x == 0)
    {
        skiptexture(state, vs, SKIP_ENVMAP);
        return;
    }
    selectgeomunit(state.glowunit, true);
    if(state.envscale.x == 0)
    {
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        configtexunit(state.glowunit, "T , P @ Pa", "= Pa");
        setupreflection();
        glEnable(GL_TEXTURE_CUBE_MAP_ARB);
        state.envscale.x = -1;
        state.glowactive = true;
        state.texgenglow = false;
    }
    else if(!state.glowactive)
    {
        glEnable(GL_TEXTURE_CUBE_MAP_ARB);
        state.glowactive = true;
    }
    if(state.envscale.x != vs.envscale.x)
    {
        state.envscale.x = vs.envscale.x;
        state.color[3] = vs.envscale.x;
        glColor4fv(state.color);
    }
    if(s.texmask & (1 << TEX_ENVMAP))
    {
        gltexture *t = slottexture(s, TEX_ENVMAP);
        if(t) bindenvmap(state, t->id, true);
    }
    selectgeomunit(state.diffuseunit, true);
}

void beginenvpass(geomstate &state)
{
    blendalpha();
    glColor4f(1, 1, 1, 1);
    state.envscale = vec3(-1, -1, -1);
    state.glowunit = 0;

    selectgeomunit(0, true);
    configtexunit(0, "= T", "= Ca");
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_CUBE_MAP_ARB);
    setupreflection();

    selectgeomunit(1, true);
    state.specmask = false;
    state.diffuseunit = 1;
    configtexunit(1, "= P", "Pa * Ta");
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

void endenvpass(geomstate &state)
{
    selectgeomunit(1, true);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
    defaulttexunit(1);
    if(state.texgendim >= 0 && state.texgendim <= 2) loadtexturematrix(nullptr);

    selectgeomunit(0, true);
    defaulttexunit(0);
    glDisableClientState(GL_NORMAL_ARRAY);
    settexgen(false, 3);
    loadtexturematrix(nullptr);
    glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    glEnable(GL_TEXTURE_2D);
}
