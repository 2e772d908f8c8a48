// The encoder's conversions: known pixels to I420 in each capture format,
// the area-averaging resampler, and mixed samples to the file's PCM.
#include "moviehelpers.h"

#include <vector>

namespace {

struct bgra { uchar b, g, r, a; };
static const bgra red = { 0, 0, 255, 255 }, green = { 0, 255, 0, 255 }, blue = { 255, 0, 0, 255 },
                  white = { 255, 255, 255, 255 };

// rows are given top first, stored bottom first as the window is read back.
static std::vector<uchar> bottomfirst(const std::vector<std::vector<bgra>> &rows)
{
    std::vector<uchar> out;
    for(auto row = rows.rbegin(); row != rows.rend(); ++row)
        for(const bgra &p : *row) out.insert(out.end(), { p.b, p.g, p.r, p.a });
    return out;
}

TEST(conversion, bgrapixelsatthemoviesize)
{
    std::vector<uchar> src = bottomfirst({ { red, red, red, green }, { red, red, blue, white } });
    uchar out[4 * 2 * 3 / 2];
    movietoi420(out, 4, 2, src.data(), 4, 2, MOVIE_BGRA);
    // Y = (1052 R + 2065 G + 401 B + 65536) >> 12, top row first.
    const uchar y[8] = { 81, 81, 81, 144, 81, 81, 40, 235 };
    for(int i = 0; i < 8; i++) EXPECT_EQ(out[i], y[i]) << "Y " << i;
    // Four reds: U = (-152 * 1020 + 524288) >> 12, V = (450 * 1020 + 524288) >> 12;
    // the mixed block's sums are equal, so both sit at 128.
    EXPECT_EQ(out[8], 90);
    EXPECT_EQ(out[9], 128);
    EXPECT_EQ(out[10], 240);
    EXPECT_EQ(out[11], 128);
}

TEST(conversion, yuvpixelsandfinishedplanes)
{
    // Format 1 holds Y, U, V in the blue, green and red bytes.
    std::vector<uchar> src = bottomfirst({ { { 10, 100, 200, 0 }, { 20, 101, 201, 0 } },
                                           { { 30, 102, 202, 0 }, { 40, 104, 206, 0 } } });
    uchar out[6];
    movietoi420(out, 2, 2, src.data(), 2, 2, MOVIE_YUVPIXELS);
    const uchar expect[6] = { 10, 20, 30, 40, 101, 202 }; // U = 407 / 4, V = 809 / 4, truncated
    for(int i = 0; i < 6; i++) EXPECT_EQ(out[i], expect[i]) << i;

    const uchar planes[6] = { 1, 2, 3, 4, 5, 6 };
    movietoi420(out, 2, 2, planes, 2, 2, MOVIE_I420);
    EXPECT_EQ(0, memcmp(out, planes, 6));
}

TEST(conversion, otherwindowsizesareareaaveraged)
{
    auto grey = [](uchar v) { return bgra { v, v, v, 255 }; };
    struct
    {
        std::vector<std::vector<bgra>> rows;
        int w, h;
        std::vector<uchar> y;
    } cases[] = {
        // 4 x 4 to 2 x 2: each output pixel the mean of a 2 x 2 block.
        { { { grey(0), grey(60), grey(90), grey(90) }, { grey(0), grey(60), grey(90), grey(90) },
            { grey(30), grey(30), grey(0), grey(0) }, { grey(30), grey(30), grey(0), grey(200) } },
          2, 2, { 41, 93, 41, 58 } },
        // 3 x 2 to 2 x 2: the middle pixel is split between both outputs.
        { { { grey(0), grey(90), grey(90) }, { grey(0), grey(90), grey(90) } }, 2, 2, { 41, 93, 41, 93 } },
        // 2 x 1 to 2 x 2: rows are repeated.
        { { { grey(90), grey(0) } }, 2, 2, { 93, 16, 93, 16 } },
    };
    for(auto &c : cases)
    {
        std::vector<uchar> src = bottomfirst(c.rows);
        std::vector<uchar> out(c.w * c.h * 3 / 2);
        movietoi420(out.data(), c.w, c.h, src.data(), int(c.rows[0].size()), int(c.rows.size()), MOVIE_BGRA);
        // Grey g gives Y = (3518 g + 65536) >> 12: 0 -> 16, 30 -> 41, 50 -> 58, 90 -> 93.
        for(size_t i = 0; i < c.y.size(); i++) EXPECT_EQ(out[i], c.y[i]) << c.rows[0].size() << "x" << c.rows.size() << " Y " << i;
        for(size_t i = c.y.size(); i < out.size(); i++) EXPECT_EQ(out[i], 128) << "grey has no colour";
    }
}

TEST(conversion, soundbecomesthefilespcm)
{
    struct { int format; std::vector<uchar> in, out; } cases[] = {
        { AVI_S16LSB, { 0x34, 0x12, 0x00, 0x80 }, { 0x34, 0x12, 0x00, 0x80 } },
        { AVI_U16LSB, { 0x00, 0x00, 0xff, 0xff }, { 0x00, 0x80, 0xff, 0x7f } },
        { AVI_U16MSB, { 0x12, 0x34, 0x80, 0x00 }, { 0x34, 0x92, 0x00, 0x00 } },
        { AVI_S16MSB, { 0x12, 0x34 }, { 0x34, 0x12 } },
        { AVI_S8, { 0x00, 0x7f, 0x80 }, { 0x80, 0xff, 0x00 } },
        { AVI_U8, { 0x00, 0x7f, 0x80 }, { 0x00, 0x7f, 0x80 } },
    };
    for(auto &c : cases)
    {
        std::vector<uchar> data = c.in;
        movietopcm(data.data(), uint(data.size()), c.format);
        EXPECT_EQ(data, c.out) << std::hex << c.format;
    }
}

} // namespace
