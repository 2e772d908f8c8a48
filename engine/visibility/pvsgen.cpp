// Generating the PVS: genpvs finds the view cells inside the geometry's
// bounds, builds the simplified octree the computation works on, computes
// the cells on worker threads (or on the main thread) with progress and
// Escape, and keeps every distinct result once. testpvs computes the cell at
// the camera and locks it. Both hold up the main loop until they finish.
#include "engine/visibility/pvsimpl.h"
#include "engine/platform/platform.h"
#include "engine/physics/physics.h"
#include "engine/script/script.h"
#include "engine/world/world.h"

#include <SDL/SDL.h>

growarray<pvsnode> pvsnodes;
growarray<const matsurface *> waterfallsurfaces;
ushort pvsbounds[6];
std::atomic<bool> pvsaborted(false);
std::atomic<int> finishedviewcells(0);
int totalviewcells = 0;

// The largest world whose positions the computation's 16-bit boxes hold.
enum { MAXPVSMAPSIZE = 1 << 15, PVSPROGRESSMILLIS = 500, DEFAULTVIEWCELL = 32 };

static SDL_Thread *sdlstartthread(int (*fn)(void *), void *arg) { return SDL_CreateThread(fn, arg); }
SDL_Thread *(*startpvsthread)(int (*fn)(void *), void *arg) = sdlstartthread;

// --- Bounds and water planes -----------------------------------------------------------

void (*geometryspanshook)(growarray<geometryspan> &spans) = nullptr;

static void getgeometryspans(growarray<geometryspan> &spans)
{
    spans.setsize(0);
    if(geometryspanshook) geometryspanshook(spans);
}

static void findpvsbounds()
{
    for(int k = 0; k < 3; k++)
    {
        pvsbounds[k] = 0xFFFF;
        pvsbounds[3 + k] = 0;
    }
    growarray<geometryspan> spans;
    getgeometryspans(spans);
    for(const geometryspan &g : spans) for(int k = 0; k < 3; k++)
    {
        if(g.low[k] > g.high[k]) continue;
        if(g.low[k] < pvsbounds[k]) pvsbounds[k] = ushort(clampvalue(g.low[k], 0, 0xFFFF));
        if(g.high[k] > pvsbounds[3 + k]) pvsbounds[3 + k] = ushort(clampvalue(g.high[k], 0, 0xFFFF));
    }
}

void collectwaterplanes()
{
    for(waterplane &w : waterplanes)
    {
        w.height = -1;
        w.surfaces.setsize(0);
    }
    numwaterplanes = 0;
    waterfallsurfaces.setsize(0);
    growarray<geometryspan> spans;
    getgeometryspans(spans);
    for(const geometryspan &g : spans) for(int j = 0; j < g.count; j++)
    {
        const matsurface &m = g.surfaces[j];
        // a run that is not water tops or sides is stepped over whole
        if((m.material & MATF_VOLUME) != MAT_WATER || m.orient == 4) { j += m.skip; continue; }
        if(m.orient != 5)
        {
            waterfallsurfaces.add(&m);
            continue;
        }
        int slot = 0;
        while(slot < numwaterplanes && waterplanes[slot].height != m.o.z) slot++;
        if(slot == numwaterplanes)
        {
            // Heights beyond the last plane belong to none.
            if(numwaterplanes >= MAXWATERPLANES) continue;
            waterplanes[numwaterplanes++].height = m.o.z;
        }
        waterplanes[slot].surfaces.add(&m);
    }
    if(!waterfallsurfaces.empty() && numwaterplanes < MAXWATERPLANES) numwaterplanes++; // height stays -1
}

// --- The generation's octree ----------------------------------------------------------------

