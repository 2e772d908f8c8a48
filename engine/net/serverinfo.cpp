// The server's two query sockets: the info socket on the game port + 1,
// which server browsers ask directly, and the LAN socket on a fixed port,
// which hears LAN searches. Each query is answered at once from the info
// socket with a reply that begins with the query's own bytes; what follows
// is the game server's (see its info replies). The same poll reads the
// master link when it has input.
//
// A query needs no handshake, so its address may be forged to aim the
// replies elsewhere: what is sent is counted twice. Each reply datagram
// costs its bytes and its UDP and IP headers. One address's budget, which
// holds INFOREPLYBURST bytes and gains INFOREPLYRATE a second, pays that
// less the query's own bytes once (so a reply that only echoes costs it
// nothing). The whole server's pays what goes beyond INFOREPLYFACTOR
// times the query's bytes, so that any number of addresses together get
// back little more than that factor of what they sent: it holds
// INFOPOOLBURST bytes and gains INFOPOOLRATE a second, enough for the
// player lists that a quiet server is asked for now and then. A reply
// within the factor never touches it and is sent however hard the server
// is asked: the game asks inforeplyroom for what that leaves a datagram,
// and cuts a browser's reply to fit it whatever the map and the
// description. The lower half of the whole server's budget is kept for
// the first datagrams of replies, so that a flood of player lists leaves
// room for a first datagram beyond the factor. A datagram that a budget
// cannot pay is not sent, nor the rest of its reply.
//
// Each server slice reads what waits on the two sockets, up to
// INFOQUERIESPERSLICE datagrams, so that a flood neither hides a browser's
// ping behind it in the socket's buffer (where the system drops what does
// not fit) nor holds the slice for long.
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
// What every address's replies together may send beyond their queries'
// own factor.
static ratebudget replypool;
// The record of the query being answered (null: replies are not counted),
// what its own bytes take off its first datagram's cost to the address,
// what its reply may still send without the whole server's budget, and
// whether a datagram of its reply was dropped.
static addressbudget *answering = nullptr;
static long long querycredit = 0, queryallowance = 0;
static bool replycut = false;

int inforeplyroom()
{
    if(!answering) return INFOBUFLEN;
    long long room = queryallowance - DATAGRAMHEADERS, most = INFOBUFLEN;
    return int(room < 0 ? 0 : room < most ? room : most);
}

int queryaddresscount() { return queryrecords.records.length(); }
long long replypoolleft() { return budgetleft(replypool, serverelapsedmillis); }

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
    initbudget(replypool, INFOPOOLBURST, INFOPOOLRATE, serverelapsedmillis);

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
        if(replycut) return;
        long long now = serverelapsedmillis, wire = reply.length() + DATAGRAMHEADERS;
        long long own = wire < queryallowance ? wire : queryallowance;
        long long addresscost = wire - querycredit, poolcost = wire - own;
        // Only a reply's first datagram may take the lower half of the
        // whole server's budget: a flood of player lists leaves that for
        // the first datagram of another reply beyond the factor, such as
        // the team scores of many teams.
        long long kept = querycredit > 0 ? 0 : INFOPOOLBURST / 2;
        // Both budgets pay, or neither: a datagram one refuses costs the other nothing.
        if((addresscost > 0 && budgetleft(answering->budget, now) < addresscost) ||
           (poolcost > 0 && budgetleft(replypool, now) - kept < poolcost))
        {
            replycut = true;
            return;
        }
        if(addresscost > 0) spendbudget(answering->budget, addresscost, now);
        if(poolcost > 0) spendbudget(replypool, poolcost, now);
        querycredit = 0;
        queryallowance -= own;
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

// Answers one datagram waiting on the socket: 1 when one was read (an
// unreadable one, such as one too long for the buffer, is dropped), 0 when
// none waits.
static int answerone(ENetSocket s)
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
    if(len < 0) return 1;
    if(len == 0 && !queryaddress.port) return 0;
    // An empty or malformed query reads as zeros: an empty one asks for the uptime.
    databuffer request(data, len), reply(data, sizeof(data));
    // The reply starts as a copy of the request: the same bytes, counted.
    reply.pos = len;
    answering = &addressbudgetfor(queryrecords, queryaddress.host, INFOREPLYBURST, INFOREPLYRATE, serverelapsedmillis);
    querycredit = len + DATAGRAMHEADERS;
    queryallowance = INFOREPLYFACTOR * querycredit;
    replycut = false;
    answerinfoquery(request, reply);
    answering = nullptr;
    return 1;
}

void pollserversockets()
{
    // The two sockets in turn, so that a flood on one leaves the other its share.
    ENetSocket sockets[2] = { infosocket, lansocket };
    bool waiting[2] = { infosocket != ENET_SOCKET_NULL, lansocket != ENET_SOCKET_NULL };
    for(int read = 0; read < INFOQUERIESPERSLICE && (waiting[0] || waiting[1]);)
        for(int i = 0; i < 2 && read < INFOQUERIESPERSLICE; i++)
        {
            if(!waiting[i]) continue;
            if(answerone(sockets[i])) read++;
            else waiting[i] = false;
        }
    ENetSocket master = mastersocket();
    if(master == ENET_SOCKET_NULL) return;
    ENetSocketSet readable;
    ENET_SOCKETSET_EMPTY(readable);
    ENET_SOCKETSET_ADD(readable, master);
    if(enet_socketset_select(master, &readable, nullptr, 0) > 0 && ENET_SOCKETSET_CHECK(readable, master))
        readmasterinput();
}
