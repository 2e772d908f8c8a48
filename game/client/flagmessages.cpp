// The server's flag messages as the client applies them to the flags of
// the flag modes, with their console lines, sounds and bursts. Every message
// is read whole first; one for a flag the client does not know, a player
// it cannot name or outside the flag modes changes nothing.
#include "game/client/client.h"
#include "engine/effects/effects.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/wire.h"

#include <cstdio>

// Reads the server's flag messages from the buffer and applies them to the flags and scores of
// ctfclientobject. readflagmessage unpacks the fields and passes them to one handler for each kind
// of message, while flaglist both reads and applies the full state. A handler looks up the flag
// and the player, stores the new version, starts any effect from where the flag is shown, and then
// changes carrier, drop and visibility. That order matters, because the effects depend on the
// state from before the change.
enum { S_FLAGPICKUP = 60, S_FLAGDROP = 61, S_FLAGRETURN = 62, S_FLAGSCORE = 63, S_FLAGRESET = 64, S_FLAGFAIL = 69 };

static bool holdmode() { return modehasall(currentmode, M_CTF | M_HOLD); }
static bool protectmode() { return modehasall(currentmode, M_CTF | M_PROTECT); }
static bool flagmode() { return modehas(currentmode, M_CTF); }

// Flag numbers come from the network, so each one goes through this range check; null means
// unknown.
static ctfflag *flagat(int i)
{
    ctfclientmode &m = ctfclientobject;
    return i >= 0 && i < m.flags.length() ? &m.flags[i] : nullptr;
}

static const char *flagtext(const ctfflag &f)
{
    if(holdmode()) return "the flag";
    return teammarkedtext("your flag", teamname(f.team), "the enemy flag");
}

static void storescore(int team, int score)
{
    // Teams 1 and 2 use scores 0 and 1. Another team number leaves the scores alone.
    if(team == 1 || team == 2) ctfclientobject.scores[team - 1] = score;
}

// hold: the flag stands at the spot the server gave.
static void setholdindex(ctfflag &f, int index)
{
    // The index is kept even if it names no spot; homespot then stays as it was. flagreset later
    // uses the sign to tell whether the flag had been placed.
    f.holdindex = index;
    ctfclientmode &m = ctfclientobject;
    if(holdmode() && index >= 0 && index < m.holdspots.length())
    {
        f.homespot = m.holdspots[index].o;
        f.light = m.holdspots[index].light;
    }
}

// Settles a dropped flag on the floor; nowhere (x < 0) without one.
static bool settledrop(ctfflag &f)
{
    f.dropspot.z += 4;
    if(settleonfloor(f.dropspot, 4, 0)) return true;
    f.dropspot = vec3(-1, -1, -1);
    return false;
}

static bool nearhome(const playerent *d, const ctfflag &f)
{
    // Measured from the feet, and exactly 16 is already too far.
    return (d->position - vec3(0, 0, d->eyeheight)).dist(f.homespot) < 16;
}

static void backhome(ctfflag &f)
{
    f.dropped = 0;
    ctfclientobject.cleartouchbits(f);
    // A showntime of 0 means hidden, as in flaghidden, so in protect mode a flag that goes home is
    // out of sight. -1000 marks it as shown since a time already past.
    f.showntime = protectmode() ? 0 : -1000;
    f.carrier = nullptr;
}

static void flagtaken(int cn, int i, int version)
{
    ctfflag *f = flagat(i);
    if(!flagmode() || !f) return;
    playerent *d = modemessageplayer(cn);
    if(!d) return;
    ctfclientmode &m = ctfclientobject;
    f->version = version;
    // Called while carrier and the other fields still describe the old place, which is where the
    // glide has to start.
    m.beginflagglide(*f);
    if(holdmode())
        consoleprint(CON_GAMEINFO, "%s picked up the flag for %s", teammarkedname(d, "you"),
                     teammarkedtext("your team", d->team, "the enemy team"));
    else if(protectmode() || f->dropped)
        consoleprint(CON_GAMEINFO, "%s picked up %s", teammarkedname(d, "you"), flagtext(*f));
    else consoleprint(CON_GAMEINFO, "%s stole %s", teammarkedname(d, "you"), flagtext(*f));
    f->carrier = d;
    f->takentime = gamemillis;
    m.cleartouchbits(*f);
    // A hidden flag appears from now on; one already visible keeps its time.
    if(!f->showntime) f->showntime = gamemillis;
    playgamesound(S_FLAGPICKUP);
}

