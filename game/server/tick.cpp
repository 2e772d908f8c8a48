// The server tick and the flush of the clients' buffers. The game clock
// runs while somebody has joined, and clients that never join are let go.
// Relaying buffered messages comes with the world-state flush; until then a
// flush only restarts every client's flood count.
#include "game/server/server.h"
#include "game/protocol/protocol.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"

enum { JOINTIMEOUT = 15000, FLUSHINTERVAL = 33 };

static int lastflush = 0;

void servertick()
{
    serverstate &s = servstate;
    if(s.stepping && !s.paused)
    {
        s.servermillis += framemillis;
        if(framemillis > 0)
            for(serverclient *c : joinedclients)
                if(c->state.quadmillis) c->state.quadmillis = c->state.quadmillis > framemillis ? c->state.quadmillis - framemillis : 0;
    }
    // From the last so that a drop does not skip the next one.
    for(int i = connectingclients.length() - 1; i >= 0; i--)
    {
        serverclient *c = connectingclients[i];
        if(!c->local && elapsedmillis - c->connectmillis > JOINTIMEOUT) dropclient(c->number, DISC_TIMEOUT);
    }
    s.stepping = joinedclients.length() > 0;
}

bool flushclientbuffers(bool force)
{
    if(joinedclients.empty() || !anyremoteclients()) return false;
    int now = int(enet_time_get());
    if(now - lastflush <= FLUSHINTERVAL - 1 && !force) return false;
    for(serverclient *c : joinedclients)
    {
        c->messagecount = 0;
        c->position.clear();
        c->messages.clear();
    }
    servstate.reliableflush = false;
    lastflush += ((now - lastflush) / FLUSHINTERVAL) * FLUSHINTERVAL;
    return false;
}

void recordbroadcast(int channel, const void *data, int len) {}
