// The client connection: the least that the main loop and quit need until
// the networking code lands. There is never a connection.
#include "engine/net/net.h"
#include "engine/script/script.h"

void cancelconnect() {}
void closeconnection(bool async, bool cleanup) {}
bool blockinmultiplayer(bool report) { return false; }
bool isonline(bool attempt, bool local) { return false; }
void netkeepalive() {}
void writeserverscfg() {}

static void connectcmd(char *host, int *port, char *password)
{
    consoleprint(CON_ERROR, "\f3could not connect to server %s:%d", host, *port);
}
SCRIPTCOMMAND("connect", "sis", connectcmd);
