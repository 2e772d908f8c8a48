// Table tests of the map format: the entity upgrade, the vslot section both
// ways, the octree records of old versions, and map names and paths.
#include "maptest.h"

#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "game/client/client.h"

#include <gtest/gtest.h>

TEST(MapFormat, EntityUpgrade)
{
    struct row { int version, type, yaw, newtype, newyaw; };
    const row rows[] = {
        { 14, 16, 10, 2, 195 },     // type 16 becomes a map model; turned and snapped
        { 12, 16, 10, 21, 10 },     // renumbered to 17 first, ends as 21
        { 20, 2, -200, 2, 345 },    // map model yaw -200 -> -20 -> 345
        { 31, 2, 355, 2, 360 },     // snapped to 360
        { 30, 3, 90, 3, 270 },      // player start turned only
        { 31, 3, 90, 3, 90 },
        { 32, 2, 355, 2, 355 },     // current versions unchanged
        { 33, 9, 7, 9, 7 },
        { 10, 7, 0, 14, 0 },        // every step from version 10 on raises it once
        { 22, 6, 0, 8, 0 },         // steps 6 and 7
        { 23, 6, 0, 6, 0 },
        { 30, 106, 0, 106, 0 },     // game types keep their numbers
    };
    for(const row &r : rows)
    {
        mapentity e = {};
        e.type = uchar(r.type);
        e.attr1 = short(r.yaw);
        upgradeentity(e, r.version);
        EXPECT_EQ(e.type, r.newtype) << "version " << r.version << " type " << r.type;
        EXPECT_EQ(e.attr1, r.newyaw) << "version " << r.version << " type " << r.type;
    }
}

static std::vector<uchar> streambytes(stream *s)
{
    std::vector<uchar> out;
    s->seek(0, SEEK_SET);
    int c;
    while((c = s->readbyte()) >= 0) out.push_back(uchar(c));
    return out;
}

static std::vector<int> ints(const std::vector<uchar> &b)
{
    std::vector<int> out;
    for(size_t i = 0; i + 4 <= b.size(); i += 4) out.push_back(int(b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (uint(b[i + 3]) << 24)));
    return out;
}

static void makevslots(int n)
{
    dropallslots();
    for(int i = 0; i < n; i++)
    {
        vslot *vs = new vslot;
        vs->index = i;
        vslots.add(vs);
    }
}

TEST(MapFormat, VslotRunsAndChains)
{
    maphome();
    // 0-9 plain, 10 changed, 11-19 plain: -10, the record, -9.
    makevslots(20);
    vslots[10]->changed = VSLOT_ROTATION;
    vslots[10]->rotation = 2;
    stream *f = opentempfile("vslots.tmp", "w+b");
    ASSERT_NE(f, nullptr);
    writevslots(*f, 20);
    std::vector<int> words = ints(streambytes(f));
    delete f;
    EXPECT_EQ(words, (std::vector<int>{ -10, VSLOT_ROTATION, -1, 2, -9 }));

    // Base 3 with the chain 3 -> 25 -> 7, written with count 20: 25 is passed over.
    makevslots(30);
    vslots[7]->changed = VSLOT_SCALE;
    vslots[7]->scale = 2;
    vslots[25]->changed = VSLOT_SCALE;
    vslots[3]->next = vslots[25];
    vslots[25]->next = vslots[7];
    f = opentempfile("vslots.tmp", "w+b");
    writevslots(*f, 20);
    f->putlil<int>(12345); // what follows the section
    std::vector<uchar> bytes = streambytes(f);
    words = ints(bytes);
    ASSERT_GE(words.size(), 3u);
    EXPECT_EQ(words[0], -7);
    EXPECT_EQ(words[1], VSLOT_SCALE);
    EXPECT_EQ(words[2], 3) << "prev[7] is 3";

    // Read back: the same vslots, vslot 7 following 3.
    f->seek(0, SEEK_SET);
    growarray<vslot *> list;
    ASSERT_TRUE(readvslots(*f, 20, list));
    EXPECT_EQ(f->getlil<int>(), 12345) << "the section's reader takes nothing beyond it";
    delete f;
    ASSERT_EQ(list.length(), 20);
    EXPECT_EQ(list[3]->next, list[7]);
    EXPECT_EQ(list[7]->changed, VSLOT_SCALE);
    EXPECT_FLOAT_EQ(list[7]->scale, 2);
    for(int i = 0; i < 20; i++) EXPECT_EQ(list[i]->index, i);
    list.deletecontents();

    // Nothing at all for an empty list.
    dropallslots();
    f = opentempfile("vslots.tmp", "w+b");
    writevslots(*f, 0);
    EXPECT_TRUE(streambytes(f).empty());
    delete f;
}

