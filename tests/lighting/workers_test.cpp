// Lightmap workers: the per-cube task through the stand-in sampler, the
// result ring and its invariants, the ordered commit with any number of
// threads, threads that fail to start, and an aborted job.
#include "tests/lighting/lightfixture.h"
#include "engine/world/world.h"
#include "engine/platform/platform.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const int S = LIGHTRINGSIZE;

// --- Ring invariants ---------------------------------------------------------------

int ringoffset(const lightworker &w, const void *p) { return int(static_cast<const uchar *>(p) - w.resultring); }

// Whether [at, at + len) lies inside the counted part of the ring.
bool counted(const lightworker &w, int at, int len)
{
    // Distance from the ring's start going round; adding S before the second modulo keeps it
    // positive for offsets below the start. With the start at S - 100, offset 20 is 120 bytes in.
    // The counted part may wrap past the end of the buffer, but a single block may not, hence the
    // separate check against S.
    int rel = ((at - w.ringstart) % S + S) % S;
    return at >= 0 && at + len <= S && rel + len <= w.ringused;
}

// One contiguous block of ring bytes, a header, texels or directions, collected for the overlap
// check.
struct span
{
    int at, len;
};

// Checks everything the ring promises; a message naming what broke.
::testing::AssertionResult ringholds(const lightworker &w)
{
    auto fail = [](const std::string &what) { return ::testing::AssertionFailure() << what; };
    // ringused may equal S, when the ring is full, but ringstart has to be a valid offset and so
    // stays below S.
    if(w.ringstart < 0 || w.ringstart >= S || w.ringused < 0 || w.ringused > S) return fail("ring counters out of range");
    if(!w.firstresult)
    {
        // Start and count must go back to 0 when the chain is empty, so the next result has the
        // whole ring in one piece.
        if(w.lastresult || w.ringstart || w.ringused) return fail("an empty ring keeps counts or a last result");
        return ::testing::AssertionSuccess();
    }
    std::vector<span> spans;
    const lightresult *last = nullptr;
    // Without task results there is nothing to find, so the check counts as met from the start.
    bool seentask = !w.taskresults;
    long sum = 0;
    int end = -1;
    for(const lightresult *r = w.firstresult; r; r = r->next)
    {
        int at = ringoffset(w, r);
        if(at % 8) return fail("a header is not aligned");
        if(!counted(w, at, LIGHTRESULTHEADER)) return fail("a header lies outside the counted ring");
        spans.push_back({ at, LIGHTRESULTHEADER });
        end = at + LIGHTRESULTHEADER;
        if(r == w.taskresults) seentask = true;
        sum += r->size;
        // A dropped result that remains in the chain has given its texels back. Only its header is
        // still its own, and others may already use the bytes behind it, so its colour and normals
        // pointers are not checked.
        bool dropped = r->committed && r->orient < 0;
        if(!dropped)
        {
            int texels = r->w * r->h * r->bpp, c = ringoffset(w, r->colour);
            if(!counted(w, c, texels)) return fail("texels lie outside the counted ring");
            if(c != at + LIGHTRESULTHEADER) return fail("texels do not follow their header");
            spans.push_back({ c, texels });
            // Blocks are rounded up to 8 bytes to keep the next header aligned: 3 x 3 texels of 3
            // bytes are 27 bytes and take 32.
            end = c + ((texels + 7) & ~7);
            if(r->normals)
            {
                // Directions need not follow the colours; they may lie at the start of the ring
                // when the tail is too short. So they are checked only for being inside the
                // counted part, and the result then ends behind them.
                int d = ringoffset(w, r->normals), dirs = r->w * r->h * 3;
                if(!counted(w, d, dirs)) return fail("directions lie outside the counted ring");
                spans.push_back({ d, dirs });
                end = d + ((dirs + 7) & ~7);
            }
        }
        last = r;
    }
    if(last != w.lastresult) return fail("the chain does not end at the last result");
    if(!seentask) return fail("the task's results are not in the chain");
    if(sum > w.ringused) return fail("the entries take more than the ring counts");
    // Compared modulo S, because a block that ends exactly at the buffer's end gives S on one side
    // and 0 on the other.
    if(end % S != (w.ringstart + w.ringused) % S) return fail("the counted ring does not end behind the last result");
    // Chain order is not address order once the ring has wrapped. After sorting by offset,
    // comparing neighbours is enough to find an overlap.
    std::sort(spans.begin(), spans.end(), [](const span &a, const span &b) { return a.at < b.at; });
    for(size_t i = 1; i < spans.size(); i++)
        if(spans[i - 1].at + spans[i - 1].len > spans[i].at) return fail("two entries overlap");
    return ::testing::AssertionSuccess();
}

// --- Slots --------------------------------------------------------------------------

