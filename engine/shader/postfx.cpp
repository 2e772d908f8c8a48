// Full-screen post effects: the script-built list of passes, the pool of
// intermediate rectangle textures they render into, the separable blur
// kernel and shaders, and parameters sent straight to the bound shader.
#include "engine/shader/shaderimpl.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"

#include <algorithm>
#include <cmath>

// Builds and runs a chain of full-screen passes over the finished frame. Script commands append
// passes to a list; drawing copies the screen into a rectangle texture at binding 0, then lets
// each pass read textures by binding and leave its result at a binding for later passes, the last
// one drawing to the screen. Textures come from a pool keyed by scale, and a pass frees the
// bindings it no longer needs so that the pool can reuse them. The direct parameter functions
// write a global slot and upload it at once, so the shader must be bound before they are called;
// the blur setup relies on them too.
growarray<postfxpass> postfxpasses;

namespace
{
// One pooled texture, sized to the screen shifted right by scale. While in use, binding holds the
// number under which passes read it.
struct postfxtex
{
    GLuint id;
    int scale, binding; // binding -1 while free
};
growarray<postfxtex> postfxtexs;
// The screen size the pool was made for; 0 makes the next draw record the size afresh.
int postfxw = 0, postfxh = 0;
GLuint postfxfb = 0;
}

// Adds a pass to the end of the chain and returns false when rectangle textures are missing or the
// shader is unknown. params must point to four floats. outputbind and outputscale are stored
// unchecked, so callers keep them in range.
bool appendpostfxpass(const char *name, int outputbind, int outputscale, uint inputs, uint freeinputs, const float *params)
{
    if(!glcaps.texrect || !name || !name[0]) return false;
    shaderdef *s = lookupshader(name);
    if(!s)
    {
        consoleprint(CON_ERROR, "no such postfx shader: %s", name);
        return false;
    }
    // Resolved now rather than while drawing. A shader that still has no detail is appended all
    // the same, and drawpostfx skips it.
    if(!s->detail) resolvedetailshader(s, true, true);
    s->used = 1;
    postfxpass &p = postfxpasses.add();
    p.shader = s;
    memcpy(p.params, params, sizeof(p.params));
    p.inputs = inputs;
    p.freeinputs = freeinputs;
    p.outputbind = outputbind;
    p.outputscale = outputscale;
    return true;
}

// Empties the pool, which also invalidates every index into it. The framebuffer object does not
// depend on the screen size, so it survives unless full is set.
void cleanuppostfx(bool full)
{
    for(postfxtex &t : postfxtexs) if(t.id) glDeleteTextures(1, &t.id);
    postfxtexs.setsize(0);
    postfxw = postfxh = 0;
    if(full && postfxfb)
    {
        if(glDeleteFramebuffersEXT_) glDeleteFramebuffersEXT_(1, &postfxfb);
        postfxfb = 0;
    }
}

static void clearpostfx()
{
    postfxpasses.setsize(0);
    cleanuppostfx(false);
}
SCRIPTCOMMAND("clearpostfx", "", clearpostfx);

// Reads the inputs text: digits name bindings, "-" starts the bindings to
// free after the pass as well (the default), "+" ends that.
void parsepostfxinputs(const char *text, uint &inputs, uint &freeinputs)
{
    // Empty text means binding 0 is read and then freed. For "0+1" the loop gives inputs 3 and
    // freeinputs 1: both bindings are read, but 1 stays available to later passes.
    inputs = freeinputs = text[0] ? 0 : 1;
    bool freemode = true;
    for(const char *c = text; *c; c++)
    {
        if(*c >= '0' && *c <= '9')
        {
            inputs |= 1u << (*c - '0');
            if(freemode) freeinputs |= 1u << (*c - '0');
        }
        else if(*c == '+') freemode = false;
        else if(*c == '-') freemode = true;
    }
    inputs &= (1u << NUMPOSTFXBINDS) - 1;
    freeinputs &= (1u << NUMPOSTFXBINDS) - 1;
}

static void addpostfx(const char *name, int *bind, int *scale, const char *inputtext, float *x, float *y, float *z, float *w)
{
    uint inputs = 0, freeinputs = 0;
    parsepostfxinputs(inputtext, inputs, freeinputs);
    const float params[4] = { *x, *y, *z, *w };
    // The clamp keeps the output binding a valid index into the table of bindings, and a negative
    // scale would be an invalid shift count.
    appendpostfxpass(name, clampvalue(*bind, 0, NUMPOSTFXBINDS - 1), std::max(*scale, 0), inputs, freeinputs, params);
}
SCRIPTCOMMAND("addpostfx", "siisffff", addpostfx);

