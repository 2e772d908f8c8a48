// The image record and the operations that change its pixels in place: colour
// scaling, tinting, channel copies, premultiplied alpha, alpha ramps, and the
// small Gaussian blur that image loading and lightmaps share.
#include "engine/shader/imageimpl.h"

#include <SDL/SDL.h>
#include <cstdlib>

// Manages pixel memory for images and edits it in place. An imagedata either allocates its own
// buffer, wraps an SDL surface or takes over another record's data; owner and freefunc record
// which, and cleanup relies on them to release it properly. The colour operations walk plain
// images row by row through eachpixel and leave compressed ones alone. The blur works on bare,
// tightly packed buffers, from blurimage through a template per radius and pixel size down to one
// row at a time.
void imagedata::setdata(int w, int h, int nbpp, int nlevels, int nalign, uint ncompressed)
{
    cleanup();
    width = w;
    height = h;
    bpp = nbpp;
    levels = nlevels;
    align = nalign;
    // A nonzero align marks block data, which has no row pitch; bpp then counts bytes per block.
    pitch = nalign ? 0 : w * nbpp;
    compressed = ncompressed;
    data = static_cast<uchar *>(checkedalloc(calcsize() ? calcsize() : 1));
    owner = this;
    freefunc = nullptr;
}

static void freesurface(void *s) { SDL_FreeSurface(static_cast<SDL_Surface *>(s)); }

// Takes ownership of the surface without copying its pixels: cleanup frees it, so the caller must
// not. The surface's pitch may exceed width times bpp, which is why pixel loops step rows by
// pitch.
void imagedata::wrap(SDL_Surface *s)
{
    cleanup();
    width = s->w;
    height = s->h;
    bpp = s->format->BytesPerPixel;
    levels = 1;
    align = 0;
    pitch = s->pitch;
    compressed = 0;
    data = static_cast<uchar *>(s->pixels);
    owner = s;
    freefunc = freesurface;
}

void imagedata::cleanup()
{
    // An owner equal to this means memory from setdata; another owner is released through
    // freefunc. With neither, the data is borrowed and the pointer is just dropped.
    if(owner == this) free(data);
    else if(freefunc && owner) freefunc(owner);
    data = nullptr;
    owner = nullptr;
    freefunc = nullptr;
}

void imagedata::replace(imagedata &d)
{
    // Replacing an image with itself would otherwise free the very data it is about to keep.
    if(&d == this) return;
    cleanup();
    width = d.width;
    height = d.height;
    bpp = d.bpp;
    levels = d.levels;
    align = d.align;
    pitch = d.pitch;
    compressed = d.compressed;
    data = d.data;
    // A buffer owned by d itself must now name this record as owner, or cleanup would not
    // recognise it and would leak it.
    owner = d.owner == &d ? this : d.owner;
    freefunc = d.freefunc;
    d.disown();
}

// Gives up the data without freeing it; whoever holds the pointers now is responsible for them.
void imagedata::disown()
{
    data = nullptr;
    owner = nullptr;
    freefunc = nullptr;
}

