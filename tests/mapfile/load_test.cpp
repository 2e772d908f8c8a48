// Loading maps: the generator's maps of every version load into what it put
// in; refused files leave the previous map; the server's reading agrees with
// the client's.
#include "maptest.h"
#include "engine/map/map.h"

#include "engine/editor/editor.h"
#include "engine/light/light.h"
#include "engine/visibility/visibility.h"
#include "engine/sound/sound.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/map/mapfileimpl.h"
#include "game/client/client.h"

#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <cstdlib>
#include <functional>
#include <zlib.h>

static const int versions[] = { 33, 32, 31, 30, 29, 28, 26, 25, 24, 20, 17, 16, 14, 13, 12, 11, 10, 9, 7, 6, 5 };

TEST(MapLoad, GeneratedMapsOfEveryVersionLoadAsWritten)
{
    maphome();
    for(int v : versions)
    {
        char name[32];
        snprintf(name, sizeof(name), "gen%d", v);
        ASSERT_TRUE(readmap(name)) << name;
        std::vector<std::string> expected = readlines(maphome() + "packages/base/" + name + ".txt");
        std::vector<std::string> got = dumpmap();
        ASSERT_FALSE(expected.empty());
        size_t n = std::min(expected.size(), got.size());
        for(size_t i = 0; i < n; i++) ASSERT_EQ(got[i], expected[i]) << name << " line " << i + 1;
        EXPECT_EQ(got.size(), expected.size()) << name;
        EXPECT_NE(currentmapcrc(), 0u) << name;
    }
}

TEST(MapLoad, VariablesAndOldHeaderTitle)
{
    maphome();
    ASSERT_TRUE(readmap("gen30"));
    EXPECT_STREQ(maptitle, "Generated map 30");
    ASSERT_TRUE(readmap("gen20"));
    EXPECT_STREQ(maptitle, "Old map 20");
    EXPECT_EQ(mapversion, 20);
}

TEST(MapLoad, ForeignMapsKeepOnlyEngineEntities)
{
    maphome();
    for(const char *name : { "foreign33", "foreign16" })
    {
        ASSERT_TRUE(readmap(name));
        std::vector<std::string> expected = readlines(maphome() + "packages/base/" + name + ".txt");
        EXPECT_EQ(dumpmap(), expected) << name;
        for(worldentity *e : mapentities()) EXPECT_LE(e->type, ET_SPOTLIGHT);
    }
}

// The checksum of a file's whole uncompressed content.
static void contentcrc(const char *name, uint &out)
{
    std::string path = maphome() + "packages/base/" + name + ".ogz";
    gzFile f = gzopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    uLong crc = crc32(0, Z_NULL, 0);
    unsigned char buf[65536];
    int n;
    while((n = gzread(f, buf, sizeof(buf))) > 0) crc = crc32(crc, buf, uInt(n));
    gzclose(f);
    out = uint(crc);
}

TEST(MapLoad, ServerReadingMatchesTheClient)
{
    maphome();
    for(const char *name : { "gen33", "gen31", "gen20", "gen9", "foreign33" })
    {
        ASSERT_TRUE(readmap(name)) << name;
        growarray<mapentity> ents;
        uint crc = 0;
        ASSERT_TRUE(readmapents(name, ents, &crc)) << name;
        ASSERT_EQ(ents.length(), mapentities().length()) << name;
        for(int i = 0; i < ents.length(); i++)
            EXPECT_EQ(memcmp(&ents[i], static_cast<mapentity *>(mapentities()[i]), sizeof(mapentity)), 0) << name << " entity " << i;
        EXPECT_EQ(crc, currentmapcrc()) << name;
        uint filecrc = 0;
        ASSERT_NO_FATAL_FAILURE(contentcrc(name, filecrc));
        EXPECT_EQ(crc, filecrc) << name;
        // Without a checksum the entities alone are read; the list is appended to.
        ASSERT_TRUE(readmapents(name, ents, nullptr));
        EXPECT_EQ(ents.length(), 2 * mapentities().length());
    }
    growarray<mapentity> ents;
    EXPECT_FALSE(readmapents("nosuchmap", ents, nullptr));
    EXPECT_FALSE(readmapents("../base/gen33", ents, nullptr));
}