// Replaces the whole chain with one full-size pass that reads and frees binding 0. An empty name
// just clears the chain.
static void setpostfx(const char *name, float *x, float *y, float *z, float *w)
{
    clearpostfx();
    const float params[4] = { *x, *y, *z, *w };
    if(name[0]) appendpostfxpass(name, 0, 0, 1, 1, params);
}
SCRIPTCOMMAND("setpostfx", "sffff", setpostfx);

// Reuses a free texture of exactly this scale, else creates one. The caller has to set binding to
// claim it, otherwise the next call may return the same entry. A newly made texture is left bound
// on the active unit.
int getpostfxtexture(int scale)
{
    for(int i = 0; i < postfxtexs.length(); i++)
        if(postfxtexs[i].scale == scale && postfxtexs[i].binding < 0) return i;
    postfxtex &t = postfxtexs.add();
    t.scale = scale;
    t.binding = -1;
    // At scale 2 a 1280 x 720 screen gives 320 x 180; the lower bound of 1 keeps a large scale
    // from producing an empty texture.
    int w = std::max(screenw() >> scale, 1), h = std::max(screenh() >> scale, 1);
    GLint limit = 0;
    glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB, &limit);
    if(limit > 0) { w = std::min(w, int(limit)); h = std::min(h, int(limit)); }
    glGenTextures(1, &t.id);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, t.id);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    return postfxtexs.length() - 1;
}

// Fills the centre tap and radius side taps, each side tap standing for two neighbouring pixels. A
// radius outside 1..7 leaves both arrays untouched.
void blurkernel(int radius, float sigma, float weights[8], float offsets[8])
{
    if(radius < 1 || radius > MAXBLURRADIUS) return;
    float s = 2.0f * radius * sigma;
    weights[0] = 1.0f / s;
    offsets[0] = 0;
    float total = 1.0f / s;
    for(int i = 0; i < radius; i++)
    {
        float a = expf(-float(2 * i) * float(2 * i) / (2 * s * s)) / s, b = expf(-float(2 * i + 1) * float(2 * i + 1) / (2 * s * s)) / s;
        weights[i + 1] = a + b;
        // Bilinear filtering reads two pixels in one fetch when the sample lies between them in
        // proportion to their weights. With radius 1 and sigma 0.5, s is 1, a is 1 and b about
        // 0.607, so the offset is about 1.378.
        offsets[i + 1] = 2 * i + 1 + b / (a + b);
        total += 2 * (a + b);
    }
    // Side taps count twice in the total because they are sampled on both sides of the centre. In
    // the same example the weights become about 0.237 and 0.381, and 0.237 + 2 * 0.381 is 1.
    for(int i = 0; i <= radius; i++) weights[i] /= total;
    // useblurshader uploads all eight entries whatever the radius, so the unused ones must be
    // zero.
    for(int i = radius + 1; i < 8; i++) weights[i] = offsets[i] = 0;
}

// Finds the active uniform at the mirror's location and takes over its type, which senduniform
// needs to choose the upload call.
static void setmirrorformat(shaderdef *s, shaderparam &m)
{
    eachactiveuniform(s->program, [&](const char *name, GLint, GLenum type) {
        if(glGetUniformLocation(s->program, name) != m.location) return false;
        m.format = type;
        return true;
    });
}

// Sends the slot to the bound shader now: a GLSL shader through its mirror
// of the slot (looked up once), an ARB program as an environment parameter.
static void senddirect(globalparam &p, int kind, int index)
{
    p.direct = 1;
    shaderdef *s = curshader;
    if(s && s->isglsl())
    {
        if(index >= MAXMIRROREDPARAMS || !s->program) return;
        if(!s->vertexmirrormap)
        {
            // Both maps share this block, the pixel half starting 16 bytes in, so only the vertex
            // pointer may be freed. The value -1 marks a slot not looked up yet.
            s->vertexmirrormap = static_cast<signed char *>(checkedalloc(2 * MAXMIRROREDPARAMS));
            s->pixelmirrormap = s->vertexmirrormap + MAXMIRROREDPARAMS;
            memset(s->vertexmirrormap, -1, 2 * MAXMIRROREDPARAMS);
        }
        signed char *map = kind == SHPARAM_VERTEX ? s->vertexmirrormap : s->pixelmirrormap;
        if(map[index] == -1)
        {
            int before = s->mirrors.length();
            mapglobalparamuniform(s, kind, index, true);
            // A mirror made here, before the shader's first flush, learns its type now.
            if(map[index] >= before) setmirrorformat(s, s->mirrors[map[index]]);
        }
        if(map[index] < 0) return;
        shaderparam &m = s->mirrors[map[index]];
        // The comparison is made per shader, since a GLSL uniform keeps its value in its own
        // program.
        if(!memcmp(m.cached, p.values, sizeof(m.cached))) return;
        memcpy(m.cached, p.values, sizeof(m.cached));
        senduniform(m, p.values);
    }
    else if(p.state == GLOBAL_CHANGED && pathusesasm() && glProgramEnvParameter4fvARB_)
    {
        // ARB environment parameters are shared by all programs of a target, so one upload serves
        // later programs too and the slot can be marked as sent.
        glProgramEnvParameter4fvARB_(kind == SHPARAM_VERTEX ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB, GLuint(index), p.values);
        glstatecalls++;
        p.state = GLOBAL_SENT;
    }
}