// Variants for the task tests: plain, bump-mapped, and plain ones blended
// with a plain or a bump-mapped layer.
struct testslots
{
    // The bump-mapped slot points at this member, so the object has to live until release() has
    // deleted the slots.
    shaderdef bumpshader;
    int plain = 0, bump = 0, blendplain = 0, blendbump = 0;
    int slotcount = 0, vslotcount = 0;

    vslot *addvariant(slot *s)
    {
        // A variant's index is its position in vslots, so it has to be appended before another one
        // is created. It also goes to the head of its slot's chain.
        vslot *vs = new vslot(s, vslots.length());
        vs->next = s->variants;
        s->variants = vs;
        vslots.add(vs);
        return vs;
    }
    slot *addslot(shaderdef *shader)
    {
        slot *s = new slot(slots.length());
        s->shader = shader;
        slots.add(s);
        return s;
    }
    void make()
    {
        slotcount = slots.length();
        vslotcount = vslots.length();
        bumpshader.type = SHADER_DIRLIGHTMAP;
        slot *p = addslot(nullptr), *b = addslot(&bumpshader);
        // Variant 0 means no layer: never one of these.
        if(vslots.empty()) addvariant(p);
        plain = addvariant(p)->index;
        bump = addvariant(b)->index;
        vslot *bp = addvariant(p);
        // A layer is stored as a variant's index, with 0 for none. The blended variants can
        // therefore be made only after the variant they refer to has its index.
        bp->layer = plain;
        blendplain = bp->index;
        vslot *bb = addvariant(p);
        bb->layer = bump;
        blendbump = bb->index;
    }
    // Deletes from the end down to the lengths noted in make(), so whatever was appended later
    // goes too and earlier entries stay.
    void release()
    {
        while(vslots.length() > vslotcount) delete vslots.pop();
        while(slots.length() > slotcount) delete slots.pop();
    }
};

// --- Jobs -----------------------------------------------------------------------------

// The walk's order: children in index order, a task for every leaf with a
// face to light.
void queuetasks(cube *block, const ivec3 &origin, int size, int &mark)
{
    for(int i = 0; i < 8; i++)
    {
        cube &c = block[i];
        // Bits 0, 1 and 2 of the child's index choose the upper half in x, y and z. Child 5 at
        // size 64 lies at +64 in x and z and at +0 in y.
        ivec3 o(origin.x + (i & 1) * size, origin.y + ((i >> 1) & 1) * size, origin.z + ((i >> 2) & 1) * size);
        if(c.childblock)
        {
            queuetasks(c.childblock, o, size / 2, mark);
            continue;
        }
        if(isempty(c)) continue;
        uint faces = 0;
        // Each face has four bits in the mask, so face 2's exposure lands in bits 8 to 11. Faces
        // with texture 0 and merged faces add nothing, and a leaf whose mask stays 0 gets no task.
        for(int f = 0; f < 6; f++)
            if(c.facevslots[f] && !(c.mergedfaces & (1 << f)))
                faces |= uint(faceexposed(c, f, o, size, MAT_ALPHA, MAT_ALPHA)) << (4 * f);
        if(!faces) continue;
        // The reference is filled in at once, because a later add may move the list's storage.
        lighttask &t = pendinglighttasks.add();
        t.x = o.x;
        t.y = o.y;
        t.z = o.z;
        t.size = size;
        t.faces = faces;
        t.c = &c;
        // Numbers start at 1 and rise in walk order.
        t.progress = ++mark;
    }
}

void queueworld()
{
    int mark = 0;
    // The size passed down is that of the children in the block, which for the root is half the
    // map.
    queuetasks(octreeroot, ivec3(0, 0, 0), mapsize / 2, mark);
}

// A world of many small boxes at different heights and sizes.
std::string boxworld()
{
    std::string text = "world 10";
    for(int x = 0; x < 8; x++)
        for(int y = 0; y < 8; y++)
        {
            // Keeps the squares of a checkerboard, 32 boxes of 64. The columns x 0, 3 and 6 have
            // four of them each, which get a box of 32 on top, and two large boxes follow: 46 in
            // all.
            if((x + y) % 2) continue;
            text += "; node " + std::to_string(x * 64) + " " + std::to_string(y * 64) + " 0 64 solid texall 1";
            if(x % 3 == 0) text += "; node " + std::to_string(x * 64) + " " + std::to_string(y * 64) + " 64 32 solid texall 1";
        }
    text += "; node 512 512 0 128 solid texall 1; node 768 0 0 256 solid texall 1";
    return text;
}