TEST(MapLoad, TrailingBytesCountInTheChecksum)
{
    // A file with bytes after its last section: both readers take them in.
    mapbytes m;
    m.header(33, 1024, 0);
    m.gamedata();
    m.emptytree();
    m.text("trailing");
    writemap("trailing", m.b);
    ASSERT_TRUE(readmap("trailing"));
    uint crc = 0;
    growarray<mapentity> ents;
    ASSERT_TRUE(readmapents("trailing", ents, &crc));
    EXPECT_EQ(currentmapcrc(), crc);
    EXPECT_EQ(crc, uint(crc32(crc32(0, Z_NULL, 0), m.b.data(), uInt(m.b.size()))));
}

// Refused files: each is written, loaded over the generated map, and must
// leave that map, its entities and its checksum as they were.
struct badmap
{
    const char *name;
    std::vector<uchar> bytes;
    bool serverrefuses; // the fault lies within what the server reads
    const char *message;
};

static std::vector<uchar> validbytes()
{
    mapbytes m;
    m.header(33, 1024, 1);
    m.gamedata();
    m.f32(1); m.f32(2); m.f32(3);
    for(int i = 0; i < 5; i++) m.u16(0);
    m.byte(ET_LIGHT); m.byte(0);
    m.emptytree();
    return m.b;
}

// A map whose octree is followed by a PVS section (count entries in the
// header) and a blend-map section (the header's flag set when there is one).
static std::vector<uchar> sectionbytes(int numpvs, const std::vector<uchar> &pvs, const std::vector<uchar> &blend)
{
    mapbytes m;
    m.header(33, 1024, 0);
    m.gamedata();
    m.emptytree();
    m.b.insert(m.b.end(), pvs.begin(), pvs.end());
    m.b.insert(m.b.end(), blend.begin(), blend.end());
    std::vector<uchar> b = m.b;
    for(int k = 0; k < 4; k++) b[20 + k] = uchar(numpvs >> (8 * k)); // numpvs
    b[28] = blend.empty() ? 0 : 1;                                   // blendmap
    return b;
}

// One PVS entry of two bytes, then a view-cell node: a mask byte and per
// set bit an entry index, per clear bit a child node (depth nodes deep).
static std::vector<uchar> pvssection(int depth = 0)
{
    mapbytes p;
    p.i32(2);
    p.u16(2);
    p.byte(0xAA); p.byte(0x55);
    for(int d = 0; d < depth; d++)
    {
        p.byte(0x7F); // seven indices, then the last child a node
        for(int i = 0; i < 7; i++) p.i32(0);
    }
    p.byte(0xFF);
    for(int i = 0; i < 8; i++) p.i32(0);
    return p.b;
}

// Blend nodes: a branch of four, each solid, an image and two solids.
static std::vector<uchar> blendsection()
{
    std::vector<uchar> b(4 + 64 * 64, 9);
    b[0] = 0;
    b[1] = 1;
    b[2] = 7;
    b[3] = 2;
    for(int i = 0; i < 2; i++) { b.push_back(1); b.push_back(uchar(i)); }
    return b;
}

TEST(MapLoad, PvsAndBlendSectionsLoad)
{
    // The unbroken forms of the refused sections below: the blend map after
    // them is found. What they hold (an entry of 2 bytes, cells nested 17
    // deep in a world of 1024) cannot be decoded: the PVS alone is dropped.
    writemap("pvsblend", sectionbytes(1, pvssection(16), blendsection()));
    ASSERT_TRUE(readmap("pvsblend"));
    EXPECT_EQ(getnumpvs(), 0);
    EXPECT_TRUE(hasblendmap());
}

