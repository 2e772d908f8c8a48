// Image scaling, blur and PNG writing against plain peers in the same run;
// prints the time ratios at the end.
// - scaletexture (halving, box, area; 2048 x 2048 RGBA) and the radius-2 blur
//   (1024 x 1024 RGB) against straightforward versions that clamp every tap
//   and loop over the channels at run time (target: at most 0.6);
// - writepng against zlib's compress2 at the same level on the same rows,
//   both writing their bytes to a file and syncing it (target: at most 1.1).
#include "benchmain.h"
#include "engine/shader/shader.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

#include <zlib.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

// pngours sets this to its argument before timing, so that writepng compresses at the level
// pngpeer hands to compress2.
extern int compresspng;

// Stays empty until prepare has run, so main hands removefolder an empty string when no PNG
// benchmark was run.
static std::string folder;

// Picture-like data: smooth gradients with a little noise.
static std::vector<uchar> makepicture(int w, int h, int bpp)
{
    std::vector<uchar> v(size_t(w) * h * bpp);
    // The seed is fixed, so a picture of a given size has the same bytes in every run of the
    // program.
    unsigned x = 777;
    for(int y = 0; y < h; y++)
        for(int i = 0; i < w; i++)
            for(int c = 0; c < bpp; c++)
            {
                // Unsigned, so the product wraps without undefined behaviour; the noise comes from
                // bits 16 to 18 because the lowest bits of such a generator repeat after a few
                // steps.
                x = x * 1103515245u + 12345u;
                // Each channel slopes differently: at i = 80, y = 40 channel 0 is (80 + 120) / 8 =
                // 25 plus 0 to 7 of noise. Sums above 255 wrap in the cast, which puts hard edges
                // between the gradients.
                v[(size_t(y) * w + i) * bpp + c] = uchar((i * (c + 1) + y * (3 - c)) / 8 + ((x >> 16) & 7));
            }
    return v;
}

// --- Plain peers ---

static inline uchar tap(const uchar *src, int sw, int sh, int pitch, int bpp, int x, int y, int c)
{
    // Taps outside the image repeat its border: x = -2 reads column 0, and x = sw + 1 reads column
    // sw - 1.
    x = std::min(std::max(x, 0), sw - 1);
    y = std::min(std::max(y, 0), sh - 1);
    return src[size_t(y) * pitch + size_t(x) * bpp + c];
}

// Writes packed rows of sw / 2 pixels and drops an odd last row or column. The mean is rounded
// down: 1, 2, 2 and 2 add up to 7 and give 1.
static void plainhalve(const uchar *src, int sw, int sh, int bpp, int pitch, uchar *dst)
{
    for(int y = 0; y < sh / 2; y++)
        for(int x = 0; x < sw / 2; x++)
            for(int c = 0; c < bpp; c++)
                *dst++ = uchar((tap(src, sw, sh, pitch, bpp, 2 * x, 2 * y, c) + tap(src, sw, sh, pitch, bpp, 2 * x + 1, 2 * y, c) +
                                tap(src, sw, sh, pitch, bpp, 2 * x, 2 * y + 1, c) +
                                tap(src, sw, sh, pitch, bpp, 2 * x + 1, 2 * y + 1, c)) >> 2);
}

static void plainbox(const uchar *src, int sw, int sh, int bpp, int pitch, uchar *dst, int dw, int dh)
{
    // The shift is an exact mean only when xs * ys is a power of two: 2048 to 512 x 256 gives
    // blocks of 4 x 8 = 32 texels and a shift of 5. The target must not be larger than the source,
    // or a block would have no texels.
    int xs = sw / dw, ys = sh / dh, shift = 0;
    while((1 << shift) < xs * ys) shift++;
    for(int y = 0; y < dh; y++)
        for(int x = 0; x < dw; x++)
            for(int c = 0; c < bpp; c++)
            {
                uint sum = 0;
                for(int by = 0; by < ys; by++)
                    for(int bx = 0; bx < xs; bx++) sum += tap(src, sw, sh, pitch, bpp, x * xs + bx, y * ys + by, c);
                *dst++ = uchar(sum >> shift);
            }
}