// The solid box of a leaf in eighths of its edge; of a cube of edge s below 8
// it shrinks inward to whole world units.
static void solidbox(const cube &c, int s, uchar box[3])
{
    box[0] = box[1] = box[2] = PVSNOBOX;
    if(c.childblock || isempty(c) || c.material & MAT_ALPHA) return;
    uchar axes[3];
    for(int d = 0; d < 3; d++)
    {
        if(c.facewords[d] == FACE_SOLID) { axes[d] = 0x80; continue; }
        int start = 0, end = 8;
        for(int e = 0; e < 4; e++)
        {
            uchar b = c.edgebytes[4 * d + e];
            start = start > edgestart(b) ? start : edgestart(b);
            end = end < edgeend(b) ? end : edgeend(b);
        }
        if(s < 8)
        {
            int step = 8 / s;
            start = (start + step - 1) / step * step;
            end = end / step * step;
        }
        if(end <= start) return;
        axes[d] = uchar(end << 4 | start);
    }
    memcpy(box, axes, 3);
}

static bool emptybox(const uchar box[3]) { return box[0] == PVSNOBOX; }

// Joins the boxes of two cubes side by side along axis a (lo the lower one)
// into the box of both in the parent's eighths; false when they do not make one box.
static bool pairboxes(const uchar lo[3], const uchar hi[3], int a, uchar out[3])
{
    if(emptybox(lo) && emptybox(hi)) { memset(out, PVSNOBOX, 3); return true; }
    if(emptybox(lo) || emptybox(hi))
    {
        bool upper = emptybox(lo);
        const uchar *b = upper ? hi : lo;
        memcpy(out, b, 3);
        int shift = upper ? 4 : 0;
        out[a] = uchar(((b[a] >> 4) / 2 + shift) << 4 | ((b[a] & 0x0F) / 2 + shift));
        return true;
    }
    if(lo[a] >> 4 != 8 || (hi[a] & 0x0F) != 0) return false;
    for(int d = 0; d < 3; d++) if(d != a && lo[d] != hi[d]) return false;
    memcpy(out, lo, 3);
    out[a] = uchar(((hi[a] >> 4) / 2 + 4) << 4 | ((lo[a] & 0x0F) / 2));
    return true;
}

// Merges eight leaf boxes (octant order) into one; false when they do not line up.
static bool mergeboxes(const pvsnode *leaves, uchar out[3])
{
    for(int i = 0; i < 8; i++)
    {
        if(emptybox(leaves[i].box)) continue;
        for(int d = 0; d < 3; d++) if(leaves[i].box[d] & 0x11) return false;
    }
    uchar z[4][3], y[2][3];
    for(int i = 0; i < 4; i++) if(!pairboxes(leaves[i].box, leaves[i + 4].box, 2, z[i])) return false;
    for(int i = 0; i < 2; i++) if(!pairboxes(z[i], z[i + 2], 1, y[i])) return false;
    return pairboxes(y[0], y[1], 0, out);
}

// Appends the nodes of a block of cubes (origin o, cube edge s) whose parent
// cube is node p; leaves that line up are merged into p's box instead.
static void buildpvsnodes(const cube *block, int p, const ivec3 &o, int s)
{
    int first = pvsnodes.length();
    for(int i = 0; i < 8; i++)
    {
        pvsnode &n = pvsnodes.add();
        solidbox(block[i], s, n.box);
        n.flags = 0;
        n.children = 0;
    }
    for(int i = 0; i < 8; i++)
        if(block[i].childblock) buildpvsnodes(block[i].childblock, first + i, ivec3(i, o.x, o.y, o.z, s), s / 2);
    // Children whose own children merged away count as leaves.
    bool branches = false;
    for(int i = 0; i < 8; i++) if(pvsnodes[first + i].children) branches = true;
    uchar merged[3];
    if(branches || !mergeboxes(&pvsnodes[first], merged))
    {
        pvsnodes[p].children = first;
        return;
    }
    memcpy(pvsnodes[p].box, merged, 3);
    pvsnodes.shrink(first);
}

void makepvsnodes()
{
    pvsnodes.setsize(0);
    pvsnode &root = pvsnodes.add();
    memset(root.box, PVSNOBOX, 3);
    root.flags = 0;
    root.children = 0;
    buildpvsnodes(octreeroot, 0, ivec3(0, 0, 0), mapsize / 2);
}

