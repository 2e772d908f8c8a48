// The key texts alone, parsed and written back without any point
// multiplication: big numbers and compressed curve points, one text a line.
// The whole exchange (fuzz_authkeys) spends nearly all of its time
// multiplying points; this one reaches the parsers a hundred times as often.
#include "fuzzhelpers.h"
#include "foundation/crypto.h"

#include <string>

static bool samebignum(const bignum &a, const bignum &b)
{
    return a.count == b.count && !memcmp(a.digits, b.digits, sizeof(ushort) * size_t(a.count));
}

static std::string text(const bytevector &v) { return std::string(reinterpret_cast<const char *>(v.data), v.length()); }

static void checktext(const char *t)
{
    // A number: trimmed, and what is written reads back the same.
    bignum n = parsebignum(t);
    FUZZCHECK(n.count >= 0 && n.count <= BIGNUMDIGITS && (!n.count || n.digits[n.count - 1]));
    bytevector hex;
    writebignum(n, hex);
    FUZZCHECK(hex.length() == 4 * n.count);
    hex.add('\0');
    FUZZCHECK(samebignum(parsebignum(reinterpret_cast<char *>(hex.data)), n));

    // A point: on the curve when it parses, and its written form names it again.
    curvepoint p;
    if(parsepoint(t, p))
    {
        FUZZCHECK(pointoncurve(p));
        bytevector written;
        writepoint(p, written);
        FUZZCHECK(written.length() > 0 && written.data[written.length() - 1] == '\0');
        curvepoint q;
        FUZZCHECK(parsepoint(reinterpret_cast<char *>(written.data), q));
        FUZZCHECK(samebignum(p.x, q.x) && samebignum(p.y, q.y));
        bytevector again;
        writepoint(q, again);
        FUZZCHECK(text(again) == text(written));
    }

    // The public key reader agrees with the point reader.
    curvepoint *key = parsepublickey(t);
    FUZZCHECK(!key || pointoncurve(*key));
    freeauthkey(key);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string all(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    for(;;)
    {
        size_t end = all.find('\n', start);
        std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        checktext(line.c_str());
        if(end == std::string::npos) break;
        start = end + 1;
    }
    return 0;
}
