// GL capability detection: what the driver is, which extensions and entry
// points it offers, the workaround variables named after vendors, and the
// hardware defaults of other subsystems' settings. Runs once per process,
// before the saved configuration, so everything written here is a default
// that the user's configuration may still replace.
#include "engine/gl/gl.h"
#include "engine/gl/glcapsimpl.h"
#include "engine/script/script.h"
#include "engine/system/system.h"

#include <SDL/SDL.h>

#include <cstdio>

// Static storage starts every flag false, and resetdetection clears them again before the probes
// run. The probes only turn flags on, so a false flag means unsupported only once detectglcaps has
// finished.
glcapabilities glcaps;
int glstatecalls = 0;
// fetchgroup resolves every name through this pointer, so another loader can be put in place
// before detectglcaps runs. SDL's own loader needs the GL context to exist first.
void *(*glprocaddress)(const char *name) = SDL_GL_GetProcAddress;
bool (*glsltesthook)() = nullptr;

// The arguments are minimum, value and maximum. A minimum of 1 above a maximum of 0 leaves no
// legal value to set, the same pattern as the driver limits below; detection assigns such
// variables directly from C++.
INTVAR(renderpath, 1, 0, 0);
INTVAR(glversion, 1, 0, 0);
INTVAR(glslversion, 1, 0, 0);
// Neither resetdetection nor a probe writes this one or ati_oq_bug, so both come through detection
// with the value they had before it.
INTVARF(ati_skybox_bug, 0, 0, 1, IDF_PERSISTENT);
INTVAR(ati_oq_bug, 0, 0, 1);
INTVAR(ati_minmax_bug, 0, 0, 1);
INTVAR(ati_dph_bug, 0, 0, 1);
INTVAR(ati_line_bug, 0, 0, 1);
INTVAR(ati_cubemap_bug, 0, 0, 1);
INTVAR(ati_ubo_bug, 0, 0, 1);
INTVAR(nvidia_scissor_bug, 0, 0, 1);
INTVAR(intel_immediate_bug, 0, 0, 1);
INTVAR(intel_vertexarray_bug, 0, 0, 1);
INTVAR(apple_glsldepth_bug, 0, 0, 1);
INTVAR(apple_ff_bug, 0, 0, 1);
INTVAR(apple_vp_bug, 0, 0, 1);
INTVAR(sdl_backingstore_bug, -1, 0, 1);
INTVAR(avoidshaders, 1, 0, 0);
INTVAR(preferglsl, 1, 0, 0);
INTVAR(minimizetcusage, 1, 0, 0);
// Driver limits; read-only for scripts.
INTVARF(hwtexsize, 1, 0, 0, 0);
INTVARF(hwcubetexsize, 1, 0, 0, 0);
INTVARF(hwmaxaniso, 1, 0, 0, 0);
INTVAR(emulatefog, 1, 0, 0);
INTVAR(usevp2, 1, 0, 0);
INTVAR(usevp3, 1, 0, 0);
INTVAR(usetexrect, 1, 0, 0);
INTVAR(hasglsl, 1, 0, 0);
INTVAR(useubo, 1, 0, 0);
INTVAR(usebue, 1, 0, 0);
INTVAR(usetexcompress, 1, 0, 0);
// Detection leaves rtscissor and blurtile alone; of these three switches only rtsharefb is put
// back to 1 and then cleared for NVIDIA.
INTVAR(rtscissor, 0, 1, 1);
INTVAR(blurtile, 0, 1, 1);
INTVAR(rtsharefb, 0, 1, 1);
INTVAR(dbgexts, 0, 0, 1);

