// Face vertices of built worlds: texture coordinates from the vslot, the
// sky slot, lightmap coordinates, the vertex layouts; and boundary sky faces.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/geometry/geometryimpl.h"
#include "engine/shader/shader.h"
#include "engine/light/light.h"
#include "engine/world/world.h"
#include "engine/effects/effects.h"
#include "worldbuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Builds small worlds from text, turns their faces into vertices in the shared collector vc, and
// checks positions, coordinates, masks and counts. For textured faces worldbuilt makes the nodes,
// generate fills vc, and verticesof reads back what was filed under a key from keyof. Boundary sky
// takes two steps instead: collectskyfaces gathers rectangles per side, then addskyquads turns
// them into quads. vc keeps its contents between calls, so a fresh case starts with
// resetcollection. SetUp and TearDown bring the globals that steer the result, such as shadowdir,
// nolights and renderpath, to a known state around each test.
struct facegeometry : ::testing::Test
{
    gltexture tex;
    gltexture *savednotexture = nullptr;
    void SetUp() override
    {
        // Slots without textures of their own take the not-found texture's size.
        tex.xs = tex.ys = 256;
        savednotexture = notexture;
        // This points at a member of the fixture, which is gone after the test, so TearDown has to
        // put the saved pointer back.
        notexture = &tex;
        resetcollection(vc);
        tjoints.clear();
        // Without a shadow direction a face's triangles land in list 0, which the floor test
        // counts on; skyslotfaces sets a direction to fill list 1.
        shadowdir = vec3(0, 0, 0);
        nolights = 0;
        renderpath = RENDER_GLSL;
    }
    void TearDown() override
    {
        notexture = savednotexture;
        resetcollection(vc);
        lightmaps.deletecontents();
        lightmaptextures.clear();
        shadowdir = vec3(0, 0, 0);
        nolights = 0;
        renderpath = RENDER_FIXED;
        newworld(10);
    }
};

// The vertices that key's triangles use.
std::vector<collectvertex> verticesof(const sortkey &key)
{
    std::vector<collectvertex> out;
    // Marks by vertex index, so a corner shared by two triangles counts once: a quad's six indices
    // give four vertices. Both lists are walked, so a caller need not know which way the face lies
    // to the shadow. The result is in order of first use, not in corner order.
    std::vector<bool> seen(vc.vertices.length());
    for(int list = 0; list < 2; list++)
        for(ushort i : findsortval(vc, key).tris[list])
            if(!seen[i]) { seen[i] = true; out.push_back(vc.vertices[i]); }
    return out;
}

sortkey keyof(int texture, int lmid = 0)
{
    // The remaining fields are fixed to the plain case, top layer and no alpha. The lightmap field
    // holds the page's texture number and not the surface's lightmap id: lightmapcoordinates
    // stores id 6 but looks under 7.
    sortkey k = { ushort(texture), ushort(lmid), 0, 3, LAYER_TOP, ALPHA_NONE };
    return k;
}

void generate(int x, int y, int z, int size)
{
    gennodevertices(vc, worldnode(x, y, z, size), x, y, z, size);
}
}

