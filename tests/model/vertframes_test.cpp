// Vertex meshes without GL: interpolation into the buffer layouts, vertex
// normals, tag transforms, bounds and collision triangles.
#include "engine/model/vertmodel.h"
#include "engine/shader/shader.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

namespace
{
// Frame f of vertex i: position (f, 10 i, 100 + f i), normal (0, f, 1), and
// a tangent (f, 0, 0) of handedness 1 - 2 (f odd).
void fillframes(vertmodel::vertmesh &m, int frames, int verts, bool tangents)
{
    m.vertexcount = verts;
    m.texcoords.setsize(verts);
    for(int f = 0; f < frames; f++)
        for(int i = 0; i < verts; i++)
        {
            m.vertices.add({ vec3(float(f), 10.0f * i, 100.0f + f * i), vec3(0, float(f), 1) });
            if(tangents) m.tangents.add({ vec3(float(f), 0, 0), f & 1 ? -1.0f : 1.0f });
        }
}

partanimstate state(int fr1, int fr2, float t, float interp = 1, int pr1 = 0, int pr2 = 0, float pt = 0)
{
    partanimstate as;
    as.cur.fr1 = fr1;
    as.cur.fr2 = fr2;
    as.cur.t = t;
    as.prev.fr1 = pr1;
    as.prev.fr2 = pr2;
    as.prev.t = pt;
    as.interp = interp;
    return as;
}

const float *at(const std::vector<uchar> &buf, int vertex, int stride, int offset)
{
    return reinterpret_cast<const float *>(buf.data() + vertex * stride + offset);
}

// Each vertex's sum of the normals of its triangles, before any smoothing.
std::vector<vec3> facenormalsums(const vertmodel::vertmesh &m, bool area)
{
    std::vector<vec3> own(m.vertexcount, vec3(0, 0, 0));
    for(const meshtri &t : m.triangles)
    {
        const vec3 &a = m.vertices[t.vert[0]].pos;
        vec3 n = (m.vertices[t.vert[1]].pos - a).cross(m.vertices[t.vert[2]].pos - a);
        if(!area) n.normalize();
        for(ushort k : t.vert) own[k] += n;
    }
    return own;
}
}