// What a job leaves: every page, and every leaf's surfaces and vertices.
std::string jobimage()
{
    // Compared byte for byte between jobs, so a different order of commits shows up as different
    // page contents or different lightmap ids in the surfaces.
    std::string image;
    for(const lightmappage *p : lightmaps)
    {
        image += "page " + std::to_string(p->type) + " " + std::to_string(p->bpp) + "\n";
        image.append(reinterpret_cast<const char *>(p->data), size_t(p->bpp) * LM_PAGESIZE * LM_PAGESIZE);
    }
    // An explicit stack instead of recursion. The visiting order depends on the octree alone, so
    // equal worlds give images that can be compared.
    std::vector<cube *> blocks{ octreeroot };
    while(!blocks.empty())
    {
        cube *block = blocks.back();
        blocks.pop_back();
        for(int i = 0; i < 8; i++)
        {
            cube &c = block[i];
            if(c.childblock) blocks.push_back(c.childblock);
            if(!c.extension) continue;
            image.append(reinterpret_cast<const char *>(c.extension->facesurfaces), sizeof(c.extension->facesurfaces));
            int n = 0;
            // The vertices are copied up to the furthest end of a face's run, second sets
            // included, and not up to the capacity.
            for(const facesurface &s : c.extension->facesurfaces) n = std::max(n, s.firstvert + surfacevertrun(s));
            image.append(reinterpret_cast<const char *>(c.extension->facevertices()), n * sizeof(facevert));
        }
    }
    return image;
}

// Thread starts that fail from a given call on (0: none), and a count of
// the threads still running.
std::atomic<int> threadstarts(0), failstart(0), threadsalive(0);

// The function and argument a new thread is to run. It is allocated on the heap because the
// starter returns before the thread has necessarily read it.
struct threadcall
{
    int (*fn)(void *);
    void *arg;
};

int countedthread(void *p)
{
    // The thread owns the call: it copies it and frees it before running the function.
    threadcall call = *static_cast<threadcall *>(p);
    delete static_cast<threadcall *>(p);
    int result = call.fn(call.arg);
    // Counted down after the worker function has returned, so a count of 0 means that no worker
    // code is running any more.
    threadsalive--;
    return result;
}

SDL_Thread *teststartthread(int (*fn)(void *), void *arg)
{
    // Starts are counted from 1, so a failstart of 3 fails the third call and 0 never matches. A
    // failed start returns null just as SDL_CreateThread does.
    if(++threadstarts == failstart) return nullptr;
    // Counted before the thread exists, because a short one could end and count itself down before
    // SDL_CreateThread returns. If the start fails the count is taken back.
    threadsalive++;
    SDL_Thread *t = SDL_CreateThread(countedthread, new threadcall{ fn, arg });
    if(!t) threadsalive--;
    return t;
}

// The stand-in sampler's outcome, per face, and a face that holds its
// worker until released.
std::atomic<int> fixedoutcome(4), bigmaps(0);
// Set before the workers run and only read while they do.
std::vector<cube *> heldcubes;
// A worker sets holding when it arrives at a held cube, and the test sets released to let it go
// on. Both are atomic as they are shared between threads without a lock.
std::atomic<bool> holding(false), released(false);
// Outcome for the sampling of a blend layer, or null to treat layers like the face itself. It's a
// plain pointer, so a test sets it before any worker samples.
int (*layeroutcome)(lightworker &w) = nullptr;

int testoutcome(lightworker &w)
{
    // The worker is stopped in the middle of its task, so the tasks behind it can be run but not
    // committed. Several workers may be held here at the same time.
    if(!released && std::find(heldcubes.begin(), heldcubes.end(), w.c) != heldcubes.end())
    {
        holding = true;
        // Bounded at 20000 waits of a millisecond or more, at least 20 seconds, so a failing test
        // ends instead of hanging.
        for(int i = 0; i < 20000 && !released; i++) SDL_Delay(1);
    }
    if(bigmaps) w.w = w.h = 128;
    // A call belongs to the blend layer when the worker samples a variant other than the face's
    // own and the map isn't an alpha one.
    if(layeroutcome && !(w.type & LM_ALPHA) && w.vs && w.vs->index != int(w.c->facevslots[w.orient])) return layeroutcome(w);
    return fixedoutcome;
}

// Waits, within a bound, until the condition holds.
template<class F> bool eventually(F f)
{
    for(int i = 0; i < 20000; i++)
    {
        if(f()) return true;
        SDL_Delay(1);
    }
    // One last look, because the condition may have come true during the final delay.
    return f();
}

struct workersfixture : lightfixture
{
    testslots texslots;

    void SetUp() override
    {
        lightfixture::SetUp();
        texslots.make();
        // From here on workers get their outcomes from testoutcome and their threads from
        // teststartthread. The counters and switches both of them read are reset below, so nothing
        // carries over from the test before.
        surfacelightmapoutcome = testoutcome;
        startlightthread = teststartthread;
        fixedoutcome = 4;
        bigmaps = 0;
        heldcubes.clear();
        holding = released = false;
        layeroutcome = nullptr;
        failstart = 0;
        threadstarts = 0;
    }
    void TearDown() override
    {
        // Must come before the threads are stopped: a worker still held in testoutcome would keep
        // stoplightthreads waiting for it.
        released = true;
        // Threads are still running here when a failed ASSERT has left a test before its own stop.
        if(lightworkersrunning) stoplightthreads();
        lightaborted = lightprogressdue = false;
        surfacelightmapoutcome = nullptr;
        clearlightmapshare();
        // The test slots go before the base fixture tears down what it set up itself.
        texslots.release();
        lightfixture::TearDown();
    }