static void flagreturned(int cn, int i, int version)
{
    ctfflag *f = flagat(i);
    if(!flagmode() || !f) return;
    playerent *d = modemessageplayer(cn);
    if(!d) return;
    ctfclientmode &m = ctfclientobject;
    f->version = version;
    // The burst starts at the place where the flag is shown, so it must come before dropped and
    // carrier are cleared.
    flagmoveeffect(m.shownflagpos(*f), f->homespot, f->team);
    f->glidetime = 0;
    f->dropped = 0;
    m.cleartouchbits(*f);
    f->showntime = -1000;
    f->carrier = nullptr;
    // Set after cleartouchbits, so that call cannot undo it. The & 31 keeps the shift within an
    // int: index 33 uses bit 1.
    if(protectmode() && nearhome(d, *f)) d->flagtouchmask |= 1 << (f->index & 31);
    consoleprint(CON_GAMEINFO, "%s returned %s", teammarkedname(d, "you"), flagtext(*f));
    playgamesound(S_FLAGRETURN);
}

static void flagreset(int i, int version, int spawnindex, int team, int score)
{
    if(!flagmode()) return;
    // The score is stored before the flag is looked up, so it counts even when the flag number is
    // unknown.
    storescore(team, score);
    ctfflag *f = flagat(i);
    if(!f) return;
    ctfclientmode &m = ctfclientobject;
    f->version = version;
    bool hold = holdmode();
    // Has to be read before setholdindex replaces the index. In hold mode a flag that had no spot
    // yet is placed without burst, line or sound.
    bool shown = !hold || f->holdindex >= 0;
    setholdindex(*f, spawnindex);
    if(shown) flagmoveeffect(m.shownflagpos(*f), f->homespot, hold ? 0 : team);
    f->glidetime = 0;
    backhome(*f);
    if(!shown) return;
    consoleprint(CON_GAMEINFO, "%s reset", flagtext(*f));
    playgamesound(S_FLAGRESET);
}

static void flaghidden(int i, int invisible)
{
    ctfflag *f = flagat(i);
    if(!flagmode() || !f) return;
    if(invisible < 1)
    {
        if(!f->showntime) f->showntime = gamemillis;
    }
    else f->showntime = 0;
}

static void flagdropped(int cn, int i, int version, const int *o)
{
    ctfflag *f = flagat(i);
    if(!flagmode() || !f) return;
    playerent *d = modemessageplayer(cn);
    if(!d) return;
    ctfclientmode &m = ctfclientobject;
    f->version = version;
    m.beginflagglide(*f);
    // Coordinates arrive multiplied by 16, so 168 means 10.5.
    f->dropspot = vec3(o[0] / 16.0f, o[1] / 16.0f, o[2] / 16.0f);
    f->dropped = 1;
    m.cleartouchbits(*f);
    f->carrier = nullptr;
    f->dropyaw = d->yaw;
    if(!f->showntime) f->showntime = 1;
    // Marks the flag as touched by the player who dropped it; this must follow cleartouchbits to
    // last.
    d->flagtouchmask |= 1 << (f->index & 31);
    // With no floor found, dropspot is no real place, so the glide towards it is cancelled.
    if(!settledrop(*f)) f->glidetime = 0;
    consoleprint(CON_GAMEINFO, "%s dropped %s", teammarkedname(d, "you"), flagtext(*f));
    playgamesound(S_FLAGDROP);
}

