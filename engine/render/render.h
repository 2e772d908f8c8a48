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
// the renderer draws into a texture.
extern float aspect;
extern int sdl_backingstore_bug;
extern bool rendertotexture;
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
// Recomputes the array's bounding boxes (its children first). Without force
// an array whose boxes are not stale is left as it is.
void updatevaboxtree(vertexarray *va, bool force);

// --- Camera and frame ----------------------------------------------------------------
struct physbody;

// View frustum (frustum.cpp): the five planes of the current view (left,
// right, bottom, top, near; a point is inside where dist >= 0) and the fog
// distance, rebuilt by every view.
enum { VFC_INSIDE = 0, VFC_CROSSING, VFC_FOGGED, VFC_OUTSIDE };
struct viewfrustumstate
{
    vec4 planes[5];
    float far = 0;                  // the fog distance when the planes were made
    float negsum[5] = {}, possum[5] = {}; // per plane: sums of the negative / positive normal components
    vec4 savedplanes[5];
};
extern viewfrustumstate viewfrustum;
// Planes from viewprojmatrix for the screen part lower..upper (-1..1);
// mirrorz >= 0 mirrors them about z = mirrorz (a reflection view).
void makefrustum(float mirrorz, const float lower[2], const float upper[2]);
void makefrustum(float mirrorz = -1);
// VFC_* of a sphere / of the cube [o, o + size].
int classifysphere(float radius, const vec3 &centre);
int classifybox(const ivec3 &o, int size);
// Whether the sphere is wholly outside a plane or beyond the fog.
bool sphereculled(const vec3 &centre, float radius);
// One saved copy of the planes (the main view's, while a water view draws).
void savefrustum();
void restorefrustum();
void setfrustumoffsets();

// Occlusion queries (occlusion.cpp): two frames of MAXQUERIES each. Keep the
// pointer, and in the next frame read it only while its owner is still you.
enum { MAXQUERIES = 2048 };
struct occlusionquery
{
    void *owner = nullptr;  // null when free or stale
    GLuint id = 0;          // the GL query object, made once
    int fragments = -1;     // samples passed as read; -1 not read yet
};
extern int oqfrags, oqwait;
// An entry of this frame for owner; null when the frame has handed out all.
occlusionquery *allocquery(void *owner);
// Whether the queried object was hidden; an unfinished query with nowait (or
// oqwait 0) counts as visible and is read again next time.
bool queryoccluded(occlusionquery *q, bool nowait = false);
// Starts a new frame of queries (the other frame's entries become free).
void flipqueries();
int numqueries();
// Deletes every GL query object (GL reset).
void deletequeries();
// Draws the faces of the box [o, o + s] that face the viewpoint v as quads.
void drawquerybox(const ivec3 &o, const ivec3 &s, const vec3 &v);

// Camera, zoom and mouse look (camera.cpp).
extern physbody *viewcamera;         // whose view is drawn: the player or the camera entity
extern bool cameradetached;          // the camera entity keeps its own orientation
extern float currentfov, curavatarfov;
extern int zoomstart;
extern int fov, avatarfov, zoomfov, avatarzoomfov, zoominvel, zoomoutvel, zoom, zoomautosens, invmouse, thirdperson;
extern float zoomsens, zoomaccel, sensitivity, sensitivityscale, mouseaccel;
extern float thirdpersondistance, thirdpersonup, thirdpersonside;
// zoom 0 and a new zoom start.
void resetzoom();
// True when the view is not from the player's eyes.
bool externalview();
// Pitch into -90..90, yaw into [0, 360).
void fixcamerarange();
void fixcamerarange(physbody &d);

// Projection and view matrices (projection.cpp).
extern matrix4 viewmatrix, projectionmatrix, viewprojmatrix, inverseviewmatrix, inverseviewprojmatrix, envmapmatrix;
extern float verticalfov, viewaspect, nearplane, depthoffset, polygonoffsetfactor, polygonoffsetunits;
extern int farplane;
extern vec3 viewdir, viewright, viewup, cursorworldpos;
void setprojection(float fovy, float aspectratio, int farplane, bool flipx = false, bool flipy = false,
                   bool swapxy = false, float zscale = 1);
