// The material pass: water and lava sides (falls), lava tops and glass in
// the draw list's order, one vertex batch per run of equal state; in the
// editor's material view every material face tinted by kind and outlined.
#include "engine/surface/waterimpl.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/shader/shader.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/world/world.h"

#include <cmath>

// Draws the visible material faces through the shared vertex builder. drawmatsurfaces fetches the
// sorted list, saves the fog colour and then either fills and outlines the faces for the material
// view or runs drawnormalpass, where a matpass mirrors the GL state so that only changes are
// issued. A set-up function readies each new run, matpass::draw appends quads and flushmat sends
// them off. Pending quads take the state in force when they are sent, so a flush must come before
// a state change. The water and lava set-ups write the fall variables that renderwaterfall reads,
// so they must run before it.
bool (*glareonhook)() = nullptr;

namespace
{
// Indexed by orient: orient >> 1 is the axis, and an odd orient is the side facing up that axis.
const vec3 orientnormals[6] = { vec3(-1, 0, 0), vec3(1, 0, 0), vec3(0, -1, 0), vec3(0, 1, 0), vec3(0, 0, -1), vec3(0, 0, 1) };

// Shaders found once are kept; one not found is looked up again next time.
struct matshader
{
    const char *name;
    shaderdef *s;
};
// The order must match the SH_ names below, which index this table.
matshader matshaders[] = {
    { "glass", nullptr }, { "lava", nullptr }, { "lavaglare", nullptr },
    { "waterfallenv", nullptr }, { "waterfallrefract", nullptr }, { "waterfallenvrefract", nullptr },
};
enum { SH_GLASS = 0, SH_LAVA, SH_LAVAGLARE, SH_FALLENV, SH_FALLREFRACT, SH_FALLENVREFRACT };

shaderdef *matshaderof(int which)
{
    matshader &m = matshaders[which];
    if(!m.s || !m.s->detail) m.s = findshader(m.name);
    return m.s;
}

// Binds a shader on a shader path; the fixed pipeline binds nothing.
void bindmatshader(shaderdef *s)
{
    if(renderpath == RENDER_FIXED || !s || !s->detail) return;
    useshader(s);
}

// What the fall quads read.
float fallwave = 0, fallscroll = 0, fallxscale = 1, fallyscale = 1;

float waveoffset(double period)
{
    if(!vertwater) return -1.1f;
    double f = gamemillis / period / (2 * M_PI);
    float t = float(f - floor(f)) - 0.5f;
    return 0.4f * t * (8 - 16 * fabsf(t)) - 1.1f;
}

void beginquads()
{
    // A batch is begun only while the builder is empty. The callers declare their vertex format at
    // the same moment, so faces of another format need a flush first.
    if(!vertexbuilder.data.count) beginvertices(GL_QUADS);
}

void putfloats(const float *v, int n) { vertexbuilder.data.put(reinterpret_cast<const uchar *>(v), int(n * sizeof(float))); }

// The four corners of a face moved offset into its volume, in emission order.
void facecorners(const matsurface &m, float f, vec3 out[4])
{
    // csize runs along z on the x sides, along x on the y sides and along y on tops and bottoms;
    // rsize takes the other axis of the face. A positive f moves into the volume: an orient 1 face
    // at x 64 lies at 63.9 with 0.1, and at 64.1 with -0.1.
    float x = float(m.o.x), y = float(m.o.y), z = float(m.o.z), c = m.csize, r = m.rsize;
    switch(m.orient)
    {
        case 0: out[0] = vec3(x + f, y + r, z + c); out[1] = vec3(x + f, y + r, z); out[2] = vec3(x + f, y, z); out[3] = vec3(x + f, y, z + c); break;
        case 1: out[0] = vec3(x - f, y + r, z + c); out[1] = vec3(x - f, y, z + c); out[2] = vec3(x - f, y, z); out[3] = vec3(x - f, y + r, z); break;
        case 2: out[0] = vec3(x + c, y + f, z + r); out[1] = vec3(x, y + f, z + r); out[2] = vec3(x, y + f, z); out[3] = vec3(x + c, y + f, z); break;
        case 3: out[0] = vec3(x, y - f, z); out[1] = vec3(x, y - f, z + r); out[2] = vec3(x + c, y - f, z + r); out[3] = vec3(x + c, y - f, z); break;
        case 4: out[0] = vec3(x, y, z + f); out[1] = vec3(x, y + c, z + f); out[2] = vec3(x + r, y + c, z + f); out[3] = vec3(x + r, y, z + f); break;
        default: out[0] = vec3(x, y, z - f); out[1] = vec3(x + r, y, z - f); out[2] = vec3(x + r, y + c, z - f); out[3] = vec3(x, y + c, z - f); break;
    }
}

int flushmat()
{
    int n = drawvertices();
    extraverts += n;
    return n;
}

vec3 camerapos() { return viewcamera ? viewcamera->position : vec3(0, 0, 0); }
}

