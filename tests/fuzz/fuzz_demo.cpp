// Demo files as the server plays them back: the gzip layer, the 24-byte
// header, then records read until the first one that is short or out of
// range. Every accepted record has a channel of 0 or 1 and a length the
// input could hold; the raw input is read the same way without gzip.
#include "fuzzengine.h"
#include "game/server/server.h"

#include <vector>

static void readdemo(stream *s)
{
    if(checkdemoheader(s) != DEMO_OK) return;
    std::vector<uchar> data;
    for(int records = 0; records < 100000; records++)
    {
        uchar time[4];
        if(s->read(time, 4) != 4) return;
        int channel = -1, len = -1;
        if(!readdemorecord(s, channel, len)) return;
        FUZZCHECK(channel == 0 || channel == 1);
        FUZZCHECK(len >= 0 && len <= MAXDEMORECORD);
        // Read in pieces: a length claiming megabytes ends at the input's end.
        while(len > 0)
        {
            uchar buf[4096];
            size_t want = size_t(len) < sizeof(buf) ? size_t(len) : sizeof(buf);
            size_t got = s->read(buf, want);
            FUZZCHECK(got <= want);
            if(got < want) return;
            len -= int(got);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quietconsole();
    memstream source(data, size);
    if(stream *gz = opengzip("fuzz.dmo", "rb", &source))
    {
        readdemo(gz);
        gz->close();
        delete gz;
    }
    memstream raw(data, size);
    readdemo(&raw);
    return 0;
}