TEST_F(facegeometry, floorandwallcoordinates)
{
    // A floor: the top of a solid node under air, textured with vslot 2.
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 solid tex 5 2 vis 0x80"));
    generate(0, 0, 0, 64);
    std::vector<collectvertex> floor = verticesof(keyof(2));
    ASSERT_EQ(floor.size(), 4u);
    for(const collectvertex &v : floor)
    {
        EXPECT_EQ(v.pos.z, 64);
        // Eight texels to a world unit: the far edge at x = 64 gives 64 * 8 / 256 = 2, so the
        // texture repeats twice across the node.
        EXPECT_FLOAT_EQ(v.u, v.pos.x * 8 / 256);
        EXPECT_FLOAT_EQ(v.v, v.pos.y * 8 / 256);
        // Normal components are bytes centred on 128: 0 becomes 128 and 1 becomes 255, so (0, 0,
        // 1) has 255 in its third byte.
        EXPECT_EQ(v.norm[0], 128);
        EXPECT_EQ(v.norm[2], 255);
        EXPECT_EQ(v.tangent[0], 255);
        EXPECT_EQ(v.bitangent, 255);
        EXPECT_EQ(v.lmu, 0);
    }
    // Two triangles over the four shared vertices.
    EXPECT_EQ(findsortval(vc, keyof(2)).tris[0].length(), 6);

    // A wall looking along -x: the side of a solid node beside air.
    resetcollection(vc);
    ASSERT_TRUE(worldbuilt("world 10; node 64 0 0 64 solid tex 0 3 vis 0x80"));
    generate(64, 0, 0, 64);
    std::vector<collectvertex> wall = verticesof(keyof(3));
    ASSERT_EQ(wall.size(), 4u);
    for(const collectvertex &v : wall)
    {
        EXPECT_EQ(v.pos.x, 64);
        EXPECT_FLOAT_EQ(v.u, v.pos.y * 8 / 256);
        // On a wall v runs against z, so the texture's top edge is up: z = 64 gives v = -2.
        EXPECT_FLOAT_EQ(v.v, -v.pos.z * 8 / 256);
    }
    // With bit 7 clear only the faces of the low six bits are drawn; below 64 none.
    int all = vc.vertices.length();
    // Four vertices belong to the wall; the surplus shows that other faces of the node were
    // collected too.
    EXPECT_GT(all, 4);
    resetcollection(vc);
    // Without a "world" part the text changes the node already there, so its solidity and slots
    // stay. 0x41 is bit 6 plus bit 0, and bit 0 is the -x face, hence four vertices at x = 64.
    ASSERT_TRUE(worldbuilt("node 64 0 0 64 vis 0x41"));
    generate(64, 0, 0, 64);
    EXPECT_EQ(vc.vertices.length(), 4);
    for(const collectvertex &v : vc.vertices) EXPECT_EQ(v.pos.x, 64);
    resetcollection(vc);
    // 0x30 names faces 4 and 5, but it is 48 and so below 64: nothing is drawn.
    ASSERT_TRUE(worldbuilt("node 64 0 0 64 vis 0x30"));
    generate(64, 0, 0, 64);
    EXPECT_EQ(vc.vertices.length(), 0);
}

TEST_F(facegeometry, rotationandoffset)
{
    vslot vs;
    vs.scale = 2;
    vec4 u, v;
    struct { int rotation, ox, oy; vec3 p; float u, v; } rows[] = {
        // k = 8 / scale = 4; the floor (axis 2) of a 256 x 256 texture.
        { 0, 0, 0, vec3(10, 20, 30), 10 * 4 / 256.0f, 20 * 4 / 256.0f },
        { 1, 0, 0, vec3(10, 20, 30), 20 * 4 / 256.0f, -10 * 4 / 256.0f },
        { 0, 16, 32, vec3(10, 20, 30), (10 * 4 - 16) / 256.0f, (20 * 4 - 32) / 256.0f },
        { 1, 16, 32, vec3(10, 20, 30), (20 * 4 - 32) / 256.0f, (-10 * 4 + 16) / 256.0f },
        { 2, 0, 0, vec3(10, 20, 30), -10 * 4 / 256.0f, -20 * 4 / 256.0f },
        { 4, 0, 0, vec3(10, 20, 30), -10 * 4 / 256.0f, 20 * 4 / 256.0f },
        { 5, 0, 0, vec3(10, 20, 30), 10 * 4 / 256.0f, -20 * 4 / 256.0f },
    };
    for(auto &r : rows)
    {
        vs.rotation = r.rotation;
        vs.offsetx = r.ox;
        vs.offsety = r.oy;
        // Each plane yields a coordinate as its distance to the point. Rotation 1 makes u follow y
        // and v follow -x, and the offsets move with their axes: with offsets 16 and 32, u = (80 -
        // 32) / 256 and v = (-40 + 16) / 256. The point's z of 30 plays no part on a floor.
        calctexplanes(vs, 2, u, v);
        EXPECT_FLOAT_EQ(u.dist(r.p), r.u) << r.rotation << " " << r.ox;
        EXPECT_FLOAT_EQ(v.dist(r.p), r.v) << r.rotation << " " << r.ox;
    }
}

