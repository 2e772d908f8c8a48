// Capture the flag on the server, with its protect and hold variants: the
// flags and hold spots of the map, the two team scores, what deaths, leaving
// and team changes do to carried flags, resets, hiding, hold scoring, and
// the flag messages of the clients.
#include "game/server/serverimpl.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "foundation/random.h"

#include <algorithm>
#include <climits>

// Nonzero bars a player who kills a flag carrier of the same team from picking up the flag that
// kill dropped; see playerdied and the dropcount test in takeflag.
INTVAR(ctftkpenalty, 0, 1, 1);

static bool holdmode() { return modehasall(servstate.mode, M_CTF | M_HOLD); }
static bool protectmode() { return modehasall(servstate.mode, M_CTF | M_PROTECT); }

// Whether the position lies at the home of the flag: within 64 units
// horizontally and 24 vertically.
static bool athome(const flagstate &f, const float *o)
{
    // Compared as squares, so no root is needed: dx 40 and dy 50 give 1600 + 2500 = 4100, just
    // past 4096 and so not at home.
    float dx = o[0] - f.spawnpos[0], dy = o[1] - f.spawnpos[1], dz = o[2] - f.spawnpos[2];
    return dx * dx + dy * dy <= 4096 && dz >= -24 && dz <= 24;
}

// Clears the owner and the whole drop record but leaves version, spawnindex and the clients alone:
// the caller raises the version and sends the message. A nonzero invisiblesince starts the hiding
// time that modeupdate ends.
void ctfservmode::returnflag(flagstate &f, servertime invisiblesince)
{
    f.droptime = 0;
    f.dropcount = 0;
    f.dropper = -1;
    f.owner = -1;
    f.invisiblesince = invisiblesince;
}

// Teams 1 and 2 use scores[0] and scores[1]; another number changes nothing and yields 0. A delta
// of 0 just reads the score.
int ctfservmode::addscore(int team, int delta)
{
    if(team != 1 && team != 2) return 0;
    scores[team - 1] += delta;
    return scores[team - 1];
}

// Draws up to four times for a spot other than the present one. With a single spot, or four
// unlucky draws, the flag stays where it was; with no spots spawnindex is left as it is.
void ctfservmode::pickholdspot(flagstate &f)
{
    if(holdspawns.empty()) return;
    int r = f.spawnindex;
    for(int i = 0; i < 4; i++)
    {
        r = randomint(holdspawns.length());
        if(r != f.spawnindex) break;
    }
    f.spawnindex = r;
}

// Where a flag is dropped: the position in whole sixteenths, toward zero;
// a carrier that never sent a position drops it far outside the world.
static void dropflagat(flagstate &f, serverclient *c, int dropper, bool penalty)
{
    // The server keeps the same rounded position it sends, so both sides agree on it: 10.53
    // becomes 168 sixteenths, kept as 10.5.
    int x = sixteenths(c->state.o[0]), y = sixteenths(c->state.o[1]), z = sixteenths(c->state.o[2]);
    // Raised before sending, so that clients learn the new number; a take request that still
    // carries the old one is refused in takeflag.
    f.version++;
    sendformatted(-1, CHAN_MESSAGE, "ri7", msg::flagdropped, c->number, f.index, f.version, x, y, z);
    f.droppos[0] = x / 16.0f;
    f.droppos[1] = y / 16.0f;
    f.droppos[2] = z / 16.0f;
    f.droptime = servergamemillis;
    // Without a penalty dropcount keeps what takeflag counted. With one it is above zero from the
    // start, so the dropper named here cannot take the flag at all.
    if(penalty) f.dropcount = INT_MAX;
    f.dropper = dropper;
    f.owner = -1;
    f.invisiblesince = 0;
}