// The same 20.12 fixed-point area weights, taken tap by tap.
static void plainarea(const uchar *src, uint sw, uint sh, int bpp, int pitch, uchar *dst, uint dw, uint dh)
{
    // Size of a target pixel's footprint in 1/4096 texels, rounded down: for 2048 to 1500 x 700 it
    // is 5592 wide and 11983 high.
    uint wfrac = (sw << 12) / dw, hfrac = (sh << 12) / dh, darea = dw * dh, sarea = sw * sh;
    // Powers of two between the two areas; they decide how far the sums are shifted down to stay
    // within 32 bits. For 1500 x 700, over is 0 and under is 2, as 1050000 * 4 just passes
    // 4194304.
    int over = 0, under = 0;
    while((darea >> over) > sarea) over++;
    while((darea << under) < sarea) under++;
    int areashift = std::max(std::min(under, 12), over - 12), dividescale = std::min(std::max(under - over + 12, 0), 24);
    // The reciprocal of the footprint's area in fixed point. With areashift 2 and dividescale 14
    // it is 4101, and finalshift is 24; the shifted product 1050000 << 14 needs the 64-bit type.
    uint area = uint((static_cast<unsigned long long>(darea) << dividescale) / sarea);
    int finalshift = dividescale - areashift + 12;
    for(uint y = 0; y < dh; y++)
    {
        // The footprint's last row comes from y1 - 1, so that one ending exactly on a texel
        // boundary does not take in the next row. For y = 0 the rows are 0 to 2, weighted 4096,
        // 4096 and 3791, together 11983.
        uint y0 = y * hfrac, y1 = y0 + hfrac, yn = y0 >> 12, yl = (y1 - 1) >> 12;
        for(uint x = 0; x < dw; x++)
        {
            uint x0 = x * wfrac, x1 = x0 + wfrac, xn = x0 >> 12, xl = (x1 - 1) >> 12;
            // For x = 1 the footprint runs from 5592 to 11184, and columns 1 and 2 weigh 2600 and
            // 2992, together 5592. If it lies within one column, firstcol is a wrapped negative:
            // offsets 1000 to 3000 give -1000 and 3000, and the two products in e add up to the
            // right weight of 2000.
            uint firstcol = xl > xn ? 4096 - (x0 & 4095) : 0u - (x0 & 4095), lastcol = ((x1 - 1) & 4095) + 1;
            for(int c = 0; c < bpp; c++)
            {
                uint t = 0;
                for(uint sy = yn; sy <= yl; sy++)
                {
                    uint e = tap(src, sw, sh, pitch, bpp, xn, sy, c) * firstcol + tap(src, sw, sh, pitch, bpp, xl, sy, c) * lastcol, s = 0;
                    // Columns strictly between the first and last count in full, so s is in whole
                    // texels while e is in 1/4096.
                    for(uint sx = xn + 1; sx < xl; sx++) s += tap(src, sw, sh, pitch, bpp, sx, sy, c);
                    if(sy == yn)
                    {
                        // The part of the first row that is covered; when the footprint starts and
                        // ends in the same row it is the end less the start. The fraction of e is
                        // dropped before this weight is applied, which keeps the product within 32
                        // bits.
                        uint weight = yl > yn ? 4096 - (y0 & 4095) : ((y1 - 1) & 4095) + 1 - (y0 & 4095);
                        t += (((e >> 12) + s) * weight) >> areashift;
                    }
                    else if(sy == yl) t += (((e >> 12) + s) * (((y1 - 1) & 4095) + 1)) >> areashift;
                    else t += (e + (s << 12)) >> areashift;
                }
                *dst++ = uchar((t * area) >> finalshift);
            }
        }
    }
}