TEST_F(facegeometry, skyslotfaces)
{
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 solid texall 0 tex 5 0 vis 0x80"));
    shadowdir = vec3(0.3f, 0.2f, 1);
    // The box starts inside out, so the first vertex counted would replace these values; finding
    // 1e9 afterwards proves that none was.
    vc.shadowmin = vec3(1e9f, 1e9f, 1e9f);
    vc.shadowmax = vec3(-1e9f, -1e9f, -1e9f);
    generate(0, 0, 0, 64);
    EXPECT_GT(vc.explicitskyindices.length(), 0);
    EXPECT_EQ(vc.skyindexcount, vc.explicitskyindices.length());
    EXPECT_EQ(vc.indexcount, 0);
    EXPECT_EQ(vc.shadowmin.x, 1e9f); // sky faces never face the shadow
    EXPECT_EQ(vc.skyclipz, 0);       // the walls reach down to 0
    // Every face shown (+x, +y, +z) leaves its own direction out of the mask.
    EXPECT_EQ(vc.skysidemask, 0x3F);

    resetcollection(vc);
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 solid tex 5 0 vis 0x80"));
    ASSERT_TRUE(worldbuilt("node 0 0 0 64 vis 0xA0"));
    generate(0, 0, 0, 64);
    EXPECT_EQ(vc.skyclipz, 64);
    // Only the top is sky here, so its own bit 5 (0x20) is missing: 0x3F - 0x20 = 0x1F. Above,
    // three faces each left out a different bit, and their masks combined to the full 0x3F.
    EXPECT_EQ(vc.skysidemask, 0x1F);

    // A textured floor facing the shadow direction goes to list 1 and widens the shadow box.
    resetcollection(vc);
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 solid tex 5 2 vis 0x60"));
    vc.shadowmin = vec3(1e9f, 1e9f, 1e9f);
    vc.shadowmax = vec3(-1e9f, -1e9f, -1e9f);
    generate(0, 0, 0, 64);
    EXPECT_EQ(findsortval(vc, keyof(2)).tris[1].length(), 6);
    // Only the top face is drawn, so the box is flat, with z = 64 at both ends.
    EXPECT_EQ(vc.shadowmin, vec3(0, 0, 64));
    EXPECT_EQ(vc.shadowmax, vec3(64, 64, 64));
    // Reversing the direction turns the same floor away from it, and its six indices move from
    // list 1 to list 0.
    shadowdir = vec3(0, 0, -1);
    resetcollection(vc);
    generate(0, 0, 0, 64);
    EXPECT_EQ(findsortval(vc, keyof(2)).tris[0].length(), 6);
    EXPECT_EQ(findsortval(vc, keyof(2)).tris[1].length(), 0);
}