// The dropper is the player the retake limit applies to, which need not be the carrier. In protect
// mode a flag let go at its own home is returned instead of dropped.
void ctfservmode::dropcarriedflags(serverclient *c, int dropper, bool penalty)
{
    bool protect = protectmode();
    for(flagstate &f : flags)
    {
        if(f.owner != c->number) continue;
        if(protect && athome(f, c->state.o))
        {
            returnflag(f);
            f.version++;
            sendformatted(-1, CHAN_MESSAGE, "ri4", msg::flagreturned, c->number, f.index, f.version);
            continue;
        }
        dropflagat(f, c, dropper, penalty);
    }
}

// Ends the retake limit of this client on the flags it last dropped, so that the limit does not
// outlast its death or pass to a later holder of its number.
void ctfservmode::forgetdropper(serverclient *c)
{
    for(flagstate &f : flags)
        if(f.dropper == c->number)
        {
            f.dropper = -1;
            f.dropcount = 0;
        }
}

void ctfservmode::leaveplay(serverclient *c, bool disconnecting)
{
    // The drop comes first because it writes the client's number into dropper, which forgetdropper
    // then clears.
    if(!awaitingflags) dropcarriedflags(c, c->number, false);
    forgetdropper(c);
}

// Protect without efficiency has no wait. Otherwise a dead player waits five seconds: after a
// death at 10000, servermillis + framemillis must reach 15000. A lastdeath of 0 means there is no
// death to wait for.
bool ctfservmode::mayspawn(serverclient *c, bool connecting)
{
    if(protectmode() && !modehas(servstate.mode, M_EFFICIENCY)) return true;
    if(connecting || !c->state.lastdeath) return true;
    return servstate.servermillis + framemillis - c->state.lastdeath > 4999;
}

void ctfservmode::playerdied(serverclient *victim, serverclient *actor)
{
    serverclient *penalised = nullptr;
    if(ctftkpenalty && actor && actor != victim && m_teammode(servstate.mode) && !strcmp(actor->team, victim->team))
        penalised = actor;
    if(!awaitingflags) dropcarriedflags(victim, penalised ? penalised->number : victim->number, penalised != nullptr);
    // Clears the victim's own drop just made. A penalised killer stays recorded, since dropper
    // then holds the killer's number, not the victim's.
    forgetdropper(victim);
}

bool ctfservmode::mayswitchteam(serverclient *, const char *oldteam, const char *newteam)
{
    return !strcmp(newteam, "good") || !strcmp(newteam, "evil");
}

// Unlike leaveplay this keeps the dropper, so changing team does not lift the retake limit.
void ctfservmode::teamswitched(serverclient *c, const char *oldteam, const char *newteam)
{
    if(!awaitingflags) dropcarriedflags(c, c->number, false);
}

// The reader has to follow the same branches, as the length of a flag's entry varies: four ints
// when carried, five when at home, eight when dropped, with the position in sixteenths.
void ctfservmode::writemodestate(serverclient *, outpacket &p, bool connecting)
{
    packint(p, msg::flaglist);
    packint(p, scores[0]);
    packint(p, scores[1]);
    packint(p, flags.length());
    for(const flagstate &f : flags)
    {
        packint(p, f.version);
        packint(p, f.spawnindex);
        packint(p, f.owner);
        packint(p, f.invisiblesince ? 1 : 0);
        if(f.owner >= 0) continue;
        packint(p, f.droptime ? 1 : 0);
        if(f.droptime)
            for(float v : f.droppos) packint(p, sixteenths(v));
    }
}

