// Particles, decals and the screen effects as the rest of the engine sees them.
#pragma once

#include "foundation/geom.h"
#include "foundation/tools.h"

// The particle types: the index of each type's renderer, also the order in
// which they are stepped and drawn.
enum
{
    PART_BLOOD = 0, PART_TRAIL, PART_SMOKE, PART_STEAM, PART_FLAMES, PART_FIREBALL1, PART_FIREBALL2, PART_FIREBALL3,
    PART_STREAK, PART_LIGHTNING, PART_EXPLOSION, PART_PLASMA, PART_SPARKS, PART_EDITMARK, PART_SNOW, PART_FLASH1,
    PART_FLASH2, PART_FLASH3, PART_ITEMICON, PART_GREYICON, PART_TEXT, PART_METER, PART_METERVS, PART_LENSFLARE,
    NUMPARTICLETYPES
};

// Start-up: the particle renderers and the decal buffers.
void initparticles();
void initdecals();
// Per frame: the map's particle emitters.
void updateemitters();
// GL reset: the GL resources of particles, shadow map, glare and depth effects.
void cleanupparticles();
void cleanupshadowmap();
void cleanupglare();
void freedepthfx();

struct worldentity;
struct vec3;
// A text (copied) rising from a position: particle type, fade in ms, colour
// 0xRRGGBB, size and gravity.
void addtextparticle(const vec3 &o, const char *text, int type, int fade, int colour, float size, int gravity);
// A label (a name above a player, remade every frame): a text particle
// with its own copy of the text, since the caller's can go before the
// particle is drawn; particle type, fade in ms, colour 0xRRGGBB, size and
// gravity. The report keeps the caller's pointer.
void addlabelparticle(const vec3 &o, const char *text, int type, int fade, int colour, float size, int gravity);
// An icon (the cell at column, row of the icon sheet) rising from a position,
// with the same settings.
void addiconparticle(const vec3 &o, int column, int row, int type, int fade, int colour, float size, int gravity);
// A burst of count particles of a type thrown from o within radius: fade
// in ms, colour 0xRRGGBB, size and gravity.
void addsplash(int type, int count, int fade, const vec3 &o, int colour, float size, int radius, int gravity);
// addsplash limited to the particles' emission frames and to a 1-in-chance
// draw (every emission frame when chance is 0 or less).
void addsplashchance(int type, int count, int fade, const vec3 &o, int colour, float size, int radius, int gravity,
                     int chance);
// Particles scattered along from..to.
void addtrailparticles(int type, int fade, const vec3 &from, const vec3 &to, int colour, float size, int gravity);
struct physbody;
// One particle spanning two points; one with an owner follows it each frame
// through the game's followmuzzle.
void addlineparticle(const vec3 &from, const vec3 &to, int fade, int type, int colour, float size,
                     const physbody *owner);
// An expanding explosion sphere growing to maxsize from startsize over fade
// ms (-1: the default growth time).
void addfireball(const vec3 &o, float maxsize, int type, int fade, int colour, float startsize);
// A progress meter (progress 0..1) in colour against colour2.
void addmeter(const vec3 &o, float progress, int type, int fade, int colour, int colour2, float size);
// A column of rising flames over a disc of radius, height high: density
// particles per emission frame, scale of size, speed upwards, fade per unit of height.
void addflame(int type, const vec3 &o, float radius, float height, int colour, int density, float scale, float speed,
              float fade, int gravity);
// Whether particles may be made now (not once the game's models were drawn
// this frame, nor while the shadow map is drawn).
bool canaddparticles();
// A decal of a kind (0 scorch, 1 blood, 2 bullet hole) at o on the surface
// with that normal: radius, colour bytes and info.
void placedecal(int kind, const vec3 &o, const vec3 &normal, float radius, uchar r, uchar g, uchar b, int info);
// How many decals were asked for so far (the tests look).
int decalsplaced();
// A dynamic light growing from initradius and initcolour to radius and
// colour over peak ms, then fading over fade ms (0: this frame only); the
// flag DL_FLASH marks a muzzle's flash (no rising phase), DL_SHRINK makes
// the radius fade with the colour, DL_EXPAND grows it over the whole life.
// One with an owner follows it each frame through the game's
// followmuzzlelight.
enum { DL_SHRINK = 1 << 0, DL_EXPAND = 1 << 1, DL_FLASH = 1 << 2 };
void adddynamiclight(const vec3 &o, float radius, const vec3 &colour, int fade, int peak, int flags, float initradius,
                     const vec3 &initcolour, const physbody *owner);

