// Image scaling without floating point: exact halving, box reduction by
// powers of two, and area-weighted resampling in 20.12 fixed point for every
// other pair of sizes (non-power-of-two sizes and enlargement).
#include "engine/shader/imageimpl.h"

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

static inline bool ispow2(uint n) { return n && !(n & (n - 1)); }

// Four bytes add up to 1020 at most, so the shift gives 255 at most, rounded down. sw has to be
// even, or the last step would read past the row.
template<int BPP> static void halverow(const uchar *row, uint stride, uint sw, uchar *dst)
{
    for(uint x = 0; x < sw; x += 2, row += 2 * BPP, dst += BPP)
        for(int c = 0; c < BPP; c++) dst[c] = uchar((row[c] + row[c + BPP] + row[stride + c] + row[stride + c + BPP]) >> 2);
}

#ifdef __SSE2__
// Four RGBA source pixels of two rows at a time: widened to 16 bits, summed
// in pairs, shifted and packed into two destination pixels.
template<> void halverow<4>(const uchar *row, uint stride, uint sw, uchar *dst)
{
    const __m128i zero = _mm_setzero_si128();
    uint x = 0;
    for(; x + 4 <= sw; x += 4, row += 16, dst += 8)
    {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row)),
                b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + stride));
        __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
        // Each 16-bit lane now holds a vertical sum. Shifting by 8 bytes lays the second pixel
        // over the first, so the low half ends up with the sum of four.
        lo = _mm_add_epi16(lo, _mm_srli_si128(lo, 8));
        hi = _mm_add_epi16(hi, _mm_srli_si128(hi, 8));
        __m128i sum = _mm_srli_epi16(_mm_unpacklo_epi64(lo, hi), 2);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), _mm_packus_epi16(sum, sum));
    }
    for(; x < sw; x += 2, row += 8, dst += 4)
        for(int c = 0; c < 4; c++) dst[c] = uchar((row[c] + row[c + 4] + row[stride + c] + row[stride + c + 4]) >> 2);
}
#endif

template<int BPP> static void halvetexture(const uchar *src, uint sw, uint sh, uint stride, uchar *dst)
{
    for(uint y = 0; y < sh; y += 2, dst += (sw / 2) * BPP) halverow<BPP>(src + size_t(y) * stride, stride, sw, dst);
}

template<int BPP> static void shifttexture(const uchar *src, uint sw, uint sh, uint stride, uchar *dst, uint dw, uint dh)
{
    // With powers of two the divisions are exact and the shifts are the logarithms of the ratios:
    // 256 to 64 gives wfrac 4 and wshift 2. With hshift 1 a block has 8 pixels, and >> 3 divides
    // its sum.
    uint wfrac = sw / dw, hfrac = sh / dh, wshift = 0, hshift = 0;
    while(dw << wshift < sw) wshift++;
    while(dh << hshift < sh) hshift++;
    uint tshift = wshift + hshift;
    for(uint y = 0; y < dh; y++)
    {
        const uchar *block = src + size_t(y) * hfrac * stride;
        for(uint x = 0; x < dw; x++, block += wfrac * BPP, dst += BPP)
        {
            uint t[BPP] = {};
            for(uint by = 0; by < hfrac; by++)
            {
                const uchar *p = block + size_t(by) * stride;
                for(uint bx = 0; bx < wfrac; bx++, p += BPP)
                    for(int c = 0; c < BPP; c++) t[c] += p[c];
            }
            for(int c = 0; c < BPP; c++) dst[c] = uchar(t[c] >> tshift);
        }
    }
}