void ctfservmode::modeupdate()
{
    serverstate &s = servstate;
    if(s.servermillis >= s.serverlimit || awaitingflags) return;
    bool hold = holdmode(), protect = protectmode();
    for(flagstate &f : flags)
    {
        // A droptime of 0 means the flag is not lying dropped, so the time test applies to dropped
        // flags alone.
        if(f.owner < 0 && f.droptime && servergamemillis - f.droptime >= FLAGRESETMILLIS)
        {
            returnflag(f, protect ? servergamemillis : 0);
            if(hold)
            {
                pickholdspot(f);
                f.version++;
                sendformatted(-1, CHAN_MESSAGE, "ri6", msg::flagreset, f.index, f.version, f.spawnindex, 0, 0);
            }
            else
            {
                // In protect mode the flag's team loses a point when its dropped flag times out.
                // In plain capture the delta of 0 fetches the score for the message.
                int score = addscore(f.team, protect ? -1 : 0);
                f.version++;
                sendformatted(-1, CHAN_MESSAGE, "ri6", msg::flagreset, f.index, f.version, f.spawnindex, f.team, score);
            }
        }
        // Ends the hiding. Until then an enemy touching the flag in protect mode scores nothing,
        // as takeflag tests invisiblesince.
        if(f.invisiblesince && servergamemillis - f.invisiblesince >= FLAGHIDEMILLIS)
        {
            f.invisiblesince = 0;
            sendformatted(-1, CHAN_MESSAGE, "ri3", msg::flaghidden, f.index, 0);
        }
        if(hold && f.owner >= 0 && servergamemillis - f.owntime >= HOLDMILLIS)
        {
            // Looked up before returnflag, which resets the owner to -1.
            serverclient *c = serverclientof(f.owner);
            if(!c) continue;
            returnflag(f, protect ? servergamemillis : 0);
            c->state.flags++;
            int team = teamnumber(c->team);
            int score = addscore(team, 1);
            // The holder loses the flag on scoring and it moves, so another point needs a new take
            // and another full HOLDMILLIS.
            pickholdspot(f);
            f.version++;
            sendformatted(-1, CHAN_MESSAGE, "rii9", msg::flagscored, c->number, -1, -1, f.index, f.version, f.spawnindex,
                          team, score, c->state.flags);
            if(score >= FLAGLIMIT) startintermission();
        }
    }
}

// Leaves the mode waiting: with awaitingflags set, modeupdate, drops and flag requests do nothing
// until setupmode or a client's flag list provides the flags.
void ctfservmode::clearmode()
{
    holdspawns.shrink(0);
    flags.shrink(0);
    scores[0] = scores[1] = 0;
    awaitingflags = true;
}

// There are no flags to wait for here, so a list a client sends later is not taken.
void ctfservmode::emptymapmode()
{
    clearmode();
    awaitingflags = false;
}

// The single hold flag: a new flag at a random spot, announced.
static void addholdflag(ctfservmode &m)
{
    flagstate &f = m.flags.add(flagstate());
    f.index = m.flags.length() - 1;
    m.pickholdspot(f);
    f.version++;
    sendformatted(-1, CHAN_MESSAGE, "ri6", msg::flagreset, f.index, f.version, f.spawnindex, 0, 0);
}

void ctfservmode::setupmode()
{
    clearmode();
    const growarray<mapentity> &ents = servermapentities();
    // Returning here keeps awaitingflags set, which lets readflaglist take the flags from a client
    // that has the map.
    if(servstate.itemsunknown || ents.empty()) return;
    if(holdmode())
    {
        for(const mapentity &e : ents)
            if(e.type == BASE && holdspawns.length() < MAXHOLDSPAWNS) holdspawns.add(e.o);
        if(holdspawns.length() && flags.empty()) addholdflag(*this);
    }
    else
    {
        // Protect flags start hidden, so nobody can score on them during the first FLAGHIDEMILLIS.
        servertime hidden = protectmode() ? servergamemillis : 0;
        for(const mapentity &e : ents)
        {
            // attr2 is the flag's team. Skipped entities take no index: index is the place in
            // flags, which the messages use, not the entity's number.
            if(e.type != FLAG || (e.attr2 != 1 && e.attr2 != 2) || flags.length() >= MAXFLAGS) continue;
            flagstate &f = flags.add(flagstate());
            f.index = flags.length() - 1;
            f.team = e.attr2;
            f.spawnpos[0] = e.o.x;
            f.spawnpos[1] = e.o.y;
            f.spawnpos[2] = e.o.z;
            f.invisiblesince = hidden;
        }
    }
    awaitingflags = false;
}

