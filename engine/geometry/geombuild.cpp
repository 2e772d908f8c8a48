// The geometry build: which octree nodes become regions with a vertex array
// of their own, and the ways of building them. rebuildgeometry throws every
// record away and builds the whole world again (map loads, recalc, setting
// changes); buildgeometry only builds the parts of the world that lack a
// record (after an edit freed the records of the nodes it changed); and a
// node can be planned and built again in place as a region of its own, the
// records above it left as they are (regionrebuild.cpp).
//
// A node's subtree becomes a region when it holds more than vafacemax faces,
// or at least vafacemin faces with an edge of vacubesize or more, or more
// than vanodemax nodes outside smaller regions, or when it is one of the
// largest nodes a region may be. Below that the faces and the nodes are
// counted upwards; merged faces still waiting for a larger cell count too.
// The node count bounds what rebuilding one region walks: a dense subtree
// that shows few faces (a solid mass of unit cubes) is cut as well.
#include "engine/view/view.h"
#include "engine/geometry/geometry.h"
#include "engine/geometry/geometryimpl.h"
#include "engine/geometry/geombuildimpl.h"

#include "engine/effects/effects.h"
#include "engine/light/light.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/surface/surface.h"
#include "engine/world/world.h"

INTVARFN(vacubesize, 32, 128, 4096, 0, { rebuildgeometry(false); });
INTVARFN(vafacemin, 0, 96, 65536, 0, { rebuildgeometry(false); });
INTVARFN(vafacemax, 64, 384, 65536, 0, { rebuildgeometry(false); });
INTVARFN(vanodemax, 64, 2048, 1 << 20, 0, { rebuildgeometry(false); });
INTVARFN(filltjoints, 0, 1, 1, IDF_PERSISTENT, { rebuildgeometry(false); });

static int buildprogress = 0;
long long plannednodes = 0;
void (*refreshmapviewshook)() = nullptr;

// The world-boundary sides of a node: bit s for each side s on the boundary.
static int boundarysides(const ivec3 &o, int size)
{
    int sides = 0;
    for(int d = 0; d < 3; d++)
    {
        if(o[d] == 0) sides |= 1 << (2 * d);
        if(o[d] + size == mapsize) sides |= 1 << (2 * d + 1);
    }
    return sides;
}

static int countbits(int v)
{
    int n = 0;
    for(; v; v &= v - 1) n++;
    return n;
}

int countleaffaces(cube &c, const ivec3 &o, int size, const ancestorpath *path)
{
    facefindings found[6] = { facefindings(path), facefindings(path), facefindings(path),
                              facefindings(path), facefindings(path), facefindings(path) };
    return countleaffaces(c, o, size, found);
}

long long refreshedleaves = 0;

static void refreshvisibility(const ivec3 &bo, const ivec3 &bs, cube *children, const ivec3 &origin, int size)
{
    for(int i = 0; i < 8; i++)
    {
        ivec3 co(i, origin.x, origin.y, origin.z, size);
        bool overlaps = true;
        for(int a = 0; a < 3 && overlaps; a++) overlaps = bo[a] < co[a] + size && bo[a] + bs[a] > co[a];
        if(!overlaps) continue;
        cube &c = children[i];
        if(c.childblock) refreshvisibility(bo, bs, c.childblock, co, size / 2);
        else
        {
            countleaffaces(c, co, size);
            refreshedleaves++;
        }
    }
}

void refreshleafvisibility(const ivec3 &bo, const ivec3 &bs)
{
    if(octreeroot) refreshvisibility(bo, bs, octreeroot, ivec3(0, 0, 0), mapsize / 2);
}

int countleaffaces(cube &c, const ivec3 &o, int size, facefindings found[6])
{
    int faces = 0, drawn = 0, clip = 0;
    bool lacksverts = false;
    for(int i = 0; i < 6; i++)
    {
        int kind = faceclass(c, i, o, size, found[i]);
        if(kind & 1)
        {
            drawn |= 1 << i;
            const facesurface *surf = c.extension ? &c.extension->facesurfaces[i] : nullptr;
            bool stored = surf && surfacevertcount(*surf) > 0;
            if(!(c.mergedfaces & (1 << i)))
            {
                faces++;
                if(c.facevslots[i] != 0 && !stored) lacksverts = true;
            }
            else if(stored) faces++;
        }
        if(kind & 2 && facehasarea(c, i)) clip |= 1 << i;
    }
    int vis = clip;
    if(drawn) vis |= drawn == clip ? 0x40 : (lacksverts ? 0xC0 : 0x80);
    c.visibility = uchar(vis);
    int sides = boundarysides(o, size);
    if(c.material & MAT_ALPHA) return faces + countbits(sides);
    if(isentirelysolid(c)) return faces;
    for(int s = 0; s < 6; s++)
        if(sides & (1 << s) && (!faceonside(c, s) || faceedgeword(c, s) != FACE_SOLID)) faces++;
    return faces;
}

