// Operations on whole images that change their size, layout or channel count,
// or make one image out of two. Each builds a new packed image and replaces
// the old one with it; compressed images are left alone.
#include "engine/shader/imageimpl.h"

#include <algorithm>
#include <cmath>

using std::max;

// Calls f(source pixel, destination pixel) over every pixel, the source read
// with its own pitch, the destination packed.
template<class F> static void eachpixel(const imagedata &s, imagedata &d, F f)
{
    uchar *dst = d.data;
    for(int y = 0; y < s.height; y++)
    {
        const uchar *src = s.data + size_t(y) * size_t(s.pitch);
        for(int x = 0; x < s.width; x++, src += s.bpp, dst += d.bpp) f(src, dst);
    }
}

static inline bool plain(const imagedata &s) { return s.data && !s.compressed; }

void texshift(imagedata &s, int x, int y)
{
    if(!plain(s) || s.width <= 0 || s.height <= 0) return;
    x = max(x, 0) % s.width;
    y = max(y, 0) % s.height;
    if(!x && !y) return;
    imagedata d(s.width, s.height, s.bpp);
    size_t left = size_t(s.width - x) * s.bpp, right = size_t(x) * s.bpp;
    for(int r = 0; r < s.height; r++)
    {
        const uchar *src = s.data + size_t(r) * s.pitch;
        uchar *dst = d.data + size_t((r + y) % s.height) * d.pitch;
        memcpy(dst + right, src, left);
        memcpy(dst, src + left, right);
    }
    s.replace(d);
}

void texmix(imagedata &s, int c0, int c1, int c2, int c3)
{
    if(!plain(s) || c0 < 0) return;
    int chans[4] = { c0, c1, c2, c3 }, n = c1 < 0 ? 1 : (c2 < 0 ? 2 : (c3 < 0 ? 3 : 4));
    // A channel the image does not have leaves it as it is.
    for(int i = 0; i < n; i++) if(chans[i] >= s.bpp) return;
    imagedata d(s.width, s.height, n);
    eachpixel(s, d, [&](const uchar *src, uchar *dst) { for(int i = 0; i < n; i++) dst[i] = src[chans[i]]; });
    s.replace(d);
}

void texgrey(imagedata &s)
{
    if(!plain(s) || s.bpp <= 2) return;
    imagedata d(s.width, s.height, s.bpp >= 4 ? 2 : 1);
    if(s.bpp >= 4) eachpixel(s, d, [](const uchar *src, uchar *dst) { dst[0] = src[0]; dst[1] = src[3]; });
    else eachpixel(s, d, [](const uchar *src, uchar *dst) { dst[0] = src[0]; });
    s.replace(d);
}

void texexpandrgb(imagedata &s)
{
    if(!plain(s) || s.bpp >= 3) return;
    imagedata d(s.width, s.height, 3);
    if(s.bpp == 2) eachpixel(s, d, [](const uchar *src, uchar *dst) { dst[0] = src[0]; dst[1] = dst[2] = src[1]; });
    else eachpixel(s, d, [](const uchar *src, uchar *dst) { dst[0] = dst[1] = dst[2] = src[0]; });
    s.replace(d);
}

void texmergealpha(imagedata &d, imagedata &s, bool multiply)
{
    if(!plain(d) || !plain(s) || d.width != s.width || d.height != s.height) return;
    if(d.bpp < 4)
    {
        // Widened colour: 1 byte v gives (v, v, v), 2 bytes (v, a) give (v, a, a);
        // the new alpha counts as opaque.
        imagedata w(d.width, d.height, 4);
        int bpp = d.bpp;
        eachpixel(d, w, [bpp](const uchar *src, uchar *dst) {
            dst[0] = src[0];
            dst[1] = bpp >= 2 ? src[1] : src[0];
            dst[2] = bpp >= 3 ? src[2] : (bpp == 2 ? src[1] : src[0]);
            dst[3] = 255;
        });
        d.replace(w);
    }
    for(int y = 0; y < d.height; y++)
    {
        uchar *dst = d.data + size_t(y) * d.pitch;
        const uchar *src = s.data + size_t(y) * s.pitch;
        for(int x = 0; x < d.width; x++, dst += 4, src += s.bpp)
        {
            if(s.bpp <= 2) dst[3] = multiply ? uchar(dst[3] * src[0] / 255) : src[0];
            else
            {
                int sum = src[0] + src[1] + src[2];
                dst[3] = multiply ? uchar(dst[3] * sum / 765) : uchar(sum / 3);
            }
        }
    }
}

