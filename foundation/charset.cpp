// The internal character set's tables, the UTF-8 codec and cleantext.
//
// The tables are built by constexpr functions from the layout of the set, so
// they are constant data ready before any static initialiser runs.
#include "foundation/charset.h"

// The Latin Extended-A letters the set holds, internal codes 159-205.
static constexpr ushort latinextended[] =
{
    0x0104, 0x0105, 0x0106, 0x0107, 0x010C, 0x010D, 0x010E, 0x010F, 0x0118, 0x0119, 0x011A, 0x011B,
    0x011E, 0x011F, 0x0130, 0x0131, 0x0141, 0x0142, 0x0143, 0x0144, 0x0147, 0x0148, 0x0150, 0x0151,
    0x0152, 0x0153, 0x0158, 0x0159, 0x015A, 0x015B, 0x015E, 0x015F, 0x0160, 0x0161, 0x0164, 0x0165,
    0x016E, 0x016F, 0x0170, 0x0171, 0x0178, 0x0179, 0x017A, 0x017B, 0x017C, 0x017D, 0x017E,
};
static_assert(sizeof(latinextended) / sizeof(latinextended[0]) == 205 - 159 + 1, "codes 159-205");

// The Cyrillic letters that do not look like Latin ones, internal codes 206-255.
static constexpr ushort cyrillic[] =
{
    0x0404, 0x0411, 0x0413, 0x0414, 0x0416, 0x0417, 0x0418, 0x0419, 0x041B, 0x041F, 0x0423, 0x0424,
    0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0431, 0x0432, 0x0433, 0x0434, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D,
    0x043F, 0x0442, 0x0444, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E,
    0x044F, 0x0454, 0x0490, 0x0491,
};
static_assert(sizeof(cyrillic) / sizeof(cyrillic[0]) == 255 - 206 + 1, "codes 206-255");

static constexpr internalunitable buildinternaltouni()
{
    internalunitable t{};
    struct run { int first, last, uni; };
    // Runs of consecutive codes mapping to consecutive code points.
    const run runs[] =
    {
        { 0, 0, 0x00 }, { 1, 8, 0xC0 }, { 9, 13, 0x09 }, { 14, 21, 0xC8 }, { 22, 27, 0xD1 },
        { 28, 31, 0xD8 }, { 32, 126, 0x20 }, { 127, 127, 0xDC }, { 128, 128, 0xDD }, { 129, 129, 0xDF },
        { 130, 145, 0xE0 }, { 146, 151, 0xF1 }, { 152, 157, 0xF8 }, { 158, 158, 0xFF },
    };
    for(const run &r : runs) for(int c = r.first; c <= r.last; c++) t.codes[c] = ushort(r.uni + c - r.first);
    for(int i = 0; i <= 205 - 159; i++) t.codes[159 + i] = latinextended[i];
    for(int i = 0; i <= 255 - 206; i++) t.codes[206 + i] = cyrillic[i];
    return t;
}

constexpr internalunitable internaltouni = buildinternaltouni();

// Case of the letters above U+007F that the set holds.
static constexpr bool uniisupper(int u)
{
    if(u >= 0xC0 && u <= 0xDE) return true;
    if(u >= 0xDF && u <= 0xFF) return false;
    if(u >= 0x100 && u <= 0x137) return !(u & 1);
    if(u >= 0x139 && u <= 0x148) return (u & 1) != 0;
    if(u >= 0x14A && u <= 0x177) return !(u & 1);
    if(u == 0x178) return true;
    if(u >= 0x179 && u <= 0x17E) return (u & 1) != 0;
    if(u >= 0x400 && u <= 0x42F) return true;
    if(u >= 0x430 && u <= 0x45F) return false;
    if(u >= 0x490 && u <= 0x4FF) return !(u & 1);
    return false;
}

static constexpr charclasstable buildcharclasses()
{
    charclasstable t{};
    for(int c = 0; c < 256; c++)
    {
        int u = internaltouni.codes[c], bits = 0;
        if(u > 0x7F) bits = CC_PRINT | CC_ALPHA | CC_UNICODE | (uniisupper(u) ? CC_UPPER : CC_LOWER);
        else if((c >= 9 && c <= 13) || c == ' ') bits = CC_SPACE;
        else if(c >= '0' && c <= '9') bits = CC_PRINT | CC_DIGIT;
        else if(c >= 'A' && c <= 'Z') bits = CC_PRINT | CC_ALPHA | CC_UPPER;
        else if(c >= 'a' && c <= 'z') bits = CC_PRINT | CC_ALPHA | CC_LOWER;
        else if(c > ' ' && c < 127) bits = CC_PRINT;
        t.bits[c] = uchar(bits);
    }
    return t;
}

