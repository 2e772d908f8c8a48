// DDS files with S3TC blocks, read without decoding: every stored level goes
// into the image as it is and is uploaded as it is. The files are outside
// input: sizes are checked against the file before anything is allocated.
#include "engine/shader/imageimpl.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

#include <GL/gl.h>
#include <GL/glext.h>

INTVAR(dbgdds, 0, 0, 1);

enum { DDSHEADERSIZE = 124, DDSPIXELFORMATSIZE = 32, DDPF_ALPHAPIXELS = 0x1, DDPF_FOURCC = 0x4, MAXDDSSIDE = 4096 };

static uint readle32(const uchar *p) { return uint(p[0]) | uint(p[1]) << 8 | uint(p[2]) << 16 | uint(p[3]) << 24; }

// The GL format and block bytes of a four-character code; 0 when unknown.
static uint ddsformat(const uchar *code, bool alpha, int &blocksize)
{
    blocksize = 16;
    if(code[0] != 'D' || code[1] != 'X' || code[2] != 'T') return 0;
    switch(code[3])
    {
        case '1': blocksize = 8; return alpha ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT : GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
        case '2':
        case '3': return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        case '4':
        case '5': return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    }
    return 0;
}

// Parses the magic and header; false for anything but a DDS of S3TC blocks
// with sides of 1..MAXDDSSIDE.
static bool readddsheader(stream *f, uint &format, int &blocksize, int &w, int &h, uint &mipmaps)
{
    uchar magic[4], hdr[DDSHEADERSIZE];
    if(f->read(magic, 4) != 4 || memcmp(magic, "DDS ", 4)) return false;
    if(f->read(hdr, sizeof(hdr)) != sizeof(hdr)) return false;
    if(readle32(hdr) != DDSHEADERSIZE || readle32(hdr + 72) != DDSPIXELFORMATSIZE) return false;
    uint pfflags = readle32(hdr + 76);
    if(!(pfflags & DDPF_FOURCC)) return false;
    format = ddsformat(hdr + 80, (pfflags & DDPF_ALPHAPIXELS) != 0, blocksize);
    if(!format) return false;
    uint uh = readle32(hdr + 8), uw = readle32(hdr + 12);
    if(!uw || !uh || uw > MAXDDSSIDE || uh > MAXDDSSIDE) return false;
    w = int(uw);
    h = int(uh);
    mipmaps = readle32(hdr + 24);
    return true;
}

bool readdds(stream *f, const char *name, imagedata &image)
{
    uint format = 0, mipmaps = 0;
    int blocksize = 0, w = 0, h = 0;
    if(!readddsheader(f, format, blocksize, w, h, mipmaps)) return false;
    if(dbgdds) consoleprint(CON_DEBUG, "%s: format 0x%X, %d x %d, %d mipmaps", name, format, w, h, int(mipmaps));
    // Levels past 1 x 1 are never read, so the count kept is what the data holds.
    unsigned long long size = 0;
    int levels = 0;
    for(int lw = w, lh = h; uint(levels) < mipmaps; levels++)
    {
        size += (unsigned long long)((lw + 3) / 4) * (unsigned long long)((lh + 3) / 4) * blocksize;
        if(lw <= 1 && lh <= 1) { levels++; break; }
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    stream::offset total = f->length();
    if(total >= 0 && (unsigned long long)total < 4 + DDSHEADERSIZE + size)
    {
        image.cleanup();
        return false;
    }
    image.setdata(w, h, blocksize, levels, 4, format);
    // A file announcing no levels gives an image without data.
    bool ok = !levels || f->read(image.data, size) == size;
    if(!ok || !levels) image.cleanup();
    return ok;
}

bool readdds(const char *name, imagedata &image)
{
    stream *f = openstream(name, "rb");
    if(!f) return false;
    bool ok = readdds(f, name, image);
    delete f;
    return ok;
}