void texresample(imagedata &s, int w, int h)
{
    if(!plain(s) || w <= 0 || h <= 0 || (s.width == w && s.height == h)) return;
    imagedata d(w, h, s.bpp);
    scaletexture(s.data, s.width, s.height, s.bpp, s.pitch, d.data, w, h);
    s.replace(d);
}

void texblur(imagedata &s, int radius, int times)
{
    if(!plain(s) || s.bpp <= 2 || times <= 0) return;
    for(int i = 0; i < times; i++)
    {
        // The blur reads packed rows: a padded image is packed by the first pass.
        if(s.pitch != s.width * s.bpp)
        {
            imagedata p(s.width, s.height, s.bpp);
            eachpixel(s, p, [&](const uchar *src, uchar *dst) { memcpy(dst, src, s.bpp); });
            s.replace(p);
        }
        imagedata d(s.width, s.height, s.bpp);
        blurimage(radius, s.bpp, s.width, s.height, d.data, s.data, 0);
        s.replace(d);
    }
}

// A factor may take a texel past full: it saturates, as the shaders clamp
// the products these masks stand in for (a glow share above 1 makes a
// weaker mask glow in full, never wrap round to a dim one).
void texffmask(imagedata &s, float f1, float f2)
{
    if(renderpath != 0 || s.compressed) return;
    if(nomasks || s.bpp < 3)
    {
        s.cleanup();
        return;
    }
    imagedata d(s.width, s.height, 2);
    eachpixel(s, d, [&](const uchar *src, uchar *dst) {
        dst[0] = clampbyte(src[1] * f1);
        dst[1] = clampbyte(src[2] * f2);
    });
    s.replace(d);
}

void texnormal(imagedata &s, int emphasis)
{
    if(!plain(s) || emphasis == 0) return;
    imagedata d(s.width, s.height, 3);
    int w = s.width, h = s.height;
    auto height = [&](int x, int y) { return int(s.data[size_t((y + h) % h) * s.pitch + size_t((x + w) % w) * s.bpp]); };
    uchar *dst = d.data;
    for(int y = 0; y < h; y++)
        for(int x = 0; x < w; x++, dst += 3)
        {
            float n[3] = { float(height(x - 1, y) - height(x + 1, y)), float(height(x, y - 1) - height(x, y + 1)),
                           255.0f / emphasis };
            float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for(int i = 0; i < 3; i++) dst[i] = uchar(int(n[i] / len * 127.5f + 127.5f));
        }
    s.replace(d);
}

void texcolormask(imagedata &s, const float c1[3], const float c2[3])
{
    if(!plain(s) || s.bpp < 4) return;
    imagedata d(s.width, s.height, 3);
    eachpixel(s, d, [&](const uchar *src, uchar *dst) {
        float t = src[3] / 255.0f;
        for(int k = 0; k < 3; k++)
        {
            float v = src[k] * (c2[k] + t * (c1[k] - c2[k]));
            dst[k] = clampbyte(v);
        }
    });
    s.replace(d);
}

// The weights are blurimage's (blurkernel1, blurkernel2).
void blurnormalmap(int radius, int w, int h, uchar *dst, const uchar *src, int margin)
{
    if(w <= 0 || h <= 0 || margin < 0) return;
    int r = radius < 2 ? 1 : 2;
    for(int y = margin; y < h - margin; y++)
        for(int x = margin; x < w - margin; x++, dst += 3)
        {
            int sum[3] = { 0, 0, 0 };
            for(int ky = -r; ky <= r; ky++)
            {
                const uchar *row = src + size_t(clampvalue(y + ky, 0, h - 1)) * w * 3;
                for(int kx = -r; kx <= r; kx++)
                {
                    int weight = r == 1 ? blurkernel1[ky + 1][kx + 1] : blurkernel2[ky + 2][kx + 2];
                    const uchar *p = row + clampvalue(x + kx, 0, w - 1) * 3;
                    for(int c = 0; c < 3; c++) sum[c] += weight * p[c];
                }
            }
            float v[3] = { float(sum[0] - 32640), float(sum[1] - 32640), float(sum[2] - 32640) };
            float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            float scale = len > 0 ? 127.5f / len : 0;
            for(int c = 0; c < 3; c++) dst[c] = uchar(int(v[c] * scale + 127.5f));
        }
}