TEST(MapFormat, VslotPropertiesRoundTrip)
{
    maphome();
    makevslots(3);
    vslot &vs = *vslots[1];
    vs.changed = VSLOT_ALL;
    slotparam &p = vs.params.add();
    p.name = internparamname("glowcolor");
    p.type = 0; p.index = -1; p.location = -1;
    for(int k = 0; k < 4; k++) p.values[k] = float(k) + 0.5f;
    vs.scale = 0.5f; vs.rotation = 5; vs.offsetx = 3; vs.offsety = 4; vs.scrollx = 0.25f; vs.scrolly = -1;
    vs.layer = 2; vs.numfrontalpha = 0.75f; vs.numbackalpha = 0.125f; vs.colorscale = vec3(0.5f, 1, 2);
    stream *f = opentempfile("vslots.tmp", "w+b");
    writevslots(*f, 3);
    f->seek(0, SEEK_SET);
    growarray<vslot *> list;
    ASSERT_TRUE(readvslots(*f, 3, list));
    delete f;
    ASSERT_EQ(list.length(), 3);
    const vslot &r = *list[1];
    EXPECT_EQ(r.changed, VSLOT_ALL);
    ASSERT_EQ(r.params.length(), 1);
    EXPECT_EQ(r.params[0].name, internparamname("glowcolor")) << "names are shared copies";
    EXPECT_FLOAT_EQ(r.params[0].values[3], 3.5f);
    EXPECT_FLOAT_EQ(r.scale, 0.5f);
    EXPECT_EQ(r.rotation, 5);
    EXPECT_EQ(r.offsetx, 3);
    EXPECT_EQ(r.offsety, 4);
    EXPECT_FLOAT_EQ(r.scrolly, -1);
    EXPECT_EQ(r.layer, 2);
    EXPECT_FLOAT_EQ(r.numbackalpha, 0.125f);
    EXPECT_FLOAT_EQ(r.colorscale.z, 2);
    list.deletecontents();
    dropallslots();
}

