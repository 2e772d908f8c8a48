// Maps and map variables from the client's side: asking for a map (a ballot
// on a remote server, the local server's map at once), a new map in coop
// edit, and the map variables an editor sets, sent and announced.
#include "game/protocol/protocol.h"
#include "engine/net/net.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "engine/editor/editor.h"
#include "game/client/client.h"
#include "game/server/server.h"
#include "foundation/tools.h"

// The scale a new map would announce is kept for the curious (tests).
int lastsentnewmap = -2;

// A remote server hears a ballot; the local server changes its map at once,
// and a player who is not connected yet joins it.
void requestmapmode(const char *name, int mode)
{
    if(sessionremote)
    {
        createlocalplayer();
        if(player1->state == CS_SPECTATOR && !player1->privilege) return;
        queuemessage(msg::mapballot, "rsi", name, mode);
        return;
    }
    forcelocalmap(name, mode);
    if(!sessionconnected) addlocalclient();
}

// Without a chosen mode a remote server is asked for mode 0, the local one
// for coop edit.
void requestmap(const char *name)
{
    int mode = validmode(nextmode) ? nextmode : sessionremote ? 0 : 1;
    requestmapmode(name, mode);
}

void sendnewmap(int scale)
{
    lastsentnewmap = scale;
    queuemessage(msg::mapreset, "ri", scale);
}

void announcemapvar(const playerent *d, const identifier *id)
{
    const char *who = colouredname(d);
    switch(id->kind)
    {
        case ID_VAR:
        {
            int v = *id->intstore;
            if(v >= 0 && (id->flags & IDF_HEX) && id->maxint == 0xFFFFFF)
                consoleinfo("%s set map var \"%s\" to 0x%.6X (%d, %d, %d)", who, id->name, v, (v >> 16) & 0xFF,
                            (v >> 8) & 0xFF, v & 0xFF);
            else if(v >= 0 && (id->flags & IDF_HEX)) consoleinfo("%s set map var \"%s\" to 0x%X", who, id->name, v);
            else consoleinfo("%s set map var \"%s\" to %d", who, id->name, v);
            break;
        }
        case ID_FVAR: consoleinfo("%s set map var \"%s\" to %s", who, id->name, floattext(*id->floatstore)); break;
        case ID_SVAR: consoleinfo("%s set map var \"%s\" to \"%s\"", who, id->name, *id->strstore); break;
        default: break;
    }
}

bool mapvarallowed()
{
    // A map variable set while an edit of ours waits on the server would
    // land before it here and after it everywhere else.
    return checkedittoggle() && !editwaitrefuses();
}

void sendmapvar(identifier *id)
{
    if(!m_edit(currentmode)) return;
    switch(id->kind)
    {
        case ID_VAR: queuemessage(msg::mapvarset, "risi", 0, id->name, *id->intstore); break;
        case ID_FVAR: queuemessage(msg::mapvarset, "risf", 1, id->name, *id->floatstore); break;
        case ID_SVAR: queuemessage(msg::mapvarset, "riss", 2, id->name, *id->strstore); break;
        default: return;
    }
    createlocalplayer();
    announcemapvar(player1, id);
}