// The survey: the tree is cut into subtrees in walk order, which the build's
// workers walk as the subdivision will, each listing its leaves' figures.
// Counting a leaf sets its own visibility byte and reads only the shapes
// and materials of its neighbours, which nothing changes meanwhile.
enum { SURVEYSPLITDEPTH = 2 };
struct surveytask
{
    cube *node;
    ivec3 origin;
    int size;
    ancestorpath path;  // down to the node's block
    growarray<leafsurvey> leaves;
};
static growarray<surveytask> surveytasks;
static int surveytaskcount = 0;
growarray<leafsurvey> surveyedleaves;
bool surveymade = false;
bool plainleafwalk = false;
// The next leaf of the survey the subdivision meets.
static int surveycursor = 0;

static void surveynode(growarray<leafsurvey> &leaves, ancestorpath &path, cube &c, const ivec3 &o, int size)
{
    if(c.extension && c.extension->geometry) return;
    if(c.childblock)
    {
        int half = size / 2;
        path.push(c.childblock);
        for(int k = 0; k < 8; k++) surveynode(leaves, path, c.childblock[k], ivec3(k, o.x, o.y, o.z, half), half);
        path.pop();
    }
    else if(!isempty(c))
    {
        leafsurvey &s = leaves.add();
        s.leaf = &c;
        s.faces = countleaffaces(c, o, size, &path);
        s.exposures = leafexposures(c, o, size, &path);
    }
}

// A node of edge size at o, its ancestors on path, to be surveyed by a task.
static void addsurvey(cube &c, const ivec3 &o, int size, const ancestorpath &path)
{
    if(surveytaskcount == surveytasks.length()) surveytasks.add();
    surveytask &t = surveytasks[surveytaskcount++];
    t.node = &c;
    t.origin = o;
    t.size = size;
    t.path = path;
}

static void splitsurvey(cube *block, const ivec3 &origin, int size, int depth, ancestorpath &path)
{
    path.push(block);
    for(int k = 0; k < 8; k++)
    {
        cube &c = block[k];
        ivec3 o(k, origin.x, origin.y, origin.z, size);
        if(c.extension && c.extension->geometry) continue;
        if(c.childblock && depth < SURVEYSPLITDEPTH) splitsurvey(c.childblock, o, size / 2, depth + 1, path);
        else if(c.childblock || !isempty(c)) addsurvey(c, o, size, path);
    }
    path.pop();
}

// The survey's tasks, once listed, run on the workers and make the list.
static void runsurvey()
{
    auto survey = [](int t, int worker) {
        surveytask &task = surveytasks[t];
        task.leaves.setsize(0);
        surveynode(task.leaves, task.path, *task.node, task.origin, task.size);
    };
    runbuildtasks(surveytaskcount, survey);
    int total = 0;
    for(int t = 0; t < surveytaskcount; t++) total += surveytasks[t].leaves.length();
    surveyedleaves.setsize(0);
    surveyedleaves.reserve(total);
    for(int t = 0; t < surveytaskcount; t++)
    {
        growarray<leafsurvey> &leaves = surveytasks[t].leaves;
        surveyedleaves.put(leaves.data, leaves.length());
        // A smaller world's build gives back what it did not need.
        if(leaves.capacity > 2 * leaves.length() + 4096) leaves.release();
    }
}

static void surveyleaves()
{
    surveytaskcount = 0;
    ancestorpath path;
    splitsurvey(octreeroot, ivec3(0, 0, 0), mapsize / 2, 0, path);
    runsurvey();
}

const leafsurvey *findsurveyed(const cube &c, int &cursor)
{
    for(int i = cursor; i < surveyedleaves.length(); i++)
        if(surveyedleaves[i].leaf == &c)
        {
            cursor = i + 1;
            return &surveyedleaves[i];
        }
    return nullptr;
}

static int buildregion(cube *block, const ivec3 &origin, int size, int level, int &nodes);
static void finishbuild();

