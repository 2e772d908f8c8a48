// Skins of animated models: the model shader a skin's features choose, the
// preparation of those shaders, the binding of a skin before a mesh is
// drawn (shader paths and fixed-function combiners), and the GL state of a
// batch of renders of one model.
#include "engine/model/animmodelimpl.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/shader/shader.h"
#include "foundation/stream.h"

// Turns skins into GL state for animated models, with modelstate as a record of what GL was last
// told, so that only differences are sent. A batch runs from beginbatch, which starts a new
// record, to endbatch, which undoes what the record says is on. In between, bindskin chooses the
// shader or combiners and the textures, bindmodelarrays points GL at the vertices, and
// drawmodelelements adds the arrays that depend on the bound skin and draws. The functions leave
// texture unit 0 active between them, and a direct GL change to tracked state would make the
// record wrong.
modelrenderstate modelstate;

// A model shader looked up by name until the lookup first succeeds.
static shaderdef *claimonce(shaderdef *&s, const char *name)
{
    if(!s) s = claimshader(name);
    return s;
}

// The twelve model shaders by row of the choice, without and with bump mapping.
enum { SHADER_ENVMAPSPEC = 0, SHADER_ENVMAPNOSPEC, SHADER_MASKS, SHADER_MASKSNOSPEC, SHADER_SPEC, SHADER_NOSPEC };
// Rows follow the SHADER_ values and the column is the bump flag, so a change to the enum's order
// must move the names with it. SHADER_SPEC with bump mapping, for example, gives "bumpmodel".
static const char *const modelshadernames[6][2] = {
    { "envmapmodel", "bumpenvmapmodel" },       { "envmapnospecmodel", "bumpenvmapnospecmodel" },
    { "masksmodel", "bumpmasksmodel" },         { "masksnospecmodel", "bumpmasksnospecmodel" },
    { "stdmodel", "bumpmodel" },                { "nospecmodel", "bumpnospecmodel" },
};
static shaderdef *modelshaders[6][2];

// A shader set on the skin itself overrides the table. Otherwise the environment map decides
// first, then masks, then specular. An unlit skin with masks still gets a masks shader while glow
// is on, but with glow off too it falls through to SHADER_NOSPEC.
shaderdef *selectmodelshader(const skin &s, bool envmap, bool masked)
{
    if(s.shader) return s.shader;
    bool bump = renderpath != RENDER_FIXED && s.normalmap && bumpmodels;
    bool lit = lightmodels && s.fullbright == 0;
    bool spec = s.spec >= 0.01f;
    int row;
    if(envmap) row = lit && (masked || spec) ? SHADER_ENVMAPSPEC : SHADER_ENVMAPNOSPEC;
    else if(masked && lit) row = SHADER_MASKS;
    else if(masked && glowmodels) row = SHADER_MASKSNOSPEC;
    else if(spec && lit) row = SHADER_SPEC;
    else row = SHADER_NOSPEC;
    return claimonce(modelshaders[row][bump], modelshadernames[row][bump]);
}

// On the fixed path masks already occupy units 0 and 1, so the cube map needs a third unit. This
// test reads only settings and the skin, which lets warmshaders use it outside a batch; bindskin
// goes by modelstate.envmapunit instead.
static bool envmapwanted(const skin &s)
{
    return glcaps.cubemaps && s.envmapmax > 0 && envmapmodels && (renderpath != RENDER_FIXED || maxtmus >= 3);
}

// How a model takes its light, as the world's faces take theirs: the world
// draws its lightmaps at twice their texels, so a face turned to a light of
// colour c shows its skin at 2c. A model's face at cosine f to the light
// shows it at 2c (a + (1 - a)(1 + f) / 2): the full 2c turned to the light,
// (1 + a) c where the light grazes it and the ambient share a of 2c turned
// away. The share is the skin's ambient, raised to the brightness floor.
static const float WORLDLIGHTSCALE = 2;
// The cap at 1 keeps the directional part, 1 - a, from turning negative. An ambient of 0.3 gives
// 0.3 without a floor and 0.6 under a floor of 0.6.
static float ambientshare(const skin &s, float floor) { return std::min(std::max(s.ambient, floor), 1.0f); }

