// The opaque world of a view: the visible records front to back, with the
// main view's occlusion queries (last frame's results decide, this frame's
// are issued while drawing), optionally the depth of everything first, then
// the blended layer, the records wholly in the fog, and the extra passes the
// texture units could not fold into the lightmap pass (glow and environment
// maps on the fixed-function path, caustics, fixed-function shadow receivers
// and dynamic lights).
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/passesimpl.h"
#include "engine/effects/effects.h"
#include "engine/visibility/visibility.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/surface/surface.h"
#include "engine/physics/physics.h"

// Settings of the map models and the edit outline, kept with the world passes.
INTVAR(oqmm, 0, 4, 8);
INTVARF(outlinecolour, 0, 0, 0xFFFFFF, IDF_PERSISTENT | IDF_HEX);
INTVAR(dtoutline, 0, 1, 1);
INTVARF(blendbrushcolor, 0, 192, 0xFFFFFF, IDF_HEX);

INTVAR(oqdist, 0, 256, 1024);
INTVAR(zpass, 0, 1, 1);
INTVAR(glowpass, 0, 1, 1);
INTVAR(envpass, 0, 1, 1);
INTVAR(oqgeom, 0, 1, 1);
INTVAR(dbgffsm, 0, 0, 1);
INTVAR(dbgffdl, 0, 0, 1);
INTVAR(ffdlscissor, 0, 1, 1);

// The records of the view: the reflection view's own list, else the frame's.
static vertexarray *firstregion() { return inreflection ? reflectedlist : visiblelist; }
static vertexarray *nextregion(const vertexarray *va) { return inreflection ? va->rnext : va->next; }

bool refractionsees(const vertexarray *va)
{
    return inrefraction < 0 ? float(va->geomlow.z) <= reflectionheight : float(va->geomhigh.z) > reflectionheight;
}

bool fogswallows(const vertexarray *va, bool fogpass)
{
    if(fogpass) return !refractfogdist || float(va->geomhigh.z) <= reflectionheight - refractfogdist;
    return va->viewclass == VFC_FOGGED;
}

bool geometryhiddenbypvs(const vertexarray *va)
{
    return hiddenbypvs(va->geomlow, va->geomhigh - va->geomlow);
}

// Whether the later passes over the view draw a record the opaque pass drew.
static bool viewdraws(const vertexarray *va)
{
    if(inrefraction) return refractionsees(va) && !va->occluded && !regionoutside(va);
    if(inreflection) return float(va->geomhigh.z) > reflectionheight;
    return !va->occluded;
}

static void setfogcolor(float r, float g, float b, float a)
{
    const float c[4] = { r, g, b, a };
    glFogfv(GL_FOG_COLOR, c);
}

