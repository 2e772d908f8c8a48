// Networking: the client's connection to a server, the server's network host
// with its table of client slots and the functions every server part sends
// with, the datagram sockets that answer server-info queries, the link to
// the master server, the threads that look up host names and make TCP
// connects, and the server browser.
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
    // Connections from one address that have not joined yet: a household
    // that connects at once joins.
    MAXCONNECTINGPERADDRESS = 4,
    // Peers above maxclients for callers that have not joined: one
    // address's and one more, so that one address leaves room for
    // maxclients players.
    RESERVEDPEERS = MAXCONNECTINGPERADDRESS + 1,
    // Callers in their handshake (connected to ENet, not yet acknowledged):
    // at most this many of all addresses together, the oldest that has not
    // answered giving its place to a new one; the host has that many peers
    // more for them (ENet's hosts hold fewer than 4,096 peers). ENet sends
    // the verify at the connect and again after 0.5 and 1.5 s; the server
    // lets a caller that has not answered go after HANDSHAKETIMEOUT ms of
    // its own clock, before the third resend would be due, and ENet's
    // longest wait for it is HANDSHAKEGIVEUP.
    MAXHANDSHAKES = 3072,
    HANDSHAKETIMEOUT = 3400,
    HANDSHAKEGIVEUP = 3500,
    MAXSERVERPEERS = 128,       // client numbers from 128 up belong to bots
    INFOBUFLEN = 5000,          // the largest query or reply datagram
    // What the info sockets send one address beyond what it sent them, in
    // bytes with the datagrams' UDP and IP headers: a burst, then a rate.
    INFOREPLYBURST = 16384,
    INFOREPLYRATE = 2048,
    MAXQUERYADDRESSES = 1024,   // addresses whose replies are counted at once
    // What the replies to all addresses together send beyond this many
    // times their queries' bytes (headers counted on both sides): a
    // burst, then a rate.
    INFOREPLYFACTOR = 3,
    INFOPOOLBURST = 40960,
    INFOPOOLRATE = 512,
    // Datagrams the two info sockets read in one server slice at most.
    INFOQUERIESPERSLICE = 128,
    HOSTNAMELEN = 260
};

// Reasons sent as the data of a disconnect; both ends show their texts.
enum
{
    DISC_NONE = 0, DISC_EOP, DISC_LOCAL, DISC_KICK, DISC_MSGERR, DISC_IPBAN, DISC_PRIVATE,
    DISC_MAXCLIENTS, DISC_TIMEOUT, DISC_OVERFLOW, DISC_PASSWORD, DISC_ADDRESSBUSY, DISC_EDITPACE, DISC_NUM
};
// The text of reasons 1..12 ("server FULL"); null for any other code.
const char *disconnectreasontext(int reason);

// --- Client connection (client.cpp) -----------------------------------------
// Connects to name:port (port 0 or less: the default), or without a name by
// LAN broadcast; an attempt in progress is abandoned first.
void openconnection(const char *name, int port, const char *password);
// A server address as a player types it: "HOST", "HOST:PORT" or "HOST PORT",
// blanks around it ignored. Fills host (hostlen bytes with its end) and port
// (-1 when the text gives none); false for anything else: no host before a
// port, a port that is not 0..65535 in digits, or more after it.
bool splitserveraddress(const char *text, char *host, size_t hostlen, int &port);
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
// Services it so when it was last serviced NETBUSYSERVICEMS ago or more: a
// long stretch of received messages (a burst of others' edits, each run at
// once) calls it between messages, so that the link's acknowledgements go on
// while the frame waits. The server drops a peer that leaves its reliable
// packets unacknowledged for seconds.
enum { NETBUSYSERVICEMS = 100 };
void netkeepbusyalive();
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
// The remote slots of peers at the address (network order) whose clients have not joined.
int connectingfrom(uint address);
bool anylocalclients();
// The server host's MTU, or -1 without one.
int servermtu();

