// The pace of edits by address: one live budget for every connection of an
// address together, kept when they leave, so that a second connection or a
// leave and a join buys no edits; a client past it is dropped, its address
// keeps the debt and is not refused.
#include "game/server/server.h"
#include "game/protocol/protocol.h"
#include "engine/editor/editor.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"

static addressbudgets paces;

long long addresseditcapacity()
{
    return EDITPACEBURST + (long long)EDITPACEHOLD * EDITPACERATE / 1000;
}

static addressbudget &paceof(uint address, long long now)
{
    return addressbudgetfor(paces, address, addresseditcapacity(), EDITPACERATE, now);
}

bool spendaddresspace(serverclient *c, long long charge)
{
    if(c->local) return true;
    uint address = clientaddress(c->number);
    long long now = serverelapsedmillis;
    addressbudget &k = paceof(address, now);
    if(spendbudgetindebt(k.budget, charge, EDITPACEBURST, now)) return true;
    ENetAddress a = { address, 0 };
    char text[HOSTNAMELEN];
    if(enet_address_get_host_ip(&a, text, sizeof(text)) < 0) copytext(text, "unknown", sizeof(text));
    logprint("client %d (%s): an edit of %lld past the %lld its address may spend now: edits past their pace", c->number,
             text, charge, budgetleft(k.budget, now));
    return false;
}

long long addresspaceleft(uint address)
{
    addressbudget *k = findaddressbudget(paces, address);
    return k ? budgetleft(k->budget, serverelapsedmillis) : addresseditcapacity();
}

void clearkepteditpaces()
{
    paces.records.clear();
    servstate.editshared = ratebudget();
}
