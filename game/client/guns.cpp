// Gun selection: the switch message, the automatic choice when a gun runs
// dry, and the five commands by which the local player picks its gun.
// A refused choice is only heard: the empty-gun sound.
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/script/script.h"

#include <algorithm>

enum { SOUND_SWITCH = 8, SOUND_EMPTY = 15, MAXLISTEDGUNS = 7 };

// Picking the gun already held sends no message and plays no sound, so callers need not check for
// that. Neither range nor ammunition is tested here; callers do that first.
void selectgun(int gun, playerent *d)
{
    if(gun != d->currentgun)
    {
        queuemessage(msg::weaponswitch, "rci", d, gun);
        playgamesound(SOUND_SWITCH, &d->position);
    }
    d->currentgun = gun;
}

// The range test comes first because it guards the ammo index, so the -1 of an unreadable name
// simply counts as not loaded.
static bool loaded(const playerent *d, int gun) { return gun >= 0 && gun < NUMGUNS && d->ammo[gun] != 0; }

// The table is the order of preference. The held gun is passed over even when it still has
// ammunition, and the fist remains when nothing else is loaded: holding GUN_CG with ammunition for
// GUN_RL and GUN_SG gives GUN_RL.
void autoswitchgun(playerent *d)
{
    if(d->state != CS_ALIVE) return;
    static const int order[] = { GUN_CG, GUN_RL, GUN_SG, GUN_RIFLE, GUN_GL, GUN_PISTOL };
    int c = d->currentgun, gun = GUN_FIST;
    for(int g : order) if(g != c && loaded(d, g)) { gun = g; break; }
    selectgun(gun, d);
}

static bool localalive() { return player1 && player1->state == CS_ALIVE; }

static void refused() { playgamesound(SOUND_EMPTY); }

static void setweapon(char *name, int *force)
{
    int gun = parsegunname(name);
    if(!localalive() || gun < 0 || gun >= NUMPLAYERGUNS) return;
    // Force skips only the ammunition test; an unknown name has already been dropped without a
    // sound.
    if(*force || loaded(player1, gun)) selectgun(gun, player1);
    else refused();
}
SCRIPTCOMMAND("setweapon", "si", setweapon);

static void nextweapon(int *dir, int *force)
{
    if(!localalive()) return;
    // Stepping back adds NUMGUNS - 1 instead of -1, so the remainder never goes negative: from gun
    // 0 it reaches NUMGUNS - 1.
    int step = *dir < 0 ? NUMGUNS - 1 : 1, cur = player1->currentgun;
    int gun = (cur + step) % NUMGUNS;
    if(!*force)
    {
        // The held gun is the last one tried, so finding no other loaded gun ends at cur and is
        // refused.
        int tries = 0;
        while(!loaded(player1, gun) && ++tries < NUMGUNS) gun = (gun + step) % NUMGUNS;
        if(tries >= NUMGUNS) gun = cur;
    }
    if(gun == cur) refused();
    else selectgun(gun, player1);
}
SCRIPTCOMMAND("nextweapon", "ii", nextweapon);

// A command argument as text: numbers written out, other kinds empty.
static const char *argtext(const scriptvalue &v)
{
    switch(v.type)
    {
        case VAL_INT: return inttext(v.i);
        case VAL_FLOAT: return floattext(v.f);
        case VAL_STR: return v.s;
        case VAL_MACRO: return v.cstr;
        default: return "";
    }
}

static void weaponcmd(scriptvalue *args, int numargs)
{
    if(!localalive()) return;
    for(int i = 0; i < MAXLISTEDGUNS; i++)
    {
        const char *name = i < numargs ? argtext(args[i]) : "";
        // The first empty or absent argument hands over to the automatic choice. Only a full list
        // of seven names without a usable one reaches the refusal.
        if(!name[0])
        {
            autoswitchgun(player1);
            return;
        }
        int gun = parsegunname(name);
        if(gun < 0 || gun >= NUMPLAYERGUNS) continue;
        if(gun != player1->currentgun && loaded(player1, gun))
        {
            selectgun(gun, player1);
            return;
        }
    }
    refused();
}
SCRIPTCOMMAND("weapon", "V", weaponcmd);

static void cycleweapon(scriptvalue *args, int numargs)
{
    int n = std::min(numargs, int(MAXLISTEDGUNS));
    if(n <= 0 || !localalive()) return;
    int list[MAXLISTEDGUNS];
    // A text that is neither a number nor a code gives -1, never usable.
    for(int i = 0; i < n; i++) list[i] = parsegunname(argtext(args[i]));
    int start = 0;
    // The search starts after the held gun's first mention and wraps round: with 2, 3, 5 listed
    // and 3 held, it tries 5, 2, 3. An unlisted gun starts it at the front.
    for(int i = 0; i < n; i++) if(list[i] == player1->currentgun) { start = i + 1; break; }
    for(int k = 0; k < n; k++)
    {
        int gun = list[(start + k) % n];
        if(loaded(player1, gun))
        {
            selectgun(gun, player1);
            return;
        }
    }
    refused();
}
SCRIPTCOMMAND("cycleweapon", "V", cycleweapon);

DEFCOMMAND("getweapon", "", (), resultint(player1 ? player1->currentgun : 0));
