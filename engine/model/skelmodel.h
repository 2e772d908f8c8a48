// Skeletal models: the md5, smd and iqm family. Their meshes are skinned to
// a skeleton of bones that mesh groups share by name; parts split the bones
// into up to three animation parts by a mask. After a model loads, its
// skeletons are set up: bones get their animation slots, bones that share
// vertices are scheduled for hemisphere alignment and the pitch data is linked.
#pragma once

#include "engine/model/animmodel.h"
#include "engine/model/skelmath.h"

struct skeleton;
struct ragdolldef;
struct ragdollstate;
struct animsection;
struct uniformblock;

enum { MAXBONEWEIGHTS = 4, NOBLENDGROUP = 0x7FFFFFFF, MAXSKELCACHES = 16 };

// A part's animation-part mask: the number of the animation part (0 to 2)
// that moves each bone, one byte per bone after this header. Equal masks
// are shared by every part that has one (sharepartmask).
struct bonemask
{
    bonemask *next;              // the shared list's link
    int count;                   // bytes that follow
    uchar *bytes() { return reinterpret_cast<uchar *>(this + 1); }
    const uchar *bytes() const { return reinterpret_cast<const uchar *>(this + 1); }
};

// Up to four bones and weights a vertex follows; a 0 weight ends the set.
struct weightset
{
    float weights[MAXBONEWEIGHTS] = {};
    uchar bones[MAXBONEWEIGHTS] = {};
    uchar slots[MAXBONEWEIGHTS] = {}; // the bones' animation slots (set-up fills them)
    int animslot = -1;                 // slot of the set's own blended transform
};

struct skelmodel : animmodel
{
    struct skelpart;
    struct skelmeshgroup;
    struct skelmesh;

    using animmodel::animmodel;
    bool isskeletal() const override { return true; }
    // 2 when other is of the same format and the first parts of both draw
    // with one skeleton, else 0.
    int linkmode(animmodel *other) override;
};

// A fixed turn (degrees) and move of one bone that a format's animation
// reader applies to every frame it reads.
struct skeladjustment
{
    float yaw = 0, pitch = 0, roll = 0;
    vec3 translate = vec3(0, 0, 0);
};

// The skeletal formats md5, smd and iqm, each with its own configuration
// statics and bone adjustments (by bone number; a load command empties
// them). Loading runs "packages/models/NAME/md5.cfg" (smd.cfg, iqm.cfg) or,
// when it makes no part, reads the default files "NAME.md5mesh" and so on in
// the model's folder, then sets the parts' skeletons up.
template<class T, int TYPE> struct skelformat : skelmodel, modelloader<T>
{
    using skelmodel::skelmodel;
    static const char *formatname() { return TYPE == MDL_MD5 ? "md5" : TYPE == MDL_SMD ? "smd" : "iqm"; }
    bool load() override;
    bool adddefaultparts() override;
    int type() const override { return TYPE; }

    static growarray<skeladjustment> adjustments;
};
template<class T, int TYPE> growarray<skeladjustment> skelformat<T, TYPE>::adjustments;

struct md5 : skelformat<md5, MDL_MD5>
{
    struct md5meshgroup;
    struct md5mesh;
    using skelformat::skelformat;
    // The arguments: the skeleton's name (or null) and the smoothing limit.
    meshgroup *readmeshes(const char *filename, va_list args) override;
};
struct smd : skelformat<smd, MDL_SMD>
{
    struct smdmeshgroup;
    struct smdmesh;
    using skelformat::skelformat;
    // The arguments: the skeleton's name (or null); the smoothing limit is not used.
    meshgroup *readmeshes(const char *filename, va_list args) override;
};
struct iqm : skelformat<iqm, MDL_IQM>
{
    struct iqmmeshgroup;
    using skelformat::skelformat;
    // The arguments: the skeleton's name (or null); the smoothing limit is not used.
    meshgroup *readmeshes(const char *filename, va_list args) override;
};

// --- Animation caches ---------------------------------------------------------------------
// The key of a cached pose: the animation states of the part's animation
// parts, the pitch, the part's mask and the ragdoll, and when it was last
// used (gamemillis).
struct animcache
{
    partanimstate states[MAXANIMPARTS];
    float pitch = 0;
    int millis = 0;
    const uchar *partmask = nullptr;
    ragdollstate *ragdoll = nullptr;

    animcache()
    {
        for(partanimstate &s : states) s.cur.fr1 = s.prev.fr1 = -1;
    }
};

// Posed bone transforms of one key, by animation slot; only the array of the
// skeleton's skinning form is filled. version stamps the data for uploads.
struct bonecache : animcache
{
    dualquaternion *dualquats = nullptr; // owned, numanimbones
    affinematrix *matrices = nullptr;    // owned, numanimbones
    int version = -1;
    bool dirty = false;
};

