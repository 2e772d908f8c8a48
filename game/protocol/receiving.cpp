// The client's receiving side: packets routed by channel, the read loop over
// the messages of channel 1 with the bundles of other clients' messages, and
// the general messages (greeting, players joining, leaving and renaming,
// chat, map switches, scores, the clock, pause and game speed).
//
// The client trusts the server's game rules but not its bytes: every read
// is bounded by the buffer, and every number indexes nothing unchecked.
#include "game/protocol/protocolimpl.h"
#include "engine/effects/effects.h"
#include "engine/gui/gui.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/sound/sound.h"
#include "engine/script/script.h"
#include "foundation/charset.h"

#include <climits>

char messagetext[MESSAGETEXTLEN];

void readmessagetext(databuffer &p)
{
    int start = p.pos;
    unpackstring(messagetext, p);
    if(strlen(messagetext) < MESSAGETEXTLEN - 1) return;
    // A full buffer holds a text that ended on its last character, or the
    // start of a longer one: the last character read tells which. The rest
    // of a longer text is passed over, so that the next field is read where
    // it starts.
    databuffer again = p;
    again.pos = start;
    for(int i = 1; i < MESSAGETEXTLEN; i++) unpackint(again);
    if(!uchar(unpackint(again))) return;
    while(p.remaining() > 0 && uchar(unpackint(p))) {}
}

void readpacket(int channel, databuffer &p, int packetflags)
{
    if(packetflags & ENET_PACKET_FLAG_UNSEQUENCED) return;
    switch(channel)
    {
        case CHAN_POSITION: readpositions(p); break;
        case CHAN_MESSAGE: readmessages(-1, nullptr, p); break;
        case CHAN_FILE: readfiletransfer(p); break;
        default: break;
    }
}

// A chat line: printable and whitespace, at most 259 characters.
static void cleanchat(char *dst, const char *src) { cleantext(dst, src, true, TEXTBUFLEN - 1); }

static bool showsabove(const playerent *d) { return d->state != CS_DEAD && d->state != CS_SPECTATOR; }

// The chat line rising above the speaker's head.
static void chatparticle(const playerent *d, const char *text, int colour)
{
    vec3 above = d->position;
    above.z += d->aboveeye + 4;
    addtextparticle(above, text, PART_TEXT, 2000, colour, 4.0f, -8);
}

static int readserverhello(messagecontext &ctx)
{
    databuffer &p = ctx.p;
    int cn = unpackint(p), protocol = unpackint(p);
    if(protocol != PROTOCOL_VERSION)
    {
        consoleprint(CON_ERROR, "you are using a different game protocol (you: %d, server: %d)", PROTOCOL_VERSION, protocol);
        closeconnection(false, true);
        return MESSAGE_END;
    }
    int session = unpackint(p), passworded = unpackint(p);
    textbuf description, domain;
    readmessagetext(p);
    copytext(description, messagetext, sizeof(description));
    readmessagetext(p);
    copytext(domain, messagetext, sizeof(domain));
    // A greeting cut short is no greeting to answer.
    if(p.overread()) return MESSAGE_END;
    sessionid = session;
    createlocalplayer();
    player1->cn = cn;
    if(passworded > 0) consoleinfo("this server is password protected");
    copytext(serverdescription, description, TEXTBUFLEN);
    copytext(serverauthdomain, domain, TEXTBUFLEN);
    sendjoinrequest();
    return MESSAGE_OK;
}

static void readplayerinfo(messagecontext &ctx)
{
    databuffer &p = ctx.p;
    // Whoever joins cannot rebuild a clipboard copied before.
    noteclipboardstale();
    playerent *d = newclientplayer(unpackint(p));
    readmessagetext(p);
    if(!d)
    {
        readmessagetext(p);
        unpackint(p);
        return;
    }
    char name[MAXPLAYERNAMELEN + 1], old[MAXPLAYERNAMELEN + 1];
    cleanplayername(name, messagetext);
    copytext(old, d->name, sizeof(old));
    copytext(d->name, name, sizeof(d->name));
    if(!old[0]) consoleinfo("\f0join:\f7 %s", colouredname(d));
    else if(strcmp(old, name) && !isignored(d->cn))
        consoleinfo("%s is now known as %s", colouredname(d, old), colouredname(d));
    readmessagetext(p);
    cleantext(d->team, messagetext, false, MAXPLAYERTEAMLEN);
    d->playermodel = unpackint(p);
}