int ctfservmode::serverteamscore(const char *team) { return pairedteamscore(scores, team); }
void ctfservmode::listteamscores(growarray<teamscoreentry> &list) { listpairedteamscores(scores, list); }

// --- The flag messages --------------------------------------------------------------

static bool flagmodeactive() { return servstate.servmodeobject == &ctfobject; }

// Whether the source may act on flags now.
static bool mayactonflags(parsecontext &ctx)
{
    serverclient *c = ctx.source;
    if(!c || !flagmodeactive() || ctfobject.awaitingflags) return false;
    // A spectator passes with a privilege or as the local client; takeflag still requires the
    // player to be alive.
    return c->state.state != CS_SPECTATOR || c->privilege || c->local;
}

// The score of a flag: the goal returns home (without a relay flag) or the
// relay flag j goes home; the match ends at the limit.
static void scoreflag(serverclient *c, flagstate &goal, flagstate *relay)
{
    ctfservmode &m = ctfobject;
    bool protect = protectmode();
    // With a relay, in plain capture, the carried enemy flag goes home and the goal stays put.
    // Without one, in protect mode, the goal itself goes home and hides, and -1 stands for the
    // relay in the message.
    if(relay)
    {
        m.returnflag(*relay, protect ? servergamemillis : 0);
        relay->version++;
    }
    else m.returnflag(goal, servergamemillis);
    c->state.flags++;
    int team = teamnumber(c->team);
    int score = m.addscore(team, 1);
    // Requests sent against the goal's earlier version are refused from here on, so a repeated
    // touch message cannot score twice.
    goal.version++;
    sendformatted(-1, CHAN_MESSAGE, "rii9", msg::flagscored, c->number, relay ? relay->index : -1,
                  relay ? relay->version : -1, goal.index, goal.version, goal.spawnindex, team, score, c->state.flags);
    if(score >= FLAGLIMIT) startintermission();
}

// One request serves every touch of a flag. By mode, team and flag state it becomes a pickup, a
// score or a return, and a request that fits none of them is silently ignored.
static void takeflag(serverclient *c, int i, int version)
{
    ctfservmode &m = ctfobject;
    if(i < 0 || i >= m.flags.length() || c->state.state != CS_ALIVE || !c->team[0]) return;
    flagstate &f = m.flags[i];
    bool hold = holdmode(), protect = protectmode();
    // A hold flag has no team but needs a spot. The other modes need team 1 or 2, which flags from
    // a client's list may lack.
    if(hold ? f.spawnindex < 0 : f.team != 1 && f.team != 2) return;
    if(f.owner >= 0 || version != f.version) return;
    // Allows one retake of one's own drop. Player 3 takes a flag (dropcount 0), drops it, takes it
    // again (dropcount 1) and drops it; the third take is refused until someone else takes it, it
    // resets, or forgetdropper clears the record.
    if(f.droptime && f.dropper == c->number && f.dropcount > 0) return;
    int team = teamnumber(c->team);
    bool own = f.team == team;
    // A hold flag is open to everyone, in capture one picks up the enemy's flag, and in protect
    // one's own.
    if(hold || (!protect && !own) || (protect && own))
    {
        // A player carries one flag at a time.
        for(flagstate &g : m.flags)
            if(g.owner == c->number) return;
        f.owner = c->number;
        f.owntime = servergamemillis;
        // Has to be worked out before dropper is cleared on the next line. It stops at INT_MAX
        // instead of overflowing.
        f.dropcount = f.dropper == c->number ? (f.dropcount < INT_MAX ? f.dropcount + 1 : INT_MAX) : 0;
        f.dropper = -1;
        f.invisiblesince = 0;
        f.version++;
        sendformatted(-1, CHAN_MESSAGE, "ri4", msg::flagtaken, c->number, i, f.version);
    }
    else if(protect)
    {
        if(!f.invisiblesince) scoreflag(c, f, nullptr);
    }
    else if(f.droptime)
    {
        // Touching one's own dropped flag in plain capture sends it home, without a score.
        m.returnflag(f);
        f.version++;
        sendformatted(-1, CHAN_MESSAGE, "ri4", msg::flagreturned, c->number, i, f.version);
    }
    else
    {
        // One's own flag is at home here: the touch scores if the player carries a flag, and does
        // nothing otherwise.
        for(flagstate &g : m.flags)
            if(g.owner == c->number)
            {
                scoreflag(c, f, &g);
                break;
            }
    }
}

