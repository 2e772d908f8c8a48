// The particle renderers: the record of one particle, the renderer family
// (list renderers for text, meters, lightning and fireballs, array renderers
// for quads, tapes and trails, the lens flares) and the settings they read.
// Each renderer keeps, moves, fades, lands and draws its own particles.
#pragma once

#include "engine/effects/effects.h"
#include "engine/shader/shader.h"

#include <algorithm>
#include <cstdint>

struct physbody;

// The type word: the kind in bits 0-7, behaviour flags above.
enum
{
    PT_PART = 0, PT_TAPE, PT_TRAIL, PT_TEXT, PT_TEXTUP, PT_METER, PT_METERVS, PT_FIREBALL, PT_LIGHTNING, PT_FLARE,
    PT_KINDMASK = 0xFF,
    PT_MODULATE = 1 << 8,  // colour scaled by the blend, drawn darkening
    PT_QUARTERS = 1 << 9,  // the texture holds 2 x 2 variants
    PT_LERP = 1 << 10,     // alpha blended under the scene's fog
    PT_TRACK = 1 << 11,    // particles with an owner follow its muzzle
    PT_GLAREFLAG = 1 << 12,// also drawn in the glare pass
    PT_SOFT = 1 << 13,     // soft against geometry (depth effects)
    PT_HFLIP = 1 << 14,    // random horizontal mirroring
    PT_VFLIP = 1 << 15,    // random vertical mirroring
    PT_ROTATE = 1 << 16,   // one of 32 random rotations
    PT_FEW = 1 << 18,      // sized by fewparticles
    PT_ICON = 1 << 19      // a cell of a 4 x 4 sheet
};

// Flag bits of an array particle.
enum { PF_HFLIP = 0x01, PF_VFLIP = 0x02, PF_ROTATION = 0x7C, PF_QUARTER = 0x60, PF_UNBUILT = 0x80 };

// One particle. dir is the velocity in units per 5000 ms for moving kinds
// and the end point for tapes and lightning; fade is the lifetime in ms (5
// or less: drawn once; -1 marks a dead array slot); birth is the game time
// of its creation. Which member of the last union a particle uses is its
// renderer's choice; spawn clears it.
struct particle
{
    vec3 origin, dir;
    int gravity, fade, birth;
    uchar colour[3];
    uchar flags;
    float size;
    union
    {
        const physbody *owner;   // tracked renderers: whom it follows
        float landheight;        // landing renderers: the ground under it (+1 with decals)
        const char *text;        // text: owned when flags bit 0 is set
        float growth;            // fireballs: radius gained over the fade
        struct
        {
            uchar colour2[3];    // meters: the second colour
            uchar progress;      // meters: percent filled, 0..100
        };
    };
};

// The box a map emitter's particles can reach and their longest fade.
struct emitterbox
{
    vec3 bbmin, bbmax;
    int maxfade = 0;
    int attr2 = 0;  // the emitter entity's second attribute (a fireball's growth)
    // Adds the sphere (c, r). Inline: seeding adds one per particle.
    void addsphere(const vec3 &c, float r)
    {
        for(int k = 0; k < 3; k++)
        {
            bbmin[k] = std::min(bbmin[k], c[k] - r);
            bbmax[k] = std::max(bbmax[k], c[k] + r);
        }
    }
};

struct partrenderer
{
    gltexture *texture = nullptr;
    const char *texturename;  // may carry image prefixes; null draws untextured
    int clamp;
    int type;
    int landdecal;            // 0 never lands; > 0 decal kind; < 0 vanishes

    partrenderer(const char *texturename, int clamp, int type, int landdecal = 0)
        : texturename(texturename), clamp(clamp), type(type), landdecal(landdecal)
    {
    }
    virtual ~partrenderer() {}

    // Room for at most capacity particles (lists grow on demand).
    virtual void allocate(int capacity) {}
    // Every particle goes at once.
    virtual void clearall() = 0;
    // The particles following owner go (every owner's when null); only
    // renderers with PT_TRACK act.
    virtual void droptracked(const physbody *owner) {}
    // One more particle; the caller fills the record's last union.
    virtual particle *spawn(const vec3 &o, const vec3 &d, int fade, int colour, float size, int gravity) = 0;
    // Widens the depth-effect box by soft particles; non-zero when it did.
    virtual int adddepthbounds(vec3 &bbmin, vec3 &bbmax) { return 0; }
    // Work before any renderer of the pass draws.
    virtual void step() {}
    virtual void draw() = 0;
    virtual bool hasparticles() = 0;
    virtual int particlecount() = 0;
    // Whether draw feeds the client vertex arrays.
    virtual bool usesarrays() { return false; }
    // Frees the GL objects the renderer made itself.
    virtual void releasegl() {}
    // Widens an emitter's box by where such a particle can go.
    virtual void growemitterbox(emitterbox &box, const vec3 &o, const vec3 &d, int fade, float size, int gravity) {}

