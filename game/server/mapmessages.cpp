// What clients say about the map: its checksum, the items it holds
// (items.cpp), votes for the next one, the download of the server's map,
// and the shared editing of coop edit: edit mode, entities, clipboards,
// map resets and map variables. The shots, bursts, suicides and claims
// that queue events are read in events.cpp.
#include "game/server/serverimpl.h"
#include "engine/editor/editor.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "foundation/charset.h"

#include <cstring>
#include <zlib.h>

enum { MAXITEMINDEX = 9999, MAXCLIPBOARD = 65536, CLIPHEADROOM = 32, MAXMAPNAMELEN = 259 };

long long (*servereditcount)(serverclient *c, const editop &e) = coopeditcount;

// The current message relayed at once in target's bundle (the sender's
// or its bot's), in the order the server parsed it. Edits come reliably:
// they go on so.
static void relayedit(parsecontext &ctx, serverclient *target)
{
    if(!relayneeded(target)) return;
    target->messages.put(ctx.p.data + ctx.start, ctx.p.pos - ctx.start);
    servstate.reliableflush = true;
}

// Everything buffered goes out now, as reliably as it would have gone: the
// rest of the packet being parsed keeps the flag it came with.
static void flushrelayed()
{
    bool reliable = servstate.reliableflush;
    flushserverpackets(true);
    servstate.reliableflush = reliable;
}

// Edits of a client that has not reported the map of the last switch yet
// were made on the map before it: read and dropped, they reach nobody.
static bool madeonoldmap(const parsecontext &ctx) { return ctx.client && ctx.client->mapstale; }

// An edit the server's coop world has no room for: neither relayed nor
// run, and its sender hears why (its own world may differ from the
// server's); a whole-world edit's sender, which waits for it, hears it as
// refused for good. false when the sender was dropped for it.
static bool refuseforroom(serverclient *c, int type, bool whole)
{
    sendformatted(c->number, CHAN_MESSAGE, "ris", msg::servertext,
                  "edit refused: the server's world has no room for it within the blocks a map may hold");
    if(whole) refuseedit(c, type, -1);
    return chargeedit(c, EDITFLOOR);
}

static int readmapchecksum(parsecontext &ctx)
{
    char name[TEXTBUFLEN];
    readtext(ctx.p, name, sizeof(name));
    int crc = unpackint(ctx.p);
    serverclient *c = ctx.client;
    if(ctx.p.overread() || !c) return PARSE_OK;
    // A client reports the map after every switch it applied: what it sends
    // after the report was made on the map of the last switch. Only the
    // first report after its join may be of the map its welcome named, when
    // the switch came before the client took its welcome in.
    bool first = !c->mapreported;
    c->mapreported = true;
    if(c->mapstale && !(first && c->stalewelcome && !strcmp(name, c->welcomemap))) c->mapstale = false;
    if(!strcmp(name, servstate.mapname))
    {
        copytext(c->clientmap, name, sizeof(c->clientmap));
        c->mapcrc = name[0] ? crc : 1;
        checkmapcrcs();
    }
    else if(c->clientmap[0] || c->mapcrc > 0)
    {
        c->clientmap[0] = '\0';
        c->mapcrc = 0;
    }
    return PARSE_OK;
}

static int readmapballot(parsecontext &ctx)
{
    char text[MAXSERVERTEXT], name[MAXMAPNAMELEN + 1];
    readtext(ctx.p, text, sizeof(text));
    int mode = unpackint(ctx.p);
    if(ctx.p.overread() || !ctx.client) return PARSE_OK;
    cleantext(name, text, false, MAXMAPNAMELEN);
    mapvote(ctx.client, name, mode);
    return PARSE_OK;
}

