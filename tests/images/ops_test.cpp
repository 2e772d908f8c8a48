// Whole-image operations.
#include "helpers.h"

#include <GL/gl.h>
#include <GL/glext.h>

namespace {

// Runs the texture operations on images a few texels in size and compares the resulting bytes with
// values worked out by hand. Mostly, makeimage fills the input, an operation changes the image in
// place, and pixels reads the rows back through the pitch. An operation may change the channel
// count, so a call can depend on what the one before it left behind. The ffmask test also sets the
// globals renderpath and nomasks, which steer texffmask.
TEST(imageops, shiftmixgreyexpand)
{
    // 3 x 2 RGB image, pixel value = 10 * index.
    std::vector<int> src;
    for(int i = 0; i < 6; i++) for(int c = 0; c < 3; c++) src.push_back(i * 10 + c);
    imagedata image;
    makeimage(image, 3, 2, 3, src);
    // A negative shift is ignored, not wrapped: -5 modulo 3 would have moved the columns by one.
    texshift(image, -5, 0);
    EXPECT_EQ(pixels(image), src);
    texshift(image, 3, 2);
    EXPECT_EQ(pixels(image), src);
    texshift(image, 1, 1); // top-left to (1, 1), bottom-right to (0, 0)
    EXPECT_EQ(image.data[(1 * 3 + 1) * 3], 0);
    EXPECT_EQ(image.data[0], 50);
    EXPECT_EQ(image.pitch, 9);

    makeimage(image, 1, 1, 3, { 10, 200, 30 });
    // Each argument names the source channel for one output channel, and the trailing -1 keeps the
    // result at three channels.
    texmix(image, 2, 1, 0, -1);
    EXPECT_EQ(pixels(image), (std::vector<int>{ 30, 200, 10 }));
    texmix(image, 0, 3, -1, -1); // channel 3 does not exist: unchanged
    EXPECT_EQ(pixels(image), (std::vector<int>{ 30, 200, 10 }));
    EXPECT_EQ(image.bpp, 3);
    texmix(image, -1, 0, 0, 0);
    EXPECT_EQ(image.bpp, 3);
    makeimage(image, 1, 1, 4, { 1, 2, 3, 4 });
    texmix(image, 3, -1, -1, -1);
    EXPECT_EQ(image.bpp, 1);
    EXPECT_EQ(pixels(image), (std::vector<int>{ 4 }));

    makeimage(image, 1, 1, 3, { 10, 200, 30 });
    // Grey is the first channel, not an average: 10, where the mean would be 80.
    texgrey(image);
    EXPECT_EQ(pixels(image), (std::vector<int>{ 10 }));
    makeimage(image, 1, 1, 4, { 10, 200, 30, 40 });
    texgrey(image);
    EXPECT_EQ(pixels(image), (std::vector<int>{ 10, 40 }));
    // The second byte is not treated as alpha here: it fills both green and blue.
    texexpandrgb(image);
    EXPECT_EQ(pixels(image), (std::vector<int>{ 10, 40, 40 }));
    makeimage(image, 1, 1, 1, { 9 });
    texexpandrgb(image);
    EXPECT_EQ(pixels(image), (std::vector<int>{ 9, 9, 9 }));
}

TEST(imageops, mergealpha)
{
    // A colour source gives the mean of its first three channels, (30 + 60 + 90) / 3 = 60.
    // Multiplying needs an alpha already in the destination, 200 * 128 / 255 = 100; without one
    // the new alpha is stored as it is.
    struct { int dbpp; std::vector<int> d; int sbpp; std::vector<int> s; bool multiply; std::vector<int> result; } cases[] = {
        { 3, { 1, 2, 3 }, 1, { 128 }, false, { 1, 2, 3, 128 } },
        { 3, { 1, 2, 3 }, 1, { 128 }, true, { 1, 2, 3, 128 } },
        { 4, { 1, 2, 3, 200 }, 1, { 128 }, true, { 1, 2, 3, 100 } },
        { 4, { 1, 2, 3, 200 }, 3, { 30, 60, 90 }, false, { 1, 2, 3, 60 } },
        { 4, { 1, 2, 3, 200 }, 3, { 30, 60, 90 }, true, { 1, 2, 3, 47 } }, // 200 * 180 / 765
        { 1, { 7 }, 2, { 50, 9 }, false, { 7, 7, 7, 50 } },
        { 2, { 7, 8 }, 4, { 3, 3, 3, 0 }, true, { 7, 8, 8, 3 } },
    };
    for(auto &c : cases)
    {
        imagedata d, s;
        makeimage(d, 1, 1, c.dbpp, c.d);
        makeimage(s, 1, 1, c.sbpp, c.s);
        texmergealpha(d, s, c.multiply);
        EXPECT_EQ(pixels(d), c.result) << c.dbpp << " " << c.sbpp << " " << c.multiply;
    }
    imagedata d, s;
    makeimage(d, 2, 1, 4, { 1, 1, 1, 1, 2, 2, 2, 2 });
    makeimage(s, 1, 1, 1, { 0 });
    texmergealpha(d, s, false); // sizes differ
    EXPECT_EQ(pixels(d), (std::vector<int>{ 1, 1, 1, 1, 2, 2, 2, 2 }));
}

TEST(imageops, ffmask)
{
    imagedata image;
    makeimage(image, 1, 1, 3, { 0, 200, 100 });
    renderpath = 1;
    texffmask(image, 2, 1);
    EXPECT_EQ(image.bpp, 3);
    renderpath = 0;
    // Green and blue become the two output channels, each with its own scale: 200 * 2 is cut to
    // 255, 100 * 1.5 gives 150.
    texffmask(image, 2, 1.5f);
    EXPECT_EQ(pixels(image), (std::vector<int>{ 255, 150 })); // 400 saturates
    makeimage(image, 1, 1, 3, { 0, 200, 100 });
    texffmask(image, 1e20f, -1.5f); // beyond any int: full; negative: none
    EXPECT_EQ(pixels(image), (std::vector<int>{ 255, 0 }));
    makeimage(image, 1, 1, 2, { 1, 2 });
    texffmask(image, 1, 1);
    EXPECT_EQ(image.data, nullptr);
    makeimage(image, 1, 1, 3, { 1, 2, 3 });
    // With nomasks set even a usable RGB mask is dropped; the flag is global, so it is reset
    // below.
    nomasks = 1;
    texffmask(image, 1, 1);
    EXPECT_EQ(image.data, nullptr);
    nomasks = 0;
}

TEST(imageops, normalsandmasks)
{
    imagedata image;
    makeimage(image, 3, 2, 1, std::vector<int>(6, 90));
    texnormal(image, 3);
    EXPECT_EQ(image.bpp, 3);
    std::vector<int> flat;
    for(int i = 0; i < 6; i++) flat.insert(flat.end(), { 127, 127, 255 });
    EXPECT_EQ(pixels(image), flat);
    // Normals lean away from higher ground, wrapping at the edges.
    makeimage(image, 4, 1, 1, { 0, 0, 255, 255 });
    // Column 1 has the step up on its right, so red falls below 127. Column 3 wraps round to the
    // low column 0 and leans the other way. The single row is its own neighbour, so green stays
    // level.
    texnormal(image, 1);
    EXPECT_LT(image.data[1 * 3], 127);
    EXPECT_GT(image.data[3 * 3], 127);
    EXPECT_EQ(image.data[1 * 3 + 1], 127);

    // Colour mask: opaque texels tinted by c1, transparent ones by c2.
    makeimage(image, 2, 1, 4, { 100, 100, 100, 255, 100, 100, 100, 0 });
    const float c1[3] = { 2, 1, 0 }, c2[3] = { 0, 0.5f, 3 };
    texcolormask(image, c1, c2);
    EXPECT_EQ(pixels(image), (std::vector<int>{ 200, 100, 0, 0, 50, 255 }));

    // Blurred uniform normals keep their direction; a margin trims the output.
    std::vector<uchar> src(10 * 10 * 3), dst(10 * 10 * 3 + 3, 0xCD);
    for(size_t i = 0; i < src.size(); i += 3) { src[i] = 128; src[i + 1] = 128; src[i + 2] = 255; }
    // A margin of 1 leaves 8 x 8 of the 10 x 10 texels, packed without gaps; the 0xCD byte after
    // those 64 must survive.
    blurnormalmap(1, 10, 10, dst.data(), src.data(), 1);
    for(int i = 0; i < 64; i++)
    {
        EXPECT_NEAR(dst[i * 3], 128, 1);
        EXPECT_NEAR(dst[i * 3 + 1], 128, 1);
        EXPECT_NEAR(dst[i * 3 + 2], 255, 1);
    }
    EXPECT_EQ(dst[64 * 3], 0xCD);
}

TEST(imageops, resampleandblur)
{
    imagedata image;
    makeimage(image, 3, 3, 1, { 0, 1, 2, 3, 4, 5, 6, 7, 8 });
    // Each output texel covers 1.5 x 1.5 source texels. The first is (0 + 1 * 0.5 + 3 * 0.5 + 4 *
    // 0.25) / 2.25 = 1.33, cut to 1.
    texresample(image, 2, 2);
    EXPECT_EQ(pixels(image), (std::vector<int>{ 1, 2, 5, 6 }));
    EXPECT_EQ(image.width, 2);

    std::vector<int> line(7 * 5 * 3, 0);
    for(int y = 0; y < 5; y++) for(int c = 0; c < 3; c++) line[(y * 7 + 3) * 3 + c] = 255;
    makeimage(image, 7, 5, 3, line);
    texblur(image, 1, 1);
    EXPECT_EQ(image.data[(2 * 7 + 3) * 3], 127);
    // Zero repeats leave the image alone; another pass would lower the centre to about 95.
    texblur(image, 1, 0);
    EXPECT_EQ(image.data[(2 * 7 + 3) * 3], 127);
    makeimage(image, 2, 2, 2, { 0, 255, 0, 255, 255, 0, 255, 0 });
    texblur(image, 2, 3); // two bytes per pixel: unchanged
    EXPECT_EQ(pixels(image), (std::vector<int>{ 0, 255, 0, 255, 255, 0, 255, 0 }));
}

TEST(imageops, compressedunchanged)
{
    imagedata dxt(8, 8, 16, 1, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
    memset(dxt.data, 5, dxt.calcsize());
    uchar *before = dxt.data;
    texshift(dxt, 1, 1);
    texmix(dxt, 0, -1, -1, -1);
    texgrey(dxt);
    texresample(dxt, 4, 4);
    texblur(dxt, 1, 1);
    texnormal(dxt, 3);
    // An unchanged pointer shows that no operation replaced the block data.
    EXPECT_EQ(dxt.data, before);
    EXPECT_EQ(dxt.width, 8);
    EXPECT_EQ(dxt.compressed, uint(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT));
}

} // namespace
