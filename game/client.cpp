// The game client's protocol side. Until the game client exists there is no
// edit mode and no multiplayer game: only the script's own veto remains.
#include "game/client.h"
#include "engine/script.h"

bool checkedittoggle()
{
    if(findident("allowedittoggle")) return evalint("allowedittoggle") != 0;
    return true;
}

void sendmapvar(identifier *id) {}