static std::vector<badmap> badmaps()
{
    std::vector<badmap> list;
    std::vector<uchar> good = validbytes();
    auto withheader = [&](int version, int worldsize, int numents, int numvars, int numvslots, int lightmaps) {
        mapbytes m;
        m.header(version, worldsize, numents, numvars, numvslots, lightmaps);
        m.gamedata();
        m.emptytree();
        return m.b;
    };
    list.push_back({ "badmagic", good, true, "malformatted header" });
    list.back().bytes[0] = 'X';
    list.push_back({ "shortheader", std::vector<uchar>(good.begin(), good.begin() + 20), true, "malformatted header" });
    list.push_back({ "future", withheader(34, 1024, 0, 0, 0, 0), true, "requires a newer version" });
    list.push_back({ "zerosize", withheader(33, 0, 0, 0, 0, 0), true, "malformatted header" });
    list.push_back({ "oddsize", withheader(33, 1000, 0, 0, 0, 0), true, "malformatted header" });
    list.push_back({ "hugesize", withheader(33, 1 << 20, 0, 0, 0, 0), true, "malformatted header" });
    list.push_back({ "negents", withheader(33, 1024, -1, 0, 0, 0), true, "malformatted header" });
    list.push_back({ "manyvslots", withheader(33, 1024, 0, 0, 0x10001, 0), true, "malformatted header" });
    list.push_back({ "manylightmaps", withheader(33, 1024, 0, 0, 0, 251), true, "malformatted header" });
    list.push_back({ "noversion", withheader(0, 1024, 0, 0, 0, 0), true, "malformatted header" });
    list.push_back({ "manyents", withheader(33, 1024, 1 << 30, 0, 0, 0), true, "could not read map" });
    list.push_back({ "vslotcount", withheader(33, 1024, 0, 0, 5, 0), false, "could not read map" });
    list.push_back({ "lightmapcount", withheader(33, 1024, 0, 0, 0, 1), false, "could not read map" });
    list.push_back({ "truncated", std::vector<uchar>(good.begin(), good.end() - 5), false, "could not read map" });
    {
        // A variable of an unknown kind.
        mapbytes m;
        m.header(33, 1024, 0, 1);
        m.byte(3); m.u16(1); m.text("x");
        m.gamedata();
        m.emptytree();
        list.push_back({ "varkind", m.b, true, "could not read map" });
    }
    {
        // A run of vslots beyond the header's count.
        mapbytes m;
        m.header(33, 1024, 0, 0, 4);
        m.gamedata();
        m.i32(-5);
        m.emptytree();
        list.push_back({ "vslotrun", m.b, false, "could not read map" });
    }
    {
        // Two variants that name each other as predecessor: a loop.
        mapbytes m;
        m.header(33, 1024, 0, 0, 2);
        m.gamedata();
        m.i32(VSLOT_SCALE); m.i32(1); m.f32(2);
        m.i32(VSLOT_SCALE); m.i32(0); m.f32(2);
        m.emptytree();
        list.push_back({ "vslotloop", m.b, false, "could not read map" });
    }
    {
        // An invalid node kind.
        mapbytes m;
        m.header(33, 1024, 0);
        m.gamedata();
        m.byte(5);
        list.push_back({ "badkind", m.b, false, "garbage in map" });
    }
    {
        // Children nested below the smallest node.
        mapbytes m;
        m.header(33, 1024, 0);
        m.gamedata();
        for(int i = 0; i < 12; i++) m.byte(0);
        for(int i = 0; i < 200; i++) { m.byte(1); for(int o = 0; o < 6; o++) m.u16(0); }
        list.push_back({ "deep", m.b, false, "garbage in map" });
    }
    {
        // Faces claiming more vertices than the node stores.
        mapbytes m;
        m.header(33, 1024, 0);
        m.gamedata();
        m.byte(2 | 0x20);
        for(int o = 0; o < 6; o++) m.u16(0);
        m.byte(0x03); m.byte(4);
        m.byte(7); m.byte(0); m.byte(0); m.byte(0x24);
        m.byte(7); m.byte(0); m.byte(0); m.byte(0x24);
        for(int i = 0; i < 7; i++) { m.byte(1); for(int o = 0; o < 6; o++) m.u16(0); }
        list.push_back({ "manyverts", m.b, false, "garbage in map" });
    }
    {
        // PVS sections: cut inside the cell tree or inside the entries, a
        // count in the header beyond the entries, entry sizes that do not add
        // up to the total, too many planes, cells nested too deep.
        std::vector<uchar> pvs = pvssection();
        list.push_back({ "pvscut", sectionbytes(1, std::vector<uchar>(pvs.begin(), pvs.end() - 3), {}), false, "could not read map" });
        list.push_back({ "pvsentriescut", sectionbytes(1, std::vector<uchar>(pvs.begin(), pvs.begin() + 5), {}), false,
                        "could not read map" });
        list.push_back({ "pvscount", sectionbytes(3, pvs, {}), false, "could not read map" });
        list.push_back({ "pvshugecount", sectionbytes(1 << 30, pvs, {}), false, "could not read map" });
        std::vector<uchar> sum = pvs;
        sum[0] = 3;
        list.push_back({ "pvssum", sectionbytes(1, sum, {}), false, "could not read map" });
        mapbytes planes;
        planes.i32(int(0x80000000u | 2));
        planes.i32(33);
        planes.b.insert(planes.b.end(), pvs.begin() + 4, pvs.end());
        list.push_back({ "pvsplanes", sectionbytes(1, planes.b, {}), false, "could not read map" });
        list.push_back({ "pvsdeep", sectionbytes(1, pvssection(17), {}), false, "could not read map" });
    }
    {
        // Blend sections: cut inside an image, an unknown node kind,
        // branches below the size of an image, the flag without a section.
        std::vector<uchar> blend = blendsection();
        list.push_back({ "blendcut", sectionbytes(0, {}, std::vector<uchar>(blend.begin(), blend.begin() + 100)), false,
                        "could not read map" });
        std::vector<uchar> kind = blend;
        kind[1] = 5;
        list.push_back({ "blendkind", sectionbytes(0, {}, kind), false, "could not read map" });
        list.push_back({ "blenddeep", sectionbytes(0, {}, std::vector<uchar>(4, 0)), false, "could not read map" });
        std::vector<uchar> missing = sectionbytes(0, {}, blend);
        missing.resize(missing.size() - blend.size());
        list.push_back({ "blendmissing", missing, false, "could not read map" });
    }
    return list;
}

