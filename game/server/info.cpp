// What the server tells the info port: the basic reply the server browser
// shows, and the extended replies (uptime, team scores, player statistics).
//
// Every reply starts with the request as it came (the engine writes it);
// the fields below follow, each a packint unless marked:
//   basic:    players, attribute count (5, or 7 when paused or not at speed
//             100), protocol, mode, seconds left, maxclients, master mode
//             [, paused, speed], map (s), description (s); where the whole
//             map and description would take the reply past what its
//             query's own bytes pay for (a browser's ping, 5 bytes, pays
//             for 71), they are cut to what the browser shows: the first
//             SHOWNDESCRIPTION characters of the description, and the map
//             as far as it fits, at least the SHOWNMAP characters the list
//             shows, both as the browser keeps them (colour codes left out,
//             and spaces from the map)
//   extended: -1, 105, then by type
//     0 uptime:      seconds the server has run
//     1 statistics:  1 (no such client), or 0 and one datagram listing the
//                    client numbers (-10, cn...) and one per client (-11,
//                    cn, ping, name s, team s, frags, flags, deaths, team
//                    kills, accuracy, health, armour, gun, privilege, state,
//                    3 raw bytes: the start of its IPv4 address)
//     2 team scores: not-a-team-mode, mode, seconds left, then per team
//                    name (s), score, -1 (no mode data)
//     other:         1
#include "game/server/server.h"
#include "game/protocol/protocol.h"
#include "engine/net/net.h"
#include "foundation/charset.h"
#include "foundation/wire.h"

enum { EXTINFO_VERSION = 105, EXT_UPTIME = 0, EXT_PLAYERSTATS = 1, EXT_TEAMSCORE = 2 };
enum { EXT_ACK = -1, EXT_NO_ERROR = 0, EXT_ERROR = 1, EXT_PLAYERIDS = -10, EXT_PLAYERINFO = -11 };

// The master mode the browser is told: a password hides the real one.
static int reportedmastermode()
{
    if(serverpass[0]) return MM_PASSWORD;
    if(!validmode(servstate.mode) || modehas(servstate.mode, M_LOCALONLY)) return MM_PRIVATE;
    if(servstate.mastermode == MM_OPEN && !(servstate.mastermask & 0x1000)) return MM_AUTH;
    return servstate.mastermode;
}

// The most of the description a browser shows (its list 22 characters),
// and of the map name its list shows.
enum { SHOWNDESCRIPTION = 25, SHOWNMAP = 13 };

// packstring packs each character as an int: code 128 takes three bytes,
// the others one; the terminator one more.
static int packedsize(char c) { return static_cast<signed char>(c) == -128 ? 3 : 1; }

static int packedlength(const char *text)
{
    int n = 1;
    for(const char *c = text; *c; c++) n += packedsize(*c);
    return n;
}

// Ends the text where it packs into room bytes at most, its terminator
// counted (empty when no character fits).
static void cutpacked(char *text, int room)
{
    int n = 1;
    for(char *c = text; *c; c++)
        if((n += packedsize(*c)) > room)
        {
            *c = '\0';
            return;
        }
}

static void basicreply(databuffer &reply)
{
    serverstate &s = servstate;
    packint(reply, countclients(-1, false, true));
    bool extra = s.paused || s.speed != 100;
    packint(reply, extra ? 7 : 5);
    packint(reply, PROTOCOL_VERSION);
    packint(reply, s.mode);
    packint(reply, m_timed(s.mode) ? secondstolimit() : 0);
    packint(reply, maxclients);
    packint(reply, reportedmastermode());
    if(extra)
    {
        packint(reply, s.paused ? 1 : 0);
        packint(reply, s.speed);
    }
    int strings = reply.length();
    packstring(reply, s.mapname);
    packstring(reply, serverdesc);
    int room = inforeplyroom();
    if(reply.length() <= room) return;
    // The description's start is all the browser shows of it; the map takes
    // what is left. Only characters that pack to three bytes leave the
    // description less than that, the map the part the list shows.
    reply.pos = strings;
    reply.flags &= ~databuffer::OVERWROTE;
    room -= strings;
    char map[TEXTBUFLEN], shownmap[SHOWNMAP + 1], description[SHOWNDESCRIPTION + 1];
    cleantext(map, s.mapname, false, sizeof(map) - 1);
    copytext(shownmap, map, sizeof(shownmap));
    cleantext(description, serverdesc, true, sizeof(description) - 1);
    cutpacked(description, room - packedlength(shownmap));
    cutpacked(map, room - packedlength(description));
    packstring(reply, map);
    packstring(reply, description);
}