// The share of a masks texel's glow in which the skin shows as it is, in
// place of its lit colour: its glow mask times half the skin's glow, at
// most all of it (the shaders' maskscale.y).
static float glowshare(float glow) { return glow * 0.5f; }

// The name of the masks a fixed-function combiner can use for a skin whose
// masks are a "<stub>": the glow share (saturating in each texel, as the
// shaders clamp it) and the environment-map strength baked in.
const char *ffmaskname(const skin &s)
{
    // Both strengths are rounded to sixteenths, so skins with nearly equal settings arrive at the
    // same name. With envmapmax and envmapmin both 0.5 this is 0.5 * 16 + 0.5 = 8.5, floored to 8
    // and written as 0.50; a glow of 1 also comes out as 0.50.
    float e = s.envmapmax > 0 ? (s.envmapmax * 0.2f + s.envmapmin * 0.8f) * 16 + 0.5f : 0.5f;
    textbuf command;
    formatbuf(command, "<ffmask:%.2f,%.2f>", floorf(glowshare(s.glow) * 16 + 0.5f) / 16, floorf(e) / 16);
    // The prefix is skipped without a check, so the caller must have made sure that the name
    // starts with "<stub>", as warmshaders does.
    return joinpath(nullptr, s.masks->name + strlen("<stub>"), nullptr, command);
}

static bool isstub(const gltexture *t) { return t && t->type & TEX_STUB; }

void animmodel::warmshaders()
{
    for(part *p : parts)
        for(skin &s : p->skins)
        {
            // The stub is replaced before masked is worked out below, so the shader is chosen for
            // the texture the skin will really be drawn with. The replacement stays in the skin,
            // and a later call finds the new name and leaves it alone.
            if(isstub(s.masks) && !strncmp(s.masks->name, "<stub>", strlen("<stub>")))
                s.masks = texturebyname(ffmaskname(s), 0, true, false);
            bool masked = s.masks != notexture && !isstub(s.masks) && (lightmodels || glowmodels);
            if(!s.shader) selectmodelshader(s, envmapwanted(s), masked);
        }
}

void animmodel::mesh::pickshader(shaderdef *s)
{
    if(!s || !s->detail || renderpath == RENDER_FIXED) return;
    shaderdef *use = s->detail;
    // In the glare pass the first variant of row 2 stands in for the shader, provided there is one
    // and it is valid; otherwise the plain detail shader draws the glare too.
    if(glarepass && use->variantrows[2].count && !use->variantrows[2][0]->invalid()) use = use->variantrows[2][0];
    if(use != curshader) bindshader(use);
    // The flush is needed even when the shader stays bound, because setskinparams may have given
    // this skin other values than the last one.
    flushshaderparams(curshader, nullptr);
}

static void activeunit(int unit) { glActiveTextureARB_(GL_TEXTURE0_ARB + unit); }
// GL_RESCALE_NORMAL only undoes a uniform scale of unit normals, which is less work than the full
// renormalisation of GL_NORMALIZE. Enabling and disabling both go through this function so that
// they name the same capability.
static GLenum normalizecap() { return glcaps.rescalenormal ? GL_RESCALE_NORMAL_EXT : GL_NORMALIZE; }

static void setnormalize(bool on)
{
    if(modelstate.normalizeactive == on) return;
    if(on) glEnable(normalizecap());
    else glDisable(normalizecap());
    modelstate.normalizeactive = on;
}

static void setlighting(bool on)
{
    if(modelstate.lightingactive == on) return;
    if(on) glEnable(GL_LIGHTING);
    else glDisable(GL_LIGHTING);
    modelstate.lightingactive = on;
}

// With glow the masks sit on unit 0 and the skin on unit 1; without it they change places. The
// remembered textures are therefore forgotten, or bindskin would take a texture as bound on a unit
// that holds the other one.
void disableglow()
{
    defaulttexunit(0);
    activeunit(1);
    defaulttexunit(1);
    glDisable(GL_TEXTURE_2D);
    activeunit(0);
    modelstate.lasttex = modelstate.lastmasks = nullptr;
    modelstate.glowactive = false;
}

