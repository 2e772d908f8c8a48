// The server's skull messages as the client applies them to the collect
// mode's skulls, bases and scores, with their console lines, sounds and
// effects. Every message is read whole first; one for a player the client
// cannot name or outside the collect modes changes nothing.
#include "game/client/client.h"
#include "engine/effects/effects.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/wire.h"

// readskullmessage picks a reader by message type, and the readers unpack integers from the buffer
// and apply them to collectclientobject and to the players' carried skulls and scores. Values are
// unpacked even when they will not be applied, so that the buffer still ends up behind the
// message. Messages of fixed length are dropped whole when cut short, while lists are applied
// entry by entry and keep the entries read before the data ran out. Most lists end at a negative
// number.
enum { S_SKULLOWN = 9, S_SKULLOTHER = 10, S_SKULLSTOLEN = 61, S_SKULLSCORE = 63, S_SKULLFAIL = 69, SKULLLIMIT = 50 };

static bool collectmode() { return modehas(currentmode, M_COLLECT); }

static void storescore(int team, int score)
{
    // Teams 1 and 2 use scores[0] and scores[1]; any other number is ignored, which keeps the
    // index in range.
    if(team == 1 || team == 2) collectclientobject.scores[team - 1] = score;
}

// Coordinates travel as whole sixteenths of a unit: 40 becomes 2.5.
static vec3 sixteenths(const int *o) { return vec3(o[0] / 16.0f, o[1] / 16.0f, o[2] / 16.0f); }

static void skulllist(databuffer &p)
{
    collectclientmode &m = collectclientobject;
    bool active = collectmode();
    int s1 = unpackint(p), s2 = unpackint(p);
    if(active && !p.overread())
    {
        m.scores[0] = s1;
        m.scores[1] = s2;
    }
    int n = unpackint(p);
    // The count comes from the message, so the overread test also bounds the loop: too large a
    // count stops where the data ends, and a negative one reads no skulls.
    for(int i = 0; i < n && !p.overread(); i++)
    {
        int id = unpackint(p), team = unpackint(p), yaw = unpackint(p);
        int o[3];
        for(int &c : o) c = unpackint(p);
        if(p.overread()) break;
        if(!active) continue;
        vec3 spot = skulldropspot(sixteenths(o), float(yaw));
        // A negative height from skulldropspot marks a skull without a usable spot, which is left
        // out.
        if(spot.z < 0) continue;
        skulltoken &t = m.skulls.add(skulltoken());
        t.id = id;
        t.team = team;
        t.droptime = gamemillis;
        t.o = spot;
    }
    for(;;)
    {
        int cn = unpackint(p);
        if(p.overread() || cn < 0) break;
        int carried = unpackint(p);
        if(p.overread()) break;
        // The count was read before the player is looked up, so an unknown client number skips
        // only its own pair.
        if(playerent *d = active ? clientplayer(cn) : nullptr) d->carriedskulls = carried;
    }
}

static void skulltaken(int cn, int id, int carried)
{
    if(!collectmode()) return;
    playerent *d = modemessageplayer(cn);
    if(!d) return;
    collectclientmode &m = collectclientobject;
    // An id that is not in the list gives no sound, but the carried count below is still set,
    // since it is a total and not a step.
    if(skulltoken *t = m.findskull(id))
    {
        int sound = skullforteam(t->team, teamnumber(d->team)) ? S_SKULLOWN : S_SKULLOTHER;
        playgamesound(sound, d == player1 ? nullptr : &d->position);
        m.removeskull(id);
    }
    d->carriedskulls = carried;
}

static void skullsexpired(databuffer &p)
{
    collectclientmode &m = collectclientobject;
    for(;;)
    {
        int id = unpackint(p);
        if(p.overread() || id < 0) break;
        skulltoken *t = collectmode() ? m.findskull(id) : nullptr;
        if(!t) continue;
        // The place is copied so that the sound's pointer does not lead into the list that
        // removeskull is about to change.
        vec3 at = t->o;
        playgamesound(S_SKULLOWN, &at);
        m.removeskull(id);
    }
}

static void skullsdropped(databuffer &p)
{
    int cn = unpackint(p);
    int o[3];
    for(int &c : o) c = unpackint(p);
    // Without a player the loop below still runs, only to read past the list.
    playerent *d = p.overread() || !collectmode() ? nullptr : modemessageplayer(cn);
    for(int n = 0;; n++)
    {
        int id = unpackint(p);
        if(p.overread() || id < 0) break;
        int team = unpackint(p), yaw = unpackint(p);
        if(p.overread()) break;
        // n numbers the skulls of one drop from 0; all of them share the place o.
        if(d) collectclientobject.dropskull(d, id, sixteenths(o), team, yaw, n);
    }
}

