// Game server: the least that start-up needs until the game server lands.
// Its option parser takes nothing yet, so every argument is reported.
#include "game/server/server.h"
#include "engine/script/script.h"

void parsegameargs(growarray<const char *> &args)
{
    for(const char *arg : args) consoleprint(CON_ERROR, "unknown command-line option: %s", arg);
}

const char *gameidstring() { return "fps"; }
