// Bots: what the game tells the bots of items, spawns and the server's
// assignments.
#include "game/bots/bots.h"
#include "game/client/client.h"
#include "engine/script/script.h"

void botnoticeitem(int index) {}

void resetbotonspawn(playerent *d) {}

void setupbot(playerent *d, int bottype, int owner, int skill, int cn, int model, const char *name, const char *team)
{
    copytext(d->name, name, sizeof(d->name));
    copytext(d->team, team, sizeof(d->team));
    d->playermodel = model;
    // Bot types count from 0; a human has kind 0.
    d->botkind = 1 + clampvalue(bottype, 0, 1000);
    d->botskill = skill;
    d->botowner = owner;
    d->botowned = player1 && owner >= 0 && owner == player1->cn;
    playerent *o = clientplayer(owner);
    consoleinfo("%s assigned to %s at skill %d", colouredname(d), o ? colouredname(o) : "?", skill);
}
