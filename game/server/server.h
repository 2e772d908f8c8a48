// The game server as the engine sees it: the game's options and identity.
#pragma once

#include "foundation/tools.h"

// Offers each argument to the game's parsers; reports what none takes.
void parsegameargs(growarray<const char *> &args);
// The game's identity ("fps"), naming its configuration script.
const char *gameidstring();