// A map variable an editor changed: kind 0 int, 1 float, 2 text; passed on
// to the other editors at once, at no charge, after the edits it made
// before.
static int readmapvarset(parsecontext &ctx)
{
    databuffer &p = ctx.p;
    char name[MAXSERVERTEXT];
    int kind = unpackint(p);
    readtext(p, name, sizeof(name));
    if(kind == 0) unpackint(p);
    else if(kind == 1) unpackfloat(p);
    else if(kind == 2) readtext(p, name, sizeof(name));
    serverclient *c = ctx.client;
    if(p.overread() || !c || c->state.state == CS_SPECTATOR || madeonoldmap(ctx)) return PARSE_OK;
    relayedit(ctx, c);
    return PARSE_OK;
}

static int handleeditmodeswitch(parsecontext &ctx)
{
    int on = unpackint(ctx.p);
    serverclient *c = ctx.client;
    if(ctx.p.overread() || !c || madeonoldmap(ctx)) return PARSE_OK;
    if(!c->local && !m_edit(servstate.mode)) return PARSE_OK;
    gamestateblock &gs = c->state;
    if(on)
    {
        if(gs.state != CS_ALIVE && gs.state != CS_DEAD) return PARSE_OK;
        if(servstate.servmodeobject) servstate.servmodeobject->leaveplay(c, false);
        gs.editstate = gs.state;
        gs.state = CS_EDITING;
        // Nothing done before editing counts once it is applied.
        c->events.deletecontents();
        gs.rockets = flyingshots();
        gs.grenades = flyingshots();
        noteeditmode(c);
    }
    else
    {
        if(gs.state != CS_EDITING) return PARSE_OK;
        gs.state = gs.editstate;
        if(servstate.servmodeobject) servstate.servmodeobject->enterplay(c);
    }
    relaymessage(ctx, c);
    return PARSE_OK;
}

// An editor changed an entity: passed on at once, at no charge, after the
// edits it made before; items among them join the server's list, to come
// up at the next item update.
static int handleentityupdate(parsecontext &ctx)
{
    databuffer &p = ctx.p;
    int index = unpackint(p);
    for(int i = 0; i < 3; i++) unpackint(p);
    int type = unpackint(p);
    for(int i = 0; i < 5; i++) unpackint(p);
    serverclient *c = ctx.client;
    if(p.overread() || !c || c->state.state == CS_SPECTATOR || madeonoldmap(ctx)) return PARSE_OK;
    relayedit(ctx, c);
    growarray<serveritem> &items = servstate.items;
    if(index < 0 || index > MAXITEMINDEX) return PARSE_OK;
    bool spawns = canspawnitem(type);
    if(index >= items.length())
    {
        if(!spawns) return PARSE_OK;
        items.setsize(index + 1);
    }
    serveritem &item = items[index];
    item.type = type;
    if(spawns ? !item.spawned : item.spawned || item.respawn)
    {
        item.respawn = spawns ? 1 : 0;
        item.spawned = false;
    }
    return PARSE_OK;
}

// Drops the client's hold on its clipboard packet.
void releaseclipboard(serverclient *c)
{
    ENetPacket *packet = c->clipboard;
    c->clipboardforall = false;
    if(!packet) return;
    c->clipboard = nullptr;
    if(packet->referenceCount > 0) packet->referenceCount--;
    if(!packet->referenceCount) enet_packet_destroy(packet);
}

// The charge a sender's editor declared for its next edit message, as
// clients once sent it: still a valid message, read and ignored. An edit
// is charged what the server counts of it, and the charge goes nowhere.
static int readeditcharge(parsecontext &ctx)
{
    unpackint(ctx.p);
    return PARSE_OK;
}

