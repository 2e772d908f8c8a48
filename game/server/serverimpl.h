// What the server's message handlers share with the parser that calls them.
#pragma once

#include "game/server/server.h"
#include "foundation/wire.h"

enum { MAXTEAMLEN = 4, MAXCHATLEN = 259, AUTHTEXTLEN = 260 };

// Outcome of one message: go on, stop the packet (the sender may be gone),
// or not a type this handler family knows.
enum { PARSE_OK = 0, PARSE_STOP, PARSE_UNHANDLED };

// The packet being parsed and whose messages it carries.
struct parsecontext
{
    int sender;
    serverclient *client;   // the sender's record; null for a number without one
    serverclient *source;   // whose messages these are; null while a bot source names another's bot
    databuffer &p;
    int start;              // where the current message's type begins
};

// Reads one text up to its end, keeping its first size - 1 characters in
// dst; running out of packet before the end sets the overread flag as any
// read past the end does.
void readtext(databuffer &p, char *dst, int size);
// Disconnects the sender; the packet ends here.
int refuse(int sender, int reason);
// Whether a record's messages must be kept for the others: always, except
// for a local client while nobody remote listens and no demo records.
bool relayneeded(serverclient *c);
// Appends the current message's bytes, as received, to c's message buffer.
void relaymessage(parsecontext &ctx, serverclient *c);
// The handling of a message without its own: read by its size and passed on
// as it came, except a spectator's own; a type without a fixed size costs
// the connection, its end being unknown.
int relayfixedmessage(parsecontext &ctx, int type);
// A chat line: printable and spaces, at most 259 characters, every line
// break or tab a space, so one message is one line wherever it is shown.
void filterchat(char *dst, const char *src);

// The player messages (playermessages.cpp): joining, moving, talking,
// spawning, guns, teleporters and jump pads, spectating, names, models and
// teams. PARSE_UNHANDLED for any other type.
int parseplayermessage(parsecontext &ctx, int type);
// joinrequest of a client that has not joined.
int handlejoinrequest(int sender, serverclient *c, databuffer &p);
// The map reports of clients (mapmessages.cpp): map checksums and item
// lists. PARSE_UNHANDLED for any other type.
int parsemapmessage(parsecontext &ctx, int type);
// What the edit handlers charge an edit of c (mapmessages.cpp): the coop
// world's count, coopeditcount; tests swap in counts of their own.
extern long long (*servereditcount)(serverclient *c, const editop &e);
// Drops the client's hold on its clipboard packet, and the notice of its
// map download (mapmessages.cpp).
void releaseclipboard(serverclient *c);
void forgetmappacket(serverclient *c);

// The messages of masters and administrators (adminmessages.cpp): master
// mode, kicks and bans, privilege claims, demos, authentication, pause,
// game speed and bots. PARSE_UNHANDLED for any other type.
int parseadminmessage(parsecontext &ctx, int type);
// The capture modes' base list and ammunition requests (capture.cpp);
// PARSE_UNHANDLED for any other type.
int parsecapturemessage(parsecontext &ctx, int type);
// authanswer: the domain, the request id and the answer, checked for c
// (auth.cpp); PARSE_STOP when the sender was dropped.
int handleauthanswer(int sender, serverclient *c, databuffer &p);

// The flag messages (ctf.cpp): taking, dropping and the flag list; read
// and without effect outside the flag modes. PARSE_UNHANDLED for any other type.
int parseflagmessage(parsecontext &ctx, int type);
// The skull messages (collect.cpp): pickups, deliveries and thefts, and the
// base list; read and without effect outside the collect modes.
// PARSE_UNHANDLED for any other type.
int parseskullmessage(parsecontext &ctx, int type);

// The item list a client reports (items.cpp).
int handleitemstates(parsecontext &ctx);

// One hit a client reports: whom, in which of its lives, how far (world
// units), with how many rays, and the direction it pushes.
struct hitinfo
{
    int target = -1, lifesequence = 0, rays = 0;
    float dist = 0;
    float dir[3] = { 0, 0, 0 };
};

// Something a client did, queued until the game clock reaches it.
struct gameevent
{
    virtual ~gameevent() {}
    // Applies the event when it is due at now; false leaves it (and the
    // rest of the queue) waiting.
    virtual bool runifdue(serverclient *c, servertime now)
    {
        apply(c);
        return true;
    }
    virtual void apply(serverclient *c) {}
    // Whether it stays queued when the client's events are dropped.
    virtual bool outlivesclear() const { return false; }
};

// An event at a time of the game clock; one older than the last applied is
// used up without effect.
struct timedevent : gameevent
{
    servertime millis = 0;
    bool runifdue(serverclient *c, servertime now) override;
};

struct shotevent : timedevent
{
    int id = 0, gun = 0;
    float from[3] = { 0, 0, 0 }, to[3] = { 0, 0, 0 };
    growarray<hitinfo> hits;
    void apply(serverclient *c) override;
};

// A rocket or grenade of the client burst.
struct explodeevent : timedevent
{
    int id = 0, gun = 0;
    growarray<hitinfo> hits;
    void apply(serverclient *c) override;
    bool outlivesclear() const override { return true; }
};

struct suicideevent : gameevent
{
    void apply(serverclient *c) override;
};

struct pickupevent : gameevent
{
    int ent = -1;
    void apply(serverclient *c) override;
};

// The messages that queue events (events.cpp).
int handleshot(parsecontext &ctx);
int handleexplosion(parsecontext &ctx);
int handleselfkill(parsecontext &ctx);
int handleitemclaim(parsecontext &ctx);