static void unbindworldbuffers()
{
    if(!usingbufferobjects() || !glBindBufferARB_) return;
    glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

static void endquery()
{
    glEndQueryARB_(GL_SAMPLES_PASSED_ARB);
    if(ati_oq_bug) glFlush();
}

void drawregionquery(geomstate &state, occlusionquery *query, vertexarray *va, bool usebox)
{
    useshader(nocolorshader);
    if(state.colorwrite)
    {
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        state.colorwrite = false;
    }
    if(state.depthwrite)
    {
        glDepthMask(GL_FALSE);
        state.depthwrite = false;
    }
    vec3 viewpoint = viewcamera ? viewcamera->position : vec3(0, 0, 0);
    if(inreflection) viewpoint.z = reflectionheight;
    glBeginQueryARB_(GL_SAMPLES_PASSED_ARB, query->id);
    if(usebox) drawquerybox(va->bbmin - ivec3(1, 1, 1), va->bbmax - va->bbmin + ivec3(2, 2, 2), viewpoint);
    else drawquerybox(va->geomlow, va->geomhigh - va->geomlow, viewpoint);
    endquery();
    // The immediate-mode box disturbs the array pointers on some drivers.
    if(intel_immediate_bug && state.vertbuffer) state.vertbuffer = 0;
}

// The camera within the record's region grown by 2 units: its query could
// be clipped by the near plane, so it is never queried.
static bool cameranear(const vertexarray *va)
{
    if(!viewcamera) return false;
    const vec3 &c = viewcamera->position;
    float lo[3] = { float(va->o.x - 2), float(va->o.y - 2), float(va->o.z - 2) };
    float hi[3] = { float(va->o.x + va->size + 2), float(va->o.y + va->size + 2), float(va->o.z + va->size + 2) };
    return c.x >= lo[0] && c.x <= hi[0] && c.y >= lo[1] && c.y <= hi[1] && c.z >= lo[2] && c.z <= hi[2];
}

// The main view's decision for one record: last frame's query says whether
// it is hidden, and this frame's query is issued, with the record's own
// geometry when it is drawn, else with its bounding box. True when drawn.
static bool decidevisible(geomstate &state, vertexarray *va, bool queries, int pass)
{
    if(!queries || (!zpass && va->distance <= oqdist) || cameranear(va))
    {
        va->query = nullptr;
        va->occluded = geometryhiddenbypvs(va) ? 1 : 0;
        return !va->occluded;
    }
    if(va->parent && va->parent->occluded >= 2)
    {
        va->query = nullptr;
        va->occluded = 3;
        return false;
    }
    // Entries are reused: last frame's query is this record's only while it still owns it.
    bool hidden = va->query && va->query->owner == va && queryoccluded(va->query, false);
    va->occluded = hidden ? (va->occluded ? 2 : 1) : 0;
    va->query = allocquery(va);
    if(!va->occluded || (!va->query && zpass)) va->occluded = geometryhiddenbypvs(va) ? 1 : 0;
    if(!va->occluded) return true;
    if(va->query)
    {
        if(!zpass) drawbatchlist(state, pass);
        drawregionquery(state, va->query, va, true);
    }
    return false;
}

void drawextrapass(geomstate &state, int pass, bool fogpass)
{
    state.vertbuffer = 0;
    state.texgendim = -1;
    for(vertexarray *va = firstregion(); va; va = nextregion(va))
        if(viewdraws(va) && !fogswallows(va, fogpass)) drawregion(state, va, pass, fogpass, false);
    drawbatchlist(state, pass);
}

void drawfoggedregions(geomstate &state, bool withqueries)
{
    static roleshader fogworld("fogworld");
    if(renderpath != RENDER_FIXED)
    {
        shaderdef *fogshader = findroleshader(fogworld);
        // Without it the records still take the fog colour, drawn as it is.
        if(!fogshader) useshader(notextureshader);
        else if(waterfading) usevariant(fogshader, 0, 2);
        else useshader(fogshader);
    }
    glDisable(GL_TEXTURE_2D);
    if(fogbelow) glColor3ub(refractcolour[0], refractcolour[1], refractcolour[2]);
    else glColor3f(fogcolourf.x, fogcolourf.y, fogcolourf.z);
    for(vertexarray *va : foggedlist)
    {
        if(state.vertbuffer != va->vertbuffer) setgeomvertexpointers(state, PASS_FOG, va);
        bool query = withqueries && va->query;
        if(query) glBeginQueryARB_(GL_SAMPLES_PASSED_ARB, va->query->id);
        drawworldtris(3 * va->tris, va->indexstore, va->lowvert, va->highvert);
        visibletris += va->tris;
        if(query) endquery();
    }
    glEnable(GL_TEXTURE_2D);
    foggedlist.setsize(0);
}

// --- Fixed-function dynamic lights ---

static GLuint attenuation2d = 0, attenuation1d = 0;

// Alpha falls off with the square of the distance from the light: a disc
// across x and y, and a line along z that the pass subtracts.
static void makeattenuation()
{
    if(attenuation2d) return;
    static uchar disc[64 * 64], line[64];
    for(int j = 0; j < 64; j++) for(int i = 0; i < 64; i++)
    {
        float x = 2.0f * i / 63 - 1, y = 2.0f * j / 63 - 1;
        float a = 1 - x * x - y * y;
        disc[j * 64 + i] = uchar(a > 0 ? a * 255 : 0);
    }
    for(int i = 0; i < 64; i++)
    {
        float x = 2.0f * i / 63 - 1;
        line[i] = uchar(x * x * 255);
    }
    glGenTextures(1, &attenuation2d);
    filltexture(attenuation2d, 64, 64, disc, 3, 2, GL_ALPHA, GL_TEXTURE_2D);
    glGenTextures(1, &attenuation1d);
    filltexture(attenuation1d, 64, 1, line, 3, 2, GL_ALPHA, GL_TEXTURE_1D);
}

void cleanupattenuation()
{
    if(attenuation2d) glDeleteTextures(1, &attenuation2d);
    if(attenuation1d) glDeleteTextures(1, &attenuation1d);
    attenuation2d = attenuation1d = 0;
}

static void setobjectplane(GLenum coord, const float plane[4])
{
    glTexGeni(coord, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGenfv(coord, GL_OBJECT_PLANE, plane);
}

static void drawdynlightpasses(geomstate &state, bool fogpass)
{
    glBlendFunc(GL_SRC_ALPHA, dbgffdl ? GL_ZERO : GL_ONE);
    setfogcolor(0, 0, 0, 0);
    makeattenuation();

    selectgeomunit(0, true);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, attenuation2d);
    configtexunit(0, "= C", "= Ta");
    settexgen(true, 2);
    selectgeomunit(1, false);
    glEnable(GL_TEXTURE_1D);
    glBindTexture(GL_TEXTURE_1D, attenuation1d);
    configtexunit(1, "= P", "Pa - Ta");
    settexgen(true, 1);
    selectgeomunit(2, true);
    state.diffuseunit = 2;
    configtexunit(2, "P * T x 4", "= Pa");
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);

    vec3 pos, colour;
    float radius;
    for(int i = 0; getdynlight(i, pos, radius, colour); i++)
    {
        state.lightcolor = colour * 0.5f;
        state.colorscale = vec3(1, 1, 1);
        glColor3f(state.lightcolor.x, state.lightcolor.y, state.lightcolor.z);
        if(ffdlscissor)
        {
            float sx1, sy1, sx2, sy2;
            spherescreenrect(pos, radius, sx1, sy1, sx2, sy2);
            beginscissor(sx1, sy1, sx2, sy2);
        }
        // Planes that put the light's sphere on texture coordinates 0..1.
        float k = 0.5f / radius;
        const float s0[4] = { k, 0, 0, 0.5f - pos.x * k }, t0[4] = { 0, k, 0, 0.5f - pos.y * k };
        const float s1[4] = { 0, 0, k, 0.5f - pos.z * k };
        selectgeomunit(0, false);
        setobjectplane(GL_S, s0);
        setobjectplane(GL_T, t0);
        selectgeomunit(1, false);
        setobjectplane(GL_S, s1);
        selectgeomunit(2, false);
        state.dynlightpos = pos;
        state.dynlightradius = radius;
        drawextrapass(state, PASS_DYNLIGHT, fogpass);
        if(ffdlscissor) endscissor();
    }

    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
    defaulttexunit(2);
    if(state.texgendim >= 0 && state.texgendim <= 2) loadtexturematrix(nullptr);
    selectgeomunit(1, false);
    glDisable(GL_TEXTURE_1D);
    defaulttexunit(1);
    settexgen(false, 1);
    selectgeomunit(0, true);
    defaulttexunit(0);
    settexgen(false, 2);
}

