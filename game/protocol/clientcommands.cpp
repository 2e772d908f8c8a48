// The client's ignore list: chat from these players is not shown. The
// commands that fill it come with the rest of the client's commands.
#include "game/protocol/protocol.h"
#include "game/client/client.h"
#include "engine/script/script.h"

#include <cstdlib>
#include <strings.h>

static growarray<int> ignored;

bool isignored(int cn)
{
    for(int i : ignored) if(i == cn) return true;
    return false;
}

void unignoreclient(int cn)
{
    if(!isignored(cn)) return;
    if(playerent *d = clientplayer(cn)) consoleinfo("stopped ignoring %s", colouredname(d));
    for(int i = ignored.length() - 1; i >= 0; i--) if(ignored[i] == cn) ignored.remove(i);
}

void clearignores() { ignored.shrink(0); }

// --- Asking about clients ------------------------------------------------------
int findplayerarg(const char *arg)
{
    if(arg[0] && strspn(arg, "0123456789") == strlen(arg) && strlen(arg) < 10)
    {
        int cn = atoi(arg);
        if((player1 && cn == player1->cn) || cn < playersbycn.length()) return cn;
        return -1;
    }
    if(player1 && player1->cn >= 0 && !strcmp(player1->name, arg)) return player1->cn;
    for(const playerent *d : playersbycn) if(d && !strcmp(d->name, arg)) return d->cn;
    if(player1 && player1->cn >= 0 && !strcasecmp(player1->name, arg)) return player1->cn;
    for(const playerent *d : playersbycn) if(d && !strcasecmp(d->name, arg)) return d->cn;
    return -1;
}

static void listclients(int *local, int *bots)
{
    growarray<char> text;
    auto add = [&text](int cn)
    {
        char num[16];
        formattext(num, sizeof(num), text.length() ? " %d" : "%d", cn);
        for(const char *c = num; *c; c++) text.add(*c);
    };
    if(*local > 0 && sessionconnected && player1 && player1->cn >= 0) add(player1->cn);
    for(const playerent *d : playersbycn)
        if(d && d != player1 && (*bots || d->cn < 128)) add(d->cn);
    text.add('\0');
    resultcopy(text.data);
}
SCRIPTCOMMAND("listclients", "bb", listclients);

static void getclientnum(char *name)
{
    resultint(name[0] ? findplayerarg(name) : player1 ? player1->cn : -1);
}
SCRIPTCOMMAND("getclientnum", "s", getclientnum);

static void getclientname(int *cn)
{
    playerent *d = clientplayer(*cn);
    resultcopy(d ? d->name : "");
}
SCRIPTCOMMAND("getclientname", "i", getclientname);

// Asks the server to make a player (the local one when none is named) a
// spectator or a player again.
static void spectator(int *on, char *who)
{
    int cn = who[0] ? findplayerarg(who) : player1 ? player1->cn : -1;
    if(cn < 0) return;
    queuemessage(msg::spectatechange, "rii", cn, *on ? 1 : 0);
}
SCRIPTCOMMAND("spectator", "is", spectator);
