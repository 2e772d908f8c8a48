// Image writers (BMP through SDL, TGA plain or run-length encoded, PNG with
// zlib), screenshots of the frame buffer, and the two normal-map commands.
// Every file lands in the home folder and replaces an old one only after the
// whole image was written.
#include "engine/shader/imageimpl.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

#include <SDL/SDL.h>
#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <zlib.h>

INTVARF(compresspng, 0, 9, 9, IDF_PERSISTENT);
INTVARF(compresstga, 0, 1, 1, IDF_PERSISTENT);
INTVARF(screenshotformat, 0, IMG_PNG, 2, IDF_PERSISTENT);
STRINGVARF(screenshotdir, "", IDF_PERSISTENT);

// Indexed by format number, so the order has to follow the IMG_ constants and the range of
// screenshotformat.
static const char *const imageexts[] = { ".bmp", ".tga", ".png" };

// The target file, written through a temporary file beside it.
static filestream *openimagefile(const char *name)
{
    // A missing path and a failed open end in the same message, so callers only return. The file
    // belongs to the caller until finishimagefile takes it.
    const char *path = resolvepath(name, "wb");
    filestream *f = path ? new filestream : nullptr;
    if(f && !f->open(path, "wb"))
    {
        delete f;
        f = nullptr;
    }
    if(!f) consoleprint(CON_ERROR, "could not write to %s", name);
    return f;
}

// Puts the file in place when everything was written; otherwise the old file
// stays and the partial one goes.
static bool finishimagefile(filestream *f, const char *name, bool ok)
{
    // The writers need not check each write: writefailed is looked at once, here. When ok comes in
    // false the caller has already printed its message, so none is added.
    if(ok && f->writefailed)
    {
        consoleprint(CON_ERROR, "could not write to %s", name);
        ok = false;
    }
    if(!ok) f->discard();
    else ok = f->close();
    delete f;
    return ok;
}

static inline const uchar *imagerow(const imagedata &image, int row, bool flip)
{
    return image.data + size_t(flip ? image.height - 1 - row : row) * size_t(image.pitch);
}

// --- BMP ---

static bool writebmp(const char *name, imagedata &image, bool flip)
{
    if((image.bpp != 3 && image.bpp != 4) || image.compressed || !image.data) return false;
    imagedata rows;
    // SDL takes rows top to bottom from one pointer, so a flipped image is copied in reverse order
    // first. rows is declared out here because the surface only borrows its pixels.
    if(flip)
    {
        rows.setdata(image.width, image.height, image.bpp);
        for(int y = 0; y < image.height; y++)
            memcpy(rows.data + size_t(y) * rows.pitch, imagerow(image, y, true), size_t(image.width) * image.bpp);
    }
    const imagedata &src = flip ? rows : image;
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
    Uint32 rmask = image.bpp == 3 ? 0xFF0000 : 0xFF000000, gmask = image.bpp == 3 ? 0x00FF00 : 0x00FF0000,
           bmask = image.bpp == 3 ? 0x0000FF : 0x0000FF00, amask = image.bpp == 3 ? 0 : 0x000000FF;
#else
    Uint32 rmask = 0x0000FF, gmask = 0x00FF00, bmask = 0xFF0000, amask = image.bpp == 3 ? 0 : 0xFF000000;
#endif
    SDL_Surface *s = SDL_CreateRGBSurfaceFrom(src.data, src.width, src.height, src.bpp * 8, src.pitch, rmask, gmask,
                                              bmask, amask);
    if(!s) return false;
    // Saving converts to 24 bits: copy the colours rather than blend them with alpha.
    SDL_SetAlpha(s, 0, 0);
    filestream *f = openimagefile(name);
    bool ok = false;
    if(f)
    {
        // The 0 keeps SDL from closing rw; f has to stay open for finishimagefile to put in place
        // or discard.
        SDL_RWops *rw = streamrwops(f);
        ok = rw && !SDL_SaveBMP_RW(s, rw, 0);
        if(rw) SDL_FreeRW(rw);
        if(!ok) consoleprint(CON_ERROR, "could not write to %s", name);
        ok = finishimagefile(f, name, ok);
    }
    SDL_FreeSurface(s);
    return ok;
}

// --- TGA ---

// A pixel in the file's blue, green, red (alpha) order.
static inline void tgapixel(uchar *dst, const uchar *src, int bpp)
{
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
    if(bpp == 4) dst[3] = src[3];
}

