// The game server's state and client records: lookups and counts over the
// client lists, the message filter, team choice, names, the server's
// settings and options, and the messages built from one record.
#include "game/server/serverimpl.h"
#include "game/protocol/protocol.h"
#include "engine/editor/editor.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/random.h"
#include "foundation/wire.h"

#include <cstdarg>
#include <cstdio>

serverstate servstate;
growarray<serverclient *> joinedclients, connectingclients, serverbots;

// Passwords never echo to the console or the log: they are plain string
// variables that nothing prints.
STRINGVAR(serverdesc, "");
STRINGVAR(serverpass, "");
STRINGVAR(adminpass, "");
STRINGVAR(serverauth, "");
STRINGVAR(servermotd, "");
// The default case gives the same mask that serverstate starts with, so a server that never sets
// this behaves as with 0.
INTVARFN(publicserver, 0, 0, 2, 0, {
    switch(publicserver)
    {
        case 1: servstate.mastermask = 0x0003; break;
        case 2: servstate.mastermask = 0x1007; break;
        default: servstate.mastermask = 0x100f; break;
    }
});

// Only the current health is set here; maxhealth, the life sequence, the alive or dead state and
// the shots in flight stay as they were. The position goes far outside any world until a real one
// is stored, and lastspawn is -1 until sendspawnstate stamps it.
void gamestateblock::respawn(int health)
{
    this->health = health;
    armour = armourtype = 0;
    quadmillis = gunwait = lastshot = deadflush = tokens = 0;
    gunselect = GUN_PISTOL;
    for(int &a : ammo) a = 0;
    ammo[GUN_FIST] = 1;
    o[0] = o[1] = o[2] = -1e10f;
    lastspawn = -1;
}

// The ids stand oldest first. When all 8 places are taken, ids[0] falls out, the others move down
// one and the new id lands in ids[7].
void flyingshots::add(int id)
{
    if(count == MAXFLYING)
    {
        memmove(ids, ids + 1, (MAXFLYING - 1) * sizeof(int));
        count--;
    }
    ids[count++] = id;
}

// The gap is closed by moving the rest down, not by swapping in the last id, because add relies on
// ids[0] being the oldest. Of equal ids only the first is removed.
bool flyingshots::take(int id)
{
    for(int i = 0; i < count; i++)
    {
        if(ids[i] != id) continue;
        memmove(ids + i, ids + i + 1, (count - i - 1) * sizeof(int));
        count--;
        return true;
    }
    return false;
}

// The member defaults leave all ammo at 0; respawn is what gives a new record its one fist.
serverclient::serverclient()
{
    state.respawn(state.maxhealth);
    initbudget(chatbudget, CHATBURST, CHATPERSECOND, serverelapsedmillis);
}

// The request, events, clipboard and packets hang on plain pointers that no member destructor
// would release, so each is let go here while the record is still whole.
serverclient::~serverclient()
{
    clearauthrequest(this);
    events.deletecontents();
    releaseclipboard(this);
    forgetmappacket(this);
    forgetdemopacket(this);
}

serverclient *newserverclient() { return new serverclient; }

void freeserverclient(serverclient *c) { delete c; }

// Number 130 is serverbots[2]. The result may be null even for a bot number in range, as removed
// bots leave null entries, so callers must test it.
serverclient *serverclientof(int n)
{
    if(n < BOTNUMBASE) return n >= 0 ? clientgameinfo(n) : nullptr;
    n -= BOTNUMBASE;
    return serverbots.inrange(n) ? serverbots[n] : nullptr;
}

bool receivesbroadcasts(int n)
{
    serverclient *c = serverclientof(n);
    return c && c->joined;
}

int countclients(int exclude, bool nospectators, bool nobots, bool keepprivileged)
{
    int n = 0;
    for(serverclient *c : joinedclients)
    {
        if(c->number == exclude) continue;
        if(nospectators && c->state.state == CS_SPECTATOR && !(keepprivileged && (c->privilege || c->local))) continue;
        if(nobots && c->state.bottype) continue;
        n++;
    }
    return n;
}

bool teamhasclients(const char *team)
{
    for(serverclient *c : joinedclients) if(!strcmp(c->team, team)) return true;
    return false;
}

struct teamtally
{
    textbuf team;
    int score;
};
// One entry for each team name, searched from the front with an exact compare. addteam is what
// keeps the limit of MAXTEAMS; setteamscore adds an unknown team without looking at it.
static growarray<teamtally> teamscores;

