// Shaders: the registry of named shader definitions (ARB assembly or GLSL),
// their compilation, the global parameter slots and binding, and the
// fixed-function texture-unit combiners of render path 0.
#pragma once

#include "foundation/tools.h"

// -1 automatic, 0 never, 1 when possible; -1 automatic, 0 never GLSL, 1 GLSL
// whenever available; stored precision 0..2.
extern int shaders, forceglsl, shaderprecision;
extern int shaderdetail, nativeshaders, defershaders, dbgshader, dbgubo;
extern int maxvpenvparams, maxvplocalparams, maxfpenvparams, maxfplocalparams;
extern int maxvsuniforms, maxfsuniforms, maxvaryings, maxtexcoords;
extern int reservevpparams, reserveshadowmaptc, reservedynlighttc, minimizedynlighttcusage;
// The shadow map's smooth peel test (detection turns it on with float
// textures); the shadow-map shader variants and the shadow map read it.
extern int smoothshadowmappeel;

// Runs the shader configuration and looks up the built-in shaders (start-up).
void execshaderconfig();
// Deletes every shader's programs and forgets every GL state cache (GL reset).
void releaseshaders();
// Recompiles every shader after a GL reset.
void rebuildshaders();

// --- Parameters --------------------------------------------------------------
// Parameter kinds: by name only, vertex slot, pixel slot, GLSL uniform.
enum { SHPARAM_LOOKUP = 0, SHPARAM_VERTEX, SHPARAM_PIXEL, SHPARAM_UNIFORM };
enum { MAXSHADERPARAMS = 8, NUMGLOBALPARAMS = 24, MAXMIRROREDPARAMS = 16 };

// A default parameter of a shader, or a uniform mirror of a global slot.
struct shaderparam
{
    const char *name;   // interned, or null
    int type;           // SHPARAM_*; 0 for a mirror found by the active-uniform scan
    int index;          // slot index; -1 for named parameters
    int location;       // uniform location, -1 none
    float values[4];
    uchar cached[16];   // the value last sent; all 0xFF when unknown
    uint format;        // GL_FLOAT .. GL_FLOAT_VEC4
};
// A parameter waiting for the next shader or texture slot.
struct slotparam
{
    const char *name;
    int type, index, location;
    float values[4];
};
// One global parameter slot (vertex or pixel table).
struct globalparam
{
    const char *name;   // the caller's text, not copied
    float values[4];
    uchar direct;       // last set by a direct upload
    int state;          // GLOBAL_UNSET, GLOBAL_CHANGED or GLOBAL_SENT
    int version;
};
enum { GLOBAL_SENT = 0, GLOBAL_UNSET = 1, GLOBAL_CHANGED = 2 };
extern globalparam vertexparams[NUMGLOBALPARAMS], pixelparams[NUMGLOBALPARAMS];
extern int paramversion;
extern bool paramsdirty;
extern growarray<slotparam> pendingparams;

// Sets one global slot (kind 1 vertex, else pixel); compares before storing, never touches GL.
void setglobalparam(const char *name, int kind, int index, float x, float y, float z, float w);
bool setglobalparamv(const char *name, int kind, int index, const float *v);
// Slots first..first+count-1 of a table become unset, so that they are sent again.
void resetglobalparams(int kind, int first, int count);
slotparam *addpendingparam(const char *name, int kind, int index, float x, float y, float z, float w);
// The one stored copy of a parameter name: equal names are equal pointers.
const char *internparamname(const char *name);
int nextuniformversion();

// --- Shader definitions ----------------------------------------------------------
enum
{
    SHADER_DIRLIGHTMAP = 1, SHADER_ENVMAP = 2, SHADER_GLSL = 4,
    SHADER_INVALID = 0x100, SHADER_DEFERRED = 0x200
};
enum { NUMVARIANTROWS = 5 };

struct uniformblock
{
    const char *name, *blockname;
    int location, version, binding, stride, offset, size;
    const void *data;
};
struct shaderattrib
{
    const char *name;
    int location;
};

