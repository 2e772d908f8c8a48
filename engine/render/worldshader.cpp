// World shader choice for the geometry batches (lit, shadowed, water-faded
// and glare variants, with the slot's parameters), the world's depth drawn
// into the depth-effects target, and the shadow receivers marked in the
// shadow-map target.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/passesimpl.h"
#include "engine/shader/shader.h"
#include "engine/effects/effects.h"
#include "engine/surface/surface.h"

// Variant rows of the world shaders.
enum { ROW_DYNLIGHT = 0, ROW_SHADOWMAP, ROW_WATER, ROW_WATERSHADOWMAP, ROW_GLARE };

// The role shaders of the world passes (claimed on first use).
static roleshader noglareworld("noglareworld"), noglarealphaworld("noglarealphaworld"),
                  noglareblendworld("noglareblendworld"), depthfxworld("depthfxworld"),
                  depthfxsplitworld("depthfxsplitworld"), shadowmapreceiver("shadowmapreceiver");

// The usable variant of d's row at min(index, count - 1) or the nearest
// one below it; fallback for an empty row, a negative index or none usable.
static shaderdef *pickvariant(shaderdef *d, int row, int index, shaderdef *fallback)
{
    if(!d || index < 0) return fallback;
    growarray<shaderdef *> &variants = d->variantrows[row];
    for(int i = std::min(index, variants.length() - 1); i >= 0; i--)
        if(!variants[i]->invalid()) return variants[i];
    return fallback;
}

// Sends the value v of default d of the bound shader s, unless it holds it already.
static void sendslotparam(shaderdef *s, shaderparam &d, const float *v)
{
    if(s->isglsl())
    {
        if(!memcmp(d.cached, v, sizeof(d.cached))) return;
        memcpy(d.cached, v, sizeof(d.cached));
        if(d.location >= 0) senduniform(d, v);
        return;
    }
    // Assembly programs take slot parameters in the environment slots above
    // the 16 that the global parameters use.
    if(d.type == SHPARAM_UNIFORM || d.index < 0 || d.index + 16 >= NUMGLOBALPARAMS || !glProgramEnvParameter4fvARB_) return;
    int index = d.index + 16;
    globalparam &p = (d.type == SHPARAM_VERTEX ? vertexparams : pixelparams)[index];
    // An unset slot was lost with the GL context: it is sent again whatever it held.
    if(p.state == GLOBAL_SENT && !memcmp(p.values, v, sizeof(p.values))) return;
    memcpy(p.values, v, sizeof(p.values));
    glProgramEnvParameter4fvARB_(d.type == SHPARAM_VERTEX ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB, GLuint(index), v);
    glstatecalls++;
    p.state = GLOBAL_SENT;
}

// The parameters of the variant, then of the slot, name defaults by
// position; the first to name one wins. Every other default sends its own value.
static void applyslotparams(shaderdef *s, slot &sl, vslot &vs)
{
    static growarray<uchar> named;
    int numdefaults = s->defaults.length();
    named.setsize(0);
    for(int i = 0; i < numdefaults; i++) named.add(0);
    for(growarray<slotparam> *params : { &vs.params, &sl.params })
        for(const slotparam &p : *params)
        {
            if(p.location < 0 || p.location >= numdefaults || named[p.location]) continue;
            named[p.location] = 1;
            sendslotparam(s, s->defaults[p.location], p.values);
        }
    for(int i = 0; i < numdefaults; i++)
        if(!named[i]) sendslotparam(s, s->defaults[i], s->defaults[i].values);
}

void chooseworldshader(geomstate &state, shaderdef *s, slot &sl, vslot &vs, bool shadowmapped)
{
    if(!s || renderpath == RENDER_FIXED) return;
    shaderdef *d = s->detail, *use = nullptr;
    int lights = state.dynlightcount;
    if(glarepass)
    {
        roleshader &role = state.blending ? noglareblendworld : state.alphalevel ? noglarealphaworld : noglareworld;
        shaderdef *found = findroleshader(role), *fallback = found ? found->detail : nullptr;
        use = fallback;
        if(d && d->variantrows[ROW_GLARE].length())
        {
            int index = d->variantrows[ROW_GLARE][0]->type & 8 ? lights : state.blending ? 1 : 0;
            use = pickvariant(d, ROW_GLARE, index, fallback);
        }
        if(!use && notextureshader)
        {
            // Without the configuration's shader the surface adds no glare.
            use = notextureshader->detail;
            glColor3f(0, 0, 0);
        }
    }
    else if(!d) return;
    else if(waterfading && !state.blending && !state.alphalevel)
        use = pickvariant(d, shadowmapped ? ROW_WATERSHADOWMAP : ROW_WATER, lights, d);
    else if(shadowmapped) use = pickvariant(d, ROW_SHADOWMAP, lights, d);
    else if(lights > 0) use = pickvariant(d, ROW_DYNLIGHT, lights - 1, d);
    else use = d;
    if(!use) return;
    if(use != curshader) bindshader(use);
    if(use != curshader) return;
    flushshaderparams(use, &sl);
    applyslotparams(use, sl, vs);
}