// Stores the value in the global table first, because senddirect uploads from there. Any kind
// other than vertex means pixel, and index must lie within the table.
void setdirectparam(const char *name, int kind, int index, float x, float y, float z, float w)
{
    setglobalparam(name, kind, index, x, y, z, w);
    senddirect((kind == SHPARAM_VERTEX ? vertexparams : pixelparams)[index], kind == SHPARAM_VERTEX ? SHPARAM_VERTEX : SHPARAM_PIXEL, index);
}

void setdirectparamv(const char *name, int kind, int index, const float *v)
{
    setglobalparamv(name, kind, index, v);
    senddirect((kind == SHPARAM_VERTEX ? vertexparams : pixelparams)[index], kind == SHPARAM_VERTEX ? SHPARAM_VERTEX : SHPARAM_PIXEL, index);
}

void useblurshader(int axis, int size, int radius, const float weights[8], const float offsets[8], uint target)
{
    if(radius < 1 || radius > MAXBLURRADIUS) return;
    static shaderdef *cache[2][MAXBLURRADIUS][2];
    bool rect = target == GL_TEXTURE_RECTANGLE_ARB;
    shaderdef *&s = cache[rect ? 1 : 0][radius - 1][axis ? 1 : 0];
    if(!s)
    {
        // Radius 3 along y on a rectangle target gives "blury3rect". A shader without a detail is
        // not cached, so the next call looks it up again.
        deftextbuf(name, "blur%c%d%s", axis ? 'y' : 'x', radius, rect ? "rect" : "");
        s = lookupshader(name);
        if(s && !s->detail) s = nullptr;
    }
    if(s && renderpath != RENDER_FIXED)
    {
        bindshader(s->detail);
        flushshaderparams(s->detail, nullptr);
    }
    setdirectparamv("weights", SHPARAM_PIXEL, 0, weights);
    setdirectparamv("weights2", SHPARAM_PIXEL, 2, weights + 4);
    // Offsets are in pixels; dividing by size turns them into fractions of the texture, while a
    // size of 1 leaves them in pixels.
    float sz = float(std::max(size, 1));
    if(axis)
        setdirectparam("offsets", SHPARAM_VERTEX, 1, offsets[0] / sz, offsets[1] / sz, (offsets[2] - offsets[1]) / sz, (offsets[3] - offsets[2]) / sz);
    else
        setdirectparam("offsets", SHPARAM_VERTEX, 1, offsets[1] / sz, offsets[0] / sz, (offsets[2] - offsets[1]) / sz, (offsets[3] - offsets[2]) / sz);
    static const char *const tapnames[4] = { "offset4", "offset5", "offset6", "offset7" };
    for(int k = 4; k < 8; k++)
    {
        // Taps 4 to 7 go to pixel slots 3 to 6, clear of the weights in slots 0 and 2.
        if(axis) setdirectparam(tapnames[k - 4], SHPARAM_PIXEL, k - 1, offsets[0] / sz, offsets[k] / sz, 0, 0);
        else setdirectparam(tapnames[k - 4], SHPARAM_PIXEL, k - 1, offsets[k] / sz, offsets[0] / sz, 0, 0);
    }
}

static void releasebinding(int binds[NUMPOSTFXBINDS], int b)
{
    if(binds[b] >= 0) postfxtexs[binds[b]].binding = -1;
    binds[b] = -1;
}