struct shaderdef
{
    const char *name = nullptr;          // shared with the table's key
    char *vertextext = nullptr, *pixeltext = nullptr, *deferredtext = nullptr;
    int type = 0;
    uint vertexprogram = 0, pixelprogram = 0;           // ARB programs
    uint program = 0, vertexobject = 0, pixelobject = 0; // GLSL
    growarray<shaderparam> defaults;
    shaderdef *detail = nullptr, *parent = nullptr, *alternative = nullptr;
    shaderdef *fast[3] = { nullptr, nullptr, nullptr };
    growarray<shaderdef *> variantrows[NUMVARIANTROWS];
    uchar standard = 0, used = 0, uniformsready = 0, native = 1;
    shaderdef *vertexsource = nullptr, *pixelsource = nullptr;
    growarray<shaderparam> mirrors;
    signed char *vertexmirrormap = nullptr, *pixelmirrormap = nullptr; // one allocation of 32
    growarray<uniformblock> uniformblocks;
    growarray<shaderattrib> attributes;
    int definition = 0; // 1 for the first shader named, 2 for the next...: a fixed order to sort by

    bool isglsl() const { return (type & SHADER_GLSL) != 0; }
    bool invalid() const { return (type & SHADER_INVALID) != 0; }
    bool deferred() const { return (type & SHADER_DEFERRED) != 0; }
};

extern shaderdef *curshader, *defaultshader, *notextureshader;
extern bool standardshaders;
extern bool markdefinitionsused;

// Defines (or redefines) a shader; null when it failed to compile. A variant
// names its parent and row 0..4.
shaderdef *defineshader(int type, const char *name, const char *vertextext, const char *pixeltext,
                        shaderdef *parent = nullptr, int row = 0);
// Expands "#pragma VEXA2_variant" in both texts and defines the variant.
shaderdef *derivevariant(shaderdef *parent, const char *name, const char *vertextext, const char *pixeltext, int row);
// A deferred definition: the text runs when the shader is first claimed.
void defershader(int type, const char *name, const char *text);
// The shader when it exists and has a detail shader; never resolves.
shaderdef *findshader(const char *name);
// Resolves (running a deferred text) and marks the shader used; null when unknown.
shaderdef *claimshader(const char *name);
// Any entry of that name, usable or not (tests and the configuration).
shaderdef *lookupshader(const char *name);
// A shader a pass draws with in a role of its own, named by the
// configuration. It is claimed when the pass first needs it (so a deferred
// definition is compiled then) and kept while it stays usable; a miss is
// looked up again next time, since the configuration can still define it.
struct roleshader
{
    const char *name;
    shaderdef *s = nullptr;
    bool reported = false; // the miss was reported: once until it is found
    explicit roleshader(const char *name) : name(name) {}
};
// The role's usable shader; null, with one error line, while it is missing.
shaderdef *findroleshader(roleshader &r);
void resolvedetailshader(shaderdef *s, bool force, bool recurse);
void refreshshaderdetail();
void cleanupshader(shaderdef *s, bool full);
// Defines "<init>default" and "<init>notexture" for the render path; fatal on failure.
void makebuiltinshaders();

// Makes the shader current (nothing when it already is, or it is invalid or deferred).
void bindshader(shaderdef *s);
// Brings the bound shader's parameters up to date; slot textures name the GLSL samplers (may be null).
struct slot;
void flushshaderparams(shaderdef *s, slot *sl);
// Binds the shader's detail on a shader path and flushes its parameters.
void useshader(shaderdef *s);
// Sends v to the GLSL uniform of a default or mirror (glUniform1fv..4fv by its
// format), without comparing: the caller keeps the cached bytes.
void senduniform(const shaderparam &m, const float *v);
// As useshader, with a variant of row `row` at most at index (down to the first valid one).
void usevariant(shaderdef *s, int index, int row);

// --- Compilation -------------------------------------------------------------------
bool compileshader(shaderdef *s);
// The start-up GLSL test: a trivial vertex and fragment shader compile and link.
bool testglsl();
// The first texture-coordinate set an ARB vertex program writes only partly,
// and its first unwritten component.
bool findfreetexcoord(const char *text, int &index, int &component);