// Run-length packets of one row: a run of equal pixels, then a literal packet
// up to the next pixel equal to the literal's first; never across rows.
static void writetgarow(stream *f, const uchar *row, int width, int bpp)
{
    uchar buf[1 + 128 * 4];
    for(int x = 0; x < width;)
    {
        const uchar *first = row + size_t(x) * bpp;
        // The count byte holds the length less one in 7 bits, hence the limit of 128; the high bit
        // marks a run. A A A B C D becomes 0x82 A, then 0x02 B C D; 200 equal pixels become a run
        // of 128, a literal of one and a run of 71.
        int run = 1;
        while(run < 128 && x + run < width && !memcmp(first, first + size_t(run) * bpp, bpp)) run++;
        if(run > 1)
        {
            buf[0] = uchar(0x80 | (run - 1));
            tgapixel(buf + 1, first, bpp);
            f->write(buf, 1 + bpp);
            x += run;
            // A run that ends the row leaves no pixel for a literal, and first would point past
            // it.
            if(x >= width) break;
            first = row + size_t(x) * bpp;
        }
        int literal = 1;
        while(literal < 128 && x + literal < width && memcmp(first, first + size_t(literal) * bpp, bpp)) literal++;
        buf[0] = uchar(literal - 1);
        for(int i = 0; i < literal; i++) tgapixel(buf + 1 + i * bpp, first + size_t(i) * bpp, bpp);
        f->write(buf, 1 + size_t(literal) * bpp);
        x += literal;
    }
}

bool writetga(const char *name, imagedata &image, bool flip)
{
    // The header holds 16-bit sizes.
    if((image.bpp != 3 && image.bpp != 4) || image.compressed || !image.data || image.width > 0xFFFF ||
       image.height > 0xFFFF)
    {
        consoleprint(CON_ERROR, "failed saving tga to %s", name);
        return false;
    }
    filestream *f = openimagefile(name);
    if(!f) return false;
    uchar header[18] = {};
    header[2] = compresstga ? 10 : 2;
    header[12] = uchar(image.width);
    header[13] = uchar(image.width >> 8);
    header[14] = uchar(image.height);
    header[15] = uchar(image.height >> 8);
    header[16] = uchar(image.bpp * 8);
    f->write(header, sizeof(header));
    uchar buf[128 * 4];
    // flip says the data is already bottom up, so rows then go out in stored order, and in reverse
    // otherwise.
    for(int i = 0; i < image.height; i++)
    {
        // The file's origin is the bottom left: its first row is the image's last.
        const uchar *row = imagerow(image, i, !flip);
        if(compresstga) writetgarow(f, row, image.width, image.bpp);
        else
            for(int x = 0; x < image.width; x += 128)
            {
                int n = std::min(image.width - x, 128);
                for(int k = 0; k < n; k++) tgapixel(buf + k * image.bpp, row + size_t(x + k) * image.bpp, image.bpp);
                f->write(buf, size_t(n) * image.bpp);
            }
    }
    return finishimagefile(f, name, true);
}

// --- PNG ---

static inline void putbig(uchar *p, uint v)
{
    p[0] = uchar(v >> 24);
    p[1] = uchar(v >> 16);
    p[2] = uchar(v >> 8);
    p[3] = uchar(v);
}

// The length counts the data alone, while the crc covers type and data but not the length.
void writepngchunk(stream *f, const char *type, const uchar *data, uint len)
{
    uchar buf[8];
    putbig(buf, len);
    memcpy(buf + 4, type, 4);
    f->write(buf, 8);
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
    // crc32 starts over when given a null buffer, which would lose the crc of the type, so an
    // empty chunk skips it.
    if(len)
    {
        f->write(data, len);
        crc = crc32(crc, data, len);
    }
    putbig(buf, uint(crc));
    f->write(buf, 4);
}

