// Alpha geometry: the faces whose variant gives them an alpha, blended over
// everything opaque. Faces seen from both sides are drawn twice, their back
// faces first; each stage lays down the depth of its alpha faces before the
// colour, so that only the nearest alpha surface of a pixel is blended.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/passesimpl.h"
#include "engine/shader/shader.h"
#include "engine/surface/surface.h"

// Refilled by every call.
static growarray<vertexarray *> alphalist;

// Whether the view draws a record's alpha faces.
static bool alphavisible(const vertexarray *va, bool fogpass)
{
    if(inreflection)
    {
        if(float(va->geomhigh.z) <= reflectionheight) return false;
    }
    else
    {
        if(inrefraction && (!refractionsees(va) || regionoutside(va))) return false;
        // A record whose geometry was hidden last frame still shows its alpha
        // unless the visibility sets hide it.
        if(va->occluded >= 2 || (va->occluded == 1 && geometryhiddenbypvs(va))) return false;
    }
    return !fogswallows(va, fogpass);
}

static void drawstage(geomstate &state, int pass, bool fogpass, bool backonly)
{
    for(vertexarray *va : alphalist)
        if(!backonly || va->backalphatris) drawregion(state, va, pass, fogpass, false);
    drawbatchlist(state, pass);
}

// One stage: depth, then colour, then what the fixed-function units left over.
static void drawalphastage(geomstate &state, bool fogpass)
{
    bool backonly = state.alphalevel == 1, fixed = renderpath == RENDER_FIXED;
    state.vertbuffer = 0;
    state.texgendim = -1;
    for(vertexarray *va : alphalist) drawregion(state, va, PASS_DEPTH, false, false);
    glDepthMask(GL_FALSE);
    state.depthwrite = false;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    state.colorwrite = true;

    setupgeomunits(state, 0);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_BLEND);
    // The shaders' colour comes premultiplied by the alpha.
    if(fixed) glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    else glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    state.vertbuffer = 0;
    state.texgendim = -1;
    state.skipped = 0;
    state.colorscale = vec3(1, 1, 1);
    state.color[0] = state.color[1] = state.color[2] = 1;
    state.alphascale = -1;
    drawstage(state, nolights ? PASS_COLOR : PASS_LIGHTMAP, fogpass, backonly);
    cleanupgeomunits(state);

    if(!fixed) glFogfv(GL_FOG_COLOR, state.fogcolor);
    else if(glowpass && state.skipped)
    {
        glDepthMask(GL_FALSE);
        if(state.skipped & SKIP_ENVMAP)
        {
            beginenvpass(state);
            drawstage(state, PASS_ENVMAP, fogpass, backonly);
            endenvpass(state);
        }
        if(state.skipped & SKIP_GLOW)
        {
            glBlendFunc(GL_ONE, GL_ONE);
            const float black[4] = { 0, 0, 0, 0 };
            glFogfv(GL_FOG_COLOR, black);
            state.glowcolor = vec3(-1, -1, -1);
            state.glowunit = 0;
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            drawstage(state, PASS_GLOW, fogpass, backonly);
            if(state.texgendim >= 0 && state.texgendim <= 2) loadtexturematrix(nullptr);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glFogfv(GL_FOG_COLOR, state.fogcolor);
        }
    }
    // The extra passes moved the units; the next stage starts from the usual ones.
    state.diffuseunit = 0;
    state.lightmapunit = 1;
    state.glowunit = -1;

    glDepthMask(GL_TRUE);
    state.depthwrite = true;
    glDisable(GL_BLEND);
    glDepthFunc(GL_LESS);
}

void drawalphageometry(bool fogpass)
{
    notepass("drawalphageometry");
    alphalist.setsize(0);
    bool hasback = false;
    for(vertexarray *va = inreflection ? reflectedlist : visiblelist; va; va = inreflection ? va->rnext : va->next)
    {
        if(!va->backalphatris && !va->frontalphatris) continue;
        if(!alphavisible(va, fogpass)) continue;
        alphalist.add(va);
        if(va->backalphatris) hasback = true;
    }
    if(alphalist.empty()) return;

    resetbatches();
    geomstate state;
    glEnableClientState(GL_VERTEX_ARRAY);
    glGetFloatv(GL_FOG_COLOR, state.fogcolor);
    if(hasback)
    {
        state.alphalevel = 1;
        glCullFace(GL_FRONT);
        drawalphastage(state, fogpass);
        glCullFace(GL_BACK);
    }
    state.alphalevel = 2;
    drawalphastage(state, fogpass);

    // A water view with fading keeps the alpha channel for its fade factor.
    if(waterfading) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    else glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if(usingbufferobjects() && glBindBufferARB_)
    {
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}
