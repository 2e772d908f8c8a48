// Lightmap storage: the lighting settings and the state the lighting code
// shares, the workers that compute lightmaps, the packing of surface
// lightmaps into pages, the lightmap textures built from the pages and the
// face surface records that name them.
#pragma once

#include "engine/light/light.h"
#include "foundation/geom.h"

#include <atomic>
#include <cstdint>

struct SDL_cond;
struct SDL_mutex;
struct SDL_Thread;
struct clipcache;
struct cubeextra;
struct blendlookup;
struct slot;
struct vslot;

// --- Settings and shared state -----------------------------------------------------
extern int lightprecision, lighterror, bumperror, lightlod, skylight, sunlightyaw, sunlightpitch,
    skytexturelight, lmshadows, lmaa, lerptjoints, lightcompress, blurlms, blurskylight, edgetolerance,
    adaptivesample, lightcachesize, lightthreads, patchnormals, convertlms, roundlightmaptex, batchlightmaps;
extern float sunlightscale;

// The levels in force for a lighting job, chosen by its quality.
extern int uselmshadows, uselmaa, uselerptjoints;
// The abort and the progress timer's mark cross threads: workers read them.
extern std::atomic<bool> lightaborted, lightprogressdue;
extern int lightwalkcount, progressticks, progresspage;
// The walk mark of the last task committed (workers commit).
extern std::atomic<int> lightprogress;
extern uint progresstexture;
// The light stored in the map entities must be computed again.
extern bool entlightstale;

// Quality 1 (best), 0 (the lmshadows, lmaa and lerptjoints settings) or -1
// (quick); false, changing nothing, for any other number.
bool setlightquality(int quality);
// Rewrites an ambient grey level as that byte in all three channels and
// derives ambientcolor.
void updateambientcolor();
// Polls Escape during a long job: aborts it and stops every worker.
void checklightabort();
// The progress timer's callback: marks the progress as due, every interval.
uint lightprogresstimer(uint interval, void *arg);
// Progress is due every lightprogressmillis (250; tests shorten it): by the
// timer, and while a job runs also by the clock at each check point, so a
// job whose timer could not start still shows progress and sees Escape.
extern int lightprogressmillis;
bool lightprogressisdue();
void startlightprogressclock();
void stoplightprogressclock();
// A progress screen was drawn now.
void notelightprogress();

// --- Sun and sky -----------------------------------------------------------------------
// The colour bytes of sunlight, and a light entity of unlimited reach
// standing for the sun outside the world (the sky's colour and the sun's
// direction: light.h).
extern uchar sunlightcolor[3];
struct worldentity;
extern worldentity sunlightent;
// The on-change handlers of the sun and sky settings: grey levels up to 255
// are rewritten as colours; each keeps sunlightent in step.
void updatesunlightcolor();
void updateskylightcolor();
void updatesunlightdir();
void updatesunlightent();
// The 17 sky directions of calcskylight and the 5 of fastskylight.
const vec3 *skydirs();
const vec3 *fastskydirs();

// --- Light cache ------------------------------------------------------------------------
// A world coordinate truncated for the light cache; positions far outside
// any world (a map may place entities anywhere) stay in the int range.
inline int lightcachecoord(float v) { return v >= -1e9f && v <= 1e9f ? int(v) : (v > 0 ? 1000000000 : -1000000000); }

// --- Smoothed vertex normals ------------------------------------------------------------
extern int lerpangle, lerpsubdiv, lerpsubdivsize;
// Collects the normals at every face vertex of the world (with t-joints
// first found and used when lerptjoints); nothing when lerpangle is 0.
void computenormals(bool lerptjoints);
// The smoothed normal of a face with unit normal n at one of its vertices:
// the mean of the normals there within lerpangle of n; n when none apply.
// Only reads, so lightmap workers may call it together.
vec3 lookupnormal(const vec3 &pos, const vec3 &n);
// Empties the table of normals.
void freenormals();
// The positions the table holds.
int normalkeys();

