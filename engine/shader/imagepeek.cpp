// The size an image file announces, read from its header before anything
// decodes it: a file of a few bytes may claim billions of pixels, and the
// decoder would allocate them all. Every read is checked; a header this code
// does not understand states no size, and the decoder sees the file as usual.
#include "engine/shader/imageimpl.h"
#include "foundation/stream.h"

#include <cstring>

namespace
{
typedef long long dimension;

uint le16(const uchar *p) { return uint(p[0]) | uint(p[1]) << 8; }
uint be16(const uchar *p) { return uint(p[0]) << 8 | uint(p[1]); }
uint le32(const uchar *p) { return le16(p) | le16(p + 2) << 16; }
uint be32(const uchar *p) { return be16(p) << 16 | be16(p + 2); }
uint le24(const uchar *p) { return uint(p[0]) | uint(p[1]) << 8 | uint(p[2]) << 16; }
dimension signed32(uint v) { return v & 0x80000000u ? dimension(v) - 0x100000000LL : dimension(v); }
dimension magnitude(dimension v) { return v < 0 ? -v : v; }

// Reads len bytes at pos; false when the file ends before.
bool readat(stream *f, dimension pos, uchar *buf, size_t len)
{
    return pos >= 0 && f->seek(pos, SEEK_SET) && f->read(buf, len) == len;
}

bool found(dimension w, dimension h, dimension &outw, dimension &outh)
{
    outw = w;
    outh = h;
    return true;
}

// Segments up to the first frame header. Markers without a length (the
// start, restarts, fill bytes) are passed over.
bool peekjpeg(stream *f, dimension &w, dimension &h)
{
    dimension pos = 2;
    for(;;)
    {
        uchar m[2];
        if(!readat(f, pos, m, 2) || m[0] != 0xFF) return false;
        if(m[1] == 0xFF) { pos++; continue; }
        if(m[1] == 0x01 || m[1] == 0xD8 || (m[1] >= 0xD0 && m[1] <= 0xD7)) { pos += 2; continue; }
        if(m[1] == 0xD9 || m[1] == 0xDA) return false; // the image data before any frame header
        uchar seg[7];
        if(!readat(f, pos + 2, seg, 2)) return false;
        uint len = be16(seg);
        if(len < 2) return false;
        bool frame = m[1] >= 0xC0 && m[1] <= 0xCF && m[1] != 0xC4 && m[1] != 0xC8 && m[1] != 0xCC;
        if(frame) return readat(f, pos + 4, seg, 5) && found(be16(seg + 3), be16(seg + 1), w, h);
        pos += 2 + len;
    }
}

// Blocks up to the first image descriptor: the decoder makes its surface at
// the size of the first image, not of the logical screen.
bool peekgif(stream *f, dimension &w, dimension &h)
{
    uchar hdr[13];
    if(!readat(f, 0, hdr, sizeof(hdr))) return false;
    dimension pos = 13;
    if(hdr[10] & 0x80) pos += 3 << ((hdr[10] & 7) + 1);
    for(;;)
    {
        uchar b[10];
        if(!readat(f, pos, b, 1)) return false;
        if(b[0] == 0x2C) return readat(f, pos + 1, b, 9) && found(le16(b + 4), le16(b + 6), w, h);
        if(b[0] != 0x21) return false;
        // An extension: its label, then sub-blocks up to an empty one.
        pos += 2;
        for(;;)
        {
            if(!readat(f, pos, b, 1)) return false;
            pos += 1 + b[0];
            if(!b[0]) break;
        }
    }
}

// Icons and cursors: the largest of the bitmaps the directory points at.
bool peekicon(stream *f, dimension &w, dimension &h)
{
    uchar hdr[6];
    if(!readat(f, 0, hdr, sizeof(hdr))) return false;
    uint count = le16(hdr + 4);
    bool any = false;
    dimension bestw = 0, besth = 0;
    for(uint i = 0; i < count; i++)
    {
        uchar entry[16], info[12];
        if(!readat(f, 6 + dimension(i) * 16, entry, sizeof(entry))) break;
        if(!readat(f, le32(entry + 12), info, sizeof(info))) continue;
        dimension iw = magnitude(signed32(le32(info + 4))), ih = magnitude(signed32(le32(info + 8)));
        if(!any || iw * ih > bestw * besth) { bestw = iw; besth = ih; }
        any = true;
    }
    return any && found(bestw, besth, w, h);
}

// The first directory's width and length tags.
bool peektiff(stream *f, bool big, dimension &w, dimension &h)
{
    auto u16 = [big](const uchar *p) { return big ? be16(p) : le16(p); };
    auto u32 = [big](const uchar *p) { return big ? be32(p) : le32(p); };
    uchar b[12];
    if(!readat(f, 4, b, 4)) return false;
    dimension dir = u32(b);
    if(!readat(f, dir, b, 2)) return false;
    uint entries = u16(b);
    dimension tw = -1, th = -1;
    for(uint i = 0; i < entries && (tw < 0 || th < 0); i++)
    {
        if(!readat(f, dir + 2 + dimension(i) * 12, b, 12)) return false;
        uint tag = u16(b), type = u16(b + 2);
        if(tag != 256 && tag != 257) continue;
        dimension v = type == 3 ? u16(b + 8) : type == 4 ? u32(b + 8) : -1;
        if(v < 0) continue;
        (tag == 256 ? tw : th) = v;
    }
    return tw >= 0 && th >= 0 && found(tw, th, w, h);
}

// The WebP chunk after the RIFF header: lossy, lossless or extended.
bool peekwebp(stream *f, dimension &w, dimension &h)
{
    uchar b[30];
    if(!readat(f, 0, b, sizeof(b))) return false;
    const uchar *d = b + 20;
    if(!memcmp(b + 12, "VP8 ", 4)) return found(le16(d + 6) & 0x3FFF, le16(d + 8) & 0x3FFF, w, h);
    if(!memcmp(b + 12, "VP8L", 4))
    {
        uint bits = le32(d + 1);
        return found((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1, w, h);
    }
    if(!memcmp(b + 12, "VP8X", 4)) return found(dimension(le24(d + 4)) + 1, dimension(le24(d + 7)) + 1, w, h);
    return false;
}

// The two numbers after the magic of a portable any-map, with the comments
// between them.
bool peekpnm(stream *f, dimension &w, dimension &h)
{
    uchar text[256];
    if(!f->seek(0, SEEK_SET)) return false;
    size_t len = f->read(text, sizeof(text));
    size_t i = 2;
    dimension n[2];
    for(dimension &v : n)
    {
        for(;;)
        {
            while(i < len && strchr(" \t\r\n", text[i])) i++;
            if(i >= len || text[i] != '#') break;
            while(i < len && text[i] != '\n') i++;
        }
        if(i >= len || text[i] < '0' || text[i] > '9') return false;
        for(v = 0; i < len && text[i] >= '0' && text[i] <= '9'; i++)
            if((v = v * 10 + (text[i] - '0')) > 0xFFFFFFFFLL) v = 0xFFFFFFFFLL;
    }
    return found(n[0], n[1], w, h);
}
} // namespace

bool peekimagesize(stream *f, bool tga, dimension &w, dimension &h)
{
    uchar b[26];
    memset(b, 0, sizeof(b));
    if(!f->seek(0, SEEK_SET)) return false;
    size_t len = f->read(b, sizeof(b));
    if(tga) return len >= 18 && found(le16(b + 12), le16(b + 14), w, h);
    if(len < 4) return false;
    if(!memcmp(b, "\x89PNG\r\n\x1A\n", 8)) return len >= 24 && found(be32(b + 16), be32(b + 20), w, h);
    if(b[0] == 0xFF && b[1] == 0xD8) return peekjpeg(f, w, h);
    if(b[0] == 'B' && b[1] == 'M')
    {
        if(len < 26) return false;
        if(le32(b + 14) == 12) return found(le16(b + 18), le16(b + 20), w, h);
        return found(magnitude(signed32(le32(b + 18))), magnitude(signed32(le32(b + 22))), w, h);
    }
    if(!memcmp(b, "GIF8", 4)) return peekgif(f, w, h);
    if(!memcmp(b, "\0\0\1\0", 4) || !memcmp(b, "\0\0\2\0", 4)) return peekicon(f, w, h);
    if(!memcmp(b, "II*\0", 4) || !memcmp(b, "MM\0*", 4)) return peektiff(f, b[0] == 'M', w, h);
    if(!memcmp(b, "RIFF", 4) && len >= 12 && !memcmp(b + 8, "WEBP", 4)) return peekwebp(f, w, h);
    if(len >= 22 && !memcmp(b, "gimp xcf ", 9)) return found(be32(b + 14), be32(b + 18), w, h);
    if(b[0] == 0x0A && b[2] == 1 && len >= 12)
    {
        dimension x0 = le16(b + 4), y0 = le16(b + 6), x1 = le16(b + 8), y1 = le16(b + 10);
        return found(magnitude(x1 - x0) + 1, magnitude(y1 - y0) + 1, w, h);
    }
    if(b[0] == 'P' && b[1] >= '1' && b[1] <= '6') return peekpnm(f, w, h);
    return false;
}

bool imagedecodable(stream *f)
{
    uchar b[14];
    memset(b, 0, sizeof(b));
    if(!f->seek(0, SEEK_SET)) return true;
    size_t len = f->read(b, sizeof(b));
    // Formats SDL_image knows by these marks and reads trusting their
    // headers, none of them one of ours: GIMP XCF, IFF ILBM and PBM, XPM and
    // XV thumbnails.
    if(len >= 9 && (!memcmp(b, "gimp xcf ", 9) || !memcmp(b, "/* XPM */", 9))) return false;
    if(len >= 12 && !memcmp(b, "FORM", 4) && (!memcmp(b + 8, "ILBM", 4) || !memcmp(b + 8, "PBM ", 4))) return false;
    if(len >= 2 && b[0] == 'P' && b[1] == '7') return false;
    if(b[0] == 'B' && b[1] == 'M')
    {
        // SDL sizes the surface by the bit count without checking it.
        uchar info[16];
        if(!readat(f, 14, info, sizeof(info))) return true;
        uint bits = le16(le32(info) == 12 ? info + 10 : info + 14);
        return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    }
    if(memcmp(b, "\x89PNG\r\n\x1A\n", 8)) return true;
    stream::offset total = f->length();
    if(total < 0) return true;
    for(dimension pos = 8;;)
    {
        if(!readat(f, pos, b, 8)) return false;
        dimension end = pos + 12 + be32(b);
        if(end > total) return false;
        if(!memcmp(b + 4, "IEND", 4)) return true;
        pos = end;
    }
}

bool imagesizeallowed(dimension w, dimension h)
{
    return w >= 0 && h >= 0 && w <= MAXIMAGEPIXELS && h <= MAXIMAGEPIXELS && w * h <= MAXIMAGEPIXELS;
}
