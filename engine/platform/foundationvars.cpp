// The foundation's debug switches and zip commands as script variables and
// commands: the foundation keeps plain settings and knows no script.
#include "engine/script/script.h"
#include "foundation/stream.h"

static int registerswitch(const char *name, int *storage)
{
    return registerintvar(name, 0, 0, 1, storage, nullptr, 0);
}
static int dbggzreg = registerswitch("dbggz", &dbggz);
static int dbgzipreg = registerswitch("dbgzip", &dbgzip);

// addzip name [mount folder] [strip prefix]: an empty text means none.
static void addzipcmd(char *name, char *mount, char *strip) { addzip(name, mount, strip); }
SCRIPTCOMMAND("addzip", "sss", addzipcmd);
static void removezipcmd(char *name) { removezip(name); }
SCRIPTCOMMAND("removezip", "s", removezipcmd);