    int kind() const { return type & PT_KINDMASK; }
    // Loads the texture on first use and binds it; false without a texture.
    bool bindparticletexture(int clampmode);
};

// --- List renderers (partlists.cpp) -------------------------------------------------

// A list node: the particle, the next node and a value fixed at spawn from
// which text scatter is drawn.
struct listparticle : particle
{
    listparticle *next;
    uint32_t tag;
};

// Nodes come from one free list shared by all list renderers, filled 256 at
// a time; the blocks are kept for the whole run.
enum { PARTICLEBLOCK = 256 };
int particleblocks();

struct listrenderer : partrenderer
{
    listparticle *head = nullptr;

    using partrenderer::partrenderer;
    ~listrenderer() override;

    void clearall() override;
    void droptracked(const physbody *owner) override;
    particle *spawn(const vec3 &o, const vec3 &d, int fade, int colour, float size, int gravity) override;
    void draw() override;
    bool hasparticles() override { return head != nullptr; }
    int particlecount() override;

    virtual void releaseparticle(listparticle *p) {}
    virtual void begindraw() = 0;
    virtual void enddraw() = 0;
    // Draws one particle at its position o (with dir d) this frame; blend
    // 0..255, elapsed the ms used for motion, colour its three bytes.
    virtual void drawparticle(listparticle *p, const vec3 &o, const vec3 &d, int blend, int elapsed,
                              const uchar *colour) = 0;
};

// Whether the list renderers may age, land and drop draw-once particles in
// this draw (false in reflections and the glare pass).
extern bool stepallowed;
// Added to gamemillis for the births of particles spawned now (emitters run
// ahead while seeded).
extern int emissionoffset;
// The camera position the renderers face.
vec3 particlecamera();
// Landing below landheight: false when the particle lands (a decal of kind
// landdecal > 0 is placed) or vanishes (landdecal < 0); otherwise landheight
// may be lowered to the ground found under it.
bool particlestaysup(int landdecal, int type, particle &p, const vec3 &pos);

// --- Quads, tapes and trails (quadparticles.cpp) -----------------------------------

struct quadvertex
{
    vec3 pos;
    float u, v;
    uchar colour[4];
};

template<int K> struct varenderer : partrenderer
{
    quadvertex *verts = nullptr;  // 4 per slot
    particle *parts = nullptr;
    int capacity = 0, count = 0;
    int lastbuild = -1;           // gamemillis of the last build; -1 forces one
    int randommask;

    varenderer(const char *texturename, int clamp, int type, int landdecal = 0);
    ~varenderer() override;

    void allocate(int n) override;
    void clearall() override;
    void droptracked(const physbody *owner) override;
    particle *spawn(const vec3 &o, const vec3 &d, int fade, int colour, float size, int gravity) override;
    void step() override;
    void draw() override;
    bool hasparticles() override { return count > 0; }
    int particlecount() override { return count; }
    bool usesarrays() override { return true; }
    void growemitterbox(emitterbox &box, const vec3 &o, const vec3 &d, int fade, float size, int gravity) override;

    void buildslot(int j, bool isnew);
};

// --- Lightning (lightning.cpp) ---------------------------------------------------------

extern int lnjittermillis, lnjitterradius, lnscrollmillis;
extern float lnjitterscale, lnscrollscale, lnblendpower;

// One vertex of a bolt's triangle strip.
struct boltvertex
{
    vec3 pos;
    float u, v;
};
enum { MAXBOLTSEGMENTS = 64, MAXBOLTVERTS = 2 * (MAXBOLTSEGMENTS + 1) };

struct lightningrenderer : listrenderer
{
    lightningrenderer(const char *texturename, int clamp, int type) : listrenderer(texturename, clamp, type) {}

    void step() override;
    void growemitterbox(emitterbox &box, const vec3 &o, const vec3 &d, int fade, float size, int gravity) override;
    void begindraw() override;
    void enddraw() override;
    void drawparticle(listparticle *p, const vec3 &o, const vec3 &d, int blend, int elapsed,
                      const uchar *colour) override;
};
// The strip of a bolt from o to d of half-width s seen from camera, with a
// texture of texw x texh: the vertex count (2 x (segments + 1)).
int boltstrip(const vec3 &o, const vec3 &d, float s, const vec3 &camera, int texw, int texh, boltvertex *out);
// The jitter blend of this moment, 0..1 (1 at the end of a period).
float lightningblend();
// Forgets the jitter tables (the next step fills them afresh).
void resetlightning();

