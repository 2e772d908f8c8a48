// The game client's protocol side. Until the game client exists there is no
// edit mode and no multiplayer game: only the script's own veto remains. The
// player's name is kept here; chat shows locally and is queued for the
// server. The game speed and the pause are plain settings. A session marks
// the client connected until it is cleared; packets from the server are not
// read yet.
#include "game/protocol/protocol.h"
#include "engine/script/script.h"
#include "game/client/client.h"
#include "foundation/stream.h"
#include "foundation/tools.h"
#include "foundation/wire.h"

bool checkedittoggle()
{
    if(findident("allowedittoggle")) return evalint("allowedittoggle") != 0;
    return true;
}

void sendmapvar(identifier *id) {}

enum { MAXNAMELEN = 15 };
static char playername[MAXNAMELEN + 1] = "unnamed";

static void namecmd(char *name)
{
    if(name[0]) copytext(playername, name, sizeof(playername));
    else consoleinfo("your name is: %s", playername);
}
SCRIPTCOMMAND("name", "s", namecmd);

void writegameconfig(stream *f)
{
    f->writef("name %s\n", quotestring(playername));
}

void say(const char *text)
{
    consoleprint(CON_CHAT, "%s:\f0 %s", playername, text);
    queuemessage(msg::chattext, "cs", player1, text);
}
static void saycmd(char *text) { say(text); }
SCRIPTCOMMAND("say", "C", saycmd);

INTVAR(gamespeed, 10, 100, 1000);
INTVAR(paused, 0, 0, 1);

void requestmap(const char *name) { consoleprint(CON_ERROR, "could not read map %s", name); }
int clientspeedscale(int ms) { return ms * gamespeed; }
bool clientpaused() { return paused != 0; }

static textbuf connectpass = "";

void setconnectpass(const char *password) { copytext(connectpass, password ? password : "", sizeof(connectpass)); }
// The password leaves memory as soon as it is no longer needed.
void clearconnectpass() { memset(connectpass, 0, sizeof(connectpass)); }

void startsession(bool remote)
{
    sessionconnected = true;
    sessionremote = remote;
}

void clearsessionstate(bool cleanup)
{
    clearconnectpass();
    sessionconnected = sessionremote = false;
    if(player1) player1->clientnum = -1;
    clearmessagequeue();
    clearotherplayers();
    paused = 0;
    gamespeed = 100;
}
void readpacket(int channel, databuffer &p) {}
// No game mode allows editing over the network yet, so edits stay local.
// The scale a new map would announce is kept for the curious (tests).
int lastsentnewmap = -2;
void sendeditop(const selinfo &sel, int op, int arg1, int arg2, float arg3) {}
void requesteditmap(const char *name) {}
void sendnewmap(int scale) { lastsentnewmap = scale; }
