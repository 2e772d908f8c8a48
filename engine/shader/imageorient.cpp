// Mirroring and axis exchange of images: plain pixels are moved whole; S3TC
// images keep their blocks compressed, moving each block and rearranging the
// texel indices inside it, level by level. Normal maps have their stored
// vectors turned with the picture.
#include "engine/shader/imageimpl.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <utility>

using std::max;
using std::min;

static void reorientplain(imagedata &s, bool flipx, bool flipy, bool swapxy, int type)
{
    imagedata d(swapxy ? s.height : s.width, swapxy ? s.width : s.height, s.bpp);
    int bpp = s.bpp;
    for(int y = 0; y < s.height; y++)
    {
        const uchar *src = s.data + size_t(y) * s.pitch;
        int ny = flipy ? s.height - 1 - y : y;
        for(int x = 0; x < s.width; x++, src += bpp)
        {
            int nx = flipx ? s.width - 1 - x : x;
            size_t index = swapxy ? size_t(nx) * d.width + ny : size_t(ny) * d.width + nx;
            uchar *dst = d.data + index * bpp;
            memcpy(dst, src, bpp);
            if(type == TEX_NORMAL)
            {
                if(flipx) dst[0] = 255 - dst[0];
                if(bpp >= 2)
                {
                    if(flipy) dst[1] = 255 - dst[1];
                    if(swapxy) std::swap(dst[0], dst[1]);
                }
            }
        }
    }
    s.replace(d);
}

static inline uint getle(const uchar *p, int n)
{
    uint v = 0;
    for(int i = n; i > 0; i--) v = (v << 8) | p[i - 1];
    return v;
}

static inline void putle(uchar *p, unsigned long long v, int n)
{
    for(int i = 0; i < n; i++, v >>= 8) p[i] = uchar(v);
}

// Moves the bits-wide fields of a block's 16 texels: texel map[i] of the
// destination takes source texel i; texels no source maps to stay 0.
static unsigned long long movetexels(unsigned long long src, int bits, const int map[16])
{
    unsigned long long dst = 0, mask = (1ULL << bits) - 1;
    for(int i = 0; i < 16; i++)
        if(map[i] >= 0) dst |= ((src >> (i * bits)) & mask) << (map[i] * bits);
    return dst;
}

// A 5:6:5 colour of a normal map turned with the picture: red holds x, green y.
static uint turnendpoint(uint c, bool flipx, bool flipy, bool swapxy)
{
    uint r = c & 0xF800, g = c & 0x07E0, b = c & 0x001F;
    if(flipx) r ^= 0xF800;
    if(flipy) g ^= 0x07E0;
    if(swapxy)
    {
        uint r5 = r >> 11, g6 = g >> 5;
        r = (g6 * 31 / 63) << 11;
        g = (r5 * 63 / 31) << 5;
    }
    return r | g | b;
}

static void reorientblock(const uchar *src, uchar *dst, int blocksize, int alphabits, const int map[16], bool flipx,
                          bool flipy, bool swapxy, int type)
{
    if(alphabits == 4) putle(dst, movetexels(getle(src, 4) | (unsigned long long)getle(src + 4, 4) << 32, 4, map), 8);
    else if(alphabits == 3)
    {
        dst[0] = src[0];
        dst[1] = src[1];
        unsigned long long bits = getle(src + 2, 3) | (unsigned long long)getle(src + 5, 3) << 24;
        putle(dst + 2, movetexels(bits, 3, map), 6);
    }
    const uchar *sc = src + blocksize - 8;
    uchar *dc = dst + blocksize - 8;
    uint c0 = getle(sc, 2), c1 = getle(sc + 2, 2), indices = getle(sc + 4, 4);
    if(type == TEX_NORMAL)
    {
        c0 = turnendpoint(c0, flipx, flipy, swapxy);
        c1 = turnendpoint(c1, flipx, flipy, swapxy);
        // A DXT1 block decodes four colours when c0 > c1 and three colours
        // and transparent black otherwise; the turned endpoints must keep the
        // block's kind, so where their order flips they trade places and the
        // indices follow (0 and 1, and in four-colour blocks 2 and 3). The
        // colour halves of DXT3 and DXT5 always decode four colours.
        if(!alphabits)
        {
            bool fourcolour = getle(sc, 2) > getle(sc + 2, 2);
            if(fourcolour ? c0 <= c1 : c0 > c1)
            {
                if(c0 == c1) indices = 0; // four equal colours: all the first
                else
                {
                    std::swap(c0, c1);
                    indices ^= fourcolour ? 0x55555555u : ~(indices >> 1) & 0x55555555u;
                }
            }
        }
    }
    putle(dc, c0, 2);
    putle(dc + 2, c1, 2);
    putle(dc + 4, movetexels(indices, 2, map), 4);
}