// Only the cube map is switched off. The texture coordinate generators and the remembered texture
// stay, so that a later skin in the batch can turn it on again cheaply; endbatch clears the
// generators.
static void disableenvmap()
{
    if(!modelstate.envmapactive) return;
    activeunit(modelstate.envmapunit);
    glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    activeunit(0);
    modelstate.envmapactive = false;
}

// The brightness floor of a render whose word asks for full brightness.
static float brightnessfloor(int anim) { return anim & ANIM_FULLBRIGHT ? fullbrightmodels / 100.0f : 0; }

// The fixed-function lighting and combiners of a skin. Unit 0 doubles the
// lit colour as the world's lightmap unit does (lighting itself stops at
// 1). A masked skin goes through units 0 and 1 as the shaders mix it: unit
// 0 blends the halved lit colour towards a constant half by the masks'
// glow share, and unit 1 takes the skin at twice that, so the glowing
// texels show the skin as it is and the rest its lit colour, doubled.
static void setupfixedskin(const skin &s, int anim, bool masked)
{
    modelrenderstate &st = modelstate;
    if(s.fullbright == 0 && lightmodels)
    {
        setlighting(true);
        setnormalize(true);
    }
    else if(s.fullbright) setlighting(false);
    // Entering or leaving the masked setup swaps the units of skin and masks, so both must be
    // bound again. This also covers the way in, where disableglow is not called.
    if(masked != st.glowactive) st.lasttex = st.lastmasks = nullptr;
    float floor = brightnessfloor(anim);
    vec3 c(std::max(st.lightcolour.x, floor), std::max(st.lightcolour.y, floor), std::max(st.lightcolour.z, floor));
    float k = 1;
    if(!masked)
    {
        if(st.glowactive) disableglow();
        if(s.fullbright == 0 && maxtmus >= 1)
        {
            // The colour is clamped to 1 before it reaches the unit, so it is sent at half
            // strength and doubled after the texture. A light of 0.8 at full ambient should show
            // the skin at 1.6: k * light is 0.5 * 1.6 = 0.8, which survives the clamp, and the
            // unit makes 1.6 of it.
            configtexunit(0, "C * T x 2", nullptr);
            st.overbrightactive = true;
            k = 1 / WORLDLIGHTSCALE;
        }
        else if(st.overbrightactive)
        {
            defaulttexunit(0);
            st.overbrightactive = false;
        }
    }
    else
    {
        bool envmap = st.envmapunit >= 0 && s.envmapmax > 0;
        if(st.overbrightactive)
        {
            defaulttexunit(0);
            st.overbrightactive = false;
        }
        // The combiners are set again only on entry or when the environment map comes or goes,
        // since that changes the alpha. With the map, the masks' alpha is passed through both
        // units; without it, the material's alpha is multiplied by the skin's. The test needs the
        // old envmapactive, which bindskin updates later.
        bool changed = !st.glowactive || envmap != st.envmapactive;
        k = 1 / WORLDLIGHTSCALE;
        if(changed) configtexunit(0, "K , C @ T", envmap ? "= Ta" : "= Ca");
        settexunitcolor(0, k, k, k, 1);
        activeunit(1);
        if(!st.glowactive) glEnable(GL_TEXTURE_2D);
        if(changed) configtexunit(1, "P * T", envmap ? "= Pa" : "Pa * Ta");
        settexunitscale(1, int(WORLDLIGHTSCALE), 0);
        activeunit(0);
        st.glowactive = true;
    }
    // The wrapped shading is split into an ambient part at the grazing level and a diffuse part
    // for the rest. With a = 0.3, grazed is 0.65 and the diffuse part 0.35; at cosine 0.5 they add
    // up to 0.825, the same as 0.3 + 0.7 * 0.75 from the shader paths' formula.
    float a = ambientshare(s, floor), grazed = (1 + a) / 2;
    vec3 light = c * WORLDLIGHTSCALE;
    if(s.fullbright) glColor4f(k * s.fullbright, k * s.fullbright, k * s.fullbright, st.transparency);
    else if(!lightmodels) glColor4f(k * light.x * grazed, k * light.y * grazed, k * light.z * grazed, st.transparency);
    else
    {
        // One light cannot wrap round: the lit half takes the shader paths'
        // shading exactly, the far half keeps the grazed level.
        float material[4] = { k, k, k, st.transparency };
        // The halving goes into the material, so it scales ambient and diffuse alike. GL takes the
        // alpha of a lit vertex from the diffuse material, which is why the transparency is put
        // here and not in the lights.
        glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, material);
        vec3 ambient = light * grazed, diffuse = light * (1 - grazed);
        float ambientv[4] = { ambient.x, ambient.y, ambient.z, 1 }, diffusev[4] = { diffuse.x, diffuse.y, diffuse.z, 1 };
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambientv);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, diffusev);
    }
}