// The trailing underscore keeps these pointers apart from the functions glext.h declares under the
// plain names, and GLENTRY relies on it to derive the pointer from the name. A new entry point
// needs its definition here, its extern in the header and a place in a fetchgroup table.
PFNGLACTIVETEXTUREARBPROC glActiveTextureARB_ = nullptr;
PFNGLCLIENTACTIVETEXTUREARBPROC glClientActiveTextureARB_ = nullptr;
PFNGLMULTITEXCOORD2FARBPROC glMultiTexCoord2fARB_ = nullptr;
PFNGLMULTITEXCOORD3FARBPROC glMultiTexCoord3fARB_ = nullptr;
PFNGLMULTITEXCOORD4FARBPROC glMultiTexCoord4fARB_ = nullptr;
PFNGLGENBUFFERSARBPROC glGenBuffersARB_ = nullptr;
PFNGLBINDBUFFERARBPROC glBindBufferARB_ = nullptr;
PFNGLMAPBUFFERARBPROC glMapBufferARB_ = nullptr;
PFNGLUNMAPBUFFERARBPROC glUnmapBufferARB_ = nullptr;
PFNGLBUFFERDATAARBPROC glBufferDataARB_ = nullptr;
PFNGLBUFFERSUBDATAARBPROC glBufferSubDataARB_ = nullptr;
PFNGLDELETEBUFFERSARBPROC glDeleteBuffersARB_ = nullptr;
PFNGLGETBUFFERSUBDATAARBPROC glGetBufferSubDataARB_ = nullptr;
PFNGLDRAWRANGEELEMENTSEXTPROC glDrawRangeElementsEXT_ = nullptr;
PFNGLMULTIDRAWARRAYSEXTPROC glMultiDrawArraysEXT_ = nullptr;
PFNGLMULTIDRAWELEMENTSEXTPROC glMultiDrawElementsEXT_ = nullptr;
PFNGLBINDRENDERBUFFEREXTPROC glBindRenderbufferEXT_ = nullptr;
PFNGLDELETERENDERBUFFERSEXTPROC glDeleteRenderbuffersEXT_ = nullptr;
PFNGLGENRENDERBUFFERSEXTPROC glGenRenderbuffersEXT_ = nullptr;
PFNGLRENDERBUFFERSTORAGEEXTPROC glRenderbufferStorageEXT_ = nullptr;
PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC glCheckFramebufferStatusEXT_ = nullptr;
PFNGLBINDFRAMEBUFFEREXTPROC glBindFramebufferEXT_ = nullptr;
PFNGLDELETEFRAMEBUFFERSEXTPROC glDeleteFramebuffersEXT_ = nullptr;
PFNGLGENFRAMEBUFFERSEXTPROC glGenFramebuffersEXT_ = nullptr;
PFNGLFRAMEBUFFERTEXTURE2DEXTPROC glFramebufferTexture2DEXT_ = nullptr;
PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC glFramebufferRenderbufferEXT_ = nullptr;
PFNGLGENERATEMIPMAPEXTPROC glGenerateMipmapEXT_ = nullptr;
PFNGLBLITFRAMEBUFFEREXTPROC glBlitFramebufferEXT_ = nullptr;
PFNGLGETQUERYIVARBPROC glGetQueryivARB_ = nullptr;
PFNGLGENQUERIESARBPROC glGenQueriesARB_ = nullptr;
PFNGLDELETEQUERIESARBPROC glDeleteQueriesARB_ = nullptr;
PFNGLBEGINQUERYARBPROC glBeginQueryARB_ = nullptr;
PFNGLENDQUERYARBPROC glEndQueryARB_ = nullptr;
PFNGLGETQUERYOBJECTIVARBPROC glGetQueryObjectivARB_ = nullptr;
PFNGLGETQUERYOBJECTUIVARBPROC glGetQueryObjectuivARB_ = nullptr;
PFNGLGENPROGRAMSARBPROC glGenProgramsARB_ = nullptr;
PFNGLDELETEPROGRAMSARBPROC glDeleteProgramsARB_ = nullptr;
PFNGLBINDPROGRAMARBPROC glBindProgramARB_ = nullptr;
PFNGLPROGRAMSTRINGARBPROC glProgramStringARB_ = nullptr;
PFNGLGETPROGRAMIVARBPROC glGetProgramivARB_ = nullptr;
PFNGLPROGRAMENVPARAMETER4FARBPROC glProgramEnvParameter4fARB_ = nullptr;
PFNGLPROGRAMENVPARAMETER4FVARBPROC glProgramEnvParameter4fvARB_ = nullptr;
PFNGLPROGRAMENVPARAMETERS4FVEXTPROC glProgramEnvParameters4fvEXT_ = nullptr;
PFNGLPROGRAMLOCALPARAMETERS4FVEXTPROC glProgramLocalParameters4fvEXT_ = nullptr;
PFNGLMAPBUFFERRANGEPROC glMapBufferRange_ = nullptr;
PFNGLFLUSHMAPPEDBUFFERRANGEPROC glFlushMappedBufferRange_ = nullptr;
PFNGLGETUNIFORMINDICESPROC glGetUniformIndices_ = nullptr;
PFNGLGETACTIVEUNIFORMSIVPROC glGetActiveUniformsiv_ = nullptr;
PFNGLGETUNIFORMBLOCKINDEXPROC glGetUniformBlockIndex_ = nullptr;
PFNGLGETACTIVEUNIFORMBLOCKIVPROC glGetActiveUniformBlockiv_ = nullptr;
PFNGLUNIFORMBLOCKBINDINGPROC glUniformBlockBinding_ = nullptr;
PFNGLBINDBUFFERBASEPROC glBindBufferBase_ = nullptr;
PFNGLBINDBUFFERRANGEPROC glBindBufferRange_ = nullptr;
PFNGLUNIFORMBUFFEREXTPROC glUniformBufferEXT_ = nullptr;
PFNGLGETUNIFORMBUFFERSIZEEXTPROC glGetUniformBufferSizeEXT_ = nullptr;
PFNGLGETUNIFORMOFFSETEXTPROC glGetUniformOffsetEXT_ = nullptr;
PFNGLBLENDEQUATIONEXTPROC glBlendEquationEXT_ = nullptr;
PFNGLBLENDCOLOREXTPROC glBlendColorEXT_ = nullptr;
PFNGLFOGCOORDPOINTEREXTPROC glFogCoordPointerEXT_ = nullptr;
PFNGLCOMPRESSEDTEXIMAGE3DARBPROC glCompressedTexImage3DARB_ = nullptr;
PFNGLCOMPRESSEDTEXIMAGE2DARBPROC glCompressedTexImage2DARB_ = nullptr;
PFNGLCOMPRESSEDTEXIMAGE1DARBPROC glCompressedTexImage1DARB_ = nullptr;
PFNGLCOMPRESSEDTEXSUBIMAGE3DARBPROC glCompressedTexSubImage3DARB_ = nullptr;
PFNGLCOMPRESSEDTEXSUBIMAGE2DARBPROC glCompressedTexSubImage2DARB_ = nullptr;
PFNGLCOMPRESSEDTEXSUBIMAGE1DARBPROC glCompressedTexSubImage1DARB_ = nullptr;
PFNGLGETCOMPRESSEDTEXIMAGEARBPROC glGetCompressedTexImageARB_ = nullptr;

bool hasglextension(const char *extensions, const char *name)
{
    // An empty name must be refused here: strstr would find it at the current position, len would
    // be 0, and the loop would never advance.
    if(!extensions || !name || !*name) return false;
    size_t len = strlen(name);
    // Stepping a whole len past a rejected hit skips no valid one: a token starts after a blank,
    // and an extension name contains none.
    for(const char *s = extensions; (s = strstr(s, name)); s += len)
    {
        // A hit counts only as a whole token: GL_ARB_texture_env_combine
        // inside GL_ARB_texture_env_combine4 is another extension.
        bool starts = s == extensions || s[-1] == ' ';
        // strstr has matched len characters, so s[len] is at worst the terminator and may be read.
        // Looking for GL_EXT_texture in a list with GL_EXT_texture3D finds '3' here and goes on.
        bool ends = s[len] == ' ' || !s[len];
        if(starts && ends) return true;
    }
    return false;
}