    // One task for the leaf at (x, y, z) with every exposed face, run and
    // committed by the fixture's worker.
    lighttask &runtask(int x, int y, int z, int size)
    {
        cube &c = worldnode(x, y, z, size);
        // The list then holds this one task, and with both indices at 0 the commit starts at it.
        // The returned reference is good until committhetask empties the list, so tests copy t.c
        // and t.ext before they commit.
        lighttasks.setsize(0);
        lighttask &t = lighttasks.add();
        t.x = x;
        t.y = y;
        t.z = z;
        t.size = size;
        t.c = &c;
        for(int f = 0; f < 6; f++) t.faces |= uint(faceexposed(c, f, ivec3(x, y, z), size, MAT_ALPHA, MAT_ALPHA)) << (4 * f);
        nexttask = committask = 0;
        resetlightworker(*worker);
        // The task names the worker whose ring holds its results.
        t.worker = worker;
        t.results = processlighttask(*worker, t);
        return t;
    }
    void committhetask()
    {
        newextensions.setsize(0);
        EXPECT_EQ(commitlighttasks(*worker), 1);
        // A commit doesn't touch the cube; it leaves the extension in newextensions. Installing it
        // here does what a real job does when it stops.
        for(const newextension &e : newextensions) swapcubeextra(*e.c, e.ext);
        newextensions.setsize(0);
        lighttasks.setsize(0);
    }
    // A whole job on n threads over the world just built.
    void runjob(int n)
    {
        startlightthreads(n);
        queueworld();
        // Publishes the tasks. With one thread they are not run yet, and stoplightthreads runs and
        // commits what is left before it installs the extensions.
        EXPECT_TRUE(flushlighttasks(false));
        stoplightthreads();
    }
};

// --- The per-cube task ---------------------------------------------------------------

TEST_F(workersfixture, plainambientbuildsnoextension)
{
    std::string world = "world 10; node 64 64 64 64 solid texall " + std::to_string(texslots.plain);
    ASSERT_TRUE(lightworld(world.c_str()));
    // Outcome 2 stands for ambient light only. On a plain texture that is what a leaf without an
    // extension already means, so neither an extension nor a page may come of it.
    fixedoutcome = 2;
    lighttask &t = runtask(64, 64, 64, 64);
    EXPECT_EQ(t.results, LIGHTNORESULTS);
    EXPECT_EQ(t.ext, nullptr);
    EXPECT_TRUE(ringholds(*worker));
    EXPECT_FALSE(worker->firstresult) << "dropped results leave the ring empty";
    cube *c = t.c;
    committhetask();
    EXPECT_EQ(committask, 1);
    EXPECT_EQ(c->extension, nullptr);
    EXPECT_EQ(lightmaps.length(), 0) << "no page lightmap";
}

TEST_F(workersfixture, ambientoutcomesflagthelayers)
{
    struct
    {
        int outcome;
        bool blend;
        // The expected vertinfo: 0x20 stands for the upper layer and 0x40 for the one blended
        // under it. Outcome 1 on a blended face leaves the lower layer alone visible; on a plain
        // texture there is no other layer, so it falls back to 0x20.
        int flags;
    } cases[] = { { 1, true, 0x40 }, { 1, false, 0x20 }, { 2, true, 0x20 } };
    for(const auto &k : cases)
    {
        int tex = k.blend ? texslots.blendplain : texslots.plain;
        std::string world = "world 10; node 64 64 64 64 solid texall " + std::to_string(tex);
        ASSERT_TRUE(lightworld(world.c_str()));
        fixedoutcome = k.outcome;
        lighttask &t = runtask(64, 64, 64, 64);
        EXPECT_EQ(t.results, LIGHTNORESULTS);
        SCOPED_TRACE(k.outcome);
        // A bare 0x20 is the same as having no record, so the task builds no extension for it.
        if(k.flags == 0x20)
        {
            EXPECT_EQ(t.ext, nullptr);
            committhetask();
            continue;
        }
        ASSERT_NE(t.ext, nullptr);
        for(const facesurface &s : t.ext->facesurfaces)
        {
            EXPECT_EQ(s.vertinfo, k.flags);
            EXPECT_EQ(s.lmid[0] | s.lmid[1], 0);
        }
        committhetask();
    }
}

