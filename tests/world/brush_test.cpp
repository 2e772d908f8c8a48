// Brush files: saving and pasting through the files and the cache, where the
// files go, and files or names that are refused.
#include "editfixture.h"

#include "foundation/stream.h"
#include "engine/map/map.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>
#include <zlib.h>

namespace
{
// Each test gets a fresh temporary home folder, so brush files written by commands land there and
// the helpers can inspect or replace them. The brush cache does not go away with the folder, so
// TearDown has to clear both.
struct BrushFixture : EditFixture
{
    // Ends in a slash, so relative paths are appended to it directly.
    std::string home;
    void SetUp() override
    {
        EditFixture::SetUp();
        // mkdtemp replaces the X characters in place, so this has to be a writable array, and the
        // finished name is read back from it.
        char tmpl[] = "/tmp/qmbrushXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home = std::string(tmpl) + "/";
        clearsearchdirs();
        ASSERT_TRUE(setuserdir(home.c_str()));
        // Tests count console lines and read the last one, so messages from the setup must not
        // remain.
        clearconsole();
    }
    void TearDown() override
    {
        // Drops every brush the tests may have cached, so that a later test using the same name
        // cannot paste it from memory. Names that were not cached are ignored without a message.
        for(const char *name : { "b", "sub/b", "e", "v1", "cached", "bad" }) run(("delbrush " + std::string(name)).c_str());
        clearsearchdirs();
        std::string cmd = "rm -rf '" + home + "'";
        // The result is consumed but ignored: a failed removal does not fail the test.
        if(system(cmd.c_str())) {}
        EditFixture::TearDown();
    }
    // The decompressed bytes of a file in the home folder; empty when missing.
    std::vector<uchar> gunzip(const std::string &path)
    {
        std::vector<uchar> out;
        gzFile f = gzopen((home + path).c_str(), "rb");
        if(!f) return out;
        uchar buf[4096];
        // gzread returns 0 at the end and a negative value on an error. Both end the loop, so a
        // damaged file yields the bytes read up to that point.
        int n;
        while((n = gzread(f, buf, sizeof(buf))) > 0) out.insert(out.end(), buf, buf + n);
        gzclose(f);
        return out;
    }
    // The path is relative to home and must contain a slash, because the part before the last one
    // is created as the folder. A failed ASSERT leaves only this helper, not the calling test.
    void writegz(const std::string &path, const std::vector<uchar> &data)
    {
        std::string dir = home + path.substr(0, path.rfind('/'));
        std::string cmd = "mkdir -p '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        gzFile f = gzopen((home + path).c_str(), "wb9");
        ASSERT_NE(f, nullptr);
        gzwrite(f, data.data(), unsigned(data.size()));
        gzclose(f);
    }
    // Takes a full path, unlike gunzip and writegz, which put home in front themselves.
    static bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }
};
}

TEST_F(BrushFixture, BrushFilesKeepTheirCellsAndFollowTheirNames)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 8 solid split; node 64 64 64 4 push 5 3 mat water tex 2 7;"
                           "node 72 64 64 8 solid texall 9"));
    std::string start = dumpworld();
    editsel = box(ivec3(64, 64, 64), ivec3(2, 1, 1), 8, 4);
    run("savebrush b; savebrush sub/b");
    EXPECT_EQ(lastline(), "wrote brush file packages/sub/b.obr");
    EXPECT_STREQ(brushpath("b"), "packages/brush/b.obr");
    // A backslash counts as a folder separator. A name with a folder goes directly under packages,
    // while a bare name goes under packages/brush.
    EXPECT_STREQ(brushpath("sub\\b"), "packages/sub/b.obr");
    EXPECT_TRUE(exists(home + "packages/brush/b.obr"));
    EXPECT_TRUE(exists(home + "packages/sub/b.obr"));
    std::vector<uchar> file = gunzip("packages/brush/b.obr");
    // 8 bytes of magic and version plus eight 4-byte ints of block header make 40, before any
    // cell.
    ASSERT_GE(file.size(), 40u);
    // The length is passed explicitly because the string would otherwise end at the first zero
    // byte.
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), std::string("OEBR\0\0\0\0", 8));

    // From the cache, then (forgotten) from the file.
    for(const char *cmd : { "pastebrush b", "delbrush b; pastebrush b" })
    {
        // Empties both cells in each round: the first uses the selection that was saved, the
        // second the 2 by 1 by 1 size that the previous paste left in editsel.
        run("delcube");
        ASSERT_NE(dumpworld(), start);
        // Shrunk to one cell, so the size checked after the paste can only have come from the
        // brush.
        editsel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 0);
        nextframe();
        clearconsole();
        run(cmd);
        EXPECT_EQ(dumpworld(), start) << cmd;
        EXPECT_TRUE(brushcached("b"));
        EXPECT_EQ(editsel.s, ivec3(2, 1, 1));
        editsel.orient = 4;
    }
    clearconsole();
    run("delbrush b");
    EXPECT_EQ(lastline(), "deleted brush b");
    EXPECT_FALSE(brushcached("b"));
}

