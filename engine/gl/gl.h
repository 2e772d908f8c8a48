// GL as the rest of the engine draws with it: the capabilities and entry
// points detection found, the render path and the driver workarounds, the
// hardware limits, the matrix push and pop of full-window drawing, and the
// vertex builder.
#pragma once

// GL 2.0 functions (GLSL) are linked directly; everything newer or optional
// goes through the checked entry points below.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include "foundation/tools.h"

// --- GL capabilities (glcaps.cpp) -------------------------------------------
// What the context offers, probed once at start-up; a flag is set only when
// every entry point it needs was found.
struct glcapabilities
{
    bool envcombine, crossbar, combine3, combine4, dot3, multitexture;
    bool vertexbuffers, pixelbuffers, drawrange, multidraw;
    bool floattex, floatbuffer, framebuffers, fbblit, occlusion;
    bool asmvertex, asmfragment, glsl, vp2option, vp3, gpuparams, mapbufferrange;
    bool uniformbuffers, bindableuniform, texrect, packeddepth, blendminmax, blendcolor, fogcoord;
    bool cubemaps, npot, texcompression, s3tc, fxt1, anisotropy, genmipmap;
    bool depthtex, arbdepthtex, shadowcmp, arbshadow, shadowfilter, rescalenormal;
};
extern glcapabilities glcaps;

// Reads the GL driver's strings, probes every extension and entry point,
// sets glcaps, the workaround variables and the hardware defaults of other
// subsystems' settings (once, after the window exists). The environment
// setting QM_TEST_NOGLCAPS (tests only) lists extension names to treat as
// absent, and the word "glsl" to fail the GLSL test.
void detectglfeatures();
// Sets an int setting of another subsystem that the hardware decides a
// default for; a setting not built into this program is left alone.
void sethardwaredefault(const char *name, int value);

// Render targets (effects): scissor them to what they hold, blur only the
// marked tiles, share one framebuffer for the blur (off on some drivers).
extern int rtscissor, blurtile, rtsharefb;
// The GL version and what detection found and chose: the driver workarounds
// and the path settings.
extern int glversion, glslversion, hasglsl, avoidshaders, preferglsl, dbgexts;
extern int ati_skybox_bug, ati_oq_bug, ati_minmax_bug, ati_ubo_bug;
extern int nvidia_scissor_bug, intel_immediate_bug, intel_vertexarray_bug;
extern int apple_glsldepth_bug, apple_ff_bug;
extern int minimizetcusage, usevp2, usevp3, usetexrect, useubo, usebue;
// Whether name is a whole token of the blank-separated extension list.
bool hasglextension(const char *extensions, const char *name);
// Largest 2D and cube-map texture sides and the largest anisotropy of the
// driver, set by detection.
extern int hwtexsize, hwcubetexsize, hwmaxaniso;
// The GLSL compile test detection runs on a GL 2.0 context: the shaders'
// testglsl, set by the renderer (unset, GLSL counts as failing).
extern bool (*glsltesthook)();
// The swap-damage workaround.
extern int sdl_backingstore_bug;

// Render paths: fixed-function with combiners, ARB programs, GLSL, ARB programs with GLSL beside them.
enum { RENDER_FIXED = 0, RENDER_ASM, RENDER_GLSL, RENDER_ASMGLSL };
// The render path, and the workarounds and choices of detection that the
// shaders and textures follow.
extern int renderpath;
extern int ati_cubemap_bug, ati_dph_bug, ati_line_bug, apple_vp_bug;
extern int emulatefog, usetexcompress;
// Whether render path 1..3 uses ARB programs / GLSL.
static inline bool pathusesasm() { return renderpath == RENDER_ASM || renderpath == RENDER_ASMGLSL; }
static inline bool pathusesglsl() { return renderpath == RENDER_GLSL || renderpath == RENDER_ASMGLSL; }

// GL error checking for tests and driver trouble: with dbgglerrors set,
// pollglerrors (called once per shown frame, loading screens included)
// drains glGetError into glerrorcount and prints the first errors it finds;
// the count is printed at quit. A driver keeps one flag per kind of error,
// so a frame counts at most one error of each kind.
extern int dbgglerrors, glerrorcount;
void pollglerrors();

// GL calls made by the cached state setters (shader binding, parameters,
// texture-unit combiners) and the vertex builder: tests count them.
extern int glstatecalls;

