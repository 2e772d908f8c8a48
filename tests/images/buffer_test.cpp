// The image record and its per-pixel operations and blur.
#include "helpers.h"

#include <SDL/SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>

namespace {

TEST(imagebuffer, sizesandownership)
{
    imagedata plain(5, 3, 3);
    EXPECT_EQ(plain.pitch, 15);
    EXPECT_EQ(plain.calcsize(), 45u);
    EXPECT_EQ(plain.owner, &plain);
    // 256 x 128 DXT5 announcing 12 levels holds 9 down to 1 x 1.
    imagedata dxt(256, 128, 16, 12, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
    EXPECT_EQ(dxt.calcsize(), size_t(32768 + 8192 + 2048 + 512 + 128 + 32 + 16 + 16 + 16));
    EXPECT_EQ(dxt.pitch, 0);

    // Replacing a surface-backed image releases the surface; the heap block
    // moves over with its ownership.
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 24, 0xFF, 0xFF00, 0xFF0000, 0);
    ASSERT_TRUE(s);
    s->refcount++; // keeps it alive so that the release can be seen
    imagedata wrapped;
    wrapped.wrap(s);
    EXPECT_EQ(wrapped.bpp, 3);
    EXPECT_EQ(wrapped.pitch, s->pitch);
    imagedata heap(2, 2, 4);
    uchar *block = heap.data;
    wrapped.replace(heap);
    EXPECT_EQ(s->refcount, 1);
    EXPECT_EQ(wrapped.data, block);
    EXPECT_EQ(wrapped.owner, &wrapped);
    EXPECT_EQ(heap.data, nullptr);
    EXPECT_EQ(heap.owner, nullptr);
    SDL_FreeSurface(s);
}

TEST(imagebuffer, pixeloperations)
{
    imagedata image;
    // Colorify with default weights: pure red becomes grey 53.
    makeimage(image, 1, 1, 3, { 255, 0, 0 });
    const float white[3] = { 1, 1, 1 }, noweights[3] = { 0, 0, 0 };
    texcolorify(image, white, noweights);
    EXPECT_EQ(pixels(image), (std::vector<int>{ 53, 53, 53 }));

    makeimage(image, 1, 1, 3, { 200, 200, 200 });
    const float mul[3] = { 0.5f, 0.5f, 0.5f }, add[3] = { 0.25f, 0, 0 };
    texmad(image, mul, add);
    EXPECT_EQ(pixels(image), (std::vector<int>{ 163, 100, 100 }));
    // Clamped at both ends; alpha untouched.
    makeimage(image, 1, 1, 4, { 250, 10, 0, 7 });
    const float mul2[3] = { 2, 1, 1 }, add2[3] = { 0, -0.5f, 0 };
    texmad(image, mul2, add2);
    EXPECT_EQ(pixels(image), (std::vector<int>{ 255, 0, 0, 7 }));

    makeimage(image, 1, 1, 4, { 255, 128, 0, 128 });
    texpremul(image);
    EXPECT_EQ(pixels(image), (std::vector<int>{ 128, 64, 0, 128 }));
    makeimage(image, 1, 1, 2, { 200, 51 });
    texpremul(image);
    EXPECT_EQ(pixels(image), (std::vector<int>{ 40, 51 }));

    makeimage(image, 1, 1, 3, { 1, 2, 3 });
    texdup(image, 0, 3); // no fourth channel
    EXPECT_EQ(pixels(image), (std::vector<int>{ 1, 2, 3 }));
    texdup(image, 2, 0);
    EXPECT_EQ(pixels(image), (std::vector<int>{ 3, 2, 3 }));

    // Horizontal alpha ramp over 5 pixels: 0, 0.25, 0.5, 0.75, 1.
    makeimage(image, 5, 1, 2, { 9, 200, 9, 200, 9, 200, 9, 200, 9, 200 });
    texagrad(image, 1, 0, 0, 0);
    EXPECT_EQ(pixels(image), (std::vector<int>{ 9, 0, 9, 50, 9, 100, 9, 150, 9, 200 }));
    // Vertical ramp measured upward: y2 = 1 makes the top row opaque.
    makeimage(image, 1, 3, 4, { 0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0, 100 });
    texagrad(image, 0, 1, 0, 0);
    EXPECT_EQ(pixels(image), (std::vector<int>{ 0, 0, 0, 100, 0, 0, 0, 50, 0, 0, 0, 0 }));

    // Script-given factors that make no number give 0, never a bad conversion.
    makeimage(image, 1, 1, 3, { 0, 10, 20 });
    const float inf[3] = { 1e30f * 1e30f, 1e30f * 1e30f, 1 }, none[3] = { 0, 0, 0 };
    texmad(image, inf, none); // 0 x infinity
    EXPECT_EQ(pixels(image), (std::vector<int>{ 0, 255, 20 }));
    makeimage(image, 3, 1, 2, { 0, 100, 0, 100, 0, 100 });
    texagrad(image, 1e-45f, 0, 0, 0);
    EXPECT_EQ(pixels(image)[1], 0);

    // Compressed images are left alone.
    imagedata dxt(4, 4, 8, 1, 4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
    memset(dxt.data, 77, dxt.calcsize());
    texmad(dxt, mul, add);
    texpremul(dxt);
    texcolorify(dxt, white, noweights);
    for(size_t i = 0; i < dxt.calcsize(); i++) ASSERT_EQ(dxt.data[i], 77);
}

TEST(imagebuffer, paddedrowsareread)
{
    // Operations walk rows with the pitch: the padding stays as it is.
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, 3, 2, 24, 0xFF, 0xFF00, 0xFF0000, 0);
    ASSERT_TRUE(s);
    ASSERT_GT(s->pitch, 9);
    memset(s->pixels, 100, size_t(s->pitch) * 2);
    imagedata image;
    image.wrap(s);
    const float mul[3] = { 0.5f, 0.5f, 0.5f }, add[3] = { 0, 0, 0 };
    texmad(image, mul, add);
    for(int y = 0; y < 2; y++)
        for(int x = 0; x < s->pitch; x++)
            EXPECT_EQ(image.data[y * s->pitch + x], x < 9 ? 50 : 100) << x << "," << y;
}

// Every tap clamped to the image: the plain form of the blur.
static void referenceblur(int radius, int bpp, int w, int h, uchar *dst, const uchar *src, int margin)
{
    int r = radius <= 1 ? 1 : 2;
    for(int y = margin; y < h - margin; y++)
        for(int x = margin; x < w - margin; x++, dst += bpp)
        {
            for(int c = 0; c < 3; c++)
            {
                int sum = 0;
                for(int dy = -r; dy <= r; dy++)
                    for(int dx = -r; dx <= r; dx++)
                    {
                        int sx = std::min(std::max(x + dx, 0), w - 1), sy = std::min(std::max(y + dy, 0), h - 1);
                        sum += (r == 1 ? blurkernel1[dy + 1][dx + 1] : blurkernel2[dy + 2][dx + 2]) * src[(sy * w + sx) * bpp + c];
                    }
                dst[c] = uchar(sum >> 8);
            }
            if(bpp == 4) dst[3] = src[(y * w + x) * bpp + 3];
        }
}

TEST(imagebuffer, blur)
{
    // A 1 x 1 image blurs to itself.
    uchar one[3] = { 10, 200, 77 }, out[4] = {};
    blurimage(1, 3, 1, 1, out, one, 0);
    EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{ 10, 200, 77 }));

    // A vertical line of 255 on black: 127 on the line, 63 beside it.
    std::vector<uchar> line(7 * 5 * 3, 0), res(7 * 5 * 3, 0);
    for(int y = 0; y < 5; y++) for(int c = 0; c < 3; c++) line[(y * 7 + 3) * 3 + c] = 255;
    blurimage(1, 3, 7, 5, res.data(), line.data(), 0);
    EXPECT_EQ(res[(2 * 7 + 3) * 3], 127);
    EXPECT_EQ(res[(2 * 7 + 2) * 3], 63);
    EXPECT_EQ(res[(2 * 7 + 4) * 3 + 2], 63);
    EXPECT_EQ(res[(2 * 7 + 1) * 3], 0);

    // Other layouts write nothing.
    uchar grey[4] = { 9, 9, 9, 9 }, untouched[4] = { 1, 1, 1, 1 };
    blurimage(1, 1, 2, 2, untouched, grey, 0);
    EXPECT_EQ(untouched[0], 1);

    // The four specialised forms equal the plain one, edges and margins included.
    struct { int w, h; } sizes[] = { { 1, 1 }, { 2, 3 }, { 4, 1 }, { 5, 5 }, { 17, 9 } };
    for(int radius = 1; radius <= 2; radius++)
        for(int bpp = 3; bpp <= 4; bpp++)
            for(auto &sz : sizes)
                for(int margin = 0; margin <= 2; margin++)
                {
                    std::vector<uchar> src = noise(size_t(sz.w) * sz.h * bpp, unsigned(sz.w * 31 + bpp));
                    std::vector<uchar> a(src.size() + 1, 0xAB), b(src.size() + 1, 0xAB);
                    blurimage(radius, bpp, sz.w, sz.h, a.data(), src.data(), margin);
                    referenceblur(radius, bpp, sz.w, sz.h, b.data(), src.data(), margin);
                    ASSERT_EQ(a, b) << "radius " << radius << " bpp " << bpp << " " << sz.w << "x" << sz.h
                                    << " margin " << margin;
                }
}

} // namespace