// --- Variant generation (shadervariants.cpp) -----------------------------------
// A growing, always terminated text that the generators build and rewrite.
struct gentext
{
    growarray<char> buf;
    gentext() { buf.add('\0'); }
    explicit gentext(const char *s) { set(s); }
    void set(const char *s);
    void append(const char *s, size_t n);
    void append(const char *s) { append(s, strlen(s)); }
    void appendf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // Replaces n characters at pos.
    void replace(size_t pos, size_t n, const char *with);
    const char *str() const { return buf.data; }
    char *data() { return buf.data; }
    bool empty() const { return buf.length() <= 1; }
};
// Declares each named parameter as a vec4 uniform before the main line of
// both texts; the outputs stay empty when a text has no "main".
void genuniformdecls(gentext &vsout, gentext &psout, const char *vs, const char *ps, const growarray<const char *> &names);
// Expands the fog marker of a GLSL pair; an output stays empty when its
// text was left alone.
void genglslfog(gentext &vsout, gentext &psout, const char *vs, const char *ps);
// Moves an ARB pair's fog coordinate to component comp of texture
// coordinate set tc and computes linear fog in the fragment program.
void emulatearbfog(gentext &vs, gentext &ps, int tc, int comp);
// Variants of s (the shader owning the rows) derived from the program
// named name with these texts, appended to the given row.
bool genwatervariant(shaderdef *s, const char *name, const char *vs, const char *ps, int row);
bool genshadowmapvariant(shaderdef *s, const char *name, const char *vs, const char *ps, int row);
// Returns how many light variants were defined.
int gendynlightvariants(shaderdef *s, const char *name, const char *vs, const char *ps, int row);

// --- Definition commands and configuration (shadercommands.cpp) ------------------
// The shaders the engine draws with by role, set after the configuration ran
// (null when the configuration has none usable).
extern shaderdef *stdworldshader, *rectshader, *cubemapshader, *nocolorshader, *nocolorglslshader;
extern shaderdef *foggedshader, *foggednotextureshader, *lineshader, *foggedlineshader;
// The "shader" and "variantshader" commands.
void defineshadercmd(int type, const char *name, const char *vs, const char *ps);
void definevariantcmd(int type, const char *name, int row, const char *vs, const char *ps);

// --- Post effects and blurs (postfx.cpp) -----------------------------------------
enum { NUMPOSTFXBINDS = 10, MAXBLURRADIUS = 7 };
struct postfxpass
{
    shaderdef *shader;
    float params[4];
    uint inputs, freeinputs;
    int outputbind, outputscale;
};
extern growarray<postfxpass> postfxpasses;
// The input and free-input masks of an addpostfx inputs text.
void parsepostfxinputs(const char *text, uint &inputs, uint &freeinputs);
bool appendpostfxpass(const char *name, int outputbind, int outputscale, uint inputs, uint freeinputs, const float *params);
// The pool position of a free intermediate texture of that scale (made on demand).
int getpostfxtexture(int scale);
// Drops the intermediate textures; full also drops the framebuffer (GL reset).
void cleanuppostfx(bool full);
// Gaussian weights and bilinear offsets of a separable blur of radius 1..7.
void blurkernel(int radius, float sigma, float weights[8], float offsets[8]);
// Sets a global slot and sends it to the bound shader at once.
void setdirectparam(const char *name, int kind, int index, float x, float y, float z, float w);
void setdirectparamv(const char *name, int kind, int index, const float *v);
// Binds the blur shader of that axis (0 x, 1 y), radius and target with its weights.
void useblurshader(int axis, int size, int radius, const float weights[8], const float offsets[8], uint target);
// Runs the post-effect chain over the finished frame.
void drawpostfx();

