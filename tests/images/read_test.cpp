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

TEST(imageread, missingfile)
{
    imagedata image;
    EXPECT_FALSE(readplainimage("no/such/image.png", image));
    EXPECT_EQ(image.data, nullptr);
}

} // namespace
