// The game client's protocol side: what the engine asks of it.
#pragma once

struct identifier;

// Whether editing is allowed now (prints its own refusal).
bool checkedittoggle();
// Sends a changed map variable to the other players in coop edit mode.
void sendmapvar(identifier *id);