// A polygon vertex of a lightmap: its normal and its column u and row v.
struct normalvert
{
    vec3 normal;
    float u, v;
};
// One side of a polygon walked row by row: the current u and normal, their
// change per row, and which way round the polygon it walks (+1 or -1).
struct normaledge
{
    const normalvert *from = nullptr, *to = nullptr;
    float u = 0, du = 0;
    vec3 normal, dnormal;
    int dir = 1;
};
// Copies the polygon (uv: count pairs u, v) out, dropping each vertex equal to
// the one before it and a last vertex equal to the first; count becomes the
// number kept.
void dedupnormalpolygon(const float *uv, const vec3 *normals, normalvert *out, int &count);
void setupnormaledge(float v, normaledge &e);
// The two edges of the polygon at row v, from its lowest vertex.
void startnormaledges(float v, normalvert *poly, int count, normaledge &a, normaledge &b);
// Moves the edges on to the next polygon edges where row v has passed them.
void advancenormaledges(float v, normalvert *poly, int count, normaledge &a, normaledge &b);
// The normal at u on row v and its change per column; then both edges step a row.
void stepnormaledges(float u, float v, normalvert *poly, int count, normaledge &a, normaledge &b, vec3 &normal, vec3 &step);

// --- Workers ------------------------------------------------------------------------
struct lightresult;
struct worldentity;

enum
{
    LIGHTRINGSIZE = 2 * 1024 * 1024,
    LIGHTBUFTEXELS = 132 * 132,   // floor, blur and light-direction buffers
    LIGHTSAMPLES = 266 * 266      // sample buffer
};

// One lightmap worker: its ring of finished lightmaps and its own sampling
// buffers, ray cache and blend lookup, kept between jobs.
struct lightworker
{
    uchar *resultring = nullptr;
    int ringstart = 0, ringused = 0;
    lightresult *firstresult = nullptr, *lastresult = nullptr, *taskresults = nullptr;
    cube *c = nullptr;
    uchar *colourbuf = nullptr, *normalbuf = nullptr;
    uchar *floorbuf = nullptr, *blurbuf = nullptr;
    vec3 *samplebuf = nullptr, *lightdirbuf = nullptr;
    int type = 0, bpp = 3, w = 0, h = 0;
    int orient = 0, rotate = 0;
    vslot *vs = nullptr;
    slot *s = nullptr;
    growarray<worldentity *> lights;
    struct clipcache *clipcache = nullptr;
    blendlookup *blend = nullptr;
    std::atomic<bool> waiting{ false }, stopping{ false };
    int shadowrays = 0;           // rays cast for lighting, a running count
    SDL_cond *roomcond = nullptr;
    SDL_Thread *thread = nullptr;
};
extern growarray<lightworker *> lightworkers;
lightworker *newlightworker();
void deletelightworker(lightworker *w);
// Empties the worker's ring and clears its flags and ray cache.
void resetlightworker(lightworker &w);

// --- Light at a sample --------------------------------------------------------------------
// The light of the worker's candidate lights (but those whose bit i % 32 is
// in skipmask) and the sun at a surface sample with a unit normal, kept
// between ambientcolor and 255 in out; slack keeps shadow rays off the
// surface. A bump lightmap also gets the light's direction added to its
// lightdirbuf texel (x, y). Answers the bits of the lights that added light.
uint lightatsample(lightworker &w, uint skipmask, const vec3 &pos, const vec3 &normal, float slack, vec3 &out, int x, int y);
// The ambient colour raised towards the sky colour by the share of the 17
// sky directions (facing the normal) that reach the sky; mode adds ray-mode
// bits. With a worker its ray cache serves the rays.
void calcskylight(lightworker *w, const vec3 &pos, const vec3 &normal, float slack, uchar *out, int mode,
                  const worldentity *skipentity);
// The same by 5 directions for the main thread; fast: the sky colour when
// one ray straight up reaches the sky, else the ambient colour.
void fastskylight(const vec3 &pos, float slack, uchar *out, int mode, const worldentity *skipentity, bool fast);
// A shadow ray for lighting, on the worker's ray cache or (no worker) the
// main thread's, counted in the worker's shadowrays or in pointshadowrays.
float castlightray(lightworker *w, const vec3 &o, const vec3 &ray, float radius, int mode, const worldentity *skip);
extern int pointshadowrays;
// How far a spotlight's cone lets the light along the unit ray: 1 for a
// plain light, 0 (no light) outside the cone.
float spotlightfactor(const worldentity &light, const vec3 &ray);

