// Surfaces decoded by SDL_image brought to the layouts GL takes.
#include "helpers.h"

#include <SDL/SDL.h>

namespace {

static SDL_Surface *paletted(int colors, bool grey, int colorkey)
{
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, 2, 1, 8, 0, 0, 0, 0);
    SDL_Color pal[256];
    for(int i = 0; i < 256; i++) pal[i].r = pal[i].g = pal[i].b = uchar(grey ? i : 255 - i);
    s->format->palette->ncolors = colors;
    SDL_SetPalette(s, SDL_LOGPAL | SDL_PHYSPAL, pal, 0, colors);
    if(colorkey >= 0) SDL_SetColorKey(s, SDL_SRCCOLORKEY, Uint32(colorkey));
    static_cast<uchar *>(s->pixels)[0] = 0;
    static_cast<uchar *>(s->pixels)[1] = 1;
    return s;
}

static std::vector<int> surfacebytes(SDL_Surface *s)
{
    std::vector<int> out;
    for(int y = 0; y < s->h; y++)
        for(int x = 0; x < s->w * s->format->BytesPerPixel; x++) out.push_back(static_cast<uchar *>(s->pixels)[y * s->pitch + x]);
    return out;
}

TEST(imageread, fixsurfaceformat)
{
    // A 256-entry grey ramp stays one byte of luminance.
    SDL_Surface *s = paletted(256, true, -1), *f = fixsurfaceformat(s);
    EXPECT_EQ(f, s);
    SDL_FreeSurface(f);
    // Any other palette becomes RGB.
    f = fixsurfaceformat(paletted(256, false, -1));
    ASSERT_TRUE(f);
    EXPECT_EQ(surfacebytes(f), (std::vector<int>{ 255, 255, 255, 254, 254, 254 }));
    SDL_FreeSurface(f);
    // A colour key gives RGBA with the keyed pixel transparent.
    f = fixsurfaceformat(paletted(256, true, 0));
    ASSERT_TRUE(f);
    EXPECT_EQ(surfacebytes(f), (std::vector<int>{ 0, 0, 0, 0, 1, 1, 1, 255 }));
    SDL_FreeSurface(f);
    f = fixsurfaceformat(paletted(16, true, -1));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->format->BytesPerPixel, 3);
    SDL_FreeSurface(f);

    // 32-bit BGRA becomes RGBA with its alpha; without an alpha mask RGB.
    s = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 1, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    *static_cast<Uint32 *>(s->pixels) = 0x80102030; // a 0x80, r 0x10, g 0x20, b 0x30
    f = fixsurfaceformat(s);
    ASSERT_TRUE(f);
    EXPECT_EQ(surfacebytes(f), (std::vector<int>{ 0x10, 0x20, 0x30, 0x80 }));
    SDL_FreeSurface(f);
    s = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 1, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    *static_cast<Uint32 *>(s->pixels) = 0x00102030;
    f = fixsurfaceformat(s);
    ASSERT_TRUE(f);
    EXPECT_EQ(surfacebytes(f), (std::vector<int>{ 0x10, 0x20, 0x30 }));
    SDL_FreeSurface(f);
    // Already in byte order: kept.
    s = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 1, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
    EXPECT_EQ(fixsurfaceformat(s), s);
    SDL_FreeSurface(s);
    s = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 1, 24, 0xFF, 0xFF00, 0xFF0000, 0);
    EXPECT_EQ(fixsurfaceformat(s), s);
    SDL_FreeSurface(s);

    // 16-bit colour: RGB, or RGBA with an alpha mask (SDL widens the bits
    // without repeating them: 5 bits of 31 become 248).
    s = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 1, 16, 0xF800, 0x07E0, 0x001F, 0);
    *static_cast<Uint16 *>(s->pixels) = 0xF800;
    f = fixsurfaceformat(s);
    ASSERT_TRUE(f);
    EXPECT_EQ(surfacebytes(f), (std::vector<int>{ 248, 0, 0 }));
    SDL_FreeSurface(f);
    s = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 1, 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
    *static_cast<Uint16 *>(s->pixels) = 0x80F0;
    f = fixsurfaceformat(s);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->format->BytesPerPixel, 4);
    EXPECT_EQ(surfacebytes(f), (std::vector<int>{ 0, 240, 0, 128 }));
    SDL_FreeSurface(f);

    // Empty surfaces give nothing.
    EXPECT_EQ(fixsurfaceformat(nullptr), nullptr);
    EXPECT_EQ(fixsurfaceformat(SDL_CreateRGBSurface(SDL_SWSURFACE, 0, 4, 24, 0xFF, 0xFF00, 0xFF0000, 0)), nullptr);
}

// Writes bytes to a file of the test's home folder.
static void writebytes(const std::string &path, const std::vector<uchar> &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if(!bytes.empty())
    {
        EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    fclose(f);
}

struct imagerefusals : imagehome {};

TEST_F(imagerefusals, undecodableandtruncatedfiles)
{
    // A good PNG and TGA first, then the same cut short, and bytes that are
    // neither. (A TGA cut inside its pixels still loads: SDL_image fills the
    // rest with zeros and does not say so.)
    imagedata source(8, 8, 3);
    std::vector<uchar> pixels = noise(source.calcsize(), 3);
    memcpy(source.data, pixels.data(), pixels.size());
    ASSERT_TRUE(writepng("good.png", source));
    std::vector<uchar> png;
    {
        FILE *f = fopen(path("good.png").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        int c;
        while((c = fgetc(f)) != EOF) png.push_back(uchar(c));
        fclose(f);
    }
    ASSERT_GT(png.size(), 70u);
    // Uncompressed true colour, 8 x 8, 24 bits, rows from the top.
    std::vector<uchar> tga = { 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0, 24, 0x20 };
    tga.insert(tga.end(), pixels.begin(), pixels.end());
    ASSERT_NO_FATAL_FAILURE(writebytes(path("good.tga"), tga));
    imagedata image;
    ASSERT_TRUE(readimage(image, "good.png", nullptr, true, nullptr));
    EXPECT_EQ(image.width, 8);
    ASSERT_TRUE(readimage(image, "good.tga", nullptr, true, nullptr));
    EXPECT_EQ(image.width, 8);

    std::vector<uchar> garbage(noise(300, 9));
    struct { const char *name; std::vector<uchar> bytes; } cases[] = {
        { "cutdata.png", std::vector<uchar>(png.begin(), png.begin() + 60) },     // inside the image data
        { "cutheader.png", std::vector<uchar>(png.begin(), png.begin() + 20) },   // inside the header chunk
        { "garbage.png", garbage },
        { "cutheader.tga", std::vector<uchar>(tga.begin(), tga.begin() + 10) },
        { "empty.tga", {} },
    };
    for(auto &c : cases)
    {
        ASSERT_NO_FATAL_FAILURE(writebytes(path(c.name), c.bytes));
        clearconsole();
        imagedata refused;
        EXPECT_FALSE(readimage(refused, c.name, nullptr, true, nullptr)) << c.name;
        EXPECT_EQ(refused.data, nullptr) << c.name;
        EXPECT_TRUE(consolehas(std::string("could not load texture ") + c.name)) << c.name;
        // Texture loading by name gives the stand-in texture.
        EXPECT_EQ(texturebyname(c.name, 0, true, false), notexture) << c.name;
    }
}

TEST(imageread, missingfile)
{
    imagedata image;
    EXPECT_FALSE(readplainimage("no/such/image.png", image));
    EXPECT_EQ(image.data, nullptr);
}

} // namespace
