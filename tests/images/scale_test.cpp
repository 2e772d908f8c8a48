// Image scaling: the three methods and their truncation.
#include "helpers.h"

namespace {

static std::vector<int> scale(const std::vector<int> &src, uint sw, uint sh, uint bpp, uint dw, uint dh)
{
    std::vector<uchar> in(src.begin(), src.end()), out(size_t(dw) * dh * bpp + 1, 0xCD);
    scaletexture(in.data(), sw, sh, bpp, sw * bpp, out.data(), dw, dh);
    EXPECT_EQ(out.back(), 0xCD) << "wrote past the destination";
    return std::vector<int>(out.begin(), out.end() - 1);
}

static std::vector<int> uniform(size_t n, int v) { return std::vector<int>(n, v); }

static std::vector<int> ramp(int n)
{
    std::vector<int> v;
    for(int i = 0; i < n; i++) v.push_back(i);
    return v;
}

TEST(imagescale, vectors)
{
    // Halving: a 2 x 2 block (10, 20, 30, 41) gives 25.
    std::vector<int> src = { 10, 20, 0, 0, 30, 41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    EXPECT_EQ(scale(src, 4, 4, 1, 2, 2), (std::vector<int>{ 25, 0, 0, 0 }));
    // Box reduction: the sum of 16 texels shifted right by 4.
    std::vector<int> box(64, 0);
    for(int y = 0; y < 4; y++) for(int x = 0; x < 4; x++) box[y * 8 + x] = (y * 4 + x) * 3; // sum 360
    EXPECT_EQ(scale(box, 8, 8, 1, 2, 2)[0], 360 >> 4);
    // 6 x 6 to 3 x 3 halves though 6 is no power of two.
    EXPECT_EQ(scale(uniform(36, 13), 6, 6, 1, 3, 3), uniform(9, 13));
    // Area path truncation.
    EXPECT_EQ(scale(uniform(9, 100), 3, 3, 1, 2, 2), uniform(4, 99));
    EXPECT_EQ(scale(uniform(4, 255), 2, 2, 1, 4, 4), uniform(16, 254));
    EXPECT_EQ(scale({ 0, 255 }, 2, 1, 1, 4, 1), (std::vector<int>{ 0, 0, 254, 254 }));
    EXPECT_EQ(scale(ramp(9), 3, 3, 1, 2, 2), (std::vector<int>{ 1, 2, 5, 6 }));
    // Same size copies exactly: 3 x 3 by area, 4 x 4 by box with shift 0.
    std::vector<int> n9 = { 3, 250, 17, 0, 255, 128, 99, 1, 64 };
    EXPECT_EQ(scale(n9, 3, 3, 1, 3, 3), n9);
    EXPECT_EQ(scale(ramp(48), 4, 4, 3, 4, 4), ramp(48));
    // Channels are independent: the 0..8 ramp in the second of two channels.
    std::vector<int> two;
    for(int i = 0; i < 9; i++) { two.push_back(100); two.push_back(i); }
    EXPECT_EQ(scale(two, 3, 3, 2, 2, 2), (std::vector<int>{ 99, 1, 99, 2, 99, 5, 99, 6 }));
    // bpp outside 1..4 and empty sizes write nothing.
    uchar in[8] = {}, out[8] = { 1, 1, 1, 1, 1, 1, 1, 1 };
    scaletexture(in, 2, 2, 5, 10, out, 1, 1);
    scaletexture(in, 2, 2, 1, 2, out, 0, 1);
    scaletexture(in, 0, 2, 1, 2, out, 1, 1);
    EXPECT_EQ(out[0], 1);
}

TEST(imagescale, paddedrows)
{
    // Padded source rows give what packed rows give, on every path and layout.
    struct { uint sw, sh, dw, dh; } cases[] = {
        { 8, 6, 4, 3 },   // halving
        { 16, 8, 4, 2 },  // box
        { 7, 5, 3, 4 },   // area, shrinking one way and growing the other
        { 5, 3, 13, 11 }, // area, enlarging
    };
    for(auto &c : cases)
        for(uint bpp = 1; bpp <= 4; bpp++)
        {
            std::vector<uchar> packed = noise(size_t(c.sw) * c.sh * bpp, c.sw * 7 + bpp);
            uint pitch = c.sw * bpp + 5;
            std::vector<uchar> padded(size_t(pitch) * c.sh, 0xEE);
            for(uint y = 0; y < c.sh; y++) memcpy(&padded[y * pitch], &packed[y * c.sw * bpp], c.sw * bpp);
            std::vector<uchar> a(size_t(c.dw) * c.dh * bpp), b(a.size());
            scaletexture(packed.data(), c.sw, c.sh, bpp, c.sw * bpp, a.data(), c.dw, c.dh);
            scaletexture(padded.data(), c.sw, c.sh, bpp, pitch, b.data(), c.dw, c.dh);
            EXPECT_EQ(a, b) << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh << " bpp " << bpp;
        }
}

} // namespace
