// Capability detection: whole-token extension matching, the start-up lines,
// the vendor workaround branches under injected driver strings, and the
// entry points that switch their feature off when missing.
#include "glwindow.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/gl/glcapsimpl.h"

#include <SDL/SDL.h>

TEST(glcaps, extensiontokens)
{
    // In the third row the longer name comes first, so a search that gave up at its first partial
    // hit would miss the real token behind it. The fifth and sixth rows fail on an extra character
    // before or after the name. An empty name is not found even in a filled list.
    struct { const char *list, *name; bool found; } cases[] = {
        { "GL_ARB_texture_env_combine", "GL_ARB_texture_env_combine", true },
        { "GL_ARB_texture_env_combine4 GL_EXT_x", "GL_ARB_texture_env_combine", false },
        { "GL_ARB_texture_env_combine4 GL_ARB_texture_env_combine", "GL_ARB_texture_env_combine", true },
        { "GL_EXT_a GL_ARB_texture_env_combine GL_EXT_b", "GL_ARB_texture_env_combine", true },
        { "XGL_ARB_multitexture", "GL_ARB_multitexture", false },
        { "GL_ARB_multitexture_x GL_ARB_multitexturey", "GL_ARB_multitexture", false },
        { "", "GL_ARB_multitexture", false },
        { "GL_ARB_multitexture", "", false },
    };
    for(auto &c : cases) EXPECT_EQ(hasglextension(c.list, c.name), c.found) << c.list << " / " << c.name;
}

TEST(glcaps, startuplinesonmesa)
{
    NEEDGL();
    dbgexts = 0;
    int mark = consolemark();
    EXPECT_EQ(startgl(-1, -1), RENDER_GLSL);
    std::string out = consolesince(mark);
    EXPECT_NE(out.find("Renderer: "), std::string::npos) << out;
    EXPECT_NE(out.find("Driver: "), std::string::npos) << out;
    EXPECT_NE(out.find("Rendering using the OpenGL GLSL shader path.\n"), std::string::npos) << out;
    // The search is case-sensitive, so the expected "Rendering using the" line does not count as a
    // hit.
    EXPECT_EQ(out.find("Using "), std::string::npos) << "extension lines only with dbgexts\n" << out;
    EXPECT_TRUE(glcaps.glsl && glcaps.asmvertex && glcaps.asmfragment && glcaps.multitexture && glcaps.envcombine);
    EXPECT_EQ(hasglsl, 1);
    EXPECT_GE(glversion, 200);
    EXPECT_GE(glslversion, 130);
    EXPECT_EQ(preferglsl, 1);
    EXPECT_EQ(avoidshaders, 0);
    // The 1 for FXT1 depends on the renderer: compressionandversionstrings expects 1 for "Mesa
    // Soft" but 0 for "Soft" with the same extensions.
    EXPECT_EQ(usetexcompress, glcaps.s3tc ? 2 : (glcaps.fxt1 ? 1 : 0));
    EXPECT_EQ(sdl_backingstore_bug, -1);
    EXPECT_GT(hwtexsize, 0);

    // The extension lines are written during detection, so the flag must be set before a second
    // start. It is cleared before the checks so that later starts stay quiet.
    dbgexts = 1;
    mark = consolemark();
    startgl(-1, -1);
    out = consolesince(mark);
    dbgexts = 0;
    EXPECT_NE(out.find("Using GL_ARB_multitexture extension.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Using GL_ARB_texture_env_combine extension.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Using GL_ARB_vertex_buffer_object extension.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Using GL_EXT_framebuffer_object extension.\n"), std::string::npos) << out;
}

namespace
{
// Passed to detectglcaps as the result of the GLSL test, so a row's outcome does not hang on what
// the real driver can compile.
bool glslworks() { return true; }
bool glslfails() { return false; }

struct driver
{
    // what only labels failures and is not passed on. glsl may be null, as in the "Intel" row. The
    // order here differs from the detectglcaps argument, which takes extensions before glsl.
    const char *what, *vendor, *renderer, *version, *glsl, *extensions;
    bool (*glsltest)();
};

// The trailing space lets more names be appended; without it the last name would fuse with the
// next and neither would match as a token.
const char *const arbprograms = "GL_ARB_multitexture GL_ARB_texture_env_combine GL_ARB_vertex_program GL_ARB_fragment_program ";
}

