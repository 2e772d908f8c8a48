// The model system as the rest of the program sees it: the model interface
// every format implements, the registry that finds and loads models by name,
// the map's map-model slots, and the animation names.
#pragma once

#include "foundation/geom.h"
#include "foundation/tools.h"

struct bihtree;
struct gltexture;
struct physbody;
struct shaderdef;
struct model;
struct dynent;
struct lightsample;
struct occlusionquery;

// Model types as type() gives them; they also index modeltypes, and loading
// tries them in this order. ORDER: the factory table in registry.cpp.
enum { MDL_MD2 = 0, MDL_MD3, MDL_MD5, MDL_OBJ, MDL_SMD, MDL_IQM, NUMMODELTYPES };

// A model hung on a tag of the model being drawn; arrays of these end with a
// record whose tag is null.
struct modelattach
{
    const char *tag = nullptr;       // tag of the main model; null ends the array
    const char *name = nullptr;      // model drawn at the tag, or null for the tag's position only
    int anim = -1;                   // animation word; -1 follows the main model
    int basetime = 0;                // start of that animation (ms)
    vec3 *pos = nullptr;             // receives the tag's world position after drawing
    model *attachedmodel = nullptr;  // filled from name by the renderer
};

// One loadable model. The registry owns every model it registered; a model
// owns its collision tree.
struct model
{
    float spinyaw = 0, spinpitch = 0;     // degrees per second, added when drawn
    float offsetyaw = 0, offsetpitch = 0; // constant turn (degrees)
    bool collide = true;                  // blocks bodies and ordinary rays as a map model
    bool ellipsecollide = false;          // collides as an upright ellipse, not a turned box
    bool shadow = true;                   // blocks shadow rays
    bool alphadepth = true;               // translucent draws lay down depth first
    bool depthoffset = false;             // drawn with a depth offset
    float scale = 1;
    vec3 translate;                       // offset of the geometry
    bihtree *collisiontree = nullptr;     // exact ray tests; built on first need
    vec3 bbcenter, bbradius;              // box of frame 0; radius (0,0,0): not known yet
    vec3 bbextend;                        // added to bbradius wherever the box is used
    float eyeheightfactor = 0.9f;         // eye height as a part of the collision height
    float collideradius = 0;              // 0: from the box
    float collideheight = 0;              // 0: from the box
    int batchindex = -1;                  // this frame's batch of the model

    virtual ~model();
    // Centre and half extents of a frame's box.
    virtual void getbounds(int frame, vec3 &center, vec3 &radius) = 0;
    // Draws one instance: animation word and its start times, place and turn,
    // the owning body or null, attachments or null, light, and 1 for opaque.
    virtual void render(int anim, int basetime, int basetime2, const vec3 &o, float yaw, float pitch, physbody *d,
                        modelattach *attached, const vec3 &color, const vec3 &lightdir, float transparency) = 0;
    // Reads the model's files and configuration; false when it cannot.
    virtual bool load() = 0;
    // The registry key: the name the model was made for.
    virtual const char *name() const = 0;
    virtual int type() const = 0;
    virtual bihtree *buildtritree() { return nullptr; }
    virtual bool usesenvmap() const { return false; }
    virtual bool isskeletal() const { return false; }
    // What the model property commands change on every mesh.
    virtual void applyshader(shaderdef *shader) {}
    virtual void applyenvmap(float envmapmin, float envmapmax, gltexture *envmap) {}
    virtual void applyspec(float spec) {}
    virtual void applyambient(float ambient) {}
    virtual void applyglow(float glow, float glowdelta, float glowpulse) {}
    virtual void applyglare(float specglare, float glowglare) {}
    virtual void applyalphatest(float alphatest) {}
    virtual void applyalphablend(bool alphablend) {}
    virtual void applyfullbright(float fullbright) {}
    virtual void applycullface(bool cullface) {}
    // The collision tree, built on first need.
    virtual bihtree *needtritree();
    virtual void warmshaders() {}
    virtual void warmmeshes() {}
    // Releases GL resources; the model draws again afterwards.
    virtual void cleanup() {}
    virtual void beginbatch() {}
    virtual void endbatch() {}
};

// Fills the model's box from frame 0 when it is not known yet.
void needbounds(model *m);
// The bounding box (centre, half extents with the extension) and the
// collision box (mdlbb's radius and height in place of the box's).
void modelboundbox(model *m, vec3 &center, vec3 &radius);
void modelcollisionbox(model *m, vec3 &center, vec3 &radius);