// The shader parameters of a skin on the shader paths; whether it wants
// the environment map.
static bool setskinparams(const skin &s, int anim, bool bump)
{
    modelrenderstate &st = modelstate;
    float floor = brightnessfloor(anim);
    if(s.fullbright == 0)
    {
        // The shaders' light is facing x lightscale.x + lightscale.z, facing
        // the cosine to the light: the world's shading above.
        float a = ambientshare(s, floor), half = WORLDLIGHTSCALE / 2;
        glColor4f(std::max(st.lightcolour.x, floor), std::max(st.lightcolour.y, floor),
                  std::max(st.lightcolour.z, floor), st.transparency);
        // With a = 0.3 the factors are 0.7 and 1.3: a face turned to the light gets 2.0, one it
        // grazes 1.3 and one turned away 0.6. Both stages receive the same values, so per-vertex
        // and per-pixel lighting agree.
        setglobalparam("lightscale", SHPARAM_VERTEX, 2, half * (1 - a), half, half * (1 + a), 0);
        setglobalparam("lightscale", SHPARAM_PIXEL, 2, half * (1 - a), half, half * (1 + a), 0);
    }
    else
    {
        // A zero first factor removes the light's direction, and the constant 2 makes up for the
        // halved colour: a fullbright of 1 is sent as 0.5 and shown as 1. The halving keeps values
        // up to 2 within the colour's range.
        glColor4f(s.fullbright / 2, s.fullbright / 2, s.fullbright / 2, st.transparency);
        setglobalparam("lightscale", SHPARAM_VERTEX, 2, 0, 0, 2, 0);
        setglobalparam("lightscale", SHPARAM_PIXEL, 2, 0, 0, 2, 0);
    }
    float glow = s.glow;
    if(s.glowpulse > 0)
    {
        // The pulse is a triangle wave with p counting cycles. A glow of 1 with a glowdelta of 0.5
        // starts each cycle at 1.5, falls to 1 halfway through and climbs back to 1.5.
        float p = gamemillis * s.glowpulse;
        glow += 2 * s.glowdelta * fabsf(p - floorf(p) - 0.5f);
    }
    setglobalparam("maskscale", SHPARAM_PIXEL, 4, lightmodels * s.spec * 0.5f, glowmodels * glowshare(glow),
                   s.specglare * 16, s.glowglare * 4);
    setglobalparam("texscroll", SHPARAM_VERTEX, 5, gamemillis / 1000.0f, gamemillis * s.scrollu / 1000.0f,
                   gamemillis * s.scrollv / 1000.0f, 0);
    if(st.envmapunit < 0 || s.envmapmax <= 0) return false;
    setglobalparam("envmapscale", bump ? SHPARAM_PIXEL : SHPARAM_VERTEX, 3, s.envmapmin - s.envmapmax, s.envmapmax, 0, 0);
    return true;
}