TEST(MapFormat, MapNamesAndPaths)
{
    struct row { const char *name, *cfg; int millis, bak; const char *file, *config, *picture, *backup; };
    const row rows[] = {
        { "complex", nullptr, 12345, 2, "packages/base/complex.ogz", "packages/base/complex.cfg", "packages/base/complex.jpg", "packages/base/complex_12345.BAK" },
        { "complex", nullptr, 0, 1, "packages/base/complex.ogz", "packages/base/complex.cfg", "packages/base/complex.jpg", "packages/base/complex.BAK" },
        { "mypack/level1.ogz", nullptr, 0, 1, "packages/mypack/level1.ogz", "packages/mypack/level1.cfg", "packages/mypack/level1.jpg", "packages/mypack/level1.BAK" },
        { "complex", "other", 0, 1, "packages/base/complex.ogz", "packages/base/other.cfg", "packages/base/complex.jpg", "packages/base/complex.BAK" },
        { "sub\\x", nullptr, 0, 1, "packages/sub/x.ogz", "packages/sub/x.cfg", "packages/sub/x.jpg", "packages/sub/x.BAK" },
        { "a/b/c", nullptr, 0, 1, "packages/a/b/c.ogz", "packages/a/b/c.cfg", "packages/a/b/c.jpg", "packages/a/b/c.BAK" },
    };
    int oldbak = savebak, oldmillis = elapsedmillis;
    for(const row &r : rows)
    {
        savebak = r.bak;
        elapsedmillis = r.millis;
        setmappaths(r.name, r.cfg);
        EXPECT_STREQ(mapfilepath, r.file) << r.name;
        EXPECT_STREQ(mapconfigpath, r.config) << r.name;
        EXPECT_STREQ(mappicturepath, r.picture) << r.name;
        EXPECT_STREQ(mapbackuppath, r.backup) << r.name;
    }
    savebak = oldbak;
    elapsedmillis = oldmillis;

    textbuf pak, path, base;
    splitmapname("sub\\x", nullptr, pak, path, base);
    EXPECT_STREQ(pak, "sub");
    splitmapname("a/b/c", nullptr, pak, path, base);
    EXPECT_STREQ(pak, "a");
    EXPECT_STREQ(base, "b/c");
    std::string longname(150, 'q');
    splitmapname("m", longname.c_str(), pak, path, base);
    EXPECT_EQ(strlen(base), 99u) << "a configuration name is cut to 99 characters";

    struct check { const char *name; bool local, remote; };
    const check checks[] = {
        { "complex", true, true },
        { "mypack/level1", true, false },
        { "../etc/passwd", false, false },
        { "base/../../x", false, false },
        { "a..b", false, false },
        { "/abs", false, false },
        { "c:x", true, false },
        { "sub\\x", true, false },
        { "", false, false },
    };
    for(const check &c : checks)
    {
        EXPECT_EQ(validmapname(c.name, false), c.local) << c.name;
        EXPECT_EQ(validmapname(c.name, true), c.remote) << c.name;
    }
    // With no current map the configuration is the untitled one.
    char *cfg = evalstring("mapcfgname");
    EXPECT_STREQ(cfg, "packages/base/untitled.cfg");
    free(cfg);
}

TEST(MapFormat, MapConfigurationRunsAsOverride)
{
    maphome();
    // The map's own script runs from its folder, in override mode.
    writeraw("packages/base/gen29.cfg", std::vector<uchar>({ 'm', 'a', 'p', 't', 'i', 't', 'l', 'e', ' ', 'x', 'y', 'z', '\n' }));
    ASSERT_TRUE(readmap("gen29"));
    EXPECT_STREQ(maptitle, "xyz");
    ASSERT_TRUE(readmap("gen30"));
    EXPECT_STREQ(maptitle, "Generated map 30");
}

// A map of an old version whose first root child is a solid node with the
// given record after its textures; the other seven are empty.
static void writeoldnode(const char *name, int version, int code, const std::vector<uchar> &rest)
{
    mapbytes m;
    m.text("OCTA");
    m.i32(version);
    m.i32(196);
    m.i32(1024);
    m.i32(0);
    m.i32(0);
    m.i32(0);
    // Versions from 29 on: blend map, variables and (from 30) vslot counts.
    int headerend = version >= 30 ? 40 : (version == 29 ? 36 : 196);
    for(int i = 28; i < headerend; i++) m.byte(0);
    if(version >= 16) m.gamedata(); // with the empty texture history
    else for(int i = 0; i < (version >= 14 ? 2 : 256); i++) m.byte(0);
    auto textures = [&]() { for(int o = 0; o < 6; o++) { if(version <= 13) m.byte(o); else m.u16(o); } };
    m.byte(code);
    textures();
    m.b.insert(m.b.end(), rest.begin(), rest.end());
    for(int i = 1; i < 8; i++)
    {
        m.byte(1);
        textures();
        if(version >= 7) m.byte(0);
    }
    writemap(name, m.b);
}

// An old surface record: texture coordinates, size, position, lightmap id, layer.
static void oldsurface(std::vector<uchar> &b, int lmid, int layer)
{
    for(int i = 0; i < 8; i++) b.push_back(uchar(i * 30));
    b.push_back(16); b.push_back(8);              // w, h
    b.push_back(32); b.push_back(0);              // x
    b.push_back(64); b.push_back(0);              // y
    b.push_back(uchar(lmid)); b.push_back(uchar(layer));
}