template<int BPP> static void areatexture(const uchar *src, uint sw, uint sh, uint stride, uchar *dst, uint dw, uint dh)
{
    // wfrac and hfrac are the source span of one destination pixel: 300 to 200 gives 6144, or 1.5
    // pixels. A side has to stay below 1 << 20 for the shift to fit in 32 bits.
    uint wfrac = (sw << 12) / dw, hfrac = (sh << 12) / dh, darea = dw * dh, sarea = sw * sh;
    int over = 0, under = 0;
    while(over < 31 && (darea >> over) > sarea) over++;
    while(under < 31 && (darea << under) < sarea) under++;
    // areashift takes bits off the sums of large spans, dividescale keeps precision in the
    // reciprocal, and finalshift removes what is left of both. Doubling 100x100 gives over 2,
    // areashift 0, dividescale 10, area 4096 and finalshift 22; a flat colour of 200 sums to
    // 204800, and 204800 * 4096 >> 22 is 200 again.
    int areashift = std::max(std::min(under, 12), over - 12);
    int dividescale = clampvalue(under - over + 12, 0, 24);
    uint area = uint((static_cast<unsigned long long>(darea) << dividescale) / sarea);
    int finalshift = std::max(dividescale - areashift + 12, 0);
    // A span rounds to zero when a side grows more than 4096 times; y1 - 1 would then wrap, so dst
    // stays unwritten.
    if(dw * wfrac == 0 || dh * hfrac == 0) return;
    for(uint y = 0, y0 = 0, y1 = hfrac; y < dh; y++, y0 = y1, y1 += hfrac)
    {
        // y1 - 1 keeps a span ending on a row boundary out of the next row. With hfrac 6144 the
        // first span weighs rows 0 and 1 by 4096 and 2048, the second rows 1 and 2 by 2048 and
        // 4096.
        uint yn = y0 >> 12, yl = (y1 - 1) >> 12, rows = yl - yn;
        uint firstrow = rows > 0 ? 4096 - (y0 & 4095) : ((y1 - 1) & 4095) + 1 - (y0 & 4095);
        uint lastrow = ((y1 - 1) & 4095) + 1;
        const uchar *ysrc = src + size_t(yn) * stride;
        for(uint x = 0, x0 = 0, x1 = wfrac; x < dw; x++, x0 = x1, x1 += wfrac, dst += BPP)
        {
            uint xn = x0 >> 12, xl = (x1 - 1) >> 12;
            // A span inside one column gets the sum of both weights: its coverage.
            uint firstcol = xl > xn ? 4096 - (x0 & 4095) : 0u - (x0 & 4095), lastcol = ((x1 - 1) & 4095) + 1;
            uint t[BPP] = {};
            // e gets the two edge columns with their weights, s the plain sum of the whole columns
            // between. Inside one column firstcol wraps below zero, but the unsigned sum cancels
            // it: from 1024 to 3072 the weights are -1024 and 3072, together 2048.
            auto edges = [&](const uchar *row, uint *e, uint *s) {
                const uchar *first = row + xn * BPP, *last = row + xl * BPP;
                for(int c = 0; c < BPP; c++) { e[c] = first[c] * firstcol + last[c] * lastcol; s[c] = 0; }
                for(const uchar *p = first + BPP; p < last; p += BPP)
                    for(int c = 0; c < BPP; c++) s[c] += p[c];
            };
            uint e[BPP], s[BPP];
            edges(ysrc, e, s);
            // Rounding e down to whole colours first leaves the product with 12 fractional bits,
            // the scale the full rows below have too.
            for(int c = 0; c < BPP; c++) t[c] += (((e[c] >> 12) + s[c]) * firstrow) >> areashift;
            const uchar *row = ysrc + stride;
            for(uint r = 1; r < rows; r++, row += stride)
            {
                edges(row, e, s);
                for(int c = 0; c < BPP; c++) t[c] += (e[c] + (s[c] << 12)) >> areashift;
            }
            if(rows > 0)
            {
                edges(row, e, s);
                for(int c = 0; c < BPP; c++) t[c] += (((e[c] >> 12) + s[c]) * lastrow) >> areashift;
            }
            for(int c = 0; c < BPP; c++) dst[c] = uchar((t[c] * area) >> finalshift);
        }
    }
}

template<int BPP> static void scalebpp(const uchar *src, uint sw, uint sh, uint stride, uchar *dst, uint dw, uint dh)
{
    if(sw == dw * 2 && sh == dh * 2) halvetexture<BPP>(src, sw, sh, stride, dst);
    else if(sw >= dw && sh >= dh && ispow2(sw) && ispow2(sh) && ispow2(dw) && ispow2(dh))
        shifttexture<BPP>(src, sw, sh, stride, dst, dw, dh);
    else areatexture<BPP>(src, sw, sh, stride, dst, dw, dh);
}

void scaletexture(const uchar *src, uint sw, uint sh, uint bpp, uint pitch, uchar *dst, uint dw, uint dh)
{
    // A zero size would divide by zero further down. Rows of dst are packed without padding, while
    // pitch may pad those of src; any other bpp leaves dst untouched.
    if(!sw || !sh || !dw || !dh) return;
    switch(bpp)
    {
        case 1: scalebpp<1>(src, sw, sh, pitch, dst, dw, dh); break;
        case 2: scalebpp<2>(src, sw, sh, pitch, dst, dw, dh); break;
        case 3: scalebpp<3>(src, sw, sh, pitch, dst, dw, dh); break;
        case 4: scalebpp<4>(src, sw, sh, pitch, dst, dw, dh); break;
    }
}