// Each row runs the detection over made-up driver strings and checks the
// workaround variables that its branch sets.
TEST(glcaps, vendorbranches)
{
    // Being a local, the guard is destroyed after the closing startgl, so the settings end with
    // the values they had on entry.
    detectedsettingsguard detected;
    NEEDGL();
    // The rows keep full.c_str(), so this string must stay alive and unchanged for as long as they
    // are used.
    std::string full = std::string(arbprograms) +
        "GL_EXT_blend_minmax GL_ARB_texture_cube_map GL_ARB_uniform_buffer_object GL_EXT_framebuffer_object "
        "GL_ARB_shadow GL_ARB_depth_texture GL_ARB_occlusion_query GL_ARB_texture_compression";
    struct expectation
    {
        // The rows fill these by position, so a new column has to go in at the same place in every
        // row. glver is the major number times 100 plus the minor times 10: "2.1.8787" gives 210,
        // and "unknown" falls back to 100.
        driver d;
        int lines, dph, minmax, cubemap, ubo, scissor, immediate, vpbug, glsldepth, avoid, prefer, tcusage, fog, sharefb, glver;
        bool shadowfilter;
    } rows[] = {
        { { "ATI", "ATI Technologies Inc.", "Radeon HD 4850", "2.1.8787", "1.20", full.c_str(), glslworks },
          1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 1, 1, 210, true },
        { { "AMD", "Advanced Micro Devices, Inc.", "AMD Radeon X1950", "3.3.0", "3.30", full.c_str(), glslworks },
          1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 1, 1, 1, 1, 330, false },
        { { "NVIDIA", "NVIDIA Corporation", "GeForce 6200/PCI/SSE2", "2.1.2 NVIDIA 96.43", "1.20 NVIDIA", full.c_str(), glslworks },
          0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 210, true },
        { { "Intel", "Intel Inc.", "GMA 950", "1.4.0", nullptr, full.c_str(), glslworks },
          0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1, 140, false },
        { { "Mesa Intel", "Tungsten Graphics", "Mesa DRI Intel(R) 965GM", "2.1 Mesa 7.11", "1.20", full.c_str(), glslworks },
          0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 210, false },
        { { "Mesa, NVIDIA vendor", "NVIDIA Corporation", "llvmpipe", "4.5 Mesa 22.3.6", "4.50", full.c_str(), glslworks },
          0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 450, false },
        { { "no version", "Some Vendor", "Soft", "unknown", "1.30", full.c_str(), glslworks },
          0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 100, false },
        { { "GLSL test fails", "Some Vendor", "Soft", "3.0", "1.30", full.c_str(), glslfails },
          0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 300, false },
    };
    // The vendor string alone does not pick the branch: "NVIDIA Corporation" expects the scissor
    // workaround with a GeForce, but not with llvmpipe and a Mesa version. The last row offers
    // GLSL 1.30 and still expects avoidshaders 1 and preferglsl 0, because its GLSL test fails.
    for(const expectation &e : rows)
    {
        // Nothing is reset between rows, so a row also checks that detection clears what the
        // previous vendor set: ati_line_bug is 1 after the AMD row and must be 0 after the NVIDIA
        // one.
        detectglcaps({ e.d.vendor, e.d.renderer, e.d.version, e.d.extensions, e.d.glsl }, e.d.glsltest);
        SCOPED_TRACE(e.d.what);
        EXPECT_EQ(glversion, e.glver);
        EXPECT_EQ(ati_line_bug, e.lines);
        EXPECT_EQ(ati_dph_bug, e.dph);
        EXPECT_EQ(ati_minmax_bug, e.minmax);
        EXPECT_EQ(ati_cubemap_bug, e.cubemap);
        EXPECT_EQ(ati_ubo_bug, e.ubo);
        EXPECT_EQ(nvidia_scissor_bug, e.scissor);
        EXPECT_EQ(intel_immediate_bug, e.immediate);
        EXPECT_EQ(apple_vp_bug, e.vpbug);
        EXPECT_EQ(apple_glsldepth_bug, e.glsldepth);
        EXPECT_EQ(avoidshaders, e.avoid);
        EXPECT_EQ(preferglsl, e.prefer);
        EXPECT_EQ(minimizetcusage, e.tcusage);
        EXPECT_EQ(emulatefog, e.fog);
        EXPECT_EQ(rtsharefb, e.sharefb);
        EXPECT_EQ(glcaps.shadowfilter, e.shadowfilter);
        EXPECT_EQ(apple_ff_bug, 0) << "never on Linux";
        EXPECT_FALSE(glcaps.floattex) << "float textures are only probed on macOS";
    }
    // This reads what the final row left behind, so it must come before the next detection.
    EXPECT_EQ(reservevpparams, 20) << "the last rows take the other-vendor branch";
    detectglcaps({ "ATI Technologies Inc.", "Radeon", "2.1", full.c_str(), "1.20" }, glslworks);
    EXPECT_EQ(reservedynlighttc, 2);
    EXPECT_EQ(reserveshadowmaptc, 3);
    detectglcaps({ "NVIDIA Corporation", "GeForce", "2.1", full.c_str(), "1.20" }, glslworks);
    EXPECT_EQ(reservevpparams, 10);
    startgl(-1, -1);
}