// Entry points fetched at start-up; null unless their capability is set.
extern PFNGLACTIVETEXTUREARBPROC glActiveTextureARB_;
extern PFNGLCLIENTACTIVETEXTUREARBPROC glClientActiveTextureARB_;
extern PFNGLMULTITEXCOORD2FARBPROC glMultiTexCoord2fARB_;
extern PFNGLMULTITEXCOORD3FARBPROC glMultiTexCoord3fARB_;
extern PFNGLMULTITEXCOORD4FARBPROC glMultiTexCoord4fARB_;
extern PFNGLGENBUFFERSARBPROC glGenBuffersARB_;
extern PFNGLBINDBUFFERARBPROC glBindBufferARB_;
extern PFNGLMAPBUFFERARBPROC glMapBufferARB_;
extern PFNGLUNMAPBUFFERARBPROC glUnmapBufferARB_;
extern PFNGLBUFFERDATAARBPROC glBufferDataARB_;
extern PFNGLBUFFERSUBDATAARBPROC glBufferSubDataARB_;
extern PFNGLDELETEBUFFERSARBPROC glDeleteBuffersARB_;
extern PFNGLGETBUFFERSUBDATAARBPROC glGetBufferSubDataARB_;
extern PFNGLDRAWRANGEELEMENTSEXTPROC glDrawRangeElementsEXT_;
extern PFNGLMULTIDRAWARRAYSEXTPROC glMultiDrawArraysEXT_;
extern PFNGLMULTIDRAWELEMENTSEXTPROC glMultiDrawElementsEXT_;
extern PFNGLBINDRENDERBUFFEREXTPROC glBindRenderbufferEXT_;
extern PFNGLDELETERENDERBUFFERSEXTPROC glDeleteRenderbuffersEXT_;
extern PFNGLGENRENDERBUFFERSEXTPROC glGenRenderbuffersEXT_;
extern PFNGLRENDERBUFFERSTORAGEEXTPROC glRenderbufferStorageEXT_;
extern PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC glCheckFramebufferStatusEXT_;
extern PFNGLBINDFRAMEBUFFEREXTPROC glBindFramebufferEXT_;
extern PFNGLDELETEFRAMEBUFFERSEXTPROC glDeleteFramebuffersEXT_;
extern PFNGLGENFRAMEBUFFERSEXTPROC glGenFramebuffersEXT_;
extern PFNGLFRAMEBUFFERTEXTURE2DEXTPROC glFramebufferTexture2DEXT_;
extern PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC glFramebufferRenderbufferEXT_;
extern PFNGLGENERATEMIPMAPEXTPROC glGenerateMipmapEXT_;
extern PFNGLBLITFRAMEBUFFEREXTPROC glBlitFramebufferEXT_;
extern PFNGLGETQUERYIVARBPROC glGetQueryivARB_;
extern PFNGLGENQUERIESARBPROC glGenQueriesARB_;
extern PFNGLDELETEQUERIESARBPROC glDeleteQueriesARB_;
extern PFNGLBEGINQUERYARBPROC glBeginQueryARB_;
extern PFNGLENDQUERYARBPROC glEndQueryARB_;
extern PFNGLGETQUERYOBJECTIVARBPROC glGetQueryObjectivARB_;
extern PFNGLGETQUERYOBJECTUIVARBPROC glGetQueryObjectuivARB_;
extern PFNGLGENPROGRAMSARBPROC glGenProgramsARB_;
extern PFNGLDELETEPROGRAMSARBPROC glDeleteProgramsARB_;
extern PFNGLBINDPROGRAMARBPROC glBindProgramARB_;
extern PFNGLPROGRAMSTRINGARBPROC glProgramStringARB_;
extern PFNGLGETPROGRAMIVARBPROC glGetProgramivARB_;
extern PFNGLPROGRAMENVPARAMETER4FARBPROC glProgramEnvParameter4fARB_;
extern PFNGLPROGRAMENVPARAMETER4FVARBPROC glProgramEnvParameter4fvARB_;
extern PFNGLPROGRAMENVPARAMETERS4FVEXTPROC glProgramEnvParameters4fvEXT_;
extern PFNGLPROGRAMLOCALPARAMETERS4FVEXTPROC glProgramLocalParameters4fvEXT_;
extern PFNGLMAPBUFFERRANGEPROC glMapBufferRange_;
extern PFNGLFLUSHMAPPEDBUFFERRANGEPROC glFlushMappedBufferRange_;
extern PFNGLGETUNIFORMINDICESPROC glGetUniformIndices_;
extern PFNGLGETACTIVEUNIFORMSIVPROC glGetActiveUniformsiv_;
extern PFNGLGETUNIFORMBLOCKINDEXPROC glGetUniformBlockIndex_;
extern PFNGLGETACTIVEUNIFORMBLOCKIVPROC glGetActiveUniformBlockiv_;
extern PFNGLUNIFORMBLOCKBINDINGPROC glUniformBlockBinding_;
extern PFNGLBINDBUFFERBASEPROC glBindBufferBase_;
extern PFNGLBINDBUFFERRANGEPROC glBindBufferRange_;
extern PFNGLUNIFORMBUFFEREXTPROC glUniformBufferEXT_;
extern PFNGLGETUNIFORMBUFFERSIZEEXTPROC glGetUniformBufferSizeEXT_;
extern PFNGLGETUNIFORMOFFSETEXTPROC glGetUniformOffsetEXT_;
extern PFNGLBLENDEQUATIONEXTPROC glBlendEquationEXT_;
extern PFNGLBLENDCOLOREXTPROC glBlendColorEXT_;
extern PFNGLFOGCOORDPOINTEREXTPROC glFogCoordPointerEXT_;
extern PFNGLCOMPRESSEDTEXIMAGE3DARBPROC glCompressedTexImage3DARB_;
extern PFNGLCOMPRESSEDTEXIMAGE2DARBPROC glCompressedTexImage2DARB_;
extern PFNGLCOMPRESSEDTEXIMAGE1DARBPROC glCompressedTexImage1DARB_;
extern PFNGLCOMPRESSEDTEXSUBIMAGE3DARBPROC glCompressedTexSubImage3DARB_;
extern PFNGLCOMPRESSEDTEXSUBIMAGE2DARBPROC glCompressedTexSubImage2DARB_;
extern PFNGLCOMPRESSEDTEXSUBIMAGE1DARBPROC glCompressedTexSubImage1DARB_;
extern PFNGLGETCOMPRESSEDTEXIMAGEARBPROC glGetCompressedTexImageARB_;

