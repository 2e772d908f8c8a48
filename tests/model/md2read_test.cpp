// The MD2 reader and model: meshes from strips and fans, vertices joined by
// texture coordinates and file vertex, the frame's scale and translation
// with the mirrored y, the normal table, damaged files, the built-in
// animation table and the folder fallback of the load.
#include "engine/model/modelimpl.h"
#include "engine/model/vertmodel.h"
#include "engine/light/light.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "tests/model/md2writer.h"
#include "tests/model/modelfolders.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace
{
std::string lastline() { return numconsolelines() ? getconsoleline(0).text : ""; }

// One frame of n vertices, vertex i at (i, 2i, 3i) with normal index 5 (up).
md2frame lineframe(int n)
{
    md2frame f;
    for(int i = 0; i < n; i++) f.verts.push_back({ uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), 5 });
    return f;
}

// Corners over the file vertices, each with texture coordinates of its own.
std::vector<md2corner> corners(const std::vector<int> &verts)
{
    std::vector<md2corner> c;
    for(int v : verts) c.push_back({ float(v) / 8, 0.5f, v });
    return c;
}

bool read(vertmodel::vertmeshgroup &g, const std::string &data)
{
    return readmd2data(g, "test.md2", reinterpret_cast<const uchar *>(data.data()), data.size());
}

std::vector<std::vector<int>> triangles(const vertmodel::vertmesh &m)
{
    std::vector<std::vector<int>> out;
    for(const meshtri &t : m.triangles) out.push_back({ t.vert[0], t.vert[1], t.vert[2] });
    return out;
}

// A file of five vertices and one strip over them, as the damage tests start from.
md2file stripfile()
{
    md2file f;
    f.frames.push_back(lineframe(5));
    f.command(corners({ 0, 1, 2, 3, 4 }));
    f.end();
    return f;
}
}

TEST(md2read, stripsandfans)
{
    struct shapecase
    {
        bool fan;
        std::vector<std::vector<int>> tris;
    };
    const shapecase cases[] = {
        { false, { { 0, 1, 2 }, { 1, 3, 2 }, { 2, 3, 4 } } },
        { true, { { 0, 1, 2 }, { 0, 2, 3 }, { 0, 3, 4 } } },
    };
    for(const shapecase &c : cases)
    {
        SCOPED_TRACE(c.fan ? "fan" : "strip");
        md2file f;
        f.frames.push_back(lineframe(5));
        f.command(corners({ 0, 1, 2, 3, 4 }), c.fan);
        f.end();
        vertmodel::vertmeshgroup g;
        ASSERT_TRUE(read(g, f.write()));
        ASSERT_EQ(g.meshes.count, 1);
        vertmodel::vertmesh &m = *g.vmesh(0);
        EXPECT_EQ(m.name, nullptr);
        EXPECT_EQ(m.vertexcount, 5);
        EXPECT_EQ(m.trianglecount, 3);
        EXPECT_EQ(triangles(m), c.tris);
        // Texture coordinates as stored.
        EXPECT_EQ(m.texcoords[3].u, 3.0f / 8);
        EXPECT_EQ(m.texcoords[3].v, 0.5f);
    }
    // Fewer than three corners make no triangle; a list cut before its 0
    // ends at its last word.
    md2file f;
    f.frames.push_back(lineframe(5));
    f.command(corners({ 0, 1 }), true);
    f.command(corners({ 2, 3, 4 }));
    vertmodel::vertmeshgroup g;
    ASSERT_TRUE(read(g, f.write()));
    EXPECT_EQ(triangles(*g.vmesh(0)), (std::vector<std::vector<int>>{ { 2, 3, 4 } }));
}

// One file vertex with two texture coordinates is two mesh vertices at the
// same place in every frame; the same corner again is the same vertex.
TEST(md2read, sharedpositions)
{
    md2file f;
    for(int fr = 0; fr < 2; fr++)
    {
        md2frame frame = lineframe(3);
        frame.translate[0] = float(10 * fr);
        f.frames.push_back(frame);
    }
    f.command({ { 0, 0, 0 }, { 1, 0, 1 }, { 0, 1, 2 } });
    f.command({ { 0.5f, 0.5f, 1 }, { 0, 0, 0 }, { 0, 1, 2 } }, true);
    f.end();
    vertmodel::vertmeshgroup g;
    ASSERT_TRUE(read(g, f.write()));
    vertmodel::vertmesh &m = *g.vmesh(0);
    EXPECT_EQ(g.frames, 2);
    ASSERT_EQ(m.vertexcount, 4);
    ASSERT_EQ(m.vertices.count, 8);
    EXPECT_EQ(triangles(m), (std::vector<std::vector<int>>{ { 0, 1, 2 }, { 3, 0, 2 } }));
    for(int fr = 0; fr < 2; fr++)
    {
        EXPECT_EQ(m.vertices[fr * 4 + 1].pos, m.vertices[fr * 4 + 3].pos);
        EXPECT_EQ(m.vertices[fr * 4 + 1].pos, vec3(float(1 + 10 * fr), -2, 3));
    }
    EXPECT_EQ(m.texcoords[3].u, 0.5f);
    EXPECT_EQ(m.texcoords[1].u, 1.0f);
}

