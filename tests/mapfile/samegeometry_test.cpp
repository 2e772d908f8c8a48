// The fast t-joint placement against the plain one-by-one insertion, and the
// save that keeps the geometry when nothing was renumbered, on every map the
// generator writes: the same t-joints (records, order and each node's first),
// the same vertex arrays and the same saved bytes.
#include "maptest.h"

#include "engine/editor/editor.h"
#include "engine/view/view.h"
#include "engine/geometry/geometry.h"
#include "engine/render/render.h"
#include "engine/geometry/geometryimpl.h"
#include "engine/geometry/geombuildimpl.h"
#include "engine/shader/shader.h"
#include "engine/world/world.h"
#include "engine/map/map.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>
#include <zlib.h>

namespace
{
// What a geometry build left: every t-joint record, every leaf's first
// t-joint in walk order, and per vertex array its counts, vertices and indices.
struct builtworld
{
    std::vector<int> joints, starts, arrays;
};

void walkstarts(const cube *block, std::vector<int> &out)
{
    for(int i = 0; i < 8; i++)
    {
        const cube &c = block[i];
        out.push_back(c.extension ? c.extension->tjointstart : -2);
        if(c.childblock) walkstarts(c.childblock, out);
    }
}

builtworld build(bool reference)
{
    tjointreference = reference;
    rebuildgeometry(false);
    tjointreference = false;
    builtworld w;
    for(const tjoint &t : tjoints)
    {
        w.joints.push_back(t.next);
        w.joints.push_back(t.offset * 256 + t.edge);
    }
    walkstarts(octreeroot, w.starts);
    for(const vertexarray *va : allarrays)
    {
        int indices = 3 * (va->tris + va->layertris + va->backalphatris + va->frontalphatris);
        w.arrays.insert(w.arrays.end(), { va->verts, va->tris, va->layertris, va->backalphatris, va->frontalphatris, va->sky,
                                          va->numbatches, va->o.x, va->o.y, va->o.z, va->size });
        const uchar *v = reinterpret_cast<const uchar *>(va->vertstore) + va->vertbase * 32;
        uLong crc = crc32(0, v, uInt(va->verts * 32));
        const ushort *e = reinterpret_cast<const ushort *>(va->indexstore);
        crc = crc32(crc, reinterpret_cast<const Bytef *>(e), uInt(indices * sizeof(ushort)));
        w.arrays.push_back(int(crc));
    }
    return w;
}

// Everything a build leaves in its records, as one checksum: the t-joints,
// and per record its counts, boxes, sky and merge figures, its place in the
// tree of records, and the bytes of its vertices, indices, sky indices,
// element sets, material surfaces and grass.
uLong addbytes(uLong crc, const void *p, size_t n) { return n ? crc32(crc, static_cast<const Bytef *>(p), uInt(n)) : crc; }
template<class T> uLong addvalue(uLong crc, const T &v) { return addbytes(crc, &v, sizeof(v)); }

uLong recordchecksum()
{
    std::map<const vertexarray *, int> number;
    for(int i = 0; i < allarrays.length(); i++) number[allarrays[i]] = i;
    auto numberof = [&](const vertexarray *va) { return va ? number.at(va) : -1; };
    uLong crc = 0;
    for(const tjoint &t : tjoints)
    {
        crc = addvalue(crc, t.next);
        crc = addvalue(crc, t.offset);
        crc = addvalue(crc, t.edge);
    }
    for(const vertexarray *va : allarrays)
    {
        int sets = va->numbatches + va->numlayerbatches + va->numbackalpha + va->numfrontalpha;
        int indices = 3 * (va->tris + va->layertris + va->backalphatris + va->frontalphatris);
        const int figures[] = { va->verts, va->tris, va->numbatches, va->layertris, va->numlayerbatches, va->backalphatris,
                                va->numbackalpha, va->frontalphatris, va->numfrontalpha, va->texmask, va->sky,
                                va->slotskycount, va->skysidemask, va->skyclipz, va->matsurfcount, va->size,
                                va->hasmergedfaces, va->mergelevel, va->lowvert - va->vertbase, va->highvert - va->vertbase,
                                numberof(va->parent), va->children.length(), va->grasslist.length(), va->mapmodels.length() };
        crc = addbytes(crc, figures, sizeof(figures));
        crc = addvalue(crc, va->skycover);
        const ivec3 boxes[] = { va->o, va->geomlow, va->geomhigh, va->shadowlow, va->shadowhigh, va->matlow, va->mathigh, va->bbmin, va->bbmax };
        crc = addbytes(crc, boxes, sizeof(boxes));
        crc = addbytes(crc, reinterpret_cast<const uchar *>(va->vertstore) + va->vertbase * 32, size_t(va->verts) * 32);
        // Indices count from the record's first vertex.
        const ushort *e = reinterpret_cast<const ushort *>(va->indexstore), *sky = reinterpret_cast<const ushort *>(va->skystore);
        for(int i = 0; i < indices; i++) crc = addvalue(crc, ushort(e[i] - va->vertbase));
        for(int i = 0; i < va->sky + va->slotskycount; i++) crc = addvalue(crc, ushort(sky[i] - va->vertbase));
        for(int b = 0; b < sets; b++)
        {
            texbatch t = va->batchlist[b];
            for(int list = 0; list < 2; list++)
                if(t.length[list] > (list ? t.length[0] : 0))
                {
                    t.lowvert[list] -= va->vertbase;
                    t.highvert[list] -= va->vertbase;
                }
            crc = addvalue(crc, t);
        }
        crc = addbytes(crc, va->matstore, size_t(va->matsurfcount) * sizeof(matsurface));
        for(const grasstriangle &g : va->grasslist) crc = addvalue(crc, g);
        for(const vertexarray *child : va->children) crc = addvalue(crc, numberof(child));
    }
    return crc;
}

// Frees the records of the nodes on the path down to the region of record
// va, as an edit there does, for the next build to make them again.
bool freerecordpath(cube *block, const vertexarray *va)
{
    for(int i = 0; i < 8; i++)
    {
        cube &c = block[i];
        vertexarray *own = c.extension ? c.extension->geometry : nullptr;
        bool below = own == va || (c.childblock && freerecordpath(c.childblock, va));
        if(!below) continue;
        if(own)
        {
            freevertexarray(own, true);
            c.extension->geometry = nullptr;
        }
        return true;
    }
    return false;
}

// Marks every vertex array; a rebuild makes new ones without the mark.
const uint REBUILDMARK = 0x5EED5EEDu;
void markarrays()
{
    for(vertexarray *va : allarrays) va->dynlightmask = REBUILDMARK;
}
bool arraysmarked()
{
    for(const vertexarray *va : allarrays) if(va->dynlightmask != REBUILDMARK) return false;
    return !allarrays.empty();
}

// The uncompressed bytes of a saved map of the home folder.
std::string savedbytes(const char *name)
{
    std::string out;
    gzFile f = gzopen((maphome() + "packages/base/" + name + ".ogz").c_str(), "rb");
    if(!f) return out;
    char buf[65536];
    int n;
    while((n = gzread(f, buf, sizeof(buf))) > 0) out.append(buf, size_t(n));
    gzclose(f);
    return out;
}

// The generated maps: every version, the foreign and writer forms, the
// checker room and a large map of a few thousand nodes (the imported maps
// are checked apart).
const std::vector<std::string> &generatedmaps()
{
    static std::vector<std::string> names;
    if(!names.empty()) return names;
    const std::string &home = maphome();
    std::string gen = std::string("python3 ") + QM_SOURCE_DIR + "/tools/makemaps.py " + home;
    if(system((gen + " --room >/dev/null").c_str()) || system((gen + " --large 20000 >/dev/null").c_str())) abort();
    for(int v : { 33, 32, 31, 30, 29, 28, 26, 25, 24, 20, 17, 16, 14, 13, 12, 11, 10, 9, 7, 6, 5 })
        names.push_back("gen" + std::to_string(v));
    for(const char *n : { "foreign33", "writer33", "foreign16", "checkerroom", "large" }) names.push_back(n);
    return names;
}

void expectsamebuild(const std::string &what)
{
    builtworld plain = build(true), fast = build(false);
    EXPECT_FALSE(plain.starts.empty()) << what;
    EXPECT_EQ(fast.joints.size(), plain.joints.size()) << what;
    EXPECT_TRUE(fast.joints == plain.joints) << what << ": t-joint records differ";
    EXPECT_TRUE(fast.starts == plain.starts) << what << ": a node's first t-joint differs";
    EXPECT_TRUE(fast.arrays == plain.arrays) << what << ": vertex arrays differ";
}
} // namespace

