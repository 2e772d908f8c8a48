// The key texts alone, parsed and written back without any point
// multiplication: big numbers and compressed curve points, up to three texts
// a line each. The whole exchange (fuzz_authkeys) spends most of its time
// multiplying points; here a text costs at most one square root.
#include "fuzzhelpers.h"
#include "foundation/crypto.h"

#include <string>

static bool samebignum(const bignum &a, const bignum &b)
{
    return a.count == b.count && !memcmp(a.digits, b.digits, sizeof(ushort) * size_t(a.count));
}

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

    // A point (one square root, the costly part): on the curve when it
    // parses, and its written form names the same x with y's parity as asked.
    curvepoint p;
    if(parsepoint(t, p))
    {
        FUZZCHECK(pointoncurve(p));
        FUZZCHECK(samebignum(p.x, parsebignum(t[0] ? t + 1 : t)));
        bytevector written;
        writepoint(p, written);
        FUZZCHECK(written.length() >= 2 && written.data[written.length() - 1] == '\0');
        FUZZCHECK(written.data[0] == (bignumisodd(p.y) ? '-' : '+'));
        FUZZCHECK(!p.y.count || bignumisodd(p.y) == (t[0] == '-'));
        FUZZCHECK(samebignum(parsebignum(reinterpret_cast<char *>(written.data) + 1), p.x));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string texts[3];
    splittexts(data, size, texts);
    for(const std::string &t : texts) checktext(t.c_str());
    return 0;
}