void drawmatface(const matsurface &m, float offset)
{
    if(!vertexbuilder.data.count)
    {
        defvertexattrib(VATTRIB_POSITION, 3, GL_FLOAT);
        beginquads();
    }
    vec3 v[4];
    facecorners(m, offset, v);
    for(const vec3 &p : v) putfloats(&p.x, 3);
}

void drawglassface(const matsurface &m, const vec3 *normal, float offset)
{
    if(!vertexbuilder.data.count)
    {
        defvertexattrib(VATTRIB_POSITION, 3, GL_FLOAT);
        if(normal) defvertexattrib(VATTRIB_NORMAL, 3, GL_FLOAT);
        defvertexattrib(VATTRIB_TEXCOORD0, 3, GL_FLOAT);
        beginquads();
    }
    vec3 v[4], cam = camerapos();
    facecorners(m, offset, v);
    int D = m.orient >> 1;
    for(const vec3 &p : v)
    {
        putfloats(&p.x, 3);
        if(normal) putfloats(&normal->x, 3);
        // The line from the camera to the corner, mirrored in the face by negating its part along
        // the normal: (10, 2, -3) on an x side becomes (-10, 2, -3). As a cube map coordinate it
        // needs no unit length.
        vec3 r(p.x - cam.x, p.y - cam.y, p.z - cam.z);
        r[D] = -r[D];
        putfloats(&r.x, 3);
    }
}

void renderwaterfall(const matsurface &m, const vec3 *normal, float offset)
{
    if(m.orient >= 4) return;
    if(!vertexbuilder.data.count)
    {
        defvertexattrib(VATTRIB_POSITION, 3, GL_FLOAT);
        if(normal) defvertexattrib(VATTRIB_NORMAL, 3, GL_FLOAT);
        defvertexattrib(VATTRIB_TEXCOORD0, 2, GL_FLOAT);
        beginquads();
    }
    matsurface f = m;
    // the bottom edge reaches into the liquid below; the top meets the wave
    float bottom = m.fallflags & 1 ? -1.5f : 0.0f;
    float height = m.orient < 2 ? m.csize : m.rsize;
    float top = m.fallflags & 2 ? fallwave : 0.0f;
    vec3 v[4];
    facecorners(f, offset, v);
    float z0 = float(m.o.z);
    for(vec3 &p : v)
    {
        // With the foot at 64, a height of 32, both fall flags set and a fallwave of -0.9, the
        // corners land at 95.1 and 62.5.
        p.z = p.z > z0 ? z0 + height + top : z0 + bottom;
        float h = m.orient < 2 ? p.y : p.x;
        // Coordinates come from the world position, so neighbouring faces share one unbroken
        // image; as fallscroll grows the image moves down.
        float tc[2] = { h * fallxscale, (p.z + fallscroll) * fallyscale };
        putfloats(&p.x, 3);
        if(normal) putfloats(&normal->x, 3);
        putfloats(tc, 2);
    }
}

namespace
{
enum { TARGET_NONE = 0, TARGET_2D, TARGET_CUBE };
enum { COMBINE_NONE = 0, COMBINE_GLASS, COMBINE_LAVA };

// The state of one normal pass.
struct matpass
{
    // The starting values must match the GL state on entry: 2D texturing and depth writes on,
    // blending off. A material of -1 matches no surface, so the first one goes through its set-up.
    int material = -1, orient = -1, lastfall = -1;
    int target = TARGET_2D;
    bool depthwrite = true, blend = false, cameraset = false, blackfog = false, firstfall = true;
    int combine = COMBINE_NONE;
    ushort envmap = 0;
    float savedfog[4];
    uchar watercolour[3], fallcolour[3];