// The role shader made current on a shader path; without it the fallback
// (false when there is none: the pass draws nothing).
static bool useroleshader(roleshader &role, shaderdef *fallback)
{
    if(renderpath == RENDER_FIXED) return true;
    shaderdef *s = findroleshader(role);
    if(!s) s = fallback;
    if(!s) return false;
    useshader(s);
    return true;
}

static void beginworldarrays()
{
    glDisable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
}

static void endworldarrays()
{
    if(usingbufferobjects())
    {
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glEnable(GL_TEXTURE_2D);
}

static void renderdepthfxworld(const vec3 &bbmin, const vec3 &bbmax, float scale, const float *offsets, int numoffsets)
{
    float depthscale[4], depthoffsets[4];
    depthfxparams(scale, offsets, numoffsets, depthscale, depthoffsets);
    // Without the shader every texel reads as far away: nothing is softened.
    useroleshader(numoffsets < 0 ? depthfxsplitworld : depthfxworld, nocolorshader ? nocolorshader : notextureshader);
    setdirectparamv("depthscale", SHPARAM_VERTEX, 0, depthscale);
    setdirectparamv("depthoffsets", SHPARAM_VERTEX, 1, depthoffsets);

    beginworldarrays();
    geomstate state;
    for(vertexarray *va = visiblelist; va; va = va->next)
    {
        if(!va->numbatches || va->occluded) continue;
        if(va->o.x > bbmax.x || va->o.y > bbmax.y || va->o.z > bbmax.z ||
           bbmin.x > va->o.x + va->size || bbmin.y > va->o.y + va->size || bbmin.z > va->o.z + va->size)
            continue;
        if(state.vertbuffer != va->vertbuffer) setgeomvertexpointers(state, PASS_DEPTH, va);
        drawworldtris(3 * va->tris, va->indexstore, va->lowvert, va->highvert);
        extravaverts += va->verts;
        int alphatris = va->backalphatris + va->frontalphatris;
        if(alphatris > 0)
        {
            drawworldtris(3 * alphatris, va->indexstore + 3 * (va->tris + va->layertris) * sizeof(ushort), va->lowvert, va->highvert);
            extravaverts += 3 * alphatris;
        }
    }
    endworldarrays();
    if(renderpath != RENDER_FIXED && defaultshader) useshader(defaultshader);
}

static void rendershadowreceivers()
{
    // Without the shader nothing is marked: no surface receives shadow.
    if(!glcaps.blendminmax || !useroleshader(shadowmapreceiver, nullptr)) return;
    beginworldarrays();
    glCullFace(GL_FRONT);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_GREATER);
    if(!ati_minmax_bug) glColorMask(GL_FALSE, GL_FALSE, GL_TRUE, GL_FALSE);
    glEnable(GL_BLEND);
    glBlendEquationEXT_(GL_MAX_EXT);
    glBlendFunc(GL_ONE, GL_ONE);

    geomstate state;
    for(vertexarray *va = visiblelist; va; va = va->next)
    {
        if(!va->numbatches || va->viewclass >= VFC_FOGGED || !addvashadowcaster(va)) continue;
        if(state.vertbuffer != va->vertbuffer) setgeomvertexpointers(state, PASS_SHADOWMAP, va);
        drawworldtris(3 * va->tris, va->indexstore, va->lowvert, va->highvert);
        extravaverts += va->verts;
    }

    glDisable(GL_BLEND);
    glBlendEquationEXT_(GL_FUNC_ADD_EXT);
    glCullFace(GL_BACK);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    if(!ati_minmax_bug) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    endworldarrays();
}

[[maybe_unused]] static bool sethooks = [] {
    viewrenderhooks.depthfxworld = renderdepthfxworld;
    viewrenderhooks.shadowreceivers = rendershadowreceivers;
    return true;
}();