// Deflates a piece and writes what comes out; false on a zlib error.
static bool deflatepiece(z_stream &z, stream *f, const uchar *data, uint len, int flush, uLong &crc, uint &written)
{
    uchar out[4096];
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = len;
    for(;;)
    {
        z.next_out = out;
        z.avail_out = sizeof(out);
        int err = deflate(&z, flush);
        // Z_BUF_ERROR only says that no progress was possible, which is normal when the input is
        // used up and the last call filled out exactly.
        if(err != Z_OK && err != Z_STREAM_END && err != Z_BUF_ERROR) return false;
        uint n = uint(sizeof(out) - z.avail_out);
        if(n)
        {
            f->write(out, n);
            crc = crc32(crc, out, n);
            written += n;
        }
        // A full buffer may hide more pending output, so a piece is done only when its input is
        // used up and room is left. Z_FINISH has to go on until the stream reports its end.
        if(flush == Z_FINISH ? err == Z_STREAM_END : (!z.avail_in && z.avail_out)) return true;
        if(err == Z_BUF_ERROR && !n) return false;
    }
}

bool writepng(const char *name, imagedata &image, bool flip)
{
    static const uchar colortypes[4] = { 0, 4, 2, 6 };
    if(image.bpp < 1 || image.bpp > 4 || image.compressed || !image.data)
    {
        consoleprint(CON_ERROR, "failed saving png to %s", name);
        return false;
    }
    filestream *f = openimagefile(name);
    if(!f) return false;
    static const uchar signature[8] = { 137, 'P', 'N', 'G', 13, 10, 26, 10 };
    f->write(signature, sizeof(signature));
    uchar ihdr[13] = {};
    putbig(ihdr, uint(image.width));
    putbig(ihdr + 4, uint(image.height));
    ihdr[8] = 8;
    ihdr[9] = colortypes[image.bpp - 1];
    writepngchunk(f, "IHDR", ihdr, sizeof(ihdr));

    // The compressed size is not known yet, so the chunk starts with a length of zero, and its
    // place is kept to be filled in after deflating.
    stream::offset lenpos = f->position();
    uchar idat[8] = { 0, 0, 0, 0, 'I', 'D', 'A', 'T' };
    f->write(idat, 8);
    uLong crc = crc32(0, idat + 4, 4);
    uint written = 0;

    z_stream z = {};
    bool ok = deflateInit(&z, compresspng) == Z_OK;
    if(ok)
    {
        // Each PNG row starts with a filter byte; 0 leaves the row as it is.
        static const uchar filter = 0;
        uint rowbytes = uint(image.width) * uint(image.bpp);
        for(int y = 0; ok && y < image.height; y++)
            ok = deflatepiece(z, f, &filter, 1, Z_NO_FLUSH, crc, written) &&
                 deflatepiece(z, f, imagerow(image, y, flip), rowbytes, Z_NO_FLUSH, crc, written);
        // zlib holds data back between calls; without this step the end of the image would stay in
        // its buffers. After an error it is skipped, but deflateEnd still frees the state.
        ok = ok && deflatepiece(z, f, nullptr, 0, Z_FINISH, crc, written);
        deflateEnd(&z);
    }
    if(ok)
    {
        uchar buf[4];
        putbig(buf, written);
        // Fills in the length, then returns to the end, as the crc belongs behind the data.
        ok = lenpos >= 0 && f->seek(lenpos) && f->write(buf, 4) == 4 && f->seek(0, SEEK_END);
        putbig(buf, uint(crc));
        ok = ok && f->write(buf, 4) == 4;
        writepngchunk(f, "IEND", nullptr, 0);
    }
    if(!ok) consoleprint(CON_ERROR, "failed saving png to %s", name);
    return finishimagefile(f, name, ok);
}

// A format that is neither TGA nor PNG, a negative one included, is written as BMP. Failures are
// not passed on to the caller.
void writeimage(const char *name, int format, imagedata &image, bool flip)
{
    switch(format)
    {
        case IMG_TGA: writetga(name, image, flip); break;
        case IMG_PNG: writepng(name, image, flip); break;
        default: writebmp(name, image, flip); break;
    }
}

// --- Screenshots ---

int screenshotname(const char *name, char *buf, size_t len)
{
    buf[0] = '\0';
    if(screenshotdir[0])
    {
        if(!staysinhome(screenshotdir)) return -1;
        copytext(buf, screenshotdir, len);
        size_t dirlen = strlen(buf);
        if(buf[dirlen - 1] != '/' && buf[dirlen - 1] != '\\') appendtext(buf, "/", len);
        const char *dir = resolvepath(buf, "w");
        if(!dir) return -1;
        if(!canaccessfile(dir, "w")) makedir(dir);
    }
    int format = screenshotformat;
    if(name && name[0])
    {
        if(!staysinhome(name)) return -1;
        appendtext(buf, name, len);
        // A known extension in the name wins over screenshotformat: shot.tga is a TGA even when
        // PNG is set, while plain shot becomes shot.png.
        int known = imageformat(buf, -1);
        if(known >= 0) return known;
    }
    else
    {
        char stamp[32];
        snprintf(stamp, sizeof(stamp), "screenshot_%d", elapsedmillis);
        appendtext(buf, stamp, len);
    }
    appendtext(buf, imageexts[clampvalue(format, 0, 2)], len);
    return format;
}