// --- Pages and packing ----------------------------------------------------------------
// One finished surface lightmap: height rows of width x bpp colour bytes
// and, for kind 1, height rows of width x 3 direction bytes. In a worker's
// ring it is the entry's 48-byte header: the next result of the worker (read
// by whichever worker commits), the node it lights, whether the ring may
// reclaim it, the bytes the entry takes of the ring and of those the ring
// tail it skipped, the face it lights (-1 none yet) and its layer bits
// (0x20 first layer, 0x40 blend layer, 0x80 the face's second vertex set).
struct lightresult
{
    std::atomic<lightresult *> next{ nullptr };
    cube *c = nullptr;
    uchar *colour = nullptr, *normals = nullptr;
    int size = 0;
    int skipped : 24, orient : 8;
    ushort w = 0, h = 0;
    uchar committed = 0, type = 0, bpp = 3, layers = 0;
    lightresult() : skipped(0), orient(-1) {}
};

// Where packing put a lightmap: its corner in the page and the page's
// lightmap id (0: not placed, the face keeps no page lightmap).
struct lmplacement
{
    ushort x = 0, y = 0, lmid = 0;
    uchar w = 0, h = 0;
};

// Lightmap ids are one byte: the pages behind the six reserved ids.
enum { LM_MAXPAGES = 256 - LMID_RESERVED };

// Gives a finished lightmap its place: true when its texels were copied to
// a new place, false when an identical earlier lightmap's place is shared
// (or when no page can be added: lmid is then 0).
bool packlightmap(const lightresult &lm, lmplacement &place);
// Always copies to a new place; false when no page can be added.
bool placelightmap(const lightresult &lm, lmplacement &place);
// Puts w x h texels into the page (kind 2 pages take the given x, y).
bool pageinsert(lightmappage &page, int &x, int &y, const uchar *texels, int w, int h);
bool insertpacknode(packnode &node, int &x, int &y, int w, int h);
void clearpacknode(packnode &node);
// Frees every page's packing tree and marks the pages full.
void closelightmappages();
// Empties the duplicate table.
void clearlightmapshare();
// Set when a lightmap found no page because every lightmap id is taken;
// the error is reported once until resetlightmaps.
extern bool lightmappagesfull;

// --- Worker threads and tasks -------------------------------------------------------------
// One cube to light: its origin and edge, the faces to light (4 bits per
// orientation: bits 0 and 1 its two triangles, bit 2 the other diagonal),
// the walk mark when it was made, the node, the extension the task built
// (null: none), its first result (null: not done; LIGHTNORESULTS: done
// without a lightmap) and the worker that took it.
struct lighttask
{
    int x = 0, y = 0, z = 0, size = 0;
    uint faces = 0;
    int progress = 0;
    cube *c = nullptr;
    cubeextra *ext = nullptr;
    lightresult *results = nullptr;
    lightworker *worker = nullptr;
};
#define LIGHTNORESULTS (reinterpret_cast<lightresult *>(~uintptr_t(0)))
enum
{
    LIGHTRESULTHEADER = 48,
    LIGHTBATCH = 4096,     // tasks the walk queues before a flush
    LIGHTTHREADSMAX = 16
};
static_assert(sizeof(lightresult) == LIGHTRESULTHEADER, "a ring entry's header");

// The batch the workers do and the one the walk fills; the next task to hand
// out and the next to commit in the first.
extern growarray<lighttask> lighttasks, pendinglighttasks;
extern int nexttask, committask;
// Extensions that committed tasks built, installed once the threads stop.
struct newextension
{
    cube *c;
    cubeextra *ext;
};
extern growarray<newextension> newextensions;
// Guards the batches, the commits (pages included) and the waits; made only
// while worker threads run. lightcachelock guards the light cache then.
extern SDL_mutex *tasklock, *lightcachelock;
// How a worker thread is started (tests make it fail).
extern SDL_Thread *(*startlightthread)(int (*fn)(void *), void *arg);

