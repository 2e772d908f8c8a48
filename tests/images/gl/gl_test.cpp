// Image code against a real GL under Xvfb: compressed images reoriented block
// by block decode to what the decoded images give reoriented pixel by pixel,
// and a screenshot holds what the X server shows.
#define GL_GLEXT_PROTOTYPES
#include "../helpers.h"
#include "engine/platform/platform.h"

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <chrono>
#include <thread>

namespace {

enum { WINW = 64, WINH = 48 };

struct imagesgl : imagehome
{
    static void SetUpTestSuite()
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        screensurface = SDL_SetVideoMode(WINW, WINH, 0, SDL_OPENGL);
        ASSERT_TRUE(screensurface) << SDL_GetError();
    }
    static void TearDownTestSuite()
    {
        screensurface = nullptr;
        SDL_Quit();
    }
};

// Decodes every level of a compressed image through GL as RGBA images.
static void decodelevels(const imagedata &image, std::vector<std::vector<int>> &levels, std::vector<int> &sizes)
{
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const uchar *data = image.data;
    int w = image.width, h = image.height;
    levels.clear();
    sizes.clear();
    for(int i = 0; i < image.levels; i++)
    {
        int size = ((w + 3) / 4) * ((h + 3) / 4) * image.bpp;
        glCompressedTexImage2D(GL_TEXTURE_2D, i, image.compressed, w, h, 0, size, data);
        std::vector<uchar> rgba(size_t(w) * h * 4);
        glGetTexImage(GL_TEXTURE_2D, i, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        levels.emplace_back(rgba.begin(), rgba.end());
        sizes.push_back(w * 1000 + h);
        data += size;
        if(w == 1 && h == 1) break;
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
    }
    glDeleteTextures(1, &tex);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Whether every texel outside the visible w x h part of a level's one block
// has index 0 (colour indices; DXT3 alpha nibbles; DXT5 alpha indices).
static bool hiddenzero(const uchar *block, int blocksize, uint format, int w, int h)
{
    auto visible = [&](int i) { return i % 4 < w && i / 4 < h; };
    const uchar *colour = block + blocksize - 8;
    for(int i = 0; i < 16; i++)
    {
        if(visible(i)) continue;
        if((colour[4 + i / 4] >> (2 * (i % 4))) & 3) return false;
        if(format == GL_COMPRESSED_RGBA_S3TC_DXT3_EXT && ((block[i / 2] >> (4 * (i % 2))) & 15)) return false;
        if(format == GL_COMPRESSED_RGBA_S3TC_DXT5_EXT)
        {
            unsigned long long bits = 0;
            for(int k = 0; k < 6; k++) bits |= (unsigned long long)block[2 + k] << (8 * k);
            if((bits >> (3 * i)) & 7) return false;
        }
    }
    return true;
}

TEST_F(imagesgl, dxtreorientation)
{
    const uint formats[] = { GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT,
                             GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT };
    for(uint format : formats)
    {
        int blocksize = format == GL_COMPRESSED_RGB_S3TC_DXT1_EXT || format == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT ? 8 : 16;
        // 8 x 4 with all levels (8 x 4, 4 x 2, 2 x 1, 1 x 1); any bytes are valid blocks.
        imagedata source(8, 4, blocksize, 4, 4, format);
        std::vector<uchar> bytes = noise(source.calcsize(), format);
        memcpy(source.data, bytes.data(), bytes.size());
        std::vector<std::vector<int>> original;
        std::vector<int> sizes;
        decodelevels(source, original, sizes);
        ASSERT_EQ(original.size(), 4u);
        for(int code = 1; code <= 5; code++)
        {
            imagedata turned(8, 4, blocksize, 4, 4, format);
            memcpy(turned.data, bytes.data(), bytes.size());
            texrotation(turned, code);
            std::vector<std::vector<int>> decoded;
            std::vector<int> turnedsizes;
            decodelevels(turned, decoded, turnedsizes);
            ASSERT_EQ(decoded.size(), 4u);
            for(int level = 0; level < 4; level++)
            {
                // The decoded level, reoriented as plain pixels.
                imagedata plain;
                int w = sizes[level] / 1000, h = sizes[level] % 1000;
                makeimage(plain, w, h, 4, original[level]);
                texrotation(plain, code);
                EXPECT_EQ(turnedsizes[level], plain.width * 1000 + plain.height);
                EXPECT_EQ(decoded[level], pixels(plain)) << "format 0x" << std::hex << format << std::dec << " code "
                                                         << code << " level " << level;
            }
            // The small levels' hidden texels are 0.
            const uchar *level2 = turned.data + 2 * blocksize + blocksize, *level3 = level2 + blocksize;
            int w2 = turnedsizes[2] / 1000, h2 = turnedsizes[2] % 1000;
            EXPECT_TRUE(hiddenzero(level2, blocksize, format, w2, h2)) << code;
            EXPECT_TRUE(hiddenzero(level3, blocksize, format, 1, 1)) << code;
        }
    }
}

TEST_F(imagesgl, uploadcompressed)
{
    // 2048 x 2048 DXT5 with 12 levels under a limit of 1024: the stored
    // 1024 x 1024 level becomes GL level 0, and the levels go on to 1 x 1.
    int oldhw = hwtexsize;
    hwtexsize = 1024;
    imagedata image(2048, 2048, 16, 12, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
    std::vector<uchar> bytes = noise(image.calcsize(), 5);
    memcpy(image.data, bytes.data(), bytes.size());
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    uploadcompressedtexture(GL_TEXTURE_2D, GL_TEXTURE_2D, image.compressed, image.width, image.height, image.data,
                            image.align, image.bpp, image.levels, true);
    GLint w = 0, last = 0, size = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 10, GL_TEXTURE_WIDTH, &last);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(last, 1);
    ASSERT_EQ(size, 1024 * 1024);
    std::vector<uchar> level0(size);
    glGetCompressedTexImage(GL_TEXTURE_2D, 0, level0.data());
    EXPECT_TRUE(!memcmp(level0.data(), image.data + 2048 * 2048, size));
    // Without mip levels only the first level that fits is sent.
    glDeleteTextures(1, &tex);
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    uploadcompressedtexture(GL_TEXTURE_2D, GL_TEXTURE_2D, image.compressed, image.width, image.height, image.data,
                            image.align, image.bpp, image.levels, false);
    GLint second = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &second);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(second, 0);
    glDeleteTextures(1, &tex);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    hwtexsize = oldhw;
}

TEST_F(imagesgl, dxtnormalmaps)
{
    // Mirrored normal maps decode, within the rounding of the two decodes, to the decoded
    // map mirrored with its vectors (red is x, green y). Black texels are left
    // out: in a three-colour DXT1 block they are the transparent entry.
    const uint formats[] = { GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT,
                             GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT };
    for(uint format : formats)
    {
        int blocksize = format == GL_COMPRESSED_RGB_S3TC_DXT1_EXT || format == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT ? 8 : 16;
        imagedata source(16, 8, blocksize, 1, 4, format);
        std::vector<uchar> bytes = noise(source.calcsize(), format + 1);
        memcpy(source.data, bytes.data(), bytes.size());
        std::vector<std::vector<int>> original, decoded;
        std::vector<int> sizes, turnedsizes;
        decodelevels(source, original, sizes);
        for(int code : { 2, 4, 5 })
        {
            imagedata turned(16, 8, blocksize, 1, 4, format);
            memcpy(turned.data, bytes.data(), bytes.size());
            texrotation(turned, code, 3);
            decodelevels(turned, decoded, turnedsizes);
            imagedata plain;
            makeimage(plain, 16, 8, 4, original[0]);
            std::vector<int> black;
            for(size_t i = 0; i < original[0].size(); i += 4)
                black.push_back(!original[0][i] && !original[0][i + 1] && !original[0][i + 2]);
            imagedata mask;
            makeimage(mask, 16, 8, 1, black);
            texrotation(plain, code, 3);
            texrotation(mask, code);
            int worst = 0;
            for(int t = 0; t < 16 * 8; t++)
            {
                if(mask.data[t]) continue;
                for(int c = 0; c < 4; c++) worst = std::max(worst, std::abs(decoded[0][t * 4 + c] - plain.data[t * 4 + c]));
            }
            EXPECT_LE(worst, 2) << "format 0x" << std::hex << format << std::dec << " code " << code;
        }
    }
}

// The X server's screen from the -fbdir file: (r, g, b) of (x, y), top row first.
struct xwdscreen
{
    std::vector<uchar> data;
    uint width = 0, height = 0, stride = 0, base = 0, masks[3] = {};
    bool little = true;

    bool load(const std::string &path)
    {
        data.clear();
        FILE *f = fopen(path.c_str(), "rb");
        if(!f) return false;
        uchar buf[65536];
        size_t n;
        while((n = fread(buf, 1, sizeof(buf), f)) > 0) data.insert(data.end(), buf, buf + n);
        fclose(f);
        if(data.size() < 100) return false;
        auto word = [&](int i) { const uchar *p = &data[i * 4]; return uint(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; };
        if(word(11) != 32) return false;
        width = word(4);
        height = word(5);
        little = word(7) == 0;
        stride = word(12);
        for(int i = 0; i < 3; i++) masks[i] = word(14 + i);
        base = word(0) + word(19) * 12;
        return data.size() >= base + size_t(stride) * height;
    }
    void pixel(uint x, uint y, int rgb[3]) const
    {
        const uchar *p = &data[base + y * stride + x * 4];
        uint v = little ? (p[0] | p[1] << 8 | p[2] << 16 | uint(p[3]) << 24) : (uint(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
        for(int i = 0; i < 3; i++) rgb[i] = int((v & masks[i]) / (masks[i] & -masks[i]));
    }
};

// Clears a w x h rectangle at (x, y) (GL's bottom-up coordinates) to a colour.
static void fill(int x, int y, int w, int h, int r, int g, int b)
{
    glScissor(x, y, w, h);
    glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

TEST_F(imagesgl, screenshot)
{
    const char *fbdir = getenv("QM_FBDIR");
    ASSERT_TRUE(fbdir) << "run under runxvfb.py";
    glEnable(GL_SCISSOR_TEST);
    fill(0, 0, WINW, WINH, 20, 40, 60);
    fill(0, WINH / 2, WINW / 2, WINH / 2, 255, 0, 0);   // top left
    fill(WINW / 2, WINH / 2, WINW / 2, WINH / 2, 0, 255, 0); // top right
    fill(0, 0, WINW / 2, WINH / 2, 0, 0, 255);          // bottom left
    fill(0, WINH - 1, 1, 1, 255, 255, 0);               // the very top-left pixel
    fill(WINW - 1, 0, 1, 1, 0, 255, 255);               // the very bottom-right pixel
    glDisable(GL_SCISSOR_TEST);
    glFinish();
    evalint("screenshot frame.png");
    SDL_GL_SwapBuffers();
    glFinish();

    int w = 0, h = 0;
    SDL_Surface *shot = IMG_Load(path("frame.png").c_str());
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->w, WINW);
    ASSERT_EQ(shot->h, WINH);
    ASSERT_EQ(shot->format->BytesPerPixel, 3);
    w = shot->w;
    h = shot->h;
    auto shotpixel = [&](int x, int y, int rgb[3]) {
        const uchar *p = static_cast<uchar *>(shot->pixels) + y * shot->pitch + x * 3;
        Uint8 r, g, b;
        SDL_GetRGB(p[0] | p[1] << 8 | p[2] << 16, shot->format, &r, &g, &b);
        rgb[0] = r; rgb[1] = g; rgb[2] = b;
    };
    int corner[3];
    shotpixel(0, 0, corner);
    EXPECT_EQ(std::vector<int>(corner, corner + 3), (std::vector<int>{ 255, 255, 0 }));
    shotpixel(w - 1, h - 1, corner);
    EXPECT_EQ(std::vector<int>(corner, corner + 3), (std::vector<int>{ 0, 255, 255 }));

    // The window sits at the screen's top left; wait (bounded) for the X
    // server to show the swapped frame, then compare every pixel.
    xwdscreen screen;
    int mismatches = -1;
    for(int tries = 0; tries < 200 && mismatches; tries++)
    {
        if(tries) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if(!screen.load(std::string(fbdir) + "/Xvfb_screen0") || screen.width < uint(w) || screen.height < uint(h)) continue;
        mismatches = 0;
        for(int y = 0; y < h; y++)
            for(int x = 0; x < w; x++)
            {
                int a[3], b[3];
                shotpixel(x, y, a);
                screen.pixel(x, y, b);
                if(a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) mismatches++;
            }
    }
    EXPECT_EQ(mismatches, 0);
    SDL_FreeSurface(shot);

    // The same frame as TGA and BMP by their endings.
    fill(0, 0, WINW, WINH, 0, 0, 0);
    evalint("screenshot frame.TGA; screenshot frame.bmp");
    int tw = 0;
    SDL_Surface *tga = IMG_Load(path("frame.TGA").c_str()), *bmp = IMG_Load(path("frame.bmp").c_str());
    ASSERT_TRUE(tga);
    ASSERT_TRUE(bmp);
    tw = tga->w;
    EXPECT_EQ(tw, WINW);
    EXPECT_EQ(bmp->h, WINH);
    SDL_FreeSurface(tga);
    SDL_FreeSurface(bmp);
}

} // namespace
