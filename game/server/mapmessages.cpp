// What clients report of their map: its checksum, and the items it holds
// (items.cpp). The server keeps the reported map and checksum of each
// client; comparing them comes with map changes.
#include "game/server/serverimpl.h"
#include "engine/net/net.h"

static int readmapchecksum(parsecontext &ctx)
{
    char name[TEXTBUFLEN];
    if(!readtext(ctx.p, name, sizeof(name))) return refuse(ctx.sender, DISC_MSGERR);
    int crc = unpackint(ctx.p);
    serverclient *c = ctx.client;
    if(ctx.p.overread() || !c) return PARSE_OK;
    if(!strcmp(name, servstate.mapname))
    {
        copytext(c->clientmap, name, sizeof(c->clientmap));
        c->mapcrc = name[0] ? crc : 1;
    }
    else if(c->clientmap[0] || c->mapcrc > 0)
    {
        c->clientmap[0] = '\0';
        c->mapcrc = 0;
    }
    return PARSE_OK;
}

// A vote for a map and mode. Votes are read and not counted yet: the vote
// count arrives with the map rotation.
static int readmapballot(parsecontext &ctx)
{
    char name[MAXSERVERTEXT];
    if(!readtext(ctx.p, name, sizeof(name))) return refuse(ctx.sender, DISC_MSGERR);
    unpackint(ctx.p);
    return PARSE_OK;
}

// A map variable an editor changed: kind 0 int, 1 float, 2 text; passed on
// to the other editors.
static int readmapvarset(parsecontext &ctx)
{
    databuffer &p = ctx.p;
    char name[MAXSERVERTEXT];
    int kind = unpackint(p);
    if(!readtext(p, name, sizeof(name))) return refuse(ctx.sender, DISC_MSGERR);
    if(kind == 0) unpackint(p);
    else if(kind == 1) unpackfloat(p);
    else if(kind == 2 && !readtext(p, name, sizeof(name))) return refuse(ctx.sender, DISC_MSGERR);
    serverclient *c = ctx.client;
    if(p.overread() || !c || c->state.state == CS_SPECTATOR) return PARSE_OK;
    relaymessage(ctx, c);
    return PARSE_OK;
}

int parsemapmessage(parsecontext &ctx, int type)
{
    switch(type)
    {
        case msg::mapchecksum: return readmapchecksum(ctx);
        case msg::itemstates: return handleitemstates(ctx);
        case msg::itemclaim: return handleitemclaim(ctx);
        case msg::fireshot: return handleshot(ctx);
        case msg::explosionhits: return handleexplosion(ctx);
        case msg::selfkill: return handleselfkill(ctx);
        case msg::mapballot: return readmapballot(ctx);
        case msg::mapvarset: return readmapvarset(ctx);
        default: return PARSE_UNHANDLED;
    }
}
