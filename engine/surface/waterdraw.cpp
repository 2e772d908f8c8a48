// The water pass: the tops gathered into the reflection slots this frame,
// one plane at a time, with its reflection and refraction textures, the
// water slot's normal and du/dv maps and the variant's colour, fog and
// specular light; with shaders, or with texture combiners and vertex
// colours on the fixed-function path.
#include "engine/surface/waterimpl.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/light/light.h"
#include "engine/shader/shader.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/world/world.h"

#include <algorithm>
#include <cstring>

// Draws the gathered water tops slot by slot, with drawwatersurfaces picking the shader or the
// fixed-function routine by renderpath. Both routines set the GL state for the pass, walk the
// reflection slots, bind a slot's textures and matrices, hand its surfaces to renderwatersurface
// and undo the state at the end. Flat quads pile up in the shared vertex builder across surfaces,
// so a shader parameter, binding or combiner colour may change only after drawheld has drawn what
// is held. The shader names come from two functions that drawing and claiming share, so both
// follow the same settings.
int waterdrawcalls = 0, waterlightsetups = 0;

namespace
{
// Must equal the constant of the same name in the tessellation code: the above/below test here and
// the height of the drawn vertices both rest on it.
const float WATEROFFSET = 1.1f;

vec3 camerapos() { return viewcamera ? viewcamera->position : vec3(0, 0, 0); }

// The environment map takes the reflection's place: on with waterenvmap
// where reflections are off and cube maps exist.
bool cubeenv() { return waterenvmap && !waterreflect && glcaps.cubemaps; }
// Blending and the shader names both ask this, so a fading shader and its blend state are chosen
// together.
bool fading() { return waterfade && glcaps.framebuffers; }

// Shaders found once are kept; one not found is looked up again next time.
struct watershader
{
    const char *name;
    shaderdef *s;
};
// Holds each name that waterabovename and underwatername can return, so the per-frame lookups stay
// within this table.
watershader watershaders[] = {
    { "water", nullptr }, { "waterreflect", nullptr }, { "waterrefract", nullptr }, { "waterfade", nullptr },
    { "waterenv", nullptr }, { "waterenvrefract", nullptr }, { "waterenvfade", nullptr }, { "waterglare", nullptr },
    { "underwater", nullptr }, { "underwaterrefract", nullptr }, { "underwaterfade", nullptr }, { "notexture", nullptr },
};

// A null name gives null, which is how a pass without an underwater shader reaches the drawing
// loop. A kept shader is looked up again when its detail is null, and a name outside the table is
// looked up on each call.
shaderdef *lookupwatershader(const char *name)
{
    if(!name) return nullptr;
    for(watershader &w : watershaders)
        if(!strcmp(w.name, name))
        {
            if(!w.s || !w.s->detail) w.s = findshader(name);
            return w.s;
        }
    return findshader(name);
}

// Set by the first forced claim; until then unforced claims do nothing.
bool claimedbefore = false;

// An empty builder returns early, so callers may flush before each state change without counting
// calls that drew nothing.
void drawheld()
{
    int n = drawvertices();
    if(!n) return;
    extraverts += n;
    waterdrawcalls++;
}

// Code that moves to another unit goes back to unit 0 afterwards, because later binds and matrix
// loads count on it.
void activeunit(int unit) { glActiveTextureARB_(GL_TEXTURE0_ARB + unit); }

gltexture *slottexture(slot &s, int index)
{
    gltexture *t = s.textures.length() > index ? s.textures[index].texture : nullptr;
    return t ? t : notexture;
}
GLuint texname(gltexture *t) { return t ? t->id : 0; }

// The alpha of a surface's depth below the plane: shallow water shows more
// of what lies under it.
float depthalpha(int depth, int fog, bool below, bool reflecting)
{
    // Zero fog means opaque and also avoids the division. Depth 10 with fog 20 gives 0.375: seen
    // from above with reflections that stands, otherwise it rises to 0.6. Depth 100 would give
    // 3.75 and is capped at 0.95.
    float a = fog ? std::min(0.95f, depth * 0.75f / fog) : 1.0f;
    return std::max(a, below || !reflecting ? 0.6f : 0.3f);
}

// The time check skips a slot that kept its plane from an earlier frame but got no tops in this
// one.
bool slotused(const reflectionslot &r) { return r.height >= 0 && r.lastused == elapsedmillis && r.surfaces.count; }

// The light of a top's surface parameters: its light entity's, else a light
// high above the middle of the map in the brighter of ambient and sky light.
void setsurfacelight(const worldentity *e, const float defcolour[3], int shine)
{
    vec3 pos;
    float colour[3], radius;
    if(e)
    {
        pos = e->o;
        colour[0] = e->attr2 / 255.0f;
        colour[1] = e->attr3 / 255.0f;
        colour[2] = e->attr4 / 255.0f;
        // A light radius of 0 stands for eight map sizes, the same reach as the default light.
        radius = float(e->attr1 ? e->attr1 : mapsize * 8);
    }
    else
    {
        pos = vec3(float(mapsize / 2), float(mapsize / 2), float(mapsize));
        // The size is taken from the local array, since defcolour is a pointer here and its sizeof
        // would be a pointer's.
        memcpy(colour, defcolour, sizeof(colour));
        radius = float(mapsize * 8);
    }
    // Shine is a percentage that scales the light colour: 50 halves it, 0 removes the specular
    // light.
    float s = shine / 100.0f;
    setdirectparam("lightpos", SHPARAM_VERTEX, 2, pos.x, pos.y, pos.z, 0);
    setdirectparam("lightcolor", SHPARAM_PIXEL, 3, colour[0] * s, colour[1] * s, colour[2] * s, 0);
    setdirectparam("lightradius", SHPARAM_PIXEL, 4, radius, radius, radius, 0);
    waterlightsetups++;
}

// The linked entity counts only while its type is a light; otherwise null selects the default
// light in setsurfacelight.
const worldentity *surfacelight(const matsurface &m)
{
    return m.light && m.light->type == ET_LIGHT ? m.light : nullptr;
}

void drawshaderpath()
{
    // The glare and minimap passes use no view textures, so the reflection, refraction and
    // environment set-up is skipped for them, and so are its blending and depth changes.
    bool views = !glarepass && !drawingminimap, env = !glarepass && !drawingminimap && cubeenv();
    bool reflect = views && waterreflect, refract = views && waterrefract;
    glDisable(GL_CULL_FACE);
    activeunit(1);
    glEnable(GL_TEXTURE_2D);
    activeunit(2);
    glEnable(GL_TEXTURE_2D);
    if(views)
    {
        if(waterrefract)
        {
            activeunit(3);
            glEnable(GL_TEXTURE_2D);
            if(fading())
            {
                // Without fading the refraction texture stands in for the scene behind the water
                // and nothing is blended; a fading surface needs its alpha blended with the frame.
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            }
        }
        else
        {
            glDepthMask(GL_FALSE);
            glEnable(GL_BLEND);
            // The shader's colour is added as it is, and its alpha scales what the frame already
            // holds. Depth writes stay off while the scene shows through this way.
            glBlendFunc(GL_ONE, GL_SRC_ALPHA);
        }
    }
    activeunit(0);
    if(env)
    {
        // The cube map takes over unit 0, so the 2D target is off there until the end of the pass.
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_TEXTURE_CUBE_MAP_ARB);
    }