TEST(vertframes, lerpframes)
{
    vertmodel::vertmesh m;
    fillframes(m, 4, 3, true);
    struct lerpcase
    {
        partanimstate as;
        float pos[3], norm[3], tangent[4];   // of vertex 2
    };
    const lerpcase cases[] = {
        // Fraction 0 with blend 1 or more is frame fr1 exactly.
        { state(3, 1, 0, 1), { 3, 20, 106 }, { 0, 3, 1 }, { 3, 0, 0, -1 } },
        { state(3, 1, 0, 2.5f, 0, 0, 0), { 3, 20, 106 }, { 0, 3, 1 }, { 3, 0, 0, -1 } },
        // Half-way, handedness of the first frame.
        { state(2, 3, 0.5f), { 2.5f, 20, 105 }, { 0, 2.5f, 1 }, { 2.5f, 0, 0, 1 } },
        // Blend 0 is the previous animation's interpolation.
        { state(3, 3, 0, 0, 0, 2, 0.25f), { 0.5f, 20, 101 }, { 0, 0.5f, 1 }, { 0.5f, 0, 0, -1 } },
        // A quarter of the way from the previous (frame 0) to the current (frame 2).
        { state(2, 2, 0, 0.25f, 0, 0, 0), { 0.5f, 20, 101 }, { 0, 0.5f, 1 }, { 0.5f, 0, 0, 1 } },
    };
    for(const lerpcase &c : cases)
    {
        SCOPED_TRACE(&c - cases);
        for(int layout : { int(VERTSIZE), int(VERTSIZENORMAL), int(VERTSIZETANGENT) })
        {
            std::vector<uchar> buf(3 * layout, 0xAB);
            lerpframes(m, c.as, layout != VERTSIZE, layout == VERTSIZETANGENT, buf.data(), layout);
            for(int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(at(buf, 2, layout, 0)[k], c.pos[k]);
            // The texture coordinates are left as they were.
            for(int b = 12; b < 20; b++) EXPECT_EQ(buf[2 * layout + b], 0xAB);
            if(layout >= VERTSIZENORMAL)
            {
                for(int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(at(buf, 2, layout, 20)[k], c.norm[k]);
            }
            if(layout == VERTSIZETANGENT)
            {
                for(int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(at(buf, 2, layout, 32)[k], c.tangent[k]);
            }
        }
    }
    // Fraction 0 and blend 1: the bytes of the first frame, unrounded.
    std::vector<uchar> buf(3 * VERTSIZENORMAL);
    vertmodel::vertmesh odd;
    odd.vertexcount = 1;
    odd.vertices.add({ vec3(0.1f, 1e-7f, 3.3333333f), vec3(0.6f, 0.0f, 0.8f) });
    odd.vertices.add({ vec3(-7, 1e9f, 2), vec3(0, 1, 0) });
    lerpframes(odd, state(0, 1, 0), true, false, buf.data(), VERTSIZENORMAL);
    EXPECT_EQ(memcmp(buf.data(), &odd.vertices[0].pos, 12), 0);
    EXPECT_EQ(memcmp(buf.data() + 20, &odd.vertices[0].norm, 12), 0);
}

namespace
{
// A box of edge 2 about the origin, its corners split per face: 24 vertices,
// 12 triangles wound outward.
void splitbox(vertmodel::vertmesh &m)
{
    static const int faces[6][4] = { { 0, 1, 1, 2 }, { 0, -1, 2, 1 }, { 1, 1, 2, 0 },
                                     { 1, -1, 0, 2 }, { 2, 1, 0, 1 }, { 2, -1, 1, 0 } };
    static const int corners[4][2] = { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } };
    for(const auto &f : faces)
    {
        int first = m.vertices.count;
        for(const auto &c : corners)
        {
            vec3 p;
            p[f[0]] = float(f[1]);
            p[f[2]] = float(c[0]);
            p[f[3]] = float(c[1]);
            m.vertices.add({ p, vec3() });
            m.texcoords.add({ 0, 0 });
        }
        m.triangles.add({ { ushort(first), ushort(first + 1), ushort(first + 2) } });
        m.triangles.add({ { ushort(first), ushort(first + 2), ushort(first + 3) } });
    }
    m.vertexcount = m.vertices.count;
    m.trianglecount = m.triangles.count;
}
}

TEST(vertframes, smoothnormals)
{
    for(bool area : { false, true })
    {
        SCOPED_TRACE(area);
        vertmodel::vertmesh sharp;
        splitbox(sharp);
        smoothnormals(sharp, 1, area);
        for(int i = 0; i < sharp.vertexcount; i++)
        {
            // Each split corner keeps its face's normal: the axis the face lies on.
            const framevert &v = sharp.vertices[i];
            int axis = i / 8;
            vec3 face;
            face[axis] = v.pos[axis];
            EXPECT_EQ(v.norm, face) << i;
        }
        // Every split corner takes the one direction summed over its faces,
        // pointing out of the box at that corner.
        vertmodel::vertmesh smooth;
        splitbox(smooth);
        smoothnormals(smooth, -1, area);
        for(int i = 0; i < smooth.vertexcount; i++)
        {
            const framevert &v = smooth.vertices[i];
            EXPECT_NEAR(v.norm.magnitude(), 1, 1e-6f);
            for(int k = 0; k < 3; k++) EXPECT_GT(v.norm[k] * v.pos[k], 0.3f) << i;
            for(int j = 0; j < smooth.vertexcount; j++)
            {
                if(smooth.vertices[j].pos == v.pos)
                {
                    EXPECT_EQ(smooth.vertices[j].norm, v.norm) << i << " " << j;
                }
            }
        }
    }
    // 0 smooths up to right angles: the box's faces meet at exactly 90 degrees.
    vertmodel::vertmesh right;
    splitbox(right);
    smoothnormals(right, 0, false);
    EXPECT_NE(right.vertices[0].norm, vec3(1, 0, 0));
    EXPECT_GT(right.vertices[0].norm.dot(right.vertices[0].pos.normalized()), 0.9f);
}

TEST(vertframes, framenormals)
{
    // Two frames of one triangle, the second turned onto its back; a fourth
    // vertex no triangle uses points up; no joining by position.
    vertmodel::vertmesh m;
    m.vertexcount = 4;
    vec3 corners[4] = { vec3(0, 0, 0), vec3(2, 0, 0), vec3(0, 3, 0), vec3(5, 5, 5) };
    for(const vec3 &c : corners) m.vertices.add({ c, vec3(9, 9, 9) });
    for(const vec3 &c : corners) m.vertices.add({ vec3(c.x, c.y, -c.z), vec3(9, 9, 9) });
    m.vertices[4].pos = vec3(0, 0, 0);
    m.vertices[5].pos = vec3(0, 3, 0);
    m.vertices[6].pos = vec3(2, 0, 0);
    m.triangles.add({ { 0, 1, 2 } });
    m.trianglecount = 1;
    m.texcoords.setsize(4);
    smoothnormals(m, 1, true); // several frames: per frame, no joining
    for(int i = 0; i < 3; i++)
    {
        EXPECT_EQ(m.vertices[i].norm, vec3(0, 0, 1));
        EXPECT_EQ(m.vertices[4 + i].norm, vec3(0, 0, -1));
    }
    EXPECT_EQ(m.vertices[3].norm, vec3(0, 0, 1));
    EXPECT_EQ(m.vertices[7].norm, vec3(0, 0, 1));
}

// A grid of quads with their own corners over a bumpy surface, shared
// positions met in scattered order (corners far apart in the vertex list
// and groups of one to four), against every pair compared directly. A lone
// vertex, the first or the last of a position must all come out smoothed.
TEST(vertframes, smoothnormalsmatchallpairs)
{
    vertmodel::vertmesh m;
    enum { SIDE = 7 };
    auto height = [](int x, int y) { return float((x * 7 + y * 13) % 5) * 0.4f; };
    for(int pass = 0; pass < 2; pass++)
        for(int y = 0; y < SIDE; y++)
            for(int x = pass; x < SIDE; x += 2)
            {
                int first = m.vertices.count;
                for(int c = 0; c < 4; c++)
                {
                    int cx = x + (c == 1 || c == 2), cy = y + (c >= 2);
                    m.vertices.add({ vec3(float(cx), float(cy), height(cx, cy)), vec3() });
                }
                m.triangles.add({ { ushort(first), ushort(first + 1), ushort(first + 2) } });
                m.triangles.add({ { ushort(first), ushort(first + 2), ushort(first + 3) } });
            }
    m.vertices.add({ vec3(50, 50, 50), vec3() }); // used by no triangle
    m.vertexcount = m.vertices.count;
    m.trianglecount = m.triangles.count;
    m.texcoords.setsize(m.vertexcount);
    for(float limit : { 0.95f, 0.5f, -1.0f })
        for(bool area : { false, true })
        {
            std::vector<vec3> own = facenormalsums(m, area);
            smoothnormals(m, limit, area);
            int joined = 0;
            for(int i = 0; i < m.vertexcount; i++)
            {
                vec3 sum = own[i];
                for(int j = 0; j < m.vertexcount; j++)
                    if(j != i && m.vertices[j].pos == m.vertices[i].pos &&
                       own[i].dot(own[j]) >= own[i].magnitude() * own[j].magnitude() * limit)
                    {
                        sum += own[j];
                        joined++;
                    }
                vec3 want = sum.magnitude() > 0 ? sum.normalized() : vec3(0, 0, 1);
                const vec3 &got = m.vertices[i].norm;
                EXPECT_NEAR(got.x, want.x, 1e-5f) << i << " limit " << limit;
                EXPECT_NEAR(got.y, want.y, 1e-5f) << i << " limit " << limit;
                EXPECT_NEAR(got.z, want.z, 1e-5f) << i << " limit " << limit;
            }
            EXPECT_GT(joined, 0);
        }
}

namespace
{
// Smoothed normals the plain way: every vertex against every other one at
// its position, positions compared as floats (so -0 meets +0).
std::vector<vec3> smoothedbyallpairs(const vertmodel::vertmesh &m, float limit, bool area)
{
    std::vector<vec3> own = facenormalsums(m, area);
    std::map<std::tuple<float, float, float>, std::vector<int>> byposition;
    for(int i = 0; i < m.vertexcount; i++)
    {
        const vec3 &p = m.vertices[i].pos;
        byposition[std::make_tuple(p.x, p.y, p.z)].push_back(i);
    }
    std::vector<vec3> want(m.vertexcount);
    for(const auto &entry : byposition)
        for(int i : entry.second)
        {
            vec3 sum = own[i];
            for(int j : entry.second)
                if(j != i && own[i].dot(own[j]) >= own[i].magnitude() * own[j].magnitude() * limit) sum += own[j];
            want[i] = sum.magnitude() > 0 ? sum.normalized() : vec3(0, 0, 1);
        }
    return want;
}

void expectnormals(const vertmodel::vertmesh &m, const std::vector<vec3> &want)
{
    for(int i = 0; i < m.vertexcount; i++)
    {
        const vec3 &got = m.vertices[i].norm;
        EXPECT_NEAR(got.x, want[i].x, 1e-5f) << i;
        EXPECT_NEAR(got.y, want[i].y, 1e-5f) << i;
        EXPECT_NEAR(got.z, want[i].z, 1e-5f) << i;
    }
}
}

// A cone of `sides` faces, each with its own corners, so that its tip is one
// position shared by that many vertices (more than four take another way
// through the smoothing) and each rim corner by two. The faces come in a
// scrambled order and the tip sits at a different corner of each, so that
// the tip's vertices are spread over the list.
TEST(vertframes, smoothnormalsgroupsizes)
{
    for(int sides : { 2, 3, 4, 5, 6, 9 })
    {
        vertmodel::vertmesh m;
        for(int f = 0; f < sides; f++)
        {
            int face = (f * (sides % 5 ? 5 : 3) + 1) % sides;
            float a0 = 6.2831853f * face / sides, a1 = 6.2831853f * (face + 1) / sides;
            vec3 corners[3] = { vec3(0, 0, 1.5f), vec3(cosf(a0), sinf(a0), face % 3 * 0.3f),
                                vec3(cosf(a1), sinf(a1), (face + 1) % sides % 3 * 0.3f) };
            int first = m.vertices.count;
            for(int c = 0; c < 3; c++) m.vertices.add({ corners[(c + f) % 3], vec3() });
            // The same winding whichever corner comes first.
            m.triangles.add({ { ushort(first + (3 - f % 3) % 3), ushort(first + (4 - f % 3) % 3),
                                ushort(first + (5 - f % 3) % 3) } });
        }
        m.vertexcount = m.vertices.count;
        m.trianglecount = m.triangles.count;
        m.texcoords.setsize(m.vertexcount);
        for(float limit : { 1.0f, 0.9f, 0.5f, -1.0f })
            for(bool area : { false, true })
            {
                SCOPED_TRACE(testing::Message() << sides << " sides, limit " << limit << ", area " << area);
                smoothnormals(m, limit, area);
                expectnormals(m, smoothedbyallpairs(m, limit, area));
            }
    }
}

// Equal positions hash alike, -0 and +0 included; a mesh big enough for a
// large table joins a corner written as -0 with the same corner as +0.
TEST(vertframes, smoothnormalsjoinsignedzeros)
{
    for(int axis = 0; axis < 3; axis++)
    {
        vec3 plus(1, 2, 3), minus(1, 2, 3);
        plus[axis] = 0.0f;
        minus[axis] = -0.0f;
        EXPECT_EQ(positionhash(plus), positionhash(minus)) << axis;
    }
    enum { SIDE = 100 };
    vertmodel::vertmesh m;
    for(int y = 0; y < SIDE; y++)
        for(int x = 0; x < SIDE; x++)
        {
            int first = m.vertices.count;
            for(int c = 0; c < 4; c++)
            {
                int cx = x + (c == 1 || c == 2), cy = y + (c >= 2);
                // The left edge: -0 on even rows, +0 on odd ones.
                float px = cx == 0 && y % 2 == 0 ? -0.0f : float(cx);
                m.vertices.add({ vec3(px, float(cy), float((cx * 7 + cy * 3) % 4)), vec3() });
            }
            m.triangles.add({ { ushort(first), ushort(first + 1), ushort(first + 2) } });
            m.triangles.add({ { ushort(first), ushort(first + 2), ushort(first + 3) } });
        }
    m.vertexcount = m.vertices.count;
    m.trianglecount = m.triangles.count;
    m.texcoords.setsize(m.vertexcount);
    smoothnormals(m, -1, true);
    expectnormals(m, smoothedbyallpairs(m, -1, true));
}

// A position with a NaN equals no other, not even a copy of itself: each
// such vertex stays alone and, its faces having no length, points up.
TEST(vertframes, smoothnormalsnanpositions)
{
    vertmodel::vertmesh m;
    float nan = std::numeric_limits<float>::quiet_NaN();
    m.vertices.add({ vec3(0, 0, 0), vec3() });
    m.vertices.add({ vec3(1, 0, 0), vec3() });
    m.vertices.add({ vec3(0, 0, 1), vec3() });
    for(int i = 0; i < 40; i++) m.vertices.add({ vec3(nan, nan, float(i % 2)), vec3() });
    m.triangles.add({ { 0, 1, 2 } });
    m.triangles.add({ { 0, 3, 4 } });
    m.vertexcount = m.vertices.count;
    m.trianglecount = m.triangles.count;
    m.texcoords.setsize(m.vertexcount);
    smoothnormals(m, -1, true);
    EXPECT_EQ(m.vertices[1].norm, vec3(0, -1, 0));
    EXPECT_EQ(m.vertices[2].norm, vec3(0, -1, 0));
    // Vertex 0 also takes a face with NaN corners: no direction at all.
    EXPECT_EQ(m.vertices[0].norm, vec3(0, 0, 1));
    for(int i = 3; i < m.vertexcount; i++) EXPECT_EQ(m.vertices[i].norm, vec3(0, 0, 1)) << i;
}

namespace
{
// Smoothed normals as the chains give them: each vertex is linked in right
// behind the first vertex at its position, then every vertex meets those
// behind it in its chain and each such pair adds both ways. The float
// operations come in that order, so that the sums round as they do there.
std::vector<vec3> smoothedbychains(const vertmodel::vertmesh &m, float limit, bool area)
{
    int n = m.vertexcount;
    std::vector<vec3> own = facenormalsums(m, area), sum = own;
    std::vector<int> link(n, -1);
    for(int i = 0; i < n; i++)
        for(int first = 0; first < i; first++)
            if(m.vertices[first].pos == m.vertices[i].pos)
            {
                link[i] = link[first];
                link[first] = i;
                break;
            }
    for(int i = 0; i < n; i++)
        for(int j = link[i]; j >= 0; j = link[j])
            if(own[i].dot(own[j]) >= own[j].magnitude() * own[i].magnitude() * limit)
            {
                sum[i] += own[j];
                sum[j] += own[i];
            }
    std::vector<vec3> want(n);
    for(int i = 0; i < n; i++)
    {
        float len = sum[i].magnitude();
        want[i] = len > 0 ? sum[i] / len : vec3(0, 0, 1);
    }
    return want;
}
}

// Positions shared by one to a dozen vertices in scattered order, some
// corners written as -0, triangles across them at random: every normal comes
// out bit for bit as the chains give it.
TEST(vertframes, smoothnormalssumsinchainorder)
{
    uint seed = 5;
    auto next = [&](int range) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % uint(range));
    };
    std::vector<vec3> pool;
    for(int i = 0; i < 120; i++) pool.push_back(vec3(float(next(4)), float(next(3)) * 0.5f, float(next(1000)) / 7.0f));
    vertmodel::vertmesh m;
    for(int i = 0; i < 701; i++)
    {
        // Low pool entries come up far more often, for large groups.
        vec3 p = pool[next(1 + next(120))];
        if(p.x == 0 && next(2)) p.x = -0.0f;
        m.vertices.add({ p, vec3() });
    }
    m.vertexcount = m.vertices.count;
    for(int t = 0; t < 500; t++)
    {
        ushort a = ushort(next(m.vertexcount)), b = ushort(next(m.vertexcount)), c = ushort(next(m.vertexcount));
        if(a != b && b != c && a != c) m.triangles.add({ { a, b, c } });
    }
    m.trianglecount = m.triangles.count;
    m.texcoords.setsize(m.vertexcount);
    for(float limit : { 1.0f, 0.7f, 0.0f, -1.0f })
        for(bool area : { false, true })
        {
            SCOPED_TRACE(testing::Message() << "limit " << limit << ", area " << area);
            smoothnormals(m, limit, area);
            std::vector<vec3> want = smoothedbychains(m, limit, area);
            for(int i = 0; i < m.vertexcount; i++)
                EXPECT_EQ(memcmp(&m.vertices[i].norm, &want[i], sizeof(vec3)), 0)
                    << i << ": " << m.vertices[i].norm.x << " " << m.vertices[i].norm.y << " " << m.vertices[i].norm.z
                    << " against " << want[i].x << " " << want[i].y << " " << want[i].z;
        }
}