// --- Registry and loading ------------------------------------------------------------
// A new, not yet loaded model of one format, for a name.
typedef model *(*modelfactory)(const char *name);
// The factories by model type (the formats' own; tests may swap in others).
extern modelfactory modeltypes[NUMMODELTYPES];
// The model whose load is running (its configuration acts on it), else null.
extern model *loadingmodel;

// The model of a name, or with no name of map-model slot slot, loaded on
// first use; with msg the progress screen shows the load. Null when there is
// none or it cannot load (nothing new loads inside another load or while
// several lightmap workers run).
model *modelbyname(const char *name, int slot = -1, bool msg = false);
// The registered model of a name, without loading; null when none.
model *registeredmodel(const char *name);
// Queues a name for loadqueuedmodels (not when it is already registered).
void queuepreload(const char *name);
// Loads every queued name (warning of failures with msg) and empties the queue.
void loadqueuedmodels(bool msg);
// Sizes a body to a model's collision box; nothing when the model does not load.
void setboundsfrommodel(physbody &d, const char *name);
// Raises a position by the top of a model's bounding box.
void modeltop(vec3 &pos, const char *name);
// Deletes every registered model and forgets it (shutdown).
void deleteallmodels();
// Releases the GL resources of every model (GL reset).
void cleanupallmodels();
// Prepares every model's shaders (not during start-up's configuration).
void warmallmodelshaders();
// The default skin and masks of a model folder (or its parent folder).
void loadskin(const char *dir, const char *altdir, gltexture *&skin, gltexture *&masks);

// --- Map-model slots -------------------------------------------------------------------
// One slot of the map's list: its model's name and the model once loaded
// (the registry's).
struct mapmodelentry
{
    textbuf name;
    model *m = nullptr;
};
// The slot, or null outside the list.
mapmodelentry *mapmodelslot(int n);
int nummapmodelslots();
// Loads the models of the slots the map's entities use; with msg failures
// are warned about, with buildtrees their collision trees are made.
void preloadmapmodels(bool msg, bool buildtrees);

// --- Animation names -------------------------------------------------------------------
enum { NUMANIMS = 38 };
// Animation numbers of the names below.
enum
{
    ANIM_DEAD = 0, ANIM_DYING, ANIM_IDLE, ANIM_FORWARD, ANIM_BACKWARD, ANIM_LEFT, ANIM_RIGHT,
    ANIM_HOLD1, ANIM_ATTACK1 = ANIM_HOLD1 + 7, ANIM_PAIN = ANIM_ATTACK1 + 7, ANIM_JUMP, ANIM_SINK, ANIM_SWIM,
    ANIM_EDIT, ANIM_LAG, ANIM_TAUNT, ANIM_WIN, ANIM_LOSE, ANIM_GUN_IDLE, ANIM_GUN_SHOOT, ANIM_VWEP_IDLE,
    ANIM_VWEP_SHOOT, ANIM_SHIELD, ANIM_POWERUP, ANIM_MAPMODEL, ANIM_TRIGGER
};
extern const char *const animnames[NUMANIMS];
// The animation word callers pass to render: the animation number and its
// direction bits, a secondary animation laid out the same way from bit 11,
// and the flag bits that pass on to linked parts.
enum
{
    ANIM_ALL = 0x7F, ANIM_INDEX = 0x7F, ANIM_LOOP = 1 << 7, ANIM_START = 1 << 8, ANIM_END = 1 << 9,
    ANIM_REVERSE = 1 << 10, ANIM_DIR = 0x780, ANIM_CLAMP = ANIM_START | ANIM_END,
    ANIM_SECONDARY = 11, ANIM_NOSKIN = 1 << 22, ANIM_SETTIME = 1 << 23, ANIM_FULLBRIGHT = 1 << 24,
    ANIM_REUSE = 1 << 25, ANIM_NORENDER = 1 << 26, ANIM_RAGDOLL = 1 << 27, ANIM_SETSPEED = 1 << 28,
    ANIM_NOPITCH = 1 << 29, ANIM_GHOST = 1 << 30, ANIM_FLAGS = 0x7FC00000
};
// Appends the numbers of the animations whose names match the pattern:
// alternatives split by "|", "*" standing for one word.
void matchanims(const char *pattern, growarray<int> &anims);