// A job for n threads (1: the calling thread does the work); fewer when
// threads, locks or conditions cannot be made.
void startlightthreads(int n);
// Publishes the pending batch; with waitall waits until everything is done
// and committed. False when the job was aborted.
bool flushlighttasks(bool waitall);
// Runs what is left, stops the threads, installs the new extensions.
void stoplightthreads();
// Commits the finished tasks from committask on, in order; how many.
int commitlighttasks(lightworker &w);
// Lights the faces of one task's cube; its first result or LIGHTNORESULTS.
lightresult *processlighttask(lightworker &w, lighttask &t);
bool startworkerthread(lightworker &w);
void releaseworkerthread(lightworker &w);
// A place in the worker's ring for a lightmap of its w, h, bpp and type,
// waiting for room while other workers commit; sets colourbuf and normalbuf.
// Null when there is no room and no way to wait.
lightresult *reservelightresult(lightworker &w);
// Gives back the newest result when no face took it.
void dropnewestresult(lightworker &w);
// Redraws the progress screen of a lighting job, with a preview of the page
// being filled on every fourth redraw.
void updatelightprogress();
// The walk that queues a task for every cube with exposed faces, depth
// first from the block of 8 cubes of edge size at x, y, z; cubes of which a
// face already has a page lightmap are skipped.
void generatelighttasks(cube *block, int x, int y, int z, int size);
// The commands: light the whole world at a quality of -1..1, light the
// cubes without page lightmaps (edit mode), drop every lightmap (edit mode).
void calclight(int quality);
void patchlight(int quality);
void clearlightmaps();

// --- Surface sampling -----------------------------------------------------------------------
// Collects the lights that may reach the face into the worker; false when
// nothing can light it.
bool gatherlights(lightworker &w, const ivec3 &origin, int size, const vec3 *pos, const vec3 *normals, int count,
                  slot *s, vslot &vs);
// Makes the lightmap of the surface the worker is set up for (planes: one
// or two, vec4 normal and offset; with two, vertices 0-2 lie in the first and
// 0, 2, 3 in the second), writing its vertices' lightmap u and v in 1/128
// texel from the map's corner. Outcome 0 none made (no ring space), 1 and 2
// no map, the plain ambient light (1 only the blend layer shows, 2 the
// first), 3 a lightmap of the blend layer only, 4 of the first layer only,
// 5 of both (alpha varies). alphaonly makes only a blended surface's alpha,
// in the grey of fullbrightlevel.
int buildsurfacelightmap(lightworker &w, const vec4 *planes, int numplanes, const vec3 *pos, const vec3 *normals,
                         int count, facevert *verts, bool alphaonly = false);
// The blend alpha of the worker's surface at a world position: the blend
// map's value (from the area gatherlights found) with the slot's layer mask.
int sampleblendlayer(lightworker &w, const vec3 &p);
// For the worker tests: when set, every face with a plane gets a flat
// lightmap of the outcome this picks (it may change w and h), instead of
// one sampled from the lights.
extern int (*surfacelightmapoutcome)(lightworker &w);

// --- Relighting after blend painting -------------------------------------------------------
// The walk of relightregion over the block of 8 cubes of edge size at o:
// cubes whose record holds merged faces lose the merges, blended faces of
// the leaves in the box bo .. bo + bs are relit; true when anything changed
// (the records of the changed cubes are freed for the rebuild).
bool relightblendcubes(lightworker &w, cube *block, const ivec3 &o, int size, const ivec3 &bo, const ivec3 &bs);
// Sends one placed lightmap's texels (and its directions) from its page to
// the page's texture, making the texture first when the page has none.
void uploadlightmapregion(const lmplacement &place);

// --- Face surface records ---------------------------------------------------------------
// Clears the lightmaps of the faces of the 8 nodes of the block and below.
void clearsurfacelightmaps(cube *block);

// --- Lightmap textures ------------------------------------------------------------------
// Builds textures for every page without one whose type & mask is value.
void buildlightmaptextures(uint mask, uint value);
// Puts the grey level into the bright reserved texture, then restorelightmaps.
void setfullbrightlevel(int level);
// Writes every page as "lightmap_<map>_<n>.png".
void dumplms();
