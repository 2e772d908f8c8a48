// The map a client asks for with /getmap replaces its world. The edits the
// server relays from the request until the map has loaded were made on the
// world the others hold, which the map becomes here: they are held, in
// order and with the player who made each, and run once the map has
// loaded. The player's own edits are refused meanwhile (the editor's wait
// for EDITWAIT_MAP). Without the map (the server refused, a timeout, more
// held than the hold keeps) the held edits run on the world as it was, and
// a map that comes after that is not loaded; a map switch or a disconnect
// drops them, as the world they were made on goes.
#include "game/protocol/protocolimpl.h"
#include "engine/editor/editor.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"

#include <algorithm>

// One held message: its type, the client it came from (-1 the server), the
// player it speaks for (for a clipboard the player it names; null: none or
// the server), and where its fields (after the type) lie in heldbytes.
struct heldmessage
{
    int type, cn;
    playerent *d;
    int start, len;
};
static growarray<heldmessage> heldmessages;
static bytevector heldbytes;
// Records of players who left while edits of theirs were held: their
// names and clipboards, which those edits still need.
static growarray<playerent *> leftplayers;
static bool holding = false;

static void freeleftplayers()
{
    for(playerent *d : leftplayers)
    {
        freeeditbuffer(d->editclip);
        delete d;
    }
    leftplayers.shrink(0);
}

static void clearheld()
{
    heldmessages.shrink(0);
    heldbytes.shrink(0);
    freeleftplayers();
}

bool mapholding() { return holding; }
int heldeditcount() { return heldmessages.length(); }

void startmaphold()
{
    clearheld();
    holding = true;
    starteditwait(EDITWAIT_MAP);
}

// The hold ends; the held edits run in order when run is set.
static void endhold(bool run)
{
    if(!holding) return;
    holding = false;
    if(editwaitingfor() == EDITWAIT_MAP) endeditwait();
    if(run)
        for(const heldmessage &m : heldmessages)
        {
            databuffer p(heldbytes.data + m.start, m.len);
            messagecontext ctx = { m.cn, m.d, p, false, false };
            runeditmessage(m.type, ctx, true);
        }
    clearheld();
}

void endmaphold() { endhold(true); }

// Without the map: the one asked for is not loaded if it comes after all,
// and the held edits run on the world as it was.
static void giveuphold()
{
    if(!holding) return;
    mapfileswanted = std::max(mapfileswanted - 1, 0);
    int n = heldmessages.length();
    endhold(true);
    if(n) consoleinfo("the %d edits that came while waiting for the map ran on the world as it was", n);
}

void refusemaphold(int ms)
{
    if(!holding) return;
    if(ms >= 0) consoleprint(CON_ERROR, "the server did not send the map; it may be asked again in %.1f s", tenthsofseconds(ms));
    else consoleprint(CON_ERROR, "the server did not send the map");
    giveuphold();
}

void editwaitexpired(int op)
{
    if(op == EDITWAIT_MAP) giveuphold();
}

void dropmaphold()
{
    if(!holding) return;
    mapfileswanted = std::max(mapfileswanted - 1, 0);
    endhold(false);
}

// The edit messages the hold keeps.
static bool holdable(int type)
{
    switch(type)
    {
        case msg::entityupdate: case msg::remipedit: case msg::mapreset: case msg::clipdata: case msg::mapvarset: return true;
        default: return type >= msg::faceedit && type <= msg::deleteedit;
    }
}

// Passes over the fields of an edit message as its reader reads them;
// a clipboard's player comes back in cn.
static void passmessage(int type, databuffer &p, int &cn)
{
    switch(type)
    {
        case msg::mapvarset:
        {
            int kind = unpackint(p);
            readmessagetext(p);
            if(kind == 0) unpackint(p);
            else if(kind == 1) unpackfloat(p);
            else if(kind == 2) readmessagetext(p);
            break;
        }
        case msg::clipdata:
        {
            cn = unpackint(p);
            unpackint(p);
            int packedlen = clampvalue(unpackint(p), 0, p.remaining());
            p.pos += packedlen;
            break;
        }
        default:
            // Every other edit message has the fields of its declared size.
            for(int i = 1; i < messagelengthlookup(type); i++) unpackint(p);
            break;
    }
}

bool holdeditmessage(int type, messagecontext &ctx)
{
    if(!holding || !holdable(type)) return false;
    databuffer &p = ctx.p;
    int start = p.pos, named = -1;
    passmessage(type, p, named);
    int len = std::max(p.pos, start) - start;
    if(heldmessages.length() >= MAXHELDMESSAGES || heldbytes.length() + len > MAXHELDBYTES)
    {
        // Past the bound the map is given up: what was held runs now, in
        // order, and this message after it.
        consoleprint(CON_ERROR, "getmap given up: more edits came while waiting for the map than the client holds (%d messages, %d MB)",
                     int(MAXHELDMESSAGES), int(MAXHELDBYTES >> 20));
        giveuphold();
        p.pos = start;
        return false;
    }
    heldmessage m = { type, ctx.cn, type == msg::clipdata ? clientplayer(named) : ctx.d, heldbytes.length(), len };
    if(len > 0) heldbytes.put(p.data + start, len);
    heldmessages.add(m);
    return true;
}

void noteplayerleaving(playerent *d)
{
    if(!holding || !d || d == player1) return;
    playerent *kept = nullptr;
    for(heldmessage &m : heldmessages)
    {
        if(m.d != d) continue;
        if(!kept)
        {
            kept = new playerent;
            kept->cn = d->cn;
            copytext(kept->name, d->name, sizeof(kept->name));
            copytext(kept->team, d->team, sizeof(kept->team));
            kept->editclip = d->editclip;
            d->editclip = nullptr;
            leftplayers.add(kept);
        }
        m.d = kept;
    }
}

// What the hold keeps goes at exit so the leak check sees a clean heap.
static struct holdfree
{
    ~holdfree()
    {
        freeleftplayers();
        heldmessages.release();
        heldbytes.release();
        leftplayers.release();
    }
} freeatexit;
