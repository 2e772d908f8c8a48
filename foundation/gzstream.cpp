// Gzip files (RFC 1952) over any stream: zlib does raw deflate, the header
// and the trailer are written and parsed here.
//
// Written: 1F 8B 08 00 | mtime 0 (4 bytes) | xfl 0 | os 3 | deflate data |
// CRC-32 of the data | data length mod 2^32, both little-endian.
// Read: the same, where the flags may add an extra field, a file name, a
// comment and a header CRC, all skipped.
#include "foundation/stream.h"
#include "foundation/report.h"

#include <zlib.h>

// Print the stored and computed trailer values when a gzip trailer does not match.
int dbggz = 0;

enum
{
    GZ_MAGIC1 = 0x1F, GZ_MAGIC2 = 0x8B,
    GZ_TEXT = 0x01, GZ_HCRC = 0x02, GZ_EXTRA = 0x04, GZ_NAME = 0x08, GZ_COMMENT = 0x10, GZ_RESERVED = 0xE0,
    GZ_BUFSIZE = 16384,
    GZ_HEADERFILL = 512 // refill size while the header's variable parts are parsed
};

static const uchar gzheader[10] = { GZ_MAGIC1, GZ_MAGIC2, Z_DEFLATED, 0, 0, 0, 0, 0, 0, 3 };

struct gzstream : stream
{
    stream *file = nullptr;
    z_stream zfile;
    uchar *buf = nullptr;
    bool reading = false, writing = false, autoclose = false;
    bool failed = false; // data was damaged or lost: close() reports it
    uint crc = 0;
    offset headersize = 0;
    textbuf name;

    gzstream() { memset(&zfile, 0, sizeof(zfile)); name[0] = '\0'; }
    ~gzstream() override { close(); }

    void fillbuffer(size_t size = GZ_BUFSIZE)
    {
        if(zfile.avail_in) return;
        if(size > GZ_BUFSIZE) size = GZ_BUFSIZE;
        zfile.next_in = buf;
        zfile.avail_in = uInt(file->read(buf, size));
    }

    int headerbyte(size_t fill)
    {
        fillbuffer(fill);
        if(!zfile.avail_in) return -1;
        zfile.avail_in--;
        return *zfile.next_in++;
    }

    bool skipheader(size_t n)
    {
        if(zfile.avail_in >= n)
        {
            zfile.next_in += n;
            zfile.avail_in -= uInt(n);
            return true;
        }
        n -= zfile.avail_in;
        zfile.avail_in = 0;
        return file->seek(offset(n), SEEK_CUR);
    }

    bool checkheader()
    {
        if(headerbyte(10) != GZ_MAGIC1 || headerbyte(GZ_HEADERFILL) != GZ_MAGIC2 || headerbyte(GZ_HEADERFILL) != Z_DEFLATED) return false;
        int flags = headerbyte(GZ_HEADERFILL);
        if(flags < 0 || flags & GZ_RESERVED) return false;
        if(!skipheader(6)) return false;
        if(flags & GZ_EXTRA)
        {
            int lo = headerbyte(GZ_HEADERFILL), hi = headerbyte(GZ_HEADERFILL);
            if(lo < 0 || hi < 0 || !skipheader(size_t(lo | (hi << 8)))) return false;
        }
        if(flags & GZ_NAME) { int c; do c = headerbyte(GZ_HEADERFILL); while(c > 0); if(c < 0) return false; }
        if(flags & GZ_COMMENT) { int c; do c = headerbyte(GZ_HEADERFILL); while(c > 0); if(c < 0) return false; }
        if(flags & GZ_HCRC && !skipheader(2)) return false;
        offset pos = file->position();
        headersize = pos >= 0 ? pos - zfile.avail_in : -1;
        // A header with nothing behind it is no gzip file.
        fillbuffer();
        return zfile.avail_in > 0;
    }