// One entry point to fetch: where it goes and its name.
struct glentry
{
    // Address of the global pointer to fill, not the function itself; fetchgroup writes through
    // it, both to store an address and to set it back to null.
    void **fn;
    const char *name;
};
// GLENTRY(glBindBufferARB) becomes the address of glBindBufferARB_ with the string
// "glBindBufferARB", so pointer and name cannot drift apart. The cast treats a function pointer as
// a void pointer, which needs both to have the same size and representation.
#define GLENTRY(f) { reinterpret_cast<void **>(&f##_), #f }

// Fetches every entry point of a group. A missing one leaves the whole group
// unfetched (all null) and is reported, so its feature stays off instead of
// being called through a null pointer.
static bool fetchgroup(const char *ext, const glentry *entries, int n)
{
    // The loop goes on after a miss so that every absent name gets its warning. A non-null address
    // does not prove support, since some loaders return one for functions the driver lacks; that
    // is why callers check the extension string before coming here.
    bool ok = true;
    for(int i = 0; i < n; i++)
    {
        *entries[i].fn = glprocaddress(entries[i].name);
        if(!*entries[i].fn)
        {
            consoleprint(CON_WARN, "WARNING: %s lacks %s (not used)", ext, entries[i].name);
            ok = false;
        }
    }
    // Cleared in a second pass, because entries before and after the missing one may already hold
    // addresses. If the third of five is absent, the other four are nulled as well.
    if(!ok) for(int i = 0; i < n; i++) *entries[i].fn = nullptr;
    return ok;
}
// Takes the count from the array type, so adding a line to a table needs no other change. It
// accepts only real arrays, not pointers.
template<size_t N> static bool fetchgroup(const char *ext, const glentry (&entries)[N]) { return fetchgroup(ext, entries, int(N)); }

// The value goes straight into the setting's storage with no range check at this point, so callers
// must pass one the setting allows. An unknown name, or an identifier that is not an integer
// variable, is ignored without a message.
void sethardwaredefault(const char *name, int value)
{
    identifier *id = findident(name);
    if(id && id->kind == ID_VAR) *id->intstore = value;
}

// Borrowed from the caller of detectglcaps and set only while that runs, so hasext gives
// meaningful answers only inside the probes.
static const char *extensionlist = "";
static bool hasext(const char *name) { return hasglextension(extensionlist, name); }

static void usingext(const char *line)
{
    // dbgexts is off by default and read at each call, so it has to be on before detection for
    // these lines to appear. The warnings call consoleprint themselves and do not depend on it.
    if(dbgexts) consoleprint(CON_INIT, "%s", line);
}

enum { VENDOR_OTHER = 0, VENDOR_NVIDIA, VENDOR_ATI, VENDOR_INTEL };

// The first number in a GeForce renderer string: 6000..6599 cards cannot
// filter float depth targets fast enough.
static bool slowgeforce(const char *renderer)
{
    const char *g = strstr(renderer, "GeForce");
    if(!g) return false;
    const char *d = renderer;
    while(*d && (*d < '0' || *d > '9')) d++;
    // A GeForce name without any digit counts as fast enough.
    if(!*d) return false;
    // atoi stops at the first non-digit, so "GeForce 8800GT" gives 8800. "GeForce 6200" gives 6200
    // and is slow, while "GeForce 6600 GT" gives 6600, just past the range.
    int model = atoi(d);
    return model >= 6000 && model <= 6599;
}

static void resetdetection()
{
    // The probes and vendor rules mostly just switch things on, so whatever they may set has to be
    // cleared first, or a second detection would keep results of the one before. A new workaround
    // variable that a probe sets belongs in this list too.
    glcaps = glcapabilities();
    ati_minmax_bug = ati_dph_bug = ati_line_bug = ati_cubemap_bug = ati_ubo_bug = 0;
    nvidia_scissor_bug = intel_immediate_bug = 0;
    apple_glsldepth_bug = apple_ff_bug = apple_vp_bug = 0;
    avoidshaders = preferglsl = minimizetcusage = emulatefog = 0;
    usevp2 = usevp3 = usetexrect = hasglsl = useubo = usebue = usetexcompress = 0;
    // The exception that starts on: applyvendorrules turns it off for NVIDIA, and without this
    // line it would stay off after a later detection on another driver.
    rtsharefb = 1;
    glversion = glslversion = 0;
}

// What detection knows of the driver while it runs.
struct driverprobe
{
    // Never null once announcedriver has run, so the probes can search them directly. They point
    // into the strings given to detectglcaps and are not copied.
    const char *vendor, *renderer, *version;
    // Packed one byte per part, so 0x0A0600 is 10.6 and versions compare as plain integers. Code
    // asking for an older system must consider 0, which is below every real version.
    int osversion;
    bool mesa;
    int gpu;      // VENDOR_*
};

// Prints the driver's identity and reads the OS version.
static void announcedriver(const gldriverstrings &s, driverprobe &d)
{
    d.vendor = s.vendor ? s.vendor : "";
    d.renderer = s.renderer ? s.renderer : "";
    d.version = s.version ? s.version : "";
    consoleprint(CON_INIT, "Renderer: %s (%s)", d.renderer, d.vendor);
    consoleprint(CON_INIT, "Driver: %s", d.version);
    d.osversion = macosversion();
    // Put back to -1 on each detection, so a value set earlier does not survive it.
    sdl_backingstore_bug = -1;
}

// Mesa (with Intel when the renderer says so), else at most one of NVIDIA,
// ATI and Intel by the vendor string.
static void findvendor(driverprobe &d)
{
    d.mesa = false;
    // The comparisons are case-sensitive, which matters for "ATI": the "ati" in "Intel
    // Corporation" does not match it.
    d.gpu = VENDOR_OTHER;
    // Mesa is tested before the vendor string, which is then not consulted. A Mesa driver on a
    // Radeon therefore stays VENDOR_OTHER and gets none of the ATI workarounds, which are tied to
    // gpu.
    if(strstr(d.renderer, "Mesa") || strstr(d.version, "Mesa"))
    {
        d.mesa = true;
        if(strstr(d.renderer, "Intel")) d.gpu = VENDOR_INTEL;
    }
    else if(strstr(d.vendor, "NVIDIA")) d.gpu = VENDOR_NVIDIA;
    else if(strstr(d.vendor, "ATI") || strstr(d.vendor, "Advanced Micro Devices")) d.gpu = VENDOR_ATI;
    else if(strstr(d.vendor, "Intel")) d.gpu = VENDOR_INTEL;
}

