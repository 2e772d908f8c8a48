// The master's server list read by the browser: script text that is split
// into statements and words but never run; only addserver lines with a
// name and a port of 1..65535 may add entries.
#include "fuzzengine.h"
#include "engine/net/net.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quietconsole();
    std::string text(reinterpret_cast<const char *>(data), size);
    addserversfromlist(text.c_str());
    for(const serverentry *e : servers)
    {
        FUZZCHECK(e->name[0] && strlen(e->name) < sizeof(e->name));
        FUZZCHECK(e->port >= 1 && e->port <= 65535);
        FUZZCHECK(!e->keep);
    }
    clearservers(true);
    return 0;
}