static void setalphastate(const skin &s, const gltexture *tex)
{
    modelrenderstate &st = modelstate;
    if(tex && tex->type & TEX_ALPHA)
    {
        if(s.alphablend)
        {
            // Reflection and refraction passes do not switch blending on here, so a blended skin
            // is drawn into them without it unless it is already active.
            if(!st.alphablendactive && !inreflection && !inrefraction)
            {
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                st.alphablendactive = true;
            }
        }
        else if(st.alphablendactive)
        {
            glDisable(GL_BLEND);
            st.alphablendactive = false;
        }
        if(s.alphatest > 0)
        {
            if(!st.alphatestactive)
            {
                glEnable(GL_ALPHA_TEST);
                st.alphatestactive = true;
            }
            // GL keeps the alpha function while the test is disabled, so the last threshold stays
            // valid across skins that do not use the test.
            if(st.lastalphatest != s.alphatest)
            {
                glAlphaFunc(GL_GREATER, s.alphatest);
                st.lastalphatest = s.alphatest;
            }
            // Returning here skips the code below that turns the test off. A texture with alpha
            // but a threshold of 0 falls through to it.
            return;
        }
    }
    else if(st.alphablendactive && st.transparency >= 1)
    {
        glDisable(GL_BLEND);
        st.alphablendactive = false;
    }
    if(st.alphatestactive)
    {
        glDisable(GL_ALPHA_TEST);
        st.alphatestactive = false;
    }
}

void bindskin(skin &s, animmodel::mesh &m, const partanimstate &as)
{
    modelrenderstate &st = modelstate;
    if(s.cullface != st.cullfaceactive)
    {
        if(s.cullface) glEnable(GL_CULL_FACE);
        else glDisable(GL_CULL_FACE);
        st.cullfaceactive = s.cullface;
    }
    int anim = as.cur.anim;
    // Renders without a skin need only the shape, so texture, lighting and blend state left by
    // earlier skins is taken down and a plain shader bound. Culling is settled before this, since
    // it still affects which faces are drawn.
    if(anim & ANIM_NOSKIN)
    {
        if(st.alphatestactive)
        {
            glDisable(GL_ALPHA_TEST);
            st.alphatestactive = false;
        }
        if(st.alphablendactive)
        {
            glDisable(GL_BLEND);
            st.alphablendactive = false;
        }
        if(st.glowactive) disableglow();
        disableenvmap();
        setlighting(false);
        setnormalize(false);
        static shaderdef *caster = nullptr, *notexturemodel = nullptr;
        m.pickshader(modeleffects.inshadowmap() ? claimonce(caster, "shadowmapcaster") : claimonce(notexturemodel, "notexturemodel"));
        return;
    }
    bool fixed = renderpath == RENDER_FIXED;
    bool bump = !fixed && s.normalmap && bumpmodels;
    gltexture *tex = bump && s.bumpdiffuse ? s.bumpdiffuse : s.tex;
    gltexture *masks = isstub(s.masks) ? notexture : s.masks;
    gltexture *normalmap = !fixed && bumpmodels ? s.normalmap : nullptr;
    bool envmap = st.envmapunit >= 0 && s.envmapmax > 0;
    // Masks are dropped when nothing would read them: glow is off, no environment map applies, and
    // specular is unavailable because lighting is off or the path is fixed. The skin then takes
    // the cheaper unmasked setup.
    if((fixed || !lightmodels) && !glowmodels && !(envmapmodels && envmap)) masks = notexture;
    // This has to come before any texture is bound. The fixed setup may change glowactive, which
    // decides the units used below, and may clear the remembered textures.
    if(fixed) setupfixedskin(s, anim, masks != notexture);
    else
    {
        bool wantenvmap = setskinparams(s, anim, bump);
        m.pickshader(selectmodelshader(s, wantenvmap, masks != notexture));
    }

    int unit = 0;
    // Unit 0 is taken to be active on entry. The lambda switches units only when a bind needs
    // another one, and the last call puts unit 0 back for the code that follows.
    auto select = [&](int u) {
        if(unit == u) return;
        activeunit(u);
        unit = u;
    };
    if(tex != st.lasttex)
    {
        if(st.glowactive) select(1);
        glBindTexture(GL_TEXTURE_2D, tex ? tex->id : 0);
        st.lasttex = tex;
    }
    if(normalmap && normalmap != st.lastnormalmap)
    {
        select(3);
        glBindTexture(GL_TEXTURE_2D, normalmap->id);
        st.lastnormalmap = normalmap;
    }
    setalphastate(s, tex);
    if(masks != notexture && masks != st.lastmasks)
    {
        select(st.glowactive ? 0 : 1);
        glBindTexture(GL_TEXTURE_2D, masks ? masks->id : 0);
        st.lastmasks = masks;
    }
    if((fixed && masks == notexture) || !envmap)
    {
        if(st.envmapactive)
        {
            select(st.envmapunit);
            glDisable(GL_TEXTURE_CUBE_MAP_ARB);
            st.envmapactive = false;
        }
    }
    else
    {
        // The skin's own cube map wins over the one nearest to the model. The texture is compared
        // apart from the enable, so two skins with different maps only cost a bind.
        uint cubemap = s.envmap ? s.envmap->id : st.closestenvmap;
        if(!st.envmapactive || cubemap != st.lastenvmaptex)
        {
            select(st.envmapunit);
            if(!st.envmapactive)
            {
                glEnable(GL_TEXTURE_CUBE_MAP_ARB);
                // Generator state belongs to the active unit, so this relies on the select above.
                // It is done once per batch, which envmapsetup records, and that flag also tells
                // endbatch to undo it.
                if(fixed && !st.envmapsetup)
                {
                    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_ARB);
                    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_ARB);
                    glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP_ARB);
                    glEnable(GL_TEXTURE_GEN_S);
                    glEnable(GL_TEXTURE_GEN_T);
                    glEnable(GL_TEXTURE_GEN_R);
                }
                setnormalize(true);
                st.envmapactive = st.envmapsetup = true;
            }
            if(cubemap != st.lastenvmaptex)
            {
                glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, cubemap);
                st.lastenvmaptex = cubemap;
            }
        }
    }
    select(0);
}

