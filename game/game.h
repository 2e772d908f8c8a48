// The game client core as the engine sees it: the names of the game's
// configuration files and the local player's state.
#pragma once

// Names of the game's configuration files.
const char *userconfigpath();      // "config.cfg", the saved configuration
const char *restorepointpath();    // "restore.cfg", written after the defaults ran
const char *defaultspath();        // "data/defaults.cfg"
const char *startupscriptpath();   // "autoexec.cfg"
const char *serverlistpath();      // "servers.cfg"

// Whether the local player is a spectator (chooses the spectator bindings).
bool localplayerspectating();
