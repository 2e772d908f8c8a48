// What the client's message readers share.
#pragma once

#include "game/protocol/protocol.h"
#include "game/client/client.h"
#include "foundation/wire.h"

// Every text a message carries is read into one buffer of this size; longer
// texts are cut.
enum { MESSAGETEXTLEN = 5000 };

// One call of the read loop: whose messages these are (cn -1 and no player:
// the server itself), the buffer, and what earlier messages of the same call
// decided (a map switch makes a following item list count; demo data marks
// the rest as replayed).
struct messagecontext
{
    int cn;
    playerent *d;
    databuffer &p;
    bool mapchanged, replayed;
};

// Outcome of one message: go on, end the packet, or a type this reader does not take.
enum { MESSAGE_OK = 0, MESSAGE_END, MESSAGE_UNKNOWN };

// The shared text buffer; the text read is cut to MESSAGETEXTLEN - 1 characters.
extern char messagetext[MESSAGETEXTLEN];
void readmessagetext(databuffer &p);

// Reads a player state block into d (a throw-away record when null); the
// resume form also carries state, frags, flags and quad time, and leaves
// the local player's own weapons alone.
void readplayerstate(playerent *d, databuffer &p, bool resume);

// The messages of fighting, spawning, items, edits, administration and the
// objective modes (gamemessages.cpp).
int readgamemessage(int type, messagecontext &ctx);
// The edits, entity updates, new maps, clipboards and map variables of the
// other editors (editreceive.cpp): held while a map asked for is on its way,
// run otherwise. runeditmessage runs one (held: one the hold kept, whose
// clipboard goes to ctx.d, the player it named when it came).
int readeditmessage(int type, messagecontext &ctx);
int runeditmessage(int type, messagecontext &ctx, bool held);
// The hold of edits while a map asked for is on its way (maphold.cpp): true
// when it kept the message (read to its end); the server's word that it
// sends no map (msg::editrefused of maprequest, ms as it says).
bool holdeditmessage(int type, messagecontext &ctx);
void refusemaphold(int ms);
// The capture modes' bases, tallies, refills and care (capturemessages.cpp).
int readcapturemessage(int type, messagecontext &ctx);

// Map and demo files on the file channel; each is taken only while a
// getmap or getdemo waits for one (the counts of those outstanding).
void readfiletransfer(databuffer &p);
extern int mapfileswanted, demofileswanted;
// Sends a written map file to the server; false, with the reason said, when
// it is empty, unreadable or larger than the server takes (4 MiB).
bool sendmapfile(stream *f);

// --- Authentication keys (authkeys.cpp) ------------------------------------------
// Logs in automatically: answers the server's demand for a key and offers
// the key for the server's domain with the join request.
extern int autoauth;
// The authkey command: removes the user's keys of the domain, then adds
// one when name and key are given.
void addauthkey(const char *name, const char *key, const char *domain);
void clearauthkeys();
// Asks the server to authenticate us with our key for the domain; false
// when we hold none.
bool requestauth(const char *domain);
// The server's challenge to a request: signed and answered when we asked
// with a key of that domain less than a minute of game time ago.
void answerauthchallenge(const char *domain, int id, const char *challenge);
// The server asks for a key of the domain.
void answerauthdemand(const char *domain);
// The auth domain and user name of the join request: our key for the
// server's domain when logging in automatically, else two empty texts.
void packjoinauth(outpacket &p);