// The GL version (100 when the string does not parse) and the largest texture.
static void readversion(const driverprobe &d)
{
    uint major = 0, minor = 0;
    // "2.1 ..." gives 2 * 100 + 1 * 10 = 210 and "3.3.0" gives 330. A string that does not begin
    // with a number falls back to 100, which keeps probeglsl from trying GLSL.
    glversion = sscanf(d.version, " %u.%u", &major, &minor) == 2 ? int(major * 100 + minor * 10) : 100;
    // Starts at 0 so that a failed query leaves a defined value; applyvendorrules would then treat
    // the card as one with very small textures.
    GLint texsize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texsize);
    hwtexsize = texsize;
}

// The texture-environment combiners and what extends them.
static void probecombiners()
{
    // The EXT and the ARB name count alike. The further combiner extensions are looked at only
    // inside this branch, so none of their flags can be set without envcombine.
    if(hasext("GL_EXT_texture_env_combine") || hasext("GL_ARB_texture_env_combine"))
    {
        glcaps.envcombine = true;
        if(hasext("GL_ARB_texture_env_crossbar")) glcaps.crossbar = true;
        if(hasext("GL_ATI_texture_env_combine3")) glcaps.combine3 = true;
        if(hasext("GL_NV_texture_env_combine4")) glcaps.combine4 = true;
        if(hasext("GL_EXT_texture_env_dot3") || hasext("GL_ARB_texture_env_dot3")) glcaps.dot3 = true;
        usingext("Using GL_ARB_texture_env_combine extension.");
    }
    else consoleprint(CON_WARN, "WARNING: No texture_env_combine extension! (your video card is WAY too old)");
}

// Multitexturing and its entry points.
static void probemultitexture()
{
    static const glentry multitexentries[] = {
        GLENTRY(glActiveTextureARB), GLENTRY(glClientActiveTextureARB), GLENTRY(glMultiTexCoord2fARB),
        GLENTRY(glMultiTexCoord3fARB), GLENTRY(glMultiTexCoord4fARB) };
    // The extension is tested first, so a driver that does not offer it causes no lookups and no
    // warning for each name, just the one message below.
    if(hasext("GL_ARB_multitexture") && fetchgroup("GL_ARB_multitexture", multitexentries))
    {
        glcaps.multitexture = true;
        usingext("Using GL_ARB_multitexture extension.");
    }
    else consoleprint(CON_WARN, "WARNING: No multitexture extension!");
}

// Vertex and pixel buffer objects, which share their entry points; old
// macOS gets smaller vertex buffers.
static void probebuffers(const driverprobe &d)
{
    static const glentry bufferentries[] = {
        GLENTRY(glGenBuffersARB), GLENTRY(glBindBufferARB), GLENTRY(glMapBufferARB), GLENTRY(glUnmapBufferARB),
        GLENTRY(glBufferDataARB), GLENTRY(glBufferSubDataARB), GLENTRY(glDeleteBuffersARB),
        GLENTRY(glGetBufferSubDataARB) };
    bool vbo = hasext("GL_ARB_vertex_buffer_object"), pbo = hasext("GL_ARB_pixel_buffer_object");
    // One fetch serves both extensions, so a single missing function disables vertex and pixel
    // buffers together. The warning names the vertex extension when both are offered.
    bool buffers = (vbo || pbo) && fetchgroup(vbo ? "GL_ARB_vertex_buffer_object" : "GL_ARB_pixel_buffer_object", bufferentries);
    if(vbo && buffers)
    {
        glcaps.vertexbuffers = true;
        usingext("Using GL_ARB_vertex_buffer_object extension.");
    }
    else consoleprint(CON_WARN, "WARNING: No vertex_buffer_object extension! (geometry heavy maps will be SLOW)");
    // The first test excludes 0, which would otherwise pass as older than 10.6. It does not depend
    // on vertex buffers having been found.
    if(d.osversion && d.osversion < 0x0A0600) sethardwaredefault("vbosize", 8192);
    if(pbo && buffers)
    {
        glcaps.pixelbuffers = true;
        usingext("Using GL_ARB_pixel_buffer_object extension.");
    }
}

// Range and multiple draws.
static void probedrawcalls()
{
    static const glentry drawrangeentries[] = { GLENTRY(glDrawRangeElementsEXT) };
    if(hasext("GL_EXT_draw_range_elements") && fetchgroup("GL_EXT_draw_range_elements", drawrangeentries))
    {
        glcaps.drawrange = true;
        usingext("Using GL_EXT_draw_range_elements extension.");
    }
    // Fetched apart from the range draw above, so a driver lacking one of the two keeps the other.
    static const glentry multidrawentries[] = { GLENTRY(glMultiDrawArraysEXT), GLENTRY(glMultiDrawElementsEXT) };
    if(hasext("GL_EXT_multi_draw_arrays") && fetchgroup("GL_EXT_multi_draw_arrays", multidrawentries))
    {
        glcaps.multidraw = true;
        usingext("Using GL_EXT_multi_draw_arrays extension.");
    }
}