TEST_F(workersfixture, blendlayerofanotherbumpgetsasecondvertexset)
{
    std::string world = "world 10; node 64 64 64 64 solid texall " + std::to_string(texslots.blendbump);
    ASSERT_TRUE(lightworld(world.c_str()));
    fixedoutcome = 5;
    // The face's own sampling gives 5, a map with alpha, and its layer's gives 4, an ordinary map.
    // A lambda without captures converts to the function pointer.
    layeroutcome = [](lightworker &) { return 4; };
    lighttask &t = runtask(64, 64, 64, 64);
    ASSERT_NE(t.ext, nullptr);
    ASSERT_NE(t.results, LIGHTNORESULTS);
    EXPECT_TRUE(ringholds(*worker));
    // Per face: the alpha lightmap of both layers, then the layer's own.
    int faces = 0;
    for(const lightresult *r = t.results; r; r = r->next, faces++)
    {
        // Results come in face order, two for each face: numbers 0 and 1 are face 0, numbers 10
        // and 11 face 5.
        ASSERT_EQ(r->orient, faces / 2);
        if(faces % 2 == 0)
        {
            EXPECT_EQ(r->type, LM_ALPHA);
            EXPECT_EQ(r->bpp, 4);
            EXPECT_EQ(r->layers, 0x20);
        }
        else
        {
            EXPECT_EQ(r->type, LM_DIRECT);
            EXPECT_EQ(r->bpp, 3);
            // 0x40 for the lower layer and 0x80 for the second vertex set. The layer needs its own
            // set because its lightmap is of another type and lies on another page, with other
            // coordinates.
            EXPECT_EQ(r->layers, 0xC0);
            EXPECT_NE(r->normals, nullptr);
        }
    }
    EXPECT_EQ(faces, 12);
    cube *c = t.c;
    cubeextra *ext = t.ext;
    committhetask();
    // The extension built by the task is itself installed, not copied, so the pointer taken before
    // the commit stays good.
    ASSERT_EQ(c->extension, ext);
    for(int o = 0; o < 6; o++)
    {
        const facesurface &s = ext->facesurfaces[o];
        SCOPED_TRACE(o);
        // 0xE4: second set, both layers and four corners. lmid[0] then belongs to the upper
        // layer's alpha page and lmid[1] to the lower layer's page with directions.
        EXPECT_EQ(s.vertinfo, 0x80 | 0x60 | 4);
        ASSERT_GE(s.lmid[0], LMID_RESERVED);
        ASSERT_GE(s.lmid[1], LMID_RESERVED);
        EXPECT_EQ(lightmaps[s.lmid[0] - LMID_RESERVED]->type, LM_ALPHA);
        EXPECT_EQ(lightmaps[s.lmid[1] - LMID_RESERVED]->type, LM_DIRECT);
        // Both sets hold the same corners.
        const facevert *v = ext->facevertices() + s.firstvert;
        for(int k = 0; k < 4; k++) EXPECT_TRUE(v[k].x == v[4 + k].x && v[k].y == v[4 + k].y && v[k].z == v[4 + k].z);
    }
    EXPECT_FALSE(worker->firstresult) << "the commit empties the ring";
}

TEST_F(workersfixture, onelayeralphamapsdropalpha)
{
    // Outcome 3 leaves only the lower layer visible (0x40) and outcome 4 only the upper one
    // (0x20). With nothing left to blend, the alpha byte is dropped and the map goes to a plain
    // page of three bytes per texel.
    for(int outcome : { 3, 4 })
    {
        std::string world = "world 10; node 64 64 64 64 solid texall " + std::to_string(texslots.blendplain);
        ASSERT_TRUE(lightworld(world.c_str()));
        fixedoutcome = outcome;
        lighttask &t = runtask(64, 64, 64, 64);
        SCOPED_TRACE(outcome);
        ASSERT_NE(t.results, LIGHTNORESULTS);
        std::vector<std::vector<uchar>> texels;
        for(const lightresult *r = t.results; r; r = r->next)
        {
            EXPECT_EQ(r->bpp, 3);
            EXPECT_EQ(r->type, 0);
            EXPECT_EQ(r->layers, outcome == 3 ? 0x40 : 0x20);
            texels.emplace_back(r->colour, r->colour + r->w * r->h * 3);
            // Every texel keeps the stand-in's colour, now three bytes apart.
            for(int i = 1; i < r->w * r->h; i++) EXPECT_EQ(memcmp(r->colour, r->colour + 3 * i, 3), 0);
        }
        EXPECT_EQ(texels.size(), 6u);
        cubeextra *ext = t.ext;
        committhetask();
        ASSERT_NE(ext, nullptr);
        for(int o = 0; o < 6; o++)
        {
            const facesurface &s = ext->facesurfaces[o];
            // The lower layer's lightmap id is kept in lmid[1], the upper one's in lmid[0].
            int id = s.lmid[outcome == 3 ? 1 : 0];
            EXPECT_EQ(s.vertinfo & 0xF0, outcome == 3 ? 0x40 : 0x20);
            ASSERT_GE(id, LMID_RESERVED);
            const lightmappage &p = *lightmaps[id - LMID_RESERVED];
            EXPECT_EQ(p.bpp, 3);
            EXPECT_EQ(p.type, 0);
        }
        while(!lightmaps.empty()) delete lightmaps.pop();
        // The pages have just been deleted, so what the packer remembers about sharing lightmaps
        // on them has to go too before the next round.
        clearlightmapshare();
    }
}