// --- Fixed-function texture units ---------------------------------------------
extern int maxtmus, nolights, nowater, nomasks;
// Parses the combiner strings (null: the default state) into the active unit's
// texture environment, sending only what differs from the unit's cache.
void configtexunit(int unit, const char *rgb, const char *alpha);
void settexunitscale(int unit, int rgbscale, int alphascale);
void settexunitcolor(int unit, float r, float g, float b, float a);
void defaulttexunit(int unit);
// Counts the usable texture units and resets them (start-up).
void setuptexunits();
// Forgets every unit's cached state.
void resettexunitcache();
// A unit's cached combiner state: mode, colour, then function, sources 0..3,
// operands 0..3 and scale of the colour and of the alpha combiner.
struct texunitstate
{
    int mode;
    float color[4];
    int rgb[10], alpha[10];
};
const texunitstate &texunitcache(int unit);

// Textures as the rest of the engine sees them: GL textures loaded by file
// name, the not-found texture, and the limits the screens read.


// Kind and state bits of a texture's type.
enum
{
    TEX_2D = 0, TEX_CUBEMAP = 1,
    TEX_STUB = 0x100,       // no image could be read: no GL object
    TEX_TRANSIENT = 0x200,  // leaves the table when released
    TEX_COMPRESSED = 0x400, // made from pre-compressed data
    TEX_ALPHA = 0x800       // the pixel format has an alpha channel
};

// A GL texture made from an image, kept by name in the texture table. Records
// never move while they exist.
struct gltexture
{
    char *name = nullptr;  // the full texture name, also the table's key (owned)
    int type = 0;          // TEX_*
    int w = 0, h = 0;      // size of the uploaded level 0
    int xs = 0, ys = 0;    // size of the source image
    int bpp = 0;           // bytes per pixel of the source image
    int clamp = 0;         // bit 1 clamps S, bit 2 clamps T; otherwise it repeats
    bool mipmap = false;   // asked for with mip levels
    uint id = 0;           // GL texture name, 0 while released or a stub
    uchar *alphamask = nullptr; // one bit per texel of the alpha channel, on demand (owned)
};
// Builds the texture's one-bit alpha mask (rows of (width + 7) / 8 bytes,
// lowest bit first) for uncompressed textures with alpha that have none; the
// alpha tests of rays and model bounds read it.
void buildalphamask(gltexture &t);

struct imagedata;
extern int trilinear, bilinear, aniso, hwmipmap, reducefilter, texcompressquality;
// Makes (or remakes) a texture from an image: t, or the table's record of
// name (made when missing). reducible: a world texture that texreduce and
// reducefilter apply to. compress: negative never, 0 when large enough, N > 0
// always (or both sides divided by N when the driver cannot compress).
gltexture *maketexture(gltexture *t, const char *name, imagedata &image, int clamp, bool mipmap, bool reducible,
                       bool transient, int compress);
// Sets up the GL object id (when non-zero) and uploads pixels (may be null:
// storage only). filter 0 nearest, 1 filtered, 2 filtered with mip levels;
// pw, ph the size of the pixels (0: w, h), pitch bytes between their rows (0:
// packed); resize fits the size to the hardware and settings first; format
// 0 is derived from the component.
void filltexture(uint id, int w, int h, const void *pixels, int clamp, int filter, uint component, uint target,
                 int pw = 0, int ph = 0, int pitch = 0, bool resize = true, uint format = 0);
// The upload itself: level 0 of tw x th from pixels of pw x ph (scaled when
// they differ), then the program's own mip levels unless the driver makes them.
void sendtexturedata(uint target, uint component, int tw, int th, uint format, uint type, const void *pixels,
                     int pw, int ph, int pitch, bool mipmap);
// Binds id and sets wrap, filters, anisotropy and the driver's mip generation.
void settexparams(uint id, const void *pixels, int clamp, int filter, uint format, uint target);
// Releases a texture's GL object and alpha mask; a transient one leaves the
// table (the pointer is then invalid).
void cleanuptexture(gltexture *t);
// The table's record of that name, or null.
gltexture *findtexture(const char *name);
// The table's record of that name, made (empty, no GL object) when missing.
gltexture *addtexture(const char *name);
int numtextures();

// The texture every failed load gives back (null until start-up loads it).
extern gltexture *notexture;
// The configured limit of mipmapped textures (0 none); the driver's limits
// are in gl.h.
extern int maxtexsize;
// The driver's texture-compression hint from texcompressquality.
void settexcompresshint();

