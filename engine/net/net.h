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

// The local server's host loop and its options as the rest of the engine sees them.

// Takes the server options -c -i -j -m -u; false for other letters.
bool parseserveroption(const char *arg);
// Runs "server-init.cfg"; with listen sets up a server; with dedicated also
// runs the server loop until the process is told to stop (then exits with 0).
void startserver(bool listen, bool dedicated);
// Advances the whole-seconds counter from elapsedmillis.
void updateseconds();
// One slice of the local server; the client passes 0, 0.
void runserverframe(int dedicated, int timeout);
// Disconnects the local client slots.
void droplocalclients(bool cleanup);
// Destroys the server host and its sockets (shutdown).
void closeserversockets();
// Whether the local server has a local client.
bool anylocalclients();
// Whole seconds of the server's clock.
extern int totalsecs;
extern int maxclients, serverport, serveruprate, updatemaster;
extern char *serverip, *mastername;
