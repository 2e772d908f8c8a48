// The renderer as the other folders see it: what the world code needs of the
// vertex arrays built from the octree, the crosshairs of the saved
// configuration, the GL capabilities, entry points and render path the
// shaders follow, the vertex builder, and the GL set-up, camera and frames
// that the platform layer calls. What only the renderer uses is in the
// folder's own headers: glcapsimpl.h (detection and the render path),
// viewimpl.h (camera, projection, frustum, occlusion queries, fog),
// passesimpl.h (the frame and its passes) and varecordsimpl.h (the records,
// shared buffers and the geometry build).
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
// Appends a "loadcrosshair" line for every loaded crosshair to the saved configuration.
void savecrosshairs(stream *f);
// The viewed player took n points of damage: the screen flashes red, and an
// arrow of the damage compass lights towards the attacker at from.
struct vec3;
void adddamageflash(int n);
void adddamagecompass(int n, const vec3 &from);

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

// What the effects' render targets draw. The game's models (also into the
// shadow map); the glowing parts of the scene on black; the world's depth
// into the depth-effects target (records overlapping the box; numoffsets < 0
// packs depth into -numoffsets channels); where the visible world receives
// shadow, into the shadow-map target.
void drawgamepass(bool mainpass);
void drawglarescene();
void drawdepthfxworld(const vec3 &bbmin, const vec3 &bbmax, float scale, const float *offsets, int numoffsets);
void drawshadowreceivers();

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

// --- GL start state and render path (glstate.cpp) ------------------------------
// Sets the GL state for a new window of w x h, chooses the render path and
// defines the built-in shaders for it; after detectglfeatures and every GL reset.
void setupgl(int w, int h, int colorbits, int depthbits, int samples);
// Keeps the projection and model-view matrices and sets both to identity,
// for drawing in the window's clip space (-1..1); the model-view stays current.
void pushidentitymatrices();
// Puts back the projection and model-view matrices kept by a push of both;
// the model-view stays current.
void popmatrices();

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
// Depth bias for decals and outlines; cap is GL_POLYGON_OFFSET_FILL or _LINE.
void pushdepthbias(GLenum cap);
void popdepthbias(GLenum cap);
// outline: edit outlines on; extraverts: vertices drawn outside the world's
// arrays this frame (reset with the frame statistics).
extern int outline, extraverts;
// The camera for this frame.
void updatecamera();
// Renders one main-menu frame or one game frame into the back buffer.
void drawmenuframe(int w, int h);
void drawframe(int w, int h);
// Turns the camera by a mouse motion.
void applymouselook(int dx, int dy);
// Frees the world's GL buffers / the renderer's GL state (GL reset).
void releaseworldgl();
void resetrenderer();
// What the editor's commit of a changed region runs: builds vertex arrays
// for every part of the world that has none, recomputes the arrays' boxes
// (all of them when forced, else the stale ones), and skips the next
// frame's off-screen passes.
void buildgeometry();
void updatevaboxes(bool force);
void deferoffscreen();
// Where a sphere lies against the current view frustum.
enum { VFC_INSIDE = 0, VFC_CROSSING, VFC_FOGGED, VFC_OUTSIDE };
struct vec3;
int classifysphere(float radius, const vec3 &centre);
// Forced aspect ratio (0: the window's); the swap-damage workaround; set while
// the renderer draws into a texture.
extern float aspect;
extern int sdl_backingstore_bug;
extern bool rendertotexture;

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
// Recomputes the array's bounding boxes (its children first). Without force
// an array whose boxes are not stale is left as it is.
void updatevaboxtree(vertexarray *va, bool force);

// --- Camera and frame ----------------------------------------------------------------
struct physbody;
// zoom 0 and a new zoom start.
void resetzoom();
// Whether the view is drawn from elsewhere than the local player's eyes
// (third person, a detached camera, a reflection).
bool externalview();
// The world point under the cursor, found with the view direction each frame.
extern vec3 cursorworldpos;
// 1 while the HUD is hidden.
extern int hidehud;
// The editor's part of the overlay, set by the editor: the blend brush and
// the selection (drawn in 3D in edit mode), the texture panel, and the
// selection's cube count and material for the edit line.
extern void (*editselectionhook)();
extern void (*texturepanelhook)(int w, int h);
extern void (*selectionstatehook)(int &cubes, int &material);
// Draws a texture projected from above onto the world over the rectangle
// x, y, w, h (world units); nothing yet, until the edit outline lands.
void projectblendbrush(uint tex, int x, int y, int w, int h);
// The camera's unit vectors of this frame: forward, right and up.
extern vec3 viewdir, viewright, viewup;
// The world point at distance dist in the screen direction in which p shows
// through the first-person gun's projection.
vec3 avatarpoint(const vec3 &p, float dist);
// Loads the caustics textures when caustics are on and water was seen
// (force: water is present now).
void readcaustics(bool force);
// Appends name to the trace of the frame's passes while it is traced (the
// stand-ins of passes not drawn yet call it).
void notepass(const char *name);