// Those who took the map since the paster copied lack its clipboard: they
// get it right before the paste. A clipboard sent that is not the copy
// the others hold (a hostile sender's need not be) goes to every other
// client once, at its first paste: the server counts a paste in the
// clipboard it unpacked, which must be the one every client pastes. What
// is buffered goes first, so that it lands after the edits before the
// paste.
static void sendclipboard(serverclient *c)
{
    if(!c->clipboard || (!c->clipboardtime && !c->clipboardforall)) return;
    servertime copied = c->clipboardforall ? 0 : c->clipboardtime;
    if(c->clipboardforall)
    {
        c->clipboardforall = false;
        c->clipboardtime = serverelapsedmillis ? serverelapsedmillis : 1;
    }
    bool flushed = false;
    for(serverclient *o : joinedclients)
    {
        if(o == c || o->number >= BOTNUMBASE || o->clipboardwanted < copied) continue;
        if(!flushed)
        {
            flushrelayed();
            flushed = true;
        }
        sendtoclients(o->number, CHAN_MESSAGE, c->clipboard);
    }
}

// A whole-world edit of c's that went on: everything relayed before it goes
// out first, then the message to every joined client, its sender included,
// in a bundle naming the sender, reliably and in a packet of its own
// (recorded for a demo as every broadcast), so that every client runs it
// between the same two flushes.
static void echowholeedit(parsecontext &ctx, serverclient *c)
{
    flushrelayed();
    int len = ctx.p.pos - ctx.start;
    outpacket q(len + 16, 0, true);
    packint(q, msg::clientbundle);
    packint(q, c->number);
    packuint(q, len);
    q.put(ctx.p.data + ctx.start, len);
    ENetPacket *packet = q.finish();
    if(!packet) return;
    sendtoclients(-1, CHAN_MESSAGE, packet);
    if(!packet->referenceCount) enet_packet_destroy(packet);
}

// A whole-world edit (a remip, a new or larger map, a texture replace) of
// c's, read whole: it goes on when the server's world has room for it and,
// for a remote person, the pace of whole-world edits and c's own budget
// take it; else c, which did not run it, is told it was refused. A new map
// empties the server's own as it goes on.
static int wholeedit(parsecontext &ctx, int type, const editop &op)
{
    serverclient *c = ctx.client;
    long long count = servereditcount(c, op);
    if(count < 0) return refuseforroom(c, type, true) ? PARSE_OK : PARSE_STOP;
    int admitted = admitwholeedit(c, type, count);
    if(admitted != EDIT_GO) return admitted == EDIT_REFUSED ? PARSE_OK : PARSE_STOP;
    // Out at once: the clients run it while the server does, which on a
    // world near the block limit takes seconds.
    if(relayneeded(c))
    {
        echowholeedit(ctx, c);
        flushserverpackets(true);
    }
    if(op.op == EDITOP_MAPRESET && op.args[0] >= 0)
    {
        clearservermap();
        if(servstate.servmodeobject) servstate.servmodeobject->emptymapmode();
    }
    coopeditrun(c, op);
    return PARSE_OK;
}

// The selection edits (faceedit .. deleteedit), read whole: each is charged
// the server's count of it and goes on at once, a paste with its clipboard
// for those who lack it; a texture replace goes as a whole-world edit.
static int handleselectionedit(parsecontext &ctx, int type)
{
    databuffer &p = ctx.p;
    int size = messagelengthlookup(type);
    if(size < 14) return refuse(ctx.sender, DISC_MSGERR);
    editop op = { editopofmessage(type), readeditselection(p), { 0, 0, 0 } };
    for(int i = 14; i < size; i++)
    {
        int v = unpackint(p);
        if(i - 14 < 3) op.args[i - 14] = v;
    }
    serverclient *c = ctx.client;
    if(p.overread() || !c || madeonoldmap(ctx)) return PARSE_OK;
    // An edit goes in its sender's own name or nowhere: the server keeps
    // one clipboard for each client, as every client keeps it for that
    // sender, and a copy or a paste in the name of its bot would use the
    // bot's on the clients.
    if(ctx.source != c || c->state.state == CS_SPECTATOR) return PARSE_OK;
    if(type == msg::copyedit)
    {
        releaseclipboard(c);
        c->clipboardtime = serverelapsedmillis ? serverelapsedmillis : 1;
    }
    if(wholeworldedit(op.op)) return wholeedit(ctx, type, op);
    long long count = servereditcount(c, op);
    if(count < 0) return refuseforroom(c, type, false) ? PARSE_OK : PARSE_STOP;
    if(!chargeedit(c, count)) return PARSE_STOP;
    if(type == msg::pasteedit) sendclipboard(c);
    relayedit(ctx, c);
    coopeditrun(c, op);
    return PARSE_OK;
}