    // Like the other setters here it does not flush; the caller has to do so before changing
    // anything.
    void settarget(int t)
    {
        if(t == target) return;
        if(target == TARGET_2D) glDisable(GL_TEXTURE_2D);
        else if(target == TARGET_CUBE) glDisable(GL_TEXTURE_CUBE_MAP_ARB);
        if(t == TARGET_2D) glEnable(GL_TEXTURE_2D);
        else if(t == TARGET_CUBE) glEnable(GL_TEXTURE_CUBE_MAP_ARB);
        target = t;
    }
    void setdepthwrite(bool on)
    {
        if(on != depthwrite) glDepthMask(on ? GL_TRUE : GL_FALSE);
        depthwrite = on;
    }
    void setblend(bool on)
    {
        if(on != blend)
        {
            if(on) glEnable(GL_BLEND);
            else glDisable(GL_BLEND);
        }
        blend = on;
    }
    void resetcombine()
    {
        if(combine == COMBINE_NONE) return;
        defaulttexunit(0);
        combine = COMBINE_NONE;
    }
    void setcamera()
    {
        if(cameraset || renderpath == RENDER_FIXED) return;
        vec3 cam = camerapos();
        setglobalparam("camera", SHPARAM_VERTEX, 0, cam.x, cam.y, cam.z, 0);
        cameraset = true;
    }
    // Black fog goes with the blend that scales the background by one minus the source colour: a
    // face lost in fog turns black, adds nothing and leaves the background as it is.
    void setfog(bool black)
    {
        if(black == blackfog) return;
        static const float zero[4] = { 0, 0, 0, 1 };
        glFogfv(GL_FOG_COLOR, black ? zero : savedfog);
        blackfog = black;
    }

    // Each set-up returns false when the surface is passed over; fog is the
    // fog mode the set-up wants (-1: unchanged).
    bool setupwater(const matsurface &m, int &fog);
    bool setuplava(const matsurface &m, int &fog);
    void setupglass(const matsurface &m, int &fog);
    void draw(const matsurface &m);
};

bool matpass::setupwater(const matsurface &m, int &fog)
{
    slot &s = materialslotat(m.material, false);
    // Checked before the flush, so that a surface passed over leaves both the state and the
    // pending quads untouched.
    if(!s.loaded || s.textures.length() < 2 || !s.textures[1].texture) return false;
    flushmat();
    gltexture *t1 = s.textures[1].texture;
    glBindTexture(GL_TEXTURE_2D, t1->id);
    float scale = s.variants ? s.variants->scale : 1;
    fallwave = waveoffset(renderpath != RENDER_FIXED ? 600 : 300);
    fallscroll = gamemillis * 16 / 1000.0f;
    fallxscale = 8.0f / (t1->xs * scale);
    // At scale 1 a texture 512 high repeats every 64 units, and the scroll above moves it 16 units
    // a second.
    fallyscale = 8.0f / (t1->ys * scale);
    memcpy(watercolour, getwatercolour(m.material), 3);
    memcpy(fallcolour, getwaterfallcolour(m.material), 3);
    // A black fall colour counts as none set, and the water's own colour takes its place.
    if(!fallcolour[0] && !fallcolour[1] && !fallcolour[2]) memcpy(fallcolour, watercolour, 3);
    int wfog = getwaterfog(m.material);
    resetcombine();
    bool envs = glcaps.cubemaps && waterfallenv;
    bool views = inreflection || inrefraction;
    glColor3ubv(fallcolour);
    // With no fog and no cube map to reflect, the fall is a plain opaque face. The fixed path ends
    // here or in the next case whatever its settings, so the last case may rely on shaders and the
    // higher texture units.
    if(!wfog && (renderpath == RENDER_FIXED || !envs))
    {
        if(renderpath != RENDER_FIXED) bindmatshader(foggednotextureshader);
        setblend(false);
        setdepthwrite(true);
        settarget(TARGET_NONE);
        fog = 0;
    }
    else if(wfog && (renderpath == RENDER_FIXED || ((!waterfallrefract || views) && !envs)))
    {
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
        bindmatshader(foggedshader);
        setblend(true);
        setdepthwrite(false);
        settarget(TARGET_2D);
        fog = 1;
    }
    else
    {
        setcamera();
        if(wfog && waterfallrefract && !views)
        {
            bindmatshader(matshaderof(envs ? SH_FALLENVREFRACT : SH_FALLREFRACT));
            setblend(false);
            setdepthwrite(true);
        }
        else
        {
            // Reached only with envs set: without it the cases above have already taken the
            // surface.
            bindmatshader(matshaderof(SH_FALLENV));
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            setblend(wfog != 0);
            setdepthwrite(!wfog);
        }
        if(m.material != lastfall)
        {
            gltexture *t4 = s.textures.length() > 4 && s.textures[4].texture ? s.textures[4].texture : notexture;
            gltexture *t5 = s.textures.length() > 5 && s.textures[5].texture ? s.textures[5].texture : notexture;
            float h5 = t5 ? float(t5->ys) : 1;
            // Scrolls at the pace of fallscroll, 16 units a second, but measured in repeats of
            // texture 5, whose height may differ from that of texture 1.
            setdirectparam("dudvoffset", SHPARAM_PIXEL, 1, 0, 8.0f / (h5 * scale) * 16 * gamemillis / 1000.0f, 0, 0);
            glActiveTextureARB_(GL_TEXTURE1_ARB);
            glBindTexture(GL_TEXTURE_2D, t4 ? t4->id : 0);
            glActiveTextureARB_(GL_TEXTURE2_ARB);
            glBindTexture(GL_TEXTURE_2D, t5 ? t5->id : 0);
            if(envs)
            {
                glActiveTextureARB_(GL_TEXTURE3_ARB);
                glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, slotenvmaptex(s));
            }
            // The refraction set-up is made at most once in a pass, for the first fall that gets
            // here; in the other cases the active unit is put back to 0 directly.
            if(waterfallrefract && firstfall && !(inreflection && inrefraction)) setupwaterfallrefract(4, 0);
            else glActiveTextureARB_(GL_TEXTURE0_ARB);
            firstfall = false;
            lastfall = m.material;
        }
        settarget(TARGET_2D);
        fog = 0;
    }
    return true;
}