// --- The ring ------------------------------------------------------------------------------

struct ringfixture : workersfixture
{
    // reservelightresult takes the map's size and type from the worker, so they are set first. A
    // negative orient marks a dropped result, hence the 0 here. Returns null when the ring has no
    // room.
    lightresult *reserve(int w, int h, int bpp, int type)
    {
        worker->w = w;
        worker->h = h;
        worker->bpp = bpp;
        worker->type = type;
        lightresult *r = reservelightresult(*worker);
        if(r) r->orient = 0;
        return r;
    }
    // Fills the ring with count maps of 128 x 128 x 4, checking after each.
    void fill(int count)
    {
        for(int i = 0; i < count; i++)
        {
            ASSERT_NE(reserve(128, 128, 4, LM_ALPHA), nullptr) << i;
            ASSERT_TRUE(ringholds(*worker)) << i;
        }
    }
};

TEST_F(ringfixture, directionsgotothestartwhentheydonotfitbehind)
{
    resetlightworker(*worker);
    fill(31);
    int tail = S - worker->ringused;
    int need = LIGHTRESULTHEADER + 128 * 128 * 3, dirs = 128 * 128 * 3;
    // Makes sure the ring is in the state this test is about: the tail takes the header and the
    // 49152 bytes of colours, but not the 49152 bytes of directions as well.
    ASSERT_GE(tail, need);
    ASSERT_LT(tail, need + dirs);
    // Nothing committed and no way to wait: no room.
    EXPECT_EQ(reserve(128, 128, 3, LM_DIRECT), nullptr);
    EXPECT_TRUE(ringholds(*worker));
    // With the oldest committed its room at the start is reclaimed.
    worker->firstresult->committed = 1;
    // Once the oldest result is committed and the task's own list is cleared, the entry may be
    // reclaimed, as after a real commit.
    worker->taskresults = nullptr;
    int end = worker->ringused;
    lightresult *r = reserve(128, 128, 3, LM_DIRECT);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(ringholds(*worker));
    EXPECT_EQ(ringoffset(*worker, r), end);
    // The reclaimed entry held 65536 bytes of texels, more than the directions need, so they fit
    // at offset 0 while header and colours stay in the tail.
    EXPECT_EQ(ringoffset(*worker, r->normals), 0);
    // The result takes the whole tail, including the bytes left unused behind its colours.
    // Otherwise reclaiming it later would free too little and the count would no longer match the
    // chain.
    EXPECT_EQ(r->size, dirs + tail);
    EXPECT_EQ((worker->ringstart + worker->ringused) % S, dirs);
    // The next one goes behind the directions.
    lightresult *next = reserve(4, 4, 3, 0);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(ringoffset(*worker, next), dirs);
    EXPECT_TRUE(ringholds(*worker));
}

TEST_F(ringfixture, droppedresultatthestartkeepsitsheaderandtail)
{
    resetlightworker(*worker);
    fill(31);
    // A tail too short for the header and texels of one more.
    ASSERT_NE(reserve(120, 120, 4, LM_ALPHA), nullptr);
    ASSERT_TRUE(ringholds(*worker));
    int tail = S - worker->ringused;
    ASSERT_LT(tail, LIGHTRESULTHEADER + 128 * 128 * 4);
    worker->firstresult->committed = 1;
    worker->taskresults = nullptr;
    // Header and texels must be contiguous, so the whole result goes to offset 0, into the room of
    // the reclaimed map of the same size. The bytes passed over at the end are noted in skipped.
    lightresult *r = reserve(128, 128, 4, LM_ALPHA);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ringoffset(*worker, r), 0);
    EXPECT_EQ(r->skipped, tail);
    EXPECT_TRUE(ringholds(*worker));
    int used = worker->ringused;
    r->orient = -1;
    dropnewestresult(*worker);
    EXPECT_TRUE(ringholds(*worker));
    // The header can't go with the texels: its entry accounts for the skipped tail, which still
    // lies between the older results and the new end. Only the 65536 bytes of texels are given
    // back.
    EXPECT_EQ(r->size, LIGHTRESULTHEADER + tail);
    EXPECT_EQ(worker->ringused, used - 128 * 128 * 4);
    EXPECT_EQ(worker->taskresults, nullptr);
    EXPECT_EQ((worker->ringstart + worker->ringused) % S, LIGHTRESULTHEADER);
    // What comes next lands behind the kept header, and the reclaim passes
    // over the dropped entry.
    lightresult *next = reserve(8, 8, 3, 0);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(ringoffset(*worker, next), LIGHTRESULTHEADER);
    EXPECT_TRUE(ringholds(*worker));
    // Commits every entry before next, the dropped one among them, so the following reservation
    // can reclaim them all and next becomes the oldest.
    for(lightresult *q = worker->firstresult; q != next; q = q->next) q->committed = 1;
    ASSERT_NE(reserve(128, 128, 4, LM_ALPHA), nullptr);
    EXPECT_TRUE(ringholds(*worker));
    EXPECT_EQ(worker->firstresult, next);

    // Dropping the only result empties the ring.
    resetlightworker(*worker);
    lightresult *only = reserve(8, 8, 3, 0);
    only->orient = -1;
    // With no older result and no skipped tail there is nothing the header has to stand for, so
    // the ring goes back to empty.
    dropnewestresult(*worker);
    EXPECT_TRUE(ringholds(*worker));
    EXPECT_FALSE(worker->firstresult);
    EXPECT_EQ(worker->ringused, 0);
}