TEST(MapLoad, RefusedFilesKeepThePreviousMap)
{
    maphome();
    for(badmap &bad : badmaps())
    {
        writemap(bad.name, bad.bytes);
        loadbasemap();
        std::vector<std::string> before = dumpmap();
        uint crc = currentmapcrc();
        cube *root = octreeroot;
        bytevector blendbefore, blendafter;
        saveblendmap(blendbefore);
        ASSERT_TRUE(hasblendmap());
        clearconsole();
        EXPECT_FALSE(readmap(bad.name)) << bad.name;
        EXPECT_TRUE(consolehas(bad.message)) << bad.name << ": " << bad.message;
        EXPECT_EQ(octreeroot, root) << bad.name;
        saveblendmap(blendafter);
        EXPECT_TRUE(blendafter.length() == blendbefore.length() &&
                    !memcmp(blendafter.data, blendbefore.data, size_t(blendbefore.length()))) << bad.name << ": the blend map";
        EXPECT_EQ(currentmapcrc(), crc) << bad.name;
        EXPECT_EQ(dumpmap(), before) << bad.name;
        growarray<mapentity> ents;
        uint servercrc = 0;
        EXPECT_EQ(readmapents(bad.name, ents, bad.serverrefuses ? &servercrc : nullptr), !bad.serverrefuses) << bad.name;
    }
}

