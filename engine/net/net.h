// Networking: the client's connection to a server, the server's network host
// with its table of client slots and the functions every server part sends
// with, and the datagram sockets that answer server-info queries.
//
// Every game runs through the game server: without a network host the local
// player holds a local slot and packets pass by function call both ways.
#pragma once

#include "foundation/tools.h"

#include <enet/enet.h>

struct stream;
struct databuffer;
struct serverclient;

enum
{
    DEFAULTSERVERPORT = 28785,  // the game port; the info port is one above it
    LANQUERYPORT = 28784,       // where LAN searches are answered
    DEFAULTMASTERPORT = 28787,
    RESERVEDPEERS = 3,          // peers kept above maxclients so a full server can still say why
    MAXSERVERPEERS = 128,       // client numbers from 128 up belong to bots
    INFOBUFLEN = 5000,          // the largest query or reply datagram
    HOSTNAMELEN = 260
};

// Reasons sent as the data of a disconnect; both ends show their texts.
enum
{
    DISC_NONE = 0, DISC_EOP, DISC_LOCAL, DISC_KICK, DISC_MSGERR, DISC_IPBAN, DISC_PRIVATE,
    DISC_MAXCLIENTS, DISC_TIMEOUT, DISC_OVERFLOW, DISC_PASSWORD, DISC_NUM
};
// The text of reasons 1..10 ("server FULL"); null for any other code.
const char *disconnectreasontext(int reason);

// --- Client connection (client.cpp) -----------------------------------------
// Connects to name:port (port 0 or less: the default), or without a name by
// LAN broadcast; an attempt in progress is abandoned first.
void openconnection(const char *name, int port, const char *password);
// Services the client host once per frame: retries, events, packets.
void pollconnection();
// Sends a packet to the server, or to the local server as the local client.
// Takes the packet: returns it while a peer still holds it, else destroys it
// and returns null.
ENetPacket *sendtoserver(ENetPacket *packet, int channel);
// Pushes queued packets out now.
void flushtoserver();
// Services the client host once without waiting (progress screens).
void netkeepalive();
// Drops the server connection; async waits for the server's acknowledgement,
// cleanup resets the session fully.
void closeconnection(bool async, bool cleanup);
// Aborts a pending connection attempt.
void cancelconnect();
// Reports a malformed message from the server, and disconnects when asked.
void illegalmessage(const char *text, bool disconnect);
// Connected; or, when asked, connecting; or, when asked, a local client on the local server.
bool isonline(bool attempt, bool local);
// True when connected to a remote server or the local server has remote
// clients; with complain prints "operation not available in multiplayer".
bool blockinmultiplayer(bool complain);
// The server's address while connected, else null.
const ENetAddress *connectedaddress();
// Writes the server list ("servers.cfg").
void writeserverscfg();

// --- Server host and client slots (server.cpp, slots.cpp) ------------------
enum { SLOT_FREE = 0, SLOT_LOCAL, SLOT_REMOTE };

// One client of the server. Slots are never removed or reordered: the slot's
// index is the client number, and a freed slot is the first taken again.
struct clientslot
{
    int type = SLOT_FREE;
    int number = 0;
    ENetPeer *peer = nullptr;       // remote slots; its data points back here
    char hostname[HOSTNAMELEN] = "";
    serverclient *info = nullptr;   // the game server's record, owned by the slot
};

// Takes the lowest free slot or appends one; null when every number below
// the first bot number is in use.
clientslot *addclientslot(int type);
void freeclientslot(clientslot *slot);
// The game record of a slot in use, else null.
serverclient *clientgameinfo(int cn);
// A remote slot's IPv4 address in network order; 0 otherwise.
uint clientaddress(int cn);
ENetPeer *clientpeer(int cn);
int clientslotcount();
// The first local slot's number, or -1.
int localclientnumber();
bool anyremoteclients();
int remoteclientcount();
bool anylocalclients();
// The server host's MTU, or -1 without one.
int servermtu();
// Whether the dedicated loop runs.
bool isdedicated();

// Delivers a packet to slot cn, or with cn < 0 to every client that receives
// broadcasts except exclude (and to the demo being recorded).
void sendtoclients(int cn, int channel, ENetPacket *packet, int exclude = -1);
// Builds and sends one packet from the format letters (leading r: reliable;
// i, i<d>: ints; f, f<d>: floats; s: text; v: count and int array; m: length
// and raw bytes; x: the client a broadcast leaves out). Returns the packet
// while a peer still holds it, else null.
ENetPacket *sendformatted(int cn, int channel, const char *format, ...);
// A header from the format letters (l: the file's size; s; i, i<d>) and the
// whole file, reliably; cn < 0 sends to the server. Files of 1 byte to 16 MiB.
ENetPacket *sendfilepacket(int cn, int channel, stream *file, const char *format, ...);

// Queues a line for the master server; false, with nothing queued, when no
// master connection can be made. The master link is not built: nothing is
// ever connected, so every request is refused.
bool queuemasterrequest(const char *line);
// The line formatted into 260 characters, then queuemasterrequest.
bool queuemasterrequestf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Disconnects a remote client with the reason, tells the game, frees the
// slot and announces why; local and free slots are left alone.
void dropclient(int cn, int reason);
void dropremoteclients(int reason);
// Ends the local player's game on this server.
void droplocalclients(bool cleanup);
// Makes the local player's slot and greets it.
void addlocalclient();
// Hands a received packet to the game server as client cn's; a packet read
// past its end drops the client with "end of packet".
void processclientpacket(ENetPacket *packet, int cn, int channel);

// Takes the server options -c -i -j -m -u; false for other letters.
bool parseserveroption(const char *arg);
// Runs "server-init.cfg"; with listen sets up the server host; with
// dedicated also runs the server loop until the process is told to stop
// (then exits with 0).
void startserver(bool listen, bool dedicated);
// Binds the server host and the info sockets; false (fatal when dedicated) on failure.
bool setupserverhost(bool dedicated);
// Advances the whole-seconds counter from elapsedmillis.
void updateseconds();
// One slice of the server; the client's main loop passes 0, 0.
void runserverframe(int dedicated, int wait);
// Sends the game's buffered updates now and flushes the host.
void flushserverpackets(bool force);
// Destroys the server host and its sockets (shutdown).
void closeserversockets();
// Whole seconds of the server's clock.
extern int totalsecs;
extern int maxclients, serverport, serveruprate, updatemaster, masterport;
extern char *serverip, *mastername;
extern ENetHost *serverhost;

// --- Server info sockets (serverinfo.cpp) ------------------------------------
// Opens the info socket on the game port + 1 and the LAN socket; false when
// the info socket cannot be bound.
bool openinfosockets(const ENetAddress &address);
void closeinfosockets();
// Answers pending queries on both sockets; never waits.
void pollserversockets();
// Answers one query (the request, and the reply with the request already in it).
void answerinfoquery(databuffer &request, databuffer &reply);
// Sends the reply to the address of the last query.
void sendinforeply(databuffer &reply);
// The info port of a game port, and back.
int infoportfor(int port);
int defaultserverport(int infoport);
