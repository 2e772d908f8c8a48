// The edits of the other editors in coop edit, as the client reads them:
// each runs the editor's own operation with local off, so it is neither sent
// again nor recorded for undo. Entities, remips, new and enlarged worlds, the
// others' clipboards and map variables come the same way. A whole-world edit
// of this client's own, which the server sends back at its point of the
// order of edits, runs as the player's own (runownedit); the server's word
// that it did not relay one ends the wait for it. While a map asked for
// with /getmap is on its way, the edits are held and run after it loads
// (maphold.cpp).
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

int editopofmessage(int type)
{
    switch(type)
    {
        case msg::faceedit: return EDITOP_FACE;
        case msg::texedit: return EDITOP_TEX;
        case msg::matedit: return EDITOP_MAT;
        case msg::flipedit: return EDITOP_FLIP;
        case msg::copyedit: return EDITOP_COPY;
        case msg::pasteedit: return EDITOP_PASTE;
        case msg::rotateedit: return EDITOP_ROTATE;
        case msg::replaceedit: return EDITOP_REPLACE;
        case msg::deleteedit: return EDITOP_DELETE;
        case msg::remipedit: return EDITOP_REMIP;
        case msg::mapreset: return EDITOP_MAPRESET;
        default: return -1;
    }
}

long long editmessagecells(int type, const selinfo &sel, long long clipcells)
{
    return editopcells(editopofmessage(type), sel, clipcells);
}

long long editmessagecost(int type, const selinfo &sel, long long clipcells)
{
    return editopcost(editopofmessage(type), sel, clipcells);
}

// Whether the messages are the server sending back one of this client's own.
static bool ownmessage(const messagecontext &ctx) { return ctx.cn >= 0 && ctx.d && ctx.d == player1; }

// The selection edits, 40 to 48: the selection, the operation's values, then
// the operation when the selection holds.
static void readselectionedit(int type, messagecontext &ctx)
{
    databuffer &p = ctx.p;
    playerent *d = ctx.d;
    selinfo sel = readeditselection(p);
    int args[3] = { 0, 0, 0 };
    int extra = type == msg::faceedit || type == msg::texedit || type == msg::matedit ? 2 :
                type == msg::rotateedit ? 1 : type == msg::replaceedit ? 3 : 0;
    for(int i = 0; i < extra; i++) args[i] = unpackint(p);
    if(!d || p.overread()) return;
    // Whatever this world holds, the edit runs when its message passes the
    // checks on the message itself: every client runs what the server
    // relays, in order, and ends alike. A replace of ours come back from the
    // server runs as our own.
    editop e = { editopofmessage(type), sel, { args[0], args[1], args[2] } };
    if(type == msg::replaceedit && ownmessage(ctx))
    {
        e.args[2] = args[2] > 0 ? 1 : 0;
        if(receivedselectionfits(e.sel)) runownedit(e);
        return;
    }
    runselectionedit(e, d->editclip);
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

// A remip, a new map or a larger world, as its message names it.
static editop wholeworldop(int type, int size)
{
    editop e = { editopofmessage(type), { 0, 0, 0, 0, 0, ivec3(0, 0, 0), ivec3(0, 0, 0), 1, 0 }, { size, 0, 0 } };
    return e;
}

static void readremip(messagecontext &ctx)
{
    if(ownmessage(ctx))
    {
        runownedit(wholeworldop(msg::remipedit, 0));
        return;
    }
    consoleinfo("%s remipped", colouredname(ctx.d));
    remipall(false);
}

static void readmapreset(messagecontext &ctx)
{
    int size = unpackint(ctx.p);
    if(ctx.p.overread()) return;
    if(ownmessage(ctx))
    {
        runownedit(wholeworldop(msg::mapreset, size));
        return;
    }
    if(!runmapreset(size)) return;
    playerent *d = ctx.d;
    if(!d || d == player1) return;
    if(size >= 0) consoleinfo("%s started a new map of size %d", colouredname(d), scaleof(mapsize));
    else consoleinfo("%s enlarged the map to size %d", colouredname(d), scaleof(mapsize));
}

// Another player's clipboard, packed: it names its player itself (held,
// the player it named then, who may have left since: ctx.d).
static void readclipdata(messagecontext &ctx, bool held)
{
    databuffer &p = ctx.p;
    int cn = unpackint(p), rawlen = unpackint(p), packedlen = unpackint(p);
    packedlen = clampvalue(packedlen, 0, p.remaining());
    const uchar *data = p.data + p.pos;
    p.pos += packedlen;
    if(playerent *d = held ? ctx.d : clientplayer(cn)) unpackeditbuffer(d->editclip, data, packedlen, rawlen);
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

// The server's word that it did not relay an edit of ours: the type, and
// the milliseconds until it may run (-1 when it does not say).
static void readeditrefused(databuffer &p)
{
    int type = unpackint(p), ms = unpackint(p);
    if(p.overread()) return;
    if(type == msg::maprequest)
    {
        refusemaphold(ms);
        return;
    }
    int op = editopofmessage(type);
    if(op >= 0 && wholeworldedit(op)) editrefusedbyserver(op, ms);
}

int runeditmessage(int type, messagecontext &ctx, bool held)
{
    switch(type)
    {
        case msg::faceedit: case msg::texedit: case msg::matedit: case msg::flipedit: case msg::copyedit:
        case msg::pasteedit: case msg::rotateedit: case msg::replaceedit: case msg::deleteedit:
            readselectionedit(type, ctx);
            return MESSAGE_OK;
        case msg::remipedit: readremip(ctx); return MESSAGE_OK;
        case msg::editcharge:
            // What an older sender declared its pace charged: read, and
            // nothing about any edit depends on it.
            unpackint(ctx.p);
            return MESSAGE_OK;
        case msg::editrefused: readeditrefused(ctx.p); return MESSAGE_OK;
        case msg::editpace:
        {
            // The server's word of this client's share of the pace of all
            // senders; values out of range leave the pace as it was.
            int burst = unpackint(ctx.p), rate = unpackint(ctx.p);
            if(!ctx.p.overread()) seteditpace(burst, rate);
            return MESSAGE_OK;
        }
        case msg::entityupdate: readentityupdate(ctx); return MESSAGE_OK;
        case msg::mapreset: readmapreset(ctx); return MESSAGE_OK;
        case msg::clipdata: readclipdata(ctx, held); return MESSAGE_OK;
        case msg::mapvarset: readmapvar(ctx); return MESSAGE_OK;
        default: return MESSAGE_UNKNOWN;
    }
}

int readeditmessage(int type, messagecontext &ctx)
{
    if(holdeditmessage(type, ctx)) return MESSAGE_OK;
    return runeditmessage(type, ctx, false);
}
