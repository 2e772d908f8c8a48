// The GL start state and the render path: what a fresh context is set to
// before anything draws, and the one switch every drawing part consults,
// with the built-in shaders of the path chosen.
#include "engine/gl/gl.h"
#include "engine/shader/shader.h"
#include "engine/script/script.h"
#include "engine/render/render.h"

// Detection runs the GLSL compile test of the shaders.
[[maybe_unused]] static bool sethooks = [] {
    glsltesthook = testglsl;
    return true;
}();

int chooserenderpath(const char *&warning)
{
    static const char noshaders[] = "WARNING: No shader support! Using fixed-function fallback. (no fancy visuals for you)";
    static const char disabled[] = "WARNING: Disabling shaders for extra performance. (use \"/shaders 1\" to enable shaders if desired)";
    warning = nullptr;
    bool asmprograms = glcaps.asmvertex && glcaps.asmfragment;
    bool capable = glcaps.multitexture && (asmprograms || glcaps.glsl);
    if(!shaders || (shaders < 0 && avoidshaders))
    {
        if(!capable) warning = noshaders;
        else if(shaders < 0) warning = disabled;
        return RENDER_FIXED;
    }
    if(!capable)
    {
        warning = noshaders;
        return RENDER_FIXED;
    }
    if(!glcaps.glsl) return RENDER_ASM;
    if(forceglsl > 0 || (forceglsl < 0 && preferglsl)) return RENDER_GLSL;
    if(asmprograms) return RENDER_ASMGLSL;
    return forceglsl ? RENDER_GLSL : RENDER_FIXED;
}

void setupgl(int w, int h, int colorbits, int depthbits, int samples)
{
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glDepthFunc(GL_LESS);
    glDisable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    static const float fogcolor[4] = { 0, 0, 0, 0 };
    glFogfv(GL_FOG_COLOR, fogcolor);
    glEnable(GL_LINE_SMOOTH);
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glDisable(GL_CULL_FACE);

    if(sdl_backingstore_bug) sdl_backingstore_bug = samples ? 1 : -1;

    const char *warning = nullptr;
    renderpath = chooserenderpath(warning);
    if(warning) consoleprint(CON_WARN, "%s", warning);

    makebuiltinshaders();
    consoleprint(CON_INIT, "Rendering using the OpenGL %s path.", renderpathname(renderpath));

    setuptexunits();
    settexcompresshint();

    // The loading screens draw textured quads before any configured shader
    // exists: on a shader path the built-in "default" shader stands in for
    // the fixed-function texturing they assume.
    useshader(defaultshader);
}
