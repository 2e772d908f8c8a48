// UTF-8 text from outside: the codec on its own (whole, in pieces, in place,
// into short buffers), cleantext, and UTF-8 streams read by line, by piece
// and with seeks.
#include "fuzzhelpers.h"
#include "foundation/charset.h"

#include <vector>

// Decoding in pieces with the carry gives what decoding at once gives.
static void decodepieces(const uchar *src, size_t size, const std::vector<uchar> &whole)
{
    std::vector<uchar> out(size + 1);
    size_t used = 0, made = 0, piece = 1;
    while(used < size)
    {
        size_t end = used + piece < size ? used + piece : size, before = used;
        made += utf8decode(out.data() + made, out.size() - made, src + used, end - used, &used);
        FUZZCHECK(used <= end);
        // An incomplete sequence is kept for the next piece; at the very end
        // (or when nothing moved) it is given up.
        if(used == before)
        {
            if(end == size) break;
            piece++;
        }
        else piece = piece % 7 + 1;
    }
    FUZZCHECK(made == whole.size() && samebytes(out.data(), whole.data(), made));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quietreports();
    std::vector<uchar> whole(size + 1);
    size_t used = 0;
    size_t n = utf8decode(whole.data(), size, data, size, &used);
    FUZZCHECK(n <= used && used <= size);
    whole.resize(n);
    decodepieces(data, size, whole);

    // In place gives the same as into a separate buffer.
    std::vector<uchar> inplace(data, data + size);
    size_t m = utf8decode(inplace.data(), size, inplace.data(), size);
    FUZZCHECK(m == n && samebytes(inplace.data(), whole.data(), n));

    // Short destinations are never overrun.
    for(size_t room : { size_t(0), size_t(1), n / 2 })
    {
        std::vector<uchar> small(room);
        FUZZCHECK(utf8decode(small.data(), room, data, size) <= room);
    }

    // Internal text survives a trip through UTF-8, also in short buffers.
    std::vector<uchar> encoded(2 * size + 8);
    size_t taken = 0;
    size_t bytes = utf8encode(encoded.data(), encoded.size(), data, size, &taken);
    FUZZCHECK(taken == size && bytes <= encoded.size());
    std::vector<uchar> back(size + 1);
    FUZZCHECK(utf8decode(back.data(), back.size(), encoded.data(), bytes) == size);
    FUZZCHECK(samebytes(back.data(), data, size));
    for(size_t room : { size_t(1), bytes / 3 })
    {
        std::vector<uchar> small(room);
        size_t part = 0;
        FUZZCHECK(utf8encode(small.data(), room, data, size, &part) <= room && part <= size);
    }

    // cleantext keeps at most size characters and terminates.
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    std::vector<char> clean(text.size() + 1);
    size_t kept = cleantext(clean.data(), text.data(), (size & 1) != 0, text.size());
    FUZZCHECK(kept <= text.size() && clean[kept] == '\0');
    cleantext(text.data(), text.data(), true, size / 2);

    // The stream: by line, then back to the start and by pieces.
    memstream source(data, size);
    stream *s = openutf8("fuzz.txt", "r", &source);
    FUZZCHECK(s);
    char line[67];
    while(s->readline(line, sizeof(line))) FUZZCHECK(memchr(line, '\0', sizeof(line)));
    if(s->seek(0, SEEK_SET))
    {
        std::vector<uchar> all;
        uchar buf[97];
        for(;;)
        {
            size_t got = s->read(buf, 1 + all.size() % sizeof(buf));
            all.insert(all.end(), buf, buf + got);
            if(!got) break;
        }
        // The stream decodes block by block what the codec decodes at once
        // (a byte-order mark decodes to nothing either way).
        FUZZCHECK(all.size() == n && samebytes(all.data(), whole.data(), n));
        s->seek(all.size() / 3, SEEK_SET);
        s->seek(-2, SEEK_CUR);
        s->readbyte();
    }
    s->length();
    delete s;
    return 0;
}