TEST(vertframes, tagtransform)
{
    md3 model("tags");
    model.scale = 2;
    animmodel::part p;
    p.model = &model;
    p.translate = vec3(1, 0, 0);
    vertmodel::vertmeshgroup g;
    g.frames = 2;
    g.tagcount = 2;
    g.tags.setsize(4);
    g.tags[3].transform = affinematrix(vec4(0, -1, 0, 5), vec4(1, 0, 0, 6), vec4(0, 0, 1, 7));
    // m turns a quarter about z and moves by (10, 0, 0).
    affinematrix m(vec4(0, -1, 0, 10), vec4(1, 0, 0, 0), vec4(0, 0, 1, 0));
    affinematrix out;
    g.tagtransform(&p, 1, 1, m, out);
    // m x T: the tag origin (5, 6, 7) maps to (10 - 6, 5, 7); the turned
    // translation (1, 0, 0) -> (0, 1, 0) scaled by 2 adds (0, 2, 0).
    vec3 origin = out.transformpoint(vec3(0, 0, 0));
    EXPECT_EQ(origin, vec3(4, 7, 7));
    EXPECT_EQ(out.transformnormal(vec3(1, 0, 0)), vec3(-1, 0, 0));
}

TEST(vertframes, boundsandcollisiontris)
{
    vertmodel::vertmesh m;
    fillframes(m, 2, 3, false);
    for(int i = 0; i < 3; i++) m.texcoords[i] = { float(i), 0.5f };
    m.triangles.add({ { 2, 0, 1 } });
    m.trianglecount = 1;
    affinematrix shift(vec4(1, 0, 0, 1), vec4(0, 1, 0, 0), vec4(0, 0, 1, -100));
    vec3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
    m.meshbounds(1, lo, hi, shift);
    EXPECT_EQ(lo, vec3(2, 0, 0));
    EXPECT_EQ(hi, vec3(2, 20, 2));
    // The bounds widen what the caller started with.
    vec3 lo2(0, -5, 0), hi2(0, 0, 0);
    m.meshbounds(0, lo2, hi2, affinematrix());
    EXPECT_EQ(lo2, vec3(0, -5, 0));
    EXPECT_EQ(hi2, vec3(0, 20, 100));

    gltexture tex;
    growarray<bihtriangle> lists[2];
    growarray<bihtriangle> &clip = lists[0], &noclip = lists[1];
    m.collisiontris(1, &tex, lists, shift);
    ASSERT_EQ(clip.count, 1);
    EXPECT_EQ(noclip.count, 0);
    EXPECT_EQ(clip[0].a, vec3(2, 20, 2));
    EXPECT_EQ(clip[0].b, vec3(2, 0, 0));
    EXPECT_EQ(clip[0].texcoords[0], 2);
    EXPECT_EQ(clip[0].texcoords[2], 0);
    EXPECT_EQ(clip[0].texcoords[5], 0.5f);
    EXPECT_EQ(clip[0].texture, &tex);
    m.noclip = true;
    m.collisiontris(0, &tex, lists, shift);
    EXPECT_EQ(clip.count, 1);
    EXPECT_EQ(noclip.count, 1);
}