// The new record assumes that GL is in its default state, as endbatch leaves it, so batches must
// be paired and not nested. Only the light's fields are carried over: the light may be set before
// the batch, while other fields, such as envmapunit, must be set after this call.
void animmodel::beginbatch()
{
    modelrenderstate fresh;
    fresh.lightsetup = modelstate.lightsetup;
    fresh.lightdir = modelstate.lightdir;
    fresh.lightcolour = modelstate.lightcolour;
    modelstate = fresh;
    if(renderpath == RENDER_FIXED && lightmodels && !modelstate.lightsetup)
    {
        glEnable(GL_LIGHT0);
        // GL starts with a global ambient of 0.2 and a white specular on light 0. Both are cleared
        // so that the ambient and diffuse values from setupfixedskin are the only light.
        static const float zero[4] = { 0, 0, 0, 0 };
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
        glLightfv(GL_LIGHT0, GL_SPECULAR, zero);
        glMaterialfv(GL_FRONT, GL_SPECULAR, zero);
        glMaterialfv(GL_FRONT, GL_EMISSION, zero);
        modelstate.lightsetup = true;
    }
}

// Also usable within a batch: clearing the remembered keys makes the next bindmodelarrays enable
// the arrays and set their pointers again. The buffers are unbound because GL would otherwise read
// later client-memory pointers as offsets into them.
void disablemodelarrays()
{
    modelrenderstate &st = modelstate;
    if(st.lastvbuf || st.lastebuf)
    {
        if(glcaps.vertexbuffers)
        {
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
            glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        }
        glDisableClientState(GL_VERTEX_ARRAY);
        if(st.texcoordarray)
        {
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            if(st.texcoordarray1)
            {
                glClientActiveTextureARB_(GL_TEXTURE1_ARB);
                glDisableClientState(GL_TEXTURE_COORD_ARRAY);
                glClientActiveTextureARB_(GL_TEXTURE0_ARB);
            }
        }
        if(st.normalarray) glDisableClientState(GL_NORMAL_ARRAY);
        if(st.tangentarray) glDisableVertexAttribArray(1);
        if(st.bonearrays)
        {
            glDisableVertexAttribArray(6);
            glDisableVertexAttribArray(7);
        }
        st.texcoordarray = st.texcoordarray1 = st.normalarray = st.tangentarray = st.bonearrays = false;
        st.lastvbuf = st.lasttcbuf = st.lasttcbuf1 = st.lastnbuf = st.lastxbuf = st.lastbbuf = nullptr;
        st.lastebuf = 0;
    }
}

