// Renderer core: what the world code needs of the vertex arrays built from the
// octree, the crosshairs of the saved configuration, and the GL set-up,
// camera and frames that the platform layer calls.
#pragma once

// GL 2.0 functions (GLSL) are linked directly; everything newer or optional
// goes through the checked entry points below.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include "foundation/tools.h"

struct vertexarray;
struct stream;
struct dynent;

// Takes a vertex array off the renderer's lists and frees it; with
// handtoparent its child arrays go to its parent.
void freevertexarray(vertexarray *va, bool handtoparent);
// Reduces an integer direction: divided by its smallest non-zero component
// (by magnitude) when the others are multiples of it, then halved while all
// components are even.
void shrinkslope(int &x, int &y, int &z);
// Appends a "loadcrosshair" line for every loaded crosshair to the saved configuration.
void savecrosshairs(stream *f);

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

// The driver's identity as detection reads it; tests hand in their own.
struct gldriverstrings
{
    const char *vendor, *renderer, *version, *extensions, *glslversion;
};

// Reads the GL driver's strings, probes every extension and entry point,
// sets glcaps, the workaround variables and the hardware defaults of other
// subsystems' settings (once, after the window exists). The environment
// setting QM_TEST_NOGLCAPS (tests only) lists extension names to treat as
// absent, and the word "glsl" to fail the GLSL test.
void detectglfeatures();
// The detection over given strings (what detectglfeatures runs); glsltest
// is the GLSL compile test, asked only for a GL 2.0 context.
void detectglcaps(const gldriverstrings &s, bool (*glsltest)());
// Sets an int setting of another subsystem that the hardware decides a
// default for; a setting not built into this program is left alone.
void sethardwaredefault(const char *name, int value);
// Whether name is a whole token of the blank-separated extension list.
bool hasglextension(const char *extensions, const char *name);

// Render paths: fixed-function with combiners, ARB programs, GLSL, ARB programs with GLSL beside them.
enum { RENDER_FIXED = 0, RENDER_ASM, RENDER_GLSL, RENDER_ASMGLSL };
extern int renderpath, glversion, glslversion, hasglsl, avoidshaders, preferglsl, dbgexts;
extern int ati_skybox_bug, ati_oq_bug, ati_minmax_bug, ati_dph_bug, ati_line_bug, ati_cubemap_bug, ati_ubo_bug;
extern int nvidia_scissor_bug, intel_immediate_bug, intel_vertexarray_bug;
extern int apple_glsldepth_bug, apple_ff_bug, apple_vp_bug;
extern int minimizetcusage, emulatefog, usevp2, usevp3, usetexrect, useubo, usebue, usetexcompress;
extern int rtscissor, blurtile, rtsharefb;
// Whether render path 1..3 uses ARB programs / GLSL.
static inline bool pathusesasm() { return renderpath == RENDER_ASM || renderpath == RENDER_ASMGLSL; }
static inline bool pathusesglsl() { return renderpath == RENDER_GLSL || renderpath == RENDER_ASMGLSL; }

// GL calls made by the cached state setters (shader binding, parameters,
// texture-unit combiners) and the vertex builder: tests count them.
extern int glstatecalls;

// How detection looks up an entry point (SDL's loader; tests hide names).
extern void *(*glprocaddress)(const char *name);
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

// --- GL start state and render path (glstate.cpp) ------------------------------
// Sets the GL state for a new window of w x h, chooses the render path and
// defines the built-in shaders for it; after detectglfeatures and every GL reset.
void setupgl(int w, int h, int colorbits, int depthbits, int samples);
// The render path that the settings and glcaps give (what setupgl takes) and
// the warning it prints (null for none).
int chooserenderpath(const char *&warning);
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
// The camera for this frame.
void updatecamera();
// Renders one main-menu frame or one game frame into the back buffer.
void drawmenuframe(int w, int h);
void drawframe(int w, int h);
// Turns the camera by a mouse motion.
void applymouselook(int dx, int dy);
// The camera's turn so far (yaw, pitch in mouse counts) and the number of turns.
extern int mouselookx, mouselooky, mouselookcalls;
// Frees the world's GL buffers / the renderer's GL state (GL reset).
void releaseworldgl();
void resetrenderer();
// Rebuilds all world geometry; full (map load, recalc) also collects the
// environment maps and preloads textures.
void rebuildgeometry(bool full);
// Forgets the vertex arrays that own occlusion queries (all arrays were freed).
void clearqueryowners();
// Skips the next frame's off-screen passes (geometry changed).
void deferoffscreen();
// Renders the environment maps and mini-map of a new map now, or on the next
// frame while the window is minimised.
void refreshmapviews();
// Forced aspect ratio (0: the window's); the swap-damage workaround; set while
// the renderer draws into a texture; the camera entity.
extern float aspect;
extern int sdl_backingstore_bug;
extern bool rendertotexture;
extern dynent *camera1;
// A unit normal as the 16-bit index face vertices store (0: none), and back.
struct vec3;
unsigned short packnormal(const vec3 &n);
vec3 unpacknormal(unsigned short index);

// --- Vertex arrays as the world's entity links use them ---
struct nodeentities;
#include "foundation/geom.h"
// Marks / tests the array's bounds as stale.
void markvaboundsstale(vertexarray *va);
bool vaboundsstale(const vertexarray *va);
// Adds / removes a record of the node lists that hold map models.
void addvamapmodels(vertexarray *va, nodeentities *ents);
void removevamapmodels(vertexarray *va, nodeentities *ents);
// Whether the array holds merged faces.
bool vahasmerges(const vertexarray *va);
// Recomputes a stale array's bounding boxes (always with force).
void updatevaboxtree(vertexarray *va, bool force);
// The world position under the crosshair this frame.
extern vec3 worldpos;

// --- Environment-map faces ----------------------------------------------------------
struct cubemapside;
// Draws the world into the frame buffer as seen from origin through one face
// of a cube map (size x size, looking along yaw and pitch).
void drawenvmapside(int size, const vec3 &origin, float yaw, float pitch, const cubemapside &side);
