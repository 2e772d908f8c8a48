// Animated models: the layer every model format builds on. A model is a list
// of parts; a part draws one mesh group (the meshes of one file, shared
// between models) with a skin per mesh, animates up to three animation parts
// and carries the parts linked at its tags.
#pragma once

#include "engine/model/model.h"
#include "engine/model/skelmath.h"
#include "engine/physics/physics.h"

#include <cstdarg>

enum { MAXANIMPARTS = 3, MODELMATRIXSTACK = 64 };

// One clip of a part's animation: first frame, frame count, frames per
// second (0 or less: 100 ms a frame) and the priority against a secondary.
struct animspec
{
    int frame = 0, range = 0;
    float speed = 0;
    int priority = 0;
};

// Two frames to interpolate and the fraction between them.
struct animframes
{
    int anim = 0, fr1 = 0, fr2 = 0;
    float t = 0;
};

struct skin;
struct linkedpart;
struct partanimstate;

struct animmodel : model
{
    struct mesh;
    struct meshgroup;
    struct part;

    bool loaded = false;         // set by a format's load when it succeeded
    char *loadname;              // the name given to the factory (owned)
    growarray<part *> parts;     // owned; the first is the root part

    explicit animmodel(const char *name);
    ~animmodel() override;
    // The box of a frame over every part and link; a model without parts
    // leaves the outputs alone.
    void getbounds(int frame, vec3 &center, vec3 &radius) override;
    // One tree of frame 0's triangles over every part and link, kept.
    bihtree *buildtritree() override;
    // The tree, then the alpha masks of the alpha-tested skins still without one.
    bihtree *needtritree() override;
    void render(int anim, int basetime, int basetime2, const vec3 &o, float yaw, float pitch, physbody *d,
                modelattach *attached, const vec3 &color, const vec3 &lightdir, float transparency) override;
    const char *name() const override { return loadname; }
    bool usesenvmap() const override;
    void applyshader(shaderdef *shader) override;
    void applyenvmap(float envmapmin, float envmapmax, gltexture *envmap) override;
    void applyspec(float spec) override;
    void applyambient(float ambient) override;
    void applyglow(float glow, float glowdelta, float glowpulse) override;
    void applyglare(float specglare, float glowglare) override;
    void applyalphatest(float alphatest) override;
    void applyalphablend(bool alphablend) override;
    void applyfullbright(float fullbright) override;
    void applycullface(bool cullface) override;
    void warmshaders() override;
    void warmmeshes() override;
    void cleanup() override;
    void beginbatch() override;
    void endbatch() override;
    // Reads one file into a new mesh group named after the file, with the
    // arguments the mesh-group cache was given; null when it cannot.
    virtual meshgroup *readmeshes(const char *filename, va_list args) { return nullptr; }
    // How another model attached to this one is drawn: 0 at a tag, 1 beside
    // it with its own animation parts, 2 with this model's animation state.
    virtual int linkmode(animmodel *other) { return 0; }
    // Gives a model whose configuration made no part its default parts.
    virtual bool adddefaultparts() { return true; }
};

struct animmodel::mesh
{
    meshgroup *group = nullptr;
    char *name = nullptr;        // the mesh's name in its file, may be null (owned)
    bool noclip = false;         // its triangles only cast shadows

    virtual ~mesh();
    // Widens the box by the frame's vertices transformed by m.
    virtual void meshbounds(int frame, vec3 &bbmin, vec3 &bbmax, const affinematrix &m) {}
    // Appends the frame's triangles transformed by m, with the texture whose
    // alpha they test (or null), to lists[0], or to lists[1] when noclip.
    virtual void collisiontris(int frame, gltexture *texture, growarray<bihtriangle> *lists, const affinematrix &m) {}
    // Makes the shader current for drawing this mesh.
    virtual void pickshader(shaderdef *s);
};

struct animmodel::meshgroup
{
    meshgroup *next = nullptr;   // owned chain
    int sharecount = 0;          // parts of loaded models that use it
    char *name = nullptr;        // the file it was read from, the cache's key (owned)
    growarray<mesh *> meshes;    // owned, in file order

