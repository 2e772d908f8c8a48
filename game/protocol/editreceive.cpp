// The edits of the other editors in coop edit, as the client reads them:
// each runs the editor's own operation with local off, so it is neither sent
// again nor recorded for undo. Entities, remips, new and enlarged worlds, the
// others' clipboards and map variables come the same way.
//
// A received selection is checked before anything runs: fields out of their
// ranges drop the edit, and what reaches past the world is cut to it.
#include "game/protocol/protocolimpl.h"
#include "engine/editor/editor.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "engine/platform/platform.h"
#include "foundation/charset.h"

#include <algorithm>

selinfo readeditselection(databuffer &p)
{
    selinfo sel = { 0, 0, 0, 0, 0, ivec3(0, 0, 0), ivec3(0, 0, 0), 8, 0 };
    for(int i = 0; i < 3; i++) sel.o[i] = unpackint(p);
    for(int i = 0; i < 3; i++) sel.s[i] = unpackint(p);
    sel.grid = unpackint(p);
    sel.orient = unpackint(p);
    sel.cx = unpackint(p);
    sel.cxs = unpackint(p);
    sel.cy = unpackint(p);
    sel.cys = unpackint(p);
    sel.corner = unpackint(p);
    return sel;
}

long long editmessagecells(int type, const selinfo &sel, long long clipcells)
{
    long long s[3];
    for(int i = 0; i < 3; i++) s[i] = clampvalue(sel.s[i], 0, 1 << MAXMAPSCALE);
    int d = sel.orient >= 0 && sel.orient <= 5 ? dimension(sel.orient) : -1;
    switch(type)
    {
        case msg::faceedit:
            if(d >= 0) return s[rowaxis[d]] * s[columnaxis[d]];
            break;
        case msg::rotateedit:
            if(d >= 0)
            {
                long long side = std::max(s[rowaxis[d]], s[columnaxis[d]]);
                return side * side * s[d];
            }
            break;
        case msg::pasteedit: return clipcells;
        default: break;
    }
    return s[0] * s[1] * s[2];
}

long long editmessagecost(int type, const selinfo &sel, long long clipcells)
{
    if(type == msg::replaceedit || type == msg::remipedit || type == msg::mapreset) return EDITFLOOR + EDITWHOLEWORLD;
    return editboxcost(editmessagecells(type, sel, clipcells), sel.grid);
}

bool receivedselection(selinfo &sel)
{
    if(sel.orient < 0 || sel.orient > 5 || sel.corner < 0 || sel.corner > 3) return false;
    if(sel.cx < 0 || sel.cx > 1 || sel.cy < 0 || sel.cy > 1 || sel.cxs < 0 || sel.cys < 0) return false;
    if(sel.grid < 1 || (sel.grid & (sel.grid - 1))) return false;
    return clipselection(sel);
}

// The charge the sender's pace declared for its next edit (msg::editcharge,
// which the server relays right before it): that edit takes it, any other
// edit message of the sender drops it (but a clipboard, which goes with its
// paste); -1 when none came.
static int takecharge(playerent *d)
{
    if(!d) return -1;
    int charge = d->editcharge;
    d->editcharge = -1;
    return charge;
}

// What a received edit may count at most: what its sender declared, and
// never less than the server's own count of the message, which it charged
// at least. Each receiver counts the edit in its world, the same world on
// every one, so all of them decide alike, whenever the edit arrives.
static int64_t receivedlimit(int charge, long long servercount)
{
    return std::max<int64_t>(charge, servercount);
}

// The selection edits, 40 to 48: the selection, the operation's values, then
// the operation when the selection holds.
static void readselectionedit(int type, messagecontext &ctx)
{
    databuffer &p = ctx.p;
    playerent *d = ctx.d;
    int charge = takecharge(d);
    selinfo sel = readeditselection(p);
    int args[3] = { 0, 0, 0 };
    int extra = type == msg::faceedit || type == msg::texedit || type == msg::matedit ? 2 :
                type == msg::rotateedit ? 1 : type == msg::replaceedit ? 3 : 0;
    for(int i = 0; i < extra; i++) args[i] = unpackint(p);
    if(!d || p.overread()) return;
    // The server counts the selection as it came, before it is cut to the world.
    long long clipcells = d->editclip && d->editclip->copy ? d->editclip->copy->cells() : 0;
    long long servercount = editmessagecost(type, sel, clipcells);
    if(!receivedselection(sel)) return;
    // Each operation counts its cost within that limit; past it (only a
    // modified client sends that) the edit is dropped, a copy with the
    // clipboard, as past the bound.
    int64_t limit = receivededitlimit;
    receivededitlimit = receivedlimit(charge, servercount);
    switch(type)
    {
        case msg::faceedit: applyface(args[0], args[1], sel, false); break;
        case msg::texedit: applytex(args[0], args[1], sel, false); break;
        case msg::matedit: applymaterial(args[0], args[1], sel, false); break;
        case msg::flipedit: applyflip(sel, false); break;
        case msg::copyedit: applycopy(d->editclip, sel, false); break;
        case msg::pasteedit: applypaste(d->editclip, sel, false); break;
        case msg::rotateedit: applyrotate(args[0], sel, false); break;
        case msg::replaceedit: applyreplace(args[0], args[1], args[2] > 0, sel, false); break;
        case msg::deleteedit: applydelete(sel, false); break;
        default: break;
    }
    receivededitlimit = limit;
}

