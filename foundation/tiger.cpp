// The Tiger hash in its original form (messages close with 0x01) and the
// password digest text built on it.
#include "foundation/crypto.h"

// Four S-boxes of 256 words, generated at first use by the algorithm's own
// procedure instead of being carried as 8 KB of constants.
static uint64_t tigersboxes[4][256];
static bool tigersboxesbuilt = false;

static const uint64_t tigerinit[3] = { 0x0123456789ABCDEFULL, 0xFEDCBA9876543210ULL, 0xF096A5B4C3B2E187ULL };

static inline uint byteof(uint64_t w, int i) { return uint(w >> (8 * i)) & 0xFF; }

static inline void tigerround(uint64_t &a, uint64_t &b, uint64_t &c, uint64_t x, uint64_t mul)
{
    c ^= x;
    a -= tigersboxes[0][byteof(c, 0)] ^ tigersboxes[1][byteof(c, 2)] ^ tigersboxes[2][byteof(c, 4)] ^ tigersboxes[3][byteof(c, 6)];
    b += tigersboxes[3][byteof(c, 1)] ^ tigersboxes[2][byteof(c, 3)] ^ tigersboxes[1][byteof(c, 5)] ^ tigersboxes[0][byteof(c, 7)];
    b *= mul;
}

static inline void tigerpass(uint64_t &a, uint64_t &b, uint64_t &c, const uint64_t *x, uint64_t mul)
{
    tigerround(a, b, c, x[0], mul);
    tigerround(b, c, a, x[1], mul);
    tigerround(c, a, b, x[2], mul);
    tigerround(a, b, c, x[3], mul);
    tigerround(b, c, a, x[4], mul);
    tigerround(c, a, b, x[5], mul);
    tigerround(a, b, c, x[6], mul);
    tigerround(b, c, a, x[7], mul);
}

static inline void tigerkeyschedule(uint64_t *x)
{
    x[0] -= x[7] ^ 0xA5A5A5A5A5A5A5A5ULL;
    x[1] ^= x[0];
    x[2] += x[1];
    x[3] -= x[2] ^ ((~x[1]) << 19);
    x[4] ^= x[3];
    x[5] += x[4];
    x[6] -= x[5] ^ ((~x[4]) >> 23);
    x[7] ^= x[6];
    x[0] += x[7];
    x[1] -= x[0] ^ ((~x[7]) << 19);
    x[2] ^= x[1];
    x[3] += x[2];
    x[4] -= x[3] ^ ((~x[2]) >> 23);
    x[5] ^= x[4];
    x[6] += x[5];
    x[7] -= x[6] ^ 0x0123456789ABCDEFULL;
}

void tigercompress(const uint64_t block[8], uint64_t state[3])
{
    uint64_t x[8];
    memcpy(x, block, sizeof(x)); // the key schedule rewrites its words
    uint64_t a = state[0], b = state[1], c = state[2];
    tigerpass(a, b, c, x, 5);
    tigerkeyschedule(x);
    tigerpass(c, a, b, x, 7);
    tigerkeyschedule(x);
    tigerpass(b, c, a, x, 9);
    state[0] = a ^ state[0];
    state[1] = b - state[1];
    state[2] = c + state[2];
}

// Blocks are read as little-endian words whatever the host.
static inline void loadblock(const uchar *bytes, uint64_t words[8])
{
    memcpy(words, bytes, 64);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for(int i = 0; i < 8; i++) words[i] = __builtin_bswap64(words[i]);
#endif
}

// The generation procedure published with the algorithm: start from tables
// whose entry i repeats the byte i mod 256, then shuffle bytes of each column
// under the control of a state that repeatedly compresses a fixed text with
// the tables as they stand so far.
static void buildsboxes()
{
    static const char gentext[65] = "Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham";
    uint64_t genblock[8];
    loadblock((const uchar *)gentext, genblock);
    uint64_t genstate[3] = { tigerinit[0], tigerinit[1], tigerinit[2] };

    uchar (*table)[8] = (uchar (*)[8])&tigersboxes[0][0];
    for(int i = 0; i < 1024; i++) memset(table[i], i & 0xFF, 8);

    int counter = 2;
    for(int pass = 0; pass < 5; pass++) for(int i = 0; i < 256; i++) for(int sb = 0; sb < 1024; sb += 256)
    {
        if(++counter > 2)
        {
            counter = 0;
            tigercompress(genblock, genstate);
        }
        uint64_t w = genstate[counter];
        for(int col = 0; col < 8; col++)
        {
            // byte col of an entry is its col-th least significant byte
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            int pos = 7 - col;
#else
            int pos = col;
#endif
            uchar &here = table[sb + i][pos], &there = table[sb + byteof(w, col)][pos];
            uchar held = here;
            here = there;
            there = held;
        }
    }
    tigersboxesbuilt = true;
}

void tigerhash(const void *data, int len, uchar digest[TIGERDIGESTLEN])
{
    if(!tigersboxesbuilt) buildsboxes();
    if(len < 0) len = 0;
    uint64_t state[3] = { tigerinit[0], tigerinit[1], tigerinit[2] };
    const uchar *bytes = (const uchar *)data;
    uint64_t words[8];
    int left = len;
    for(; left >= 64; left -= 64, bytes += 64)
    {
        loadblock(bytes, words);
        tigercompress(words, state);
    }

    uchar block[64];
    if(left) memcpy(block, bytes, left);
    block[left++] = 0x01;
    while(left & 7) block[left++] = 0;
    if(left > 56)
    {
        memset(block + left, 0, 64 - left);
        loadblock(block, words);
        tigercompress(words, state);
        left = 0;
    }
    memset(block + left, 0, 56 - left);
    uint64_t bits = uint64_t(uint(len)) << 3;
    for(int i = 0; i < 8; i++) block[56 + i] = uchar(bits >> (8 * i));
    loadblock(block, words);
    tigercompress(words, state);

    for(int w = 0; w < 3; w++) for(int i = 0; i < 8; i++) digest[8 * w + i] = uchar(state[w] >> (8 * i));
}

bool hashpassword(const char *text, char *out, size_t size)
{
    if(size <= PASSWORDDIGESTLEN) return false;
    uchar digest[TIGERDIGESTLEN];
    tigerhash(text, int(strlen(text)), digest);
    static const char hexdigits[] = "0123456789abcdef";
    // Low nibble first: this is the text that clients and servers have always exchanged.
    for(int k = 0; k < TIGERDIGESTLEN; k++)
    {
        out[2 * k] = hexdigits[digest[k] & 0xF];
        out[2 * k + 1] = hexdigits[digest[k] >> 4];
    }
    out[PASSWORDDIGESTLEN] = '\0';
    return true;
}
