// The messages by which masters and administrators run the server: the
// master mode, kicks and bans, privilege claims, demo recording, the
// authentication requests, pause, game speed and the bot settings. Every
// privilege a message needs is checked here; refusals are silent unless a
// reply is named.
#include "game/server/serverimpl.h"
#include "game/protocol/protocol.h"
#include "engine/net/net.h"
#include "engine/script/script.h"

// Who may record and manage demos: 1 administrators only, 0 masters too.
INTVAR(restrictdemos, 0, 1, 1);
// 0 in either switches demo recording off.
INTVAR(maxdemos, 0, 5, 25);
INTVAR(maxdemosize, 0, 16, 64);
// The most bots a master may add, and whether bots even out the teams.
INTVAR(serverbotlimit, 0, 8, 32);
INTVAR(serverbotbalance, 0, 1, 1);

enum { MAXBOTLIMIT = 32 };

// Whether the sender may act with that privilege: a local sender always may.
static bool mayact(const serverclient *c, int privilege)
{
    return c && (c->local || c->privilege >= privilege);
}

static void replytext(serverclient *c, const char *text)
{
    sendformatted(c->number, CHAN_MESSAGE, "ris", msg::servertext, text);
}

static void changemastermode(serverclient *c, int mode)
{
    if(!mayact(c, PRIV_MASTER) || mode < MM_OPEN || mode > MM_PRIVATE) return;
    if(c->privilege < PRIV_ADMIN && !c->local && !(servstate.mastermask & (1 << mode)))
    {
        textbuf text;
        formatbuf(text, "mastermode %d is disabled on this server", mode);
        replytext(c, text);
        return;
    }
    allowedaddresses.clear();
    servstate.mastermode = mode;
    if(mode >= MM_PRIVATE)
    {
        for(serverclient *o : joinedclients) if(uint a = clientaddress(o->number)) allowedaddresses.add(a);
        for(serverclient *o : connectingclients) if(uint a = clientaddress(o->number)) allowedaddresses.add(a);
    }
    sendformatted(-1, CHAN_MESSAGE, "rii", msg::mastermodechange, mode);
}

static void claimprivilege(serverclient *c, int target, bool claim, const char *answer)
{
    if(target == c->number)
    {
        setprivilege(c, claim, answer, nullptr, nullptr, PRIV_MASTER, false, false);
        return;
    }
    if(!mayact(c, PRIV_MASTER) || target < 0 || target >= BOTNUMBASE) return;
    serverclient *t = serverclientof(target);
    if(!t || !t->joined) return;
    if(!c->local && c->privilege <= t->privilege) return;
    // Handing out a privilege to somebody who holds one already is refused.
    if(!claim || !t->privilege) setprivilege(t, claim, "", nullptr, nullptr, PRIV_MASTER, true, false);
}

// A claim of one's own with a password is a guess at the admin password:
// false when it comes from an address refused for its guesses (it is not
// checked then) or when, wrong, it refuses the address.
static bool passwordguessallowed(serverclient *c, const char *answer)
{
    if(c->local || !adminpass[0] || !answer[0]) return true;
    uint address = clientaddress(c->number);
    if(passwordrefused(address)) return false;
    return checksessionpass(c, adminpass, answer) || !wrongpassword(address);
}

