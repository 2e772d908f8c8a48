// The MD3 reader over files built in memory: positions, packed normals and
// tags as the model sees them, and damaged files refused whole.
#include "engine/model/vertmodel.h"
#include "engine/script/script.h"
#include "tests/model/md3writer.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
// What one read gave back, so that a test can check the refusal and the console message together.
struct readresult
{
    bool ok;
    // Empty when the read printed nothing.
    std::string message;
};

// Runs the reader over the bytes under the fixed name "m.md3", which is why that name turns up in
// the expected messages and as the group's name.
readresult readinto(vertmodel::vertmeshgroup &g, const std::string &bytes)
{
    const char *mark = "(before the read)";
    consoleinfo("%s", mark);
    bool ok = readmd3data(g, "m.md3", reinterpret_cast<const uchar *>(bytes.data()), bytes.size());
    std::string message = getconsoleline(0).text;
    if(message == mark) message = "";
    return { ok, message };
}

// Compares with the float tolerance of a few units in the last place, since the expected normals
// come from sines and cosines.
void expectvec(const vec3 &v, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

// Identity axes, so that only the name and the origin differ between tags.
md3tag maketag(const char *name, float x, float y, float z)
{
    md3tag t{ name, { x, y, z }, { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } };
    return t;
}
}

TEST(md3read, positionsandnormals)
{
    md3file f;
    md3surface s;
    s.name = "head";
    // Positions are in 1/64 units: 64, 128, -32 is 1, 2, -0.5 in the file and 1, -2, -0.5 after
    // the mirror in y. The normal holds two angles of one byte each: the low byte tilts away from
    // z, the high byte turns about z.
    s.verts = { { 64, 128, -32, 0 }, { 0, 0, 0, 64 }, { -64, -1, 1, 64 << 8 | 64 } };
    s.uvs = { 0.25f, 0.75f, 1, 0, 0.5f, 0.5f };
    s.tris = { 0, 1, 2, 2, 1, 0 };
    f.surfaces.push_back(s);
    vertmodel::vertmeshgroup g;
    ASSERT_TRUE(readinto(g, f.write()).ok);
    EXPECT_STREQ(g.name, "m.md3");
    EXPECT_EQ(g.frames, 1);
    ASSERT_EQ(g.meshes.count, 1);
    vertmodel::vertmesh &m = *g.vmesh(0);
    EXPECT_STREQ(m.name, "head");
    ASSERT_EQ(m.vertexcount, 3);
    ASSERT_EQ(m.trianglecount, 2);
    expectvec(m.vertices[0].pos, 1, -2, -0.5f);
    expectvec(m.vertices[0].norm, 0, 0, 1);
    // A byte of 64 is 64/255 of a full turn, about 1.577 radians. That is slightly more than a
    // quarter turn, so the cosine is a small negative number and not zero.
    float lng = 6.2831855f * 64 / 255;
    expectvec(m.vertices[1].norm, sinf(lng), 0, cosf(lng));
    // Latitude turns the normal about z, mirrored in y like the positions.
    expectvec(m.vertices[2].norm, cosf(lng) * sinf(lng), -sinf(lng) * sinf(lng), cosf(lng));
    // A single file unit must survive as 1/64, with -1 in y becoming positive.
    expectvec(m.vertices[2].pos, -1, 1 / 64.0f, 1 / 64.0f);
    EXPECT_EQ(m.texcoords[0].u, 0.25f);
    EXPECT_EQ(m.texcoords[0].v, 0.75f);
    // The second triangle keeps its file order 2, 1, 0: mirroring y does not reorder the corners.
    EXPECT_EQ(m.triangles[1].vert[0], 2);
    EXPECT_EQ(m.triangles[1].vert[2], 0);
}