// --- Vertex-array records (varecords.cpp, vbuffers.cpp) ---------------------------
// One region of the octree as GPU-ready geometry: its vertices and triangle
// indices in shared buffers, its element sets, material surfaces, sky
// geometry, grass candidates and map-model lists, its boxes and the state the
// renderer keeps in it from frame to frame.
struct matsurface;     // engine/world/world.h
struct occlusionquery;

// One set of triangles drawn with the same texture and state. List 0 holds
// the triangles that do not face the shadow direction, list 1 those that do;
// the sets' indices follow each other in the record's index store.
struct texbatch
{
    ushort texture;          // vslot index
    ushort lmid;             // lightmap texture id
    ushort envmap;           // 0 none, 1 the slot's own, else the nearest environment map's id
    uchar dim;               // axis the faces look along when the texture scrolls, else 3
    uchar layer;             // LAYER_TOP or LAYER_BLEND
    ushort length[2];        // end of list 0 and of list 1, in indices from the set's start
    ushort lowvert[2], highvert[2]; // vertex range of each list (65535 and 0 when empty)
};

// A candidate grass triangle or quad for the grass renderer.
struct grasstriangle
{
    vec3 v[4];               // a triangle repeats its last corner in v[3]
    int numv;                // 3 or 4
    vec4 tcu, tcv;           // lightmap coordinate planes (0..1 over the lightmap texture)
    vec4 surface;            // unit normal and offset: normal.p + w = 0 on the surface
    vec3 center;
    float radius;
    float minz, maxz;
    ushort texture, lmid;
};

struct vertexarray
{
    vertexarray *parent = nullptr;           // the enclosing region's record; null at the top level
    growarray<vertexarray *> children;       // records of sub-regions built inside this one
    vertexarray *next = nullptr, *rnext = nullptr; // the renderer's visible and reflected lists
    // Offsets into the shared buffers; without buffer objects, client addresses.
    uintptr_t vertstore = 0;
    ushort vertbase = 0;                     // first vertex of this record in the vertex buffer
    uintptr_t indexstore = 0, skystore = 0;  // byte offsets of the triangle and sky indices
    uint vertbuffer = 0, indexbuffer = 0, skybuffer = 0; // shared buffer identifiers, 0 none
    ushort lowvert = 0, highvert = 65535;    // vertex range the indices use (vertbase included)
    texbatch *batchlist = nullptr;           // opaque, blended-layer, back-alpha, front-alpha sets
    matsurface *matstore = nullptr;
    int verts = 0, tris = 0, numbatches = 0;
    int layertris = 0, numlayerbatches = 0;
    int backalphatris = 0, numbackalpha = 0;
    int frontalphatris = 0, numfrontalpha = 0;
    int texmask = 0;                         // bit t: a set's slot has a texture of type t; 128 environment maps
    int sky = 0;                             // indices of the boundary sky quads
    int slotskycount = 0;                    // indices of faces textured with the sky slot
    int skysidemask = 0;                     // bits 0..5 directions the sky shows from; bit 7 see updatevaboxtree
    int skyclipz = 0x7FFFFFFF;               // lowest z of a sky vertex
    int matsurfcount = 0;
    int distance = 0;
    double skycover = 0;                     // area of the boundary sky rectangles
    ivec3 o;
    int size = 0;
    ivec3 geomlow, geomhigh;                 // box of all vertices
    ivec3 shadowlow, shadowhigh;             // box of the triangles facing the shadow direction
    ivec3 matlow, mathigh;                   // box of water, lava and glass surfaces
    ivec3 bbmin = ivec3(-1, -1, -1), bbmax = ivec3(-1, -1, -1); // whole box; bbmin.x < 0: stale
    uchar viewclass = 3;
    uchar occluded = 0;
    occlusionquery *query = nullptr;
    growarray<nodeentities *> mapmodels;     // node lists inside the region that hold map models
    growarray<grasstriangle> grasslist;
    int hasmergedfaces = 0;                  // MERGE_* bits
    int mergelevel = 0;                      // log2 of the largest merged-face cell met; 0 none
    uint dynlightmask = 0;
    uchar shadowed = 0;
};

// Every record, in the order they were made.
extern growarray<vertexarray *> allarrays;

// --- Mini-map ----------------------------------------------------------------------
// Binds the mini-map as the current 2D texture (the game's radar); where the
// map lies on it: its centre, half extents, and the scale from world units
// to texture coordinates.
void useminimap();
extern vec3 minimaporigin, minimapextent, minimapfactor;

// --- Water views ------------------------------------------------------------------
// Draws the scene of one water view at plane height z (negative: no plane):
// a reflection, or with refract the world beyond the plane, fogged by depth
// below it in colour up to fogdist when seen from above. Everything it sets
// is put back.
void drawwaterview(float z, bool refract, int fogdist, const unsigned char colour[3]);

// --- Environment-map faces ----------------------------------------------------------
struct cubemapside;
// Draws the world into the frame buffer as seen from origin through one face
// of a cube map (size x size, looking along yaw and pitch).
void drawenvmapside(int size, const vec3 &origin, float yaw, float pitch, const cubemapside &side);