// Plans node c (edge size at o, level = log2(size)), a child of the block on
// top of the shared ancestor stack: the regions of its subtree and, when the
// rules make it one (or force, which also gives it a record when it would
// collect nothing), its own. acclevel and accflags gather the merged faces'
// level and flags for the block's walk. Returns the faces that were not cut
// off, and in nodes the nodes that were not.
static int plannode(cube &c, const ivec3 &o, int size, int level, bool force, int &nodes, int &acclevel, int &accflags)
{
    int first = toparrays.length(), firstleaf = surveycursor, m = 0;
    nodes = 0;
    planwalk.mergelevel = planwalk.mergeflags = 0;
    vertexarray *existing = c.extension ? c.extension->geometry : nullptr;
    if(existing)
    {
        toparrays.add(existing);
        if(existing->hasmergedfaces & MERGE_COLLECTED) findmergedfaces(c, o, size, level, level);
    }
    else
    {
        plannednodes++;
        int below = 0;
        if(c.childblock) m = buildregion(c.childblock, o, size / 2, level - 1, below);
        else if(isempty(c)) m = countbits(boundarysides(o, size));
        else
        {
            const leafsurvey *s = findsurveyed(c, surveycursor);
            m = s ? s->faces : countleaffaces(c, o, size);
        }
        nodes = below + 1;
        int pending = level >= 0 && level <= MAXMERGELEVEL ? planwalk.mergedfaces[level].length() : 0;
        // A region cut for its nodes keeps a record whatever it collects:
        // without one its nodes would be walked again by every larger region.
        bool dense = nodes > vanodemax;
        if(force || dense || m + pending > vafacemax || (m + pending >= vafacemin && size >= vacubesize) || size == topregionsize())
        {
            loadprogress = clampvalue(float(buildprogress) / maxi(nodeblocks, 1), 0.0f, 1.0f);
            assignregion(c, o.x, o.y, o.z, size, level, firstleaf, force || dense);
            vertexarray *va = c.extension ? c.extension->geometry : nullptr;
            if(va)
            {
                // Everything built below since `first` now sits inside this region.
                for(int i = toparrays.length() - 1; i >= first; i--)
                {
                    vertexarray *child = toparrays[i];
                    va->children.add(child);
                    child->parent = va;
                }
                toparrays.shrink(first);
                toparrays.add(va);
                if(level < planwalk.mergelevel)
                {
                    acclevel = maxi(acclevel, planwalk.mergelevel);
                    accflags |= planwalk.mergeflags & ~MERGE_EMITTED;
                }
                nodes = 0;
                return 0;
            }
            m = 0;
        }
    }
    // A child that made no record hands its waiting merged faces up a level.
    if(level >= 0 && level < MAXMERGELEVEL && !planwalk.mergedfaces[level].empty())
    {
        growarray<mergedface> &from = planwalk.mergedfaces[level], &to = planwalk.mergedfaces[level + 1];
        if(to.empty()) std::swap(from, to);
        else
        {
            to.put(from.data, from.length());
            from.clear();
        }
    }
    acclevel = maxi(acclevel, planwalk.mergelevel);
    accflags |= planwalk.mergeflags;
    return m;
}

// Walks the children of a block (edge size, level = log2(size)), cutting off
// regions; returns the faces that were not cut off, and in nodes the nodes.
static int buildregion(cube *block, const ivec3 &origin, int size, int level, int &nodes)
{
    int old = buildprogress++;
    if(!(old % 4096)) drawprogress(float(old + 1) / maxi(nodeblocks, 1), "recalculating geometry...");
    pushancestor(block);
    int sum = 0, acclevel = planwalk.mergelevel, accflags = planwalk.mergeflags;
    nodes = 0;
    for(int k = 0; k < 8; k++)
    {
        int n = 0;
        sum += plannode(block[k], ivec3(k, origin.x, origin.y, origin.z, size), size, level, false, n, acclevel, accflags);
        nodes += n;
    }
    popancestor();
    planwalk.mergelevel = acclevel;
    planwalk.mergeflags = accflags;
    return sum;
}

void buildgeometry()
{
    int scale = 0;
    while((1 << scale) < mapsize) scale++;
    int level = scale - 1; // of the root's children
    buildprogress = 0;
    toparrays.clear();
    surveycursor = 0;
    if(!surveymade)
    {
        surveyedleaves.setsize(0);
        if(!plainleafwalk) surveyleaves();
    }
    surveymade = false;
    int nodes = 0;
    buildregion(octreeroot, ivec3(0, 0, 0), mapsize / 2, level, nodes);
    finishbuild();
    sumskytotals();
}