TEST(md3read, tagsperframe)
{
    md3file f = simplemd3(2, 3);
    // Two frames of three tags, stored frame after frame: entries 0 to 2 belong to the first frame
    // and 3 to 5 to the second.
    f.tagsperframe = 3;
    f.tags = { maketag("tag_head", 0, 0, 0), maketag("tag_weapon", 1, 2, 3), maketag("", 0, 0, 0),
               maketag("tag_head", 5, 0, 0), maketag("tag_weapon", 7, 8, 9), maketag("late", 0, 0, 0) };
    // A turned tag: the file's axes become the columns.
    md3tag turned{ "", { 0, 0, 0 }, { { 0, 1, 0 }, { -1, 0, 0 }, { 0, 0, 1 } } };
    f.tags[2] = turned;
    vertmodel::vertmeshgroup g;
    ASSERT_TRUE(readinto(g, f.write()).ok);
    ASSERT_EQ(g.tagcount, 3);
    ASSERT_EQ(g.tags.count, 6);
    // Only the first frame's tags are named; an empty name is none.
    EXPECT_STREQ(g.tags[0].name, "tag_head");
    EXPECT_STREQ(g.tags[1].name, "tag_weapon");
    EXPECT_EQ(g.tags[2].name, nullptr);
    for(int i = 3; i < 6; i++) EXPECT_EQ(g.tags[i].name, nullptr);
    int weapon = g.tagindex("tag_weapon");
    EXPECT_EQ(weapon, 1);
    // This name stands only in the second frame, so a lookup does not find it.
    EXPECT_EQ(g.tagindex("late"), -1);
    EXPECT_EQ(g.tagindex(""), -1);
    const affinematrix &t = g.tags[weapon].transform;
    // The origin's y is negated, but identity axes stay identity.
    EXPECT_EQ(t.a, vec4(1, 0, 0, 1));
    EXPECT_EQ(t.b, vec4(0, 1, 0, -2));
    EXPECT_EQ(t.c, vec4(0, 0, 1, 3));
    // A tag in a later frame is its index plus the frame times the tag count: 3 + 1 is entry 4,
    // with the origin 7, 8, 9.
    const affinematrix &later = g.tags[3 + weapon].transform;
    EXPECT_EQ(later.a.w, 7);
    EXPECT_EQ(later.b.w, -8);
    EXPECT_EQ(later.c.w, 9);
    // X = (0, 1, 0) and Y = (-1, 0, 0) mirrored: X (0, -1, 0), Y (1, 0, 0).
    const affinematrix &r = g.tags[2].transform;
    // Each row gathers one component of the three axes: row a holds the x of X, Y and Z, here 0,
    // 1, 0, and the origin's x last.
    EXPECT_EQ(r.a, vec4(0, 1, 0, 0));
    EXPECT_EQ(r.b, vec4(-1, 0, 0, 0));
    EXPECT_EQ(r.c, vec4(0, 0, 1, 0));
}

TEST(md3read, duplicatetagnames)
{
    md3file f = simplemd3(1, 3);
    f.tagsperframe = 3;
    // The unnamed first entry shifts the duplicates to 1 and 2, so the result 1 shows that the
    // first match wins and that unnamed tags are passed over.
    f.tags = { maketag("", 0, 0, 0), maketag("tag_x", 1, 0, 0), maketag("tag_x", 2, 0, 0) };
    vertmodel::vertmeshgroup g;
    ASSERT_TRUE(readinto(g, f.write()).ok);
    EXPECT_EQ(g.tagindex("tag_x"), 1);
    EXPECT_EQ(g.tagindex("tag_X"), -1);
}

TEST(md3read, longnamesarecut)
{
    md3file f = simplemd3(1, 3);
    // Exactly fills the 64-byte name field, leaving no room in it for a terminating zero; all 64
    // characters must come back.
    std::string full(64, 'n');
    f.surfaces[0].name = full;
    f.tagsperframe = 1;
    f.tags = { maketag(full.c_str(), 0, 0, 0) };
    vertmodel::vertmeshgroup g;
    ASSERT_TRUE(readinto(g, f.write()).ok);
    EXPECT_EQ(std::string(g.vmesh(0)->name), full);
    EXPECT_EQ(g.tagindex(full.c_str()), 0);
}