void animmodel::endbatch()
{
    modelrenderstate &st = modelstate;
    disablemodelarrays();
    if(st.alphatestactive) glDisable(GL_ALPHA_TEST);
    if(st.alphablendactive) glDisable(GL_BLEND);
    if(st.glowactive) disableglow();
    if(st.overbrightactive)
    {
        defaulttexunit(0);
        st.overbrightactive = false;
    }
    if(st.lightingactive) glDisable(GL_LIGHTING);
    // The unit is set up even when the nearest environment map has no
    // texture (0), which binds nothing.
    if(st.lastenvmaptex || st.envmapsetup)
    {
        activeunit(st.envmapunit);
        if(st.envmapactive) glDisable(GL_TEXTURE_CUBE_MAP_ARB);
        if(renderpath == RENDER_FIXED)
        {
            defaulttexunit(st.envmapunit);
            glDisable(GL_TEXTURE_GEN_S);
            glDisable(GL_TEXTURE_GEN_T);
            glDisable(GL_TEXTURE_GEN_R);
        }
        activeunit(0);
        st.envmapactive = false;
    }
    if(st.normalizeactive) glDisable(normalizecap());
    // Culling is on by default outside a batch, so this is the one state that is restored by
    // enabling it. Flags left set in the record do no harm, as beginbatch replaces it.
    if(!st.cullfaceactive) glEnable(GL_CULL_FACE);
    if(st.depthoffsetactive) popdepthbias(GL_POLYGON_OFFSET_FILL);
}

// These are the conditions under which bindskin treats a skin as bump-mapped, and the two must
// stay alike so that tangents are supplied whenever a bump shader reads them.
bool skinneedstangents(const skin &s) { return renderpath != RENDER_FIXED && bumpmodels && s.normalmap; }

void bindmodelarrays(uint elementbuffer, const modelarrays &a, bool normals, bool noskin)
{
    modelrenderstate &st = modelstate;
    if(glcaps.vertexbuffers && st.lastebuf != elementbuffer)
    {
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, elementbuffer);
        st.lastebuf = elementbuffer;
    }
    if(st.lastvbuf != a.key)
    {
        // A pointer call captures the array buffer bound at that moment, so the bind comes first.
        // The normal and texture coordinate pointers below, and those in drawmodelelements, rely
        // on the same buffer still being bound.
        if(a.buffer) glBindBufferARB_(GL_ARRAY_BUFFER_ARB, a.buffer);
        if(!st.lastvbuf) glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, a.stride, a.at(0));
        st.lastvbuf = a.key;
    }
    // The remembered keys of the disabled arrays are kept. A later skinned draw from the same
    // vertices then only enables the arrays again, without setting their pointers.
    if(noskin)
    {
        if(st.texcoordarray)
        {
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            st.texcoordarray = false;
        }
        if(st.texcoordarray1)
        {
            glClientActiveTextureARB_(GL_TEXTURE1_ARB);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glClientActiveTextureARB_(GL_TEXTURE0_ARB);
            st.texcoordarray1 = false;
        }
        if(st.normalarray)
        {
            glDisableClientState(GL_NORMAL_ARRAY);
            st.normalarray = false;
        }
        return;
    }
    if(normals)
    {
        if(!st.normalarray)
        {
            glEnableClientState(GL_NORMAL_ARRAY);
            st.normalarray = true;
        }
        if(st.lastnbuf != a.key)
        {
            // A vertex starts with three floats of position, then two of texture coordinates at
            // byte 12, then the normal at byte 20. A vertex type drawn through here must keep that
            // start; only the tangent's offset is passed in.
            glNormalPointer(GL_FLOAT, a.stride, a.at(20));
            st.lastnbuf = a.key;
        }
    }
    else if(st.normalarray)
    {
        glDisableClientState(GL_NORMAL_ARRAY);
        st.normalarray = false;
    }
    if(!st.texcoordarray)
    {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        st.texcoordarray = true;
    }
    if(st.lasttcbuf != a.key)
    {
        glTexCoordPointer(2, GL_FLOAT, a.stride, a.at(12));
        st.lasttcbuf = a.key;
    }
}