static void playerstats(serverclient *c, databuffer &reply)
{
    const gamestateblock &gs = c->state;
    packint(reply, EXT_PLAYERINFO);
    packint(reply, c->number);
    packint(reply, c->ping);
    packstring(reply, c->name);
    packstring(reply, c->team);
    packint(reply, gs.frags);
    packint(reply, gs.flags);
    packint(reply, gs.deaths);
    packint(reply, gs.teamkills);
    packint(reply, gs.damage * 100 / (gs.shotdamage > 1 ? gs.shotdamage : 1));
    packint(reply, gs.health);
    packint(reply, gs.armour);
    packint(reply, gs.gunselect);
    packint(reply, c->privilege);
    packint(reply, gs.state);
    // Only the network part of the address, as ENet keeps it (network order).
    uint ip = c->number < BOTNUMBASE ? clientaddress(c->number) : 0;
    uchar bytes[3];
    memcpy(bytes, &ip, 3);
    reply.put(bytes, 3);
}

static void playerstatsreply(databuffer &request, databuffer &reply)
{
    int cn = unpackint(request);
    serverclient *only = nullptr;
    if(cn >= 0)
    {
        for(serverclient *c : joinedclients) if(c->number == cn) only = c;
        if(!only)
        {
            packint(reply, EXT_ERROR);
            sendinforeply(reply);
            return;
        }
    }
    packint(reply, EXT_NO_ERROR);
    // Every datagram repeats the header written so far.
    int header = reply.length();
    packint(reply, EXT_PLAYERIDS);
    if(only) packint(reply, only->number);
    else for(serverclient *c : joinedclients) packint(reply, c->number);
    sendinforeply(reply);
    for(serverclient *c : joinedclients)
    {
        if(only && c != only) continue;
        reply.pos = header;
        playerstats(c, reply);
        sendinforeply(reply);
    }
}

static void teamscorereply(databuffer &reply)
{
    int mode = servstate.mode;
    bool teams = m_teammode(mode);
    packint(reply, teams ? 0 : 1);
    packint(reply, mode);
    packint(reply, secondstolimit());
    servmode *m = servstate.servmodeobject;
    if(teams && m && m->concealsfrags())
    {
        // The mode's own scores stand for the teams.
        growarray<teamscoreentry> scores;
        m->listteamscores(scores);
        for(const teamscoreentry &t : scores)
        {
            packstring(reply, t.team);
            packint(reply, t.score);
            if(!m->writeteaminfo(t.team, reply)) packint(reply, -1);
        }
    }
    else if(teams)
    {
        // Each team of a joined player once, in join order.
        growarray<const char *> listed;
        for(serverclient *c : joinedclients)
        {
            if(c->state.state == CS_SPECTATOR || !c->team[0]) continue;
            bool seen = false;
            for(const char *t : listed) if(!strcmp(t, c->team)) seen = true;
            if(seen) continue;
            listed.add(c->team);
            packstring(reply, c->team);
            packint(reply, teamscore(c->team));
            if(!m || !m->writeteaminfo(c->team, reply)) packint(reply, -1);
        }
    }
    sendinforeply(reply);
}

void serverinforeply(databuffer &request, databuffer &reply)
{
    // A first int of zero asks for extended information.
    if(unpackint(request))
    {
        basicreply(reply);
        sendinforeply(reply);
        return;
    }
    int type = unpackint(request);
    packint(reply, EXT_ACK);
    packint(reply, EXTINFO_VERSION);
    switch(type)
    {
        case EXT_UPTIME:
            packint(reply, totalsecs);
            sendinforeply(reply);
            break;
        case EXT_PLAYERSTATS:
            playerstatsreply(request, reply);
            break;
        case EXT_TEAMSCORE:
            teamscorereply(reply);
            break;
        default:
            packint(reply, EXT_ERROR);
            sendinforeply(reply);
            break;
    }
}