// --- Lens flares (lensflares.cpp) -------------------------------------------------------

struct lensflare
{
    vec3 origin, centre;
    float size;
    uchar colour[3];
    uchar sparkle;
};

// One sprite of a flare: its centre, half-size, sheet cell and colour.
struct flaresprite
{
    vec3 centre;
    float half;
    int cell;
    uchar colour[4];
};
enum { MAXFLARES = 64, FLARESPRITES = 9, SPARKLEFLARESPRITES = 12 };

struct flarerenderer : partrenderer
{
    int capacity = MAXFLARES, count = 0;
    int shine = 0;  // the sparkle cell counter
    lensflare *flares;

    flarerenderer(const char *texturename, int clamp, int type);
    ~flarerenderer() override;

    void clearall() override { count = 0; }
    particle *spawn(const vec3 &, const vec3 &, int, int, float, int) override { return nullptr; }
    void draw() override;
    bool hasparticles() override;
    int particlecount() override { return count; }

    // Appends a flare; false when the array is full.
    bool addflare(const vec3 &o, const vec3 &centre, float size, uchar r, uchar g, uchar b, bool sparkle);
    // The sprites of one flare (advancing shine for its sparkles): how many.
    int sprites(const lensflare &f, flaresprite *out);
};

// --- Text and meters (textmeters.cpp) ---------------------------------------------------

extern int outlinemeters;

// The billboard at p scaled by size / 80: x to the right on screen, y down,
// z towards the viewer.
matrix4 billboardmatrix(const vec3 &p, float size);

struct textrenderer : listrenderer
{
    textrenderer(int type) : listrenderer(nullptr, 0, type) {}
    // The base's clearing could no longer free the texts.
    ~textrenderer() override { clearall(); }

    void releaseparticle(listparticle *p) override;
    void begindraw() override {}
    void enddraw() override {}
    void drawparticle(listparticle *p, const vec3 &o, const vec3 &d, int blend, int elapsed,
                      const uchar *colour) override;
    // Where the text starts in billboard space (z is 50).
    void textoffset(const listparticle &p, float &x, float &y) const;
};

// A strip of a meter: n pairs of points, left then right.
enum { METERARC = 10 };
struct meterstrip
{
    float x[2 * METERARC], y[2 * METERARC];
};
// A band of height f from x0 to x1 with round ends of radius r x f: the
// left end bulges left when leftout is set, right otherwise.
void makemeterstrip(meterstrip &s, float x0, bool leftout, float x1, float r, float f);

struct meterrenderer : listrenderer
{
    meterrenderer(int type) : listrenderer(nullptr, 0, type) {}

    void begindraw() override;
    void enddraw() override;
    void drawparticle(listparticle *p, const vec3 &o, const vec3 &d, int blend, int elapsed,
                      const uchar *colour) override;
};

// The particle shaders, found by name while they are missing.
shaderdef *particleshader();
shaderdef *particlenotextureshader();

// --- Fireballs (fireballs.cpp) -----------------------------------------------------------

extern int explosion2d;

// The meshes of a fireball: the dome turned to the viewer (unit positions)
// and the sphere (position and u, v per vertex).
enum { DOMEVERTS = 81, DOMEINDICES = 240, SPHEREVERTS = 91, SPHEREINDICES = 432, FALLOFFSIZE = 64 };
struct spherevertex
{
    vec3 pos;
    float u, v;
};
void makefireballdome(vec3 *positions, ushort *indices);
void makefireballsphere(spherevertex *verts, ushort *indices);
// The n x n alpha bytes of a falloff texture with that minimum (0..1).
void explosionfalloff(int n, float minimum, uchar *out);

struct fireballrenderer : listrenderer
{
    int listindex;  // which fireball list the depth effects read (0 or 1)
    growarray<fireballparticle> records;
    growarray<const fireballparticle *> list;
    bool changed = true;  // the list is refilled when next asked for


    fireballrenderer(const char *texturename, int listindex)
        : listrenderer(texturename, 0, PT_FIREBALL | PT_GLAREFLAG), listindex(listindex)
    {
    }

