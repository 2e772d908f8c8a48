// The game's sounds by number, and the sounds of events the other players
// hear through the server.
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/platform/platform.h"

growarray<soundreport> soundreports;

enum { MAXSOUNDREPORTS = 64 };

void playgamesound(int n, const vec3 *loc, int expire)
{
    if(soundreports.length() >= MAXSOUNDREPORTS) soundreports.remove(0);
    soundreports.add({ n, loc != nullptr, loc ? *loc : vec3(0, 0, 0) });
    startsound(n, loc, -1, 0, 0, 0, -1, 0, expire);
}

void announcesound(int n, dynent *d)
{
    if(!d || d == player1)
    {
        queuemessage(msg::soundcue, "ci", player1, n);
        playgamesound(n);
    }
    else if(d->type == ENT_PLAYER && static_cast<playerent *>(d)->botstate)
    {
        queuemessage(msg::soundcue, "ci", d, n);
        playgamesound(n, &d->position);
    }
    else playgamesound(n, &d->position);
}
