// What the server knows of the map's file: the items its entities hold and
// the file's checksum, read at every map change without loading the world;
// the checksums that players report, and the map a coop editor uploaded for
// the others to fetch.
#include "game/server/serverimpl.h"
#include "engine/net/net.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "foundation/stream.h"

#include <climits>

enum { MAXUPLOAD = 0x400000 };

// The entities of the current map's file.
static growarray<mapentity> servermapents;

void dropuploadedmap()
{
    serverstate &s = servstate;
    if(!s.mapdata) return;
    closestream(s.mapdata);
    s.mapdata = nullptr;
}

void receivemapfile(int sender, const uchar *data, int len)
{
    if(!m_edit(servstate.mode) || len < 0 || len > MAXUPLOAD) return;
    serverclient *c = serverclientof(sender);
    if(!c || (c->state.state == CS_SPECTATOR && !c->privilege && !c->local)) return;
    dropuploadedmap();
    if(!len) return;
    // The server's own temporary file: the name a client gives names nothing here.
    stream *f = opentempfile("mapdata", "w+b");
    if(!f)
    {
        sendformatted(c->owner, CHAN_MESSAGE, "ris", msg::servertext, "failed to open temporary file for map");
        return;
    }
    if(f->write(data, size_t(len)) != size_t(len))
    {
        closestream(f);
        sendformatted(c->owner, CHAN_MESSAGE, "ris", msg::servertext, "failed to open temporary file for map");
        return;
    }
    servstate.mapdata = f;
    coopworldupload(f);
    broadcasttextf("[%s sent a map to server, \"/getmap\" to receive it]", serverdisplayname(c));
}

static bool playing(const serverclient *c) { return c->state.state != CS_SPECTATOR && !c->state.bottype && c->number < BOTNUMBASE; }

// The warning names the player as server texts do among the connected.
static void warnmodified(serverclient *c, serverclient *requester)
{
    textbuf text;
    formatbuf(text, "%s has modified map \"%s\"", serverdisplayname(c), servstate.mapname);
    sendformatted(requester ? requester->owner : -1, CHAN_MESSAGE, "ris", msg::servertext, text);
    if(!requester) c->mapwarned = true;
}

struct crctally
{
    int crc, count;
};

void checkmapcrcs(serverclient *requester)
{
    serverstate &s = servstate;
    if(m_edit(s.mode) || !s.mapname[0]) return;
    growarray<crctally> tallies;
    if(s.mapcrc) tallies.add({ s.mapcrc, joinedclients.length() + 1 });
    int players = 0, unreported = 0;
    for(serverclient *c : joinedclients)
    {
        if(!playing(c)) continue;
        players++;
        if(!c->clientmap[0])
        {
            if(!c->mapcrc) unreported++;
            continue;
        }
        crctally *t = nullptr;
        for(crctally &x : tallies) if(x.crc == c->mapcrc) { t = &x; break; }
        if(t) t->count++;
        else tallies.add({ c->mapcrc, 1 });
    }
    if(!s.mapcrc && players - unreported < std::min(players, 4)) return;
    sortrange(tallies, [](const crctally &a, const crctally &b) { return a.count > b.count; });
    for(serverclient *c : joinedclients)
    {
        if(!playing(c) || c->clientmap[0] || c->mapcrc >= 0 || (!requester && c->mapwarned)) continue;
        warnmodified(c, requester);
    }
    if(tallies.length() < 2) return;
    for(int i = 0; i < tallies.length(); i++)
    {
        if(!i && tallies[0].count != tallies[1].count) continue;
        for(serverclient *c : joinedclients)
        {
            if(!playing(c) || !c->clientmap[0] || c->mapcrc != tallies[i].crc || (!requester && c->mapwarned)) continue;
            warnmodified(c, requester);
        }
    }
}

const growarray<mapentity> &serverentities() { return servermapents; }

void loaditemspawns()
{
    serverstate &s = servstate;
    s.mapcrc = 0;
    servermapents.shrink(0);
    clearserveritems();
    s.itemsunknown = true;
    int mode = s.mode;
    if(m_edit(mode)) return;
    uint crc = 0;
    if(!s.mapname[0] || !readmapents(s.mapname, servermapents, &crc))
    {
        servermapents.shrink(0);
        return;
    }
    s.mapcrc = int(crc);
    bool multiplayer = validmode(mode) && !modehas(mode, M_LOCALONLY);
    for(int i = 0; i < servermapents.length() && i <= 9999; i++)
    {
        int type = servermapents[i].type;
        if(m_noitems(mode) || type < I_SHELLS || type > I_QUAD) continue;
        if(m_noammo(mode) && type <= I_CARTRIDGES) continue;
        while(s.items.length() <= i) s.items.add(serveritem());
        serveritem &item = s.items[i];
        item.type = type;
        // Classic single player is local only: its rules come first, or
        // its quad damage would be there from the start.
        if(m_classicsp(mode) && (type == I_BOOST || type == I_QUAD)) item.respawn = INT_MAX;
        else if(!multiplayer || m_classicsp(mode)) item.spawned = true;
        else if(type >= I_BOOST) item.respawn = itemrespawntime(type);
        else item.spawned = true;
    }
    s.itemsunknown = false;
}

void clearservermap()
{
    serverstate &s = servstate;
    s.mapname[0] = '\0';
    s.mapcrc = 0;
    servermapents.shrink(0);
    clearserveritems();
    s.itemsunknown = false;
}

const growarray<mapentity> &servermapentities() { return servermapents; }