TEST(SameGeometry, FastTjointSearchMatchesOneByOneInsertionOnGeneratedMaps)
{
    int withjoints = 0;
    for(const std::string &name : generatedmaps())
    {
        ASSERT_TRUE(readmap(name.c_str())) << name;
        expectsamebuild(name);
        if(!tjoints.empty()) withjoints++;
    }
    // The check means something only where t-joints were found.
    EXPECT_GE(withjoints, 10);
}

TEST(SameGeometry, WorkerCountDoesNotChangeTheBuild)
{
    for(const std::string &name : generatedmaps())
    {
        ASSERT_TRUE(readmap(name.c_str())) << name;
        buildthreads = 1;
        builtworld alone = build(false);
        buildthreads = 5;
        builtworld shared = build(false);
        buildthreads = 0;
        EXPECT_TRUE(alone.joints == shared.joints) << name << ": t-joint records differ";
        EXPECT_TRUE(alone.starts == shared.starts) << name << ": a node's first t-joint differs";
        EXPECT_TRUE(alone.arrays == shared.arrays) << name << ": vertex arrays differ";
    }
}

// The regions are walked on the workers and made into records in build
// order: any count of workers gives the same records to the byte, after a
// whole rebuild and after a build of the records an edit freed, from the
// survey or from the plain walk of the leaves.
TEST(SameGeometry, RegionWalkOnWorkersMatchesOneWorker)
{
    for(const std::string &name : generatedmaps())
    {
        ASSERT_TRUE(readmap(name.c_str())) << name;
        for(bool plain : { false, true })
        {
            plainleafwalk = plain;
            uLong whole[3], partial[3];
            const int workers[3] = { 1, 3, 8 };
            for(int k = 0; k < 3; k++)
            {
                buildthreads = workers[k];
                rebuildgeometry(false);
                whole[k] = recordchecksum();
                ASSERT_FALSE(allarrays.empty()) << name;
                ASSERT_TRUE(freerecordpath(octreeroot, allarrays[allarrays.length() / 2])) << name;
                buildgeometry();
                partial[k] = recordchecksum();
            }
            buildthreads = 0;
            plainleafwalk = false;
            for(int k = 1; k < 3; k++)
            {
                EXPECT_EQ(whole[k], whole[0]) << name << (plain ? ", plain walk" : "") << ": " << workers[k] << " workers";
                EXPECT_EQ(partial[k], partial[0]) << name << (plain ? ", plain walk" : "") << ": " << workers[k]
                                                  << " workers, after an edit";
            }
        }
    }
}