    particle *spawn(const vec3 &o, const vec3 &d, int fade, int colour, float size, int gravity) override
    {
        changed = true;
        return listrenderer::spawn(o, d, fade, colour, size, gravity);
    }
    void clearall() override
    {
        changed = true;
        listrenderer::clearall();
    }
    void draw() override
    {
        listrenderer::draw();
        changed = true;
    }
    void releasegl() override;
    void growemitterbox(emitterbox &box, const vec3 &o, const vec3 &d, int fade, float size, int gravity) override;
    void begindraw() override;
    void enddraw() override;
    void drawparticle(listparticle *p, const vec3 &o, const vec3 &d, int blend, int elapsed,
                      const uchar *colour) override;
    // Refills the depth effects' view of the live fireballs (after a change).
    const growarray<const fireballparticle *> &fillrecords();
};
// What the last fireball draw did (the tests look): its radius, whether the
// camera was inside, the passes, the mesh (0 dome, 1 sphere) and the shader.
struct fireballdraw
{
    float radius = 0;
    bool inside = false, culled = false;
    int passes = 0, mesh = -1;
    const char *shader = nullptr;
};
extern fireballdraw lastfireball;
// Whether the shared fireball meshes and textures exist now.
bool fireballglmade();

// --- The table, creation and the frame ---------------------------------------------

extern partrenderer *particlerenderertable[NUMPARTICLETYPES];
extern const char *const particlekindnames[10];
extern int maxparticles, fewparticles, particleglare, debugparticles, maxparticledistance, maxtrail, particletext;
extern int maxparticletextdistance, emitmillis, particlesize;
// Sizes every renderer from maxparticles and fewparticles (finding the
// particle shaders while they are missing).
void sizeparticlerenderers();
// The flag letters of a type for the debug listing ("m,r,f,c").
void particleflagletters(const partrenderer &r, char *buf, size_t len);
// The frame's state word of each renderer drawn in the last drawparticles.
extern growarray<int> particlestates;
// One line of the debug listing.
void particlelistline(const partrenderer &r, char *buf, size_t len);

// The emitter whose box is being measured (no particle is made meanwhile),
// whether this frame emits, the particles handed to renderers so far, and
// the record handed back when none is made.
extern emitterbox *seedingemitter;
extern bool emitframe;
extern int particlecounter;
extern particle dummyparticle;
// A float in 0..x.
float randomfloat(float x);
particle *spawnparticle(const vec3 &o, const vec3 &d, int fade, int type, int colour, float size, int gravity);
void splashparticles(int type, int colour, int radius, float size, int count, int fade, const vec3 &o, int gravity);
void flameparticles(int type, const vec3 &o, float radius, float height, int colour, int density, float scale,
                    float speed, float fade, int gravity);

// --- Map emitters (emitters.cpp) ---------------------------------------------------

struct worldentity;
// One particles entity of the map: the box its particles fill (widened while
// seeded; maxfade -1 until then), the sphere and cell box culled against,
// and the game times of its last emission and its last cull.
struct mapemitter
{
    worldentity *entity = nullptr;
    emitterbox box;
    vec3 centre;
    float radius = 0;
    ivec3 cullmin, cullsize;
    int lastemit = 0, lastcull = 0;
};
extern growarray<mapemitter> mapemitters;
extern int dbgpcull, seedparticles, showparticles, cullparticles, replayparticles, dbgpseed, flarelights, flarecutoff,
    flaresize;
// The emitters of this frame, and the replays they ran, in the last update.
extern int emittedemitters, replayedemitters;
// Rebuilds the emitters from the entity list (unseeded).
void buildemitters();
// The last emission frame's game time (tests set it).
extern int lastemitframe;
// Rebuilds and seeds every emitter.
void seedallemitters();
// Runs one emitter ahead while its box is measured.
void seedemitter(mapemitter &m);
// One frame of the effect of a particles entity.
void emitfromentity(const worldentity &e);
// count particles of the type on a shape chosen by code (see emitshape).
void emitshape(int type, int radius, int colour, int code, int count, int fade, const vec3 &p, float size,
               int gravity, int speed);
// 0xRGB widened to 0xRRGGBB.
int expandcolour(int c);
// The unit axis and sign of a direction code: axis 0..2 in axis, +1 or -1.
void directioncode(int d, int &axis, float &sign);
// Where a flare of p seen from camera along forward meets the view axis, its
// size and blend (negative: too far off the axis).
void flareshape(const vec3 &p, const vec3 &camera, const vec3 &forward, bool sun, vec3 &centre, float &size,
                float &blend);
// The flares of the light entities reaching the camera.
void addlightflares();
// The lens-flare renderer of the table.
flarerenderer &lensflares();
