// The OBJ reader: polygons as fans, corners joined by their references,
// references from the back, the axis turn, texture coordinates, meshes per
// group, normals from the file or computed, long lines, file names and
// meshes too big for 16-bit indices.
#include "engine/model/vertmodel.h"
#include "engine/script/script.h"
#include "tests/model/tempworkdir.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
std::string lastline() { return numconsolelines() ? getconsoleline(0).text : ""; }

bool read(vertmodel::vertmeshgroup &g, const std::string &text, double smooth = 2)
{
    return readobjdata(g, "test.obj", text.data(), text.size(), smooth);
}

std::vector<std::vector<int>> triangles(const vertmodel::vertmesh &m)
{
    std::vector<std::vector<int>> out;
    for(const meshtri &t : m.triangles) out.push_back({ t.vert[0], t.vert[1], t.vert[2] });
    return out;
}

const char *SQUARE = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
}

TEST(objread, faces)
{
    struct facecase
    {
        const char *what, *faces;
        int vertices;
        std::vector<std::vector<int>> tris;
    };
    const facecase cases[] = {
        { "quad", "f 1 2 3 4\n", 4, { { 2, 1, 0 }, { 3, 2, 0 } } },
        { "triangle", "f 1 2 3", 3, { { 2, 1, 0 } } },
        { "one corner", "f 1\n", 1, {} },
        { "two corners", "f 1 2\n", 2, {} },
        { "from the back", "f -4 -3 -2 -1\n", 4, { { 2, 1, 0 }, { 3, 2, 0 } } },
        { "same corners", "f 1 2 3\nf 3 2 1\n", 3, { { 2, 1, 0 }, { 0, 1, 2 } } },
        { "not references", "f 1 x 2 // 3\n", 3, { { 2, 1, 0 } } },
        { "past the lists", "f 1 5 0 -5\n", 2, { { 1, 1, 0 }, { 1, 1, 0 } } },
        { "no face", "# f 1 2 3\nvt 1 1\n", 0, {} },
    };
    for(const facecase &c : cases)
    {
        SCOPED_TRACE(c.what);
        vertmodel::vertmeshgroup g;
        ASSERT_TRUE(read(g, std::string(SQUARE) + c.faces));
        EXPECT_EQ(g.frames, 1);
        if(!c.vertices)
        {
            EXPECT_EQ(g.meshes.count, 0);
            continue;
        }
        ASSERT_EQ(g.meshes.count, 1);
        vertmodel::vertmesh &m = *g.vmesh(0);
        EXPECT_EQ(m.vertexcount, c.vertices);
        EXPECT_EQ(m.vertices.count, c.vertices);
        EXPECT_EQ(m.texcoords.count, c.vertices);
        EXPECT_EQ(m.trianglecount, int(c.tris.size()));
        EXPECT_EQ(triangles(m), c.tris);
    }
}

// Corners join by all three references; positions turn into the model's
// axes; texture coordinates flip v.
TEST(objread, references)
{
    vertmodel::vertmeshgroup g;
    ASSERT_TRUE(read(g, "v 1 2 3\nv 4 5 6\nv 7 8 9\nvt 0 0\nvt 1 0\nvt 0 1\nvt 0.25 0.75 0.5\n"
                        "f 1/1 2/2 3/3\nf 1/4 2/2 3/3\n"));
    vertmodel::vertmesh &m = *g.vmesh(0);
    ASSERT_EQ(m.vertexcount, 4);
    EXPECT_EQ(m.vertices[0].pos, vec3(3, -1, 2));
    EXPECT_EQ(m.vertices[3].pos, vec3(3, -1, 2));
    EXPECT_EQ(m.texcoords[3].u, 0.25f);
    EXPECT_EQ(m.texcoords[3].v, 0.25f);
    EXPECT_EQ(m.texcoords[1].v, 1.0f);
    EXPECT_EQ(triangles(m), (std::vector<std::vector<int>>{ { 2, 1, 0 }, { 2, 1, 3 } }));

    // Ten positions, then references from the back: 8, 9 and 10.
    std::string text;
    for(int i = 1; i <= 10; i++) text += "v " + std::to_string(i) + " 0 0\n";
    vertmodel::vertmeshgroup back;
    ASSERT_TRUE(read(back, text + "f -3 -2 -1\n"));
    vertmodel::vertmesh &b = *back.vmesh(0);
    ASSERT_EQ(b.vertexcount, 3);
    for(int i = 0; i < 3; i++) EXPECT_EQ(b.vertices[i].pos, vec3(0, -float(8 + i), 0));

    // Position, none, normal; the normal turns too and stays as written.
    vertmodel::vertmeshgroup n;
    ASSERT_TRUE(read(n, std::string(SQUARE) + "vn 0 0 2\nf 1//1 2//1 3//1 4\n"));
    vertmodel::vertmesh &nm = *n.vmesh(0);
    EXPECT_EQ(nm.vertices[0].norm, vec3(2, 0, 0));
    EXPECT_EQ(nm.vertices[3].norm, vec3(0, 0, 0));
    EXPECT_EQ(nm.texcoords[0].u, 0.0f);
    EXPECT_EQ(nm.texcoords[0].v, 0.0f);
}

