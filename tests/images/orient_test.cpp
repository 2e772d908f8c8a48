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

// The colour texel t of a DXT1 block decodes to: (r, g, b, a), endpoints
// widened to 8 bits by repeating their high bits.
static std::vector<int> dxt1texel(const uchar *b, int t)
{
    int c[2] = { b[0] | b[1] << 8, b[2] | b[3] << 8 }, rgb[2][3];
    for(int i = 0; i < 2; i++)
    {
        int r = c[i] >> 11, g = (c[i] >> 5) & 63, bl = c[i] & 31;
        rgb[i][0] = r << 3 | r >> 2;
        rgb[i][1] = g << 2 | g >> 4;
        rgb[i][2] = bl << 3 | bl >> 2;
    }
    int index = (indicesof(b) >> (2 * t)) & 3;
    std::vector<int> out(4, 255);
    if(index == 3 && c[0] <= c[1]) return { 0, 0, 0, 0 };
    for(int k = 0; k < 3; k++)
    {
        int x = rgb[0][k], y = rgb[1][k];
        out[k] = index == 0 ? x : (index == 1 ? y : (c[0] <= c[1] ? (x + y) / 2 : (index == 2 ? (2 * x + y) / 3 : (x + 2 * y) / 3)));
    }
    return out;
}

TEST(imageorient, dxtnormalendpoints)
{
    // Red holds x (inverted by flipx), green y; swapping rescales both.
    imagedata n(4, 4, 8, 1, 4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
    int c0 = (25 << 11) | (40 << 5) | 7, c1 = (20 << 11) | (5 << 5) | 3; // four colours, order kept
    dxt1block(n.data, c0, c1, 0x4);
    texreorient(n, false, false, true, 3);
    EXPECT_EQ(n.data[0] | n.data[1] << 8, ((40 * 31 / 63) << 11) | ((25 * 63 / 31) << 5) | 7);
    EXPECT_EQ(n.data[2] | n.data[3] << 8, ((5 * 31 / 63) << 11) | ((20 * 63 / 31) << 5) | 3);
    EXPECT_EQ(indicesof(n.data), 0x1u << 8); // texel (1, 0) with index 1 went to (0, 1)
    // Three colours (c0 <= c1) whose turned endpoints would give four: they
    // trade places and indices 0 and 1 with them.
    int t0 = (20 << 11) | (40 << 5) | 7, t1 = (25 << 11) | (5 << 5) | 3;
    dxt1block(n.data, t0, t1, 0x4);
    texreorient(n, false, false, true, 3);
    EXPECT_EQ(n.data[0] | n.data[1] << 8, ((5 * 31 / 63) << 11) | ((25 * 63 / 31) << 5) | 3);
    EXPECT_EQ(n.data[2] | n.data[3] << 8, ((40 * 31 / 63) << 11) | ((20 * 63 / 31) << 5) | 7);
    EXPECT_EQ(indicesof(n.data), 0x55555555u & ~(0x1u << 8));

    // Blocks whose turned endpoints change order keep their kind (four
    // colours, or three and transparent black): every texel decodes to the
    // turned colour of the texel it came from.
    struct { int c0, c1; } kinds[] = {
        { (20 << 11) | (40 << 5) | 7, (10 << 11) | (5 << 5) | 3 }, // four colours; turned, c0 < c1
        { (10 << 11) | (5 << 5) | 3, (20 << 11) | (40 << 5) | 7 }, // three colours; turned, c0 > c1
        { (10 << 11) | (5 << 5) | 3, (10 << 11) | (9 << 5) | 3 },  // order kept: nothing trades places
    };
    for(auto &k : kinds)
    {
        imagedata source(4, 4, 8, 1, 4, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT), turned(4, 4, 8, 1, 4, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
        dxt1block(source.data, k.c0, k.c1, 0xE4E4E4E4u); // every row: indices 0, 1, 2, 3
        memcpy(turned.data, source.data, 8);
        texreorient(turned, true, false, false, 3);
        for(int t = 0; t < 16; t++)
        {
            std::vector<int> got = dxt1texel(turned.data, t), from = dxt1texel(source.data, 4 * (t / 4) + 3 - t % 4);
            if(from[3]) from[0] = 255 - from[0];
            for(int j = 0; j < 4; j++) EXPECT_NEAR(got[j], from[j], 1) << "block " << k.c0 << " texel " << t << " channel " << j;
        }
    }

    // A four-colour block whose endpoints become equal: every texel that colour.
    dxt1block(n.data, (1 << 5) | 3, 3, 0xE4E4E4E4u);
    texreorient(n, false, false, true, 3);
    EXPECT_EQ(n.data[0] | n.data[1] << 8, 3);
    EXPECT_EQ(n.data[2] | n.data[3] << 8, 3);
    EXPECT_EQ(indicesof(n.data), 0u);

    // The colour halves of DXT5 always decode four colours: endpoints stay in place.
    imagedata five(4, 4, 16, 1, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
    memset(five.data, 0, 16);
    five.data[8] = uchar(c0); five.data[9] = uchar(c0 >> 8); five.data[10] = uchar(c1); five.data[11] = uchar(c1 >> 8);
    five.data[12] = 0x1B; // texel 0 index 3, texel 1 index 2, texel 2 index 1, texel 3 index 0
    texreorient(five, true, false, false, 3);
    EXPECT_EQ(five.data[8] | five.data[9] << 8, c0 ^ 0xF800);
    EXPECT_EQ(five.data[10] | five.data[11] << 8, c1 ^ 0xF800);
    EXPECT_EQ(five.data[12], 0xE4);
}

} // namespace