static void readchat(messagecontext &ctx)
{
    playerent *d = ctx.d;
    readmessagetext(ctx.p);
    textbuf text;
    cleanchat(text, messagetext);
    if(isignored(d->cn)) return;
    if(showsabove(d)) chatparticle(d, text, 0x32FF64);
    consoleprint(CON_CHAT, "%s:\f0 %s", colouredname(d), text);
}

static void readteamchat(messagecontext &ctx)
{
    int cn = unpackint(ctx.p);
    readmessagetext(ctx.p);
    textbuf text;
    cleanchat(text, messagetext);
    playerent *d = clientplayer(cn);
    if(!d || isignored(cn)) return;
    if(showsabove(d)) chatparticle(d, text, 0x6496FF);
    consoleprint(CON_TEAMCHAT, "%s:\f1 %s", colouredname(d), text);
}

static void readmapswitch(messagecontext &ctx)
{
    databuffer &p = ctx.p;
    textbuf name;
    readmessagetext(p);
    copytext(name, messagetext, sizeof(name));
    int mode = unpackint(p);
    applymapswitch(name, mode);
    if(unpackint(p)) setupitemspawns(false);
    else cancelitemreport();
    ctx.mapchanged = true;
}

static void readteamscores(messagecontext &ctx)
{
    databuffer &p = ctx.p;
    for(;;)
    {
        textbuf team;
        readmessagetext(p);
        copytext(team, messagetext, sizeof(team));
        if(p.overread() || !team[0]) break;
        int frags = unpackint(p);
        if(p.overread()) break;
        if(m_teammode(currentmode)) setteamfrags(team, frags);
    }
}

static void readlatencyecho(messagecontext &ctx)
{
    int sent = unpackint(ctx.p);
    createlocalplayer();
    // Wide arithmetic: the echoed value is the server's to choose.
    long long ping = (5LL * player1->ping + elapsedmillis - sent) / 6;
    player1->ping = int(clampvalue(ping, (long long)INT_MIN, (long long)INT_MAX));
    queuemessage(msg::pingreport, "i", player1->ping);
}

// The player who changed the game, or null.
static playerent *actor(int cn) { return cn >= 0 ? clientplayer(cn) : nullptr; }

static void readpause(messagecontext &ctx)
{
    int value = unpackint(ctx.p), cn = unpackint(ctx.p);
    playerent *a = actor(cn);
    if(!ctx.replayed)
    {
        setclientpaused(value > 0);
        if(player1) player1->attackheld = false;
    }
    const char *what = value >= 1 ? "paused" : "resumed";
    if(a) consoleinfo("%s %s the game", colouredname(a), what);
    else consoleinfo("game is %s", what);
}

static void readspeed(messagecontext &ctx)
{
    int speed = clampvalue(unpackint(ctx.p), 10, 1000), cn = unpackint(ctx.p);
    playerent *a = actor(cn);
    if(!ctx.replayed) setclientspeed(speed);
    if(m_sp(currentmode) && findident("slowmosp") && evalint("slowmosp")) return;
    if(a) consoleinfo("%s set gamespeed to %d", colouredname(a), speed);
    else consoleinfo("gamespeed is %d", speed);
}

static void readnamechange(messagecontext &ctx)
{
    readmessagetext(ctx.p);
    playerent *d = ctx.d;
    if(!d) return;
    char name[MAXPLAYERNAMELEN + 1];
    cleanplayername(name, messagetext);
    if(!strcmp(name, d->name)) return;
    if(!isignored(d->cn)) consoleinfo("%s is now known as %s", colouredname(d), colouredname(d, name));
    copytext(d->name, name, sizeof(d->name));
}

