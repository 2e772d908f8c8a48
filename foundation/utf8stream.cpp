// UTF-8 text files over any stream, converted on the fly to and from the
// internal 8-bit character set, and loading whole files into memory.
#include "foundation/stream.h"
#include "foundation/charset.h"

enum
{
    UTF8_BUFSIZE = 4096,
    UTF8_WRITEPIECE = 512 // encoded bytes written per underlying write
};

static const uchar utf8bom[3] = { 0xEF, 0xBB, 0xBF };

struct utf8stream : stream
{
    stream *file = nullptr;
    offset pos = 0; // internal characters delivered or consumed
    // buf[0, bufcarry) holds decoded characters, of which bufread is the next
    // to hand out; raw bytes of an unfinished sequence wait in [bufcarry, buflen).
    size_t bufread = 0, bufcarry = 0, buflen = 0;
    bool reading = false, writing = false, autoclose = false, failed = false;
    // The source is used up. The stream stays a reading one, so that a
    // backward seek (and the length measured by seeking to the end) still works.
    bool ended = false;
    uchar buf[UTF8_BUFSIZE];

    ~utf8stream() override { close(); }

    // Reads ahead to drop a byte-order mark; other bytes stay as raw input.
    void checkheader()
    {
        size_t n = file->read(buf, 3);
        if(n == 3 && !memcmp(buf, utf8bom, 3)) n = 0;
        bufread = bufcarry = 0;
        buflen = n;
        ended = false;
    }

    bool open(stream *f, const char *mode, bool needclose)
    {
        if(file) return false;
        for(; *mode; mode++)
        {
            if(*mode == 'r') { reading = true; break; }
            if(*mode == 'w') { writing = true; break; }
        }
        if(!reading && !writing) return false;
        file = f;
        autoclose = needclose;
        if(reading) checkheader();
        return true;
    }

    // Decodes more input. False when it brought nothing: no new bytes and no
    // new characters. Raw bytes already waiting are still decoded after the
    // source has ended, so a short file is never lost.
    bool refill()
    {
        size_t raw = buflen - bufcarry;
        if(raw) memmove(buf, buf + bufcarry, raw);
        bufread = bufcarry = 0;
        buflen = raw;
        size_t got = file->read(buf + buflen, UTF8_BUFSIZE - buflen);
        buflen += got;
        size_t used = 0;
        bufcarry = utf8decode(buf, UTF8_BUFSIZE, buf, buflen, &used);
        // The bytes of a sequence cut by the end of this read follow the characters.
        size_t left = buflen - used;
        if(left) memmove(buf + bufcarry, buf + used, left);
        buflen = bufcarry + left;
        return got > 0 || bufcarry > 0;
    }

    bool close() override
    {
        reading = writing = false;
        bool ok = !failed;
        if(autoclose && file)
        {
            if(!file->close()) ok = false;
            delete file;
        }
        file = nullptr;
        autoclose = failed = false;
        return ok;
    }

    bool atend() override { return (!reading && !writing) || ended; }
    offset position() override { return reading || writing ? pos : -1; }

    size_t read(void *out, size_t len) override
    {
        if(!reading || ended || !out || !len) return 0;
        uchar *dst = static_cast<uchar *>(out);
        size_t n = 0;
        while(n < len)
        {
            if(bufread >= bufcarry)
            {
                if(!refill()) { ended = true; break; }
                continue;
            }
            size_t avail = bufcarry - bufread;
            if(avail > len - n) avail = len - n;
            memcpy(dst + n, buf + bufread, avail);
            bufread += avail;
            n += avail;
        }
        pos += offset(n);
        return n;
    }

    bool readline(char *out, size_t len) override
    {
        if(!reading || !out || !len) return false;
        if(ended) { out[0] = '\0'; return false; }
        if(len == 1) { out[0] = '\0'; return true; }
        size_t n = 0;
        while(n + 1 < len)
        {
            if(bufread >= bufcarry)
            {
                if(!refill())
                {
                    ended = true;
                    if(!n) { out[0] = '\0'; return false; }
                    break;
                }
                continue;
            }
            uchar c = buf[bufread++];
            out[n++] = char(c);
            if(c == '\n') break;
        }
        out[n] = '\0';
        pos += offset(n);
        return true;
    }

    size_t write(const void *in, size_t len) override
    {
        if(!writing || !in || !len) return 0;
        const uchar *src = static_cast<const uchar *>(in);
        size_t done = 0;
        while(done < len)
        {
            uchar piece[UTF8_WRITEPIECE];
            size_t used = 0;
            size_t bytes = utf8encode(piece, sizeof(piece), src + done, len - done, &used);
            if(file->write(piece, bytes) != bytes) { writing = false; failed = true; break; }
            done += used;
        }
        pos += offset(done);
        return done;
    }

    bool seek(offset to, int origin) override
    {
        if(writing || !reading) return false;
        if(origin == SEEK_END) return seekendbyreading(this, to);
        if(origin == SEEK_CUR) to += pos;
        else if(origin != SEEK_SET) return false;
        if(to >= pos) return skipbyreading(this, to - pos);
        if(to < 0) return false;
        if(!file->seek(0, SEEK_SET)) return false;
        pos = 0;
        checkheader();
        return skipbyreading(this, to);
    }
};

stream *openutf8(const char *name, const char *mode, stream *source)
{
    stream *file = source;
    if(!file)
    {
        file = openstream(name, mode);
        if(!file) return nullptr;
    }
    utf8stream *utf8 = new utf8stream;
    if(!utf8->open(file, mode, !source))
    {
        delete utf8;
        if(!source) delete file;
        return nullptr;
    }
    return utf8;
}

char *readwholefile(const char *name, size_t *outlen, bool convert, bool emptyok)
{
    stream *f = openarchived(name, "rb");
    if(!f) f = openplainfile(name, "rb");
    if(!f) return nullptr;
    stream::offset len = f->length();
    if(len < 0 || (len == 0 && !emptyok)) { delete f; return nullptr; }
    char *text = static_cast<char *>(checkedalloc(size_t(len) + 1));
    size_t offset = 0;
    if(convert && len > 2)
    {
        if(f->read(text, 3) != 3) { delete f; free(text); return nullptr; }
        if(!memcmp(text, utf8bom, 3)) len -= 3;
        else offset = 3;
    }
    size_t rest = size_t(len) - offset;
    size_t got = rest ? f->read(text + offset, rest) : 0;
    delete f;
    if(got != rest) { free(text); return nullptr; }
    size_t n = size_t(len);
    if(convert) n = utf8decode(text, n, text, n);
    text[n] = '\0';
    if(outlen) *outlen = n;
    return text;
}