// --- View cells ------------------------------------------------------------------------------

// A viewer can be nowhere inside a closed cube.
static bool cubeclosed(const cube &c)
{
    if(c.childblock)
    {
        for(int i = 0; i < 8; i++) if(!cubeclosed(c.childblock[i])) return false;
        return true;
    }
    return isentirelysolid(c) || (c.material & MATF_CLIP) == MAT_CLIP;
}

static bool inpvsbounds(const ivec3 &c, int s)
{
    for(int k = 0; k < 3; k++) if(c[k] >= pvsbounds[3 + k] || c[k] + s <= pvsbounds[k]) return false;
    return true;
}

static int countviewcells(const cube *block, const ivec3 &o, int s, int cellsize)
{
    int count = 0;
    for(int i = 0; i < 8; i++)
    {
        ivec3 c(i, o.x, o.y, o.z, s);
        if(!inpvsbounds(c, s)) continue;
        if(block[i].childblock && s > cellsize) count += countviewcells(block[i].childblock, c, s / 2, cellsize);
        else if(!cubeclosed(block[i])) count++;
    }
    return count;
}

// The generation's shared state beyond the PVS itself.
struct pvsjob
{
    int *slot;
    ivec3 o;
    int size;
};
static growarray<pvsjob> pvsjobs;
static ownedarray<pvsworker> pvsworkers;
static bool pvsprogressdue = false;
static uint lastprogress = 0;
static SDL_mutex *pvsjoblock = nullptr, *pvsresultlock = nullptr;
static SDL_cond *pvsjobsgone = nullptr;

static int uniqueviewcells()
{
    if(pvsresultlock) SDL_mutexP(pvsresultlock);
    int n = pvsentries.length();
    if(pvsresultlock) SDL_mutexV(pvsresultlock);
    return n;
}

// The progress screen, then a look for Escape.
static void showpvsprogress()
{
    int finished = finishedviewcells.load(), total = totalviewcells > 1 ? totalviewcells : 1;
    float f = float(finished) / total;
    deftextbuf(text, "%d%% - %d of %d view cells (%d unique)", int(f * 100), finished, totalviewcells, uniqueviewcells());
    drawprogress(f, text);
    if(checkkeypress(27)) pvsaborted = true;
    pvsprogressdue = false;
    lastprogress = clockticks();
}

// With the main thread computing, the progress shows every half second.
static void notepvsprogress()
{
    if(clockticks() - lastprogress >= uint(PVSPROGRESSMILLIS)) pvsprogressdue = true;
    if(pvsprogressdue) showpvsprogress();
}

// Makes the view-cell tree under node for a block of cubes; a cell is
// computed on the spot with a worker, else queued as a job.
static void buildviewcells(viewcellnode &node, const cube *block, const ivec3 &o, int s, int cellsize, pvsworker *w)
{
    if(pvsaborted) return;
    for(int i = 0; i < 8; i++)
    {
        ivec3 c(i, o.x, o.y, o.z, s);
        if(!inpvsbounds(c, s)) continue;
        if(block[i].childblock && s > cellsize)
        {
            node.leafmask &= ~(1 << i);
            node.children[i].node = new viewcellnode;
            buildviewcells(*node.children[i].node, block[i].childblock, c, s / 2, cellsize, w);
            continue;
        }
        if(cubeclosed(block[i])) continue;
        if(!w)
        {
            pvsjobs.add({ &node.children[i].index, c, s });
            continue;
        }
        if(pvsaborted) return;
        node.children[i].index = pvsviewcell(*w, c, s);
        notepvsprogress();
    }
}

// --- Keeping each distinct result once ---------------------------------------------------