// Modelview from viewcamera; then the copies of the GL matrices and their inverses.
void applyviewtransform();
void readviewmatrices();
// viewdir, viewright, viewup and cursorworldpos from viewcamera.
void findviewdir();
void setenvmatrix();
// A projection over the current one (null: keep it), and back.
void pushprojection(const matrix4 *m = nullptr);
void popprojection();
int projectiondepth();
// Depth bias for decals and outlines; cap is GL_POLYGON_OFFSET_FILL or _LINE.
void pushdepthbias(GLenum cap);
void popdepthbias(GLenum cap);
// Scissors the normalised screen rectangle: 0 nothing to do (whole screen or
// empty), 1 scissoring turned on, 2 an existing box narrowed.
int beginscissor(float x1, float y1, float x2, float y2);
void endscissor();
// The normalised screen rectangle a sphere covers ((1, 1, -1, -1) for none).
void spherescreenrect(const vec3 &centre, float radius, float &sx1, float &sy1, float &sx2, float &sy2);
// The world point at distance dist in the screen direction in which p shows
// through the first-person gun's projection.
vec3 avatarpoint(const vec3 &p, float dist);

// Fog and the camera's medium (fog.cpp).
extern int fog, fogcolour;
extern uchar fogcolourbytes[3];
// What the game frame found of the camera's medium.
struct mediumstate
{
    int fogmat = 0, abovemat = 0;
    float blend = 1, caustics = 0;
};
extern mediumstate cameramedium;
// The medium of viewcamera; sets the fog and the wobble of the view.
void findcameramedium();
void setfogstate(int fogmat, int abovemat, float blend);
void blendfog(int mat, float blend, float logblend, float &start, float &end, vec3 &colour);
// Multiplies the screen by the tint of the liquid the camera is in.
void drawfogoverlay(int fogmat, float blend, int abovemat);
void blendfogoverlay(int mat, float blend, vec3 &colour);
// GL fog start and end and colour as setfogstate left them.
extern float fogstart, fogend;
extern vec3 fogcolourf;

// The frame (frame.cpp).
extern int wireframe;
extern float avatardepth;
extern bool mapviewspending, offscreenready, gamemodelsdrawn;
// Frame statistics, reset at the start of every 3D view.
extern int framebatches, framedrawcalls, extraverts, extravaverts;
void resetframestats();
// Test hook (framestats.cpp): the vertex arrays the last main view drew; the
// script command "framestats" answers "drawcalls batches vertexarrays".
int framevertexarrays();
// The game's models (the shadow map draws them too).
void drawgamepass(bool mainpass);
// While set, stand-ins of passes not drawn yet append their names to
// passtrace, so that the order of a frame can be followed.
extern bool tracepasses;
extern growarray<const char *> passtrace;
void notepass(const char *name);

// Statistics of the world passes: triangles and vertices of the records
// drawn in the main view (reset by each main-view geometry pass).
extern int visibletris, visibleverts;

// Passes of the frame (each in the file of its role).
// The visible vertex arrays of the view, front to back: through the frustum
// and the visibility sets with cull, every record without (the mini-map).
void collectvisibleregions(bool cull);
// The records seen by the current water reflection view (through rnext).
extern vertexarray *reflectedlist;
// Whether every part of the box [o, o + size) lies in regions hidden this frame.
bool boxoccluded(const ivec3 &o, const ivec3 &size);
// The opaque world of the view: caustics strength 0..1 (under water);
// fogpass while a refraction seen from above draws with depth fog.
void rendergeometry(float caustics, bool fogpass);
// The same for the water views (a reflection view finds its own records).
void drawwatergeometry(float caustics, bool fogpass);
// The alpha faces, blended over everything opaque.
void drawalphageometry(bool fogpass);
// The world's depth into the depth-effects target: records overlapping the
// box; numoffsets < 0 packs depth into -numoffsets channels.
void drawdepthfxworld(const vec3 &bbmin, const vec3 &bbmax, float scale, const float *offsets, int numoffsets);
// Marks where the visible world receives shadow in the shadow-map target.
void drawshadowreceivers();
// The sky indices of the view for the sky renderer (explicitonly: only the
// faces of the sky slot); true when any record has sky. What it saw:
extern int drawnsky, drawnexplicitsky, drawnskyfaces, drawnskyclip;
bool drawskygeometry(bool explicitonly);
// Set while the glare scene / an offscreen scene (environment map, model
// preview) is drawn; the world passes leave out what those views do not need.
extern bool glarepass, offscreenscene;
void drawmapmodels();
// The edit outline (with outline on in edit mode).
extern int outline;
void drawoutline();
void applymotionblur();
void cleanupmotionblur();
void makeminimap();
void cleanupminimap();
// Caustics under water (the frame passes the fraction to the world geometry).
extern int caustics, causticscale, causticmillis;
// Loads the caustics textures when caustics are on and water was seen
// (force: water is present now).
void readcaustics(bool force);
// Forgets the caustics textures (GL reset).
void cleanupcaustics();
// Deletes the dynamic-light attenuation textures (GL reset).
void cleanupattenuation();
// The HUD over the frame.
void drawoverlay(int w, int h);

// The world position under the crosshair this frame.
extern vec3 worldpos;