TEST_F(workersfixture, fullringwaitsforthetaskthatblockstheorder)
{
    ASSERT_TRUE(lightworld(boxworld().c_str()));
    bigmaps = 1;
    startlightthreads(2);
    ASSERT_EQ(lightworkersrunning, 2);
    queueworld();
    ASSERT_GT(pendinglighttasks.length(), 16);
    // Every face's lightmap is 128 x 128: the tasks behind the first fill a
    // ring many times over while the first holds its worker.
    heldcubes = { pendinglighttasks[0].c };
    // One worker takes the first task and is held in it. The other runs on behind it, but its
    // results can't be committed before that task's, so its ring fills up and it has to wait.
    EXPECT_TRUE(flushlighttasks(false));
    ASSERT_TRUE(eventually([] { return holding.load(); }));
    ASSERT_TRUE(eventually([] {
        for(int i = 0; i < 2; i++) if(lightworkers[i]->waiting) return true;
        return false;
    })) << "a worker with a full ring waits";
    // The ring and committask are shared with running workers, so they are read under the task
    // lock.
    SDL_mutexP(tasklock);
    EXPECT_EQ(committask, 0);
    int waiter = lightworkers[0]->waiting ? 0 : 1;
    EXPECT_TRUE(ringholds(*lightworkers[waiter]));
    // The waiting worker has used its ring up to less than one map of 128 x 128 x 4 and two
    // headers, so it didn't stop with room to spare.
    EXPECT_GT(lightworkers[waiter]->ringused, S - 128 * 128 * 4 - 2 * LIGHTRESULTHEADER);
    SDL_mutexV(tasklock);
    released = true;
    // Read before the stop, which empties the task list.
    int tasks = lighttasks.length();
    stoplightthreads();
    EXPECT_EQ(lightworkersrunning, 0);
    EXPECT_EQ(threadsalive, 0);
    // Every lightmap reached a page.
    int placed = 0;
    for(const lightmappage *p : lightmaps) placed += p->lightmaps;
    EXPECT_GE(placed, tasks * 4);
    for(lightworker *w : lightworkers) EXPECT_TRUE(ringholds(*w));
}

// --- Order, threads and abort ---------------------------------------------------------------

TEST_F(workersfixture, pagesarethesameforanynumberofthreads)
{
    std::string reference;
    // The run with one thread comes first and gives the reference for the others.
    for(int n : { 1, 2, 4, 16 })
    {
        SCOPED_TRACE(n);
        ASSERT_TRUE(lightworld(boxworld().c_str()));
        while(!lightmaps.empty()) delete lightmaps.pop();
        clearlightmapshare();
        runjob(n);
        EXPECT_EQ(threadsalive, 0);
        // A job of one thread starts none and runs on the caller's.
        EXPECT_EQ(threadstarts, n > 1 ? n : 0);
        threadstarts = 0;
        std::string image = jobimage();
        EXPECT_GT(lightmaps.length(), 0);
        if(reference.empty()) reference = image;
        else EXPECT_TRUE(image == reference) << "pages or surfaces differ from one thread's";
    }
}

TEST_F(workersfixture, onethreadrunsapublishedbatchatthenextflush)
{
    ASSERT_TRUE(lightworld(boxworld().c_str()));
    startlightthreads(1);
    EXPECT_EQ(lightworkersrunning, 1);
    // With a single worker nothing is shared, so no lock is made.
    EXPECT_EQ(tasklock, nullptr);
    queueworld();
    int first = pendinglighttasks.length();
    EXPECT_TRUE(flushlighttasks(false));
    EXPECT_EQ(lighttasks.length(), first);
    EXPECT_EQ(pendinglighttasks.length(), 0);
    EXPECT_EQ(nexttask, 0);
    EXPECT_EQ(lighttasks[0].results, nullptr) << "published, not run";
    // Nothing pending: nothing runs.
    EXPECT_TRUE(flushlighttasks(false));
    // A flush with nothing pending leaves the published batch where it is; only a flush with new
    // tasks or the stop makes it run.
    EXPECT_EQ(nexttask, 0);
    // The next flush runs and commits the batch, then publishes the next.
    lighttask second = lighttasks[0];
    // The copy repeats the first task for the same cube, with its results reset, to give the next
    // flush something to publish.
    second.results = nullptr;
    pendinglighttasks.add(second);
    std::vector<cube *> cubes;
    // The cubes are noted now because the next flush replaces the list of tasks.
    for(const lighttask &t : lighttasks) cubes.push_back(t.c);
    EXPECT_TRUE(flushlighttasks(false));
    EXPECT_EQ(lighttasks.length(), 1);
    // Back at 0 because the index counts within the batch just published.
    EXPECT_EQ(committask, 0);
    for(cube *c : cubes) EXPECT_EQ(c->extension, nullptr) << "installed only when the job stops";
    EXPECT_GT(newextensions.length(), 0);
    stoplightthreads();
    EXPECT_EQ(lighttasks.length(), 0);
    for(cube *c : cubes) EXPECT_NE(c->extension, nullptr);
}