// --- Callers in their handshake (handshakes.cpp) ----------------------------
// The peers a server host for that many clients has: theirs, the reserved
// ones and those for handshakes.
int serverpeercount(int clients);
// A server host bound to the address for that many clients, whose
// connect datagrams are screened: one that finds MAXHANDSHAKES callers in
// their handshake takes the place of the oldest that has not answered, and
// is dropped unread when all have answered. Null when it cannot be made.
ENetHost *createserverhost(const ENetAddress &address, int clients, enet_uint32 uprate);
// Whether the peer is in its handshake: ENet holds it for a caller that
// has not acknowledged the server's verify yet.
bool inhandshake(const ENetPeer *peer);
// The caller of the peer finished its handshake: ENet's own time-outs hold
// for it again.
void handshakeanswered(ENetPeer *peer);
// Resets (silently) each peer of the host whose handshake has lasted
// HANDSHAKETIMEOUT ms of serverelapsedmillis; called every server slice.
// Looks only at the callers whose time is up.
void expirehandshakes(ENetHost *host);
// The callers in their handshake the server host counts, the one whose
// connect was read last included (tests).
int handshakecount();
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
// Advances the whole-seconds counter from serverelapsedmillis.
void updateseconds();
// One slice of the server; the client's main loop passes 0, 0.
void runserverframe(int dedicated, int wait);
// Sends the game's buffered updates and flushes the host: when their
// cadence is due, or (force) now, with whatever was queued besides.
void flushserverpackets(bool force);
// Destroys the server host and its sockets (shutdown).
void closeserversockets();
// Whole seconds of the server's clock.
extern int totalsecs;
extern int maxclients, serverport, serveruprate, updatemaster, masterport;
extern char *serverip, *mastername;
extern ENetHost *serverhost;
// Where the server host is bound; its host (0: any) is also the local
// address of the master link.
extern ENetAddress serverbindaddress;
// The dedicated server's clocks (serverelapsedmillis, servergamemillis and
// framemillis) from the millisecond clock below, in unsigned steps so that
// they go on when that clock passes 2^31.
void advanceserverclocks();
// The network library's millisecond clock (tests replace it).
extern enet_uint32 (*serverclockticks)();

// --- Server info sockets (serverinfo.cpp) ------------------------------------
// Opens the info socket on the game port + 1 and the LAN socket; false when
// the info socket cannot be bound.
bool openinfosockets(const ENetAddress &address);
void closeinfosockets();
// Answers the queries waiting on both sockets, up to
// INFOQUERIESPERSLICE; never waits.
void pollserversockets();
// Answers one query (the request, and the reply with the request already in it).
void answerinfoquery(databuffer &request, databuffer &reply);
// Sends the reply to the address of the last query, when that address
// may still be sent its bytes (INFOREPLYBURST, INFOREPLYRATE) and the
// whole server what goes beyond INFOREPLYFACTOR times the query's
// (INFOPOOLBURST, INFOPOOLRATE); a datagram that may not is dropped, and
// so is the rest of that query's reply.
void sendinforeply(databuffer &reply);
// The bytes the next datagram of the reply being written may hold, the
// echoed query in them, and still be sent within INFOREPLYFACTOR times
// the query's bytes, headers counted on both sides: beyond that the whole
// server's budget pays. INFOBUFLEN when the reply is not counted.
int inforeplyroom();
// The addresses whose replies are counted now, and what the whole
// server's budget holds (tests).
int queryaddresscount();
long long replypoolleft();
// The info port of a game port, and back.
int infoportfor(int port);
int defaultserverport(int infoport);

// --- Master-server link (masterlink.cpp) -------------------------------------
// One text line per command, each ending in a line feed. The server keeps
// one link open for registration ("regserv") and the game's authentication
// lines; the browser fetches the list ("list") on a short connection of its
// own. The link reads at most MAXMASTERINPUT bytes that hold no line feed,
// and a list at most MAXMASTERLIST bytes.
enum { MAXMASTERINPUT = 64 * 1024, MAXMASTERLIST = 4 * 1024 * 1024, MASTERUPDATEINTERVAL = 60 * 60 * 1000 };

// Queues a line for the master server, connecting first when the link is
// closed; false, with nothing queued, when no connection can be made.
bool queuemasterrequest(const char *line);
// The line formatted into 260 characters, then queuemasterrequest.
bool queuemasterrequestf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// A new connection to mastername:masterport (resolved and connected behind
// the progress screen); ENET_SOCKET_NULL without a master or on failure.
ENetSocket connectmasterserver();
// Queues "regserv" when a master is named and updatemaster is on; either
// way the registration time becomes now.
void registerwithmaster();
// Registers when that is due: never yet, after the link closed, or hourly.
void updatemasterserver();
// Sends what the socket takes of the queued output now.
void flushmasteroutput();
// Reads what arrived on the link and handles every complete line.
void readmasterinput();
// Takes bytes from the master: every complete line is handled; more than
// MAXMASTERINPUT bytes left without a line feed close the link.
void takemasterinput(const uchar *data, int len);
// Splits the unhandled input at line feeds and handles each whole line.
void handlemasterreplies();
// Closes the link, forgets the master's address and registers again soon.
void closemasterlink();
// The link's socket, or ENET_SOCKET_NULL while it is closed.
ENetSocket mastersocket();
// The master's answer to "list" on a connection of its own, zero-terminated
// when not empty; empty when the master cannot be reached or said nothing.
void fetchmasterlist(bytevector &reply);
// When the server last registered (serverelapsedmillis, 0: never or the link closed).
extern long long lastupdatemaster;

