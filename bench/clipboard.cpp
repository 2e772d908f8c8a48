// Packing and unpacking the largest clipboard the limits allow (a raw form
// just under 1 MiB whose compression bound still fits) against zlib's
// compress2 and uncompress of the same bytes, in the same run; prints the
// time ratios at the end (target: at most 1.3).
#include "benchmain.h"
#include "engine/editor/editor.h"
#include "engine/world/world.h"

#include <zlib.h>
#include <cstdlib>
#include <cstring>
#include <vector>

// 40,315 leaves of 26 bytes and the header: 1,048,222 raw bytes.
static const ivec3 blocksize(5, 11, 733);

static editclipboard *clip = nullptr;
static std::vector<uchar> raw, packed;

// Leaves of a handful of kinds, as a built map's cells mostly are: solid or
// empty, a few textures, some water.
static void makeclipboard()
{
    if(clip) return;
    // Made by hand (no world to copy from), so freed by hand too.
    clip = new editclipboard;
    int64_t cells = int64_t(blocksize.x) * blocksize.y * blocksize.z;
    cubeblock *b = static_cast<cubeblock *>(calloc(1, sizeof(cubeblock) + size_t(cells) * sizeof(cube)));
    b->o = ivec3(0, 0, 0);
    b->s = blocksize;
    b->grid = 8;
    b->orient = 0;
    uint x = 12345;
    for(int64_t i = 0; i < cells; i++)
    {
        cube &c = b->c()[i];
        x = x * 1103515245u + 12345u;
        int kind = (x >> 16) & 7;
        setfaces(c, kind < 5 ? FACE_SOLID : FACE_EMPTY);
        if(kind == 3) c.edgebytes[(x >> 20) % 12] = 0x84;
        for(int o = 0; o < 6; o++) c.facevslots[o] = ushort(1 + (kind & 3));
        if(kind == 7) c.material = 4;
    }
    clip->copy = b;
    bytevector out;
    writeblockheader(*b, out);
    for(int64_t i = 0; i < cells; i++) writecubetree(b->c()[i], out);
    raw.assign(out.data, out.data + out.length());
    out.release();
    int rawlen, packedlen;
    uchar *p = nullptr;
    if(!packeditbuffer(clip, rawlen, p, packedlen))
    {
        fprintf(stderr, "the clipboard does not pack\n");
        exit(1);
    }
    packed.assign(p, p + packedlen);
    free(p);
}

static void packours(benchmark::State &state)
{
    makeclipboard();
    timed(state, "packours", [&] {
        int rawlen, packedlen;
        uchar *p = nullptr;
        if(!packeditbuffer(clip, rawlen, p, packedlen)) state.SkipWithError("pack failed");
        free(p);
    });
}

static void packzlib(benchmark::State &state)
{
    makeclipboard();
    std::vector<uchar> out(compressBound(uLong(raw.size())));
    timed(state, "packzlib", [&] {
        uLongf len = uLongf(out.size());
        if(compress2(out.data(), &len, raw.data(), uLong(raw.size()), 9) != Z_OK) state.SkipWithError("compress failed");
    });
}

static void unpackours(benchmark::State &state)
{
    makeclipboard();
    editclipboard *into = nullptr;
    timed(state, "unpackours", [&] {
        if(!unpackeditbuffer(into, packed.data(), int(packed.size()), int(raw.size()))) state.SkipWithError("unpack failed");
    });
    freeeditbuffer(into);
}

static void unpackzlib(benchmark::State &state)
{
    makeclipboard();
    timed(state, "unpackzlib", [&] {
        uchar *out = static_cast<uchar *>(malloc(raw.size()));
        uLongf len = uLongf(raw.size());
        if(uncompress(out, &len, packed.data(), uLong(packed.size())) != Z_OK) state.SkipWithError("uncompress failed");
        free(out);
    });
}

// Interleaved so that both sides see the same machine load.
BENCHMARK(packzlib)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(packours)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(unpackzlib)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(unpackours)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char **argv)
{
    runbenchmarks(argc, argv);
    makeclipboard();
    printf("\nclipboard of %d raw bytes packed to %d; fastest run, ours / zlib (target at most 1.30):\n", int(raw.size()),
           int(packed.size()));
    for(const char *op : { "pack", "unpack" })
    {
        double o = fastesttime(std::string(op) + "ours"), z = fastesttime(std::string(op) + "zlib");
        if(o <= 0 || z <= 0) continue;
        printf("  %-6s: ours %8.2f ms, zlib %8.2f ms, ratio %.3f\n", op, o * 1000, z * 1000, o / z);
    }
    freecubeblock(clip->copy);
    delete clip;
    return 0;
}