    vec3 cam = camerapos();
    setglobalparam("camera", SHPARAM_VERTEX, 0, cam.x, cam.y, cam.z, 0);
    // Despite the parameter's name the value is in seconds: a gamemillis of 2500 is passed as 2.5.
    float t = gamemillis / 1000.0f;
    setglobalparam("millis", SHPARAM_VERTEX, 1, t, t, t, 0);
    shaderdef *above = lookupwatershader(waterabovename()), *below = lookupwatershader(underwatername());
    // The matrix mode stays on texture for the whole loop, because loadreflectionmatrix loads into
    // whichever matrix is current.
    if(reflect || refract) glMatrixMode(GL_TEXTURE);

    resetvertexbuilder();
    float defcolour[3];
    for(int k = 0; k < 3; k++) defcolour[k] = std::max(ambientcolor[k], skylightcolor[k]) / 255.0f;
    // Unlike reflect above, this ignores the kind of pass and also counts the environment map; it
    // only picks the lower alpha limit in depthalpha.
    bool reflecting = waterreflect || (waterenvmap && glcaps.cubemaps);
    for(reflectionslot &r : reflections)
    {
        if(!slotused(r)) continue;
        if(!glarepass && waterslothidden(r)) continue;
        // Compares the camera with the drawn plane, not the cube top: a slot at height 100 is
        // drawn at 98.9, so a camera at 98 is under it.
        bool under = r.height - WATEROFFSET > cam.z;
        // With no underwater shader, as in the glare and minimap passes, a plane seen from below
        // is left out.
        if(under && !below) continue;
        if(under) useshader(below);
        else if(above) useshader(above);
        if(reflect || refract)
        {
            // Refraction shaders have the same name with reflections on or off, so without
            // reflections unit 0 gets the refraction texture too. With the environment map, unit 0
            // takes the cube map bound further down.
            if(waterreflect) glBindTexture(GL_TEXTURE_2D, r.reflecttex);
            else if(waterrefract && !env) glBindTexture(GL_TEXTURE_2D, r.refracttex);
            loadreflectionmatrix(r, true);
            if(waterrefract)
            {
                activeunit(3);
                glBindTexture(GL_TEXTURE_2D, r.refracttex);
                activeunit(0);
                if(waterfade)
                {
                    // The height passed lies 2 units beyond the drawn plane on the camera's side:
                    // for a slot at 100 it is 100.9 from above and 96.9 from below.
                    float w = r.height - WATEROFFSET + (under ? -2 : 2);
                    setdirectparam("waterheight", SHPARAM_VERTEX, 7, w, w, w, 0);
                }
            }
        }
        slot &s = materialslotat(r.material, true);
        activeunit(1);
        glBindTexture(GL_TEXTURE_2D, texname(slottexture(s, 2)));
        activeunit(2);
        glBindTexture(GL_TEXTURE_2D, texname(slottexture(s, 3)));
        activeunit(0);
        if(env) glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, slotenvmaptex(s));
        // Vertices carry no colour on the shader path, so the current colour tints the whole slot.
        glColor3ubv(getwatercolour(r.material));
        int fog = getwaterfog(r.material), shine = getwaterspec(r.material);
        const worldentity *lastlight = nullptr;
        int lastdepth = 0;
        // Needed because null is also a valid light (the default one) and 0 a possible depth;
        // comparing with the last values alone could skip the first set-up.
        bool first = true;
        for(const matsurface *m : r.surfaces)
        {
            const worldentity *light = surfacelight(*m);
            if(first || light != lastlight)
            {
                // Quads held so far belong to the previous light and must be drawn before its
                // parameters are replaced.
                drawheld();
                setsurfacelight(light, defcolour, shine);
                lastlight = light;
            }
            if(!glarepass && !waterrefract && (first || m->depth != lastdepth))
            {
                drawheld();
                float a = depthalpha(m->depth, fog, under, reflecting);
                // Passes the alpha and its complement, for example 0.6 and 0.4. With refraction on
                // this parameter is not set.
                setdirectparam("depth", SHPARAM_PIXEL, 5, a, 1 - a, 0, 0);
                lastdepth = m->depth;
            }
            first = false;
            renderwatersurface(*m, MAT_WATER);
        }
        // The next slot may change shader, textures and colour, so nothing may stay held past this
        // point.
        drawheld();
    }

    disablevertexattribs();
    if(views)
    {
        if(reflect || refract)
        {
            // Resets unit 0's texture matrix while the texture mode is still current, then returns
            // to modelview for later drawing.
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
        }
        if(waterrefract)
        {
            activeunit(3);
            glDisable(GL_TEXTURE_2D);
            if(fading()) glDisable(GL_BLEND);
        }
        else
        {
            glDepthMask(GL_TRUE);
            glDisable(GL_BLEND);
        }
    }
    activeunit(1);
    glDisable(GL_TEXTURE_2D);
    activeunit(2);
    glDisable(GL_TEXTURE_2D);
    activeunit(0);
    if(env)
    {
        glDisable(GL_TEXTURE_CUBE_MAP_ARB);
        glEnable(GL_TEXTURE_2D);
    }
    glEnable(GL_CULL_FACE);
}