// The passes over the opaque sets that the lightmap pass left to do. True
// when any ran (they change the blending, depth writes and fog colour).
static bool drawextrapasses(geomstate &state, float caustics, bool fogpass, int lights, bool &depthlequal)
{
    bool fixed = renderpath == RENDER_FIXED;
    bool shadows = shadowmap && shadowmapcasters;
    bool causticpass = fixed ? caustics >= 1 && state.causticsunit < 0 : caustics != 0;
    if(fixed ? !(glowpass && state.skipped) && !causticpass && !shadows && !lights : !causticpass) return false;

    if(!depthlequal)
    {
        glDepthFunc(GL_LEQUAL);
        depthlequal = true;
    }
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glGetFloatv(GL_FOG_COLOR, state.fogcolor);

    if(fixed && glowpass && state.skipped & SKIP_ENVMAP)
    {
        beginenvpass(state);
        drawextrapass(state, PASS_ENVMAP, fogpass);
        endenvpass(state);
    }
    if(fixed && glowpass && state.skipped & SKIP_GLOW)
    {
        glBlendFunc(GL_ONE, GL_ONE);
        setfogcolor(0, 0, 0, 0);
        state.glowcolor = vec3(-1, -1, -1);
        state.glowunit = 0;
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        drawextrapass(state, PASS_GLOW, fogpass);
        if(state.texgendim >= 0 && state.texgendim <= 2) loadtexturematrix(nullptr);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if(causticpass)
    {
        setcausticunits(0, caustics, nullptr);
        // Both darken the scene where no light falls: the fixed-function
        // units give the light itself, the shader its absence.
        if(fixed)
        {
            glBlendFunc(GL_ZERO, GL_SRC_COLOR);
            setfogcolor(1, 1, 1, 1);
        }
        else
        {
            glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
            setfogcolor(0, 0, 0, 0);
        }
        if(waterfading) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        drawextrapass(state, PASS_CAUSTICS, fogpass);
        if(waterfading) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        selectgeomunit(1, false);
        defaulttexunit(1);
        if(fixed) settexgen(false, 2);
        glDisable(GL_TEXTURE_2D);
        selectgeomunit(0, false);
        defaulttexunit(0);
        settexgen(false, 2);
        if(!fixed) return true;
    }
    if(shadows)
    {
        glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
        setfogcolor(0, 0, 0, 0);
        beginshadowreceive();
        if(dbgffsm)
        {
            glDisable(GL_BLEND);
            glDisable(GL_TEXTURE_2D);
            glColor3f(1, 0, 1);
        }
        drawextrapass(state, PASS_SHADOWMAP, fogpass);
        if(dbgffsm)
        {
            glEnable(GL_BLEND);
            glEnable(GL_TEXTURE_2D);
        }
        endshadowreceive();
    }
    if(lights) drawdynlightpasses(state, fogpass);
    return true;
}

// The blended layer over the opaque sets: drawn with the lightmap pass's
// units, colour blended by the layer's alpha, depth as the opaque pass left it.
static void drawblendedlayer(geomstate &state, bool fogpass, bool &depthlequal)
{
    if(!depthlequal)
    {
        glDepthFunc(GL_LEQUAL);
        depthlequal = true;
    }
    // Straight to GL: the batches of this pass must not turn them back on.
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    state.vertbuffer = 0;
    state.texgendim = -1;
    state.blending = true;
    if(state.lightmapunit >= 0)
    {
        selectgeomunit(state.lightmapunit, false);
        configtexunit(state.lightmapunit, "P * T x 2", "= Ta");
        selectgeomunit(state.diffuseunit, false);
    }
    for(vertexarray *va = firstregion(); va; va = nextregion(va))
        if(va->numlayerbatches && viewdraws(va) && !fogswallows(va, fogpass)) drawregion(state, va, PASS_LAYER, fogpass, false);
    drawbatchlist(state, PASS_LIGHTMAP);
    state.blending = false;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
}

// After the depth of everything: the colour of the records found visible,
// then the records whose box query of this frame shows them after all.
static int drawafterdepth(geomstate &state, bool fogpass, int pass)
{
    int blends = 0;
    for(vertexarray *va = visiblelist; va; va = va->next)
    {
        if(!va->numbatches || va->occluded) continue;
        blends += va->numlayerbatches;
        drawregion(state, va, pass, fogpass, false);
    }
    drawbatchlist(state, pass);
    for(vertexarray *va = visiblelist; va; va = va->next)
    {
        if(!va->numbatches || !va->occluded) continue;
        if((!va->parent || va->parent->occluded < 2) && !(va->query && queryoccluded(va->query, false)))
        {
            if(geometryhiddenbypvs(va)) va->occluded = 1;
            else
            {
                va->occluded = 0;
                blends += va->numlayerbatches;
                drawregion(state, va, pass, fogpass, false);
            }
        }
        else va->occluded = 2;
    }
    drawbatchlist(state, pass);
    return blends;
}

void rendergeometry(float caustics, bool fogpass)
{
    notepass("rendergeometry");
    if(caustics && ((renderpath == RENDER_FIXED && maxtmus < 2) || !causticscale || !causticmillis)) caustics = 0;
    bool mainview = !inreflection && !inrefraction && !offscreenscene && !glarepass;
    bool queries = glcaps.occlusion && oqfrags && oqgeom && mainview;
    bool depthfirst = queries && zpass;
    bool shadowreceivers = shadowmap && !offscreenscene && !glarepass && renderpath != RENDER_FIXED;
    bool drawshadows = shadowmap && glcaps.framebuffers && mainview;
    int pass = nolights ? PASS_COLOR : PASS_LIGHTMAP;

    geomstate state;
    if(mainview)
    {
        flipqueries();
        visibletris = visibleverts = 0;
    }
    if(!depthfirst)
    {
        if(drawshadows) drawshadowmap();
        setupgeomunits(state, caustics);
        if(shadowreceivers) beginshadowreceive();
    }
    int lights = finddynlights();
    resetbatches();
    glEnableClientState(GL_VERTEX_ARRAY);

    int blends = 0;
    for(vertexarray *va = firstregion(); va; va = nextregion(va))
    {
        if(!va->numbatches) continue;
        if(inrefraction)
        {
            if(!refractionsees(va) || va->occluded || regionoutside(va)) continue;
        }
        else if(inreflection)
        {
            if(float(va->geomhigh.z) <= reflectionheight) continue;
        }
        else if(!decidevisible(state, va, queries, pass)) continue;
        if(depthfirst) drawregion(state, va, PASS_DEPTH, fogpass, queries);
        else
        {
            blends += va->numlayerbatches;
            drawregion(state, va, pass, fogpass, queries);
        }
    }
    drawbatchlist(state, pass);
    if(!state.colorwrite)
    {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        state.colorwrite = true;
    }
    if(!state.depthwrite)
    {
        glDepthMask(GL_TRUE);
        state.depthwrite = true;
    }

    bool depthlequal = false;
    if(depthfirst)
    {
        // Let the depth pass and its queries run while the colour is set up.
        glFlush();
        if(drawshadows)
        {
            glDisableClientState(GL_VERTEX_ARRAY);
            unbindworldbuffers();
            drawshadowmap();
            glEnableClientState(GL_VERTEX_ARRAY);
        }
        setupgeomunits(state, caustics);
        if(shadowreceivers) beginshadowreceive();
        glDepthFunc(GL_LEQUAL);
        depthlequal = true;
        state.vertbuffer = 0;
        state.texgendim = -1;
        blends += drawafterdepth(state, fogpass, pass);
    }

    if(blends && (renderpath != RENDER_FIXED || !nolights)) drawblendedlayer(state, fogpass, depthlequal);

    if(shadowreceivers) endshadowreceive();
    cleanupgeomunits(state);

    if(!foggedlist.empty()) drawfoggedregions(state, queries && !zpass);

    if(drawextrapasses(state, caustics, fogpass, lights, depthlequal))
    {
        glFogfv(GL_FOG_COLOR, state.fogcolor);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
    }
    if(depthlequal) glDepthFunc(GL_LESS);
    unbindworldbuffers();
    glDisableClientState(GL_VERTEX_ARRAY);
}

void drawwatergeometry(float caustics, bool fogpass)
{
    if(inreflection)
    {
        reflectedlist = nullptr;
        findreflectedregions(toparrays, 1);
    }
    rendergeometry(caustics ? 1 : 0, fogpass);
}
