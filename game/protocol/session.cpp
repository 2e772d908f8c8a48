// The game client's session with a server: what the greeting told it, the
// join request that answers the greeting, the connect password, the reset
// on disconnect, and the game speed and pause the server sets.
#include "game/protocol/protocolimpl.h"
#include "engine/editor/editor.h"
#include "engine/platform/platform.h"
#include "engine/net/net.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "game/client/client.h"
#include "game/server/server.h"
#include "foundation/charset.h"
#include "foundation/crypto.h"
#include "foundation/stream.h"
#include "foundation/tools.h"
#include "foundation/wire.h"

// Both are set by the server's pause and speed messages while connected;
// the commands of the same names read and request them.
static int gamespeed = 100, paused = 0;

int clientspeedscale(int ms) { return ms * gamespeed; }
bool clientpaused() { return paused != 0; }
void setclientpaused(bool on) { paused = on ? 1 : 0; }
void setclientspeed(int speed) { gamespeed = clampvalue(speed, 10, 1000); }
int clientspeed() { return gamespeed; }
// Set while a demo plays back; the client does not play demos yet.
bool demoplayback = false;

// --- The session ---------------------------------------------------------------
enum { JOINPACKETSIZE = 5000 };
int sessionid = 0, sessioncount = 0;
char serverdescription[TEXTBUFLEN] = "", serverauthdomain[TEXTBUFLEN] = "";
static textbuf connectpass = "";

void setconnectpass(const char *password) { copytext(connectpass, password ? password : "", sizeof(connectpass)); }
// The password leaves memory as soon as it is no longer needed.
void clearconnectpass() { memset(connectpass, 0, sizeof(connectpass)); }

bool hashsessionpass(int cn, int session, const char *password, char *out, size_t size)
{
    char text[2 * TEXTBUFLEN];
    int len = snprintf(text, sizeof(text), "%d %d ", cn, session);
    copytext(text + len, password, TEXTBUFLEN);
    bool ok = hashpassword(text, out, size);
    memset(text, 0, sizeof(text));
    return ok;
}

void buildjoinrequest(outpacket &p)
{
    createlocalplayer();
    char answer[PASSWORDDIGESTLEN + 1] = "";
    if(connectpass[0]) hashsessionpass(player1->cn, sessionid, connectpass, answer, sizeof(answer));
    clearconnectpass();
    packint(p, msg::joinrequest);
    packstring(p, player1->name);
    // The model the player chose: the record's own stays unset until a match starts.
    packint(p, playermodel);
    packstring(p, answer);
    packjoinauth(p);
    memset(answer, 0, sizeof(answer));
}

void sendjoinrequest()
{
    outpacket p(JOINPACKETSIZE, JOINPACKETSIZE, true);
    buildjoinrequest(p);
    ENetPacket *packet = p.finish();
    if(packet) sendtoserver(packet, CHAN_MESSAGE);
}

void startsession(bool remote)
{
    sessionconnected = true;
    sessionremote = remote;
    if(editing) switcheditmode(true);
}

void clearsessionstate(bool cleanup)
{
    clearconnectpass();
    sessioncount++;
    clearignores();
    sessionconnected = sessionremote = false;
    sessionid = 0;
    clientmastermode = MM_OPEN;
    serverdescription[0] = serverauthdomain[0] = '\0';
    clearmessagequeue();
    // A new server tells its share of the edit pace afresh; nothing waits
    // for the old one.
    reseteditpace();
    endeditwait();
    dropmaphold();
    resetlocalplayer();
    leavefollow();
    clearotherplayers(false);
    paused = 0;
    gamespeed = 100;
    if(cleanup)
    {
        currentmode = nextmode = INVALIDMODE;
        setcurmapname("");
    }
}