// Float textures (macOS 10.5 or later only) and float buffers.
static void probefloattargets(const driverprobe &d)
{
    if(d.osversion >= 0x0A0500 && (hasext("GL_ARB_texture_float") || hasext("GL_ATI_texture_float")))
    {
        glcaps.floattex = true;
        usingext("Using GL_ARB_texture_float extension.");
        // Only a first choice: checkshadowmaps runs later and sets it back to 0 if neither depth
        // textures nor shadow comparison turn up.
        sethardwaredefault("shadowmap", 1);
        sethardwaredefault("smoothshadowmappeel", 1);
    }
    if(hasext("GL_NV_float_buffer"))
    {
        glcaps.floatbuffer = true;
        usingext("Using GL_NV_float_buffer extension.");
    }
}

// Framebuffer objects and their blit.
static void probeframebuffers()
{
    static const glentry fboentries[] = {
        GLENTRY(glBindRenderbufferEXT), GLENTRY(glDeleteRenderbuffersEXT), GLENTRY(glGenRenderbuffersEXT),
        GLENTRY(glRenderbufferStorageEXT), GLENTRY(glCheckFramebufferStatusEXT), GLENTRY(glBindFramebufferEXT),
        GLENTRY(glDeleteFramebuffersEXT), GLENTRY(glGenFramebuffersEXT), GLENTRY(glFramebufferTexture2DEXT),
        GLENTRY(glFramebufferRenderbufferEXT), GLENTRY(glGenerateMipmapEXT) };
    // glGenerateMipmapEXT is part of this group, so a driver without it is treated as having no
    // framebuffer objects at all.
    if(hasext("GL_EXT_framebuffer_object") && fetchgroup("GL_EXT_framebuffer_object", fboentries))
    {
        glcaps.framebuffers = true;
        usingext("Using GL_EXT_framebuffer_object extension.");
        static const glentry blitentries[] = { GLENTRY(glBlitFramebufferEXT) };
        // Nested on purpose of the data: fbblit can be true only together with framebuffers, so
        // testing fbblit alone is enough.
        if(hasext("GL_EXT_framebuffer_blit") && fetchgroup("GL_EXT_framebuffer_blit", blitentries))
        {
            glcaps.fbblit = true;
            usingext("Using GL_EXT_framebuffer_blit extension.");
        }
    }
    else consoleprint(CON_WARN, "WARNING: No framebuffer object support. (reflective water may be slow)");
}

// Occlusion queries, taken only with a counter of some bits; without them
// smaller regions and no water reflection.
static void probeocclusionqueries()
{
    // Fetched on its own because it has to be called to learn the counter size before the rest of
    // the group is worth fetching.
    static const glentry queryiventries[] = { GLENTRY(glGetQueryivARB) };
    static const glentry queryentries[] = {
        GLENTRY(glGenQueriesARB), GLENTRY(glDeleteQueriesARB), GLENTRY(glBeginQueryARB), GLENTRY(glEndQueryARB),
        GLENTRY(glGetQueryObjectivARB), GLENTRY(glGetQueryObjectuivARB) };
    if(hasext("GL_ARB_occlusion_query") && fetchgroup("GL_ARB_occlusion_query", queryiventries))
    {
        // GL allows an implementation to report 0 bits, meaning the calls exist but count nothing.
        // Starting from 0 makes a failed query end the same way.
        GLint bits = 0;
        glGetQueryivARB_(GL_SAMPLES_PASSED_ARB, GL_QUERY_COUNTER_BITS_ARB, &bits);
        if(bits && fetchgroup("GL_ARB_occlusion_query", queryentries))
        {
            glcaps.occlusion = true;
            usingext("Using GL_ARB_occlusion_query extension.");
        }
    }
    // Tests the flag instead of using an else, since three different cases lead here: no
    // extension, a missing entry point, or a counter of 0 bits.
    if(!glcaps.occlusion)
    {
        consoleprint(CON_WARN, "WARNING: No occlusion query support! (large maps may be SLOW)");
        sethardwaredefault("vacubesize", 64);
        sethardwaredefault("waterreflect", 0);
    }
}

// ARB vertex and fragment programs, which come together.
static void probeasmprograms(const driverprobe &d)
{
    static const glentry programentries[] = {
        GLENTRY(glGenProgramsARB), GLENTRY(glDeleteProgramsARB), GLENTRY(glBindProgramARB),
        GLENTRY(glProgramStringARB), GLENTRY(glGetProgramivARB), GLENTRY(glProgramEnvParameter4fARB),
        GLENTRY(glProgramEnvParameter4fvARB) };
    // The two extensions share these functions, so one table serves both. asmvertex and
    // asmfragment are consequently always equal after detection.
    if(hasext("GL_ARB_vertex_program") && hasext("GL_ARB_fragment_program") && fetchgroup("GL_ARB_vertex_program", programentries))
    {
        glcaps.asmvertex = glcaps.asmfragment = true;
        if(d.gpu == VENDOR_ATI) ati_line_bug = ati_dph_bug = 1;
        if(d.osversion >= 0x0A0500) apple_ff_bug = 1;
    }
}

// GLSL on a GL 2.0 context whose compile test passes, with its version and
// whether it is preferred to ARB programs.
static void probeglsl(const driverprobe &d, const char *glslstring, bool (*glsltest)())
{
    uint major = 0, minor = 0;
    // The order matters: the compile test uses GL 2.0 functions that are linked directly, so it
    // may run only once the version is known to be at least 200. A null test counts as a failure.
    if(glversion >= 200 && glsltest && glsltest())
    {
        glcaps.glsl = true;
        hasglsl = 1;
        // Depends on probeasmprograms having run; the workaround is set only where ARB programs
        // and GLSL are both available.
        if(glcaps.asmvertex && glcaps.asmfragment) apple_glsldepth_bug = 1;
        // GLSL minor versions have two digits, so unlike glversion the minor is not multiplied:
        // "1.20" gives 1 * 100 + 20 = 120. A null or unreadable string gives 100.
        glslversion = glslstring && sscanf(glslstring, " %u.%u", &major, &minor) == 2 ? int(major * 100 + minor) : 100;
        // With osversion 0x0A0600 or higher, 120 is enough; below it, 130 is needed. An osversion
        // of 0 falls in the second case, so version 120 does not set preferglsl there.
        if(d.osversion < 0x0A0600 ? glslversion >= 130 : glslversion >= 120) preferglsl = 1;
    }
}