TEST_F(facegeometry, lightmapcoordinates)
{
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 solid tex 5 2 vis 0xA0"));
    cube &c = worldnode(0, 0, 0, 64);
    // The floor with stored vertices and lightmap 6 (the first page).
    ivec3 corners[4];
    facecorners(c, 5, corners);
    facevert verts[4];
    for(int k = 0; k < 4; k++)
    {
        // Corners count in steps of 8 world units and stored positions in eighths of a unit, hence
        // the factor 64: corner 8 is stored as 512 and comes back as position 64.
        verts[k].x = ushort(corners[k].x * 64);
        verts[k].y = ushort(corners[k].y * 64);
        verts[k].z = ushort(corners[k].z * 64);
        // Stored lightmap coordinates have 128 steps to a texel, so corner k sits at texel (10k,
        // 20k) of the page.
        verts[k].u = ushort(128 * (k * 10));
        verts[k].v = ushort(128 * (k * 20));
        verts[k].normal = packnormal(vec3(0, 0, 1));
    }
    facesurface surf = makesurface(SURFACE_DEFAULT);
    surf.lmid[0] = 6;
    surf.vertinfo |= 4;   // the record carries its vertex count
    setsurface(c, 5, surf, verts, 4);
    lightmappage *page = new lightmappage;
    page->tex = 7;
    page->offsetx = 3;
    page->offsety = 5;
    lightmaps.add(page);
    lightmaptextures.setsize(8);
    // Width and height differ, as do the two offsets, so swapping u and v anywhere would show in
    // the results.
    lightmaptextures[7].w = 512;
    lightmaptextures[7].h = 1024;

    generate(0, 0, 0, 64);
    std::vector<collectvertex> lit = verticesof(keyof(2, 7));
    ASSERT_EQ(lit.size(), 4u);
    for(const collectvertex &v : lit)
    {
        // Vertices arrive in triangle order, so the corner is found again by its position; k = 4
        // would mean that no corner matched.
        int k = 0;
        while(k < 4 && vec3(corners[k]) * 8.0f != v.pos) k++;
        ASSERT_LT(k, 4);
        // The page offset and half a texel are added before scaling to 32767. For k = 1, u is (3 +
        // 10 + 0.5) * 32767 / 512 = 863.97, rounded up to 864.
        EXPECT_EQ(v.lmu, int(ceil((3 + k * 10 + 0.5) * 32767 / 512)));
        EXPECT_EQ(v.lmv, int(ceil((5 + k * 20 + 0.5) * 32767 / 1024)));
        EXPECT_EQ(v.norm[2], 255); // the stored normal, encoded
        EXPECT_EQ(v.tangent[0], 255);
    }

    // Without lights: lightmap id 0 and no coordinates.
    resetcollection(vc);
    nolights = 1;
    generate(0, 0, 0, 64);
    std::vector<collectvertex> unlit = verticesof(keyof(2, 0));
    ASSERT_EQ(unlit.size(), 4u);
    for(const collectvertex &v : unlit) EXPECT_EQ(v.lmu | v.lmv, 0);
    EXPECT_EQ(verticesof(keyof(2, 7)).size(), 0u);

    // A directional page needs its partner.
    resetcollection(vc);
    nolights = 0;
    page->type = LM_DIRECT;
    generate(0, 0, 0, 64);
    // Alone, the directional page is not used and the face falls back to lightmap 0. Once a page
    // of type LM_DIRECT2 follows it in the list, the face is filed under texture 7 again.
    EXPECT_EQ(verticesof(keyof(2, 0)).size(), 4u);
    lightmappage *second = new lightmappage;
    second->type = LM_DIRECT2;
    lightmaps.add(second);
    resetcollection(vc);
    generate(0, 0, 0, 64);
    EXPECT_EQ(verticesof(keyof(2, 7)).size(), 4u);
}

TEST_F(facegeometry, vertexlayouts)
{
    collectvertex v = {};
    v.pos = vec3(1, 2, 3);
    v.norm[0] = 0; v.norm[1] = 128; v.norm[2] = 255;
    v.u = 0.5f;
    v.v = -2;
    v.lmu = 32767;
    v.lmv = 100;
    v.tangent[0] = 255; v.tangent[1] = 127; v.tangent[2] = 1;
    v.bitangent = 0;
    uchar shaderbytes[32], fixedbytes[32];
    // The render path selects the layout. Both take 32 bytes and agree on the first 24 (position,
    // normal, texture coordinates); only the last 8 differ.
    renderpath = RENDER_GLSL;
    storeworldvertices(&v, 1, shaderbytes);
    renderpath = RENDER_FIXED;
    storeworldvertices(&v, 1, fixedbytes);

    uchar expectshader[32], expectfixed[32];
    float head[3] = { 1, 2, 3 }, tc[2] = { 0.5f, -2 };
    for(uchar *e : { expectshader, expectfixed })
    {
        memcpy(e, head, 12);
        // The normal is shifted from unsigned to signed bytes by taking off 128: 0, 128 and 255
        // become -128, 0 and 127. The fourth byte must be 0, since memcmp compares it as well.
        e[12] = uchar(-128); e[13] = 0; e[14] = 127; e[15] = 0;
        memcpy(e + 16, tc, 8);
    }
    short lm[2] = { 32767, 100 };
    memcpy(expectshader + 24, lm, 4);
    // The shader layout keeps the tangent as unsigned bytes with the bitangent last. The fixed
    // layout has no tangent and spends those bytes on lightmap coordinates as floats, 32767
    // becoming 1.0.
    expectshader[28] = 255; expectshader[29] = 127; expectshader[30] = 1; expectshader[31] = 0;
    float lmf[2] = { 1.0f, 100 / 32767.0f };
    memcpy(expectfixed + 24, lmf, 8);
    EXPECT_EQ(memcmp(shaderbytes, expectshader, 32), 0);
    EXPECT_EQ(memcmp(fixedbytes, expectfixed, 32), 0);
}