// The array of a cache in one skinning form.
template<class T> T *&skelarray(bonecache &c);
template<> inline dualquaternion *&skelarray<dualquaternion>(bonecache &c) { return c.dualquats; }
template<> inline affinematrix *&skelarray<affinematrix>(bonecache &c) { return c.matrices; }
// The array of the form a skeleton skins in, as its shaders receive it.
inline const float *skelarraydata(bonecache &c, bool matrices)
{
    return matrices ? &c.matrices->a.x : &c.dualquats->real.x;
}

// The blended transforms of the weight sets that have a slot of their own
// (numblendslots), computed from the bonecache of index owner.
struct blendcache : bonecache
{
    int owner = -1;
};

// A mesh group's skinned vertices for the bonecache of index owner.
struct vertexcache : animcache
{
    uchar *vdata = nullptr;          // owned client copy, vertexsize x vertexcount
    uint vbuf = 0;                   // GL buffer, when buffers are used
    int owner = -1;
};

struct skelmodel::skelpart : animmodel::part
{
    bonemask *pendingmask = nullptr; // owned while the model's configuration runs
    const uchar *partmask = nullptr; // the shared mask, or null when it never had one

    ~skelpart() override;
};

// A vertex as read: the index of its weight set, and a slot the buffer
// builder uses.
struct skelvertex
{
    vec3 pos, norm;
    float u = 0, v = 0;
    int blend = 0;
    int interpindex = -1;            // the slot of the transform that moves it (skinning set-up)
};

struct skeltriangle
{
    ushort vert[3];
};

struct skelmodel::skelmesh : animmodel::mesh
{
    skelvertex *verts = nullptr;     // owned, numverts
    vec4 *tangents = nullptr;        // owned, numverts, or null
    skeltriangle *tris = nullptr;    // owned, numtris
    int numverts = 0, numtris = 0, maxweights = 0;
    int voffset = 0, eoffset = 0, elength = 0;
    ushort minvert = 0, maxvert = 0;

    ~skelmesh() override;
    // The skin's shader, or with skinning in the vertex shader its variant
    // of the row for the skinning form (and the glare pass) that blends as
    // many weights as the mesh needs.
    void pickshader(shaderdef *s) override;
    // The bind pose transformed by m; the frame is not used.
    void meshbounds(int frame, vec3 &bbmin, vec3 &bbmax, const affinematrix &m) override;
    void collisiontris(int frame, gltexture *texture, growarray<bihtriangle> *lists, const affinematrix &m) override;
};

// Fills the mesh's tangents (handedness in w) from its bind pose.
void buildtangents(skelmodel::skelmesh &m);

struct skelmodel::skelmeshgroup : animmodel::meshgroup
{
    skeleton *skel = nullptr;        // see shareskeleton; freed with the group unless named
    growarray<weightset> blends;
    int numblends[MAXBONEWEIGHTS] = {}; // sets by count of non-zero weights (1 to 4)
    int numblendslots = 0, maxweights = 0;
    blendcache blendcaches[MAXSKELCACHES];
    vertexcache vertexcaches[MAXSKELCACHES];
    int vertexsize = 0, vertexcount = 0; // the skinned layout's stride and vertices of all meshes
    uchar *vertexdata = nullptr;         // owned: the block skinned poses are built in before upload
    bool vnormals = false, vtangents = false; // the layout holds normals, tangents
    uint elementbuffer = 0;              // with buffer objects
    growarray<ushort> elementdata;       // without them
    int skinnings = 0, uploads = 0;      // poses skinned and vertex buffers sent so far

    ~skelmeshgroup() override;
    int tagindex(const char *name) override;
    // In the bind pose: the frame is not used.
    void tagtransform(part *p, int frame, int tag, const affinematrix &m, affinematrix &out) override;
    int framecount() override;
    void cleanup() override;
    void makebuffers(part *p) override;
    // Poses (from the animation or the body's ragdoll), skins on the
    // processor or in the vertex shader, draws every mesh with its skin and
    // fills the part's link matrices; the no-drawing bit keeps only the pose
    // and the links.
    void render(const partanimstate *as, float pitch, const vec3 &axis, const vec3 &forward, physbody *d,
                part *p) override;
    // Reads an animation file into the skeleton's frames; null when it cannot.
    virtual animsection *readanims(const char *filename) { return nullptr; }
};

struct skelbone
{
    char *name = nullptr;            // owned
    int parent = -1;                 // always below the bone's own index
    int firstchild = -1, nextsibling = -1;
    int blendgroup = NOBLENDGROUP;   // hemisphere partner; minus the parent when aligned to it
    int blendorder = -1;
    int animslot = -1, animparentslot = -1;
    int jointindex = -1;             // ragdoll joint on this bone
    int pitchcorrection = -1;        // index in the skeleton's corrections
    float pitchscale = 0, pitchoffset = 0, pitchmin = 0, pitchmax = 0; // degrees
    dualquaternion bindpose, invbindpose;
};