// The defaults each vendor's drivers want.
static void applyvendorrules(const driverprobe &d)
{
    if(d.gpu == VENDOR_ATI)
    {
        sethardwaredefault("reservedynlighttc", 2);
        sethardwaredefault("reserveshadowmaptc", 3);
        minimizetcusage = 1;
        emulatefog = 1;
        // Reads what probefloattargets found, so that probe has to come before this function.
        if(glcaps.floattex && glcaps.floatbuffer) sethardwaredefault("fpdepthfx", 1);
    }
    else if(d.gpu == VENDOR_NVIDIA)
    {
        sethardwaredefault("reservevpparams", 10);
        rtsharefb = 0;
        // This extension has no flag in glcaps, so the list itself is searched, here and in
        // raiseshader4defaults; both must run before detectglcaps lets go of it.
        if(!hasext("GL_EXT_gpu_shader4")) sethardwaredefault("filltjoints", 0);
        if(glcaps.framebuffers && !glcaps.floattex) nvidia_scissor_bug = 1;
        if(glcaps.floattex && !slowgeforce(d.renderer)) sethardwaredefault("fpdepthfx", 1);
    }
    else
    {
        if(d.gpu == VENDOR_INTEL) apple_vp_bug = intel_immediate_bug = 1;
        // True also for a card with ARB programs but no preferred GLSL. avoidshaders then makes
        // checkshadercapability report false even though asmvertex and asmfragment are set.
        if(!(glcaps.glsl && preferglsl))
        {
            avoidshaders = 1;
            if(hwtexsize < 4096)
            {
                // A limit of 1024 gives 256 and one of 2048 gives 512; from 4096 up the setting
                // keeps its own default.
                sethardwaredefault("maxtexsize", hwtexsize < 2048 ? 256 : 512);
                sethardwaredefault("batchlightmaps", 0);
            }
            if(!glcaps.floattex) sethardwaredefault("ffdynlights", 0);
        }
        sethardwaredefault("reservevpparams", 20);
        if(!glcaps.occlusion) sethardwaredefault("waterrefract", 0);
    }
}

// Whether ARB programs or GLSL are there and in use; skeletal models then
// skin on the card.
static bool checkshadercapability()
{
    // avoidshaders must be final by now, so this has to follow applyvendorrules. The result is
    // also handed to proberectangles, which uses it to decide whether its warning is relevant.
    bool shadercapable = ((glcaps.asmvertex && glcaps.asmfragment) || glcaps.glsl) && !avoidshaders;
    if(shadercapable) sethardwaredefault("matskel", 0);
    return shadercapable;
}

// Vertex program options, program parameters, buffer mapping and uniform
// buffers (the ARB kind, else the bindable EXT kind).
static void probeprogramoptions(const driverprobe &d)
{
    // These two options are features of the program text and bring no functions, so the extension
    // name alone decides.
    if(hasext("GL_NV_vertex_program2_option")) { usevp2 = 1; glcaps.vp2option = true; }
    if(hasext("GL_NV_vertex_program3")) { usevp3 = 1; glcaps.vp3 = true; }
    static const glentry gpuparamentries[] = { GLENTRY(glProgramEnvParameters4fvEXT), GLENTRY(glProgramLocalParameters4fvEXT) };
    if(hasext("GL_EXT_gpu_program_parameters") && fetchgroup("GL_EXT_gpu_program_parameters", gpuparamentries))
    {
        glcaps.gpuparams = true;
        usingext("Using GL_EXT_gpu_program_parameters extension.");
    }
    static const glentry mapbufferentries[] = { GLENTRY(glMapBufferRange), GLENTRY(glFlushMappedBufferRange) };
    if(hasext("GL_ARB_map_buffer_range") && fetchgroup("GL_ARB_map_buffer_range", mapbufferentries))
    {
        glcaps.mapbufferrange = true;
        usingext("Using GL_ARB_map_buffer_range.");
    }
    static const glentry uboentries[] = {
        GLENTRY(glGetUniformIndices), GLENTRY(glGetActiveUniformsiv), GLENTRY(glGetUniformBlockIndex),
        GLENTRY(glGetActiveUniformBlockiv), GLENTRY(glUniformBlockBinding), GLENTRY(glBindBufferBase),
        GLENTRY(glBindBufferRange) };
    static const glentry bueentries[] = { GLENTRY(glUniformBufferEXT), GLENTRY(glGetUniformBufferSizeEXT), GLENTRY(glGetUniformOffsetEXT) };
    // The bindable kind is tried only when the ARB extension is not listed. If it is listed but an
    // entry point is missing, neither kind is used.
    if(hasext("GL_ARB_uniform_buffer_object"))
    {
        if(fetchgroup("GL_ARB_uniform_buffer_object", uboentries))
        {
            useubo = 1;
            glcaps.uniformbuffers = true;
            if(d.gpu == VENDOR_ATI) ati_ubo_bug = 1;
            usingext("Using GL_ARB_uniform_buffer_object extension.");
        }
    }
    else if(hasext("GL_EXT_bindable_uniform") && fetchgroup("GL_EXT_bindable_uniform", bueentries))
    {
        usebue = 1;
        glcaps.bindableuniform = true;
        if(d.gpu == VENDOR_ATI) ati_ubo_bug = 1;
        usingext("Using GL_EXT_bindable_uniform extension.");
    }
}

// Rectangle textures; without them a shader-capable card has no full screen
// shaders.
static void proberectangles(bool shadercapable)
{
    if(hasext("GL_EXT_texture_rectangle") || hasext("GL_ARB_texture_rectangle"))
    {
        usetexrect = 1;
        glcaps.texrect = true;
        usingext("Using GL_ARB_texture_rectangle extension.");
    }
    else if(glcaps.multitexture && shadercapable)
        consoleprint(CON_WARN, "WARNING: No texture rectangle support. (no full screen shaders)");
}

