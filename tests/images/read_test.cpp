// Surfaces decoded by SDL_image brought to the layouts GL takes.
#include "helpers.h"

#include <SDL/SDL.h>
#include <zlib.h>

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

// Little- and big-endian fields of hand-made headers.
static void le16(std::vector<uchar> &v, uint x) { v.insert(v.end(), { uchar(x), uchar(x >> 8) }); }
static void le32(std::vector<uchar> &v, uint x) { le16(v, x & 0xFFFF); le16(v, x >> 16); }
static void be16(std::vector<uchar> &v, uint x) { v.insert(v.end(), { uchar(x >> 8), uchar(x) }); }
static void be32(std::vector<uchar> &v, uint x) { be16(v, x >> 16); be16(v, x & 0xFFFF); }

static std::vector<uchar> hexbytes(const char *hex)
{
    std::vector<uchar> v;
    for(; hex[0] && hex[1]; hex += 2) v.push_back(uchar(std::stoi(std::string(hex, 2), nullptr, 16)));
    return v;
}

// A PNG chunk with its length and CRC.
static void pngchunk(std::vector<uchar> &png, const char *type, const std::vector<uchar> &data)
{
    be32(png, uint(data.size()));
    std::vector<uchar> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    be32(png, uint(crc32(0, body.data(), uInt(body.size()))));
}

// A PNG of w x h RGB whose header chunk is all there is, or, with whole, one
// that goes on with a few bytes of image data and the end chunk: a file the
// decoder is given.
static std::vector<uchar> pngheader(uint w, uint h, bool whole = false)
{
    std::vector<uchar> png = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' }, ihdr;
    be32(ihdr, w);
    be32(ihdr, h);
    ihdr.insert(ihdr.end(), { 8, 2, 0, 0, 0 });
    pngchunk(png, "IHDR", ihdr);
    if(whole)
    {
        pngchunk(png, "IDAT", { 0x78, 0x9C, 0x63, 0, 0, 0, 1, 0, 1 });
        pngchunk(png, "IEND", {});
    }
    return png;
}