bool matpass::setuplava(const matsurface &m, int &fog)
{
    slot &s = materialslotat(m.material, false);
    if(!s.loaded) return false;
    // Tops use the slot's first texture and sides the second. For sides the test below therefore
    // also covers the later use of textures[1].
    int index = m.orient == 5 ? 0 : 1;
    if(s.textures.length() <= index || !s.textures[index].texture) return false;
    flushmat();
    glBindTexture(GL_TEXTURE_2D, s.textures[index].texture->id);
    if(m.orient != 5)
    {
        float scale = s.variants ? s.variants->scale : 1;
        gltexture *t1 = s.textures[1].texture;
        fallwave = waveoffset(2000);
        fallscroll = gamemillis * 16 / 3000.0f;
        fallxscale = 8.0f / (t1->xs * scale);
        fallyscale = 8.0f / (t1->ys * scale);
    }
    fog = -1;
    if(m.material != material)
    {
        setdepthwrite(true);
        setblend(false);
        // p is a triangle wave over 2 seconds, 0 at the ends and 1 in the middle. At 500 ms x is
        // 0.25, p is 0.5 and d is 0.75; d stays between 0.5 and 1, or on shader paths between
        // 0.625 and 0.7 while the glare hook answers true.
        float x = gamemillis / 2000.0f, p = 1 - 2 * fabsf(x - floorf(x) - 0.5f), d;
        if(renderpath == RENDER_FIXED)
        {
            if(combine != COMBINE_LAVA)
            {
                configtexunit(0, "C * T x 2", nullptr);
                combine = COMBINE_LAVA;
            }
            d = p * 0.5f + 0.5f;
        }
        else d = glareonhook && glareonhook() ? p * 0.075f + 0.625f : p * 0.5f + 0.5f;
        glColor3f(d, d, d);
        bindmatshader(matshaderof(glarepass ? SH_LAVAGLARE : SH_LAVA));
        fog = 0;
    }
    settarget(TARGET_2D);
    return true;
}

