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

// Reads one text into dst of size bytes. False when the text does not end
// within the buffer (the packet is bad); running out of packet sets the
// overread flag as any read past the end does.
bool readtext(databuffer &p, char *dst, int size);
// Disconnects the sender; the packet ends here.
int refuse(int sender, int reason);
// Whether a record's messages must be kept for the others: always, except
// for a local client while nobody remote listens and no demo records.
bool relayneeded(serverclient *c);
// Appends the current message's bytes, as received, to c's message buffer.
void relaymessage(parsecontext &ctx, serverclient *c);
// Whether a hit record of a blast of that gun (7 ints) names a living
// target of its life within the blast radius, not named by the nearlier
// records before it.
bool blasthitvalid(int gun, const int *hit, const int *earlier, int nearlier);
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
// The item messages (items.cpp): a claim, and the item list a client reports.
int handleitemclaim(parsecontext &ctx);
int handleitemstates(parsecontext &ctx);