// The collision tree and the attachment code hold only the base classes: a
// vertex group's meshes and tags must answer through them, with a noclip
// mesh's triangles going to the second list.
TEST(vertframes, questionsthroughbaseclasses)
{
    md3 model("base");
    model.scale = 1;
    animmodel::part p;
    p.model = &model;
    vertmodel::vertmeshgroup *g = new vertmodel::vertmeshgroup;
    g->frames = 2;
    g->tagcount = 1;
    g->tags.setsize(2);
    g->tags[1].transform = affinematrix(vec4(1, 0, 0, 3), vec4(0, 1, 0, 4), vec4(0, 0, 1, 5));
    for(int k = 0; k < 2; k++)
    {
        vertmodel::vertmesh *m = new vertmodel::vertmesh;
        fillframes(*m, 2, 3, false);
        m->triangles.add({ { 0, 1, 2 } });
        m->trianglecount = 1;
        m->noclip = k == 1;
        g->meshes.add(m);
    }
    animmodel::meshgroup *base = g;
    affinematrix up(vec4(1, 0, 0, 0), vec4(0, 1, 0, 0), vec4(0, 0, 1, 1));

    vec3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
    growarray<bihtriangle> lists[2];
    gltexture tex;
    for(animmodel::mesh *m : base->meshes)
    {
        m->meshbounds(1, lo, hi, up);
        m->collisiontris(1, &tex, lists, up);
    }
    EXPECT_EQ(lo, vec3(1, 0, 101));
    EXPECT_EQ(hi, vec3(1, 20, 103));
    ASSERT_EQ(lists[0].count, 1);
    ASSERT_EQ(lists[1].count, 1);
    for(const growarray<bihtriangle> &l : lists)
    {
        EXPECT_EQ(l[0].a, vec3(1, 0, 101));
        EXPECT_EQ(l[0].c, vec3(1, 20, 103));
        EXPECT_EQ(l[0].texture, &tex);
    }

    affinematrix out;
    base->tagtransform(&p, 1, 0, up, out);
    EXPECT_EQ(out.translation(), vec3(3, 4, 6));
    delete base;
}