// The texture of that file, loaded on first use; the not-found texture (or
// null before it exists) when loading fails, reported when msg is set. A
// file found and refused is remembered: asked for again, the name gives the
// not-found texture without reading or reporting it again.
gltexture *texturebyname(const char *name, int clamp = 0, bool mipmap = true, bool msg = true);
// Gets the texture as texturebyname does and binds it; false for the not-found texture.
bool bindtexture(const char *name, int clamp);

// One texture of a slot.
struct slottex
{
    int type = 0;                  // TEX_DIFFUSE ...
    gltexture *texture = nullptr;  // null until the slot is loaded, or when merged into another entry
    char name[260] = "";           // relative to "packages/", normalised; may carry prefixes
    int combined = -1;             // the entry this one was merged into, -1 none
};
// Reads a texture name (or, with name null, the entry's name under
// "packages/") into image: the file or its DDS replacement, then the prefix
// chain. msg: failure messages and the progress screen. compress (may be
// null, which also turns DDS replacement off) receives the compression
// request. refused (may be null) tells a failure that would come again (the
// file was there and was refused) from one of a missing file.
bool readimage(imagedata &image, const char *name, const slottex *entry, bool msg, int *compress, bool *refused = nullptr);
extern int usedds;
// Recreates a texture's GL object from its file after a GL reset (nothing when it has one).
bool restoretexture(gltexture *t);
// Recreates the named texture's GL object; true when done or never loaded.
bool reloadtexturebyname(const char *name);
// Deletes every texture's GL object (GL reset): transient records leave the
// table, the others stay with id 0.
void releasetextures();
// Recreates the GL objects of every texture.
void restorealltextures();

// --- Images ---
struct SDL_Surface;

// One image in memory: plain 8-bit pixels as GL takes them (1 byte luminance,
// 2 luminance and alpha, 3 RGB, 4 RGBA), or S3TC blocks with all their mip
// levels. The pixels belong to the record itself (a heap block), to an SDL
// surface (released through freefunc) or to nobody.
struct imagedata
{
    int width = 0, height = 0;
    int bpp = 0;        // bytes per pixel; bytes per block for compressed data
    int levels = 0;     // mip levels stored
    int align = 0;      // block edge in pixels for compressed data, else 0
    int pitch = 0;      // bytes from row to row for plain data, else 0
    uint compressed = 0; // compressed GL internal format, 0 for plain data
    uchar *data = nullptr;
    void *owner = nullptr;
    void (*freefunc)(void *) = nullptr;

    imagedata() {}
    imagedata(int w, int h, int bpp, int levels = 1, int align = 0, uint compressed = 0)
    {
        setdata(w, h, bpp, levels, align, compressed);
    }
    ~imagedata() { cleanup(); }
    imagedata(const imagedata &) = delete;
    imagedata &operator=(const imagedata &) = delete;

    // Allocates calcsize() bytes that the record owns.
    void setdata(int w, int h, int bpp, int levels = 1, int align = 0, uint compressed = 0);
    // Takes the pixels of a surface, which the record then owns.
    void wrap(SDL_Surface *s);
    // Releases the pixels (the heap block or the owning surface).
    void cleanup();
    // Takes over everything of other, which is left without data.
    void replace(imagedata &other);
    // Forgets the pixels without releasing them.
    void disown();
    // Bytes of the pixel data (all levels of compressed data).
    size_t calcsize() const;
};

