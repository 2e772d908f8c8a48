// The pace of edits by address: what a client's pace has left when it goes
// is kept under its address, and the next client from there starts with it,
// so that leaving and coming back fills no budget; an address whose client
// was dropped past its pace is refused for a while, as is one whose client
// left just after an edit, for a few seconds.
#include "game/server/server.h"
#include "game/protocol/protocol.h"
#include "engine/editor/editor.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"

// Each address's pace as its last client left it (budget brought up to date
// as it refills), and the end of its refusal.
static addressbudgets keptpaces;

static addressbudget &keeppace(uint address, long long now)
{
    ratebudget pace;
    initeditpace(pace, PACE_SERVER, now);
    return addressbudgetfor(keptpaces, address, pace.capacity, pace.persecond, now);
}

void resumeeditpace(serverclient *c)
{
    if(c->local) return;
    // Without a record the client keeps the full pace it was made with.
    addressbudget *k = findaddressbudget(keptpaces, clientaddress(c->number));
    if(!k) return;
    long long now = serverelapsedmillis;
    // The budget as it has refilled since: the client spends from there.
    budgetleft(k->budget, now);
    c->editpace = k->budget;
}

void keepeditpace(serverclient *c)
{
    if(c->local || c->number >= BOTNUMBASE) return;
    uint address = clientaddress(c->number);
    if(!address) return;
    long long now = serverelapsedmillis;
    addressbudget *found = findaddressbudget(keptpaces, address);
    long long left = budgetleft(c->editpace, now);
    // Every client gives a newcomer from here a full pace, while the one it
    // kept for this client refills for some seconds after its last edit:
    // until then the address may not join again.
    long long rejoin = c->lastedit ? c->lastedit + EDITREJOINDELAY : 0;
    // A full budget needs no record; of two clients from one address the
    // one that spent more is kept.
    if(!found && left >= c->editpace.capacity && rejoin <= now) return;
    addressbudget &k = found ? *found : keeppace(address, now);
    if(left < budgetleft(k.budget, now)) k.budget = c->editpace;
    k.refuseduntil = std::max(k.refuseduntil, rejoin);
    if(addressatrest(k, now)) keptpaces.records.remove(int(&k - keptpaces.records.data));
}

void refuseeditpace(serverclient *c)
{
    if(c->local || c->number >= BOTNUMBASE) return;
    uint address = clientaddress(c->number);
    if(!address) return;
    long long now = serverelapsedmillis;
    addressbudget &k = keeppace(address, now);
    k.refuseduntil = now + EDITPACEREFUSAL;
    ENetAddress a = { address, 0 };
    char text[HOSTNAMELEN];
    if(enet_address_get_host_ip(&a, text, sizeof(text)) < 0) copytext(text, "unknown", sizeof(text));
    logprint("address %s refused for %d seconds: edits past their pace", text, EDITPACEREFUSAL / 1000);
}

bool editpacerefused(uint address)
{
    addressbudget *k = findaddressbudget(keptpaces, address);
    return k && k->refuseduntil > serverelapsedmillis;
}

void clearkepteditpaces() { keptpaces.records.clear(); }
