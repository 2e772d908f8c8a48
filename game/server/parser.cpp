// The single entry of client packets into the game rules: admission of a
// client that has not joined yet, then the message loop that filters,
// checks and dispatches every message.
//
// Peers are hostile. Before a message's fields are read its type must be
// known and its declared size must fit in what is left of the packet; texts
// must end within their buffers. A message that breaks a rule disconnects
// its sender with "message error", one cut short inside a number with "end
// of packet"; nothing read from a bad message is ever used.
//
// Handled so far: joining, latency probes, ping reports, bot sources, and
// the texts whose handling comes later, which are read and ignored. Every
// other type with a fixed size is read and ignored; a type of variable
// length without a reader here is refused, because its end cannot be found.
#include "game/server/server.h"
#include "game/protocol/protocol.h"
#include "engine/net/net.h"
#include "foundation/wire.h"

enum { MAXNAMELEN = 15, AUTHTEXTLEN = 260 };

// Reads one packstring into dst of size bytes. False when the text does not
// end within the buffer (the packet is bad); running out of packet sets the
// overread flag as any read past the end does.
static bool readtext(databuffer &p, char *dst, int size)
{
    for(int i = 0; i < size; i++)
    {
        if(p.remaining() <= 0) { p.flags |= databuffer::OVERREAD; dst[i] = '\0'; return true; }
        int c = unpackint(p);
        if(p.overread()) { dst[i] = '\0'; return true; }
        dst[i] = char(c);
        if(!c) return true;
    }
    dst[size - 1] = '\0';
    return false;
}

// Reads and drops one text of at most size - 1 characters.
static bool skiptext(databuffer &p, int size)
{
    char *text = new char[size];
    bool ok = readtext(p, text, size);
    delete[] text;
    return ok;
}

// The name as the server keeps it: printable characters, at most 15, never empty.
static void filtername(char *dst, const char *src)
{
    int n = 0;
    for(; *src && n < MAXNAMELEN; src++)
    {
        uchar c = uchar(*src);
        if(c == '\f') { if(src[1]) src++; continue; }
        if(c < 0x20 || c == 0x7F) continue;
        dst[n++] = char(c);
    }
    dst[n] = '\0';
    if(!n) copytext(dst, "unnamed", MAXNAMELEN + 1);
}

// Outcome of one message: go on, or stop the packet (the sender may be gone).
enum { PARSE_OK = 0, PARSE_STOP };

static int refuse(int sender, int reason)
{
    dropclient(sender, reason);
    return PARSE_STOP;
}

// joinrequest: name s; player model; password answer s; auth domain s; auth name s.
static int handlejoinrequest(int sender, serverclient *c, databuffer &p)
{
    char *text = new char[MAXSERVERTEXT];
    char answer[AUTHTEXTLEN], authdomain[AUTHTEXTLEN], authname[AUTHTEXTLEN];
    bool ok = readtext(p, text, MAXSERVERTEXT);
    if(ok) filtername(c->name, text);
    delete[] text;
    int model = unpackint(p);
    ok = ok && readtext(p, answer, sizeof(answer)) && readtext(p, authdomain, sizeof(authdomain)) &&
         readtext(p, authname, sizeof(authname));
    if(!ok) return refuse(sender, DISC_MSGERR);
    if(p.overread()) return refuse(sender, DISC_EOP);
    c->playermodel = model;
    int reason = admitclient(c, answer);
    memset(answer, 0, sizeof(answer));
    if(reason) return refuse(sender, reason);
    clientjoined(c);
    return PARSE_OK;
}

// Checks the declared size against the bytes left: each int takes at least one.
static bool fits(int type, databuffer &p)
{
    int size = messagelengthlookup(type);
    return size < 1 || p.remaining() >= size - 1;
}

static void latencyprobe(int sender, databuffer &p)
{
    int millis = unpackint(p);
    if(!p.overread()) sendformatted(sender, CHAN_MESSAGE, "i2", msg::latencyecho, millis);
}

// A client that has not joined may only join, probe and answer a challenge.
static void parseadmission(int sender, serverclient *c, int channel, databuffer &p)
{
    if(channel == CHAN_POSITION) return;
    if(channel != CHAN_MESSAGE) { dropclient(sender, DISC_MSGERR); return; }
    while(p.remaining() > 0)
    {
        int type = unpackint(p);
        if(p.overread()) { dropclient(sender, DISC_EOP); return; }
        if(c->joined)
        {
            int filtered = servermessagefilter(type, c);
            if(filtered < 0) { dropclient(sender, DISC_MSGERR); return; }
        }
        if(!fits(type, p)) { dropclient(sender, DISC_MSGERR); return; }
        if(type == msg::latencyprobe) latencyprobe(sender, p);
        else if(type == msg::joinrequest && !c->joined && !c->connectreason)
        {
            if(handlejoinrequest(sender, c, p) != PARSE_OK) return;
        }
        else { dropclient(sender, DISC_MSGERR); return; }
        if(p.overread()) { dropclient(sender, DISC_EOP); return; }
    }
}

static int parsemessage(int sender, serverclient *c, serverclient *&source, int type, databuffer &p)
{
    switch(type)
    {
        case msg::latencyprobe:
            latencyprobe(sender, p);
            return PARSE_OK;

        case msg::pingreport:
        {
            int ping = unpackint(p);
            if(source && !p.overread()) source->ping = ping < 0 ? 0 : ping;
            return PARSE_OK;
        }

        case msg::botsource:
        {
            int n = unpackint(p);
            if(n < 0) source = c;
            else
            {
                source = serverclientof(n);
                if(n != sender && source && source->owner != sender) source = nullptr;
            }
            return PARSE_OK;
        }

        // Texts whose handling comes later: read to find the next message.
        case msg::chattext: case msg::teamchat: case msg::namechange: case msg::teamrequest:
        case msg::servercommand:
            return skiptext(p, MAXSERVERTEXT) ? PARSE_OK : refuse(sender, DISC_MSGERR);

        default:
        {
            int size = messagelengthlookup(type);
            if(size < 1) return refuse(sender, DISC_MSGERR);
            for(int i = 1; i < size; i++) unpackint(p);
            return PARSE_OK;
        }
    }
}

void parseclientmessages(int sender, int channel, databuffer &p, int packetflags)
{
    if(sender < 0 || (packetflags & ENET_PACKET_FLAG_UNSEQUENCED) || channel > CHAN_FILE) return;
    serverclient *c = serverclientof(sender);
    if(c && !c->joined) { parseadmission(sender, c, channel, p); return; }
    // Map uploads are taken once the map transfer exists.
    if(channel == CHAN_FILE) return;
    if(packetflags & ENET_PACKET_FLAG_RELIABLE) servstate.reliableflush = true;
    serverclient *source = c;
    while(p.remaining() > 0)
    {
        int type = unpackint(p);
        if(p.overread()) { dropclient(sender, DISC_EOP); return; }
        int filtered = servermessagefilter(type, c);
        if(filtered == -1) { dropclient(sender, DISC_MSGERR); return; }
        if(filtered == -2) { dropclient(sender, DISC_OVERFLOW); return; }
        if(!fits(type, p)) { dropclient(sender, DISC_MSGERR); return; }
        if(parsemessage(sender, c, source, type, p) != PARSE_OK) return;
        if(p.overread()) { dropclient(sender, DISC_EOP); return; }
    }
}