// --- Boundary sky faces ---------------------------------------------------------

TEST_F(facegeometry, solidboundarygivesnosky)
{
    ASSERT_TRUE(worldbuilt("world 10 solid"));
    for(int i = 0; i < 8; i++)
    {
        // Origin of octant i: the world is 1024 wide, so each of the root's eight children is 512.
        ivec3 o(i, 0, 0, 0, 512);
        collectskyfaces(vc, octreeroot[i], o, 512);
    }
    addskyquads(vc, ivec3(0, 0, 0), 1024);
    for(auto &r : vc.skyrects) EXPECT_TRUE(r.empty());
    EXPECT_EQ(vc.skycover, 0);
    EXPECT_EQ(vc.skyindices.length(), 0);
    EXPECT_EQ(vc.skysidemask, 0);
}

TEST_F(facegeometry, openleafgivesaskyquad)
{
    ASSERT_TRUE(worldbuilt("world 10 solid; node 0 128 128 64 empty"));
    collectskyfaces(vc, worldnode(0, 128, 128, 64), ivec3(0, 128, 128), 64);
    ASSERT_EQ(vc.skyrects[0].length(), 1);
    const facerect &r = vc.skyrects[0][0];
    // Rectangles are kept in eighths of a world unit, while skycover counts whole square units: 64
    // * 64 = 4096.
    EXPECT_EQ(r.lowx, 128 * 8);  // along z
    EXPECT_EQ(r.highx, 192 * 8);
    EXPECT_EQ(r.lowy, 128 * 8);  // along y
    EXPECT_EQ(r.highy, 192 * 8);
    EXPECT_EQ(vc.skycover, 4096);
    for(int s = 1; s < 6; s++) EXPECT_TRUE(vc.skyrects[s].empty());

    // The quad lies in the plane x = region origin + size, corners in the
    // order of orientation 1.
    addskyquads(vc, ivec3(0, 0, 0), 512);
    ASSERT_EQ(vc.vertices.length(), 4);
    ASSERT_EQ(vc.skyindices.length(), 6);
    const int order[6] = { 0, 1, 2, 0, 2, 3 };
    for(int k = 0; k < 6; k++)
    {
        const collectvertex &v = vc.vertices[vc.skyindices[k]];
        const ivec3 &corner = facequads[1][order[k]];
        EXPECT_EQ(v.pos, vec3(512, corner.y ? 192 : 128, corner.z ? 192 : 128)) << k;
        EXPECT_EQ(v.norm[0], 128);
        EXPECT_EQ(v.bitangent, 128);
    }
    EXPECT_EQ(vc.skyindexcount, 6);
    EXPECT_EQ(vc.skyclipz, 128);
    // The rectangle was collected for side 0, but its quad is drawn on the opposite plane with
    // orientation 1, so bit 1 is the one left out: 0x3F - 2 = 0x3D.
    EXPECT_EQ(vc.skysidemask, 0x3D);
}

