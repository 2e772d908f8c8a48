// The editor's parts of a map file: the texture history, and the blend-map
// section, kept as read until the blend map itself lands.
#include "engine/editor/editor.h"
#include "foundation/stream.h"

growarray<ushort> texmru;
bytevector blendmapdata;

bool hasblendmap() { return !blendmapdata.empty(); }

void emptyblendmap() { blendmapdata.setsize(0); }

// Until the blend map is sampled, a lookup holds nothing.
struct blendlookup
{
    int unused;
};
blendlookup *newblendlookup() { return new blendlookup(); }
void freeblendlookup(blendlookup *&lookup)
{
    delete lookup;
    lookup = nullptr;
}

void takeblendmap(bytevector &raw)
{
    emptyblendmap();
    blendmapdata = static_cast<bytevector &&>(raw);
}

// One node: a kind byte, then a value (solid), 64 x 64 texels (image) or four
// children (branch). Images cover 64 texels a side, so branches end there.
static bool readblendnode(stream &f, int size, bytevector &raw)
{
    int kind = f.readbyte();
    if(kind < 0) return false;
    raw.add(uchar(kind));
    switch(kind)
    {
        case 0:
            if(size <= 64) return false;
            for(int i = 0; i < 4; i++) if(!readblendnode(f, size / 2, raw)) return false;
            return true;
        case 1:
        {
            int value = f.readbyte();
            if(value < 0) return false;
            raw.add(uchar(value));
            return true;
        }
        case 2:
        {
            uchar *texels = raw.pad(64 * 64);
            return f.read(texels, 64 * 64) == 64 * 64;
        }
        default: return false;
    }
}

bool readblendsection(stream &f, int worldsize, bytevector &raw)
{
    // One texel covers 2 x 2 units.
    return readblendnode(f, worldsize / 2, raw);
}