void drawpostfx()
{
    if(postfxpasses.empty() || renderpath == RENDER_FIXED) return;
    int w = screenw(), h = screenh();
    if(w != postfxw || h != postfxh)
    {
        cleanuppostfx(false);
        postfxw = w;
        postfxh = h;
    }
    int binds[NUMPOSTFXBINDS];
    for(int &b : binds) b = -1;
    // Nothing carries over between frames, so the whole pool starts out free.
    for(postfxtex &t : postfxtexs) t.binding = -1;

    binds[0] = getpostfxtexture(0);
    postfxtexs[binds[0]].binding = 0;
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, postfxtexs[binds[0]].id);
    // The frame has to be copied before the framebuffer object is bound below, since the copy
    // reads from the current framebuffer.
    glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, 0, 0, w, h);

    // A single pass goes straight to the screen. Without framebuffer objects, intermediate passes
    // draw on the screen too and are copied into their textures afterwards.
    bool usefb = glcaps.framebuffers && postfxpasses.length() > 1;
    if(usefb)
    {
        if(!postfxfb) glGenFramebuffersEXT_(1, &postfxfb);
        glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, postfxfb);
    }
    // Despite the slot's name, the value is in seconds. It is set before the loop so that each
    // pass's flush can pick it up.
    float t = gamemillis / 1000.0f;
    setglobalparam("millis", SHPARAM_VERTEX, 1, t, t, t, 0);

    for(int i = 0; i < postfxpasses.length(); i++)
    {
        postfxpass &p = postfxpasses[i];
        int tex = -1, outw = w, outh = h;
        if(i + 1 >= postfxpasses.length())
        {
            // Done before the skip below, so an unusable last shader cannot leave the framebuffer
            // object bound.
            if(usefb) glBindFramebufferEXT_(GL_FRAMEBUFFER_EXT, 0);
        }
        else
        {
            // Inputs are still claimed at this point, so the output is never a texture that this
            // pass reads.
            tex = getpostfxtexture(p.outputscale);
            if(usefb) glFramebufferTexture2DEXT_(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE_ARB, postfxtexs[tex].id, 0);
            outw = std::max(w >> postfxtexs[tex].scale, 1);
            outh = std::max(h >> postfxtexs[tex].scale, 1);
        }
        glViewport(0, 0, outw, outh);
        // A pass whose shader is unusable draws with no shader of its own: skipped.
        if(!p.shader || !p.shader->detail) continue;
        bindshader(p.shader->detail);
        flushshaderparams(p.shader->detail, nullptr);
        setdirectparamv("params", SHPARAM_VERTEX, 0, p.params);
        setdirectparamv("params", SHPARAM_PIXEL, 0, p.params);

        int unit = 0, extentw = outw, extenth = outh;
        for(int b = 0; b < NUMPOSTFXBINDS; b++)
        {
            // Units are handed out without gaps: inputs 0 and 3 land on units 0 and 1, and an
            // empty binding takes none.
            if(!(p.inputs & (1u << b)) || binds[b] < 0) continue;
            const postfxtex &in = postfxtexs[binds[b]];
            if(!unit)
            {
                // Rectangle textures are addressed in texels, so the quad's coordinates run to the
                // size of the first input. With no input they keep the output size.
                extentw = std::max(w >> in.scale, 1);
                extenth = std::max(h >> in.scale, 1);
            }
            else glActiveTextureARB_(GL_TEXTURE0_ARB + unit);
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, in.id);
            unit++;
        }
        if(unit) glActiveTextureARB_(GL_TEXTURE0_ARB);

        glBegin(GL_TRIANGLE_STRIP);
        glTexCoord2f(0, 0); glVertex2f(-1, -1);
        glTexCoord2f(extentw, 0); glVertex2f(1, -1);
        glTexCoord2f(0, extenth); glVertex2f(-1, 1);
        glTexCoord2f(extentw, extenth); glVertex2f(1, 1);
        glEnd();

        // Freed only after the draw, which lets the next pass render into these textures.
        for(int b = 0; b < NUMPOSTFXBINDS; b++) if(p.freeinputs & (1u << b)) releasebinding(binds, b);
        if(tex >= 0)
        {
            // Whatever still held the output binding returns to the pool first; overwriting the
            // entry directly would keep that texture claimed for the rest of the frame.
            releasebinding(binds, p.outputbind);
            binds[p.outputbind] = tex;
            postfxtexs[tex].binding = p.outputbind;
            if(!usefb)
            {
                glBindTexture(GL_TEXTURE_RECTANGLE_ARB, postfxtexs[tex].id);
                glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, 0, 0, outw, outh);
            }
        }
    }
}