// Blurs the 3- or 4-byte pixels of src (rows packed) into dst: radius 1 or 2,
// only the pixels at least margin away from the edges, written packed.
void blurimage(int radius, int bpp, int w, int h, uchar *dst, const uchar *src, int margin);
// Blurs 3-byte normals (packed rows, bytes 0..255 for -1..1) the same way and
// scales each back to unit length.
void blurnormalmap(int radius, int w, int h, uchar *dst, const uchar *src, int margin);
// The GL unpack alignment (1, 2, 4 or 8) that rows of w pixels at data suit.
int rowalignment(const void *data, int w, int bpp);
// Reads the layer masks that loaded slots name and do not hold yet.
void readlayermasks();
// The weights of blurimage's kernels of radius 1 and 2; each sums to 256.
extern const int blurkernel1[3][3], blurkernel2[5][5];
// Scales sh rows of sw pixels (pitch bytes apart) into dh packed rows of dw pixels.
void scaletexture(const uchar *src, uint sw, uint sh, uint bpp, uint pitch, uchar *dst, uint dw, uint dh);
// Image file formats of the writers.
enum { IMG_BMP = 0, IMG_TGA = 1, IMG_PNG = 2 };
// Writes an image into the home folder; flip writes the rows bottom-up.
void writeimage(const char *name, int format, imagedata &image, bool flip = false);
bool writepng(const char *name, imagedata &image, bool flip = false);
bool writetga(const char *name, imagedata &image, bool flip = false);
// Reads an image file that SDL_image decodes (zips first, then disk).
bool readplainimage(const char *name, imagedata &image);
// Reads a DDS file of S3TC blocks with its stored mip levels (no decoding);
// false for anything else, a side above 4096 or a short file (no data kept).
bool readdds(const char *name, imagedata &image);
extern int dbgdds;
// --- Texture slots and variants (slots.cpp, vslots.cpp, slotcommands.cpp, slotload.cpp, slotvariants.cpp) ---
// Faces name their textures by vslot index; a vslot is a variant of a
// texture slot, which holds the files, the shader and its parameter defaults.
#include "foundation/geom.h"

// Types of a slot's textures (the letters "c", "u", "d", "n", "g", "s", "z", "e").
enum
{
    TEX_DIFFUSE = 0, TEX_UNKNOWN, TEX_DECAL, TEX_NORMAL, TEX_GLOW, TEX_SPEC, TEX_DEPTH, TEX_ENVMAP, NUMTEXTYPES
};

// Property bits of a variant's changed mask.
enum
{
    VSLOT_SHPARAM = 1 << 0, VSLOT_SCALE = 1 << 1, VSLOT_ROTATION = 1 << 2, VSLOT_OFFSET = 1 << 3,
    VSLOT_SCROLL = 1 << 4, VSLOT_LAYER = 1 << 5, VSLOT_ALPHA = 1 << 6, VSLOT_COLOR = 1 << 7,
    VSLOT_ALL = 0xFF
};
enum { MAXSLOTS = 0x10000, MAXVSLOTS = 0x10000, NUMMATERIALSLOTS = 32 };

struct vslot;
// A texture slot: its files, shader and parameter defaults. The slot owns
// its arrays, texts and layer-mask image; the GL textures belong to the
// texture table.
struct slot
{
    int index = -1;                      // position in slots; -1 for material and placeholder slots
    growarray<slottex> textures;         // definition order; the first is the diffuse texture
    shaderdef *shader = nullptr;
    growarray<slotparam> params;         // the slot's parameter defaults
    vslot *variants = nullptr;           // chain of variants; the head is the base variant
    bool loaded = false;
    int texmask = 0;                     // 1 << type for every type held
    char *autograss = nullptr;           // owned
    gltexture *grasstexture = nullptr, *thumbnail = nullptr;
    char *layermaskname = nullptr;       // owned
    int layermaskmode = 0;
    float layermaskscale = 1;
    imagedata *layermask = nullptr;      // owned, read on demand
    bool ffenv = false;

    slot() {}
    explicit slot(int index) : index(index) {}
    ~slot();
    slot(const slot &) = delete;
    slot &operator=(const slot &) = delete;
    // Back to a fresh slot (the index stays).
    void reset();
    // The diffuse file's name, or "" without textures.
    const char *name() const;
};

