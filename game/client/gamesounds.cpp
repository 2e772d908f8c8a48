// The game's sounds by number, and the sounds of events the other players
// hear through the server.
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/sound/sound.h"

growarray<soundreport> soundreports;

enum { MAXSOUNDREPORTS = 64 };

static void reportsound(int n, const vec3 *loc, bool looped, int radius)
{
    if(soundreports.length() >= MAXSOUNDREPORTS) soundreports.remove(0);
    soundreports.add({ n, loc != nullptr, loc ? *loc : vec3(0, 0, 0), looped, radius });
}

void playgamesound(int n, const vec3 *loc, int expire)
{
    reportsound(n, loc, false, 0);
    startsound(n, loc, -1, 0, 0, 0, -1, 0, expire);
}

int loopgamesound(int n, const vec3 *loc, int fade, int chan, int radius)
{
    // A loop kept from frame to frame is reported once, when it starts.
    if(fade >= 0) reportsound(n, loc, true, radius);
    return startsound(n, loc, -1, 0, -1, fade, chan, radius);
}

void announcesound(int n, dynent *d)
{
    if(!d || d == player1)
    {
        queuemessage(msg::soundcue, "ci", player1, n);
        playgamesound(n);
    }
    else if(d->type == ENT_PLAYER && static_cast<playerent *>(d)->botbrain)
    {
        queuemessage(msg::soundcue, "ci", d, n);
        playgamesound(n, &d->position);
    }
    else playgamesound(n, &d->position);
}