TEST(MapFormat, OldSurfaceRecords)
{
    maphome();
    // Lightmap ids grew with the special lightmaps: version 10 id 2 -> 6,
    // version 9 -> 7, version 18 id 4 -> 6.
    struct row { int version, lmid, want; };
    const row rows[] = { { 10, 2, 6 }, { 9, 2, 7 }, { 18, 4, 6 }, { 31, 9, 9 } };
    for(const row &r : rows)
    {
        std::vector<uchar> rest = { 0x04 };  // a surface on face 2
        oldsurface(rest, r.lmid, 0);
        writeoldnode("oldsurf", r.version, 2, rest);
        ASSERT_TRUE(readmap("oldsurf")) << r.version;
        const cube &c = octreeroot[0];
        ASSERT_NE(c.extension, nullptr) << r.version;
        EXPECT_EQ(c.extension->facesurfaces[2].lmid[0], r.want) << r.version;
        EXPECT_EQ(surfacevertcount(c.extension->facesurfaces[2]), 4) << r.version;
    }

    // Version 11 had x and z exchanged: surfaces on faces 0 and 5 end on 4 and 1.
    std::vector<uchar> rest = { 0x21 };
    oldsurface(rest, 10, 0);
    oldsurface(rest, 10, 0);
    writeoldnode("oldswap", 11, 2, rest);
    ASSERT_TRUE(readmap("oldswap"));
    const cubeextra *ext = octreeroot[0].extension;
    ASSERT_NE(ext, nullptr);
    for(int o = 0; o < 6; o++) EXPECT_EQ(surfaceword(ext->facesurfaces[o]) != 0, o == 4 || o == 1) << o;
    EXPECT_EQ(octreeroot[0].facevslots[0], 4) << "textures 0 and 4 exchanged";
    EXPECT_EQ(octreeroot[0].facevslots[5], 1) << "textures 1 and 5 exchanged";

    // A version 24 merge rectangle of face 0: umin 0x2001, umax 0x2005 -> 4, 20.
    rest = { 0x00, 0x81, 0x01 };
    for(int v : { 0x2001, 0x2005, 0, 8 }) { rest.push_back(uchar(v)); rest.push_back(uchar(v >> 8)); }
    writeoldnode("oldmerge", 24, 2 | 0x80, rest);
    ASSERT_TRUE(readmap("oldmerge"));
    const cube &c = octreeroot[0];
    EXPECT_EQ(c.mergedfaces, 1);
    ASSERT_NE(c.extension, nullptr);
    const facesurface &s = c.extension->facesurfaces[0];
    ASSERT_EQ(surfacevertcount(s), 4);
    const facevert &v0 = c.extension->facevertices()[s.firstvert];
    // Corner 0 of the low x face lies at the rectangle's high ends (z then y).
    EXPECT_EQ(v0.x, 0);
    EXPECT_EQ(v0.y, 32);
    EXPECT_EQ(v0.z, 20);
    const facevert &v2 = c.extension->facevertices()[s.firstvert + 2];
    EXPECT_EQ(v2.y, 0);
    EXPECT_EQ(v2.z, 4);
}

TEST(MapFormat, MaterialConversions)
{
    maphome();
    struct row { int version, byte, want; };
    const row rows[] = {
        { 26, 1, MAT_WATER }, { 26, 5, 264 }, { 26, 9, 0 },          // by table
        { 27, 0x21, 0x104 }, { 31, 0x08, 0x20 }, { 31, 0x80, 0x400 }, // bit-wise
    };
    for(const row &r : rows)
    {
        writeoldnode("oldmat", r.version, 2, { 0x80, uchar(r.byte) });
        ASSERT_TRUE(readmap("oldmat")) << r.version;
        EXPECT_EQ(octreeroot[0].material, r.want) << r.version << " " << r.byte;
    }
}
