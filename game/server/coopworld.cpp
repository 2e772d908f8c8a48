// The coop world as the server keeps it: the octree every client holds in a
// coop edit game, kept in an edit world of the editor's (no geometry), with
// the clipboard each client's copies make there. Each edit is counted in it
// before it goes on (what it makes every client do, and whether it would
// take the world past the block limit), and run on it once it went on, in
// the server's order, so that the next edit is counted in the world as every
// client then holds it.
#include "game/server/serverimpl.h"
#include "engine/editor/editor.h"
#include "engine/map/map.h"
#include "foundation/stream.h"

#include <algorithm>

namespace
{
editworld *coopworld = nullptr;
// Whether the coop world came from a file of the server's own (or from the
// first map a client sent when it had none): a map a client sends later is
// not taken.
bool settled = false;
// Each client's clipboard in the coop world, made by its first copy (or a
// clipboard it sent). Like every client's records of the others, they last
// while it stays, across maps.
struct coopclip
{
    serverclient *client;
    editclipboard *clip;
};
growarray<coopclip> clips;

// The most an edit may be charged and still go on: the largest share's
// burst, what the server allows a link that bunches datagrams, and the debt
// it tolerates. Counting stops past it: an edit counted larger cannot go on.
const int64_t COUNTCAP = 2 * int64_t(EDITSHAREDBURST) + int64_t(EDITSHAREDRATE) * EDITPACEHOLD / 1000;

// The coop world of the game being played: none outside coop edit (a world
// left from another game must not count its edits).
editworld *liveworld() { return m_edit(servstate.mode) ? coopworld : nullptr; }

editclipboard **clipof(serverclient *c)
{
    for(coopclip &k : clips) if(k.client == c) return &k.clip;
    clips.add({ c, nullptr });
    return &clips.last().clip;
}

void freecoopworld()
{
    if(!coopworld) return;
    for(coopclip &k : clips) freeclipin(coopworld, k.clip);
    clips.shrink(0);
    freeeditworld(coopworld);
    coopworld = nullptr;
    settled = false;
}
}

long long coopeditcount(serverclient *c, const editop &e)
{
    // Outside a coop edit game there is no world to count in: the message's
    // own count.
    editworld *w = liveworld();
    if(!w) return editopcost(e.op, e.sel, e.op == EDITOP_PASTE ? c->editclipcells : 0);
    const editclipboard *clip = e.op == EDITOP_PASTE ? *clipof(c) : nullptr;
    return counteditin(w, e, clip, COUNTCAP);
}

void coopeditrun(serverclient *c, const editop &e)
{
    if(e.op == EDITOP_COPY) c->editclipcells = std::min<long long>(editopcells(e.op, e.sel, 0), MAXEDITCELLS);
    editworld *w = liveworld();
    if(!w) return;
    runeditin(w, e, *clipof(c));
    // A new map is no longer the server's file: the first map sent may be it.
    if(e.op == EDITOP_MAPRESET && e.args[0] >= 0) settled = false;
}

bool coopclipdata(serverclient *c, const uchar *packed, int packedlen, int rawlen)
{
    editworld *w = liveworld();
    if(!w) return true;
    editclipboard **kept = clipof(c), *sent = nullptr;
    unpackclipin(w, sent, packed, packedlen, rawlen);
    bool same = sameclipboards(*kept, sent);
    freeclipin(w, *kept);
    *kept = sent;
    return same;
}

void coopworldstart()
{
    serverstate &s = servstate;
    if(!m_edit(s.mode))
    {
        freecoopworld();
        return;
    }
    if(!coopworld) coopworld = neweditworld();
    // The map's file as the server has it; a client that finds none, or
    // cannot read it, plays on a new map of scale 10, as a new coop map is.
    settled = false;
    textbuf path;
    stream *f = s.mapname[0] && servermappath(s.mapname, path) ? openstream(path, "rb") : nullptr;
    if(f)
    {
        settled = loadeditworld(coopworld, *f);
        closestream(f);
    }
    else blankeditworld(coopworld, MINMAPSCALE);
}

void coopworldupload(stream *mapdata)
{
    // A map a client sent reaches only those who take it (/getmap): those
    // who do not keep the world every edit built, which the coop world is.
    // It is taken only when the server had no file of its own for the map
    // (the clients then hold whatever they found, and those who take the
    // map hold this one), and only the first time. One that does not load
    // changes nothing (a client taking it keeps its world too): it is read
    // once apart before it replaces the coop world.
    if(!liveworld() || !mapdata || settled) return;
    editworld *trial = neweditworld();
    bool loads = loadeditworld(trial, *mapdata);
    freeeditworld(trial);
    if(!loads) return;
    loadeditworld(coopworld, *mapdata);
    settled = true;
}

void coopworldleave(serverclient *c)
{
    for(int i = 0; i < clips.length(); i++)
    {
        if(clips[i].client != c) continue;
        if(coopworld) freeclipin(coopworld, clips[i].clip);
        clips.remove(i);
        return;
    }
}

editworld *coopworldnow() { return liveworld(); }