static void readbundle(messagecontext &ctx)
{
    databuffer &p = ctx.p;
    int cn = unpackint(p);
    int len = unpackuint(p);
    len = clampvalue(len, 0, p.remaining());
    databuffer inner(p.data + p.pos, len);
    p.pos += len;
    readmessages(cn, clientplayer(cn), inner);
}

// Messages that speak for a player end the packet when nobody is known to speak.
static bool needsspeaker(int type)
{
    switch(type)
    {
        case msg::chattext: case msg::soundcue: case msg::weaponswitch: case msg::playertaunt: case msg::pingreport:
        case msg::entityupdate: case msg::mapvarset:
            return true;
        default:
            return type >= msg::faceedit && type <= msg::remipedit;
    }
}

static int readmessage(int type, messagecontext &ctx)
{
    databuffer &p = ctx.p;
    if(needsspeaker(type) && !ctx.d) return MESSAGE_END;
    switch(type)
    {
        case msg::serverhello: return readserverhello(ctx);
        // The menus from which the server was chosen close on its welcome.
        case msg::welcomestart: clearconnectmenus(); return MESSAGE_OK;
        case msg::playerinfo: readplayerinfo(ctx); return MESSAGE_OK;
        case msg::chattext: readchat(ctx); return MESSAGE_OK;
        case msg::teamchat: readteamchat(ctx); return MESSAGE_OK;
        case msg::soundcue:
        {
            int sound = unpackint(p);
            startsound(sound, &ctx.d->position);
            return MESSAGE_OK;
        }
        case msg::playerleft:
        {
            int cn = unpackint(p);
            // The rest of a bundle must not speak for a player that is gone.
            if(ctx.d && ctx.d != player1 && ctx.d->cn == cn) ctx.d = nullptr;
            clientleft(cn, true);
            return MESSAGE_OK;
        }
        case msg::mapswitch: readmapswitch(ctx); return MESSAGE_OK;
        case msg::teamscores: readteamscores(ctx); return MESSAGE_OK;
        case msg::latencyecho: readlatencyecho(ctx); return MESSAGE_OK;
        case msg::pingreport: ctx.d->ping = unpackint(p); return MESSAGE_OK;
        case msg::timeleft: updateremainingtime(unpackint(p)); return MESSAGE_OK;
        case msg::servertext: readmessagetext(p); consoleinfo("%s", messagetext); return MESSAGE_OK;
        case msg::pausestate: readpause(ctx); return MESSAGE_OK;
        case msg::speedstate: readspeed(ctx); return MESSAGE_OK;
        case msg::namechange: readnamechange(ctx); return MESSAGE_OK;
        case msg::modelchange:
        {
            int model = unpackint(p);
            if(ctx.d) ctx.d->playermodel = model;
            return MESSAGE_OK;
        }
        case msg::servercommand: readmessagetext(p); return MESSAGE_OK;
        case msg::demodata: ctx.replayed = true; return MESSAGE_OK;
        case msg::clientbundle:
            // The server bundles what clients sent, and a client never sends a
            // bundle: one inside another is malformed (and would nest without end).
            if(ctx.cn >= 0) return MESSAGE_UNKNOWN;
            readbundle(ctx);
            return MESSAGE_OK;
        default: return readgamemessage(type, ctx);
    }
}

void readmessages(int cn, playerent *d, databuffer &p)
{
    messagecontext ctx = { cn, d, p, false, false };
    // A message that ended the session ends the packet too: the players it
    // spoke of are gone.
    int session = sessioncount;
    while(p.remaining() > 0 && session == sessioncount)
    {
        int type = unpackint(p);
        int result = type >= 0 && type < NUMMESSAGES ? readmessage(type, ctx) : MESSAGE_UNKNOWN;
        if(result == MESSAGE_END) return;
        if(result == MESSAGE_UNKNOWN)
        {
            // Straight from the server it ends the connection; inside a bundle only the bundle.
            illegalmessage("type", cn < 0);
            return;
        }
        netkeepbusyalive();
    }
}
