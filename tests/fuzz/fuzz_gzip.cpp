// Gzip files as read back: the header with its optional parts, the deflate
// data, the trailer, and seeking back and forth through a damaged stream.
#include "fuzzhelpers.h"

#include <vector>

// Reads up to limit bytes in pieces whose sizes step through odd values, so
// that reads meet the buffer edges at every offset.
static std::vector<uchar> readpieces(stream *s, size_t limit, size_t step)
{
    std::vector<uchar> out;
    uchar buf[1031];
    for(size_t piece = 1; out.size() < limit; piece = (piece * step + 7) % sizeof(buf) + 1)
    {
        size_t want = piece < limit - out.size() ? piece : limit - out.size();
        size_t n = s->read(buf, want);
        FUZZCHECK(n <= want);
        out.insert(out.end(), buf, buf + n);
        if(n < want) break;
    }
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quietreports();
    const size_t limit = size_t(1) << 22; // a tiny file may claim gigabytes
    memstream source(data, size);
    stream *gz = opengzip("fuzz.gz", "rb", &source);
    if(!gz) return 0;
    std::vector<uchar> whole = readpieces(gz, limit, 3);
    FUZZCHECK(size_t(gz->position() < 0 ? whole.size() : size_t(gz->position())) == whole.size());
    gz->close();
    delete gz;

    // A second pass with other piece sizes sees the same bytes, also after
    // seeking back to the start midway.
    source.seek(0, SEEK_SET);
    gz = opengzip("fuzz.gz", "rb", &source);
    FUZZCHECK(gz);
    size_t half = whole.size() / 2;
    std::vector<uchar> part = readpieces(gz, half, 5);
    FUZZCHECK(part.size() == half && samebytes(part.data(), whole.data(), half));
    if(gz->seek(0, SEEK_SET))
    {
        part = readpieces(gz, half, 11);
        FUZZCHECK(part.size() == half && samebytes(part.data(), whole.data(), half));
    }
    if(gz->seek(-1, SEEK_CUR) && half) FUZZCHECK(gz->readbyte() == whole[half - 1]);
    gz->length();
    gz->encodedposition();
    gz->seek(0, SEEK_END);
    gz->getlil<uint>();
    delete gz;
    return 0;
}
