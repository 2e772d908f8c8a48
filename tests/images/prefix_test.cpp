// Texture names with processing prefixes read from a small PNG: the colour
// arithmetic, keyword abbreviations, channel picks, thumbnails, and the
// refusals that print even with messages off.
#include "helpers.h"

namespace {

struct prefixes : imagehome
{
    void SetUp() override
    {
        imagehome::SetUp();
        imagedata image;
        makeimage(image, 4, 2, 3, { 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120,
                                    130, 140, 150, 160, 170, 180, 190, 200, 210, 220, 230, 240 });
        ASSERT_TRUE(writepng("small.png", image));
    }
    std::vector<int> read(const char *name, bool ok = true)
    {
        imagedata image;
        int compress = 0;
        EXPECT_EQ(readimage(image, name, nullptr, true, &compress), ok) << name;
        return image.data ? pixels(image) : std::vector<int>();
    }
};

TEST_F(prefixes, chains)
{
    std::vector<int> plain = read("small.png");
    ASSERT_EQ(plain.size(), 24u);
    std::vector<int> added = read("<mad:1,0.5>small.png");
    for(size_t i = 0; i < plain.size(); i++) EXPECT_EQ(added[i], std::min(plain[i] + 127, 255)) << i;
    std::vector<int> halved = read("<mad:0.5>small.png");
    for(size_t i = 0; i < plain.size(); i++) EXPECT_EQ(halved[i], plain[i] / 2) << i;
    EXPECT_EQ(read("<gr>small.png"), read("<grey>small.png"));
    EXPECT_EQ(read("<grey>small.png").size(), 8u);
    EXPECT_EQ(read("<greyish>small.png"), plain);
    // An empty word is "mad" with no arguments; on the fixed-function path
    // the pre-scan takes it as "noff" first and nothing is loaded.
    int oldpath = renderpath;
    renderpath = RENDER_GLSL;
    EXPECT_EQ(read("<>small.png"), std::vector<int>(24, 0));
    renderpath = RENDER_FIXED;
    EXPECT_EQ(read("<>small.png"), std::vector<int>());
    renderpath = oldpath;
    EXPECT_EQ(read("<mix:7>small.png"), plain);
    EXPECT_EQ(read("<mix:2>small.png"), (std::vector<int>{ 30, 60, 90, 120, 150, 180, 210, 240 }));
    EXPECT_EQ(read("<rotate:6>small.png"), plain);
    std::vector<int> both = read("<mad:0.5><mad:1,0.5>small.png");
    for(size_t i = 0; i < plain.size(); i++) EXPECT_EQ(both[i], plain[i] / 2 + 127) << i;
}

TEST_F(prefixes, blurrepeatsarebounded)
{
    // One bright texel in a strip: every blur spreads it further, so the
    // number of passes shows in the result. More than 16 count as 16 (a map
    // could once name two billion).
    imagedata strip;
    std::vector<int> bytes(64 * 3, 0);
    bytes[32 * 3] = bytes[32 * 3 + 1] = bytes[32 * 3 + 2] = 255;
    makeimage(strip, 64, 1, 3, bytes);
    ASSERT_TRUE(writepng("strip.png", strip));
    std::vector<int> sixteen = read("<blur:1,16>strip.png");
    EXPECT_NE(read("<blur:1,15>strip.png"), sixteen);
    EXPECT_EQ(read("<blur:1,17>strip.png"), sixteen);
    EXPECT_EQ(read("<blur:1,1000>strip.png"), sixteen);
    EXPECT_EQ(read("<blur:1,0>strip.png"), read("<blur:1,1>strip.png"));
}

TEST_F(prefixes, thumbnailsandrefusals)
{
    imagedata big(256, 128, 3);
    memset(big.data, 90, big.calcsize());
    ASSERT_TRUE(writepng("big.png", big));
    imagedata image;
    ASSERT_TRUE(readimage(image, "<thumbnail>big.png", nullptr, false, nullptr));
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 64);
    ASSERT_TRUE(readimage(image, "<thumbnail:300>big.png", nullptr, false, nullptr));
    EXPECT_EQ(image.width, 256);

    imagedata wide(4097, 1, 1);
    memset(wide.data, 1, wide.calcsize());
    ASSERT_TRUE(writepng("wide.png", wide));
    clearconsole();
    EXPECT_FALSE(readimage(image, "wide.png", nullptr, false, nullptr));
    EXPECT_TRUE(consolehas("texture size exceeded 4096x4096 pixels: wide.png"));

    clearconsole();
    read("<mad", false);
    EXPECT_TRUE(consolehas("could not load texture <mad"));
    read("missing.png", false);
    EXPECT_TRUE(consolehas("could not load texture missing.png"));
    // A name ending in .dds is never handed to the plain reader.
    read("small.dds", false);
    int compress = 0;
    EXPECT_TRUE(readimage(image, "<compress:3>small.png", nullptr, false, &compress));
    EXPECT_EQ(compress, 3);
    EXPECT_TRUE(readimage(image, "<nocompress>small.png", nullptr, false, &compress));
    EXPECT_EQ(compress, -1);
    // "stub" only asks whether the file is there.
    EXPECT_TRUE(readimage(image, "<stub>small.png", nullptr, false, nullptr));
    EXPECT_FALSE(readimage(image, "<stub>nothere.png", nullptr, false, nullptr));
}

}