void matpass::setupglass(const matsurface &m, int &fog)
{
    bool env = m.envmap && glassenv;
    fog = -1;
    if(env)
    {
        flushmat();
        settarget(TARGET_CUBE);
        if(m.envmap != envmap)
        {
            glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, envmaptex(m.envmap));
            setcamera();
            envmap = m.envmap;
        }
    }
    else flushmat();
    if(m.material == material) return;
    setblend(true);
    setdepthwrite(false);
    const uchar *c = getglasscolour(m.material);
    if(env)
    {
        if(renderpath != RENDER_FIXED)
        {
            resetcombine();
            // The background is multiplied by the alpha that the shader puts out, and the shader's
            // colour is added in full.
            glBlendFunc(GL_ONE, GL_SRC_ALPHA);
            glColor3ubv(c);
            bindmatshader(matshaderof(SH_GLASS));
        }
        else
        {
            if(combine != COMBINE_GLASS)
            {
                settexunitcolor(0, 0.8f, 0.8f, 0.8f, 0.8f);
                configtexunit(0, "T , C @ Ka", "= Ca");
                combine = COMBINE_GLASS;
            }
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glColor4f(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 0.25f);
            fog = 0;
        }
    }
    else
    {
        resetcombine();
        settarget(TARGET_NONE);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // 15 percent glass colour over 85 percent background. drawmatface sends positions only, so
        // texturing is off.
        glColor4f(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 0.15f);
        bindmatshader(foggednotextureshader);
        fog = 0;
    }
}

void matpass::draw(const matsurface &m)
{
    int kind = m.material & MATF_VOLUME;
    const float offset = 0.1f;
    if(kind == MAT_LAVA)
    {
        if(m.orient == 5)
        {
            slot &s = materialslotat(m.material, false);
            if(s.textures.length() > 0 && s.textures[0].texture) renderlava(m, *s.textures[0].texture, s.variants ? s.variants->scale : 1);
        }
        else renderwaterfall(m, nullptr, offset);
    }
    else if(kind == MAT_GLASS)
    {
        // The same test as in setupglass, so that the vertices carry a cube map coordinate when
        // that set-up has chosen the cube map.
        if(m.envmap && glassenv) drawglassface(m, renderpath != RENDER_FIXED ? &orientnormals[m.orient] : nullptr, offset);
        else drawmatface(m, offset);
    }
    else if(kind == MAT_WATER)
    {
        bool withnormal = renderpath != RENDER_FIXED && glcaps.cubemaps && waterfallenv;
        renderwaterfall(m, withnormal ? &orientnormals[m.orient] : nullptr, offset);
    }
}

void drawnormalpass(const growarray<const matsurface *> &list, matpass &p)
{
    for(const matsurface *sp : list)
    {
        const matsurface &m = *sp;
        int kind = m.material & MATF_VOLUME;
        // Same state as the last surface set up: the face joins the batch. Glass with another
        // environment map is kept out, as its quads need a different cube map.
        if(m.material == p.material && m.orient == p.orient &&
           !(kind == MAT_GLASS && p.envmap && m.envmap != p.envmap))
        {
            p.draw(m);
            continue;
        }
        int fog = -1;
        switch(kind)
        {
            case MAT_WATER:
                if(m.orient == 5) continue;
                // Another side of the same water changes only corners and normals, which travel
                // with the vertices, so the batch goes on.
                if(m.material == p.material)
                {
                    p.orient = m.orient;
                    p.draw(m);
                    continue;
                }
                if(!p.setupwater(m, fog)) continue;
                break;
            case MAT_LAVA:
                // Lava sides share one texture and can share a batch; a top uses another and needs
                // the set-up.
                if(m.material == p.material && m.orient != 5 && p.orient != 5)
                {
                    p.orient = m.orient;
                    p.draw(m);
                    continue;
                }
                if(!p.setuplava(m, fog)) continue;
                break;
            case MAT_GLASS:
                if(m.material == p.material && (!(m.envmap && glassenv) || (m.envmap == p.envmap && p.target == TARGET_CUBE)))
                {
                    p.orient = m.orient;
                    p.draw(m);
                    continue;
                }
                p.setupglass(m, fog);
                break;
            default: continue;
        }
        // Recorded only after a set-up has gone through, so that a surface passed over does not
        // pose as the current state.
        p.material = m.material;
        p.orient = m.orient;
        // Comes after the set-up's flush and before the first new quad, so that the earlier faces
        // were drawn with their own fog.
        if(fog >= 0) p.setfog(fog != 0);
        p.draw(m);
    }
    // The last batch must go out before the state is put back.
    flushmat();
    p.setdepthwrite(true);
    p.setblend(false);
    p.resetcombine();
    p.setfog(false);
}