// Every damage is refused whole with a message naming the kind of fault, and
// never read past the bytes given (the sanitizer build checks that).
TEST(md3read, damagedfiles)
{
    md3file base = simplemd3(2, 6);
    base.tagsperframe = 1;
    base.tags = { maketag("tag_a", 0, 0, 0), maketag("tag_a", 1, 0, 0) };
    base.surfaces.push_back(base.surfaces[0]);
    // write() also records the surface offsets, so it has to run before they are read below.
    std::string good = base.write();
    size_t s0 = base.ofssurfaces[0], s1 = base.ofssurfaces[1];
    const char *header = "md3: corrupted header", *file = "md3: corrupted file m.md3";
    struct damage
    {
        const char *what;
        size_t at;           // where the 32-bit value goes, or where the file is cut
        int32_t value;       // CUTHERE: cut the file
        const char *message;
    };
    // Marks a cut, so no case can use this number as a damaging value.
    const int32_t CUTHERE = INT32_MIN;
    // Header fields sit at fixed offsets, surface fields relative to s0 or s1, with the first
    // triangle at 108. With six vertices, index 6 is the first one out of range. 65536 + 2 would
    // pass as 2 if narrowed to 16 bits before the check. A cut at 107 leaves the 108-byte header
    // one byte short.
    const damage cases[] = {
        { "version 16", 4, 16, header },
        { "wrong magic", 0, 0x33504449 + 1, header },
        { "no frames", 76, 0, file },
        { "negative frames", 76, -1, file },
        { "huge frames", 76, 0x7FFFFFFF, file },
        { "negative tags", 80, -5, file },
        { "huge tags", 80, 0x1000000, file },
        { "negative surfaces", 84, -1, file },
        { "huge surfaces", 84, 0x7FFFFFFF, file },
        { "tags past the end", 96, int32_t(good.size()), file },
        { "negative tag offset", 96, -112, file },
        { "surfaces past the end", 100, int32_t(good.size()) - 50, file },
        { "negative surface offset", 100, -108, file },
        { "huge vertex count", s0 + 80, 0x7FFFFFF, file },
        { "negative vertex count", s0 + 80, -3, file },
        { "huge triangle count", s0 + 84, 0x7FFFFFF, file },
        { "negative triangle count", s0 + 84, -1, file },
        { "triangles outside", s0 + 88, int32_t(good.size()), file },
        { "triangles before the file", s0 + 88, -int32_t(s0) - 4, file },
        { "uvs outside", s0 + 96, int32_t(good.size()), file },
        { "vertices outside", s0 + 100, int32_t(good.size() - s0) - 8, file },
        { "zero surface size", s0 + 104, 0, file },
        { "surface size past the end", s1 + 104, int32_t(good.size()), file },
        { "index at the vertex count", s0 + 108 + 4, 6, file },
        { "negative index", s1 + 108, -1, file },
        { "index past 16 bits", s0 + 108 + 8, 65536 + 2, file },
        { "cut in the header", 107, CUTHERE, header },
        { "cut in the tags", base.ofstags + 100, CUTHERE, file },
        { "cut in the second surface", s1 + 120, CUTHERE, file },
        { "cut in the last vertex", good.size() - 1, CUTHERE, file },
    };
    for(const damage &d : cases)
    {
        SCOPED_TRACE(d.what);
        // A fresh copy for each case, so that damages do not add up.
        std::string bytes = good;
        if(d.value == CUTHERE) bytes.resize(d.at);
        else md3file::set32(bytes, d.at, d.value);
        vertmodel::vertmeshgroup g;
        readresult r = readinto(g, bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, d.message);
    }
    // The undamaged file reads, and every shorter prefix of it fails.
    vertmodel::vertmeshgroup whole;
    // Shows that the cases above fail through their damage alone.
    EXPECT_TRUE(readinto(whole, good).ok);
    for(size_t len = 0; len < good.size(); len++)
    {
        vertmodel::vertmeshgroup g;
        ASSERT_FALSE(readmd3data(g, "m.md3", reinterpret_cast<const uchar *>(good.data()), len)) << len;
    }
}

// A group needing more vertices than 16-bit indices reach is refused when it
// is read, not wrapped when it is drawn.
TEST(md3read, toomanyvertices)
{
    // Each surface would fit by itself; together they have 80000 vertices, so the limit applies to
    // the whole group.
    md3file f = simplemd3(1, 40000);
    f.surfaces.push_back(f.surfaces[0]);
    vertmodel::vertmeshgroup g;
    readresult r = readinto(g, f.write());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "model m.md3 has more than 65536 vertices");
    // Twice 32768 is exactly 65536, whose highest index 65535 still fits in 16 bits.
    md3file fits = simplemd3(1, 32768);
    fits.surfaces.push_back(fits.surfaces[0]);
    vertmodel::vertmeshgroup g2;
    EXPECT_TRUE(readinto(g2, fits.write()).ok);
}