// A remip or a new or enlarged world from another editor runs on the whole
// world: it may run when what it costs here is within its limit.
static bool wholeworldallowed(playerent *d, int type, int64_t cost)
{
    int charge = takecharge(d);
    if(!d || d == player1) return true;
    selinfo none = { 0, 0, 0, 0, 0, ivec3(0, 0, 0), ivec3(0, 0, 0), 1, 0 };
    return cost <= receivedlimit(charge, editmessagecost(type, none, 0));
}

static void readentityupdate(messagecontext &ctx)
{
    databuffer &p = ctx.p;
    int index = unpackint(p);
    vec3 o;
    for(int i = 0; i < 3; i++) o[i] = unpackint(p) / 16.0f;
    int type = unpackint(p);
    int attr[5];
    for(int &a : attr) a = unpackint(p);
    if(p.overread()) return;
    applyentedit(index, o, type, attr[0], attr[1], attr[2], attr[3], attr[4], false);
}

// The smallest n with 1 << n at least size.
static int scaleof(int size)
{
    int n = 0;
    while(n < 31 && (1 << n) < size) n++;
    return n;
}

static void readmapreset(messagecontext &ctx)
{
    int size = unpackint(ctx.p);
    if(ctx.p.overread())
    {
        takecharge(ctx.d);
        return;
    }
    if(!wholeworldallowed(ctx.d, msg::mapreset, size >= 0 ? newmapcost() : wholeworldcost())) return;
    if(size >= 0) blankmap(size, true, nullptr, true);
    else enlargeworld(true);
    playerent *d = ctx.d;
    if(!d || d == player1) return;
    if(size >= 0) consoleinfo("%s started a new map of size %d", colouredname(d), scaleof(mapsize));
    else consoleinfo("%s enlarged the map to size %d", colouredname(d), scaleof(mapsize));
}

// Another player's clipboard, packed: it names its player itself.
static void readclipdata(messagecontext &ctx)
{
    databuffer &p = ctx.p;
    int cn = unpackint(p), rawlen = unpackint(p), packedlen = unpackint(p);
    packedlen = clampvalue(packedlen, 0, p.remaining());
    const uchar *data = p.data + p.pos;
    p.pos += packedlen;
    if(playerent *d = clientplayer(cn)) unpackeditbuffer(d->editclip, data, packedlen, rawlen);
}

// A map variable another editor set: taken only for a map variable that may
// be written, announced either way.
static void readmapvar(messagecontext &ctx)
{
    databuffer &p = ctx.p;
    int kind = unpackint(p);
    readmessagetext(p);
    textbuf name;
    cleantext(name, messagetext, false, TEXTBUFLEN - 1);
    identifier *id = findident(name);
    bool settable = id && (id->flags & IDF_OVERRIDE) && !(id->flags & IDF_READONLY);
    switch(kind)
    {
        case 0:
        {
            int v = unpackint(p);
            if(settable && id->kind == ID_VAR && !p.overread()) setintvar(name, v);
            break;
        }
        case 1:
        {
            float v = unpackfloat(p);
            if(settable && id->kind == ID_FVAR && !p.overread()) setfloatvar(name, v);
            break;
        }
        case 2:
            readmessagetext(p);
            if(settable && id->kind == ID_SVAR && !p.overread()) setstringvar(name, messagetext);
            break;
        default: break;
    }
    if(id) announcemapvar(ctx.d, id);
}

int readeditmessage(int type, messagecontext &ctx)
{
    switch(type)
    {
        case msg::faceedit: case msg::texedit: case msg::matedit: case msg::flipedit: case msg::copyedit:
        case msg::pasteedit: case msg::rotateedit: case msg::replaceedit: case msg::deleteedit:
            readselectionedit(type, ctx);
            return MESSAGE_OK;
        case msg::remipedit:
            if(!wholeworldallowed(ctx.d, msg::remipedit, wholeworldcost())) return MESSAGE_OK;
            consoleinfo("%s remipped", colouredname(ctx.d));
            remipall(false);
            return MESSAGE_OK;
        case msg::editcharge:
        {
            int charge = unpackint(ctx.p);
            if(ctx.p.overread() || !ctx.d) return MESSAGE_OK;
            ctx.d->editcharge = charge >= 0 && charge <= EDITMAXCHARGE ? charge : -1;
            return MESSAGE_OK;
        }
        case msg::entityupdate:
            takecharge(ctx.d);
            readentityupdate(ctx);
            return MESSAGE_OK;
        case msg::mapreset: readmapreset(ctx); return MESSAGE_OK;
        case msg::clipdata: readclipdata(ctx); return MESSAGE_OK;
        case msg::mapvarset:
            takecharge(ctx.d);
            readmapvar(ctx);
            return MESSAGE_OK;
        default: return MESSAGE_UNKNOWN;
    }
}