// Skips up to n bytes of the packet, never past its end.
static void skipbytes(databuffer &p, int n)
{
    p.pos += std::min(n, p.remaining());
}

// The cells of a packed clipboard's block as its header gives them, 0 when
// the header does not unpack (the others then paste nothing): the header's
// 32 bytes are all that is unpacked.
static long long packedclipcells(const uchar *data, int len)
{
    uchar head[32];
    z_stream z;
    memset(&z, 0, sizeof(z));
    if(inflateInit(&z) != Z_OK) return 0;
    z.next_in = const_cast<uchar *>(data);
    z.avail_in = uInt(len);
    z.next_out = head;
    z.avail_out = sizeof(head);
    inflate(&z, Z_SYNC_FLUSH);
    bool whole = !z.avail_out;
    inflateEnd(&z);
    if(!whole) return 0;
    long long cells = 1;
    for(int i = 0; i < 3; i++)
    {
        const uchar *v = head + 12 + 4 * i;
        int size = int(uint(v[0]) | (uint(v[1]) << 8) | (uint(v[2]) << 16) | (uint(v[3]) << 24));
        cells *= clampvalue(size, 0, 1 << MAXMAPSCALE);
    }
    return std::min<long long>(cells, MAXEDITCELLS);
}

// A copied selection, compressed: kept as a packet of its own, sent at the
// next paste to those who need it (sendclipboard).
static int handleclipdata(parsecontext &ctx)
{
    databuffer &p = ctx.p;
    int unpacked = unpackint(p), packed = unpackint(p);
    serverclient *c = ctx.client;
    if(p.overread() || !c) return PARSE_OK;
    // A clipboard of the map before the switch goes nowhere, and leaves the
    // one kept as it was.
    if(madeonoldmap(ctx))
    {
        if(packed > 0) skipbytes(p, packed);
        return PARSE_OK;
    }
    releaseclipboard(c);
    if(c->state.state == CS_SPECTATOR)
    {
        if(packed > 0) skipbytes(p, packed);
        return PARSE_OK;
    }
    if(packed <= 0 || packed > MAXCLIPBOARD || unpacked <= 0)
    {
        if(packed > 0) skipbytes(p, packed);
        packed = unpacked = 0;
    }
    outpacket q(packed + CLIPHEADROOM, 0, true);
    packint(q, msg::clipdata);
    packint(q, c->number);
    packint(q, unpacked);
    packint(q, packed);
    int got = std::min(packed, p.remaining());
    // Those who get it paste its block, those who do not the one they copied.
    c->editclipcells = std::max(c->editclipcells, packedclipcells(p.data + p.pos, got));
    bool differs = got == packed && packed > 0 && !coopclipdata(c, p.data + p.pos, packed, unpacked);
    q.put(p.data + p.pos, got);
    p.pos += got;
    if(got < packed) p.flags |= databuffer::OVERREAD;
    ENetPacket *packet = q.finish();
    if(!packet) return PARSE_OK;
    packet->referenceCount++;
    c->clipboard = packet;
    c->clipboardforall = differs;
    return PARSE_OK;
}

// A remip, a new map or a larger world: every client runs it on the whole
// world (wholeedit).
static editop wholeworldop(int type, int size)
{
    editop op = { editopofmessage(type), { 0, 0, 0, 0, 0, ivec3(0, 0, 0), ivec3(0, 0, 0), 1, 0 }, { size, 0, 0 } };
    return op;
}