static void droprequest(serverclient *c)
{
    ctfservmode &m = ctfobject;
    bool protect = protectmode();
    for(flagstate &f : m.flags)
    {
        if(f.owner != c->number) continue;
        if(protect && athome(f, c->state.o))
        {
            m.returnflag(f);
            f.version++;
            sendformatted(-1, CHAN_MESSAGE, "ri4", msg::flagreturned, c->number, f.index, f.version);
            continue;
        }
        dropflagat(f, c, c->number, false);
        // After a drop it asked for, a client with a negative number is free of the retake limit,
        // as 0 passes the test in takeflag.
        if(c->number < 0) f.dropcount = 0;
    }
}

// A flag list from a client that has the map: the flags (or hold spots)
// when the server has none of its own.
static void readflaglist(parsecontext &ctx)
{
    databuffer &p = ctx.p;
    serverclient *c = ctx.client;
    ctfservmode &m = ctfobject;
    // The sender must be on the server's current map, or its flags would belong to another one.
    bool accepted = flagmodeactive() && c && (c->state.state != CS_SPECTATOR || c->privilege || c->local) &&
                    !strcmp(c->clientmap, servstate.mapname);
    bool awaited = accepted && m.awaitingflags;
    bool hold = holdmode(), protect = protectmode();
    int n = unpackint(p);
    // The entries are read even when the list is not wanted, so that the message behind it in the
    // packet is read from the right place.
    for(int k = 0; k < n && !p.overread(); k++)
    {
        int team = unpackint(p);
        float o[3];
        // Negative coordinates become 0, and the rest turn from sixteenths into units: 168 gives
        // 10.5.
        for(float &v : o) v = std::max(unpackint(p), 0) / 16.0f;
        if(p.overread() || !awaited) continue;
        if(hold)
        {
            if(m.holdspawns.length() < MAXHOLDSPAWNS) m.holdspawns.add(vec3(o[0], o[1], o[2]));
        }
        else if(k < MAXFLAGS)
        {
            while(m.flags.length() <= k) m.flags.add(flagstate());
            flagstate &f = m.flags[k];
            f.index = k;
            f.team = team;
            for(int j = 0; j < 3; j++) f.spawnpos[j] = o[j];
            f.invisiblesince = protect ? servergamemillis : 0;
        }
    }
    if(!awaited) return;
    if(hold && m.holdspawns.length())
        while(m.flags.length() < 1) addholdflag(m);
    // The first list taken settles the flags, even an empty one; later lists are read and dropped.
    m.awaitingflags = false;
}

int parseflagmessage(parsecontext &ctx, int type)
{
    databuffer &p = ctx.p;
    switch(type)
    {
        case msg::flagtaken:
        {
            // Both numbers are read before any check, so that a refused request still leaves the
            // buffer at the next message.
            int i = unpackint(p), version = unpackint(p);
            if(!p.overread() && mayactonflags(ctx)) takeflag(ctx.source, i, version);
            return PARSE_OK;
        }
        case msg::flagdroprequest:
            if(mayactonflags(ctx)) droprequest(ctx.source);
            return PARSE_OK;
        case msg::flaglist:
            readflaglist(ctx);
            return PARSE_OK;
        default: return PARSE_UNHANDLED;
    }
}