// Packed depth and stencil, blend equations and colour, fog coordinates.
static void probedepthstencilandblending(const driverprobe &d)
{
    if(hasext("GL_EXT_packed_depth_stencil") || hasext("GL_NV_packed_depth_stencil"))
    {
        glcaps.packeddepth = true;
        usingext("Using GL_EXT_packed_depth_stencil extension.");
    }
    // The three groups from here on are independent, so losing one leaves the other two usable.
    static const glentry minmaxentries[] = { GLENTRY(glBlendEquationEXT) };
    if(hasext("GL_EXT_blend_minmax") && fetchgroup("GL_EXT_blend_minmax", minmaxentries))
    {
        glcaps.blendminmax = true;
        if(d.gpu == VENDOR_ATI) ati_minmax_bug = 1;
        usingext("Using GL_EXT_blend_minmax extension.");
    }
    static const glentry blendcolorentries[] = { GLENTRY(glBlendColorEXT) };
    if(hasext("GL_EXT_blend_color") && fetchgroup("GL_EXT_blend_color", blendcolorentries))
    {
        glcaps.blendcolor = true;
        usingext("Using GL_EXT_blend_color extension.");
    }
    static const glentry fogcoordentries[] = { GLENTRY(glFogCoordPointerEXT) };
    if(hasext("GL_EXT_fog_coord") && fetchgroup("GL_EXT_fog_coord", fogcoordentries))
    {
        glcaps.fogcoord = true;
        usingext("Using GL_EXT_fog_coord extension.");
    }
}

// Cube maps and their largest size.
static void probecubemaps(const driverprobe &d)
{
    if(hasext("GL_ARB_texture_cube_map"))
    {
        GLint cubesize = 0;
        glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE_ARB, &cubesize);
        // resetdetection does not clear this or hwmaxaniso, and they are written only when their
        // extension is present. Check cubemaps or anisotropy before relying on the number.
        hwcubetexsize = cubesize;
        glcaps.cubemaps = true;
        if(d.gpu == VENDOR_ATI) ati_cubemap_bug = 1;
        usingext("Using GL_ARB_texture_cube_map extension.");
    }
    else consoleprint(CON_WARN, "WARNING: No cube map texture support. (no reflective glass)");
}

// Textures of any size.
static void probenpot()
{
    if(hasext("GL_ARB_texture_non_power_of_two"))
    {
        glcaps.npot = true;
        usingext("Using GL_ARB_texture_non_power_of_two extension.");
    }
    else if(intvarvalue("usenp2")) consoleprint(CON_WARN, "WARNING: Non-power-of-two textures not supported!");
}

// Texture compression: S3TC (or the DXT trio), FXT1.
static void probecompression(const driverprobe &d)
{
    static const glentry compressionentries[] = {
        GLENTRY(glCompressedTexImage3DARB), GLENTRY(glCompressedTexImage2DARB), GLENTRY(glCompressedTexImage1DARB),
        GLENTRY(glCompressedTexSubImage3DARB), GLENTRY(glCompressedTexSubImage2DARB),
        GLENTRY(glCompressedTexSubImage1DARB), GLENTRY(glGetCompressedTexImageARB) };
    // Everything below depends on the generic extension and its upload functions; without them
    // s3tc and fxt1 stay false even if the driver lists those formats.
    if(hasext("GL_ARB_texture_compression") && fetchgroup("GL_ARB_texture_compression", compressionentries))
    {
        glcaps.texcompression = true;
        usingext("Using GL_ARB_texture_compression.");
        // DXT upload and DDS generation need 2; FXT1 alone only allows the driver's own compression.
        if(hasext("GL_EXT_texture_compression_s3tc"))
        {
            glcaps.s3tc = true;
            usetexcompress = 2;
            usingext("Using GL_EXT_texture_compression_s3tc extension.");
        }
        else if(hasext("GL_EXT_texture_compression_dxt1") && hasext("GL_ANGLE_texture_compression_dxt3") &&
                hasext("GL_ANGLE_texture_compression_dxt5"))
        {
            glcaps.s3tc = true;
            usingext("Using GL_EXT_texture_compression_dxt1 extension.");
        }
        if(hasext("GL_3DFX_texture_compression_FXT1"))
        {
            glcaps.fxt1 = true;
            // Only raises the value: with full S3TC it is already 2 and stays so. Mesa with FXT1
            // and no full S3TC goes from 0 to 1.
            if(d.mesa && usetexcompress < 1) usetexcompress = 1;
            usingext("Using GL_3DFX_texture_compression_FXT1.");
        }
    }
}

// Anisotropic filtering and generated mip levels.
static void probefiltering()
{
    if(hasext("GL_EXT_texture_filter_anisotropic"))
    {
        GLint aniso = 0;
        glGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &aniso);
        hwmaxaniso = aniso;
        glcaps.anisotropy = true;
        usingext("Using GL_EXT_texture_filter_anisotropic extension.");
    }
    if(hasext("GL_SGIS_generate_mipmap"))
    {
        glcaps.genmipmap = true;
        usingext("Using GL_SGIS_generate_mipmap extension.");
    }
}

// Depth textures, shadow comparison and whether shadows filter, and normal
// rescaling.
static void probedepthandshadow(const driverprobe &d)
{
    if(hasext("GL_ARB_depth_texture"))
    {
        // depthtex means either extension, arbdepthtex the ARB one only. shadowcmp and arbshadow
        // below are paired the same way.
        glcaps.arbdepthtex = glcaps.depthtex = true;
        usingext("Using GL_ARB_depth_texture extension.");
    }
    else if(hasext("GL_SGIX_depth_texture"))
    {
        glcaps.depthtex = true;
        usingext("Using GL_SGIX_depth_texture extension.");
    }
    if(hasext("GL_ARB_shadow"))
    {
        glcaps.arbshadow = glcaps.shadowcmp = true;
        // The extension does not say whether comparison results are filtered, so this goes by
        // driver. Other ATI renderers, and a driver with only the SGIX extension, leave
        // shadowfilter false.
        if(d.gpu == VENDOR_NVIDIA || (d.gpu == VENDOR_ATI && strstr(d.renderer, "Radeon HD"))) glcaps.shadowfilter = true;
        usingext("Using GL_ARB_shadow extension.");
    }
    else if(hasext("GL_SGIX_shadow"))
    {
        glcaps.shadowcmp = true;
        usingext("Using GL_SGIX_shadow extension.");
    }
    if(hasext("GL_EXT_rescale_normal"))
    {
        glcaps.rescalenormal = true;
        usingext("Using GL_EXT_rescale_normal extension.");
    }
}

