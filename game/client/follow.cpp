// Following and spectating: a spectating local player may follow another
// player, whose view the camera, the HUD and the weapon effects then show.
// Also the camera hooks, and the taunt with the pause that follows it.
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"

int followcn = -1, followstep = 0;

// The player a client number names for following: the local player for its
// own number, else the table's entry.
static playerent *followcandidate(int cn)
{
    if(player1 && cn == player1->cn) return player1;
    return cn >= 0 && cn < playersbycn.length() ? playersbycn[cn] : nullptr;
}

playerent *followedplayer()
{
    if(!player1 || player1->state != CS_SPECTATOR || followcn < 0) return nullptr;
    playerent *d = followcandidate(followcn);
    return d && d->state != CS_SPECTATOR ? d : nullptr;
}

playerent *viewedplayer()
{
    if(intvarvalue("thirdperson")) return player1;
    playerent *d = followedplayer();
    return d ? d : player1;
}

bool cameracollides()
{
    if(!player1) return true;
    if(player1->state == CS_EDITING) return false;
    if(player1->state != CS_SPECTATOR) return true;
    return followedplayer() != nullptr;
}

void followcamera()
{
    playerent *q = followedplayer();
    if(!q) return;
    player1->yaw = q->yaw;
    player1->pitch = q->state == CS_DEAD ? 0 : q->pitch;
    player1->position = q->position;
    player1->resetinterp();
}

bool viewerdead()
{
    const playerent *d = viewedplayer();
    return d && d->state == CS_DEAD;
}

static void endfollow()
{
    followcn = -1;
    followstep = 0;
    consoleinfo("follow off");
}

void leavefollow()
{
    if(followcn >= 0) endfollow();
}

void followstepby(int dir)
{
    int n = playersbycn.length();
    if(!player1 || player1->state != CS_SPECTATOR || !n)
    {
        leavefollow();
        return;
    }
    int index = followcn >= 0 ? followcn : dir < 0 ? n - 1 : 0;
    for(int i = 0; i < n; i++)
    {
        index = (index + dir + n) % n;
        const playerent *d = playersbycn[index];
        if(!d || d->state == CS_SPECTATOR) continue;
        if(followcn < 0) consoleinfo("follow on");
        followcn = index;
        followstep = dir;
        return;
    }
    leavefollow();
}

static void follow(char *arg)
{
    if(arg[0] ? !player1 || player1->state != CS_SPECTATOR : followcn < 0) return;
    followcn = arg[0] ? findplayerarg(arg) : -1;
    if(followcn == player1->cn) followcn = -1;
    followstep = 0;
    consoleinfo("follow %s", followcn >= 0 ? "on" : "off");
}
SCRIPTCOMMAND("follow", "s", follow);

static void nextfollow(int *dir) { followstepby(*dir < 0 ? -1 : 1); }
SCRIPTCOMMAND("nextfollow", "i", nextfollow);

static void getfollow()
{
    const playerent *d = followedplayer();
    resultint(d ? d->cn : -1);
}
SCRIPTCOMMAND("getfollow", "", getfollow);

// --- Taunts ---------------------------------------------------------------------------
enum { TAUNTPAUSE = 1000 };

// Where the last search found its player: physics moves the players in list
// order, so the next search starts there and finds its player at once.
static int tauntsearch = 0;

bool maymove(const physbody *d)
{
    if(d->type != ENT_PLAYER) return true;
    // Only the game's players taunt; physics also moves bodies of its own.
    int n = players.length();
    if(tauntsearch >= n) tauntsearch = 0;
    for(int k = 0; k < n; k++)
    {
        int i = tauntsearch + k < n ? tauntsearch + k : tauntsearch + k - n;
        const playerent *p = players[i];
        if(p != d) continue;
        tauntsearch = i;
        return !p->lasttaunttime || gamemillis - p->lasttaunttime >= TAUNTPAUSE;
    }
    return true;
}

static void taunt()
{
    if(!player1 || player1->state != CS_ALIVE || player1->physstate < PHYS_SLOPE) return;
    if(gamemillis - player1->lasttaunttime < TAUNTPAUSE) return;
    player1->lasttaunttime = gamemillis;
    queuemessage(msg::playertaunt, "rc", player1);
}
SCRIPTCOMMAND("taunt", "", taunt);