TEST(md2read, positionsandnormals)
{
    md2file f;
    md2frame frame;
    for(float &s : frame.scale) s = 0.5f;
    frame.translate[0] = 1;
    frame.translate[1] = 2;
    frame.translate[2] = 3;
    frame.verts = { { 10, 20, 30, 6 }, { 0, 0, 0, 161 }, { 255, 255, 255, 0 } };
    f.frames.push_back(frame);
    f.command(corners({ 0, 1, 2 }));
    f.end();
    vertmodel::vertmeshgroup g;
    ASSERT_TRUE(read(g, f.write()));
    vertmodel::vertmesh &m = *g.vmesh(0);
    EXPECT_EQ(m.vertices[0].pos, vec3(6, -12, 18));
    EXPECT_EQ(m.vertices[1].pos, vec3(1, -2, 3));
    EXPECT_EQ(m.vertices[2].pos, vec3(128.5f, -129.5f, 130.5f));
    // The normals are the table's, mirrored in y like the positions.
    for(int i = 0; i < 3; i++)
    {
        vec3 e = md2normal(f.frames[0].verts[i].normal);
        EXPECT_EQ(m.vertices[i].norm, vec3(e.x, -e.y, e.z)) << i;
    }
    EXPECT_GT(m.vertices[0].norm.z, 0.5f);
    EXPECT_LT(m.vertices[0].norm.y, -0.8f);
}

TEST(md2read, normaltable)
{
    std::set<std::tuple<float, float, float>> seen;
    for(int i = 0; i < 162; i++)
    {
        vec3 n = md2normal(i);
        EXPECT_NEAR(n.magnitude(), 1.0f, 1e-5f) << i;
        seen.insert(std::make_tuple(n.x, n.y, n.z));
    }
    EXPECT_EQ(seen.size(), 162u);
}

// Every damage refuses the file with the message; another format's file is
// refused without one.
TEST(md2read, damaged)
{
    struct damagecase
    {
        const char *what;
        size_t offset;                   // into the header, or past it with patchword
        int32_t value;
        bool silent;
    };
    md2file base = stripfile();
    std::string good = base.write();
    const size_t cmds = good.size() - 4 * base.cmds.size();
    const size_t frameverts = 68 + 40;
    const damagecase cases[] = {
        { "magic", 0, 0x32504449 + 1, true },
        { "version", 4, 7, true },
        { "commands past the end", MD2NUMCMDS, 18, false },
        { "negative command count", MD2NUMCMDS, -1, false },
        { "command offset past the end", MD2OFSCMDS, int32_t(good.size()), false },
        { "negative command offset", MD2OFSCMDS, -4, false },
        { "no frames", MD2NUMFRAMES, 0, false },
        { "frames past the end", MD2NUMFRAMES, 3, false },
        { "frame count huge", MD2NUMFRAMES, 0x7FFFFFFF, false },
        { "frame size too small", MD2FRAMESIZE, 40 + 4 * 4, false },
        { "negative vertices", MD2NUMVERTS, -1, false },
        { "vertices past the frame", MD2NUMVERTS, 6, false },
        { "frame offset past the end", MD2OFSFRAMES, int32_t(good.size()) - 40, false },
        { "vertex index at the count", cmds + 4 * 3, 5, false },
        { "negative vertex index", cmds + 4 * 3, -1, false },
        { "strip longer than the list", cmds, 6, false },
        { "fan longer than the list", cmds, -6, false },
        { "most negative count", cmds, int32_t(0x80000000), false },
        { "normal index past the table", frameverts + 4 * 2, int32_t(2 | 4 << 8 | 6 << 16 | 162u << 24), false },
    };
    for(const damagecase &c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string data = good;
        patchint(data, c.offset, c.value);
        clearconsole();
        vertmodel::vertmeshgroup g;
        EXPECT_FALSE(read(g, data));
        EXPECT_EQ(lastline(), c.silent ? "" : "md2: corrupted file test.md2");
    }
    for(size_t cut : { size_t(4), size_t(40), cmds + 8 })
    {
        SCOPED_TRACE(cut);
        clearconsole();
        vertmodel::vertmeshgroup g;
        EXPECT_FALSE(read(g, good.substr(0, cut)));
        EXPECT_EQ(lastline(), cut < 8 ? "" : "md2: corrupted file test.md2");
    }
    vertmodel::vertmeshgroup g;
    EXPECT_TRUE(read(g, good));
}