// 0 means either a score of 0 or no entry; teamhasscore tells the two apart.
int teamscore(const char *team)
{
    for(const teamtally &t : teamscores) if(!strcmp(t.team, team)) return t.score;
    return 0;
}

bool teamhasscore(const char *team)
{
    for(const teamtally &t : teamscores) if(!strcmp(t.team, team)) return true;
    return false;
}

void setteamscore(const char *team, int score)
{
    for(teamtally &t : teamscores) if(!strcmp(t.team, team)) { t.score = score; return; }
    teamtally &t = teamscores.add();
    copytext(t.team, team, sizeof(t.team));
    t.score = score;
}

void clearteamscores() { teamscores.clear(); }

bool addteam(const char *team)
{
    textbuf name;
    // The name is cut first so that the lookup and the entry use the same form: "redteam" is
    // searched and stored as "redt". The size passed counts the terminator, hence the 1 added.
    copytext(name, team, MAXTEAMNAME + 1);
    if(teamhasscore(name)) return true;
    if(teamscores.length() >= MAXTEAMS && !pruneteams()) return false;
    setteamscore(name, 0);
    return true;
}

void forteamscores(void (*f)(const char *team, int score, void *arg), void *arg)
{
    // The table is walked in place, so f must not add or remove teams.
    for(const teamtally &t : teamscores) f(t.team, t.score, arg);
}

// Sums effectiveness per ms played for each side, leaving out bots, spectators and c itself, and
// sends c to the weaker one. It also brings the others' played time up to date, so a call changes
// their records.
const char *pickteam(serverclient *c)
{
    servmode *m = servstate.servmodeobject;
    bool concealed = m && m->concealsfrags();
    struct tally { float rating = 0; int count = 0; } good, evil;
    for(serverclient *o : joinedclients)
    {
        if(o == c || o->state.bottype || o->state.state == CS_SPECTATOR || !o->team[0]) continue;
        // The running stretch is added and the mark moved together, so that all rates are measured
        // up to the same moment and no time is counted twice.
        o->state.timeplayed += servergamemillis - o->state.lasttimeplayed;
        o->state.lasttimeplayed = servergamemillis;
        tally *t = !strcmp(o->team, "good") ? &good : !strcmp(o->team, "evil") ? &evil : nullptr;
        if(!t) continue;
        t->rating += o->state.effectiveness / float(o->state.timeplayed > 1 ? o->state.timeplayed : 1);
        t->count++;
    }
    // Where frags are hidden the head count decides and the rating only breaks a tie; below it is
    // the other way round. With good at 2 players rated 0.5 in sum and evil at 1 player rated 0.8,
    // this branch says evil and the one below says good. An empty game gives evil in both.
    if(concealed)
        return good.count < evil.count || (good.count == evil.count && evil.rating > good.rating) ? "good" : "evil";
    if(evil.rating > good.rating || (evil.rating == good.rating && good.count < evil.count)) return "good";
    return "evil";
}

int servermessagefilter(int type, serverclient *c)
{
    // Before joining, a client may send a latency probe and its join request. Once a connect
    // reason is pending, its answer to the challenge takes the place of the join request.
    if(c && !c->joined)
    {
        if(type == msg::latencyprobe) return type;
        if(c->connectreason) return type == msg::authanswer ? type : -1;
        return type == msg::joinrequest ? type : -1;
    }
    if(c && c->local) return type;
    // The test relies on the edit messages being numbered in one run from entityupdate to
    // mapvarset; a type placed between them counts as an edit too.
    bool edit = (type >= msg::entityupdate && type <= msg::mapvarset) || type == msg::editcharge;
    if(edit && !modehas(servstate.mode, M_EDIT)) return -1;
    if(!c) return type;
    if(isserveronlymessage(type)) return -1;
    // Edits are not counted here: those that cost the clients work are
    // charged what the server counts of them to their sender's pace
    // (editpace.cpp), which drops a sender past it; a declared charge is
    // read and ignored.
    if(edit || type == msg::posupdate) return type;
    // buildworldstate sets the count back to 0, also when it finds nothing to send. Between two
    // resets 199 counted messages pass and the 200th returns -2.
    if(++c->messagecount >= 200) return -2;
    return type;
}

void clearservergame()
{
    servstate.itemsunknown = true;
    clearserveritems();
    servstate.mapname[0] = '\0';
}

