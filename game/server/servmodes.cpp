// The server's mode objects and the choice of the current one.
#include "game/server/server.h"

captureservmode captureobject;
ctfservmode ctfobject;
collectservmode collectobject;

int fragvalue(serverclient *victim, serverclient *actor)
{
    if(victim == actor) return -1;
    if(m_teammode(servstate.mode) && !strcmp(victim->team, actor->team)) return -1;
    return 1;
}

servmode *servmodefor(int flags)
{
    if(flags & M_CAPTURE) return &captureobject;
    if(flags & M_CTF) return &ctfobject;
    if(flags & M_COLLECT) return &collectobject;
    return nullptr;
}

// An invalid mode has no flags, and so no object.
void selectservmode() { servstate.servmodeobject = servmodefor(modeflagsof(servstate.mode)); }
