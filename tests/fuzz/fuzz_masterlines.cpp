// The master server's lines as the server's link receives them, cut into
// reads at places the input chooses: registration answers, authentication
// replies and global bans, with two joined clients waiting on the server.
//
// Input: one byte seeding the read sizes (1..64 bytes each), then the bytes
// the master sends.
#include "fuzzserver.h"
#include "engine/script/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quietconsole();
    if(size < 1) return 0;
    freshserverstate(0);
    int alice = connectclient(), bob = connectclient();
    sendjoin(alice, "alice");
    sendjoin(bob, "bob");
    uint seed = data[0] * 2654435761u + 1;
    size_t pos = 1;
    while(pos < size)
    {
        seed = seed * 1103515245u + 12345u;
        size_t len = 1 + (seed >> 16) % 64;
        if(len > size - pos) len = size - pos;
        takemasterinput(data + pos, int(len));
        pos += len;
    }
    closemasterlink();
    clearglobalbans();
    dropremoteclients(DISC_NONE);
    FUZZCHECK(!anyremoteclients() && joinedclients.empty());
    return 0;
}