// A variant of a slot: the properties its changed mask claims are its own,
// the others follow the slot's base variant.
struct vslot
{
    struct slot *slot = nullptr; // owner; null for a variant read from a map that no slot adopted yet
    vslot *next = nullptr;       // next variant of the same slot
    int index = -1;              // position in vslots; -1 for material and placeholder vslots
    int changed = 0;             // VSLOT_* the variant sets itself; 0 for a slot's base variant
    growarray<slotparam> params;
    bool linked = false;         // slot loaded and parameters resolved
    float scale = 1;
    int rotation = 0;            // 0..5; for 1 and 3 the texture's x and y swap
    int offsetx = 0, offsety = 0; // texels, never negative
    float scrollx = 0, scrolly = 0;
    int layer = 0;               // vslot index of the blend layer, 0 none
    float numfrontalpha = 0.5f, numbackalpha = 0;
    vec3 colorscale = vec3(1, 1, 1);
    vec3 glowcolor = vec3(1, 1, 1), pulseglowcolor = vec3(0, 0, 0);
    float pulseglowspeed = 0;
    vec3 envscale = vec3(0, 0, 0);
    int skipmask = 0;            // the renderer's: texture types an extra pass must draw (bit 4 glow, 7 environment map)

    vslot() {}
    vslot(struct slot *owner, int index) : slot(owner), index(index) {}
    // Every property back to its default; owner, chain, index and mask stay.
    void reset();
};

// A material's slot with its one variant in a single record.
struct materialslot : slot
{
    vslot base;
    materialslot() { base.slot = this; variants = &base; }
    // Slot and variant back to the defaults.
    void reset();
};

// Every slot by position and every variant by index (the lists own them).
extern ownedarray<slot> slots;
extern ownedarray<vslot> vslots;
// Slots of the materials by id (water 4..7, lava 8..11, glass 12..15).
extern materialslot materialslots[NUMMATERIALSLOTS];
// What lookups of unusable indices give; the slot draws with "stdworld".
extern slot placeholderslot;
extern vslot placeholdervslot;
// The material slot that non-diffuse texture lines extend, -1 none.
extern int lastmaterialslot;
// The last diffuse line made no slot (the lists were full): the lines and
// property commands after it belong to that slot and are dropped with it.
extern bool lastslotrefused;
// Variants made since the last renumbering.
extern int clonedvslots;
extern int autocompactvslots;

// The slot at index (slot 1 when out of range and two slots exist, else the
// placeholder); load loads its textures on first use. Never null.
slot &slotat(int index, bool load = false);
// The variant at index, falling back like slotat; load loads the slot and links the variant.
vslot &vslotat(int index, bool load = false);
vslot &vslotat(uint index, bool load);
// The slot of a material: its volume and variant bits (the low five) pick it.
materialslot &materialslotat(int id, bool load = false);
// Loads a slot's textures and marks it loaded; forced loads every
// environment map and merges nothing (material slots).
void loadslot(slot &s, bool forced);
// Makes the texture of entry pos of s, merging the specular, depth (and on
// the fixed-function path decal and normal) maps it takes in.
void loadslottexture(slot &s, int pos, slottex &t, bool forced);
// Extends a merged texture's key: "&" when sep, then prefix, then
// "packages/" and the entry's name, normalised.
void appendtexkey(growarray<char> &key, bool sep, const slottex &t, const char *prefix = nullptr);
// Forgets every slot's loaded textures and every variant's link (GL reset).
void releaseslottextures();

// Slot commands' helpers: copy the properties of mask from src to dst
// (edit brings rotations and offsets into the texture's range); bring an
// offset into the range of the first texture of s (null: the variant's own).
void propagatevslot(vslot &dst, const vslot &src, int mask, bool edit = false);
void clampvslotoffset(vslot &vs, slot *s = nullptr);
// The texture command and the base variant a new slot takes (adopting a
// variant read from the map when one waits); null when none waits and the
// list already holds MAXVSLOTS, the most a map can name and its file hold.
void texturecmd(const char *type, const char *name, int rotation, int xoffset, int yoffset, float scale);
vslot *emptyvslot(slot &s);

