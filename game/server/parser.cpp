// The single entry of client packets into the game rules: admission of a
// client that has not joined yet, then the message loop that filters,
// checks and dispatches every message.
//
// Peers are hostile. Before a message's fields are read its type must be
// known and its declared size must fit in what is left of the packet; a
// text is read to its end and keeps what fits its buffer. A message that
// breaks a rule disconnects its sender with "message error", one cut short
// by the end of the packet with "end of packet"; nothing read from a bad
// message is ever used.
//
// The player messages have their own handlers; every other type with a
// fixed size is read by its size and relayed as it came; a type of variable
// length without a reader is refused, because its end cannot be found.
#include "game/server/serverimpl.h"
#include "game/protocol/protocol.h"
#include "engine/net/net.h"
#include "foundation/charset.h"

void readtext(databuffer &p, char *dst, int size)
{
    int n = 0;
    for(;;)
    {
        if(p.remaining() <= 0) { p.flags |= databuffer::OVERREAD; break; }
        int c = unpackint(p);
        if(p.overread() || !c) break;
        if(n < size - 1) dst[n++] = char(c);
    }
    dst[n] = '\0';
}

void filterchat(char *dst, const char *src)
{
    cleantext(dst, src, true, MAXCHATLEN);
    for(char *s = dst; *s; s++) if(charclasses[uchar(*s)] & CC_SPACE) *s = ' ';
}

int refuse(int sender, int reason)
{
    dropclient(sender, reason);
    return PARSE_STOP;
}

bool relayneeded(serverclient *c)
{
    return !c->local || demorecording() || anyremoteclients();
}

void relaymessage(parsecontext &ctx, serverclient *c)
{
    if(!c || !relayneeded(c)) return;
    c->messages.put(ctx.p.data + ctx.start, ctx.p.pos - ctx.start);
}

int relayfixedmessage(parsecontext &ctx, int type)
{
    int size = messagelengthlookup(type);
    if(size < 1) return refuse(ctx.sender, DISC_MSGERR);
    databuffer &p = ctx.p;
    for(int i = 1; i < size; i++) unpackint(p);
    if(p.overread() || !ctx.client || !ctx.source) return PARSE_OK;
    if(ctx.source == ctx.client && ctx.source->state.state == CS_SPECTATOR) return PARSE_OK;
    relaymessage(ctx, ctx.source);
    return PARSE_OK;
}

// Checks the declared size against the bytes left: each int takes at least
// one, so a message that does not fit runs past the end of the packet.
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

// A client that has not joined may only join and probe; one whose refused
// join waits for its authentication only answers its challenge and probes.
static void parseadmission(int sender, serverclient *c, int channel, databuffer &p)
{
    if(channel == CHAN_POSITION) return;
    if(channel != CHAN_MESSAGE) { dropclient(sender, DISC_MSGERR); return; }
    while(p.remaining() > 0)
    {
        int type = unpackint(p);
        if(p.overread()) { dropclient(sender, DISC_EOP); return; }
        if(c->joined && servermessagefilter(type, c) < 0) { dropclient(sender, DISC_MSGERR); return; }
        bool probe = type == msg::latencyprobe, join = type == msg::joinrequest && !c->joined && !c->connectreason;
        bool answer = type == msg::authanswer && (c->joined || c->connectreason);
        if(!probe && !join && !answer) { dropclient(sender, DISC_MSGERR); return; }
        if(!fits(type, p)) { dropclient(sender, DISC_EOP); return; }
        // Probes before the join are read and left unanswered.
        if(probe) unpackint(p);
        else if(answer) { if(handleauthanswer(sender, c, p) != PARSE_OK) return; }
        else if(handlejoinrequest(sender, c, p) != PARSE_OK) return;
        if(p.overread()) { dropclient(sender, DISC_EOP); return; }
    }
}

static int parsemessage(parsecontext &ctx, int type)
{
    int handled = parseplayermessage(ctx, type);
    if(handled == PARSE_UNHANDLED) handled = parsemapmessage(ctx, type);
    if(handled == PARSE_UNHANDLED) handled = parseadminmessage(ctx, type);
    if(handled == PARSE_UNHANDLED) handled = parseflagmessage(ctx, type);
    if(handled == PARSE_UNHANDLED) handled = parseskullmessage(ctx, type);
    if(handled == PARSE_UNHANDLED) handled = parsecapturemessage(ctx, type);
    if(handled != PARSE_UNHANDLED) return handled;
    databuffer &p = ctx.p;
    switch(type)
    {
        case msg::latencyprobe:
            latencyprobe(ctx.sender, p);
            return PARSE_OK;

        case msg::botsource:
        {
            int n = unpackint(p);
            if(p.overread()) return PARSE_OK;
            if(n < 0) ctx.source = ctx.client;
            else
            {
                ctx.source = serverclientof(n);
                if(n != ctx.sender && ctx.source && ctx.source->owner != ctx.sender) ctx.source = nullptr;
            }
            return PARSE_OK;
        }

        default: return relayfixedmessage(ctx, type);
    }
}

void parseclientmessages(int sender, int channel, databuffer &p, int packetflags)
{
    if(sender < 0 || (packetflags & ENET_PACKET_FLAG_UNSEQUENCED) || channel > CHAN_FILE) return;
    serverclient *c = serverclientof(sender);
    if(c && !c->joined) { parseadmission(sender, c, channel, p); return; }
    if(channel == CHAN_FILE)
    {
        receivemapfile(sender, p.data + p.pos, p.remaining());
        return;
    }
    if(packetflags & ENET_PACKET_FLAG_RELIABLE) servstate.reliableflush = true;
    parsecontext ctx = { sender, c, c, p, 0 };
    while(p.remaining() > 0)
    {
        ctx.start = p.pos;
        int type = unpackint(p);
        if(p.overread()) { dropclient(sender, DISC_EOP); return; }
        int filtered = servermessagefilter(type, c);
        if(filtered == -1) { dropclient(sender, DISC_MSGERR); return; }
        if(filtered == -2) { dropclient(sender, DISC_OVERFLOW); return; }
        if(!fits(type, p)) { dropclient(sender, DISC_EOP); return; }
        if(parsemessage(ctx, type) != PARSE_OK) return;
        if(p.overread()) { dropclient(sender, DISC_EOP); return; }
    }
}