TEST_F(workersfixture, threadsthatfailtostart)
{
    struct
    {
        // Which start fails, how many workers remain, and how many of them have a thread. When the
        // third start fails, the two workers already running make up the job. When the second
        // fails, two workers remain but one has no thread, and when the first fails the job is
        // left with one worker and no thread or lock.
        int fail, threads, running;
    } cases[] = { { 0, 4, 4 }, { 3, 2, 2 }, { 2, 2, 1 }, { 1, 1, 0 } };
    std::string reference;
    for(const auto &k : cases)
    {
        SCOPED_TRACE(k.fail);
        ASSERT_TRUE(lightworld(boxworld().c_str()));
        while(!lightmaps.empty()) delete lightmaps.pop();
        clearlightmapshare();
        threadstarts = 0;
        failstart = k.fail;
        startlightthreads(4);
        EXPECT_EQ(lightworkersrunning, k.threads);
        EXPECT_EQ(threadsalive, k.running);
        EXPECT_EQ(tasklock != nullptr, k.threads > 1);
        int withthread = 0;
        for(const lightworker *w : lightworkers) withthread += w->thread != nullptr;
        EXPECT_EQ(withthread, k.running);
        queueworld();
        EXPECT_TRUE(flushlighttasks(false));
        stoplightthreads();
        EXPECT_EQ(threadsalive, 0);
        // The result must not depend on which start failed, so each job is compared with the one
        // in which all four threads ran.
        std::string image = jobimage();
        if(reference.empty()) reference = image;
        else EXPECT_TRUE(image == reference);
    }
}

TEST_F(workersfixture, abortinstallswhatwascommitted)
{
    ASSERT_TRUE(lightworld(boxworld().c_str()));
    startlightthreads(4);
    queueworld();
    int total = pendinglighttasks.length();
    const int held = 5;
    ASSERT_GT(total, held + 8);
    std::vector<cube *> cubes;
    for(const lighttask &t : pendinglighttasks) cubes.push_back(t.c);
    // The workers stop at the task after the first five, and at every one
    // behind it that they take.
    heldcubes.assign(cubes.begin() + held, cubes.end());
    EXPECT_TRUE(flushlighttasks(false));
    ASSERT_TRUE(eventually([] { return holding.load(); }));
    // committask changes under the lock, so each look at it takes the lock and lets it go before
    // waiting again.
    ASSERT_TRUE(eventually([] {
        SDL_mutexP(tasklock);
        int done = committask;
        SDL_mutexV(tasklock);
        return done == held;
    }));
    // Escape, as the progress check sees it.
    lightaborted = true;
    // Set while the workers are still held. Were they released first, they could take further
    // tasks before they saw the stop.
    for(lightworker *w : lightworkers) w->stopping = true;
    lightprogressdue = true;
    // The progress check runs during this flush and sees the abort, so the call returns false.
    EXPECT_FALSE(flushlighttasks(true));
    // No worker takes a task once it is stopping.
    SDL_mutexP(tasklock);
    // With all workers stopping this number no longer changes. At most four held tasks follow the
    // five finished ones, so it is 9 at most and below total.
    int taken = nexttask;
    SDL_mutexV(tasklock);
    EXPECT_LT(taken, total);
    released = true;
    stoplightthreads();
    EXPECT_EQ(threadsalive, 0) << "every thread has ended";
    EXPECT_EQ(lightworkersrunning, 0);
    EXPECT_EQ(tasklock, nullptr);
    for(int i = 0; i < total; i++)
    {
        SCOPED_TRACE(i);
        if(i < held)
        {
            // Committed before the abort: installed, with page lightmaps.
            ASSERT_NE(cubes[i]->extension, nullptr);
            // Faces that aren't exposed have no lightmap, so one face with a page id is enough to
            // show that the task's commit reached the cube.
            bool paged = false;
            for(const facesurface &s : cubes[i]->extension->facesurfaces) paged = paged || s.lmid[0] >= LMID_RESERVED;
            EXPECT_TRUE(paged);
        }
        else if(i >= taken)
        {
            EXPECT_EQ(cubes[i]->extension, nullptr) << "never run";
        }
    }
}
} // namespace
