// DDS files read as stored S3TC blocks: formats by code, the levels kept,
// and refusals of damaged or oversized headers before anything is allocated.
#include "helpers.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstdio>

namespace {

// Builds small DDS files from a few fields, writes them to disk and reads them back through
// readdds. The defaults describe a valid 4 x 4 DXT5 file with one level, so a test changes just
// the fields it is about. Accepted files are compared with the bytes generated here; refused ones
// must leave the image without data.
struct ddsfile
{
    int w = 4, h = 4, mips = 1, headersize = 124, pfsize = 32, pfflags = 4;
    const char *code = "DXT5";
    long cut = 0;          // bytes dropped from the end
    long datasize = -1;    // bytes of data written; -1 all announced levels

    std::vector<uchar> bytes() const
    {
        int block = !strcmp(code, "DXT1") ? 8 : 16;
        long size = 0;
        // Counts whole 4 x 4 blocks, a partial one as full, and ends after 1 x 1 even if more
        // levels are announced.
        for(int i = 0, lw = w, lh = h; i < mips; i++)
        {
            size += long((lw + 3) / 4) * ((lh + 3) / 4) * block;
            if(lw <= 1 && lh <= 1) break;
            lw = lw > 1 ? lw / 2 : 1;
            lh = lh > 1 ? lh / 2 : 1;
        }
        // An explicit size lets a header claim huge sides while the file stays small.
        if(datasize >= 0) size = datasize;
        std::vector<uchar> out(128 + size);
        auto put = [&](int at, uint v) { for(int k = 0; k < 4; k++) out[at + k] = uchar(v >> (8 * k)); };
        memcpy(out.data(), "DDS ", 4);
        put(4, headersize);
        put(12, h);
        put(16, w);
        put(28, mips);
        put(76, pfsize);
        put(80, pfflags);
        memcpy(&out[84], code, 4);
        // i * 7 alone repeats every 256 bytes; i / 251 breaks that, so byte 0 is 0 but byte 256 is
        // 1 and data from a wrong offset shows.
        for(long i = 0; i < size; i++) out[128 + i] = uchar(i * 7 + i / 251);
        out.resize(out.size() - cut);
        return out;
    }
};

struct dds : imagehome
{
    bool read(const ddsfile &d, imagedata &image)
    {
        std::vector<uchar> b = d.bytes();
        FILE *f = fopen(path("t.dds").c_str(), "wb");
        EXPECT_TRUE(f);
        // EXPECT_TRUE does not end the function, so a failed open has to return before fwrite.
        if(!f) return false;
        fwrite(b.data(), 1, b.size(), f);
        fclose(f);
        return readdds("t.dds", image);
    }
};

TEST_F(dds, formatsbycode)
{
    // Bit 4 marks the code as present; bit 1 on top of it turns DXT1 from RGB into RGBA.
    struct { const char *code; int pfflags; uint format; int bpp; } cases[] = {
        { "DXT1", 4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8 },
        { "DXT1", 5, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8 },
        { "DXT2", 4, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16 },
        { "DXT3", 5, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16 },
        { "DXT4", 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16 },
        { "DXT5", 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16 },
    };
    for(auto &c : cases)
    {
        ddsfile d;
        d.code = c.code;
        d.pfflags = c.pfflags;
        d.w = 8;
        d.h = 8;
        d.mips = 4;
        imagedata image;
        ASSERT_TRUE(read(d, image)) << c.code;
        EXPECT_EQ(image.compressed, c.format) << c.code;
        EXPECT_EQ(image.bpp, c.bpp) << c.code;
        EXPECT_EQ(image.align, 4);
        EXPECT_EQ(image.levels, 4);
        // 8 x 8 takes four blocks and the three smaller levels one each: 56 bytes for DXT1, 112
        // for the others.
        EXPECT_EQ(image.calcsize(), size_t(4 + 1 + 1 + 1) * c.bpp);
        std::vector<uchar> b = d.bytes();
        EXPECT_EQ(memcmp(image.data, b.data() + 128, image.calcsize()), 0) << c.code;
    }
}

TEST_F(dds, levelsstopat1x1)
{
    ddsfile d;
    d.w = 256;
    d.h = 128;
    d.mips = 12;
    imagedata image;
    ASSERT_TRUE(read(d, image));
    EXPECT_EQ(image.width, 256);
    EXPECT_EQ(image.height, 128);
    // 256 x 128 reaches 1 x 1 at the ninth level; the other three announced are dropped.
    EXPECT_EQ(image.levels, 9);
    EXPECT_EQ(image.calcsize(), size_t(43728));
    // No levels announced: an image without data.
    d.mips = 0;
    imagedata none;
    EXPECT_TRUE(read(d, none));
    EXPECT_FALSE(none.data);
}

TEST_F(dds, refusals)
{
    // Each case spoils the valid default. The short header keeps 128 - 26 = 102 bytes, which still
    // include the code at offset 84, so its length has to be noticed. 4096 x 4096 is not above the
    // side limit, so there the 64 bytes of data are what must be refused.
    struct { const char *what; ddsfile d; } cases[] = {
        { "header size", [] { ddsfile d; d.headersize = 123; return d; }() },
        { "pixel format size", [] { ddsfile d; d.pfsize = 24; return d; }() },
        { "no code bit", [] { ddsfile d; d.pfflags = 1; return d; }() },
        { "unknown code", [] { ddsfile d; d.code = "DXT6"; return d; }() },
        { "other code", [] { ddsfile d; d.code = "ATI2"; return d; }() },
        { "short header", [] { ddsfile d; d.cut = 16 + 10; d.datasize = 0; return d; }() },
        { "short data", [] { ddsfile d; d.w = 16; d.h = 16; d.mips = 5; d.cut = 1; return d; }() },
        { "zero width", [] { ddsfile d; d.w = 0; return d; }() },
        { "width above 4096", [] { ddsfile d; d.w = 4097; d.datasize = 64; return d; }() },
        { "height above 4096", [] { ddsfile d; d.h = 4097; d.datasize = 64; return d; }() },
        { "huge side", [] { ddsfile d; d.w = -1; d.h = -1; d.datasize = 64; return d; }() },
        { "large and short", [] { ddsfile d; d.w = 4096; d.h = 4096; d.mips = 13; d.datasize = 64; return d; }() },
    };
    for(auto &c : cases)
    {
        imagedata image;
        EXPECT_FALSE(read(c.d, image)) << c.what;
        EXPECT_FALSE(image.data) << c.what;
    }
    // Not a DDS at all, and a missing file.
    FILE *f = fopen(path("t.dds").c_str(), "wb");
    fputs("PNG this is not", f);
    fclose(f);
    imagedata image;
    EXPECT_FALSE(readdds("t.dds", image));
    EXPECT_FALSE(readdds("missing.dds", image));
}

TEST_F(dds, debugline)
{
    ddsfile d;
    d.w = 8;
    d.h = 4;
    d.mips = 2;
    dbgdds = 1;
    imagedata image;
    // EXPECT lets the test go on after a failure, so the flag is switched off again either way.
    EXPECT_TRUE(read(d, image));
    dbgdds = 0;
    EXPECT_TRUE(consolehas("t.dds: format 0x83F3, 8 x 4, 2 mipmaps"));
}

}