    virtual ~meshgroup();
    virtual int tagindex(const char *tag) { return -1; }
    // out = m x the transform of the tag at the frame, with the part's
    // translation (times the model's scale) added before m applies.
    virtual void tagtransform(part *p, int frame, int tag, const affinematrix &m, affinematrix &out) {}
    virtual int framecount() { return 1; }
    virtual void cleanup() {}
    virtual void makebuffers(part *p) {}
    // Draws the meshes (binding each skin) and writes the matrix of each
    // of the part's links for the animation state.
    virtual void render(const partanimstate *as, float pitch, const vec3 &axis, const vec3 &forward, physbody *d,
                        part *p) {}
};

struct animmodel::part
{
    animmodel *model = nullptr;
    int index = 0;               // first animation-history record it uses
    meshgroup *meshes = nullptr; // shared, never owned
    growarray<linkedpart> links;
    growarray<skin> skins;       // one per mesh
    growarray<animspec> *anims[MAXANIMPARTS] = {}; // NUMANIMS lists each, made on first use (owned)
    int numanimparts = 1;
    float pitchscale = 1, pitchoffset = 0, pitchmin = 0, pitchmax = 0;
    vec3 translate;

    virtual ~part();
    virtual void cleanup();
    // First frame and count when the part has no clip for the animation.
    virtual void fallbackanim(animchoice &c, int anim, uint varseed, physbody *d);
    // The clip list of an animation part and animation number, made on first use.
    growarray<animspec> &animlist(int animpart, int num);
};

// A part hung at a tag of another part, or (without a part) the place of a
// tag reported to a caller.
struct linkedpart
{
    animmodel::part *part = nullptr;
    int tag = -1;                // index in the parent's mesh group
    int anim = -1;               // -1: plays the parent's animation
    int basetime = 0;
    vec3 translate;              // in the tag's space, before the model's scale
    vec3 *pos = nullptr;         // receives the tag's world position
    matrix4 matrix;              // the tag's transform, written by the mesh group
};

// The frames one animation part of a part is drawn with.
struct partanimstate
{
    animmodel::part *owner = nullptr;
    animframes cur, prev;
    float interp = 1;            // 1: cur alone; less blends from prev
};

// The material of one mesh.
struct skin
{
    animmodel::part *owner = nullptr;
    gltexture *tex = nullptr, *masks = nullptr, *envmap = nullptr, *bumpdiffuse = nullptr, *normalmap = nullptr;
    shaderdef *shader = nullptr;
    float spec = 1, ambient = 0.3f, glow = 3, glowdelta = 0, glowpulse = 0;
    float specglare = 1, glowglare = 1, fullbright = 0, envmapmin = 0, envmapmax = 0;
    float scrollu = 0, scrollv = 0, alphatest = 0.9f;
    bool alphablend = true, cullface = true;

    // A skin with the not-found texture as diffuse and masks.
    explicit skin(animmodel::part *owner = nullptr);
};

// The per-format statics the configuration commands read: the model whose
// script runs (null otherwise) and the folder file names are resolved in.
template<class T> struct modelloader
{
    static T *loading;
    static textbuf dir;
};
template<class T> T *modelloader<T>::loading = nullptr;
template<class T> textbuf modelloader<T>::dir = "";

// Links child (or, with none, a tag position only) at the tag in parent or
// the parts below it, the parent first; false when no part has the tag.
bool linkpart(animmodel::part *parent, animmodel::part *child, const char *tag, const vec3 &translate, int anim,
              int basetime, vec3 *pos);
// The part that holds the tag: parent, else the first found depth first
// among the parts linked below it; index is the tag's number there.
animmodel::part *findtagpart(animmodel::part *parent, const char *tag, int &index);
// Whether target is from itself or a part linked (at any depth) below it.
bool linkreaches(const animmodel::part *from, const animmodel::part *target);
// Removes the last link to child in the first list that has one.
bool unlinkpart(animmodel::part *parent, animmodel::part *child);

// The program's one mesh group of a file, read by m's readmeshes (with the
// further arguments) when it is first asked for; null when that fails.
animmodel::meshgroup *sharemeshgroup(animmodel *m, const char *filename, ...);

// The frames of a chosen clip at the current game time.
void choiceframes(const animchoice &c, animframes &f);
// Draws one part with its animation state and, unless the word reuses a
// state, the parts linked to it.
void renderpart(animmodel::part *p, int anim, int basetime, int basetime2, float pitch, const vec3 &axis,
                const vec3 &forward, physbody *d, partanimstate *as);