// Source and target must be separate buffers, since later pixels still read source rows already
// passed. Both are taken as packed, w * bpp bytes a row.
static void plainblur2(int bpp, int w, int h, uchar *dst, const uchar *src)
{
    for(int y = 0; y < h; y++)
        for(int x = 0; x < w; x++, dst += bpp)
        {
            for(int c = 0; c < 3; c++)
            {
                int sum = 0;
                for(int dy = -2; dy <= 2; dy++)
                    for(int dx = -2; dx <= 2; dx++) sum += blurkernel2[dy + 2][dx + 2] * tap(src, w, h, w * bpp, bpp, x + dx, y + dy, c);
                dst[c] = uchar(sum >> 8);
            }
            // Alpha is copied unblurred, as the loop above covers three channels only.
            if(bpp == 4) dst[3] = src[(size_t(y) * w + x) * bpp + 3];
        }
}

// --- Scaling ---

struct scalecase { const char *name; uint dw, dh; };
// The benchmark argument is an index into this table, so a new entry needs a wider DenseRange
// below. The ratios are 2 x 2, 4 x 8 and a fractional 1.37 x 2.93; the names also form the keys
// main looks up.
static const scalecase scalecases[] = { { "halve", 1024, 1024 }, { "box", 512, 256 }, { "area", 1500, 700 } };
static const int SRC = 2048;

static const std::vector<uchar> &scalesource()
{
    static std::vector<uchar> src = makepicture(SRC, SRC, 4);
    return src;
}

// Any name other than "halve" and "box" falls through to the area version. The target needs dw *
// dh * 4 bytes.
static void scaleplain(const scalecase &c, uchar *dst)
{
    const uchar *src = scalesource().data();
    if(!strcmp(c.name, "halve")) plainhalve(src, SRC, SRC, 4, SRC * 4, dst);
    else if(!strcmp(c.name, "box")) plainbox(src, SRC, SRC, 4, SRC * 4, dst, c.dw, c.dh);
    else plainarea(src, SRC, SRC, 4, SRC * 4, dst, c.dw, c.dh);
}

static void scaleours(benchmark::State &state)
{
    const scalecase &c = scalecases[state.range(0)];
    std::vector<uchar> dst(size_t(c.dw) * c.dh * 4);
    timed(state, std::string("scale ") + c.name + " ours", [&] {
        scaletexture(scalesource().data(), SRC, SRC, 4, SRC * 4, dst.data(), c.dw, c.dh);
        benchmark::DoNotOptimize(dst.data());
    });
    // Compared after the timing, so the check costs neither side. It wants every byte equal, so
    // even a change of rounding in scaletexture fails the benchmark.
    std::vector<uchar> check(dst.size());
    scaleplain(c, check.data());
    if(check != dst) state.SkipWithError("results differ from the plain version");
}

static void scalepeer(benchmark::State &state)
{
    const scalecase &c = scalecases[state.range(0)];
    std::vector<uchar> dst(size_t(c.dw) * c.dh * 4);
    timed(state, std::string("scale ") + c.name + " plain", [&] {
        scaleplain(c, dst.data());
        benchmark::DoNotOptimize(dst.data());
    });
}

// --- Blur ---

static const int BLUR = 1024;

static const std::vector<uchar> &blursource()
{
    static std::vector<uchar> src = makepicture(BLUR, BLUR, 3);
    return src;
}

static void blurours(benchmark::State &state)
{
    // Sized outside the timed body, so the allocation is not measured.
    std::vector<uchar> dst(blursource().size()), check(dst.size());
    timed(state, "blur ours", [&] {
        blurimage(2, 3, BLUR, BLUR, dst.data(), blursource().data(), 0);
        benchmark::DoNotOptimize(dst.data());
    });
    plainblur2(3, BLUR, BLUR, check.data(), blursource().data());
    if(check != dst) state.SkipWithError("results differ from the plain version");
}

static void blurpeer(benchmark::State &state)
{
    std::vector<uchar> dst(blursource().size());
    timed(state, "blur plain", [&] {
        plainblur2(3, BLUR, BLUR, dst.data(), blursource().data());
        benchmark::DoNotOptimize(dst.data());
    });
}