TEST_F(BrushFixture, ACachedBrushIsNotReadAgain)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 8 solid texall 4"));
    editsel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 5);
    run("savebrush cached");
    // These four bytes are no brush, so a paste that went to the file would print an error instead
    // of filling the cell.
    writegz("packages/brush/cached.obr", { 'j', 'u', 'n', 'k' });
    editsel = box(ivec3(128, 64, 64), ivec3(1, 1, 1), 8, 5);
    clearconsole();
    run("pastebrush cached");
    EXPECT_EQ(numconsolelines(), 0);
    EXPECT_TRUE(isentirelysolid(worldnode(128, 64, 64, 8)));
    EXPECT_EQ(worldnode(128, 64, 64, 8).facevslots[0], 4);
    // An unknown name is forgotten silently.
    run("delbrush nothing");
    EXPECT_EQ(numconsolelines(), 0);
}

TEST_F(BrushFixture, ASaveRefusedByTheEditBoundKeepsTheBrushSavedBefore)
{
    // A selection past the edit bound, a clipboard's, cannot be saved whole:
    // it is refused with the bound's message before any file is opened, and
    // the brush saved before stays, in its file and in the cache.
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 8 solid texall 4"));
    editsel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 5);
    run("savebrush b");
    std::vector<uchar> good = gunzip("packages/brush/b.obr");
    ASSERT_GE(good.size(), 40u);
    // 1024 * 1025 * 1 is 1049600 cells, 1024 more than the bound of 1048576.
    editsel = box(ivec3(0, 0, 0), ivec3(1024, 1025, 1), 1, 5);
    std::string start = dumpworld();
    clearconsole();
    run("savebrush b");
    // rfind with position 0 can match only at the start, so this is a prefix test that allows
    // further text after it.
    EXPECT_EQ(lastline().rfind("edit refused: it would touch 1049600 cells, at most 1048576 in one edit", 0), 0u) << lastline();
    EXPECT_EQ(gunzip("packages/brush/b.obr"), good);
    // Split down to grid 1 the world's text runs to megabytes: only whether it changed.
    EXPECT_TRUE(dumpworld() == start);
    for(const char *cmd : { "pastebrush b", "delbrush b; pastebrush b" })
    {
        editsel = box(ivec3(128, 64, 64), ivec3(1, 1, 1), 8, 5);
        // Empties the target again, so the second round cannot pass on what the first one pasted.
        run("delcube");
        ASSERT_TRUE(isempty(worldnode(128, 64, 64, 8))) << cmd;
        nextframe();
        clearconsole();
        run(cmd);
        EXPECT_TRUE(isentirelysolid(worldnode(128, 64, 64, 8))) << cmd << ": " << lastline();
        EXPECT_EQ(worldnode(128, 64, 64, 8).facevslots[0], 4) << cmd;
        EXPECT_EQ(editsel.s, ivec3(1, 1, 1)) << cmd;
    }
}

