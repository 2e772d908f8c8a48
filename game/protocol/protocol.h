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
// Asks for the map in the mode chosen by the mode command (the -l option).
void requestmap(const char *name);
// ms times the game speed percentage (the caller divides by 100).
int clientspeedscale(int ms);
// Whether the client-side game is paused.
bool clientpaused();