void screenshot(const char *name)
{
    textbuf buf;
    int format = screenshotname(name, buf, sizeof(buf));
    if(format < 0 || !screensurface) return;
    imagedata image(screensurface->w, screensurface->h, 3);
    // GL pads each row to the pack alignment. Three bytes a pixel often miss a multiple of four: 5
    // pixels are 15 bytes, and with an alignment of 4 each row would take 16 and run out of step
    // with the image.
    glPixelStorei(GL_PACK_ALIGNMENT, rowalignment(image.data, image.width, 3));
    glReadPixels(0, 0, image.width, image.height, GL_RGB, GL_UNSIGNED_BYTE, image.data);
    // glReadPixels starts with the bottom row, so the image is written flipped.
    writeimage(normalizepath(buf), format, image, true);
}

static void screenshotcmd(char *name) { screenshot(name); }
SCRIPTCOMMAND("screenshot", "s", screenshotcmd);

// --- Normal maps ---

// Reads a normal map of at least three bytes per pixel.
static bool readnormalmap(const char *name, imagedata &image)
{
    return staysinhome(name) && readplainimage(name, image) && image.bpp >= 3;
}

void mergenormalmaps(const char *first, const char *second)
{
    imagedata a, b;
    // The result replaces the second file, so that name is checked as a target before anything is
    // read.
    if(!staysinhome(second) || !readnormalmap(first, a) || !readnormalmap(second, b)) return;
    if(a.width != b.width || a.height != b.height) return;
    imagedata d(a.width, a.height, 3);
    uchar *dst = d.data;
    for(int y = 0; y < a.height; y++)
    {
        const uchar *pa = a.data + size_t(y) * a.pitch, *pb = b.data + size_t(y) * b.pitch;
        for(int x = 0; x < a.width; x++, pa += a.bpp, pb += b.bpp, dst += 3)
        {
            float v[3];
            // Bytes 0 to 255 become -1 to 1, and the second map counts twice: 255 and 0 give 1 - 2
            // = -1.
            for(int i = 0; i < 3; i++) v[i] = (pa[i] / 127.5f - 1) + 2 * (pb[i] / 127.5f - 1);
            // Scaling to length one keeps every component within -1 to 1, so the bytes below stay
            // within 0 to 255. A zero vector is not divided and gives 127 in each byte.
            float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            for(int i = 0; i < 3; i++) dst[i] = uchar(int(((len > 0 ? v[i] / len : 0) + 1) * 255 * 0.5f));
        }
    }
    writeimage(second, imageformat(second, IMG_TGA), d);
}

void flipnormalmapy(const char *dst, const char *src)
{
    imagedata s;
    // src is wholly in memory before dst is opened, so both may name the same file.
    if(!staysinhome(dst) || !readnormalmap(src, s)) return;
    imagedata d(s.width, s.height, 3);
    uchar *out = d.data;
    for(int y = 0; y < s.height; y++)
    {
        const uchar *p = s.data + size_t(y) * s.pitch;
        for(int x = 0; x < s.width; x++, p += s.bpp, out += 3)
        {
            out[0] = p[0];
            // Negates y: 0 to 255 stands for -1 to 1, so subtracting from 255 flips the sign, as
            // 200 becomes 55.
            out[1] = 255 - p[1];
            out[2] = p[2];
        }
    }
    writeimage(dst, imageformat(dst, IMG_TGA), d);
}

static void mergenormalmapscmd(char *first, char *second) { mergenormalmaps(first, second); }
static void flipnormalmapycmd(char *dst, char *src) { flipnormalmapy(dst, src); }
SCRIPTCOMMAND("mergenormalmaps", "ss", mergenormalmapscmd);
// The target comes first here, while mergenormalmaps writes to its last argument.
SCRIPTCOMMAND("flipnormalmapy", "ss", flipnormalmapycmd);