static void skullsdelivered(const int *v)
{
    int cn = v[0], base = v[1], count = v[2], team = v[3], score = v[4], total = v[5];
    if(!collectmode()) return;
    playerent *d = modemessageplayer(cn);
    if(!d) return;
    collectclientmode &m = collectclientobject;
    int ours = teamnumber(player1->team);
    // An unknown base costs only the effects; the scores, console lines and sound still follow.
    if(skullbase *b = m.baseat(base))
    {
        b->stealtime = gamemillis;
        // Each base of the scoring team draws a line to the base delivered to, but the move effect
        // is shown once.
        bool first = true;
        for(skullbase &from : m.bases)
        {
            if(from.team != team) continue;
            addlineparticle(from.skullspot, b->skullspot, 600, 9, team == ours ? 0x2222FF : 0xFF2222, 1, nullptr);
            if(first) flagmoveeffect(b->skullspot, b->skullspot, team);
            first = false;
        }
    }
    // A delivery empties the player's hands whatever the count; total is the player's own score,
    // and score is the team's.
    d->carriedskulls = 0;
    d->scorecount = total;
    storescore(team, score);
    const char *teamtext = teammarkedtext("your team", teamname(team), "the enemy team");
    consoleprint(CON_GAMEINFO, "%s collected %d %s for %s", teammarkedname(d, "you"), count, count == 1 ? "skull" : "skulls",
                 teamtext);
    playgamesound(team == ours ? S_SKULLSCORE : S_SKULLFAIL);
    // A team score of 49 adds no line, while 50 or more does.
    if(score >= SKULLLIMIT) consoleprint(CON_GAMEINFO, "%s collected %d skulls", teamtext, score);
}

static void skullsstolen(databuffer &p)
{
    int v[8];
    // Five numbers come first, then the place in v[5] to v[7], which every stolen skull shares as
    // its starting point.
    for(int &x : v) x = unpackint(p);
    int cn = v[0], team = v[1], base = v[2], victimteam = v[3], victimscore = v[4];
    playerent *thief = p.overread() || !collectmode() ? nullptr : modemessageplayer(cn);
    collectclientmode &m = collectclientobject;
    for(int n = 0;; n++)
    {
        int id = unpackint(p);
        if(p.overread() || id < 0) break;
        int yaw = unpackint(p);
        if(p.overread()) break;
        if(!thief) continue;
        // The score goes in with the first complete skull, so a message with an empty list leaves
        // it alone.
        if(!n) storescore(victimteam, victimscore);
        skulltoken *t = m.dropskull(nullptr, id, sixteenths(v + 5), team, yaw, n);
        skullbase *b = m.baseat(base);
        // With an unknown base the skull is still dropped, but there is no line, sound or trail.
        if(!b) continue;
        // However many skulls are taken, the theft is announced once.
        if(!n)
        {
            b->stealtime = gamemillis;
            consoleprint(CON_GAMEINFO, "%s stole a skull from %s", teammarkedname(thief, "you"),
                         teammarkedtext("your team", teamname(victimteam), "the enemy team"));
            vec3 at = b->skullspot;
            playgamesound(S_SKULLSTOLEN, &at);
        }
        // dropskull may give no skull, and then there is nothing to draw the trail to.
        if(t)
        {
            int colour = teamnumber(thief->team) == teamnumber(player1->team) ? 0x2222FF : 0xFF2222;
            addlineparticle(b->skullspot, t->o + vec3(0, 0, 3), 500, 9, colour, 1, nullptr);
        }
    }
}

bool readskullmessage(int type, databuffer &p)
{
    switch(type)
    {
        case msg::skulllist: skulllist(p); return true;
        case msg::skulltaken:
        {
            int cn = unpackint(p), id = unpackint(p), carried = unpackint(p);
            if(!p.overread()) skulltaken(cn, id, carried);
            // A message cut short still counts as handled; false is returned only for a type that
            // is not listed here.
            return true;
        }
        case msg::skullsexpired: skullsexpired(p); return true;
        case msg::skullsdropped: skullsdropped(p); return true;
        case msg::skullsdelivered:
        {
            int v[6];
            for(int &x : v) x = unpackint(p);
            if(!p.overread()) skullsdelivered(v);
            return true;
        }
        case msg::skullsstolen: skullsstolen(p); return true;
        default: return false;
    }
}
