// The server's two query sockets: the info socket on the game port + 1,
// which server browsers ask directly, and the LAN socket on a fixed port,
// which hears LAN searches. Each query is answered at once from the info
// socket with a reply that begins with the query's own bytes; what follows
// is the game server's (see its info replies). The same poll reads the
// master link when it has input.
//
// A query needs no handshake, so its address may be forged to aim the
// replies elsewhere: what one address is sent is counted. Each reply
// datagram costs its bytes and its UDP and IP headers, less the query's
// own once (so a reply that only echoes costs nothing), from a budget of
// the address's that holds INFOREPLYBURST bytes and gains INFOREPLYRATE a
// second; a datagram beyond it is not sent, nor the rest of its reply.
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/wire.h"
#include "engine/gamehooks/gamehooks.h"

enum { DATAGRAMHEADERS = 28 };  // IPv4 and UDP

static ENetSocket infosocket = ENET_SOCKET_NULL, lansocket = ENET_SOCKET_NULL;
// Where the query being answered came from.
static ENetAddress queryaddress;

// What an address may still be sent. At most MAXQUERYADDRESSES are
// counted: those whose budget is full again are let go first, then the
// oldest.
static addressbudgets queryrecords = { {}, MAXQUERYADDRESSES };
// The record of the query being answered (null: replies are not counted),
// what its own bytes take off its first datagram's cost, and whether a
// datagram of its reply was dropped.
static addressbudget *answering = nullptr;
static long long querycredit = 0;
static bool replycut = false;

int queryaddresscount() { return queryrecords.records.length(); }

int infoportfor(int port) { return port < 0 ? DEFAULTSERVERPORT + 1 : port + 1; }
int defaultserverport(int infoport) { return infoport < 0 ? DEFAULTSERVERPORT : infoport - 1; }

static void closesocket(ENetSocket &s)
{
    if(s != ENET_SOCKET_NULL) enet_socket_destroy(s);
    s = ENET_SOCKET_NULL;
}

void closeinfosockets()
{
    closesocket(infosocket);
    closesocket(lansocket);
    queryrecords.records.shrink(0);
}

bool openinfosockets(const ENetAddress &address)
{
    ENetAddress infoaddress = address;
    infoaddress.port = enet_uint16(infoportfor(address.port));
    infosocket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if(infosocket == ENET_SOCKET_NULL || enet_socket_bind(infosocket, &infoaddress) < 0)
    {
        closesocket(infosocket);
        return false;
    }
    enet_socket_set_option(infosocket, ENET_SOCKOPT_NONBLOCK, 1);

    ENetAddress lanaddress = address;
    lanaddress.port = LANQUERYPORT;
    lansocket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if(lansocket == ENET_SOCKET_NULL || enet_socket_set_option(lansocket, ENET_SOCKOPT_REUSEADDR, 1) < 0 ||
       enet_socket_bind(lansocket, &lanaddress) < 0)
    {
        closesocket(lansocket);
        consoleprint(CON_WARN, "WARNING: could not create LAN server info socket");
    }
    else enet_socket_set_option(lansocket, ENET_SOCKOPT_NONBLOCK, 1);
    return true;
}

void sendinforeply(databuffer &reply)
{
    if(infosocket == ENET_SOCKET_NULL) return;
    if(answering)
    {
        long long cost = reply.length() + DATAGRAMHEADERS - querycredit;
        querycredit = 0;
        if(replycut || (cost > 0 && !spendbudget(answering->budget, cost, serverelapsedmillis)))
        {
            replycut = true;
            return;
        }
    }
    ENetBuffer buf;
    buf.data = reply.data;
    buf.dataLength = size_t(reply.length());
    enet_socket_send(infosocket, &queryaddress, &buf, 1);
}

void answerinfoquery(databuffer &request, databuffer &reply)
{
    serverinforeply(request, reply);
}

// Answers one datagram waiting on the socket; false on a receive error.
static bool answerone(ENetSocket s)
{
    uchar data[INFOBUFLEN];
    ENetBuffer buf;
    buf.data = data;
    buf.dataLength = sizeof(data);
    // ENet answers 0 both for an empty datagram and for none waiting; only a
    // datagram fills in its sender, whose port is never 0.
    queryaddress.host = ENET_HOST_ANY;
    queryaddress.port = 0;
    int len = enet_socket_receive(s, &queryaddress, &buf, 1);
    if(len < 0) return false;
    if(len == 0 && !queryaddress.port) return true;
    // An empty or malformed query reads as zeros: an empty one asks for the uptime.
    databuffer request(data, len), reply(data, sizeof(data));
    // The reply starts as a copy of the request: the same bytes, counted.
    reply.pos = len;
    answering = &addressbudgetfor(queryrecords, queryaddress.host, INFOREPLYBURST, INFOREPLYRATE, serverelapsedmillis);
    querycredit = len + DATAGRAMHEADERS;
    replycut = false;
    answerinfoquery(request, reply);
    answering = nullptr;
    return true;
}

void pollserversockets()
{
    ENetSocket master = mastersocket();
    ENetSocket sockets[3] = { infosocket, lansocket, master };
    ENetSocketSet readable;
    ENET_SOCKETSET_EMPTY(readable);
    ENetSocket maxsock = ENET_SOCKET_NULL;
    for(ENetSocket s : sockets)
    {
        if(s == ENET_SOCKET_NULL) continue;
        ENET_SOCKETSET_ADD(readable, s);
        if(maxsock == ENET_SOCKET_NULL || s > maxsock) maxsock = s;
    }
    if(maxsock == ENET_SOCKET_NULL || enet_socketset_select(maxsock, &readable, nullptr, 0) <= 0) return;
    if(infosocket != ENET_SOCKET_NULL && ENET_SOCKETSET_CHECK(readable, infosocket) && !answerone(infosocket)) return;
    if(lansocket != ENET_SOCKET_NULL && ENET_SOCKETSET_CHECK(readable, lansocket) && !answerone(lansocket)) return;
    if(master != ENET_SOCKET_NULL && ENET_SOCKETSET_CHECK(readable, master)) readmasterinput();
}