// --- Vertex-array records (varecords.cpp, vbuffers.cpp) ---------------------------
// One region of the octree as GPU-ready geometry: its vertices and triangle
// indices in shared buffers, its element sets, material surfaces, sky
// geometry, grass candidates and map-model lists, its boxes and the state the
// renderer keeps in it from frame to frame.
struct matsurface;     // engine/surface/surface.h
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
enum { LAYER_TOP = 32, LAYER_BOTTOM = 64, LAYER_BLEND = 96 };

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

// The two world vertex layouts, 32 bytes each: the shader paths keep lightmap
// coordinates as 16-bit integers and a tangent with the bitangent's sign;
// the fixed-function path keeps them as floats.
struct worldvertex
{
    vec3 pos;
    signed char norm[3];           // int((c + 1) * 127.5) - 128
    uchar reserved;
    float u, v;
    short lmu, lmv;          // 0..32767 over the lightmap texture
    uchar tangent[3];        // (c + 1) * 127.5
    uchar bitangent;         // 255 positive, 0 negative
};
struct fixedworldvertex
{
    vec3 pos;
    signed char norm[3];
    uchar reserved;
    float u, v;
    float lmu, lmv;          // the 16-bit values divided by 32767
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
enum { MERGE_COLLECTED = 1, MERGE_UNSTORED = 2, MERGE_EMITTED = 4 };
enum { SKYSIDE_REACHES = 0x80 }; // skysidemask: the box reaches the sides the sky shows from

extern growarray<vertexarray *> allarrays, toparrays;
extern int vacount, worldverts, worldtris, explicitskytotal;
extern double skyareatotal;

// A record that is registered in allarrays and counted in vacount; the
// region build fills it, adds its verts and triangles to worldverts and
// worldtris, and lists it in toparrays while it has no parent. batchlist and
// matstore are new[] arrays the record owns.
vertexarray *newvarecord();
// Walks the 8 children of a node and everything below, freeing every record
// and clearing the extensions' vertex-array and t-joint links.
struct cube;
void freearraytree(cube *children);
void updatevaboxes(bool force);

// Shared vertex buffers. Types: vertices, triangle indices, sky indices.
enum { VBO_VERTICES = 0, VBO_INDICES, VBO_SKYINDICES, NUMVBOTYPES };
extern int vbosize, printvbo;
// n x elemsize bytes at the end of that type's accumulator, to be filled by
// the caller; va waits there for the buffer's identifier.
uchar *reservevbodata(vertexarray *va, int type, int n, int elemsize);
// Turns an accumulator (type < 0: all three) into a buffer.
void flushvbo(int type = -1);
// Elements waiting in an accumulator since its last flush.
int vbocount(int type);
// Before a record's data is reserved: flushes all three accumulators when
// its vertices would pass vbosize or its indices or sky indices 65535.
void checkvboflush(int verts, int indices, int skyindices);
// A record freed before its accumulator was flushed no longer waits there.
void forgetvbowaiting(vertexarray *va);
// Drops one use of a buffer; the last use deletes it.
void releasevbo(uint id);
// Copies of a record's opaque triangle indices and its vertices (free()d by
// the caller); the indices still include vertbase. False without buffers.
bool copyvadata(vertexarray *va, ushort *&indices, uchar *&vertices);
// The uses a buffer has (0: not registered).
int vbouses(uint id);
// Whether buffers are GL buffer objects (else client copies with made-up ids).
bool usingbufferobjects();

// --- Geometry build (geombuild.cpp, tjoints.cpp) ---
// Finds every t-joint of the world (the geometry rebuild, when filltjoints is on).
void findtjoints();
// The same search, for the vertex normals of the lightmapper.
void solvetjoints();
// Settings of the build: region cut-off rules and t-joint repair.
extern int vacubesize, vafacemin, vafacemax, filltjoints;
// Builds vertex arrays for every part of the world that has none.
void buildgeometry();
// The mesh export (objexport.cpp): a mesh is begun, given its triangles as
// runs of three corners per texture variant, written as NAME.obj and
// NAME.mtl in the home folder, and ended. Writing reports a file it could not
// write and returns false.
void beginobjmesh();
void addobjcorner(int vslot, const vec3 &pos, float u, float v);
bool writeobjmesh(const char *name);
void endobjmesh();
// The records seen in this frame, nearest first, linked through next; a
// build empties it.
extern vertexarray *visiblelist;
// Loads the textures of every opaque and blended element set (full rebuilds).
void preloadvatextures();

// --- Environment-map faces ----------------------------------------------------------
struct cubemapside;
// Draws the world into the frame buffer as seen from origin through one face
// of a cube map (size x size, looking along yaw and pitch).
void drawenvmapside(int size, const vec3 &origin, float yaw, float pitch, const cubemapside &side);