size_t imagedata::calcsize() const
{
    if(!align) return size_t(width) * size_t(height) * size_t(bpp);
    size_t size = 0;
    int lw = width, lh = height;
    for(int i = 0; i < levels; i++)
    {
        // Blocks are rounded up per level. An 8x8 image with align 4, 8 bytes per block and two
        // levels takes 4 * 8 + 1 * 8 = 40 bytes. Counting ends after a 1x1 level even if levels is
        // larger.
        size += size_t((lw + align - 1) / align) * size_t((lh + align - 1) / align) * size_t(bpp);
        if(lw <= 1 && lh <= 1) break;
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    return size;
}

// A ramp factor kept to 0..1 (not-a-number, from degenerate ramps, gives 0).
static inline float unitfactor(float f) { return f >= 1 ? 1 : (f > 0 ? f : 0); }

// Calls f on every pixel of a plain image; compressed images are left alone.
template<class F> static void eachpixel(imagedata &s, F f)
{
    if(s.compressed || !s.data) return;
    for(int y = 0; y < s.height; y++)
    {
        uchar *p = s.data + size_t(y) * size_t(s.pitch), *end = p + size_t(s.width) * size_t(s.bpp);
        for(; p < end; p += s.bpp) f(p);
    }
}

void texmad(imagedata &s, const float mul[3], const float add[3])
{
    // At most three channels change, so the alpha of four-byte pixels is kept. The add values are
    // fractions of full scale: 0.5 adds 127.5 before clamping.
    int n = s.bpp < 3 ? s.bpp : 3;
    eachpixel(s, [&](uchar *p) { for(int i = 0; i < n; i++) p[i] = clampbyte(p[i] * mul[i] + add[i] * 255); });
}

void texcolorify(imagedata &s, const float color[3], const float weights[3])
{
    if(s.bpp < 3) return;
    float w[3] = { weights[0], weights[1], weights[2] };
    // All-zero weights select a default set that sums to 1, so white keeps a brightness of 255.
    if(!w[0] && !w[1] && !w[2]) { w[0] = 0.21f; w[1] = 0.72f; w[2] = 0.07f; }
    eachpixel(s, [&](uchar *p) {
        float lum = p[0] * w[0] + p[1] * w[1] + p[2] * w[2];
        for(int i = 0; i < 3; i++) p[i] = clampbyte(lum * color[i]);
    });
}

void texdup(imagedata &s, int srcchan, int dstchan)
{
    if(srcchan == dstchan || srcchan < 0 || dstchan < 0 || srcchan >= s.bpp || dstchan >= s.bpp) return;
    eachpixel(s, [&](uchar *p) { p[dstchan] = p[srcchan]; });
}

void texpremul(imagedata &s)
{
    // Integer division rounds down: a colour of 200 with alpha 128 becomes 100. Applying this
    // twice would darken the image twice.
    if(s.bpp == 2) eachpixel(s, [](uchar *p) { p[0] = uchar(p[0] * p[1] / 255); });
    else if(s.bpp == 4)
        eachpixel(s, [](uchar *p) { for(int i = 0; i < 3; i++) p[i] = uchar(p[i] * p[3] / 255); });
}

// Multiplies alpha by a horizontal and a vertical ramp, each 0 at x1 or y1 and 1 at x2 or y2, in
// image fractions. Equal ends turn that direction's ramp off with a constant factor of 1.
void texagrad(imagedata &s, float x2, float y2, float x1, float y1)
{
    if((s.bpp != 2 && s.bpp != 4) || s.compressed || !s.data) return;
    float wdiv = float(s.width > 1 ? s.width - 1 : 1), hdiv = float(s.height > 1 ? s.height - 1 : 1);
    // Factors at the left column and the top row (measured from the bottom),
    // advanced by a constant step per column and per row.
    float xstart = x1 == x2 ? 1 : (0 - x1) / (x2 - x1), xstep = x1 == x2 ? 0 : (1 / wdiv) / (x2 - x1);
    // With y1 = 0, y2 = 1 and five rows, the factor starts at 1 on top and falls by 0.25 per row
    // to 0 at the bottom.
    float ystart = y1 == y2 ? 1 : (1 - y1) / (y2 - y1), ystep = y1 == y2 ? 0 : (-1 / hdiv) / (y2 - y1);
    float yf = ystart;
    for(int y = 0; y < s.height; y++, yf += ystep)
    {
        float yc = unitfactor(yf), xf = xstart;
        // Points at the last channel of the row's first pixel, which is alpha for both accepted
        // pixel sizes.
        uchar *p = s.data + size_t(y) * size_t(s.pitch) + s.bpp - 1;
        for(int x = 0; x < s.width; x++, xf += xstep, p += s.bpp)
            *p = uchar(int(unitfactor(xf) * *p * yc));
    }
}

// --- Blur ---
// Both kernels sum to 256. Neighbours outside the image take the nearest edge
// pixel: the rows are clamped once per output row, and only the columns
// within the radius of an edge clamp their taps; the rest read fixed offsets.

const int blurkernel1[3][3] = { { 16, 32, 16 }, { 32, 64, 32 }, { 16, 32, 16 } };
const int blurkernel2[5][5] = {
    { 5, 5, 9, 5, 5 }, { 5, 10, 20, 10, 5 }, { 9, 20, 40, 20, 9 }, { 5, 10, 20, 10, 5 }, { 5, 5, 9, 5, 5 }
};

template<int R> static inline int blurweight(int ky, int kx)
{
    return R == 1 ? blurkernel1[ky][kx] : blurkernel2[ky][kx];
}

// Writes one output row without its margins and leaves dst just past it, so successive rows are
// packed. For w = 10, R = 2 and margin 0, columns 2 to 7 take the fast loop and 0, 1, 8 and 9 go
// through edge.
template<int R, int BPP> static void blurrow(const uchar *const rows[], int w, int margin, uchar *&dst)
{
    const int K = 2 * R + 1;
    int x = margin, inner0 = R > margin ? R : margin, inner1 = w - R < w - margin ? w - R : w - margin;
    // When the image is too narrow for a fast range, both limits move to the end and every column
    // goes through edge.
    if(inner1 < inner0) inner1 = inner0 = w - margin;
    // Edge columns: taps clamped to the image.
    auto edge = [&](int x) {
        int cols[K];
        for(int k = 0; k < K; k++) cols[k] = clampvalue(x + k - R, 0, w - 1) * BPP;
        for(int c = 0; c < 3; c++)
        {
            int sum = 0;
            for(int ky = 0; ky < K; ky++)
                for(int kx = 0; kx < K; kx++) sum += blurweight<R>(ky, kx) * rows[ky][cols[kx] + c];
            // The weights sum to 256, so the shift restores the scale and the result cannot exceed
            // 255.
            dst[c] = uchar(sum >> 8);
        }
        // Alpha is copied from the centre pixel, not blurred.
        if(BPP == 4) dst[3] = rows[R][x * BPP + 3];
        dst += BPP;
    };
    for(; x < inner0; x++) edge(x);
    for(; x < inner1; x++)
    {
        int base = (x - R) * BPP;
        for(int c = 0; c < 3; c++)
        {
            int sum = 0;
            for(int ky = 0; ky < K; ky++)
            {
                const uchar *p = rows[ky] + base + c;
                for(int kx = 0; kx < K; kx++) sum += blurweight<R>(ky, kx) * p[kx * BPP];
            }
            dst[c] = uchar(sum >> 8);
        }
        if(BPP == 4) dst[3] = rows[R][x * BPP + 3];
        dst += BPP;
    }
    for(; x < w - margin; x++) edge(x);
}

// The output measures w - 2 * margin by h - 2 * margin. It must not overlap src, because later
// rows still read source rows above them.
template<int R, int BPP> static void blurtexture(int w, int h, uchar *dst, const uchar *src, int margin)
{
    const int K = 2 * R + 1;
    size_t stride = size_t(w) * BPP;
    for(int y = margin; y < h - margin; y++)
    {
        const uchar *rows[K];
        for(int k = 0; k < K; k++) rows[k] = src + size_t(clampvalue(y + k - R, 0, h - 1)) * stride;
        blurrow<R, BPP>(rows, w, margin, dst);
    }
}

// A radius of 1 or less uses the 3x3 kernel and anything larger the 5x5 one. Pixel sizes other
// than 3 and 4 leave dst untouched.
void blurimage(int radius, int bpp, int w, int h, uchar *dst, const uchar *src, int margin)
{
    if(w <= 0 || h <= 0 || margin < 0) return;
    if(radius <= 1)
    {
        if(bpp == 3) blurtexture<1, 3>(w, h, dst, src, margin);
        else if(bpp == 4) blurtexture<1, 4>(w, h, dst, src, margin);
    }
    else
    {
        if(bpp == 3) blurtexture<2, 3>(w, h, dst, src, margin);
        else if(bpp == 4) blurtexture<2, 4>(w, h, dst, src, margin);
    }
}
