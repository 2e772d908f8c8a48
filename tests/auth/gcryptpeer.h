// Conversions between our numbers and libgcrypt's, which the tests use as
// the independent reference for Tiger, field arithmetic and point multiplication.
#pragma once

#include <gcrypt.h>
#include <random>
#include <string>

#include "foundation/crypto.h"

inline void initgcrypt()
{
    static bool done = false;
    if(done) return;
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    done = true;
}

inline std::string bignumtext(const bignum &n)
{
    bytevector out;
    writebignum(n, out);
    return std::string((const char *)out.data, out.length());
}

inline bignum bignumof(const std::string &hex) { return parsebignum(hex.c_str()); }

inline gcry_mpi_t tompi(const bignum &n)
{
    initgcrypt();
    std::string hex = bignumtext(n);
    if(hex.empty()) hex = "0";
    gcry_mpi_t m = nullptr;
    gcry_mpi_scan(&m, GCRYMPI_FMT_HEX, hex.c_str(), 0, nullptr);
    return m;
}

inline bignum frommpi(gcry_mpi_t m)
{
    unsigned char *buf = nullptr;
    gcry_mpi_aprint(GCRYMPI_FMT_HEX, &buf, nullptr, m);
    bignum n = parsebignum((const char *)buf);
    gcry_free(buf);
    return n;
}

inline gcry_mpi_t primempi() { return tompi(curveprime); }

// A random number of exactly `digits` significant 16-bit digits.
inline bignum randombignum(std::mt19937 &rng, int digits)
{
    bignum n;
    n.count = digits;
    for(int i = 0; i < digits; i++) n.digits[i] = ushort(rng());
    if(digits) while(!n.digits[digits - 1]) n.digits[digits - 1] = ushort(rng());
    return n;
}

// A random field element (below p).
inline bignum randomelement(std::mt19937 &rng)
{
    for(;;)
    {
        bignum n = randombignum(rng, 1 + rng() % FIELDDIGITS);
        if(bignumcompare(n, curveprime) < 0) return n;
    }
}

inline std::string vectortext(const bytevector &v) { return std::string((const char *)v.data, v.length()); }