// --- Drawing model instances -------------------------------------------------------------
// Set by the lighting: the light at a point for a model (white light from
// above while none is set).
extern void (*modellighthook)(const vec3 &p, vec3 &colour, vec3 &dir);
// Set by the effects: what drawing models asks of the shadow map, the blob
// shadows and the dynamic lights. Until set, no shadow map is drawn, models
// get neither blobs nor dynamic light and cast into no shadow map.
struct modeleffecthooks
{
    // Whether the shadow map is being drawn now.
    bool (*inshadowmap)();
    // Whether blob shadows are drawn under models (blobs on, no shadow map).
    bool (*blobshadows)();
    // While the shadow map is drawn: whether a sphere can reach it, and
    // whether it projects into it (then counted as a caster).
    bool (*canshadowcast)(const vec3 &centre, float radius);
    bool (*addshadowcaster)(const vec3 &centre, float xyradius, float zradius);
    // One blob shadow under a position in buffer type 0 or 1 with its fade,
    // and the GL state put back after a run of them.
    void (*drawblobshadow)(int type, const vec3 &pos, float radius, float fade);
    void (*endblobs)();
    // Adds the dynamic lights reaching a point to the colour; with secondpos
    // their distance counts from each light's second position.
    void (*dynlightatpoint)(const vec3 &p, vec3 &colour, vec3 &dir, bool secondpos);
};
extern modeleffecthooks modeleffects;
// Model flags of drawmodelinstance: culling (view, distance, occlusion, a
// body's own query), blob shadows (still, moving), light (sampled, dynamic
// lights, full brightness), tags only, the cheap light tests, see-through.
enum
{
    MDL_CULL_VFC = 1 << 0, MDL_CULL_DIST = 1 << 1, MDL_CULL_OCCLUDED = 1 << 2, MDL_CULL_QUERY = 1 << 3,
    MDL_SHADOW = 1 << 4, MDL_DYNSHADOW = 1 << 5, MDL_LIGHT = 1 << 6, MDL_DYNLIGHT = 1 << 7,
    MDL_FULLBRIGHT = 1 << 8, MDL_NORENDER = 1 << 9, MDL_LIGHT_FAST = 1 << 10, MDL_DYNLIGHT_FAST = 1 << 11,
    MDL_GHOST = 1 << 12
};
// A batch run: between the two, instances are filed under their model and
// drawn together at the flush; outside one every instance draws at once.
void beginmodelbatches();
void flushmodelbatches();
// Draws (or files) one instance of the named model; light is a cached
// sample used instead of d's own, d the body drawn or null. Entity and
// attachments must live until the flush.
void drawmodelinstance(lightsample *light, const char *name, int anim, const vec3 &pos, float yaw, float pitch, int flags,
                       dynent *d, modelattach *attached, int basetime, int basetime2, float transparency);
// The query the next filed map models belong to, and its end: drawn at once
// when several models used it, left to the flush when one did, read as
// hidden when none did.
void startmodelquery(occlusionquery *q);
void finishmodelquery();
// Draws a player or monster: its animation from its state and times, its
// ragdoll kept or freed, the flags actors get. hold (0: idle) shows when
// nothing else does; a negative attack plays until a newer pain, a positive
// one for attackdelay ms after lastaction (never for monsters).
// What renderactor hands to drawmodelinstance (the ragdoll already kept or freed).
struct actordrawing
{
    int anim = 0, basetime = 0, flags = 0;
    vec3 pos;
    float yaw = 0, pitch = 0, transparency = 1;
};
actordrawing chooseactordrawing(dynent *d, int hold, int attack, int attackdelay, int lastaction, int lastpain,
                                float transparency, bool ragdoll);
void renderactor(dynent *d, const char *name, modelattach *attached, int hold, int attack, int attackdelay, int lastaction,
                 int lastpain, float transparency, bool ragdoll);

// --- Ragdolls ----------------------------------------------------------------------------
// A dead body drawn dying with ANIM_RAGDOLL gets a ragdoll when its model is
// skeletal and declares one; from then on its model is posed from it.
// Advances the body's ragdoll through this frame's game time (nothing while
// paused or without one); the body's position follows the ragdoll's eye.
void advanceragdoll(physbody *d);
// Frees the body's ragdoll, if any; the body's pointer becomes null.
void freeragdoll(physbody *d);
// The sphere around the body's ragdoll; false when it has none.
bool ragdollbounds(const physbody *d, vec3 &center, float &radius);