void drawfixedpath()
{
    bool env = cubeenv(), any = waterreflect || waterrefract || env;
    // Without any view texture, or with nowater, the tops are untextured and blended by the alpha
    // in their vertex colours.
    bool plain = nowater || !any;
    glDisable(GL_CULL_FACE);
    // The reflection (or environment) stage: unit 1 beside a refraction, else unit 0.
    int stage = waterrefract ? 1 : 0;
    GLenum stagetarget = waterreflect ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP_ARB;
    // The first remembers whether the reflection stage is enabled, so it is toggled only when the
    // camera's side changes between slots; the second records that unit 0 was moved to the cube
    // map and must be moved back.
    bool stageon = true, switched = false;
    if(drawingminimap) glDisable(GL_TEXTURE_2D);
    else if(plain)
    {
        glDisable(GL_TEXTURE_2D);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    else
    {
        if(!waterrefract)
        {
            configtexunit(0, "T , K @ Ca", "Ka * C~a");
            glDepthMask(GL_FALSE);
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_SRC_ALPHA);
            if(!waterreflect)
            {
                glDisable(GL_TEXTURE_2D);
                glEnable(GL_TEXTURE_CUBE_MAP_ARB);
                glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, slotenvmaptex(materialslotat(MAT_WATER, true)));
                switched = true;
            }
        }
        else
        {
            // Refraction fills unit 0, and the reflection or environment map is combined over it
            // on unit 1.
            configtexunit(0, "= T", nullptr);
            if(waterreflect || env)
            {
                activeunit(1);
                configtexunit(1, "T , P @ Ca", nullptr);
                glEnable(stagetarget);
                activeunit(0);
            }
        }
        glMatrixMode(GL_TEXTURE);
    }

    resetvertexbuilder();
    vec3 cam = camerapos();
    bool reflecting = waterreflect || (waterenvmap && glcaps.cubemaps);
    for(reflectionslot &r : reflections)
    {
        if(!slotused(r)) continue;
        bool under = r.height - WATEROFFSET > cam.z;
        if(!nowater && !drawingminimap && any)
        {
            if(waterslothidden(r)) continue;
            if(waterreflect || env)
            {
                activeunit(stage);
                if(under)
                {
                    if(stageon)
                    {
                        glDisable(stagetarget);
                        // From below without refraction, ffkind gives vertices with a colour and
                        // depth alpha but no texture coordinates, so blending has to follow that
                        // alpha. The branch for planes seen from above restores the other blend.
                        if(!waterrefract) glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                        stageon = false;
                    }
                }
                else
                {
                    if(!stageon)
                    {
                        glEnable(stagetarget);
                        if(!waterrefract) glBlendFunc(GL_ONE, GL_SRC_ALPHA);
                        stageon = true;
                    }
                    if(waterreflect)
                    {
                        glBindTexture(GL_TEXTURE_2D, r.reflecttex);
                        loadreflectionmatrix(r, true);
                    }
                    else glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, slotenvmaptex(materialslotat(r.material, true)));
                }
                activeunit(0);
            }
            if(waterrefract)
            {
                // Each unit has its own texture matrix, so this load leaves the one just set on
                // unit 1 alone.
                glBindTexture(GL_TEXTURE_2D, r.refracttex);
                loadreflectionmatrix(r, true);
            }
        }
        memcpy(waterffcolour, getwatercolour(r.material), 3);
        int fog = getwaterfog(r.material), lastdepth = 0;
        bool first = true;
        for(const matsurface *m : r.surfaces)
        {
            if(first || m->depth != lastdepth)
            {
                float a = fog ? std::min(0.95f, m->depth * 0.75f / fog) : 1.0f;
                if(nowater) a = std::max(a, 0.6f);
                else if(!waterrefract) a = depthalpha(m->depth, fog, under, reflecting);
                // putvertex copies this byte into coloured vertices, so a new depth needs no flush
                // by itself. An alpha of 0.95 becomes 242.
                waterdepthalpha = uchar(a * 255);
                if(!nowater && !waterrefract && (waterreflect || env) && !under)
                {
                    // The combiner colour holds for a whole draw call, so vertices of the old
                    // depth go first. The colour is scaled by the alpha beforehand: a byte of 102
                    // at alpha 0.5 becomes 0.2, with 0.5 left as the share of the background.
                    drawheld();
                    settexunitcolor(0, waterffcolour[0] * a / 255, waterffcolour[1] * a / 255, waterffcolour[2] * a / 255, 1 - a);
                }
                lastdepth = m->depth;
                first = false;
            }
            renderwatersurface(*m, MAT_WATER);
        }
        // The next slot must start with an empty builder, because renderflatwater sets its vertex
        // format and current colour only then.
        drawheld();
    }

    disablevertexattribs();
    if(drawingminimap) glEnable(GL_TEXTURE_2D);
    else if(plain)
    {
        glEnable(GL_TEXTURE_2D);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
    else
    {
        activeunit(0);
        if(switched)
        {
            glDisable(GL_TEXTURE_CUBE_MAP_ARB);
            glEnable(GL_TEXTURE_2D);
        }
        defaulttexunit(0);
        if(waterrefract)
        {
            activeunit(1);
            defaulttexunit(1);
            glLoadIdentity();
            // Both targets are disabled, which works whichever one the stage used and whether or
            // not the last slot left it on.
            glDisable(GL_TEXTURE_2D);
            glDisable(GL_TEXTURE_CUBE_MAP_ARB);
            activeunit(0);
        }
        else
        {
            glDisable(GL_BLEND);
            glDepthMask(GL_TRUE);
        }
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
    }
    glEnable(GL_CULL_FACE);
}
}