    bool open(stream *f, const char *mode, bool needclose, int level)
    {
        if(file) return false;
        for(; *mode; mode++)
        {
            if(*mode == 'r') { reading = true; break; }
            if(*mode == 'w') { writing = true; break; }
        }
        if(reading)
        {
            if(inflateInit2(&zfile, -MAX_WBITS) != Z_OK) { reading = false; return false; }
        }
        else if(writing)
        {
            if(deflateInit2(&zfile, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) { writing = false; return false; }
        }
        else return false;

        file = f;
        autoclose = needclose;
        crc = crc32(0, Z_NULL, 0);
        buf = static_cast<uchar *>(checkedalloc(GZ_BUFSIZE));

        if(reading)
        {
            zfile.next_in = buf;
            zfile.avail_in = 0;
            if(!checkheader()) { stopreading(false); return false; }
        }
        else
        {
            zfile.next_out = buf;
            zfile.avail_out = GZ_BUFSIZE;
            if(file->write(gzheader, sizeof(gzheader)) != sizeof(gzheader)) { stopwriting(); return false; }
        }
        return true;
    }

    // Reads the trailer from the buffered input (refilling as needed) and
    // compares it with what was decoded.
    void checktrailer()
    {
        uchar trailer[8];
        size_t got = 0;
        while(got < sizeof(trailer))
        {
            fillbuffer();
            if(!zfile.avail_in) break;
            size_t n = sizeof(trailer) - got;
            if(n > zfile.avail_in) n = zfile.avail_in;
            memcpy(trailer + got, zfile.next_in, n);
            zfile.next_in += n;
            zfile.avail_in -= uInt(n);
            got += n;
        }
        if(got < sizeof(trailer))
        {
            foundationreport(REPORT_ERROR, "gzip file %s is truncated: its trailer is missing", name);
            failed = true;
            return;
        }
        uint storedcrc = trailer[0] | (trailer[1] << 8) | (trailer[2] << 16) | (uint(trailer[3]) << 24);
        uint storedsize = trailer[4] | (trailer[5] << 8) | (trailer[6] << 16) | (uint(trailer[7]) << 24);
        uint decodedsize = uint(zfile.total_out);
        if(storedcrc == crc && storedsize == decodedsize) return;
        foundationreport(REPORT_ERROR, "gzip file %s is damaged: its checksum does not match the data", name);
        if(dbggz)
        {
            if(storedcrc != crc) foundationreport(REPORT_DEBUG, "gzip crc check failed: read %X, calculated %X", storedcrc, crc);
            if(storedsize != decodedsize) foundationreport(REPORT_DEBUG, "gzip size check failed: read %u, calculated %u", storedsize, decodedsize);
        }
        failed = true;
    }

    void stopreading(bool checked)
    {
        if(!reading) return;
        if(checked) checktrailer();
        inflateEnd(&zfile);
        reading = false;
    }

    void stopwriting()
    {
        if(!writing) return;
        deflateEnd(&zfile);
        writing = false;
    }

    // Writes the whole output buffer; a target that refuses bytes ends writing.
    bool flushbuffer(size_t len)
    {
        if(len && file->write(buf, len) != len)
        {
            failed = true;
            stopwriting();
            return false;
        }
        zfile.next_out = buf;
        zfile.avail_out = GZ_BUFSIZE;
        return true;
    }

    void finishwriting()
    {
        if(!writing) return;
        for(;;)
        {
            int err = zfile.avail_out ? deflate(&zfile, Z_FINISH) : Z_OK;
            if(err != Z_OK && err != Z_STREAM_END) { failed = true; break; }
            if(!flushbuffer(GZ_BUFSIZE - zfile.avail_out)) return;
            if(err == Z_STREAM_END) break;
        }
        uchar trailer[8];
        uint size = uint(zfile.total_in);
        for(int i = 0; i < 4; i++) { trailer[i] = uchar(crc >> (8 * i)); trailer[4 + i] = uchar(size >> (8 * i)); }
        if(file->write(trailer, sizeof(trailer)) != sizeof(trailer)) failed = true;
        stopwriting();
    }

    bool close() override
    {
        if(reading)
        {
            // A reader that took exactly the data may not have seen the end of
            // the deflate stream yet: look one byte further, so that the trailer
            // of a fully read file is still checked.
            uchar c;
            read(&c, 1);
            stopreading(false);
        }
        if(writing) finishwriting();
        if(buf) { free(buf); buf = nullptr; }
        bool ok = !failed;
        if(autoclose && file)
        {
            if(!file->close()) ok = false;
            delete file;
            file = nullptr;
            autoclose = false;
        }
        failed = false;
        return ok;
    }

    bool atend() override { return !reading && !writing; }

    offset position() override
    {
        if(reading) return offset(zfile.total_out);
        if(writing) return offset(zfile.total_in);
        return -1;
    }

    offset encodedposition() override { return file ? file->position() : -1; }
    offset encodedlength() override { return file ? file->length() : -1; }
    uint checksum() override { return crc; }

    offset length() override
    {
        if(!file) return -1;
        offset pos = file->position();
        if(pos < 0 || !file->seek(-4, SEEK_END)) return -1;
        uint size = file->getlil<uint>();
        if(!file->seek(pos, SEEK_SET)) return -1;
        return size;
    }

    size_t read(void *out, size_t len) override
    {
        if(!reading || !buf || !out || !len) return 0;
        uchar *dst = static_cast<uchar *>(out);
        size_t done = 0;
        while(done < len && reading)
        {
            // zlib counts in 32 bits: hand it at most 1 GiB per pass.
            size_t piece = len - done < (size_t(1) << 30) ? len - done : size_t(1) << 30;
            zfile.next_out = dst + done;
            zfile.avail_out = uInt(piece);
            while(zfile.avail_out > 0)
            {
                fillbuffer();
                // With the input used up, zlib may still hold decoded bytes
                // back: the data is cut short only when it cannot go on.
                int err = inflate(&zfile, Z_NO_FLUSH);
                if(err == Z_BUF_ERROR && !zfile.avail_in)
                {
                    foundationreport(REPORT_ERROR, "gzip file %s is truncated", name);
                    failed = true;
                    break;
                }
                if(err == Z_STREAM_END)
                {
                    size_t n = piece - zfile.avail_out;
                    crc = crc32(crc, dst + done, uInt(n));
                    stopreading(true);
                    return done + n;
                }
                if(err != Z_OK)
                {
                    foundationreport(REPORT_ERROR, "gzip file %s is damaged: %s", name, zfile.msg ? zfile.msg : "bad data");
                    failed = true;
                    break;
                }
            }
            size_t n = piece - zfile.avail_out;
            crc = crc32(crc, dst + done, uInt(n));
            done += n;
            if(failed) stopreading(false);
        }
        return done;
    }

    size_t write(const void *in, size_t len) override
    {
        if(!writing || !buf || !in || !len) return 0;
        const uchar *src = static_cast<const uchar *>(in);
        size_t done = 0;
        while(done < len && writing)
        {
            size_t piece = len - done < (size_t(1) << 30) ? len - done : size_t(1) << 30;
            zfile.next_in = const_cast<uchar *>(src + done);
            zfile.avail_in = uInt(piece);
            while(zfile.avail_in > 0)
            {
                if(deflate(&zfile, Z_NO_FLUSH) != Z_OK) { failed = true; stopwriting(); break; }
                if(!zfile.avail_out && !flushbuffer(GZ_BUFSIZE)) break;
            }
            size_t n = piece - zfile.avail_in;
            crc = crc32(crc, src + done, uInt(n));
            done += n;
        }
        return done;
    }

    // A short read has met the end or damage: reading stops there.
    bool skipforward(offset n)
    {
        if(skipbyreading(this, n)) return true;
        stopreading(false);
        return false;
    }

    bool seek(offset pos, int origin) override
    {
        if(writing || !reading) return false;
        if(origin == SEEK_END) return seekendbyreading(this, pos);
        if(origin == SEEK_CUR) pos += offset(zfile.total_out);
        else if(origin != SEEK_SET) return false;

        offset cur = offset(zfile.total_out);
        if(pos >= cur) return skipforward(pos - cur);
        if(pos < 0) return false;

        // Going back restarts decoding from the first compressed byte.
        if(size_t(zfile.next_in - buf) >= zfile.total_in)
        {
            zfile.next_in -= zfile.total_in;
            zfile.avail_in += uInt(zfile.total_in);
        }
        else
        {
            if(headersize < 0 || !file->seek(headersize, SEEK_SET)) return false;
            zfile.next_in = buf;
            zfile.avail_in = 0;
        }
        inflateReset(&zfile);
        crc = crc32(0, Z_NULL, 0);
        return skipforward(pos);
    }
};

stream *opengzip(const char *name, const char *mode, stream *source, int level)
{
    // Refuse what cannot work before a file to be saved is even opened.
    const char *rw = strpbrk(mode, "rw");
    if(!rw || (*rw == 'w' && (level < Z_DEFAULT_COMPRESSION || level > Z_BEST_COMPRESSION))) return nullptr;
    stream *file = source;
    if(!file)
    {
        file = openstream(name, mode);
        if(!file) return nullptr;
    }
    gzstream *gz = new gzstream;
    copytext(gz->name, name ? name : "");
    if(!gz->open(file, mode, false, level))
    {
        // A failed open deletes only what it opened itself.
        gz->file = nullptr;
        delete gz;
        if(!source)
        {
            // An unfinished save must not replace the old file.
            if(filestream *fs = dynamic_cast<filestream *>(file)) fs->discard();
            delete file;
        }
        return nullptr;
    }
    gz->autoclose = !source;
    return gz;
}