// Shadow maps need depth textures or shadow comparison.
static void checkshadowmaps()
{
    // Either capability alone is enough to leave the setting as it stands.
    if(!glcaps.depthtex && !glcaps.shadowcmp) sethardwaredefault("shadowmap", 0);
}

// Cards with GL_EXT_gpu_shader4 and shaders in use get the costlier effects.
static void raiseshader4defaults()
{
    // Runs for every vendor and last of all, so its values win over earlier ones. The conditions
    // nest: without occlusion queries only grass is raised, and the depth effect settings also
    // need rectangle textures.
    if(hasext("GL_EXT_gpu_shader4") && !avoidshaders)
    {
        sethardwaredefault("grass", 1);
        if(glcaps.occlusion)
        {
            sethardwaredefault("waterfallrefract", 1);
            sethardwaredefault("glare", 1);
            sethardwaredefault("maxdynlights", 5);
            if(glcaps.texrect)
            {
                sethardwaredefault("depthfxsize", 10);
                sethardwaredefault("depthfxrect", 1);
                sethardwaredefault("depthfxfilter", 0);
                sethardwaredefault("blurdepthfx", 0);
            }
        }
    }
}

void detectglcaps(const gldriverstrings &s, bool (*glsltest)())
{
    // The order below carries dependencies: vendor and version come first, applyvendorrules needs
    // the float, framebuffer, occlusion and GLSL results, checkshadercapability needs its
    // avoidshaders, and the last two steps refine what earlier ones chose. A new probe has to go
    // after whatever it reads and before whatever reads it.
    resetdetection();
    extensionlist = s.extensions ? s.extensions : "";
    driverprobe d;
    announcedriver(s, d);
    findvendor(d);
    readversion(d);
    probecombiners();
    probemultitexture();
    probebuffers(d);
    probedrawcalls();
    probefloattargets(d);
    probeframebuffers();
    probeocclusionqueries();
    probeasmprograms(d);
    probeglsl(d, s.glslversion, glsltest);
    applyvendorrules(d);
    bool shadercapable = checkshadercapability();
    probeprogramoptions(d);
    proberectangles(shadercapable);
    probedepthstencilandblending(d);
    probecubemaps(d);
    probenpot();
    probecompression(d);
    probefiltering();
    probedepthandshadow(d);
    checkshadowmaps();
    raiseshader4defaults();
    // The list may lie in a local buffer of detectglfeatures that is freed on return, so the
    // pointer must not outlive this call.
    extensionlist = "";
}

// The extension list without the names the test switch drops.
static void dropextensions(bytevector &out, const char *exts, const char *drop)
{
    // Cuts both lists into blank-separated tokens and copies those of exts that match none in
    // drop: "A B C" without "B" gives "A C". Order is kept and runs of blanks shrink to one.
    for(const char *s = exts; *s;)
    {
        while(*s == ' ') s++;
        const char *e = s;
        while(*e && *e != ' ') e++;
        // Blanks at the end of the list leave an empty token, which is skipped.
        if(e > s)
        {
            bool dropped = false;
            for(const char *d = drop; *d && !dropped;)
            {
                while(*d == ' ') d++;
                const char *de = d;
                while(*de && *de != ' ') de++;
                // The lengths must agree before the characters are compared; otherwise dropping a
                // short name would also drop every longer one that begins with it.
                if(de - d == e - s && !strncmp(d, s, size_t(e - s))) dropped = true;
                d = de;
            }
            if(!dropped)
            {
                if(out.count) out.add(' ');
                out.put(reinterpret_cast<const uchar *>(s), int(e - s));
            }
        }
        s = e;
    }
    // Added even when every name was dropped, so out.data can always be read as a C string.
    out.add('\0');
}

static const char *glstring(GLenum name)
{
    const GLubyte *s = glGetString(name);
    // glGetString returns null on an error, for instance with no current context; the probes
    // search these strings and need a valid pointer.
    return s ? reinterpret_cast<const char *>(s) : "";
}

static bool testswitchglsl = true;
// The test is passed as a plain function pointer and can carry no state, so the switch reaches it
// through a static variable that detectglfeatures sets beforehand.
static bool switchedglsltest() { return testswitchglsl && glsltesthook && glsltesthook(); }

void detectglfeatures()
{
    gldriverstrings s;
    s.vendor = glstring(GL_VENDOR);
    s.renderer = glstring(GL_RENDERER);
    s.version = glstring(GL_VERSION);
    s.extensions = glstring(GL_EXTENSIONS);
    // Kept as null when the driver has no such string, as before GL 2.0; probeglsl checks for that
    // itself.
    s.glslversion = reinterpret_cast<const char *>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    // Declared at function level because s.extensions may point into it until detectglcaps
    // returns.
    bytevector kept;
    const char *drop = getenv("QM_TEST_NOGLCAPS");
    testswitchglsl = true;
    if(drop && *drop)
    {
        dropextensions(kept, s.extensions, drop);
        s.extensions = reinterpret_cast<const char *>(kept.data);
        // "glsl" shares the blank-separated list with the extension names and must be a word of
        // its own; a name that merely contains it does not switch GLSL off.
        testswitchglsl = !hasglextension(drop, "glsl");
    }
    detectglcaps(s, switchedglsltest);
}
