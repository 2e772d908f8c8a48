// The other players the server told this client about, by client number,
// and how players are named in messages.
#include "game/client/client.h"
#include "engine/net/net.h"
#include "engine/script/script.h"

// Numbers from 128 up belong to bots; the table never grows past this.
enum { MAXCLIENTNUMBER = 256 };
static growarray<playerent *> others;

const growarray<playerent *> &otherplayers() { return others; }

playerent *clientplayer(int cn)
{
    if(player1 && player1->clientnum >= 0 && player1->clientnum == cn) return player1;
    if(cn < 0 || cn >= others.length()) return nullptr;
    return others[cn];
}

playerent *newclientplayer(int cn)
{
    if(cn < 0 || cn >= MAXCLIENTNUMBER)
    {
        illegalmessage("clientnum", false);
        return nullptr;
    }
    if(player1 && cn == player1->clientnum) return player1;
    while(others.length() <= cn) others.add(nullptr);
    if(!others[cn])
    {
        others[cn] = new playerent;
        others[cn]->clientnum = cn;
    }
    return others[cn];
}

void clientleft(int cn, bool announce)
{
    if(cn < 0 || cn >= others.length() || !others[cn]) return;
    if(announce) consoleinfo("\f4leave:\f7 %s", colouredname(others[cn]));
    delete others[cn];
    others[cn] = nullptr;
}

void clearotherplayers()
{
    for(int i = 0; i < others.length(); i++) delete others[i];
    others.shrink(0);
}

void resetlocalplayer()
{
    createlocalplayer();
    playerent fresh;
    // The player keeps who it is and where it stands; its game state starts over.
    copytext(fresh.name, player1->name, sizeof(fresh.name));
    copytext(fresh.team, player1->team, sizeof(fresh.team));
    fresh.playermodel = player1->playermodel;
    static_cast<physbody &>(fresh) = static_cast<const physbody &>(*player1);
    *player1 = fresh;
}

static bool sharedname(const playerent *d)
{
    if(player1 && player1 != d && !strcmp(player1->name, d->name)) return true;
    for(const playerent *o : others) if(o && o != d && !strcmp(o->name, d->name)) return true;
    return false;
}

const char *colouredname(const playerent *d, const char *alt, const char *prefix, const char *suffix)
{
    // A few results may be alive at once, as in "%s is now known as %s".
    static textbuf texts[4];
    static int next = 0;
    char *out = texts[next];
    next = (next + 1) % 4;
    const char *name = alt ? alt : d->name;
    if(!name[0]) name = "unnamed";
    if(alt || !sharedname(d) || d->clientnum < 0) formattext(out, TEXTBUFLEN, "%s%s%s", prefix, name, suffix);
    else formattext(out, TEXTBUFLEN, "%s%s \fs\f5(%d)\fr%s", prefix, name, d->clientnum, suffix);
    return out;
}

// Debugging and tests: where a player stands, and moving the local player.
static void dbgplayerpos(int *cn)
{
    const playerent *d = clientplayer(*cn);
    if(!d) { resultcopy(""); return; }
    deftextbuf(text, "%.1f %.1f %.1f", d->position.x, d->position.y, d->position.z);
    resultcopy(text);
}
SCRIPTCOMMAND("dbgplayerpos", "i", dbgplayerpos);

static void dbgmoveplayer(float *x, float *y, float *z)
{
    createlocalplayer();
    player1->position = vec3(*x, *y, *z);
    player1->resetinterp();
}
SCRIPTCOMMAND("dbgmoveplayer", "fff", dbgmoveplayer);

// The table is freed at exit so the leak check sees a clean heap.
static struct otherplayersfree { ~otherplayersfree() { clearotherplayers(); } } freeatexit;