// --- Resolver and connect threads (resolver.cpp) -------------------------------
// The blocking calls the threads make and what the main thread's waits for
// them read; tests replace them.
struct netwaitcalls
{
    // The host's IPv4 address (network order) of a name; 0 or -1 (failure).
    int (*lookup)(const char *name, enet_uint32 &host);
    // Connects a blocking TCP socket; 0 or -1.
    int (*connect)(ENetSocket s, const ENetAddress &address);
    uint (*ticks)();                                   // milliseconds of the waits
    bool (*escape)();                                  // Escape was pressed
    void (*progress)(float fraction, const char *text); // the progress screen
};
extern netwaitcalls netwaits;

// The two resolver threads, made once on the first lookup.
void startresolvers();
// Queues the text for a lookup; it must stay valid until its result was
// taken or clearresolvers gave it up.
void queueresolve(const char *name);
// A finished lookup (the requester's pointer, host 0 when it failed), or a
// lookup given up after 3 s (host 0); false when there is none.
bool pollresolved(const char *&name, enet_uint32 &host);
// Forgets queued names and results and gives up every lookup in progress.
void clearresolvers();
// Looks the name up behind the progress screen, waiting at most 3 s and
// stopping on Escape; false when no address was found.
bool resolvewait(const char *name, enet_uint32 &host);
// Connects the socket to the address behind the progress screen, waiting at
// most 20 s and stopping on Escape: 0, or -1 with the socket closed (now, or
// by its thread once an abandoned connect returns).
int timedconnect(ENetSocket s, const char *name, const ENetAddress &address);
// Abandoned threads not joined yet; reapnetthreads joins the finished ones.
int straynetthreads();
void reapnetthreads();

// --- Server browser (serverbrowser.cpp) ----------------------------------------
enum { UNKNOWNPING = 2147483647, MAXSERVERATTRIBUTES = 16 };

// One listed server; owned by the list.
struct serverentry
{
    char name[HOSTNAMELEN];
    char map[HOSTNAMELEN] = "", description[HOSTNAMELEN] = "";
    int port = DEFAULTSERVERPORT;
    int players = 0;
    int resolved = 0;             // 0 not yet, 1 queued at the resolvers, 2 done
    int ping = UNKNOWNPING;
    int lastping = -1;            // elapsedmillis of the oldest unanswered ping
    int nextsample = 0;
    int samples[3] = { UNKNOWNPING, UNKNOWNPING, UNKNOWNPING };
    growarray<int> attributes;
    ENetAddress address = { ENET_HOST_ANY, 0 }; // the info port
    bool keep = false;
    char *password = nullptr;

    ~serverentry() { delete[] password; }
};

// The list, in its shown order.
extern ownedarray<serverentry> servers;
// Where the LAN search's ping goes (the broadcast address and LANQUERYPORT;
// tests use 127.0.0.1).
extern enet_uint32 lanpinghost;
extern int lanpingport;
extern int searchlan, servpingrate, servpingdecay, maxservpings, autosortservers, autoupdateservers;

// Appends an entry for name:port, or without a name the numeric text of
// host; null when no name can be made.
serverentry *newserverentry(const char *name, int port, enet_uint32 host);
// Adds name:port unless it is listed (then only the password and keep are
// updated).
void addserverentry(const char *name, int port, const char *password, bool keep);
// Empties the list, keeping kept entries unless full.
void clearservers(bool full);
// The browser's upkeep: lookups, replies, the ping rounds and the sort.
void refreshservers();
void sendpings();
void receivepings();
// Whether a sorts before b.
bool compareservers(const serverentry *a, const serverentry *b);
void sortservers();
// The entry the server menu chose, until connectselected joins it; null
// when none.
extern serverentry *chosenserver;
// The master's list read as addserver lines; nothing in it is run.
void addserversfromlist(const char *list);
// Fetches the master's list and adds its servers.
void updatefrommaster();
// Writes the list ("servers.cfg") for the next start.
void writeserverscfg();
// The browser's socket closed and every entry removed (tests).
void resetserverbrowser();
