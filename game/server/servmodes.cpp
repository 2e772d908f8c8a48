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

servmode *servmodefor(int mode)
{
    if(!validmode(mode)) return nullptr;
    if(m_capture(mode)) return &captureobject;
    if(m_ctf(mode)) return &ctfobject;
    if(m_collect(mode)) return &collectobject;
    return nullptr;
}

void selectservmode() { servstate.servmodeobject = servmodefor(servstate.mode); }