// What the effects were asked for, oldest first: the latest 512 or more are
// kept (the tests look).
enum { EFFECT_SPLASH = 0, EFFECT_TRAIL, EFFECT_LINE, EFFECT_FIREBALL, EFFECT_DECAL, EFFECT_LIGHT, EFFECT_LABEL, EFFECT_TEXT };
struct effectreport
{
    int what = EFFECT_SPLASH;
    int type = 0, count = 0, fade = 0, peak = 0, flags = 0, colour = 0, info = 0, gravity = 0;
    vec3 from, to, normal;               // point or start, end, surface normal
    float size = 0, radius = 0, initradius = 0;
    vec3 lightcolour, initcolour;
    const physbody *owner = nullptr;
    const char *text = nullptr;          // a label's text (the caller's); none for a rising text
};
extern growarray<effectreport> effectreports;
void noteeffect(const effectreport &r);
// Map reset: every particle and emitter, every decal.
void clearparticles();
void cleardecals();
// A particle entity changed: the emitters are rebuilt.
void clearemitters();
// Writes the text of a particle entity; false for kinds it does not describe.
bool particleentinfo(const worldentity &e, char *buf);

// The shadow map setting, and whether the shadow map is being drawn now.
extern int shadowmap;
extern bool inshadowmap;
void drawshadowmap();
// Advances the dynamic lights for the frame.
void tickdynlights();
// The frame's dynamic lights, nearest first: their count; one light (false
// when n is out of range); the lights reaching a vertex array's box, and the
// shader parameters of those lights (how many were set).
struct vertexarray;
int finddynlights();
bool getdynlight(int n, vec3 &o, float &radius, vec3 &colour);
unsigned int dynlightmask(const vertexarray *va);
int setdynlightparams(const vertexarray *va);
// Remove the particles and dynamic lights that follow the owner (every
// owner's when null).
struct physbody;
void removetrackedparticles(const physbody *owner);
void removetrackeddynlights(const physbody *owner);
// Casters in the shadow map this frame; whether a vertex array receives
// their shadow; binding the shadow map for receiving geometry and undoing it.
extern int shadowmapcasters;
extern int shadowmapsize, shadowmapradius, shadowmapheight, ffshadowmapdist, shadowmapdist, fpshadowmap;
extern int shadowmapprecision, shadowmapambient, shadowmapintensity, blurshadowmap, blursmsigma, shadowmapangle;
extern int shadowmapbias, shadowmappeelbias, smdepthpeel, ffsmscissor, debugsm;
// This frame's map: its centre at the height of its top, its sub-texel
// shift, the world-to-map texture matrix and the highest caster top.
extern vec3 shadowfocus;
extern float shadowoffset[2];
extern matrix4 shadowmatrix;
extern float shadowmapmaxz;
// A sphere's bounds in the map (-1..1), its top and bottom shifted along shadowdir.
void shadowmapbounds(const vec3 &o, float xyradius, float zradius, float &x1, float &y1, float &x2, float &y2);
// The colour of shadowed areas on the shader paths (0..1 per channel).
void shadowmapambientcolour(float rgb[3]);
bool addvashadowcaster(const vertexarray *va);
void beginshadowreceive();
void endshadowreceive();
// The glare texture (drawn offscreen), and its addition to the screen.
void drawglare();
void addglare();
// The depth-effects texture (drawn offscreen).
void drawdepthfx();
// A fireball as the depth effects see it: where it is, its start size and
// growth, its fade and birth in game milliseconds.
struct fireballparticle
{
    vec3 o;
    float size = 0, growth = 0;
    int fade = 0, birth = 0;
};
// The live fireballs of the explosion (0) and plasma (1) renderers, newest
// first (the particle renderers fill them).
growarray<const fireballparticle *> &fireballlist(int kind);
// Widens the box by the soft particles to be drawn; false when there are none.
bool softparticlebounds(vec3 &bbmin, vec3 &bbmax);
// This frame's depth ranges, nearest first (a null owner stands for the soft
// particles), their count and the box around them.
enum { MAXDFXRANGES = 4 };
extern const fireballparticle *depthfxowners[MAXDFXRANGES];
extern float depthfxranges[MAXDFXRANGES];
extern int depthfxcount;
extern vec3 depthfxmin, depthfxmax;
extern int depthfx, depthfxparts, depthfxsize, depthfxrect, depthfxfilter, fpdepthfx, depthfxemuprecision;
extern int depthfxfpscale, depthfxscale, depthfxblend, depthfxpartblend, depthfxmargin, depthfxbias;
extern int blurdepthfx, blurdepthfxsigma, depthfxscissor, debugdepthfx;
// Fills the ranges, the box and the target's scissor box and tiles.
void finddepthfxranges();
// Adds the fireballs of one list that cut into geometry to the sorted ranges
// (at most maxcount) and widens the box; returns the new count.
int fireballdepthranges(const fireballparticle *const *list, int n, const fireballparticle **owners, float *ranges,
                        int count, int maxcount, vec3 &bbmin, vec3 &bbmax);
