// The server's answers to info and LAN queries: datagrams from anyone, read
// without a connection, answered in place in the buffer they arrived in.
//
// Input: one byte choosing the server's mode; one byte of settings (bits
// 0-1: players that join, bit 2: paused, bit 3: a game speed other than
// 100, bit 4: a password, bits 5-6: the master mode, bit 7: the master
// mode's mask bit); two bytes of length
// (little-endian) and the server's description; then datagrams, each two
// bytes of length and that many bytes (at most a datagram's room).
#include "fuzzserver.h"
#include "engine/script/script.h"

#include <string>

static const char *const playernames[] = { "alpha", "bravo", "charlie" };

// Two bytes of length and the bytes after them, cut at the input's end.
static size_t takefield(const uint8_t *data, size_t size, size_t &pos, size_t limit)
{
    size_t len = size_t(data[pos]) | (size_t(data[pos + 1]) << 8);
    pos += 2;
    if(len > size - pos) len = size - pos;
    return len < limit ? len : limit;
}

// Answers one datagram as the info socket does: the request and the reply
// share one buffer of a datagram's room, the reply starting after the
// request's bytes, which it repeats.
static void answer(const uint8_t *datagram, size_t len)
{
    uchar *data = new uchar[INFOBUFLEN];
    if(len) memcpy(data, datagram, len);
    databuffer request(data, int(len)), reply(data, INFOBUFLEN);
    reply.pos = int(len);
    answerinfoquery(request, reply);
    FUZZCHECK(request.pos <= int(len));
    FUZZCHECK(reply.pos >= int(len) && reply.pos <= INFOBUFLEN);
    FUZZCHECK(samebytes(data, datagram, len));
    delete[] data;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quietconsole();
    if(size < 4) return 0;
    freshserverstate(data[0]);
    int settings = data[1];
    servstate.paused = (settings & 4) != 0;
    servstate.speed = settings & 8 ? 10 + data[0] * 4 : 100;
    servstate.mastermode = (settings >> 5) & 3;
    servstate.mastermask = settings & 0x80 ? 0x1000 : 0;
    copytext(servstate.mapname, "fuzzmap", sizeof(servstate.mapname));
    setstringvar("serverpass", settings & 16 ? "secret" : "");
    size_t pos = 2;
    size_t desclen = takefield(data, size, pos, INFOBUFLEN);
    setstringvar("serverdesc", std::string(reinterpret_cast<const char *>(data + pos), desclen).c_str());
    pos += desclen;

    for(int i = 0; i < (settings & 3); i++) sendjoin(connectclient(), playernames[i]);

    while(pos + 2 <= size)
    {
        size_t len = takefield(data, size, pos, INFOBUFLEN);
        answer(data + pos, len);
        pos += len;
    }
    dropremoteclients(DISC_NONE);
    FUZZCHECK(!anyremoteclients() && joinedclients.empty());
    setstringvar("serverpass", "");
    setstringvar("serverdesc", "");
    return 0;
}