TEST(SameGeometry, LeafSurveyMatchesThePlainWalk)
{
    for(const std::string &name : generatedmaps())
    {
        ASSERT_TRUE(readmap(name.c_str())) << name;
        plainleafwalk = true;
        builtworld plain = build(false);
        plainleafwalk = false;
        builtworld surveyed = build(false);
        EXPECT_FALSE(plain.arrays.empty()) << name;
        EXPECT_TRUE(plain.joints == surveyed.joints) << name << ": t-joint records differ";
        EXPECT_TRUE(plain.arrays == surveyed.arrays) << name << ": vertex arrays differ";
    }
}

TEST(SameGeometry, FastTjointSearchMatchesOnImportedMaps)
{
    maphome();
    for(const char *name : { "room", "room1", "room4", "grvn", "six", "cut", "allsolid" })
    {
        importmap(name);
        expectsamebuild(name);
    }
}

TEST(SameGeometry, SaveWithoutRenumberingKeepsGeometryAndBytes)
{
    for(const std::string &name : generatedmaps())
    {
        ASSERT_TRUE(readmap(name.c_str())) << name;
        // The first save may renumber (and rebuild); the second finds
        // nothing to renumber and must keep the records the first built.
        ASSERT_TRUE(writemap("first", false)) << name;
        markarrays();
        ASSERT_TRUE(writemap("second", false)) << name;
        EXPECT_TRUE(arraysmarked()) << name << ": the save rebuilt the geometry";
        // A rebuild would not have changed a byte of the file.
        rebuildgeometry(false);
        ASSERT_TRUE(writemap("rebuilt", false)) << name;
        std::string second = savedbytes("second");
        EXPECT_FALSE(second.empty()) << name;
        EXPECT_TRUE(second == savedbytes("rebuilt")) << name << ": saved bytes differ";
        EXPECT_TRUE(second == savedbytes("first")) << name << ": a second save changed the bytes";
    }
}

TEST(SameGeometry, SaveThatRenumbersRebuilds)
{
    maphome();
    ASSERT_TRUE(readmap("writer33"));
    ASSERT_TRUE(writemap("first", false));
    // Twice: a variant nothing uses, past the others, which the save drops.
    for(int round = 0; round < 2; round++)
    {
        vslots.add(new vslot(nullptr, vslots.length()));
        vslots.last()->changed = 1;
        int count = vslots.length();
        markarrays();
        ASSERT_TRUE(writemap("second", false));
        EXPECT_EQ(vslots.length(), count - 1) << round;
        EXPECT_FALSE(arraysmarked()) << "round " << round << ": the renumbering save kept the old geometry";
        EXPECT_TRUE(savedbytes("second") == savedbytes("first")) << round;
    }
}