TEST(MapLoad, CorruptGzipAndMissingFilesKeepThePreviousMap)
{
    maphome();
    std::vector<uchar> gz;
    {
        writemap("corruptsrc", validbytes());
        FILE *f = fopen((maphome() + "packages/base/corruptsrc.ogz").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        int c;
        while((c = fgetc(f)) != EOF) gz.push_back(uchar(c));
        fclose(f);
    }
    struct { const char *path; std::vector<uchar> bytes; } cases[] = {
        { "packages/base/crcbad.ogz", gz },
        { "packages/base/cutgz.ogz", std::vector<uchar>(gz.begin(), gz.begin() + gz.size() / 2) },
        { "packages/base/notgz.ogz", validbytes() },
    };
    cases[0].bytes[cases[0].bytes.size() - 6] ^= 0xFF; // the stored checksum
    for(auto &c : cases) writeraw(c.path, c.bytes);
    for(const char *name : { "crcbad", "cutgz", "notgz", "missing" })
    {
        loadbasemap();
        std::vector<std::string> before = dumpmap();
        uint crc = currentmapcrc();
        clearconsole();
        EXPECT_FALSE(readmap(name)) << name;
        EXPECT_TRUE(consolehas("could not read map")) << name;
        EXPECT_EQ(currentmapcrc(), crc) << name;
        EXPECT_EQ(dumpmap(), before) << name;
    }
}

TEST(MapLoad, TenThousandEntitiesAndTheRestSkipped)
{
    mapbytes m;
    m.header(33, 1024, 10001);
    m.gamedata();
    for(int i = 0; i < 10001; i++)
    {
        m.f32(float(i % 1000)); m.f32(1); m.f32(1);
        for(int k = 0; k < 5; k++) m.u16(i);
        m.byte(ET_SOUND); m.byte(0);
    }
    m.emptytree();
    writemap("manyents", m.b);
    clearconsole();
    ASSERT_TRUE(readmap("manyents"));
    EXPECT_EQ(mapentities().length(), 10000);
    EXPECT_TRUE(consolehas("warning: map has 10001 entities"));
    EXPECT_EQ(octreeroot[7].facewords[0], 0u) << "the tree after the skipped record is read in step";
}

// Material bits no world knows are cleared from the cells that carry them:
// the rest of the map loads as written, with one warning for all of them.
TEST(MapLoad, UnknownMaterialBitsAreClearedAndTheMapKept)
{
    struct
    {
        int version, material, want;
    } cases[] = {
        { 33, 0x0014, 0 },
        { 33, 0x0010 | MAT_CLIP | MAT_ALPHA, MAT_CLIP | MAT_ALPHA },
        { 33, 0x0800 | MAT_LAVA | MAT_DEATH, MAT_LAVA | MAT_DEATH },
        { 32, 0x05, 0 }, // the old byte's volume 5
    };
    for(const auto &c : cases)
    {
        mapbytes m;
        m.header(c.version, 1024, 0);
        m.gamedata();
        for(int i = 0; i < 8; i++)
        {
            m.byte(i < 2 ? 2 | 0x40 : 1);
            for(int o = 0; o < 6; o++) m.u16(i);
            if(i < 2 && c.version == 33) m.u16(c.material);
            else if(i < 2) m.byte(c.material);
        }
        writemap("unknownmaterial", m.b);
        loadbasemap();
        clearconsole();
        ASSERT_TRUE(readmap("unknownmaterial")) << c.material;
        EXPECT_TRUE(consolehas("map holds 2 cells of unknown material: cleared")) << c.material;
        EXPECT_FALSE(consolehas("garbage in map")) << c.material;
        for(int i = 0; i < 8; i++)
        {
            EXPECT_EQ(octreeroot[i].material, i < 2 ? c.want : 0) << c.material << " " << i;
            EXPECT_EQ(octreeroot[i].facevslots[3], i) << c.material << " " << i;
            EXPECT_EQ(octreeroot[i].facewords[0], i < 2 ? 0x80808080u : 0u) << c.material << " " << i;
        }
    }
}

// The warnings of a file wait until it is taken: a refused file (here its
// octree is missing) says only that it could not be read.
TEST(MapLoad, EntityOutsideTheWorldWarns)
{
    for(bool whole : { true, false })
    {
        SCOPED_TRACE(whole ? "taken" : "refused");
        mapbytes m;
        m.header(33, 1024, 2);
        m.gamedata();
        m.f32(1024); m.f32(0); m.f32(0);
        for(int k = 0; k < 5; k++) m.u16(0);
        m.byte(ET_PLAYERSTART); m.byte(0);
        m.f32(1024); m.f32(0); m.f32(0);
        for(int k = 0; k < 5; k++) m.u16(0);
        m.byte(ET_LIGHT); m.byte(0);
        if(whole) m.emptytree();
        writemap("outside", m.b);
        loadbasemap();
        clearconsole();
        ASSERT_EQ(readmap("outside"), whole);
        EXPECT_EQ(consolehas("warning: ent outside of world: enttype[playerstart] index 0"), whole);
        EXPECT_FALSE(consolehas("enttype[light]"));
        EXPECT_EQ(consolehas("could not read map"), !whole);
        if(whole) { EXPECT_EQ(mapentities().length(), 2); }
    }
}

// A sound entity's map sound is loaded with the map, before it is heard: the
// map's configuration names a sample that does not exist, and the load
// already reports it.
TEST(MapLoad, MapSoundsOfSoundEntitiesLoadWithTheMap)
{
    mapbytes m;
    m.header(33, 1024, 1);
    m.gamedata();
    m.f32(10); m.f32(10); m.f32(10);
    for(int k = 0; k < 5; k++) m.u16(k == 1 ? 100 : 0);
    m.byte(ET_SOUND); m.byte(0);
    m.emptytree();
    writemap("soundents", m.b);
    const char *cfg = "mapsound no/such/sample 255 0\n";
    writeraw("packages/base/soundents.cfg", std::vector<uchar>(cfg, cfg + strlen(cfg)));

    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    initsound();
    ASSERT_FALSE(nosound);
    clearconsole();
    EXPECT_TRUE(readmap("soundents"));
    EXPECT_TRUE(consolehas("failed to load sample: packages/sounds/no/such/sample"));
    freesounds();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// A full tree of children down to a depth: a few hundred bytes that describe
// as many blocks as the depth gives (1 + 8 + 64 + ... with the root block).
static std::vector<uchar> fulltree(int depth)
{
    mapbytes m;
    m.header(33, 1024, 0);
    m.gamedata();
    std::function<void(int)> node = [&](int d) {
        if(d >= depth)
        {
            m.byte(1);
            for(int o = 0; o < 6; o++) m.u16(0);
            return;
        }
        m.byte(0);
        for(int i = 0; i < 8; i++) node(d + 1);
    };
    for(int i = 0; i < 8; i++) node(1);
    return m.b;
}

TEST(MapLoad, OctreePastTheBlockLimitIsRefused)
{
    maphome();
    EXPECT_EQ(mapblocklimit, int(MAPMAXBLOCKS));
    // The real limit takes hundreds of MB to reach: the test lowers it.
    int saved = mapblocklimit;
    mapblocklimit = 73;
    writemap("blocks73", fulltree(3)); // 1 + 8 + 64 blocks: at the limit
    writemap("blocks585", fulltree(4));
    writemap("blocks37449", fulltree(6));
    EXPECT_TRUE(readmap("blocks73"));
    for(const char *name : { "blocks585", "blocks37449" })
    {
        loadbasemap();
        std::vector<std::string> before = dumpmap();
        cube *root = octreeroot;
        int blocks = nodeblocks;
        clearconsole();
        EXPECT_FALSE(readmap(name)) << name;
        EXPECT_TRUE(consolehas("map octree holds more than 73 blocks")) << name;
        EXPECT_TRUE(consolehas("could not read map")) << name;
        EXPECT_EQ(octreeroot, root) << name;
        // Nodes are made as they are read: at most the limit's blocks were taken.
        EXPECT_LE(nodeblocks - blocks, 73) << name;
        EXPECT_EQ(dumpmap(), before) << name;
    }
    mapblocklimit = saved;
}