constexpr charclasstable charclasses = buildcharclasses();

enum { UNIMAPSIZE = 0x800 };
struct unimaptable { uchar codes[UNIMAPSIZE]; };

static constexpr unimaptable buildunitointernal()
{
    unimaptable t{};
    for(int c = 1; c < 256; c++) t.codes[internaltouni.codes[c]] = uchar(c);
    // Cyrillic letters without a code of their own fold into their look-alikes.
    struct fold { int uni; int code; };
    const fold folds[] =
    {
        { 0x0401, 17 }, { 0x0407, 21 }, { 0x0451, 141 }, { 0x0457, 145 },
        { 0x0405, 'S' }, { 0x0406, 'I' }, { 0x0408, 'J' }, { 0x0455, 's' }, { 0x0456, 'i' }, { 0x0458, 'j' },
        { 0x0410, 'A' }, { 0x0412, 'B' }, { 0x0415, 'E' }, { 0x041A, 'K' }, { 0x041C, 'M' }, { 0x041D, 'H' },
        { 0x041E, 'O' }, { 0x0420, 'P' }, { 0x0421, 'C' }, { 0x0422, 'T' }, { 0x0425, 'X' },
        { 0x0430, 'a' }, { 0x0435, 'e' }, { 0x043E, 'o' }, { 0x0440, 'p' }, { 0x0441, 'c' }, { 0x0443, 'y' },
        { 0x0445, 'x' },
    };
    for(const fold &f : folds) t.codes[f.uni] = uchar(f.code);
    return t;
}

static constexpr unimaptable unimap = buildunitointernal();

uchar unitointernal(int codepoint)
{
    return codepoint >= 0 && codepoint < UNIMAPSIZE ? unimap.codes[codepoint] : 0;
}

size_t utf8encode(uchar *dst, size_t dstlen, const uchar *src, size_t srclen, size_t *carry)
{
    uchar *d = dst, *dend = dst + dstlen;
    const uchar *s = src, *send = src + srclen;
    for(; s < send && d < dend; s++)
    {
        uint u = internaltouni[*s];
        if(u < 0x80) { *d++ = uchar(u); continue; }
        int extra = u < 0x800 ? 1 : u < 0x10000 ? 2 : u < 0x200000 ? 3 : u < 0x4000000 ? 4 : 5;
        if(size_t(dend - d) < size_t(extra + 1)) break; // never half a sequence
        static const uchar leads[6] = { 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC };
        *d++ = uchar(leads[extra] | (u >> (6 * extra)));
        for(int i = extra - 1; i >= 0; i--) *d++ = uchar(0x80 | ((u >> (6 * i)) & 0x3F));
    }
    if(carry) *carry += size_t(s - src);
    return size_t(d - dst);
}

size_t utf8decode(uchar *dst, size_t dstlen, const uchar *src, size_t srclen, size_t *carry)
{
    uchar *d = dst, *dend = dst + dstlen;
    const uchar *s = src, *send = src + srclen;
    if(dst == src)
    {
        // In place: a leading ASCII run is already where it belongs.
        size_t run = dstlen < srclen ? dstlen : srclen, n = 0;
        while(n < run && s[n] < 0x80) n++;
        s += n;
        d += n;
    }
    while(s < send && d < dend)
    {
        uchar c = *s;
        if(c < 0x80) { *d++ = c; s++; continue; }
        if(c < 0xC0 || c >= 0xFE) { s++; continue; } // stray continuation byte, or never valid
        int extra = c < 0xE0 ? 1 : c < 0xF0 ? 2 : c < 0xF8 ? 3 : c < 0xFC ? 4 : 5;
        if(send - (s + 1) < extra) break; // incomplete: keep the lead byte for the next piece
        uint u = c & (0x3F >> extra);
        const uchar *p = s + 1;
        int got = 0;
        for(; got < extra && (*p & 0xC0) == 0x80; got++, p++) u = (u << 6) | (*p & 0x3F);
        s = p; // a broken sequence drops what was read; the offending byte starts anew
        if(got < extra) continue;
        uchar code = u <= 0x7FF ? unitointernal(int(u)) : 0;
        if(code) *d++ = code;
    }
    if(carry) *carry += size_t(s - src);
    return size_t(d - dst);
}

size_t cleantext(char *dst, const char *src, bool keepspace, size_t size)
{
    int keep = keepspace ? CC_PRINT | CC_SPACE : CC_PRINT;
    size_t n = 0;
    for(const char *s = src; *s && n < size; s++)
    {
        uchar c = uchar(*s);
        if(c == '\f')
        {
            if(!*++s) break; // the colour code's argument goes with it
            continue;
        }
        if(charclasses[c] & keep) dst[n++] = char(c);
    }
    dst[n] = '\0';
    return n;
}