const char *privilegename(int privilege)
{
    switch(privilege)
    {
        case PRIV_MASTER: return "master";
        case PRIV_AUTH: return "auth";
        case PRIV_ADMIN: return "admin";
        default: return "unknown";
    }
}

const char *gameidstring() { return "fps"; }

// The value follows the letter directly, so "-o2" sets publicserver to 2, and "-p" alone sets an
// empty admin password.
bool parseserverarg(const char *arg)
{
    if(arg[0] != '-' || !arg[1]) return false;
    const char *val = arg + 2;
    switch(arg[1])
    {
        case 'n': setstringvar("serverdesc", val); return true;
        case 'o': setintvar("publicserver", atoi(val)); return true;
        case 'p': setstringvar("adminpass", val); return true;
        case 'y': setstringvar("serverpass", val); return true;
    }
    return false;
}

void parsegameargs(growarray<const char *> &args)
{
    // The client's parser is asked first, so it wins for an option that both would take.
    for(const char *arg : args)
        if(!parseclientarg(arg) && !parseserverarg(arg)) consoleprint(CON_ERROR, "unknown command-line option: %s", arg);
}

bool serverpaused() { return servstate.paused; }
int serverspeedscale(int ms) { return ms * servstate.speed; }

int newsessionid()
{
    // The product is formed in 64 bits so that it cannot overflow, the 1 added keeps the factor
    // from being 0, and the mask leaves a nonnegative 24-bit number.
    return int((uint64_t(nextrandom()) * uint64_t((serverelapsedmillis % 10000) + 1)) & 0xFFFFFF);
}

void sendserverhello(serverclient *c)
{
    sendformatted(c->number, CHAN_MESSAGE, "ri5ss", msg::serverhello, c->number, PROTOCOL_VERSION, c->sessionid,
                  serverpass[0] ? 1 : 0, serverdesc, serverauth);
}

// One template serves both kinds of output so that their bytes cannot drift apart. The order
// matches the last twelve values of sendspawnstate's message; a change to one belongs in the
// other.
template<class B> static void packgamestate(B &out, const gamestateblock &gs)
{
    packint(out, gs.lifesequence);
    packint(out, gs.health);
    packint(out, gs.maxhealth);
    packint(out, gs.armour);
    packint(out, gs.armourtype);
    packint(out, gs.gunselect);
    for(int gun = GUN_SG; gun <= GUN_PISTOL; gun++) packint(out, gs.ammo[gun]);
}
void writegamestate(outpacket &p, const gamestateblock &gs) { packgamestate(p, gs); }
void writegamestate(bytevector &v, const gamestateblock &gs) { packgamestate(v, gs); }

void sendstateresume(serverclient *c)
{
    const gamestateblock &gs = c->state;
    // The digits of the format only have to add up to the number of ints, here 3 + 4 + 6 + 3 + 3 =
    // 19 with the message type and the closing -1; the groups do not follow the fields. A new
    // field needs its count changed as well.
    sendformatted(-1, CHAN_MESSAGE, "ri3i4i6i3i3", msg::stateresume, c->number, gs.state,
                  gs.frags, gs.flags, gs.quadmillis, gs.lifesequence,
                  gs.health, gs.maxhealth, gs.armour, gs.armourtype, gs.gunselect,
                  gs.ammo[1], gs.ammo[2], gs.ammo[3], gs.ammo[4], gs.ammo[5], gs.ammo[6], -1);
}

void broadcasttext(const char *text)
{
    sendformatted(-1, CHAN_MESSAGE, "ris", msg::servertext, text);
}

void broadcasttextf(const char *fmt, ...)
{
    textbuf text;
    va_list args;
    va_start(args, fmt);
    // Longer text is cut to fit, terminator included. The result then travels as plain data, so a
    // percent sign in a player's name is not read as a format again.
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    broadcasttext(text);
}

void sendspawnstate(serverclient *c)
{
    // Events queued by the old life must go before the new state is set up, or they would be
    // applied to the new life.
    dropclientevents(c);
    setupspawnstate(c);
    const gamestateblock &gs = c->state;
    sendformatted(c->owner, CHAN_MESSAGE, "ri2i6i6", msg::spawnloadout, c->number, gs.lifesequence, gs.health,
                  gs.maxhealth, gs.armour, gs.armourtype, gs.gunselect,
                  gs.ammo[1], gs.ammo[2], gs.ammo[3], gs.ammo[4], gs.ammo[5], gs.ammo[6]);
    // Stamped last, so that nothing setupspawnstate does to the state can overwrite it.
    c->state.lastspawn = servstate.servermillis;
}

