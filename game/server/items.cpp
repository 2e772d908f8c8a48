// The server's items: the list a client reports when the server knows none
// for the map, the claims that become pickups when the item is present and
// of use to the player, and the timers after which taken items come back.
//
// A claim names an entity index from the client; it is checked against the
// list before anything is read from it, and a refused claim changes nothing
// and is not answered.
#include "game/server/serverimpl.h"
#include "engine/net/net.h"

#include <algorithm>
#include <climits>

enum { MAXITEMINDEX = 9999, SPAWNWARNING = 10000 };

void clearserveritems()
{
    servstate.items.shrink(0);
}

int itemrespawntime(int type)
{
    int players = countclients(-1, true);
    int s = players < 3 ? 4 : players < 5 ? 3 : 2;
    switch(type)
    {
        case I_SHELLS: case I_BULLETS: case I_ROCKETS: case I_ROUNDS: case I_GRENADES: case I_CARTRIDGES: return s * 4000;
        case I_HEALTH: return s * 5000;
        case I_BOOST: return 60000;
        case I_GREENARMOUR: return 20000;
        case I_YELLOWARMOUR: return 30000;
        case I_QUAD: return 70000;
        default: return 0;
    }
}

// Whether a pickup of that type would give the player anything.
static bool itemuseful(const gamestateblock &gs, int type)
{
    const itemstat *is = itemstatof(type);
    if(!is) return false;
    switch(type)
    {
        case I_HEALTH: return gs.health < gs.maxhealth;
        case I_BOOST: return gs.maxhealth < is->max;
        case I_GREENARMOUR:
            // Yellow armour is only swapped for green once it is worn down below it.
            if(gs.armourtype == 2) return gs.armour < 100 && gs.armour < is->max;
            return !gs.armourtype || gs.armour < is->max;
        case I_YELLOWARMOUR: return !gs.armourtype || gs.armour < is->max;
        case I_QUAD: return gs.quadmillis < is->max;
        default: return gs.ammo[is->info] < is->max;
    }
}

static void gainitem(gamestateblock &gs, int type)
{
    const itemstat *is = itemstatof(type);
    if(!is) return;
    switch(type)
    {
        case I_BOOST:
            gs.maxhealth = std::min(gs.maxhealth + is->add, is->max);
            gs.health = std::min(gs.health + is->add, gs.maxhealth);
            break;
        case I_HEALTH: gs.health = std::min(gs.health + is->add, gs.maxhealth); break;
        case I_GREENARMOUR: case I_YELLOWARMOUR:
            gs.armour = std::min(gs.armour + is->add, is->max);
            gs.armourtype = is->info;
            break;
        case I_QUAD: gs.quadmillis = std::min(gs.quadmillis + is->add, is->max); break;
        default: gs.ammo[is->info] = std::min(gs.ammo[is->info] + is->add, is->max); break;
    }
}

bool pickupitem(int index, int sender)
{
    serverstate &s = servstate;
    if(matchover()) return false;
    if(index < 0 || index >= s.items.length() || !s.items[index].spawned) return false;
    serverclient *c = serverclientof(sender);
    if(!c) return false;
    serveritem &item = s.items[index];
    if(!c->local && !itemuseful(c->state, item.type)) return false;
    item.spawned = false;
    item.respawn = m_classicsp(s.mode) ? INT_MAX : itemrespawntime(item.type);
    sendformatted(-1, CHAN_MESSAGE, "ri3", msg::itemgranted, index, sender);
    gainitem(c->state, item.type);
    return true;
}

// Pairs of entity index and item type, ended by a negative index; taken
// only from a player on the server's map while the server knows no items.
int handleitemstates(parsecontext &ctx)
{
    databuffer &p = ctx.p;
    serverstate &s = servstate;
    serverclient *c = ctx.client;
    bool accepted = c && s.itemsunknown && (c->state.state != CS_SPECTATOR || c->local || c->privilege) &&
                    !strcmp(c->clientmap, s.mapname);
    if(!accepted)
    {
        for(;;)
        {
            int index = unpackint(p);
            if(p.overread() || index < 0) break;
            unpackint(p);
        }
        return PARSE_OK;
    }
    bool multiplayer = !modehas(s.mode, M_LOCALONLY);
    for(;;)
    {
        int index = unpackint(p);
        if(p.overread() || index < 0 || index > MAXITEMINDEX) break;
        while(s.items.length() <= index) s.items.add(serveritem());
        serveritem &item = s.items[index];
        item.type = unpackint(p);
        if(!canspawnitem(item.type)) continue;
        if(multiplayer && isdelayeditem(item.type))
            item.respawn = m_classicsp(s.mode) ? INT_MAX : itemrespawntime(item.type);
        else item.spawned = true;
    }
    s.itemsunknown = false;
    return PARSE_OK;
}

void updateitems(int elapsed)
{
    if(!elapsed) return;
    growarray<serveritem> &items = servstate.items;
    for(int i = 0; i < items.length(); i++)
    {
        serveritem &item = items[i];
        if(!item.respawn) continue;
        int before = item.respawn;
        item.respawn -= elapsed;
        if(item.respawn <= 0)
        {
            item.respawn = 0;
            item.spawned = true;
            sendformatted(-1, CHAN_MESSAGE, "ri2", msg::itemappear, i);
        }
        else if(before > SPAWNWARNING && item.respawn <= SPAWNWARNING && (item.type == I_BOOST || item.type == I_QUAD))
            sendformatted(-1, CHAN_MESSAGE, "ri2", msg::spawnwarning, item.type);
    }
}

void writeitemstates(outpacket &p)
{
    if(servstate.itemsunknown) return;
    packint(p, msg::itemstates);
    const growarray<serveritem> &items = servstate.items;
    for(int i = 0; i < items.length(); i++)
    {
        if(!items[i].spawned) continue;
        packint(p, i);
        packint(p, items[i].type);
    }
    packint(p, -1);
}