// --- PNG ---

static const int PNGW = 1024, PNGH = 1024;

static imagedata &pngimage()
{
    static imagedata image;
    // Filled on the first call only; both PNG benchmarks then share the one image.
    if(!image.data)
    {
        std::vector<uchar> v = makepicture(PNGW, PNGH, 3);
        image.setdata(PNGW, PNGH, 3);
        // A single block copy needs the image's rows to be without padding, 1024 * 3 = 3072 bytes
        // apart.
        memcpy(image.data, v.data(), v.size());
    }
    return image;
}

// Both PNG benchmarks call this first, and the folder is made once. If making it fails, folder
// stays empty and the next call tries again.
static void prepare()
{
    if(!folder.empty()) return;
    folder = maketempfolder("qmimagebench");
    if(folder.empty()) return;
    setuserdir(folder.c_str());
}

static void pngours(benchmark::State &state)
{
    prepare();
    compresspng = int(state.range(0));
    timed(state, "png" + std::to_string(state.range(0)) + " ours", [&] {
        if(!writepng("bench.png", pngimage())) state.SkipWithError("write failed");
    });
}

static void pngpeer(benchmark::State &state)
{
    prepare();
    imagedata &image = pngimage();
    std::string path = folder + "peer.zz";
    // Kept outside the timed body, so that later runs reuse the capacity of the first.
    std::vector<uchar> rows, out;
    timed(state, "png" + std::to_string(state.range(0)) + " zlib", [&] {
        rows.clear();
        for(int y = 0; y < image.height; y++)
        {
            // PNG puts a filter type byte before each row, 0 for none, so the input is 1024 * (1 +
            // 3072) = 3146752 bytes.
            rows.push_back(0);
            rows.insert(rows.end(), image.data + size_t(y) * image.pitch, image.data + size_t(y) * image.pitch + image.width * 3);
        }
        // len goes in as the buffer's capacity, large enough for the worst case, and comes back as
        // the compressed size, which is what gets written.
        uLongf len = compressBound(rows.size());
        out.resize(len);
        if(compress2(out.data(), &len, rows.data(), rows.size(), int(state.range(0))) != Z_OK) state.SkipWithError("compress2 failed");
        FILE *f = fopen(path.c_str(), "wb");
        // The order matters: fsync only reaches what stdio has already passed to the kernel, so
        // fflush has to come first.
        if(!f || fwrite(out.data(), 1, len, f) != len || fflush(f) || fsync(fileno(f))) state.SkipWithError("write failed");
        if(f) fclose(f);
    });
}

// Interleaved so that both sides see the same machine load.
BENCHMARK(scalepeer)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(scaleours)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(blurpeer)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(blurours)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(pngpeer)->Arg(1)->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(pngours)->Arg(1)->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char **argv)
{
    runbenchmarks(argc, argv);
    printf("\nfastest run, ours / peer:\n");
    // The names must match those given to timed exactly, since fastesttime looks the results up by
    // them.
    struct { std::string what, ours, peer; const char *target; } rows[] = {
        { "scale halve", "scale halve ours", "scale halve plain", "<= 0.6" },
        { "scale box", "scale box ours", "scale box plain", "<= 0.6" },
        { "scale area", "scale area ours", "scale area plain", "<= 0.6" },
        { "blur radius 2", "blur ours", "blur plain", "<= 0.6" },
        { "png level 1", "png1 ours", "png1 zlib", "<= 1.1" },
        { "png level 9", "png9 ours", "png9 zlib", "<= 1.1" },
    };
    for(auto &r : rows)
    {
        double o = fastesttime(r.ours), p = fastesttime(r.peer);
        // Skips a pair when either side has no time, which also avoids dividing by zero.
        if(o <= 0 || p <= 0) continue;
        printf("  %-14s ours %8.2f ms, peer %8.2f ms, ratio %.3f (target %s)\n", r.what.c_str(), o * 1000, p * 1000, o / p,
               r.target);
    }
    removefolder(folder);
    return 0;
}