TEST(md2read, builtinanims)
{
    struct animcase
    {
        int anim;
        uint seed;
        float maxspeed;                  // -1: no body
        int frame, range;
        float speed;
    };
    const animcase cases[] = {
        { 35, 0, -1, 0, 1, 100 },        // beyond the table
        { 35 | ANIM_LOOP, 7, 50, 0, 1, 100 },
        { 1, 4, -1, 184, 6, 100 },       // dying picks its run by the seed
        { 1, 0, -1, 190, 8, 100 },
        { 1, 5, -1, 178, 6, 100 },
        { 0, 0, -1, 197, 1, 100 },       // dead picks one frame
        { 0, 1, -1, 189, 1, 100 },
        { 0, 2, -1, 183, 1, 100 },
        { 0, 0xFFFFFFFF, -1, 197, 1, 100 },
        { 2, 3, -1, 0, 40, 100 },
        { 3, 0, 50, 40, 6, 110 },        // walking keeps pace with the body
        { 6 | ANIM_LOOP, 0, 110, 40, 6, 50 },
        { 24, 0, 55, 40, 6, 100 },
        { 4, 0, 0, 40, 6, 100 },         // no pace to keep: the default speed
        { 5, 0, -20, 40, 6, 100 },
        { 24, 0, -1, 40, 6, 100 },
        { 22, 0, 50, 67, 1, 100 },
        { 31, 0, -1, 7, 18, 100 },
        { 30, 0, -1, 6, 1, 100 },
    };
    md2::md2part p;
    for(const animcase &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.anim << " seed " << c.seed << " speed " << c.maxspeed);
        physbody body;
        body.maxspeed = c.maxspeed;
        animchoice choice;
        choice.speed = 100;
        p.fallbackanim(choice, c.anim, c.seed, c.maxspeed == -1 ? nullptr : &body);
        EXPECT_EQ(choice.frame, c.frame);
        EXPECT_EQ(choice.range, c.range);
        EXPECT_EQ(choice.speed, c.speed);
    }
}

struct md2load : modelfolders
{
};

// The model's own file, else its parent folder's, shared; its own script,
// else the parent's; the skin of the folder or its parent.
TEST_F(md2load, folders)
{
    md2file f = stripfile();
    f.frames.push_back(lineframe(5));
    writefile("packages/models/banner/tris.md2", f.write());
    writefile("packages/models/banner/md2.cfg", "md2pitch 0.5 10 0 0; md2anim idle 1 1");
    writefile("packages/models/banner/red/md2.cfg", "md2pitch -1 0 0 0");
    addtexture("packages/models/banner/skin.png");
    md2 *plain = static_cast<md2 *>(modelbyname("banner"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->type(), MDL_MD2);
    ASSERT_EQ(plain->parts.count, 1);
    animmodel::part *p = plain->parts[0];
    EXPECT_TRUE(dynamic_cast<md2::md2part *>(p));
    EXPECT_STREQ(p->meshes->name, "packages/models/banner/tris.md2");
    EXPECT_EQ(p->meshes->framecount(), 2);
    EXPECT_EQ(p->pitchmin, -170);
    EXPECT_EQ(p->pitchmax, 190);
    ASSERT_TRUE(p->anims[0]);
    growarray<int> idle;
    matchanims("idle", idle);
    ASSERT_EQ(idle.count, 1);
    EXPECT_EQ(p->anims[0][idle[0]].count, 1);
    EXPECT_EQ(plain->scale, 0.25f);
    EXPECT_EQ(md2::loading, nullptr);

    for(const char *child : { "banner/red", "banner/blue" })
    {
        SCOPED_TRACE(child);
        md2 *m = static_cast<md2 *>(modelbyname(child));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->parts[0]->meshes, p->meshes);
        EXPECT_STREQ(m->parts[0]->skins[0].tex->name, "packages/models/banner/skin.png");
    }
    EXPECT_EQ(p->meshes->sharecount, 3);
    // The red one has a script of its own; the blue one runs its parent's.
    EXPECT_EQ(static_cast<md2 *>(registeredmodel("banner/red"))->parts[0]->pitchmax, 360.0f);
    EXPECT_EQ(static_cast<md2 *>(registeredmodel("banner/blue"))->parts[0]->pitchmax, 190.0f);
}

// A file of another format is passed over without a word (the next format
// may read the folder); a damaged one says so.
TEST_F(md2load, refusals)
{
    md2file f = stripfile();
    f.version = 9;
    writefile("packages/models/other/tris.md2", f.write());
    clearconsole();
    EXPECT_EQ(modelbyname("other"), nullptr);
    EXPECT_EQ(numconsolelines(), 0);
    std::string data = stripfile().write();
    patchint(data, MD2NUMFRAMES, 3);
    writefile("packages/models/broken/tris.md2", data);
    EXPECT_EQ(modelbyname("broken"), nullptr);
    EXPECT_EQ(lastline(), "md2: corrupted file packages/models/broken/tris.md2");
}