static int handleremip(parsecontext &ctx)
{
    serverclient *c = ctx.client;
    if(!c || madeonoldmap(ctx)) return PARSE_OK;
    if(!ctx.source || (ctx.source == c && c->state.state == CS_SPECTATOR)) return PARSE_OK;
    return wholeedit(ctx, msg::remipedit, wholeworldop(msg::remipedit, 0));
}

static int handlemapreset(parsecontext &ctx)
{
    int size = unpackint(ctx.p);
    serverclient *c = ctx.client;
    if(ctx.p.overread() || !c || madeonoldmap(ctx)) return PARSE_OK;
    if(c->state.state == CS_SPECTATOR && !c->privilege && !c->local) return PARSE_OK;
    return wholeedit(ctx, msg::mapreset, wholeworldop(msg::mapreset, size));
}

// ENet frees a map sent to a client: the client may ask again.
static void ENET_CALLBACK mappacketfreed(ENetPacket *packet)
{
    for(serverclient *c : joinedclients) if(c->mappacket == packet) c->mappacket = nullptr;
    for(serverclient *c : connectingclients) if(c->mappacket == packet) c->mappacket = nullptr;
}

void forgetmappacket(serverclient *c)
{
    if(c->mappacket) c->mappacket->freeCallback = nullptr;
    c->mappacket = nullptr;
}

static int handlemaprequest(parsecontext &ctx)
{
    serverclient *c = ctx.client;
    if(!c) return PARSE_OK;
    serverstate &s = servstate;
    if(!s.mapdata)
    {
        // The client, which holds the edits it gets until the map came,
        // hears that none comes.
        sendformatted(c->number, CHAN_MESSAGE, "ris", msg::servertext, "no map to send");
        refuseedit(c, msg::maprequest, -1);
        return PARSE_OK;
    }
    if(c->mappacket)
    {
        sendformatted(c->number, CHAN_MESSAGE, "ris", msg::servertext, "already sending map");
        return PARSE_OK;
    }
    broadcasttextf("[%s is getting the map]", serverdisplayname(c));
    ENetPacket *packet = sendfilepacket(c->number, CHAN_FILE, s.mapdata, "ri", msg::mapfile);
    if(packet)
    {
        c->mappacket = packet;
        packet->freeCallback = mappacketfreed;
    }
    c->clipboardwanted = serverelapsedmillis ? serverelapsedmillis : 1;
    return PARSE_OK;
}

int parsemapmessage(parsecontext &ctx, int type)
{
    switch(type)
    {
        case msg::mapchecksum: return readmapchecksum(ctx);
        case msg::mapcheckrequest:
            if(ctx.client) checkmapcrcs(ctx.client);
            return PARSE_OK;
        case msg::itemstates: return handleitemstates(ctx);
        case msg::itemclaim: return handleitemclaim(ctx);
        case msg::fireshot: return handleshot(ctx);
        case msg::explosionhits: return handleexplosion(ctx);
        case msg::selfkill: return handleselfkill(ctx);
        case msg::mapballot: return readmapballot(ctx);
        case msg::mapvarset: return readmapvarset(ctx);
        case msg::editmodeswitch: return handleeditmodeswitch(ctx);
        case msg::entityupdate: return handleentityupdate(ctx);
        case msg::faceedit: case msg::texedit: case msg::matedit: case msg::flipedit: case msg::copyedit:
        case msg::pasteedit: case msg::rotateedit: case msg::replaceedit: case msg::deleteedit:
            return handleselectionedit(ctx, type);
        case msg::editcharge: return readeditcharge(ctx);
        case msg::clipdata: return handleclipdata(ctx);
        case msg::remipedit: return handleremip(ctx);
        case msg::mapreset: return handlemapreset(ctx);
        case msg::maprequest: return handlemaprequest(ctx);
        default: return PARSE_UNHANDLED;
    }
}
