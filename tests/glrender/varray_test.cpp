// The vertex builder: layouts, vertex counts, client arrays it turns on and
// off, and the state it leaves alone.
#include "glwindow.h"

namespace
{
void identity()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void append(const float *v, size_t bytes) { vertexbuilder.data.put(reinterpret_cast<const uchar *>(v), int(bytes)); }
}

TEST(vertexbuilder, layouts)
{
    struct { int kinds[3], sizes[3]; GLenum types[3]; int n, stride, mask; } rows[] = {
        { { VATTRIB_POSITION, VATTRIB_TEXCOORD0 }, { 3, 2 }, { GL_FLOAT, GL_FLOAT }, 2, 20, 9 },
        { { VATTRIB_POSITION, VATTRIB_COLOR, VATTRIB_TEXCOORD0 }, { 2, 4, 2 }, { GL_FLOAT, GL_UNSIGNED_BYTE, GL_SHORT }, 3, 16, 11 },
        { { VATTRIB_POSITION, VATTRIB_NORMAL, VATTRIB_TEXCOORD1 }, { 3, 3, 2 }, { GL_DOUBLE, GL_BYTE, GL_FLOAT }, 3, 35, 21 },
    };
    for(auto &r : rows)
    {
        for(int i = 0; i < r.n; i++) defvertexattrib(r.kinds[i], r.sizes[i], r.types[i]);
        EXPECT_EQ(vertexbuilder.stride, r.stride);
        EXPECT_EQ(vertexbuilder.attribmask, r.mask);
        EXPECT_EQ(vertexbuilder.numattribs, r.n);
        EXPECT_EQ(vertexbuilder.attribs[r.n - 1].offset, r.stride - vertexbuilder.attribs[r.n - 1].bytes);
    }
    // Without a position first, an attribute joins the layout before it.
    defvertexattrib(VATTRIB_COLOR, 4, GL_UNSIGNED_BYTE);
    EXPECT_EQ(vertexbuilder.numattribs, 4);
    EXPECT_EQ(vertexbuilder.stride, 39);
    EXPECT_EQ(gltypebytes(GL_FLOAT + 100), 0);
}

TEST(vertexbuilder, drawsquadandcounts)
{
    NEEDGL();
    ASSERT_EQ(startgl(0, -1), RENDER_FIXED);
    identity();
    glDisable(GL_TEXTURE_2D);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 1, 1);
    // Two triangles over the left half of the window: position and texture coordinates.
    const float left[] = {
        -1, -1, 0, 0, 0,  0, -1, 0, 1, 0,  0, 1, 0, 1, 1,
        -1, -1, 0, 0, 0,  0, 1, 0, 1, 1,  -1, 1, 0, 0, 1 };
    static_assert(sizeof(left) == 120, "six vertices of 20 bytes");
    defvertexattrib(VATTRIB_POSITION, 3, GL_FLOAT);
    defvertexattrib(VATTRIB_TEXCOORD0, 2, GL_FLOAT);
    beginvertices(GL_TRIANGLES);
    append(left, sizeof(left));
    EXPECT_EQ(drawvertices(), 6);
    EXPECT_EQ(vertexbuilder.data.count, 0);
    EXPECT_EQ(readpixel(10, 32), 0xFFFFFFu);
    EXPECT_EQ(readpixel(54, 32), 0x000000u);
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY) && glIsEnabled(GL_TEXTURE_COORD_ARRAY));

    // The same layout from the same buffer: one draw call, nothing else.
    int calls = glstatecalls;
    append(left, sizeof(left));
    EXPECT_EQ(drawvertices(), 6);
    EXPECT_EQ(glstatecalls, calls + 1);

    // No data: no draw, no GL call.
    calls = glstatecalls;
    EXPECT_EQ(drawvertices(), 0);
    EXPECT_EQ(glstatecalls, calls);

    // Colours first, then a layout without them: the colour array goes off.
    const float coloured[] = { 0, -1, 1, 0, 0, 1,  1, -1, 1, 0, 0, 1,  1, 1, 1, 0, 0, 1,  0, 1, 1, 0, 0, 1 };
    defvertexattrib(VATTRIB_POSITION, 2, GL_FLOAT);
    defvertexattrib(VATTRIB_COLOR, 4, GL_FLOAT);
    beginvertices(GL_QUADS);
    append(coloured, sizeof(coloured));
    EXPECT_EQ(drawvertices(), 4);
    EXPECT_TRUE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << "the texture array of the last layout is off";
    EXPECT_EQ(readpixel(54, 32), 0xFF0000u);

    const float plain[] = { -1, -1, 0, -1, 0, 0, -1, 0 };
    defvertexattrib(VATTRIB_POSITION, 2, GL_FLOAT);
    append(plain, sizeof(plain));
    EXPECT_EQ(drawvertices(), 4);
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));

    disablevertexattribs();
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_EQ(vertexbuilder.enabled, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    startgl(-1, -1);
}