// Slot shaders: the shader of the last setshader (null after a reset).
extern shaderdef *slotshader;
void setslotshader(slot &s);
void resetslotshader();
void linkslotparams(slot &s, bool force);
void linkvslotparams(vslot &vs, bool force);
// Re-resolves every loaded slot and linked variant against its shader.
void relinkslotshaders();
// The values of the first parameter matching by name (or, without a name,
// by kind and index) among the variant's, the slot's and the shader's
// defaults, or null.
const float *findvslotparam(const vslot &vs, const char *name, int type, int index);
const float *findslotparam(const slot &s, const char *name, int type, int index);

// Variants: the vslot of src's slot equal to src with delta's changed
// properties taken from delta (made when none exists; null when no index
// is left); combinevslots fills dst with base changed by delta.
vslot *variantvslot(const vslot &src, const vslot &delta);
// The variant of s that variantvslot would reuse, or null.
vslot *findvslot(slot &s, const vslot &src, const vslot &delta);
void combinevslots(vslot &dst, const vslot &base, const vslot &delta);
// Whether a and b agree in every property of mask.
bool comparevslot(const vslot &a, const vslot &b, int mask);

// The slot's thumbnail (at most 64 x 64, image size that of the diffuse
// file; the not-found texture when it cannot be read).
gltexture *slotthumbnail(slot &s);
// Replaces the list with the variants of a map just read (taken over, list emptied).
void takevslots(growarray<vslot *> &list);
// Deletes every texture slot and vslot (map reset).
void dropallslots();
// --- Cube maps and environment maps ------------------------------------------------
// The six faces of a cube map in the order they are read and drawn: the file
// suffix, the GL face and how a file's image is turned to fit it.
struct cubemapside
{
    const char *suffix;
    uint target;
    bool flipx, flipy, swapxy;
};
extern const cubemapside cubemapsides[6];
// Reads a cube map from six files named by pattern ("*" replaced by the
// suffixes), or with t given refills t's GL object from t's own name.
gltexture *readcubemap(gltexture *t, const char *pattern, bool mipmap, bool msg, bool transient);
// An environment map by name below "packages/": a pattern with "*", else
// NAME_*.jpg, then NAME_*.png.
gltexture *readenvmap(const char *name, bool mipmap, bool msg, bool transient);

// One environment map of the map: rendered at origin, serving surfaces
// within radius; size is log2 of its cube size (0: envmapsize).
struct envmapentry
{
    int radius, size, blur;
    vec3 origin;
    uint texture;
};
extern growarray<envmapentry> envmaps;
extern gltexture *skyenvmap;
extern int envmapradius, envmapsize;
// Set by the renderer: what follows a change of envmapsize.
extern void (*envmapsizehook)();
// Environment-map ids: 0 none, 1 and 2 the sky's, 3 + i entry i.
ushort faceenvmap(int orient, int x, int y, int z, int size);
ushort nearestenvmap(const vec3 &p);
uint envmaptex(int id);
// The GL name of a slot's own loaded environment map, else the sky's (0 none).
uint slotenvmaptex(const slot &s);
// Rebuilds the list from the map's entities and reloads the sky's map from
// the sky box's image set sky (none when null or empty).
void collectenvmaps(const char *sky);
// The entry an environment-map entity gives.
envmapentry envmapfromentity(const vec3 &o, int attr1, int attr2, int attr3);
void primecubemap(uint texture);
// Frees the generated maps (GL reset, shutdown).
void clearenvmaps();

// Deletes the slots from position n on; their variants draw the placeholder.
void textureresetto(int n);

// --- Vslot compaction -----------------------------------------------------------------
// Renumbers and compacts the vslots; the number in use by slots and the world.
// renumbered, when given, tells whether any vslot changed its index or was
// dropped (when not, every index the world and its geometry hold is as before).
int renumbervslots(bool *renumbered = nullptr);
// The editor keeps vslot references of its own through a renumbering and
// sets these: the first numbers the vslots it still holds (in each pass),
// the second follows the new indices (vslots[old]->index) before the list is
// reordered.
extern void (*markeditvslotshook)();
extern void (*remapeditvslotshook)();
// During renumbering: number the vslots of n nodes and everything below
// them, and one stored index (the editor's own blocks and lists).
struct cube;
void compacttreevslots(cube *c, int n);
void compactvslotindex(int &index);