TEST_F(BrushFixture, RefusedFilesAndNamesLeaveTheWorldAlone)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 8 solid"));
    std::string start = dumpworld();

    // An empty selection: magic and version only.
    editsel = box(ivec3(64, 64, 64), ivec3(0, 0, 0), 8, 5);
    run("savebrush e");
    EXPECT_EQ(lastline(), "could not pack brush packages/brush/e.obr");
    EXPECT_EQ(gunzip("packages/brush/e.obr"), std::vector<uchar>({ 'O', 'E', 'B', 'R', 0, 0, 0, 0 }));

    struct badfile
    {
        const char *name;
        std::vector<uchar> data;
        const char *error;
    };
    std::vector<uchar> header = { 'O', 'E', 'B', 'R', 0, 0, 0, 0 };
    // Appends each int low byte first, in the order origin x, y, z, size x, y, z, grid, orient.
    // Shifting as unsigned turns -1 into four 0xFF bytes.
    auto withheader = [&](std::vector<int> ints)
    {
        std::vector<uchar> d = header;
        for(int v : ints)
            for(int k = 0; k < 4; k++) d.push_back(uchar(uint(v) >> (8 * k)));
        return d;
    };
    // The block header is valid; each 0xFF after it opens another level of children, one level
    // more than MAXMAPSCALE.
    std::vector<uchar> deep = withheader({ 0, 0, 0, 1, 1, 1, 8, 0 });
    deep.insert(deep.end(), MAXMAPSCALE + 1, 0xFF);
    // In order: wrong version, wrong magic, a cut header, no block at all, a negative size, 1025 *
    // 1024 = 1049600 cells, a grid that is no power of two, an orient outside 0 to 5, and nesting
    // that is too deep.
    const badfile files[] = {
        { "v1", { 'O', 'E', 'B', 'R', 1, 0, 0, 0 }, "brush packages/brush/v1.obr uses unsupported version" },
        { "bad", { 'O', 'E', 'B', 'X', 0, 0, 0, 0 }, "brush packages/brush/bad.obr has malformatted header" },
        { "bad", { 'O', 'E', 'B' }, "brush packages/brush/bad.obr has malformatted header" },
        { "bad", header, "could not unpack brush packages/brush/bad.obr" },
        { "bad", withheader({ 0, 0, 0, 1, -1, 1, 8, 0 }), "could not unpack brush packages/brush/bad.obr" },
        { "bad", withheader({ 0, 0, 0, 1025, 1024, 1, 8, 0 }), "could not unpack brush packages/brush/bad.obr" },
        { "bad", withheader({ 0, 0, 0, 1, 1, 1, 6, 0 }), "could not unpack brush packages/brush/bad.obr" },
        { "bad", withheader({ 0, 0, 0, 1, 1, 1, 8, 7 }), "could not unpack brush packages/brush/bad.obr" },
        { "bad", deep, "could not unpack brush packages/brush/bad.obr" },
    };
    // An empty cell, so a paste that got through would show up in the world's dump.
    editsel = box(ivec3(128, 64, 64), ivec3(1, 1, 1), 8, 5);
    for(const badfile &f : files)
    {
        // Several rows reuse the name bad. That works only because a refused file is not cached,
        // so the next paste reads the new contents.
        writegz(std::string("packages/brush/") + f.name + ".obr", f.data);
        clearconsole();
        run((std::string("pastebrush ") + f.name).c_str());
        EXPECT_EQ(lastline(), f.error);
        EXPECT_FALSE(brushcached(f.name)) << f.error;
        EXPECT_EQ(dumpworld(), start) << f.error;
    }
    clearconsole();
    run("pastebrush missing");
    EXPECT_EQ(lastline(), "could not read brush packages/brush/missing.obr");

    // Names that leave the packages folder.
    editsel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 5);
    // The first and last both resolve to x.obr directly in home: packages/a/../../x climbs out of
    // a and then out of packages. The exists check below looks there.
    for(const char *name : { "../x", "/tmp/x", "a/../../x" })
    {
        clearconsole();
        run((std::string("savebrush ") + name).c_str());
        EXPECT_EQ(lastline().rfind("could not write brush to ", 0), 0u) << name;
        clearconsole();
        run((std::string("pastebrush ") + name).c_str());
        EXPECT_EQ(lastline().rfind("could not read brush ", 0), 0u) << name;
        EXPECT_FALSE(brushcached(name));
    }
    EXPECT_FALSE(exists(home + "x.obr"));
    EXPECT_EQ(dumpworld(), start);
}