// --- Matrices and the render path's name (glstate.cpp) ----------------------------
// Keeps the projection and model-view matrices and sets both to identity,
// for drawing in the window's clip space (-1..1); the model-view stays current.
void pushidentitymatrices();
// Puts back the projection and model-view matrices kept by a push of both;
// the model-view stays current.
void popmatrices();
// The name of a render path as the start-up line shows it.
const char *renderpathname(int path);

// --- Vertex builder (varray.cpp) -------------------------------------------------
// Callers define a layout (position first), append interleaved vertices to
// vertexbuilder.data and draw them with one array call; the client arrays it
// turned on stay on until disablevertexattribs.
enum { VATTRIB_POSITION = 1, VATTRIB_COLOR = 2, VATTRIB_NORMAL = 4, VATTRIB_TEXCOORD0 = 8, VATTRIB_TEXCOORD1 = 16 };
struct vertexattrib
{
    int kind, size, bytes, offset;
    GLenum type;
};
struct vertexbuilderstate
{
    enum { MAXATTRIBS = 8 };
    bytevector data;                  // the vertices of the next draw
    GLenum primitive = GL_QUADS;
    vertexattrib attribs[MAXATTRIBS];
    int numattribs = 0, attribmask = 0, stride = 0;
    bool changed = false;             // an attribute was defined since the last draw
    int enabled = 0;                  // client arrays turned on by the builder
    vertexattrib lastattribs[MAXATTRIBS];
    int lastnumattribs = 0, lastmask = 0, laststride = 0;
    const uchar *lastbuf = nullptr;   // the buffer address the last draw's pointers point into
};
extern vertexbuilderstate vertexbuilder;
// Forgets the enabled arrays and the last draw's layout (after a caller switched client arrays itself).
void resetvertexbuilder();
void beginvertices(GLenum primitive);
// Appends an attribute to the layout; a position starts a new layout.
void defvertexattrib(int kind, int size, GLenum type);
// Draws what was appended since the last draw and empties the data; the vertex count (0: nothing drawn).
int drawvertices();
// Turns off every client array the builder turned on.
void disablevertexattribs();
// Byte width of a GL component type (0 for an unknown one).
int gltypebytes(GLenum type);