// The editor's fill colours multiply what lies behind by one minus the
// colour; the outline colours are drawn as they are.
bool editcolour(int material, bool outline, uchar out[3])
{
    static const struct { int kind; uchar fill[3], line[3]; } colours[] = {
        { MAT_WATER, { 255, 128, 0 }, { 0, 0, 85 } }, { MAT_LAVA, { 0, 128, 255 }, { 85, 40, 0 } },
        { MAT_GLASS, { 255, 0, 0 }, { 0, 85, 85 } }, { MAT_NOCLIP, { 255, 0, 255 }, { 0, 85, 0 } },
        { MAT_CLIP, { 0, 255, 255 }, { 85, 0, 0 } }, { MAT_GAMECLIP, { 0, 0, 255 }, { 85, 85, 0 } },
        { MAT_DEATH, { 192, 192, 192 }, { 40, 40, 40 } }, { MAT_ALPHA, { 0, 255, 0 }, { 85, 0, 85 } },
    };
    // Variants of a kind share its colours. For water the fill 255, 128, 0 takes all the red, half
    // the green and no blue from the background, which leaves a blue tint.
    int kind = material & ~MATF_VARIANT;
    for(const auto &c : colours)
        if(c.kind == kind)
        {
            memcpy(out, outline ? c.line : c.fill, 3);
            return true;
        }
    return false;
}

void drawmatfill(const growarray<const matsurface *> &list, const float savedfog[4])
{
    glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
    glEnable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    bindmatshader(foggednotextureshader);
    static const float black[4] = { 0, 0, 0, 1 };
    // Under this blend a face faded to black by fog keeps the background whole.
    glFogfv(GL_FOG_COLOR, black);
    int last = -1;
    bool drawn = false;
    for(const matsurface *m : list)
    {
        if(m->material != last)
        {
            flushmat();
            uchar c[3];
            drawn = editcolour(m->material, false, c);
            if(drawn) glColor3ubv(c);
            last = m->material;
        }
        if(drawn) drawmatface(*m, -0.1f);
    }
    flushmat();
    glDisable(GL_BLEND);
    glFogfv(GL_FOG_COLOR, savedfog);
}
}

void drawmatoutlines(const growarray<const matsurface *> &list)
{
    if(renderpath != RENDER_FIXED && foggednotextureshader) useshader(foggednotextureshader);
    // The outlines lie in the same planes as the fills, so lines get a depth bias to keep the two
    // from fighting.
    pushdepthbias(GL_POLYGON_OFFSET_LINE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    int last = -1;
    for(int i = list.length() - 1; i >= 0; i--)
    {
        const matsurface &m = *list[i];
        if(m.material != last)
        {
            flushmat();
            uchar c[3];
            if(editcolour(m.material, true, c)) glColor3ubv(c);
            last = m.material;
        }
        drawmatface(m, -0.1f);
    }
    flushmat();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    popdepthbias(GL_POLYGON_OFFSET_LINE);
}

void drawmatsurfaces()
{
    notepass("drawmatsurfaces");
    growarray<const matsurface *> list;
    sortmatsurfaces(list);
    if(list.empty()) return;
    glDisable(GL_CULL_FACE);
    resetvertexbuilder();
    matpass p;
    // Read before either way is taken, since both put the fog colour back from it.
    glGetFloatv(GL_FOG_COLOR, p.savedfog);
    if(materialviewshown() && !drawingminimap)
    {
        drawmatfill(list, p.savedfog);
        drawmatoutlines(list);
        glEnable(GL_TEXTURE_2D);
    }
    else
    {
        drawnormalpass(list, p);
        // the 2D target enabled again, the cube-map target off
        p.settarget(TARGET_2D);
    }
    disablevertexattribs();
    glEnable(GL_CULL_FACE);
}