struct skeltag
{
    char *name = nullptr;            // owned
    int bone = -1;
    affinematrix matrix;             // relative to the bone
};

// One animation file's frames in the skeleton's frame table.
struct animsection
{
    char *name = nullptr;            // owned
    int frame = 0, range = 0;
};

// After a frame is posed, the bone in slot second is aligned to slot first.
struct hemispherepair
{
    int first = -1, second = -1;
};

struct pitchancestor
{
    int bone = -1;
    int parent = -1;                 // entry of the parent bone
    dualquaternion pose;             // in its target's frame, from the root down
};

struct pitchtarget
{
    int bone = -1, frame = 0;
    int correction = -1;             // on the bone or its nearest ancestor with one
    int ancestor = -1;               // the bone's pitch ancestor entry
    float pitchmin = 0, pitchmax = 0, deviation = 0;
    dualquaternion pose;
};

struct pitchcorrection
{
    int bone = -1, target = -1;
    int parent = -1;                 // correction on the nearest ancestor with one
    float pitchmin = 0, pitchmax = 0, pitchscale = 0, pitchangle = 0, pitchtotal = 0;
};

struct skeleton
{
    char *name = nullptr;            // owned; null when not shared by name
    int shares = 0;                  // mesh groups attached by name
    growarray<skelmodel::skelmeshgroup *> users;
    skelbone *bones = nullptr;       // owned, numbones
    int numbones = 0, numanimbones = 0, numskinbones = 0, numframes = 0;
    dualquaternion *frameposes = nullptr; // owned, numframes x numbones, frame-major
    growarray<animsection> animsections;
    growarray<skeltag> tags;
    growarray<hemispherepair> hemispherepairs;
    ragdolldef *ragdoll = nullptr;   // owned
    growarray<pitchancestor> pitchancestors;  // by bone index
    growarray<pitchtarget> pitchtargets;      // in order of declaration
    growarray<pitchcorrection> pitchcorrections; // by bone index
    bool gpuskinning = false, matrixskinning = false;
    growarray<bonecache> bonecaches;
    int poses = 0;                   // bone poses computed so far
    int boneuploads = 0;             // bone arrays sent to shaders so far
    chaintable<int, int> blendoffsets{32}; // program object to uniform location

    skeleton() = default;
    skeleton(const skeleton &) = delete;
    skeleton &operator=(const skeleton &) = delete;
    ~skeleton();
    // Index of the bone of exactly that name, -1 when none.
    int findbone(const char *name) const;
    // Index of the first tag of exactly that name, -1 when none.
    int findtag(const char *name) const;
    // Makes numbones fresh bones (the readers' first sight of a joint count).
    void allocbones(int count);
};

// Gives a new mesh group its skeleton: with a name the one the program keeps
// under it (made on first use), else one of its own.
void shareskeleton(skelmodel::skelmeshgroup *group, const char *name);
// Whether every bone's parent is -1 or below the bone's own index: readers
// refuse files that break this, which set-up and posing rely on.
bool boneparentsvalid(const skelbone *bones, int numbones);
// Rebuilds the child and sibling links from the parents.
void linkbonechildren(skeleton *s);
// Empties the posed-bone caches and the uniform offsets, and forgets the
// bone data the renderer bound last; with cleanusers every mesh group of
// the skeleton also empties its blend and vertex caches.
void clearbonecaches(skeleton *s, bool cleanusers = false);
// The derived data after a model has loaded (slots, hemisphere schedule,
// pitch links); every user's caches are emptied.
void setupskeleton(skeleton *s);

// --- Animation-part masks ---------------------------------------------------------------
// A pending mask of count zero bytes.
bonemask *newbonemask(int count);
// Sets the byte of bone and of all its descendants to value.
void expandbonemask(const skeleton *s, uchar *mask, int bone, uchar value);
// The shared bytes equal to the pending mask's; the pending block is kept
// in the list or freed.
const uchar *sharepartmask(bonemask *pending);
// The frames of an animation of count frames from first that a skeletal
// anim command's offsets keep: a positive start skips frames (keeping the
// last), a negative one keeps that many from the end; a positive end keeps
// at most that many, a negative one drops that many (keeping one).
void cutanimframes(int first, int count, int startoffset, int endoffset, int &frame, int &range);
// Starts a new animation part of the part made of the listed bones ("!name"
// excludes a subtree); complains and changes nothing when a bone is unknown
// or the part has all its animation parts.
void addanimpart(skelmodel::skelpart *p, const char *bonelist);

