// Reorientation of plain and compressed images.
#include "helpers.h"

#include <GL/gl.h>
#include <GL/glext.h>

namespace {

TEST(imageorient, plaincodes)
{
    imagedata image;
    // 2 x 1 RGB (A, B): code 1 puts A on top, code 3 B.
    makeimage(image, 2, 1, 3, { 1, 1, 1, 2, 2, 2 });
    texrotation(image, 1);
    EXPECT_EQ(image.width * 10 + image.height, 12);
    EXPECT_EQ(pixels(image), (std::vector<int>{ 1, 1, 1, 2, 2, 2 }));
    makeimage(image, 2, 1, 3, { 1, 1, 1, 2, 2, 2 });
    texrotation(image, 3);
    EXPECT_EQ(pixels(image), (std::vector<int>{ 2, 2, 2, 1, 1, 1 }));

    // A 3 x 2 image, pixels 0..5 in rows: the whole picture per code.
    struct { int code, w, h; std::vector<int> result; } cases[] = {
        { 0, 3, 2, { 0, 1, 2, 3, 4, 5 } },
        { 1, 2, 3, { 3, 0, 4, 1, 5, 2 } }, // clockwise: top-left goes to top-right
        { 2, 3, 2, { 5, 4, 3, 2, 1, 0 } },
        { 3, 2, 3, { 2, 5, 1, 4, 0, 3 } },
        { 4, 3, 2, { 2, 1, 0, 5, 4, 3 } },
        { 5, 3, 2, { 3, 4, 5, 0, 1, 2 } },
        { 6, 3, 2, { 0, 1, 2, 3, 4, 5 } },
    };
    for(auto &c : cases)
    {
        makeimage(image, 3, 2, 1, { 0, 1, 2, 3, 4, 5 });
        texrotation(image, c.code);
        EXPECT_EQ(image.width, c.w) << c.code;
        EXPECT_EQ(image.height, c.h) << c.code;
        EXPECT_EQ(pixels(image), c.result) << c.code;
    }

    // Normal maps turn their vectors with the picture.
    struct { int code; std::vector<int> result; } normals[] = {
        { 4, { 55, 100, 255 } }, { 1, { 155, 200, 255 } }, { 5, { 200, 155, 255 } }, { 3, { 100, 55, 255 } },
        { 2, { 55, 155, 255 } },
    };
    for(auto &n : normals)
    {
        makeimage(image, 1, 1, 3, { 200, 100, 255 });
        texrotation(image, n.code, 3);
        EXPECT_EQ(pixels(image), n.result) << n.code;
    }
    makeimage(image, 1, 1, 3, { 200, 100, 255 });
    texrotation(image, 4, 1); // not a normal map
    EXPECT_EQ(pixels(image), (std::vector<int>{ 200, 100, 255 }));
}

// A DXT1 block: endpoints and 2-bit indices.
static void dxt1block(uchar *b, int c0, int c1, uint indices)
{
    b[0] = uchar(c0); b[1] = uchar(c0 >> 8); b[2] = uchar(c1); b[3] = uchar(c1 >> 8);
    for(int i = 0; i < 4; i++) b[4 + i] = uchar(indices >> (8 * i));
}

static uint indicesof(const uchar *b) { return b[4] | b[5] << 8 | b[6] << 16 | uint(b[7]) << 24; }

TEST(imageorient, dxtblocks)
{
    // 8 x 4 DXT1 (2 x 1 blocks) swapped becomes 4 x 8, the left block on top.
    imagedata image(8, 4, 8, 1, 4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
    dxt1block(image.data, 0xF800, 0x001F, 0x00000001); // texel 0 has index 1
    dxt1block(image.data + 8, 0x07E0, 0x0000, 0);
    texreorient(image, false, false, true);
    EXPECT_EQ(image.width * 10 + image.height, 48);
    EXPECT_EQ(image.data[0] | image.data[1] << 8, 0xF800);
    EXPECT_EQ(image.data[8] | image.data[9] << 8, 0x07E0);
    EXPECT_EQ(indicesof(image.data), 1u); // texel (0, 0) stays at (0, 0)

    // Mirroring moves texel (0, 0) to (3, 0) inside the block.
    imagedata m(4, 4, 8, 1, 4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
    dxt1block(m.data, 0xFFFF, 0, 0x3);
    texreorient(m, true, false, false);
    EXPECT_EQ(indicesof(m.data), 0x3u << 6);

    // The 2 x 2 level of a 4 x 4 image mirrored: columns swap, hidden texels 0;
    // the 1 x 1 level keeps its one texel.
    imagedata lv(4, 4, 8, 3, 4, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
    ASSERT_EQ(lv.calcsize(), 24u);
    dxt1block(lv.data, 1, 2, 0);
    // Level 1: texel (0,0)=1, (1,0)=2, (0,1)=3, (1,1)=0, hidden texels set to 3.
    uint idx = 0xFFFFFFFFu;
    auto set = [&](int x, int y, uint v) { idx &= ~(3u << (2 * (4 * y + x))); idx |= v << (2 * (4 * y + x)); };
    set(0, 0, 1); set(1, 0, 2); set(0, 1, 3); set(1, 1, 0);
    dxt1block(lv.data + 8, 1, 2, idx);
    dxt1block(lv.data + 16, 1, 2, 0xFFFFFFFFu);
    texreorient(lv, true, false, false);
    uint expect = 0;
    auto put = [&](int x, int y, uint v) { expect |= v << (2 * (4 * y + x)); };
    put(1, 0, 1); put(0, 0, 2); put(1, 1, 3); put(0, 1, 0);
    EXPECT_EQ(indicesof(lv.data + 8), expect);
    EXPECT_EQ(indicesof(lv.data + 16), 3u);

    // DXT3 alpha nibbles and DXT5 alpha indices move with their texels.
    imagedata a3(4, 4, 16, 1, 4, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT);
    memset(a3.data, 0, 16);
    a3.data[0] = 0x0F; // texel 0 alpha 15
    texreorient(a3, false, true, false); // texel (0, 0) to (0, 3) = texel 12
    EXPECT_EQ(a3.data[6], 0x0F);
    EXPECT_EQ(a3.data[0], 0);
    imagedata a5(4, 4, 16, 1, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
    memset(a5.data, 0, 16);
    a5.data[0] = 200; a5.data[1] = 10;
    a5.data[2] = 0x5; // texel 0 index 5
    texreorient(a5, true, false, false); // to texel 3: bits 9..11
    EXPECT_EQ(a5.data[0], 200);
    EXPECT_EQ(a5.data[1], 10);
    EXPECT_EQ(a5.data[2], 0);
    EXPECT_EQ(a5.data[3], 0x5 << 1);

    // A level count past 1 x 1 is walked down to 1 x 1 only.
    imagedata many(4, 4, 8, 20, 4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
    EXPECT_EQ(many.calcsize(), 24u);
    memset(many.data, 0, 24);
    texreorient(many, true, true, true);
    EXPECT_EQ(many.levels, 20);
}

TEST(imageorient, dxtnormalendpoints)
{
    // Red holds x (inverted by flipx), green y; swapping rescales both.
    imagedata n(4, 4, 8, 1, 4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
    int c0 = (20 << 11) | (40 << 5) | 7, c1 = (10 << 11) | (5 << 5) | 3; // c0 > c1
    dxt1block(n.data, c0, c1, 0);
    texreorient(n, true, false, false, 3);
    EXPECT_EQ(n.data[0] | n.data[1] << 8, (11 << 11) | (40 << 5) | 7);
    EXPECT_EQ(n.data[2] | n.data[3] << 8, (21 << 11) | (5 << 5) | 3); // kept in order though now c0 <= c1
    dxt1block(n.data, c0, c1, 0);
    texreorient(n, false, false, true, 3);
    EXPECT_EQ(n.data[0] | n.data[1] << 8, ((40 * 31 / 63) << 11) | ((20 * 63 / 31) << 5) | 7);
    // A source with c0 <= c1 keeps that order.
    dxt1block(n.data, c1, c0, 0);
    texreorient(n, true, false, false, 3);
    int a = (21 << 11) | (5 << 5) | 3, b = (11 << 11) | (40 << 5) | 7;
    EXPECT_EQ(n.data[0] | n.data[1] << 8, std::min(a, b));
    EXPECT_EQ(n.data[2] | n.data[3] << 8, std::max(a, b));
}

} // namespace
