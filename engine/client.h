// The client's connection and the server list as the rest of the engine sees them.
#pragma once

// Aborts a pending connection attempt.
void cancelconnect();
// Drops the server connection (quit passes false, true: reset at once).
void closeconnection(bool async, bool cleanup);
// True when connected to a remote server or the local server has remote
// clients; with report prints "operation not available in multiplayer".
bool blockinmultiplayer(bool report);
// Connected; or, when asked, connecting; or, when asked, a local client on the local server.
bool isonline(bool attempt, bool local);
// Services the client network host once without waiting (progress screens).
void netkeepalive();
// Writes the server list ("servers.cfg").
void writeserverscfg();