static void flagscored(const int *v)
{
    // The order of these nine values is the order of the message, which readflagmessage copies
    // unchanged.
    int cn = v[0], relay = v[1], relayversion = v[2], goal = v[3], goalversion = v[4], spawnindex = v[5];
    int team = v[6], score = v[7], count = v[8];
    if(!flagmode()) return;
    playerent *d = modemessageplayer(cn);
    if(!d) return;
    storescore(team, score);
    ctfclientmode &m = ctfclientobject;
    if(ctfflag *g = flagat(goal))
    {
        g->version = goalversion;
        setholdindex(*g, spawnindex);
        ctfflag *r = relay >= 0 ? flagat(relay) : nullptr;
        // With relay below 0 the goal flag itself flies home. Otherwise the burst runs from the
        // goal's home to the relay flag's home, and the relay flag is the one sent back below.
        if(relay < 0) flagmoveeffect(m.shownflagpos(*g), g->homespot, team);
        else if(r)
        {
            r->version = relayversion;
            flagmoveeffect(g->homespot, r->homespot, team);
        }
        g->glidetime = 0;
        if(relay < 0) backhome(*g);
        else if(r) backhome(*r);
        int bit = 1 << (g->index & 31);
        // The bit is cleared and then set again only if the scorer stands at the goal, so it
        // reflects the present position.
        d->flagtouchmask &= ~bit;
        if(nearhome(d, *g)) d->flagtouchmask |= bit;
    }
    if(d != player1)
    {
        char text[16];
        snprintf(text, sizeof(text), "%d", score);
        addtextparticle(d->position + vec3(0, 0, d->aboveeye), text, 20, 2000, 0x32FF64, 4, -8);
    }
    d->scorecount = count;
    const char *teamtext = teammarkedtext("your team", teamname(team), "the enemy team");
    consoleprint(CON_GAMEINFO, "%s scored for %s", teammarkedname(d, "you"), teamtext);
    playgamesound(team == teamnumber(player1->team) ? S_FLAGSCORE : S_FLAGFAIL);
    if(score >= 10) consoleprint(CON_GAMEINFO, "%s captured %d flags", teamtext, score);
}

// The fields are read even outside the flag modes, so that the buffer ends up at the next message.
static void flaglist(databuffer &p)
{
    bool active = flagmode();
    ctfclientmode &m = ctfclientobject;
    int s1 = unpackint(p), s2 = unpackint(p);
    if(active && !p.overread())
    {
        m.scores[0] = s1;
        m.scores[1] = s2;
    }
    int n = unpackint(p);
    // The count comes from the message; the overread test ends the loop if it promises more than
    // the buffer holds.
    for(int i = 0; i < n && !p.overread(); i++)
    {
        int version = unpackint(p), spawnindex = unpackint(p), owner = unpackint(p), invisible = unpackint(p);
        int dropped = 0;
        int o[3] = { 0, 0, 0 };
        // The drop fields are present only for a flag without an owner, and the coordinates only
        // if it is dropped. Reading them in other cases would shift the records that follow.
        if(owner < 0)
        {
            dropped = unpackint(p);
            if(dropped) for(int &c : o) c = unpackint(p);
        }
        ctfflag *f = flagat(i);
        if(p.overread() || !active || !f) continue;
        f->version = version;
        setholdindex(*f, spawnindex);
        f->carrier = owner < 0 ? nullptr : modemessageplayer(owner);
        f->dropped = dropped;
        f->dropspot = dropped ? vec3(o[0] / 16.0f, o[1] / 16.0f, o[2] / 16.0f) : f->homespot;
        f->showntime = invisible < 1 ? -1000 : 0;
        f->glidetime = 0;
        if(dropped) settledrop(*f);
    }
}

// Returns true for a flag message even if it was cut short and ignored; false means that the type
// is not handled here.
bool readflagmessage(int type, databuffer &p)
{
    switch(type)
    {
        case msg::flagtaken: case msg::flagreturned:
        {
            // Separate initialisers run from left to right, which keeps the fields in message
            // order; calls placed in an argument list would have no such order.
            int cn = unpackint(p), i = unpackint(p), version = unpackint(p);
            if(p.overread()) return true;
            if(type == msg::flagtaken) flagtaken(cn, i, version);
            else flagreturned(cn, i, version);
            return true;
        }
        case msg::flagreset:
        {
            int v[5];
            for(int &x : v) x = unpackint(p);
            if(!p.overread()) flagreset(v[0], v[1], v[2], v[3], v[4]);
            return true;
        }
        case msg::flaghidden:
        {
            int i = unpackint(p), invisible = unpackint(p);
            if(!p.overread()) flaghidden(i, invisible);
            return true;
        }
        case msg::flagdropped:
        {
            int v[6];
            for(int &x : v) x = unpackint(p);
            if(!p.overread()) flagdropped(v[0], v[1], v[2], v + 3);
            return true;
        }
        case msg::flagscored:
        {
            int v[9];
            for(int &x : v) x = unpackint(p);
            if(!p.overread()) flagscored(v);
            return true;
        }
        case msg::flaglist: flaglist(p); return true;
        default: return false;
    }
}