// Whether soft drawing with depth effects is possible now (binds the texture
// on unit 2); the shader parameters of one soft draw.
bool binddepthfx();
// Whether soft drawing is possible in this view (no water view, the target
// made, depth ranges found), and the kind of the target's texture: 0 2D
// float, 1 2D 8-bit, 2 rectangle float, 3 rectangle 8-bit.
bool depthfxusable();
int depthfxtexturekind();
void setdepthfxparams(float blenddistance, float alpha, bool soft, const fireballparticle *owner);
// Glare settings.
extern int glare, glaresize, blurglare, blurglaresigma, debugglare;
extern float glarescale;
// The render targets' debug views in the HUD corner (each when its setting is on).
void viewglare();
void viewdepthfx();
void viewshadowmap();
struct rendertarget;
rendertarget &glarerendertarget();
rendertarget &depthfxrendertarget();
rendertarget &shadowmaprendertarget();
void renderdecals(bool mainpass);
void drawparticles(bool mainpass);

// --- Shadows and light of models ---
// Blob shadows: the setting, one shadow under a position in buffer type (0
// or 1, both cached until staleblobs) with its fade, the GL state put back
// after a run of them, and the number asked for so far.
extern int blobs, blobshadowsdrawn;
void drawblobshadow(int type, const vec3 &pos, float radius, float fade);
void endblobs();
// While the shadow map is drawn: whether a sphere can reach it, and whether
// it projects into it (then counted as a caster).
bool canshadowcast(const vec3 &centre, float radius);
bool addshadowcaster(const vec3 &centre, float xyradius, float zradius);
// Adds the dynamic lights reaching a point to the colour; with secondpos
// their distance counts from each light's second position.
void dynlightatpoint(const vec3 &p, vec3 &colour, vec3 &dir, bool secondpos);

// A live dynamic light: this frame's radius and colour come from the peak
// and start values by the time left before expiretime.
struct dynamiclight
{
    vec3 origin, firstpersonorigin;
    float radius, startradius, liveradius;
    float viewdistance;
    vec3 colour, startcolour, livecolour;
    int fade, peak, expiretime, flags;
    const physbody *owner;
};
// The live lights by expiry, and the frame's close lights nearest first.
extern growarray<dynamiclight> dynlights;
extern growarray<dynamiclight *> closedynlights;
extern int ffdynlights, maxdynlights, dynlightdist;
// The radius and colour of a light for the time left before it expires.
void dynlightstate(const dynamiclight &d, int remaining, float &radius, vec3 &colour);

// --- Shadow direction ----------------------------------------------------------------
#include "foundation/geom.h"
#include "foundation/tools.h"
// The shadow map's direction (x and y of length 0.7071068, z 1): the
// geometry build lists the triangles that face it apart.
extern vec3 shadowdir;
// Recomputes shadowdir from the map (before the geometry is rebuilt).
void setshadowdir();
// Marks every cached blob shadow stale (the geometry changed).
void staleblobs();
// Runs every map particle emitter ahead (after a full rebuild).
void seedemitters();