TEST(objread, groups)
{
    vertmodel::vertmeshgroup g;
    ASSERT_TRUE(read(g, std::string(SQUARE) + "f 1 2 3\ng\tfirst  \r\ng second one \nf 1 3 4\nf 2 3 4\ng\ng last\n"
                                              "vn 0 0 1\nf 1 2 3\n"));
    ASSERT_EQ(g.meshes.count, 3);
    EXPECT_EQ(g.meshes[0]->name, nullptr);
    EXPECT_STREQ(g.meshes[1]->name, "second one");
    EXPECT_STREQ(g.meshes[2]->name, "last");
    EXPECT_EQ(g.vmesh(1)->trianglecount, 2);
    // Normals are computed for the meshes finished before the first "vn"
    // (the square faces +z, which the axis turn makes +x), then kept.
    EXPECT_EQ(g.vmesh(0)->vertices[0].norm, vec3(1, 0, 0));
    EXPECT_EQ(g.vmesh(1)->vertices[2].norm, vec3(1, 0, 0));
    EXPECT_EQ(g.vmesh(2)->vertices[0].norm, vec3(0, 0, 0));

    // A long name is cut; a line over 511 characters reads as pieces.
    std::string longname(300, 'n');
    std::string text = std::string(SQUARE) + "g " + longname + "\n#" + std::string(510, ' ') + "v 7 8 9\nf -1 1 2\n";
    vertmodel::vertmeshgroup cut;
    ASSERT_TRUE(read(cut, text));
    EXPECT_EQ(std::string(cut.meshes[0]->name), longname.substr(0, 259));
    EXPECT_EQ(cut.vmesh(0)->vertices[0].pos, vec3(9, -7, 8));
}

// Smoothing at most 1 shares normals across corners at one position whose
// faces lie within the limit; above 1 each corner keeps its own faces'.
TEST(objread, smoothing)
{
    // Two faces at a right angle along the edge x = 1, each with its own
    // corners there (different texture coordinates).
    const char *text = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 1 0 1\nvt 0 0\nvt 1 1\n"
                       "f 1/1 2/1 3/1\nf 2/2 4/2 3/2\n";
    struct smoothcase
    {
        double smooth;
        bool shared;
    };
    for(smoothcase c : { smoothcase{ 2, false }, smoothcase{ 0.5, false }, smoothcase{ -0.5, true }, smoothcase{ 1, false } })
    {
        SCOPED_TRACE(c.smooth);
        vertmodel::vertmeshgroup g;
        ASSERT_TRUE(read(g, text, c.smooth));
        vertmodel::vertmesh &m = *g.vmesh(0);
        ASSERT_EQ(m.vertexcount, 6);
        // Vertex 1 and vertex 3 are both file position 2.
        EXPECT_EQ(m.vertices[1].pos, m.vertices[3].pos);
        EXPECT_EQ(m.vertices[1].norm == m.vertices[3].norm, c.shared);
        EXPECT_NEAR(m.vertices[1].norm.magnitude(), 1, 1e-5f);
    }
}

TEST(objread, filenames)
{
    tempworkdir work;
    const char *text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    for(const char *name : { "x.obj", "x.OBJ", ".obj", "x.ob", "x.objx", "obj" })
    {
        FILE *f = fopen(name, "w");
        ASSERT_TRUE(f);
        fputs(text, f);
        fclose(f);
    }
    struct namecase
    {
        const char *name;
        bool read;
    };
    FILE *empty = fopen("empty.obj", "w");
    ASSERT_TRUE(empty);
    fclose(empty);
    const namecase cases[] = { { "x.obj", true },      { "x.OBJ", true },  { ".obj", true },
                               { "x.ob", false },      { "x.objx", false }, { "obj", false },
                               { "missing.obj", false }, { "empty.obj", true } };
    for(const namecase &c : cases)
    {
        SCOPED_TRACE(c.name);
        clearconsole();
        vertmodel::vertmeshgroup g;
        EXPECT_EQ(readobj(g, c.name, 2), c.read);
        EXPECT_EQ(numconsolelines(), 0);
        if(c.read)
        {
            EXPECT_EQ(g.meshes.length(), strcmp(c.name, "empty.obj") ? 1 : 0);
        }
    }
}

// 65536 vertices in one mesh are the most 16-bit indices reach; one more
// refuses the file.
TEST(objread, toomanyvertices)
{
    for(int extra : { 0, 1 })
    {
        SCOPED_TRACE(extra);
        int count = 65536 + extra;
        std::string text;
        text.reserve(size_t(count) * 24);
        for(int i = 0; i < count; i++) text += "v " + std::to_string(i) + " 0 0\n";
        for(int i = 1; i <= count; i += 3)
            text += "f " + std::to_string(i) + " " + std::to_string(std::min(i + 1, count)) + " " +
                    std::to_string(std::min(i + 2, count)) + "\n";
        clearconsole();
        vertmodel::vertmeshgroup g;
        EXPECT_EQ(read(g, text), !extra);
        EXPECT_EQ(lastline(), extra ? "obj: too many vertices in test.obj" : "");
    }
}