void setgamespeed(int speed, serverclient *actor)
{
    // Clamping comes before the comparison, so asking for 5000 while the speed is already 1000
    // announces nothing.
    speed = clampvalue(speed, 10, 1000);
    if(servstate.speed == speed) return;
    servstate.speed = speed;
    sendformatted(-1, CHAN_MESSAGE, "ri3", msg::speedstate, speed, actor ? actor->number : -1);
}

void setpaused(bool on, serverclient *actor)
{
    if(servstate.paused == on) return;
    servstate.paused = on;
    sendformatted(-1, CHAN_MESSAGE, "ri3", msg::pausestate, on ? 1 : 0, actor ? actor->number : -1);
}

bool duplicatename(serverclient *c, const char *name)
{
    if(!name) name = c->name;
    for(serverclient *o : joinedclients) if(o != c && !strcmp(o->name, name)) return true;
    return false;
}

const char *serverdisplayname(serverclient *c)
{
    // The buffers are used in turn, so a fourth numbered name overwrites the first. Callers must
    // use or copy the text before then; a unique name is returned straight from the record and
    // lives only as long as that does.
    static textbuf names[3];
    static int next = 0;
    bool bot = c->number >= BOTNUMBASE;
    if(c->name[0] && !bot && !duplicatename(c, nullptr)) return c->name;
    textbuf &buf = names[next];
    next = (next + 1) % 3;
    formatbuf(buf, bot ? "%s \fs\f5[%d]\fr" : "%s \fs\f5(%d)\fr", c->name, c->number);
    return buf;
}

bool pruneteams()
{
    bool removed = false;
    // Walking from the end means that a removal only shifts entries already looked at, so none is
    // skipped.
    for(int i = teamscores.length() - 1; i >= 0; i--)
    {
        if(teamscores[i].score || teamhasclients(teamscores[i].team)) continue;
        teamscores.remove(i);
        removed = true;
    }
    return removed;
}

// Rates use the time played as last marked, without bringing it up to date as pickteam does.
// Spectators rate -1, so one is returned only when nobody better is joined; among equals the first
// joined stays.
serverclient *mosteffectiveclient(float &rate)
{
    serverclient *best = nullptr;
    rate = -1;
    for(serverclient *c : joinedclients)
    {
        const gamestateblock &gs = c->state;
        if(gs.timeplayed < 0) continue;
        float r = gs.state == CS_SPECTATOR ? -1 : gs.effectiveness / float(gs.timeplayed > 1 ? gs.timeplayed : 1);
        if(!best || r > rate) { best = c; rate = r; }
    }
    return best;
}

bool canspawnitem(int type)
{
    int mode = servstate.mode;
    if(m_noitems(mode) || type < 8 || type > 18) return false;
    // Without ammo in the mode only types 14 to 18 are left of the 8 to 18 that passed above.
    if(modehas(mode, M_NOAMMO)) return type >= 14;
    return true;
}

bool isdelayeditem(int type)
{
    switch(type)
    {
        case 15: case 18: return true;
        case 16: case 17: return !m_classicsp(servstate.mode);
        default: return false;
    }
}

bool modenamematches(const char *name, const char *pattern)
{
    if(!pattern[0]) return true;
    bool anchored = pattern[0] == '.';
    // The candidate start: the name's start, or just past an occurrence of the pattern's first character.
    const char *at = anchored ? name : strchr(name, pattern[0]);
    while(at)
    {
        // A leading "." is not a letter to match, so an anchored try compares from the name's
        // first character, while a free one starts past the letter strchr found. Pattern "actf"
        // matches "insta ctf" from the last "a", as the space is skipped.
        const char *n = anchored ? at : at + 1, *p = pattern + 1;
        for(;;)
        {
            while(*n == ' ') n++;
            if(!*p) return true;
            if(*p == '.' || !*n || *n != *p) break;
            n++;
            p++;
        }
        // A "." after the letters asks for the end of the name: "ctf." accepts "insta ctf" but not
        // "ctf protect", where "p" is still left.
        if(*p == '.') return !*n;
        if(anchored) return false;
        // A free pattern tries the next place its first letter occurs, and the loop ends when
        // strchr finds no more.
        at = strchr(at + 1, pattern[0]);
    }
    return false;
}