TEST(glcaps, compressionandversionstrings)
{
    detectedsettingsguard detected;
    NEEDGL();
    // The fifth row gets s3tc from three separate DXT extensions, yet usetexcompress stays 0. The
    // last row lists S3TC without GL_ARB_texture_compression, and then neither flag is set.
    struct { const char *renderer, *extensions; int usetexcompress; bool s3tc, fxt1; } rows[] = {
        { "Soft", "GL_ARB_texture_compression GL_EXT_texture_compression_s3tc", 2, true, false },
        { "Soft", "GL_ARB_texture_compression GL_EXT_texture_compression_s3tc GL_3DFX_texture_compression_FXT1", 2, true, true },
        { "Mesa Soft", "GL_ARB_texture_compression GL_3DFX_texture_compression_FXT1", 1, false, true },
        { "Soft", "GL_ARB_texture_compression GL_3DFX_texture_compression_FXT1", 0, false, true },
        { "Soft", "GL_ARB_texture_compression GL_EXT_texture_compression_dxt1 GL_ANGLE_texture_compression_dxt3 "
                  "GL_ANGLE_texture_compression_dxt5", 0, true, false },
        { "Soft", "GL_EXT_texture_compression_s3tc", 0, false, false },
    };
    for(auto &r : rows)
    {
        detectglcaps({ "Vendor", r.renderer, "2.1", r.extensions, "1.20" }, glslworks);
        EXPECT_EQ(usetexcompress, r.usetexcompress) << r.renderer << ": " << r.extensions;
        EXPECT_EQ(glcaps.s3tc, r.s3tc) << r.extensions;
        EXPECT_EQ(glcaps.fxt1, r.fxt1) << r.extensions;
    }
    detectglcaps({ "Vendor", "Soft", "2.1", arbprograms, "1.20" }, glslworks);
    EXPECT_EQ(glslversion, 120);
    EXPECT_EQ(preferglsl, 0) << "below 1.30 outside macOS 10.6";
    // A GLSL version without a number counts as 1.00, hence 100.
    detectglcaps({ "Vendor", "Soft", "2.1", arbprograms, "bad" }, glslworks);
    EXPECT_EQ(glslversion, 100);
    startgl(-1, -1);
}

TEST(glcaps, warningsformissingfeatures)
{
    detectedsettingsguard detected;
    NEEDGL();
    int mark = consolemark();
    // Only multitexture is listed, so the other features must each warn while the multitexture
    // warning must be absent.
    detectglcaps({ "Vendor", "Soft", "1.2", "GL_ARB_multitexture", nullptr }, glslworks);
    std::string out = consolesince(mark);
    for(const char *line : {
            "WARNING: No texture_env_combine extension! (your video card is WAY too old)",
            "WARNING: No vertex_buffer_object extension! (geometry heavy maps will be SLOW)",
            "WARNING: No framebuffer object support. (reflective water may be slow)",
            "WARNING: No occlusion query support! (large maps may be SLOW)",
            "WARNING: No cube map texture support. (no reflective glass)" })
        EXPECT_NE(out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("WARNING: No multitexture extension!"), std::string::npos) << out;
    EXPECT_FALSE(glcaps.glsl) << "GL 1.2 has no GLSL";
    startgl(-1, -1);
}

namespace
{
const char *hiddenentry = "";
// strcmp gives 0 for the hidden name, which selects null; other names still go to SDL, so a single
// entry point disappears from an otherwise real driver.
void *hidingprocaddress(const char *name) { return strcmp(name, hiddenentry) ? SDL_GL_GetProcAddress(name) : nullptr; }
}

// A listed extension whose entry point cannot be found is not used: its flag
// stays off, its pointers stay null, and the path choice follows.
TEST(glcaps, missingentrypointturnsfeatureoff)
{
    detectedsettingsguard detected;
    NEEDGL();
    std::string exts = std::string(arbprograms) + " GL_EXT_framebuffer_object";
    // startgl would put SDL's lookup back, so detectglcaps is called directly while this hook is
    // in place.
    glprocaddress = hidingprocaddress;
    // Vertex and fragment programs share this entry point, so hiding it must turn both flags off,
    // while framebuffers stays on.
    hiddenentry = "glProgramStringARB";
    int mark = consolemark();
    detectglcaps({ "Vendor", "Soft", "1.5", exts.c_str(), nullptr }, glslworks);
    std::string out = consolesince(mark);
    EXPECT_FALSE(glcaps.asmvertex || glcaps.asmfragment);
    EXPECT_EQ(glBindProgramARB_, nullptr) << "the whole group stays unfetched";
    EXPECT_NE(out.find("glProgramStringARB"), std::string::npos) << out;
    EXPECT_TRUE(glcaps.framebuffers);

    hiddenentry = "glActiveTextureARB";
    mark = consolemark();
    detectglcaps({ "Vendor", "Soft", "1.5", exts.c_str(), nullptr }, glslworks);
    out = consolesince(mark);
    EXPECT_FALSE(glcaps.multitexture);
    EXPECT_NE(out.find("WARNING: No multitexture extension!\n"), std::string::npos) << out;
    const char *warning = nullptr;
    // Even with shaders set to 1, the path must drop to fixed-function once multitexture is off.
    // The -1 put back afterwards is the value the tests here pass to startgl.
    shaders = 1;
    EXPECT_EQ(chooserenderpath(warning), RENDER_FIXED);
    shaders = -1;
    // With the real lookup back, the closing startgl detects again, so the features turned off
    // above return for later tests.
    glprocaddress = SDL_GL_GetProcAddress;
    startgl(-1, -1);
}