// Whether the regions built in place now have a survey.
static bool nodesurvey = false;

void beginnodebuilds(bool survey)
{
    nodesurvey = survey && !plainleafwalk;
    surveytaskcount = 0;
    surveyedleaves.setsize(0);
    surveycursor = 0;
    surveymade = false;
}

void surveynodeinplace(cube &c, const ivec3 &o, int size)
{
    if(!nodesurvey) return;
    ancestorpath path;
    path.copyshared();
    if(c.childblock) splitsurvey(c.childblock, o, size / 2, 0, path);
    else if(!isempty(c)) addsurvey(c, o, size, path);
}

void runnodesurveys()
{
    if(nodesurvey && surveytaskcount) runsurvey();
    surveycursor = 0;
}

vertexarray *plannodeinplace(cube &c, const ivec3 &o, int size)
{
    int level = 0;
    while((1 << level) < size) level++;
    buildprogress = 0;
    planwalk.mergelevel = planwalk.mergeflags = 0;
    int first = toparrays.length(), nodes = 0, acclevel = 0, accflags = 0;
    plannode(c, o, size, level, true, nodes, acclevel, accflags);
    // Merged faces of cells above it wait for no region of this build.
    for(growarray<mergedface> &list : planwalk.mergedfaces) list.clear();
    // The forced region took everything built below it: only its record was added.
    toparrays.shrink(first);
    return c.extension ? c.extension->geometry : nullptr;
}

void finishnodebuilds() { finishbuild(); }

// What every build ends with once its regions are planned: their walks on
// the workers, the records filled, the buffers flushed.
static void finishbuild()
{
    // The regions' walks read the t-joints, which a full rebuild's search
    // may still be solving.
    finishtjointsearch();
    buildregions();
    loadprogress = 0;
    flushvbo(-1);
    trimvbospares();
    // A face whose cell is larger than any region of this world (a map may
    // store one) is never emitted: it must not outlive the build, as it
    // points into a node's vertices. (A region rebuilt in place drops those
    // of cells above it in the same way: the larger region that emits them
    // has them still, or is rebuilt after it.)
    for(growarray<mergedface> &list : planwalk.mergedfaces) list.clear();
    if(surveyedleaves.capacity > 2 * surveyedleaves.length() + 65536) surveyedleaves.release();
    else surveyedleaves.setsize(0);
    visiblelist = nullptr;
}

void sumskytotals()
{
    explicitskytotal = 0;
    skyareatotal = 0;
    for(const vertexarray *va : allarrays)
    {
        explicitskytotal += va->slotskycount;
        skyareatotal += va->skycover;
    }
}

void preloadvatextures()
{
    // In order of first use; a large world has tens of thousands of records.
    growarray<int> textures;
    growarray<uchar> seen;
    seen.pad(65536);
    for(const vertexarray *va : allarrays)
        for(int b = 0; b < va->numbatches + va->numlayerbatches; b++)
        {
            ushort t = va->batchlist[b].texture;
            if(seen[t]) continue;
            seen[t] = 1;
            textures.add(t);
        }
    for(int i = 0; i < textures.length(); i++)
    {
        loadprogress = float(i + 1) / textures.length();
        facevslot(textures[i], true);
    }
    loadprogress = 0;
}

static void rebuildallgeometry(bool full)
{
    notefullrebuild();
    drawprogress(0, "clearing vertex arrays...");
    freeworldarrays(runbuildtasks);
    clearqueryowners();
    resetclipcache();
    if(full) collectenvmaps(skybox);
    setshadowdir();
    linkallentities();
    tjoints.clear();
    if(filltjoints && !plainleafwalk) starttjointswithsurvey();
    else if(filltjoints) findtjoints();
    buildgeometry();
    if(full) preloadvatextures();
    preparematsurfaces(0, 0);
    deferoffscreen();
    for(vertexarray *va : toparrays) updatevaboxtree(va, true);
    staleblobs();
    lightents(false);
    if(full)
    {
        seedemitters();
        if(refreshmapviewshook) refreshmapviewshook();
    }
}

// The world's rebuildgeometry reaches the build here.
static bool hookrebuild()
{
    rebuildgeometryhook = rebuildallgeometry;
    return true;
}
[[maybe_unused]] static bool rebuildhooked = hookrebuild();

static void recalc() { rebuildgeometry(true); }
SCRIPTCOMMAND("recalc", "", recalc);