static void reorientdxt(imagedata &s, bool flipx, bool flipy, bool swapxy, int type)
{
    int blocksize, alphabits;
    switch(s.compressed)
    {
        case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT: blocksize = 8; alphabits = 0; break;
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT: blocksize = 16; alphabits = 4; break;
        case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: blocksize = 16; alphabits = 3; break;
        default: return;
    }
    if(s.bpp != blocksize || s.align != 4) return;
    imagedata d(swapxy ? s.height : s.width, swapxy ? s.width : s.height, s.bpp, s.levels, s.align, s.compressed);
    memset(d.data, 0, d.calcsize());
    const uchar *src = s.data;
    uchar *dst = d.data;
    for(int level = 0; level < s.levels; level++)
    {
        int w = max(s.width >> level, 1), h = max(s.height >> level, 1);
        int bw = (w + 3) / 4, bh = (h + 3) / 4, vw = min(w, 4), vh = min(h, 4);
        // Where each visible texel of a block goes; hidden ones go nowhere.
        int map[16];
        for(int i = 0; i < 16; i++) map[i] = -1;
        for(int sy = 0; sy < vh; sy++)
            for(int sx = 0; sx < vw; sx++)
            {
                int dx = flipx ? vw - 1 - sx : sx, dy = flipy ? vh - 1 - sy : sy;
                if(swapxy) std::swap(dx, dy);
                map[4 * sy + sx] = 4 * dy + dx;
            }
        int dbw = swapxy ? bh : bw;
        for(int by = 0; by < bh; by++)
            for(int bx = 0; bx < bw; bx++)
            {
                int nx = flipx ? bw - 1 - bx : bx, ny = flipy ? bh - 1 - by : by;
                size_t index = swapxy ? size_t(nx) * dbw + ny : size_t(ny) * dbw + nx;
                reorientblock(src + (size_t(by) * bw + bx) * blocksize, dst + index * blocksize, blocksize, alphabits,
                              map, flipx, flipy, swapxy, type);
            }
        src += size_t(bw) * bh * blocksize;
        dst += size_t(bw) * bh * blocksize;
        if(w == 1 && h == 1) break;
    }
    s.replace(d);
}

void texreorient(imagedata &s, bool flipx, bool flipy, bool swapxy, int type)
{
    if(!s.data) return;
    if(s.compressed) reorientdxt(s, flipx, flipy, swapxy, type);
    else reorientplain(s, flipx, flipy, swapxy, type);
}

void texrotation(imagedata &s, int code, int type)
{
    static const bool flags[5][3] = {
        { false, true, true },  // quarter turn clockwise
        { true, true, false },  // half turn
        { true, false, true },  // quarter turn counter-clockwise
        { true, false, false }, // mirrored left to right
        { false, true, false }, // mirrored top to bottom
    };
    if(code < 1 || code > 5) return;
    const bool *f = flags[code - 1];
    texreorient(s, f[0], f[1], f[2], type);
}