// An entry's bytes as a table key: where they lie in pvsbytes.
struct pvsentrykey
{
    int offset, length;
};
static uint hashkey(const pvsentrykey &k)
{
    uint h = 5381;
    for(int i = 0; i < k.length; i++) h = (h * 33) ^ pvsbytes[k.offset + i];
    return h;
}
static bool keyequal(const pvsentrykey &x, const pvsentrykey &y)
{
    return x.length == y.length && !memcmp(&pvsbytes[x.offset], &pvsbytes[y.offset], size_t(x.length));
}
static chaintable<pvsentrykey, int> pvsentrytable(1024);

int storeviewcell(pvsworker &w)
{
    if(pvsresultlock) SDL_mutexP(pvsresultlock);
    finishedviewcells++;
    int start = pvsbytes.length();
    int len = w.watermaskbytes + w.outbuf.length();
    if(len <= MAXPVSENTRY)
    {
        for(int i = 0; i < w.watermaskbytes; i++) pvsbytes.add(uchar(w.watermask >> (8 * i)));
        pvsbytes.put(w.outbuf.data, w.outbuf.length());
    }
    else
    {
        // An entry's length is stored in 16 bits: a cell that needs more
        // keeps the one record that hides nothing.
        len = PVSRECORD;
        pvsbytes.add(0xFF);
        pvsbytes.pad(8);
    }
    pvsentrykey key = { start, len };
    int *found = pvsentrytable.find(key);
    int index;
    if(found)
    {
        index = *found;
        pvsbytes.setsize(start);
    }
    else
    {
        index = pvsentries.length();
        pvsentrytable.access(key, index);
        pvsentries.add({ start, len });
    }
    if(pvsresultlock) SDL_mutexV(pvsresultlock);
    return index;
}

// --- Threads --------------------------------------------------------------------------------

static int pvsworkerloop(void *arg)
{
    pvsworker &w = *static_cast<pvsworker *>(arg);
    SDL_mutexP(pvsjoblock);
    while(!pvsjobs.empty())
    {
        pvsjob job = pvsjobs.pop();
        if(pvsjobs.empty()) SDL_CondBroadcast(pvsjobsgone);
        SDL_mutexV(pvsjoblock);
        int index = pvsviewcell(w, job.o, job.size);
        SDL_mutexP(pvsjoblock);
        *job.slot = index;
    }
    SDL_mutexV(pvsjoblock);
    return 0;
}

// Watches the threads until the jobs are taken or Escape is pressed. With no
// thread running, the main thread computes the jobs itself with worker w.
static void supervisepvsthreads(pvsworker *w)
{
    showpvsprogress();
    while(!pvsaborted)
    {
        if(w)
        {
            if(pvsjobs.empty()) break;
            pvsjob job = pvsjobs.pop();
            *job.slot = pvsviewcell(*w, job.o, job.size);
            notepvsprogress();
            continue;
        }
        SDL_mutexP(pvsjoblock);
        if(!pvsjobs.empty()) SDL_CondWaitTimeout(pvsjobsgone, pvsjoblock, PVSPROGRESSMILLIS);
        int left = pvsjobs.length();
        SDL_mutexV(pvsjoblock);
        showpvsprogress();
        if(!left) break;
    }
    SDL_mutexP(pvsjoblock);
    pvsjobs.setsize(0);
    SDL_mutexV(pvsjoblock);
    for(pvsworker *t : pvsworkers) if(t->thread) SDL_WaitThread(t->thread, nullptr);
}

static void computeviewcells(int cellsize)
{
    int threads = pvsthreads ? pvsthreads : numcpus;
    viewcelltree = new viewcellnode;
    if(threads <= 1)
    {
        pvsworker *w = pvsworkers.add(new pvsworker);
        lastprogress = clockticks();
        buildviewcells(*viewcelltree, octreeroot, ivec3(0, 0, 0), mapsize / 2, cellsize, w);
        return;
    }
    buildviewcells(*viewcelltree, octreeroot, ivec3(0, 0, 0), mapsize / 2, cellsize, nullptr);
    drawprogress(0, "creating threads");
    if(!pvsresultlock) pvsresultlock = SDL_CreateMutex();
    if(!pvsjoblock) pvsjoblock = SDL_CreateMutex();
    if(!pvsjobsgone) pvsjobsgone = SDL_CreateCond();
    int started = 0;
    for(int i = 0; i < threads; i++)
    {
        pvsworker *w = pvsworkers.add(new pvsworker);
        w->thread = startpvsthread(pvsworkerloop, w);
        if(w->thread) started++;
    }
    supervisepvsthreads(started ? nullptr : pvsworkers[0]);
}

