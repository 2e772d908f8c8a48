// Whether the player may look around.
#include "game/protocol/protocol.h"
#include "game/client/client.h"

bool lookallowed()
{
    if(player1 && player1->state == CS_EDITING) return true;
    return !(sessionremote && clientpaused());
}
