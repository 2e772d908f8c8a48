// Packed clipboards from other players. Input: one byte of form, then the
// data. Form bit 0 clear: the data is the raw form, compressed here and
// unpacked with its own length (bit 1: a raw length 64 bytes longer).
// Bit 0 set: the data is taken as packed bytes after a little-endian
// int32 raw length. An accepted block is within the limits, its cells are
// ones a map file keeps as they are, and a small one packs again.
#include "fuzzengine.h"
#include "engine/editor/editor.h"
#include "engine/world/world.h"

#include <vector>
#include <zlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quietconsole();
    if(size < 1) return 0;
    int form = data[0];
    data++;
    size--;
    std::vector<uchar> packed;
    int rawlen;
    if(form & 1)
    {
        if(size < 4) return 0;
        rawlen = int(uint(data[0]) | (uint(data[1]) << 8) | (uint(data[2]) << 16) | (uint(data[3]) << 24));
        packed.assign(data + 4, data + size);
    }
    else
    {
        if(size > (1 << 20)) return 0;
        packed.resize(compressBound(uLong(size)));
        uLongf len = uLongf(packed.size());
        if(compress2(packed.data(), &len, data, uLong(size), 1) != Z_OK) return 0;
        packed.resize(len);
        rawlen = int(size) + (form & 2 ? 64 : 0);
    }
    static editclipboard *clip = nullptr;
    bool ok = unpackeditbuffer(clip, packed.data(), int(packed.size()), rawlen);
    if(!ok)
    {
        FUZZCHECK(!clip || !clip->copy);
        return 0;
    }
    FUZZCHECK(clip && clip->copy);
    const cubeblock &b = *clip->copy;
    FUZZCHECK(b.s.x >= 0 && b.s.y >= 0 && b.s.z >= 0 && b.cells() <= MAXCLIPBOARDCELLS);
    FUZZCHECK(b.grid > 0 && !(b.grid & (b.grid - 1)) && b.orient >= 0 && b.orient <= 5);
    FUZZCHECK(repaircubeblock(*clip->copy) == 0);
    int again, packedlen;
    uchar *out = nullptr;
    // Large blocks are only read: packing them again would take most of the run.
    if(b.cells() <= 4096 && packeditbuffer(clip, again, out, packedlen)) FUZZCHECK(out && packedlen > 0 && again >= 32);
    free(out);
    freeeditbuffer(clip);
    return 0;
}
