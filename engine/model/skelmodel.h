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
struct animsection;

enum { MAXBONEWEIGHTS = 4, NOBLENDGROUP = 0x7FFFFFFF };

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
// No reader yet: a model of these formats never loads.
struct smd : skelformat<smd, MDL_SMD>
{
    using skelformat::skelformat;
};
struct iqm : skelformat<iqm, MDL_IQM>
{
    using skelformat::skelformat;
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
    int blend = 0, interpindex = -1;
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

    ~skelmeshgroup() override;
    int tagindex(const char *name) override;
    // In the bind pose: the frame is not used.
    void tagtransform(part *p, int frame, int tag, const affinematrix &m, affinematrix &out) override;
    int framecount() override;
    void cleanup() override;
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

// Posed bone transforms of one animation state, by animation slot; the
// array of the skeleton's skinning form is filled.
struct bonecache
{
    dualquaternion *dualquats = nullptr; // owned
    affinematrix *matrices = nullptr;    // owned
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
// bone data the renderer bound last.
void clearbonecaches(skeleton *s);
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