int parseadminmessage(parsecontext &ctx, int type)
{
    databuffer &p = ctx.p;
    serverclient *c = ctx.client;
    switch(type)
    {
        case msg::mastermodechange:
        {
            int mode = unpackint(p);
            if(!p.overread()) changemastermode(c, mode);
            return PARSE_OK;
        }

        case msg::kickrequest:
        {
            int victim = unpackint(p);
            char text[MAXSERVERTEXT], reason[MAXCHATLEN + 1];
            readtext(p, text, sizeof(text));
            if(p.overread() || !c) return PARSE_OK;
            filterchat(reason, text);
            kickclient(c, victim, reason, nullptr, nullptr, PRIV_NONE, false);
            return PARSE_OK;
        }

        case msg::banclear:
            if(!mayact(c, PRIV_MASTER)) return PARSE_OK;
            bannedaddresses.clear();
            broadcasttextf("cleared all bans");
            return PARSE_OK;

        case msg::privilegeclaim:
        {
            int target = unpackint(p), claim = unpackint(p);
            char answer[MAXSERVERTEXT];
            readtext(p, answer, sizeof(answer));
            int result = PARSE_OK;
            if(p.overread() || !c) {}
            else if(claim && target == c->number && !passwordguessallowed(c, answer)) result = refuse(ctx.sender, DISC_IPBAN);
            else claimprivilege(c, target, claim != 0, answer);
            memset(answer, 0, sizeof(answer));
            return result;
        }

        case msg::demolistrequest:
            if(c && (c->state.state != CS_SPECTATOR || c->privilege || c->local)) senddemolist(c->number);
            return PARSE_OK;
        case msg::demorequest:
        {
            int n = unpackint(p);
            if(p.overread() || !c || (c->state.state == CS_SPECTATOR && !c->privilege && !c->local)) return PARSE_OK;
            senddemo(c, n);
            return PARSE_OK;
        }
        case msg::recordtoggle:
        {
            int on = unpackint(p);
            if(p.overread() || !mayact(c, restrictdemos ? PRIV_ADMIN : PRIV_MASTER)) return PARSE_OK;
            if(!maxdemos || !maxdemosize)
            {
                replytext(c, "the server has disabled demo recording");
                return PARSE_OK;
            }
            servstate.demonextmatch = on != 0;
            broadcasttextf("demo recording is %s for next match", on ? "enabled" : "disabled");
            return PARSE_OK;
        }
        case msg::recordstop:
            if(!mayact(c, restrictdemos ? PRIV_ADMIN : PRIV_MASTER)) return PARSE_OK;
            if(m_demo(servstate.mode)) stopdemoplayback();
            else stopdemorecording();
            return PARSE_OK;
        case msg::demodelete:
        {
            int n = unpackint(p);
            if(p.overread() || !mayact(c, restrictdemos ? PRIV_ADMIN : PRIV_MASTER)) return PARSE_OK;
            cleardemo(n);
            return PARSE_OK;
        }

        case msg::authrequest:
        {
            char desc[AUTHTEXTLEN], name[AUTHTEXTLEN];
            readtext(p, desc, sizeof(desc));
            readtext(p, name, sizeof(name));
            if(!p.overread() && c) startauth(c, name, desc);
            return PARSE_OK;
        }

        case msg::authkickrequest:
        {
            char desc[AUTHTEXTLEN], name[AUTHTEXTLEN], text[MAXSERVERTEXT], reason[MAXCHATLEN + 1];
            readtext(p, desc, sizeof(desc));
            readtext(p, name, sizeof(name));
            int victim = unpackint(p);
            readtext(p, text, sizeof(text));
            if(p.overread() || !c) return PARSE_OK;
            filterchat(reason, text);
            // A local user acts with its own privilege; an account of the
            // master server with that of an authenticated user.
            int privilege = PRIV_AUTH;
            if(desc[0] && !(privilege = userprivilege(name, desc))) return PARSE_OK;
            if(!kickclient(c, victim, reason, name, desc, privilege, true)) return PARSE_OK;
            if(!startauth(c, name, desc)) return PARSE_OK;
            c->authkicktarget = victim;
            c->authkickreason = dupstring(reason);
            return PARSE_OK;
        }

        case msg::authanswer:
            return handleauthanswer(ctx.sender, c, p);

        case msg::pausestate:
        {
            int value = unpackint(p);
            if(!p.overread() && mayact(c, restrictpausegame ? PRIV_ADMIN : PRIV_MASTER)) setpaused(value > 0, c);
            return PARSE_OK;
        }

        case msg::speedstate:
        {
            int value = unpackint(p);
            if(!p.overread() && mayact(c, restrictgamespeed ? PRIV_ADMIN : PRIV_MASTER)) setgamespeed(value, c);
            return PARSE_OK;
        }

        case msg::botadd:
        {
            int skill = unpackint(p);
            if(p.overread() || !mayact(c, PRIV_MASTER)) return PARSE_OK;
            int limit = c->local || c->privilege >= PRIV_ADMIN ? -1 : serverbotlimit;
            if(!createbot(skill, limit)) replytext(c, "failed to create or assign bot");
            return PARSE_OK;
        }
        case msg::botremove:
            if(!mayact(c, PRIV_MASTER)) return PARSE_OK;
            if(!removeonebot()) replytext(c, "failed to remove any bots");
            // A packet that spoke for the removed bot speaks for nobody now.
            if(ctx.source && ctx.source != c && serverbots.find(ctx.source) < 0) ctx.source = nullptr;
            return PARSE_OK;

        case msg::botcap:
        {
            int limit = unpackint(p);
            if(p.overread() || !mayact(c, PRIV_ADMIN)) return PARSE_OK;
            serverbotlimit = clampvalue(limit, 0, int(MAXBOTLIMIT));
            servstate.botrefresh = true;
            broadcasttextf("bot limit is now %d", serverbotlimit);
            return PARSE_OK;
        }

        case msg::botteambalance:
        {
            int on = unpackint(p);
            if(p.overread() || !mayact(c, PRIV_MASTER)) return PARSE_OK;
            serverbotbalance = on != 0 ? 1 : 0;
            servstate.botrefresh = true;
            broadcasttextf("bot team balancing is now %s", on ? "enabled" : "disabled");
            return PARSE_OK;
        }

        default:
            return PARSE_UNHANDLED;
    }
}