void drawmodelelements(const partanimstate &as, skin &s, const modelarrays &a, int tangentoffset, const void *indices,
                       ushort low, ushort high, int count, int vertices)
{
    modelrenderstate &st = modelstate;
    bool scrolled = false;
    if(!(as.cur.anim & ANIM_NOSKIN))
    {
        // The second set of coordinates is needed only while a masked skin uses two units, and
        // glowactive is known only after bindskin. So bindskin and bindmodelarrays must both have
        // run for this mesh.
        if(st.glowactive)
        {
            if(!st.texcoordarray1 || st.lasttcbuf1 != a.key)
            {
                glClientActiveTextureARB_(GL_TEXTURE1_ARB);
                if(!st.texcoordarray1) glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                if(st.lasttcbuf1 != a.key) glTexCoordPointer(2, GL_FLOAT, a.stride, a.at(12));
                glClientActiveTextureARB_(GL_TEXTURE0_ARB);
                st.texcoordarray1 = true;
                st.lasttcbuf1 = a.key;
            }
        }
        else if(st.texcoordarray1)
        {
            glClientActiveTextureARB_(GL_TEXTURE1_ARB);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glClientActiveTextureARB_(GL_TEXTURE0_ARB);
            st.texcoordarray1 = false;
        }
        if(skinneedstangents(s))
        {
            if(!st.tangentarray)
            {
                glEnableVertexAttribArray(1);
                st.tangentarray = true;
            }
            if(st.lastxbuf != a.key)
            {
                glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, a.stride, a.at(tangentoffset));
                st.lastxbuf = a.key;
            }
        }
        else if(st.tangentarray)
        {
            glDisableVertexAttribArray(1);
            st.tangentarray = false;
        }
        // The shader paths scroll through the texscroll parameter, so only the fixed path moves
        // the texture matrix. A scrollu of 0.5 at 2000 ms shifts u by 1. Each unit has its own
        // matrix, hence the second push when the skin is on unit 1.
        if(renderpath == RENDER_FIXED && (s.scrollu || s.scrollv))
        {
            scrolled = true;
            float du = gamemillis * s.scrollu / 1000, dv = gamemillis * s.scrollv / 1000;
            glMatrixMode(GL_TEXTURE);
            glPushMatrix();
            glTranslatef(du, dv, 0);
            if(st.glowactive)
            {
                glActiveTextureARB_(GL_TEXTURE1_ARB);
                glPushMatrix();
                glTranslatef(du, dv, 0);
            }
        }
    }
    if(glcaps.drawrange) glDrawRangeElementsEXT_(GL_TRIANGLES, low, high, count, GL_UNSIGNED_SHORT, indices);
    else glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, indices);
    framedrawcalls++;
    extraverts += vertices;
    if(scrolled)
    {
        // Unit 1 is still active from the push, so its matrix is popped first and unit 0's after
        // it. The matrix mode goes back to modelview, which other code expects.
        if(st.glowactive)
        {
            glPopMatrix();
            glActiveTextureARB_(GL_TEXTURE0_ARB);
        }
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
}

// The layout a part's skins want.
vertlayout wantedlayout(const animmodel::part *p)
{
    vertlayout l;
    for(const skin &s : p->skins)
    {
        // One skin that needs an attribute is enough for the whole part, because its skins share
        // the vertices. Shaders get normals in every case; the fixed path needs them only for
        // lighting or for the reflection of an environment map.
        if(renderpath != RENDER_FIXED || (lightmodels && !s.fullbright) ||
           (glcaps.cubemaps && envmapmodels && s.envmapmax > 0 && maxtmus >= 3))
            l.normals = true;
        if(skinneedstangents(s)) l.tangents = true;
    }
    return l;
}