TEST_F(BrushFixture, DamagedCellsArePastedAsAMapKeepsThemAndSaveAndLoadBack)
{
    // One-cell brushes whose cell a map file cannot hold as it is: each is
    // repaired with one warning, and the map saved after the paste loads
    // back equal.
    std::vector<uchar> solid(12, 0x80), flat(12, 0x80), backwards(12, 0x80);
    // Four bytes make up one face word, so this zeroes the first word and leaves the other two
    // full.
    for(int i = 0; i < 4; i++) flat[i] = 0;
    backwards[5] = 0x08; // an edge that ends before it starts
    // Builds a leaf of 26 bytes: 2 for the material, 12 edges, and 6 textures of 2 bytes, all low
    // byte first.
    auto leaf = [](int material, const std::vector<uchar> &edges, int tex)
    {
        std::vector<uchar> b = { uchar(material), uchar(material >> 8) };
        b.insert(b.end(), edges.begin(), edges.end());
        for(int o = 0; o < 6; o++) { b.push_back(uchar(tex)); b.push_back(0); }
        return b;
    };
    // 0xFF marks a node with children and its eight leaves follow. Child 3 has a bad material and
    // child 5 a bad edge, hence two repairs.
    std::vector<uchar> tree = { 0xFF };
    for(int i = 0; i < 8; i++)
    {
        std::vector<uchar> l = leaf(i == 3 ? 0x1C : 0, i == 5 ? backwards : solid, 2);
        tree.insert(tree.end(), l.begin(), l.end());
    }
    struct damaged
    {
        const char *what;
        std::vector<uchar> cell;
        int repaired, material;
        bool solid;
    } cases[] = {
        { "an unknown volume", leaf(0x0010, solid, 3), 1, 0, true },
        { "bits above alpha", leaf(0x0804 | MAT_CLIP, solid, 3), 1, MAT_WATER | MAT_CLIP, true },
        { "an unknown volume with a variant", leaf(0x0017 | MAT_DEATH, solid, 3), 1, MAT_DEATH, true },
        { "an edge ending before it starts", leaf(MAT_WATER, backwards, 3), 1, MAT_WATER, false },
        { "an empty first face", leaf(0, flat, 3), 1, 0, false },
        { "two broken children", tree, 2, 0, false },
    };
    for(const damaged &c : cases)
    {
        ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 solid texall 1; node 64 64 64 8 solid"));
        std::vector<uchar> file = { 'O', 'E', 'B', 'R', 0, 0, 0, 0 };
        for(int v : { 0, 0, 0, 1, 1, 1, 8, 5 })
            for(int k = 0; k < 4; k++) file.push_back(uchar(uint(v) >> (8 * k)));
        file.insert(file.end(), c.cell.begin(), c.cell.end());
        writegz("packages/brush/bad.obr", file);
        // The previous round's repaired brush is still cached under this name and would be pasted
        // instead of the new file.
        run("delbrush bad");
        editsel = box(ivec3(128, 64, 64), ivec3(1, 1, 1), 8, 5);
        clearconsole();
        run("pastebrush bad");
        std::string warning = "brush packages/brush/bad.obr held " + std::to_string(c.repaired) + " damaged cells: made empty or cleared";
        int warnings = 0;
        // Counts matches over the whole console, so a warning printed twice fails too.
        for(int i = 0; i < numconsolelines(); i++) warnings += getconsoleline(i).text == warning;
        EXPECT_EQ(warnings, 1) << c.what;
        const cube &n = worldnode(128, 64, 64, 8);
        // Only a single leaf is 26 bytes long. The tree takes 1 + 8 * 26 = 209 and has no material
        // or shape of its own to compare.
        if(c.cell.size() == 26)
        {
            EXPECT_EQ(n.material, c.material) << c.what;
            EXPECT_EQ(isentirelysolid(n), c.solid) << c.what;
            EXPECT_TRUE(c.solid || (!n.facewords[0] && !n.facewords[1] && !n.facewords[2])) << c.what;
        }
        ASSERT_TRUE(writemap("t8", false)) << c.what;
        std::string saved = dumpworld();
        clearconsole();
        ASSERT_TRUE(readmap("t8")) << c.what;
        EXPECT_EQ(dumpworld(), saved) << c.what;
        for(int i = 0; i < numconsolelines(); i++)
            EXPECT_EQ(std::string(getconsoleline(i).text).find("garbage"), std::string::npos) << c.what;
    }
}