// How many console lines hold text.
static int consolelineswith(const std::string &text)
{
    int n = 0;
    for(int i = 0; i < numconsolelines(); i++)
        if(std::string(getconsoleline(i).text).find(text) != std::string::npos) n++;
    return n;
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
    // A GIMP XCF of 4 x 4 RGB without layers: no format of ours, and its
    // reader loops on crafted ones.
    std::vector<uchar> xcf = { 'g', 'i', 'm', 'p', ' ', 'x', 'c', 'f', ' ', 'f', 'i', 'l', 'e', 0,
                               0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    // A BMP at 264 bits a pixel (found by fuzzing, 1024 x 64000, where its
    // rows overflow the surface's size), made 4000 rows high so that only
    // its bit count refuses it, not the texture reader's side limit.
    std::vector<uchar> bmpbits = hexbytes("424d860024000000000076000000002800000004000000fa000001"
                                          "080801ffffff000000000000100007f8030008fb04");
    bmpbits[22] = 0xA0;
    bmpbits[23] = 0x0F;
    // An IFF ILBM of 16000 x 60000 at 24 planes in 64 bytes: SDL_image's
    // surface size overflows into an allocation of a negative size.
    std::vector<uchar> ilbm = { 'F', 'O', 'R', 'M' };
    be32(ilbm, 56);
    ilbm.insert(ilbm.end(), { 'I', 'L', 'B', 'M', 'B', 'M', 'H', 'D' });
    be32(ilbm, 20);
    for(uint v : { 16000, 60000, 0, 0 }) be16(ilbm, v);
    ilbm.insert(ilbm.end(), { 24, 0, 0, 0, 0, 0, 1, 1 });
    be16(ilbm, 16000);
    be16(ilbm, 60000);
    ilbm.insert(ilbm.end(), { 'B', 'O', 'D', 'Y' });
    be32(ilbm, 16);
    ilbm.resize(64, 0);
    // The same as an IFF PBM, an XPM and an XV thumbnail of 5000 x 5000.
    std::vector<uchar> pbm = ilbm;
    memcpy(&pbm[8], "PBM ", 4);
    const char *xpmtext = "/* XPM */\nstatic char *x[] = {\n\"5000 5000 1 1\",\n\"a c #000000\",\n\"aaaa\"\n};\n";
    const char *xvtext = "P7 332\n#END_OF_COMMENTS\n5000 5000 255\n\x01\x02\x03";
    std::vector<uchar> xpm(xpmtext, xpmtext + strlen(xpmtext)), xv(xvtext, xvtext + strlen(xvtext));
    // Whether the file reaches the decoder: what no check before it can
    // refuse does, and fails there.
    struct { const char *name; std::vector<uchar> bytes; bool decoded; } cases[] = {
        { "cutdata.png", std::vector<uchar>(png.begin(), png.begin() + 60), false },   // inside the image data
        { "cutheader.png", std::vector<uchar>(png.begin(), png.begin() + 20), false }, // inside the header chunk
        { "cutsignature.png", std::vector<uchar>(png.begin(), png.begin() + 12), false },
        { "garbage.png", garbage, true },
        { "cutheader.tga", std::vector<uchar>(tga.begin(), tga.begin() + 10), true },
        { "empty.tga", {}, true },
        { "layers.xcf", xcf, false },
        { "bitcount.bmp", bmpbits, false },
        { "planes.lbm", ilbm, false },
        { "planes.pbm", pbm, false },
        { "lines.xpm", xpm, false },
        { "thumbnail.xv", xv, false },
        // A name of another format does not matter: the marks do.
        { "planes.png", ilbm, false },
    };
    for(auto &c : cases)
    {
        ASSERT_NO_FATAL_FAILURE(writebytes(path(c.name), c.bytes));
        clearconsole();
        int decodes = imagedecodes();
        imagedata refused;
        EXPECT_FALSE(readimage(refused, c.name, nullptr, true, nullptr)) << c.name;
        EXPECT_EQ(refused.data, nullptr) << c.name;
        EXPECT_TRUE(consolehas(std::string("could not load texture ") + c.name)) << c.name;
        EXPECT_EQ(imagedecodes() - decodes, c.decoded ? 1 : 0) << c.name;
        EXPECT_FALSE(readplainimage(c.name, refused)) << c.name;
        // Texture loading by name gives the stand-in texture.
        EXPECT_EQ(texturebyname(c.name, 0, true, false), notexture) << c.name;
    }
}

TEST_F(imagerefusals, texturesofalongersidearerefusedbeforedecoding)
{
    // Real PNGs at the texture reader's side limit and past it, and a header
    // of 8192 x 8192 that the reader once decoded to refuse afterwards. The
    // plain reader, which has no side limit, decodes the small ones.
    struct { const char *name; int w, h; bool texture; } cases[] = {
        { "edge.png", 4096, 2, true },
        { "wide.png", 4097, 2, false },
        { "tall.png", 2, 4097, false },
        { "square.png", 8192, 8192, false },
    };
    for(auto &c : cases)
    {
        if(c.w * c.h < 65536)
        {
            imagedata source(c.w, c.h, 3);
            memset(source.data, 77, source.calcsize());
            ASSERT_TRUE(writepng(c.name, source)) << c.name;
        }
        else ASSERT_NO_FATAL_FAILURE(writebytes(path(c.name), pngheader(c.w, c.h, true)));
        clearconsole();
        int decodes = imagedecodes();
        imagedata image;
        EXPECT_EQ(readimage(image, c.name, nullptr, true, nullptr), c.texture) << c.name;
        EXPECT_EQ(imagedecodes() - decodes, c.texture ? 1 : 0) << c.name;
        EXPECT_EQ(consolehas(std::string("texture size exceeded 4096x4096 pixels: ") + c.name), !c.texture) << c.name;
        EXPECT_FALSE(consolehas("could not load texture")) << c.name;
        if(c.w * c.h >= 65536) continue;
        EXPECT_TRUE(readplainimage(c.name, image)) << c.name;
        EXPECT_EQ(image.width, c.w) << c.name;
    }
}

TEST_F(imagerefusals, arefusedtextureisreadandreportedonce)
{
    // A texture refused for its size is reported even to a quiet caller
    // (what the menus are); one that does not decode only to a caller that
    // asks. Either way once: asked for again, every frame, the name gives the
    // stand-in without the file being read again.
    std::vector<uchar> claims = pngheader(60000, 60000), noise = ::noise(300, 5);
    struct { const char *name; const std::vector<uchar> &bytes; bool msg; const char *message; int decodes; } cases[] = {
        { "claims.png", claims, false, "texture size exceeded 4096x4096 pixels: claims.png", 0 },
        { "claimsloud.png", claims, true, "texture size exceeded 4096x4096 pixels: claimsloud.png", 0 },
        { "noise.png", noise, true, "could not load texture noise.png", 1 },
        { "noisequiet.png", noise, false, nullptr, 1 },
    };
    for(auto &c : cases)
    {
        ASSERT_NO_FATAL_FAILURE(writebytes(path(c.name), c.bytes));
        clearconsole();
        int decodes = imagedecodes();
        for(int frame = 0; frame < 5; frame++) EXPECT_EQ(texturebyname(c.name, 0, true, c.msg), notexture) << c.name;
        EXPECT_EQ(imagedecodes() - decodes, c.decodes) << c.name;
        if(c.message) { EXPECT_EQ(consolelineswith(c.message), 1) << c.name; }
        EXPECT_EQ(numconsolelines(), c.message ? 1 : 0) << c.name;
    }

    // A file that is missing is looked for again: it may be there later.
    EXPECT_EQ(texturebyname("later.png", 0, true, false), notexture);
    imagedata source(4, 4, 3);
    memset(source.data, 200, source.calcsize());
    ASSERT_TRUE(writepng("later.png", source));
    EXPECT_NE(texturebyname("later.png", 0, true, false), notexture);
}

TEST(imageread, pixellimit)
{
    struct { long long w, h; bool allowed; } cases[] = {
        { 1024, 512, true },  { 8192, 8192, true }, { 8193, 8192, false }, { 67108864, 1, true },
        { 1, 67108865, false }, { 11266, 57358, false }, { 0x100000000LL, 0x100000000LL, false },
    };
    for(auto &c : cases) EXPECT_EQ(imagesizeallowed(c.w, c.h), c.allowed) << c.w << " x " << c.h;
}

TEST_F(imagerefusals, imagesclaimingbillionsofpixels)
{
    // A 26-byte TGA of 11266 x 57358 (found by fuzzing).
    std::vector<uchar> tga = hexbytes("000002000000000000000000022c0ee01000df961434e9e54d28");
    // A PNG of 100000 x 100000 RGB, whole as far as its chunks go.
    std::vector<uchar> png = pngheader(100000, 100000, true);
    // A 24-bit BMP of 100000 x -100000 (rows from the top).
    std::vector<uchar> bmp = { 'B', 'M' };
    le32(bmp, 54);
    le32(bmp, 0);
    le32(bmp, 54);
    le32(bmp, 40);
    le32(bmp, 100000);
    le32(bmp, uint(-100000));
    le16(bmp, 1);
    le16(bmp, 24);
    for(int i = 0; i < 6; i++) le32(bmp, 0);
    // A JPEG of 60000 x 50000 whose frame header follows an APP0 segment.
    std::vector<uchar> jpg = { 0xFF, 0xD8, 0xFF, 0xE0 };
    be16(jpg, 16);
    jpg.insert(jpg.end(), { 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0xFF, 0xC0 });
    be16(jpg, 11);
    jpg.push_back(8);
    be16(jpg, 50000);
    be16(jpg, 60000);
    jpg.insert(jpg.end(), { 1, 1, 0x11, 0 });
    // A GIF whose first image, after a graphic control extension, is 60000 x 60000.
    std::vector<uchar> gif = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                               0x21, 0xF9, 4, 0, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0 };
    le16(gif, 60000);
    le16(gif, 60000);
    gif.insert(gif.end(), { 0, 2, 2, 0x4C, 0x01, 0, 0x3B });

    struct { const char *name; std::vector<uchar> bytes; const char *size; } cases[] = {
        { "huge.tga", tga, "11266 x 57358" },
        { "huge.png", png, "100000 x 100000" },
        { "huge.bmp", bmp, "100000 x 100000" },
        { "huge.jpg", jpg, "60000 x 50000" },
        { "huge.gif", gif, "60000 x 60000" },
    };
    // Each is refused from its header: a decode would ask for gigabytes and
    // only then be refused with the same words.
    for(auto &c : cases)
    {
        ASSERT_NO_FATAL_FAILURE(writebytes(path(c.name), c.bytes));
        clearconsole();
        int decodes = imagedecodes();
        imagedata refused;
        EXPECT_FALSE(readimage(refused, c.name, nullptr, true, nullptr)) << c.name;
        EXPECT_EQ(refused.data, nullptr) << c.name;
        EXPECT_TRUE(consolehas(std::string("texture size exceeded 4096x4096 pixels: ") + c.name)) << c.name;
        EXPECT_FALSE(consolehas("could not load texture")) << c.name;
        EXPECT_EQ(texturebyname(c.name, 0, true, false), notexture) << c.name;
        clearconsole();
        EXPECT_FALSE(readplainimage(c.name, refused)) << c.name;
        EXPECT_TRUE(consolehas(std::string("image too large: ") + c.name + " (" + c.size + " pixels")) << c.name;
        EXPECT_EQ(imagedecodes(), decodes) << c.name;
    }

    // A member of a mounted zip is refused as well.
    FILE *f = fopen(path("zip.py").c_str(), "w");
    ASSERT_TRUE(f);
    fputs("import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z: z.write(sys.argv[2], 'textures/zipped.png')\n", f);
    fclose(f);
    int status = 0;
    runpython(path("zip.py"), "'" + path("pics.zip") + "' '" + path("huge.png") + "'", status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(addzip(path("pics.zip").c_str()));
    clearconsole();
    int decodes = imagedecodes();
    imagedata refused;
    EXPECT_FALSE(readimage(refused, "textures/zipped.png", nullptr, true, nullptr));
    EXPECT_TRUE(consolehas("texture size exceeded 4096x4096 pixels: textures/zipped.png"));
    EXPECT_FALSE(consolehas("could not load texture"));
    EXPECT_FALSE(readplainimage("textures/zipped.png", refused));
    EXPECT_TRUE(consolehas("image too large: textures/zipped.png (100000 x 100000 pixels"));
    EXPECT_EQ(imagedecodes(), decodes);
    removezip(path("pics.zip").c_str());
}

TEST(imageread, missingfile)
{
    imagedata image;
    EXPECT_FALSE(readplainimage("no/such/image.png", image));
    EXPECT_EQ(image.data, nullptr);
}

} // namespace