TEST_F(facegeometry, skyrectanglesmergeandstop)
{
    ASSERT_TRUE(worldbuilt("world 10 solid; node 0 128 128 64 empty; node 0 192 128 64 empty; node 0 512 512 64 empty"));
    collectskyfaces(vc, worldnode(0, 128, 128, 64), ivec3(0, 128, 128), 64);
    collectskyfaces(vc, worldnode(0, 192, 128, 64), ivec3(0, 192, 128), 64);
    addskyquads(vc, ivec3(0, 0, 0), 1024);
    // The two leaves touch at y = 192, so their rectangles become one from 128 to 256 and need a
    // single quad.
    EXPECT_EQ(vc.skyrects[0].length(), 1);
    EXPECT_EQ(vc.skyindices.length(), 6);
    EXPECT_EQ(vc.vertices.length(), 4);

    // Two rectangles apart with room for one quad: the side stops after it.
    resetcollection(vc);
    collectskyfaces(vc, worldnode(0, 128, 128, 64), ivec3(0, 128, 128), 64);
    collectskyfaces(vc, worldnode(0, 512, 512, 64), ivec3(0, 512, 512), 64);
    // One quad takes the count to 65530; another six indices would make 65536, more than 16 bits
    // can hold.
    vc.skyindexcount = 65524;
    addskyquads(vc, ivec3(0, 0, 0), 1024);
    EXPECT_EQ(vc.skyindices.length(), 6);
    EXPECT_EQ(vc.skyindexcount, 65530);

    // An alpha leaf's faces do not close the boundary.
    resetcollection(vc);
    ASSERT_TRUE(worldbuilt("node 0 0 256 64 solid mat alpha"));
    collectskyfaces(vc, worldnode(0, 0, 256, 64), ivec3(0, 0, 256), 64);
    // The leaf lies on the world's edge where x = 0 meets y = 0, so it leaves one rectangle on
    // each of those two sides.
    EXPECT_EQ(vc.skyrects[0].length(), 1);
    EXPECT_EQ(vc.skyrects[2].length(), 1);
}

TEST_F(facegeometry, slotfacts)
{
    // A slot's own first texture sizes its coordinates; its shader and
    // textures decide the environment map; its grass setting the grass.
    gltexture own;
    own.xs = 128;
    own.ys = 64;
    slot *s = new slot(0);
    s->textures.add().texture = &own;
    vslot *vs = new vslot(s, 0);
    s->variants = vs;
    slots.add(s);
    vslots.add(vs);
    vec4 u, v;
    calctexplanes(vslotat(0), 2, u, v);
    EXPECT_FLOAT_EQ(u.dist(vec3(16, 32, 0)), 16 * 8 / 128.0f);
    EXPECT_FLOAT_EQ(v.dist(vec3(16, 32, 0)), 32 * 8 / 64.0f);

    EXPECT_EQ(slotenvmap(*vs, 5, 0, 0, 0, 64), 0); // no shader using one
    shaderdef envshader;
    envshader.type = SHADER_ENVMAP;
    s->shader = &envshader;
    // An environment-map shader without a texture of its own kind takes the map chosen for the
    // face's place; with TEX_ENVMAP in the slot's mask the result is 1 instead.
    EXPECT_EQ(slotenvmap(*vs, 5, 0, 0, 0, 64), faceenvmap(5, 0, 0, 0, 64));
    s->texmask |= 1 << TEX_ENVMAP;
    EXPECT_EQ(slotenvmap(*vs, 5, 0, 0, 0, 64), 1);
    s->shader = nullptr;

    EXPECT_FALSE(slotgrass(*vs));
    s->autograss = dupstring("grass.png");
    EXPECT_TRUE(slotgrass(*vs));

    vs->numfrontalpha = 0;
    EXPECT_EQ(vslotalpha(*vs), ALPHA_NONE);
    vs->numfrontalpha = 0.5f;
    EXPECT_EQ(vslotalpha(*vs), ALPHA_FRONT);
    vs->numbackalpha = 0.2f;
    // The front alpha is still 0.5 here, so a back alpha takes precedence over it.
    EXPECT_EQ(vslotalpha(*vs), ALPHA_BACK);
    EXPECT_FALSE(vslotscrolls(*vs));
    vs->scrolly = 1;
    EXPECT_TRUE(vslotscrolls(*vs));
    // The slot holds a pointer to the local texture, so the slots must go before the test returns;
    // TearDown does not call this.
    dropallslots();
}
