// Network messages as the wire readers see them: any mix of numbers, floats
// and strings read from a buffer that may end at any byte.
#include "fuzzhelpers.h"
#include "foundation/wire.h"

#include <cmath>

// What was read must come back the same when written again (within the
// range each encoding carries).
static void checkint(int v)
{
    uchar buf[8];
    databuffer out(buf, sizeof(buf));
    packint(out, v);
    databuffer in(buf, out.length());
    FUZZCHECK(unpackint(in) == v && in.pos == out.length() && !in.overread());
}

static void checkuint(int v)
{
    uchar buf[8];
    databuffer out(buf, sizeof(buf));
    packuint(out, v);
    databuffer in(buf, out.length());
    FUZZCHECK(unpackuint(in) == v && in.pos == out.length() && !in.overread());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(size < 1) return 0;
    // The first byte picks the order of reads; the rest is the message.
    uint8_t plan = data[0];
    databuffer b(const_cast<uint8_t *>(data + 1), int(size - 1));
    for(int step = 0; step < 4096 && !b.overread(); step++)
    {
        int before = b.pos;
        switch((plan >> (2 * (step % 4))) & 3)
        {
            case 0: { int v = unpackint(b); if(!b.overread()) checkint(v); break; }
            case 1:
            {
                int v = unpackuint(b);
                if(!b.overread()) { FUZZCHECK(v >= -(1 << 28) && v < (1 << 28)); checkuint(v); }
                break;
            }
            case 2:
            {
                float f = unpackfloat(b);
                uchar buf[4];
                databuffer out(buf, 4);
                packfloat(out, f);
                if(!b.overread()) FUZZCHECK(!memcmp(buf, b.data + b.pos - 4, 4));
                break;
            }
            case 3:
            {
                // Room from one byte to more than any message holds.
                static const int sizes[] = { 1, 2, 16, 260, 5000 };
                int room = sizes[step % 5];
                char *text = static_cast<char *>(malloc(size_t(room)));
                unpackstring(text, b, room);
                FUZZCHECK(memchr(text, '\0', size_t(room)));
                free(text);
                break;
            }
        }
        FUZZCHECK(b.pos >= before && b.pos <= b.capacity);
        if(b.pos == before) break; // a string with no room left reads nothing
    }
    // Bulk copies never run past either end.
    databuffer c(const_cast<uint8_t *>(data), int(size));
    uchar out[64];
    int got = c.get(out, int(sizeof(out)));
    FUZZCHECK(got == (size < sizeof(out) ? int(size) : int(sizeof(out))) && c.pos <= c.capacity);
    return 0;
}