void endpvsgeneration()
{
    pvsworkers.deletecontents();
    pvsnodes.setsize(0);
    pvsentrytable.clear();
    for(waterplane &w : waterplanes) w.surfaces.setsize(0);
    waterfallsurfaces.setsize(0);
}

static bool pvsmapsizeok()
{
    if(mapsize <= MAXPVSMAPSIZE) return true;
    consoleprint(CON_ERROR, "map is too large for PVS");
    return false;
}

static void genpvs(int *size)
{
    if(!pvsmapsizeok()) return;
    drawbackground("generating PVS (esc to abort)");
    pvsaborted = false;
    uint start = clockticks();
    drawprogress(0, "finding view cells");
    clearpvs();
    findpvsbounds();
    collectwaterplanes();
    makepvsnodes();
    int cellsize = *size < 1 ? DEFAULTVIEWCELL : *size;
    totalviewcells = countviewcells(octreeroot, ivec3(0, 0, 0), mapsize / 2, cellsize);
    finishedviewcells = 0;
    pvsaborted = false;
    pvsprogressdue = false;
    computeviewcells(cellsize);
    endpvsgeneration();
    if(pvsaborted)
    {
        clearpvs();
        consoleinfo("genpvs aborted");
        return;
    }
    int n = pvsentries.length(), bytes = pvsbytes.length();
    consoleinfo("generated %d unique view cells totaling %.1f kB and averaging %d B (%.1f seconds)", n, bytes / 1024.0f,
                bytes / (n ? n : 1), (clockticks() - start) / 1000.0f);
}
SCRIPTCOMMAND("genpvs", "i", genpvs);

static void testpvs(int *size)
{
    // Cell positions are 16-bit numbers in the computation, as for genpvs.
    if(!pvsmapsizeok() || !viewcamera) return;
    lockviewcell(false);
    int keptplanes = numwaterplanes, keptheights[MAXWATERPLANES];
    for(int i = 0; i < MAXWATERPLANES; i++) keptheights[i] = waterplanes[i].height;
    collectwaterplanes();
    makepvsnodes();
    pvsaborted = false;
    pvsprogressdue = false;
    int cellsize = *size < 1 ? DEFAULTVIEWCELL : *size;
    while(cellsize & (cellsize - 1)) cellsize &= cellsize - 1;
    // A camera outside the world tests the cell at the nearest edge.
    const vec3 &p = viewcamera->position;
    ivec3 o;
    for(int k = 0; k < 3; k++) o[k] = (p[k] >= 0 ? (p[k] < float(mapsize) ? int(p[k]) : mapsize - 1) : 0) & -cellsize;
    pvsworker w;
    computeviewcell(w, o, cellsize);
    lockedpvs = static_cast<uchar *>(checkedalloc(size_t(w.outbuf.length())));
    memcpy(lockedpvs, w.outbuf.data, size_t(w.outbuf.length()));
    lockedwatermask = w.watermask;
    for(int i = 0; i < MAXWATERPLANES; i++) lockedwaterheights[i] = waterplanes[i].height;
    lockpvs = 1;
    consoleinfo("generated test view cell of size %d at %.1f, %.1f, %.1f (%d B)", cellsize, p.x, p.y, p.z, w.outbuf.length());
    endpvsgeneration();
    numwaterplanes = keptplanes;
    for(int i = 0; i < MAXWATERPLANES; i++) waterplanes[i].height = keptheights[i];
}
SCRIPTCOMMAND("testpvs", "i", testpvs);
