// The OBJ and MTL texts of the mesh export, and the files it refuses or
// cannot write.
#include "engine/render/render.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace
{
// Each test writes into a fresh folder set as the user folder, and collects its mesh between
// beginobjmesh and endobjmesh: corners go in by threes, writeobjmesh writes the texts and file()
// reads them back.
struct objexport : ::testing::Test
{
    std::string home;

    void SetUp() override
    {
        // mkdtemp fills in the six X in place, so the template must be a writable array.
        char tmpl[] = "/tmp/qmobjXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home = tmpl;
        ASSERT_TRUE(setuserdir(home.c_str()));
        clearconsole();
        beginobjmesh();
    }
    void TearDown() override
    {
        endobjmesh();
        clearsearchdirs();
        std::string cmd = "rm -rf '" + home + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    std::string file(const std::string &name)
    {
        std::ifstream f(home + "/" + name);
        // Tells a file that is absent from one that is empty.
        if(!f) return "<missing>";
        std::stringstream text;
        text << f.rdbuf();
        return text.str();
    }
    bool exists(const std::string &name)
    {
        struct stat st;
        return !stat((home + "/" + name).c_str(), &st);
    }
    std::string console()
    {
        std::string out;
        for(int i = numconsolelines() - 1; i >= 0; i--) out += std::string(getconsoleline(i).text) + "\n";
        return out;
    }
    void triangle(int vslot, vec3 a, vec3 b, vec3 c, float u = 0, float v = 0)
    {
        addobjcorner(vslot, a, u, v);
        addobjcorner(vslot, b, u, v);
        addobjcorner(vslot, c, u, v);
    }
};
} // namespace

TEST_F(objexport, EmptyWorldWritesHeadersOnly)
{
    ASSERT_TRUE(writeobjmesh("empty"));
    // The separating blank lines stay even when the lists between them are empty.
    EXPECT_EQ(file("empty.obj"), "# obj file of Vexa 2 level\n\nmtllib empty.mtl\n\n\n\n");
    EXPECT_EQ(file("empty.mtl"), "# mtl file of Vexa 2 level\n\n");
}

TEST_F(objexport, CentresTheFootprintAndTurnsZUp)
{
    // Bounds x 0..20, y 0..40, lowest z 5: (10, 20, 5) is the origin of the
    // export, (10.5, 20, 5) lies half a unit along the third axis.
    triangle(3, vec3(0, 0, 5), vec3(20, 40, 5), vec3(10, 20, 5));
    triangle(3, vec3(10.5f, 20, 5), vec3(0, 0, 9), vec3(20, 40, 5));
    ASSERT_TRUE(writeobjmesh("maps/centre"));
    std::string obj = file("maps/centre.obj");
    EXPECT_NE(obj.find("mtllib maps/centre.mtl\n"), std::string::npos);
    // A point (x, y, z) becomes (20 - y, z - 5, x - 10): (0, 0, 9) gives 20 4 -10. The sixth
    // corner repeats the second, so five positions are written. Whole numbers go out bare, the
    // half as 0.500.
    EXPECT_NE(obj.find("\nv 20 0 -10\nv -20 0 10\nv 0 0 0\nv 0 0 0.500\nv 20 4 -10\n\n"), std::string::npos) << obj;
}

TEST_F(objexport, SharesPositionsReversesCornersAndSortsMaterials)
{
    triangle(7, vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0), 0.25f, 0.5f);
    // The same corner with other texture coordinates: one "v", two "vt".
    addobjcorner(3, vec3(0, 0, 0), 0.75f, 0);
    addobjcorner(3, vec3(1, 0, 0), 0.25f, 0.5f);
    addobjcorner(3, vec3(0, 1, 0), 0.25f, 0.5f);
    ASSERT_TRUE(writeobjmesh("mesh"));
    std::string obj = file("mesh.obj");
    size_t v = 0, vt = 0;
    // The space after the v keeps the vt lines out of this count.
    for(size_t p = obj.find("\nv "); p != std::string::npos; p = obj.find("\nv ", p + 1)) v++;
    for(size_t p = obj.find("\nvt "); p != std::string::npos; p = obj.find("\nvt ", p + 1)) vt++;
    EXPECT_EQ(v, 3u);
    EXPECT_EQ(vt, 2u);
    // The second coordinate is flipped to 1 - v: 0 becomes 1, while 0.5 stays as it is.
    EXPECT_NE(obj.find("vt 0.250000 0.500000\nvt 0.750000 1.000000\n"), std::string::npos) << obj;
    // Ascending variants; corners third, second, first.
    std::string groups = obj.substr(obj.find("g slot"));
    // Indices count from 1 and are shared by both groups. The corners of slot 3 came in as 1/2,
    // 2/1, 3/1 and go out backwards; its triangle was added last yet stands first.
    EXPECT_EQ(groups, "g slot3\nusemtl slot3\n\nf 3/1 2/1 1/2\n\ng slot7\nusemtl slot7\n\nf 3/1 2/1 1/1\n\n");
    EXPECT_EQ(file("mesh.mtl"), "# mtl file of Vexa 2 level\n\nnewmtl slot3\nmap_Kd packages/textures/notexture.png\n\n"
                                "newmtl slot7\nmap_Kd packages/textures/notexture.png\n\n");
}

TEST_F(objexport, RefusedOrFailedObjWritesNoMaterials)
{
    triangle(1, vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0));
    for(const char *name : { "../outside", "/tmp/absolute" })
    {
        // Without this, the message for the first name would satisfy the check for the second.
        clearconsole();
        EXPECT_FALSE(writeobjmesh(name)) << name;
        EXPECT_NE(console().find("could not write to"), std::string::npos) << name << ": " << console();
    }
    EXPECT_FALSE(exists("../outside.mtl"));
    // A folder where the file should go: the open or the rename fails.
    ASSERT_EQ(mkdir((home + "/blocked.obj").c_str(), 0755), 0);
    clearconsole();
    EXPECT_FALSE(writeobjmesh("blocked"));
    EXPECT_NE(console().find("could not write to blocked.obj"), std::string::npos) << console();
    // Nothing stands in the way of this name, so its absence shows that the materials are skipped
    // once the OBJ has failed.
    EXPECT_FALSE(exists("blocked.mtl"));
}