// The order decides: the pass comes first, then the environment map, then refraction. Refraction
// with fading and no environment map gives "waterfade", whether reflections are on or off.
const char *waterabovename()
{
    if(glarepass) return "waterglare";
    if(drawingminimap) return "notexture";
    if(cubeenv()) return !waterrefract ? "waterenv" : fading() ? "waterenvfade" : "waterenvrefract";
    if(!waterrefract) return waterreflect ? "waterreflect" : "water";
    return fading() ? "waterfade" : "waterrefract";
}

// Null means that planes seen from below are not drawn in the glare and minimap passes on the
// shader path.
const char *underwatername()
{
    if(glarepass || drawingminimap) return nullptr;
    if(!waterrefract) return "underwater";
    return fading() ? "underwaterfade" : "underwaterrefract";
}

void claimwatershaders(bool force)
{
    if(force) claimedbefore = true;
    else if(!claimedbefore) return;
    bool saveglare = glarepass, saveminimap = drawingminimap;
    // The name functions read these globals, so they are cleared to get the main view's names and
    // put back afterwards; the glare shader is therefore claimed by its own name.
    glarepass = drawingminimap = false;
    claimshader("waterglare");
    claimshader(waterabovename());
    claimshader(underwatername());
    glarepass = saveglare;
    drawingminimap = saveminimap;
    if(waterfallenv && glcaps.cubemaps) claimshader("waterfallenv");
    if(waterfallrefract) claimshader(waterfallenv && glcaps.cubemaps ? "waterfallenvrefract" : "waterfallrefract");
}

void drawwatersurfaces()
{
    notepass("drawwatersurfaces");
    // The material view takes the place of the water, except on the minimap, which still draws it.
    if(materialviewshown() && !drawingminimap) return;
    if(!reflectionsused) return;
    if(renderpath == RENDER_FIXED) drawfixedpath();
    else drawshaderpath();
}
