// The game client's protocol side: what the engine asks of it.
#pragma once

struct identifier;
struct stream;

// Whether editing is allowed now (prints its own refusal).
bool checkedittoggle();
// Sends a changed map variable to the other players in coop edit mode.
void sendmapvar(identifier *id);
// Appends the game's lines to the saved configuration ("name" and the player's name).
void writegameconfig(stream *f);
// Shows the text as the player's chat line and sends it to the server.
void say(const char *text);