// --- Weight sets ------------------------------------------------------------------------
// The order readers sort a group's weight sets in: more leading non-zero
// weights first; sets of one size in no particular order.
bool weightsetorder(const weightset &a, const weightset &b);

// The skinning form of the processor path: 1 affine matrices, 0 dual quaternions.
extern int matskel;

// The processor-skinning slots: sets of two or more weights get a blended
// transform of their own after the skinning bones, every vertex the slot
// that moves it.
void assignblendslots(skelmodel::skelmeshgroup *g);
// Fills the blend cache's transforms from the bone cache, in the skeleton's
// form; dual quaternions are normalised when asked.
void blendweightsets(skelmodel::skelmeshgroup *g, bonecache &b, blendcache &e, bool normalise);
// Writes the mesh's posed positions (and normals and tangents as the
// group's vertex size holds them) into its place in dst.
void skinvertices(skelmodel::skelmeshgroup *g, skelmodel::skelmesh *m, bonecache &b, blendcache *e, uchar *dst);
// The processor layout of vertexsize bytes (20, 32 or 48) with the slots
// assigned; the group's caches are emptied.
void setupskinlayout(skelmodel::skelmeshgroup *g, int vertexsize);
// The weight sets blended for the bone cache of that index, once per pose
// (null when the group has no blend slots).
blendcache *blendpose(skelmodel::skelmeshgroup *g, int index, bool normalise);
// The group's vertices skinned for the bone cache of that index: written
// (and, with vertex buffer objects, sent as a stream buffer) once per pose,
// found again while the pose is the same. blend receives the blend cache used.
vertexcache &skinpose(skelmodel::skelmeshgroup *g, int index, blendcache **blend = nullptr);
// Frees the group's blend and vertex caches, and their GL buffers unless
// the GL context may be gone (a group destroyed at exit forgets them).
void freeskincaches(skelmodel::skelmeshgroup *g, bool releasegl = true);

// --- Skinning on the GPU, buffers and drawing ---------------------------------------
extern int gpuskel, maxskelanimdata;
// Whether the vertex shader skins the skeleton: a shader path, frames, and
// room for its skinning bones in the constants the path gives.
bool gpuskinfits(const skeleton *s);
// Builds the group's vertex layout (normals, tangents) and index data into
// the cache entry, or only gives the entry its buffer or block when the
// indices exist already.
void genskelbuffers(skelmodel::skelmeshgroup *g, bool normals, bool tangents, vertexcache &c);
// Sends a bone cache's transforms (count 0), or a blend cache's count
// transforms after the bones, to the assembly program's environment.
void uploadbones(skeleton *s, bonecache &c, int count);
// The location of the first element after the bones in the current GLSL
// program's bone array u, asked once per program while it exists.
int blendoffsetlocation(skeleton *s, const uniformblock &u);
// Points the arrays at the entry's vertices; the bone attributes 6 and 7
// only with a bone cache on a GPU-skinned skeleton.
void bindskelarrays(skelmodel::skelmeshgroup *g, const partanimstate &s0, vertexcache &c, bonecache *b, bonecache *w);
void drawskelmesh(skelmodel::skelmesh *m, const partanimstate &s0, skin &sk, vertexcache &c);
// The part's link matrices from the bind pose, moved by the bone cache when given.
void calctags(skeleton *s, animmodel::part *p, bonecache *b);

// --- Posing -----------------------------------------------------------------------------
// Readies the cache for a new pose in the skeleton's form: the array made
// when missing, no longer taken for the bone data bound, a new version.
void beginbonepose(skeleton *s, bonecache &c);
// Whether two animation states pose differently.
bool animpartstatediffers(const partanimstate &a, const partanimstate &b);
// Whether two keys give the same cached result.
bool sameanimcache(const animcache &a, const animcache &b);
// Fills the cache's transforms in the skeleton's skinning form from the
// states of numanimparts animation parts (each bone follows the one the
// mask gives it), with pitch in degrees turning bones about axis.
void posebones(skeleton *s, const partanimstate *states, float pitch, const vec3 &axis, const vec3 &forward,
               int numanimparts, const uchar *partmask, bonecache &c);
// The index of the bone cache for the key: found, recycled (not used at this
// gamemillis) or appended, posed when it is not found.
int findbonecache(skeleton *s, const animcache &key, int numanimparts, const vec3 &axis, const vec3 &forward);
blendcache &findblendcache(skelmodel::skelmeshgroup *g, const animcache &key, int owner);
vertexcache &findvertexcache(skelmodel::skelmeshgroup *g, const animcache &key, int owner);
// Whether the caches must be rebuilt (none yet, or the skinning form changed).
bool skelcachestale(const skeleton *s);
// Rebuilds the caches in the current form when they are stale.
void refreshbonecaches(skeleton *s);
