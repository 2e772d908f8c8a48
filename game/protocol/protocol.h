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

struct selinfo;
// Sends an edit operation on the selection to the other players (edit modes only).
void sendeditop(const selinfo &sel, int op, int arg1, int arg2, float arg3);
// Asks for the map in coop edit mode.
void requesteditmap(const char *name);
// Sends a new map of that scale (-1: the world was enlarged).
void sendnewmap(int scale);
// The scale of the last new map announced (-2 before any).
extern int lastsentnewmap;
