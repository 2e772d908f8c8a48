// The client's end of the transport: connecting (by name or by LAN
// broadcast) with retries, servicing the connection every frame, sending,
// and disconnecting. Without a connection the client's packets go by
// function call to this program's own server, as its local client.
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/wire.h"
#include "engine/gamehooks/gamehooks.h"

#include <cctype>
#include <cstring>

enum
{
    CONNECTRETRY = 3000, CONNECTATTEMPTS = 3, CLIENTPEERS = 2, BUSYRETRIES = 5, BUSYRETRYWAIT = 1000,
    WELCOMEWAIT = 5000, WELCOMERETRIES = 3
};

static ENetHost *clienthost = nullptr;
static ENetPeer *serverpeer = nullptr, *attemptpeer = nullptr;
static int attemptmillis = 0, attemptcount = 0, disconnectmillis = 0;
// A server that refuses a caller because too many are connecting from its
// address takes it once they have joined: the client tries the same address
// again by itself, up to BUSYRETRIES times, each after one to two times
// BUSYRETRYWAIT ms (callers of one household each at its own time).
static ENetAddress attemptaddress = { ENET_HOST_ANY, 0 };
static textbuf attemptpass;
static bool busyretry = false;
static int busyretrymillis = 0, busyretries = 0;
// ENet calls the link connected once the server's verify came; the server's
// welcome (its first message) follows a round trip later. A client whose
// acknowledgement was lost, or that the server let go before it came, hears
// nothing more: after WELCOMEWAIT ms it says so and connects anew, up to
// WELCOMERETRIES times.
static bool awaitingwelcome = false;
static int welcomemillis = 0, welcomeretries = 0;

static void applythrottle();
static void applyrate();

INTVARFN(rate, 0, 0, 1024, 0, { applyrate(); });
INTVARFN(throttle_interval, 0, 5, 30, 0, { applythrottle(); });
INTVARFN(throttle_accel, 0, 2, 32, 0, { applythrottle(); });
INTVARFN(throttle_decel, 0, 2, 32, 0, { applythrottle(); });
STRINGVARF(connectname, "", IDF_PERSISTENT);
INTVARF(connectport, 0, 0, 65535, IDF_PERSISTENT);

static void applyrate()
{
    if(clienthost && serverpeer) enet_host_bandwidth_limit(clienthost, enet_uint32(rate) * 1024, enet_uint32(rate) * 1024);
}

static void applythrottle()
{
    if(serverpeer)
        enet_peer_throttle_configure(serverpeer, enet_uint32(throttle_interval) * 1000, enet_uint32(throttle_accel),
                                     enet_uint32(throttle_decel));
}

bool isonline(bool attempt, bool local)
{
    if(serverpeer) return true;
    if(attempt && (attemptpeer || busyretry)) return true;
    return local && anylocalclients();
}

bool blockinmultiplayer(bool complain)
{
    if(!serverpeer && !anyremoteclients()) return false;
    if(complain) consoleprint(CON_ERROR, "operation not available in multiplayer");
    return true;
}

// The game clock keeps pace with the other players instead of capping a
// stalled frame.
static bool hookmultiplayer()
{
    multiplayerhook = []() { return blockinmultiplayer(false); };
    return true;
}
[[maybe_unused]] static bool multiplayerhooked = hookmultiplayer();

const ENetAddress *connectedaddress() { return serverpeer ? &serverpeer->address : nullptr; }

static void forgetattempt()
{
    busyretry = false;
    memset(attemptpass, 0, sizeof(attemptpass));
}

void cancelconnect()
{
    clearconnectpass();
    forgetattempt();
    if(attemptpeer && attemptpeer->state != ENET_PEER_STATE_DISCONNECTED) enet_peer_reset(attemptpeer);
    attemptpeer = nullptr;
    if(!serverpeer && clienthost)
    {
        enet_host_destroy(clienthost);
        clienthost = nullptr;
    }
}

// Connects to the address; the password answers the server's question.
static void startattempt(const ENetAddress &address, const char *password)
{
    if(!clienthost)
    {
        clienthost = enet_host_create(nullptr, CLIENTPEERS, NUMCHANNELS, enet_uint32(rate) * 1024, enet_uint32(rate) * 1024);
        if(!clienthost)
        {
            consoleinfo("\f3could not connect to server");
            return;
        }
    }
    attemptpeer = enet_host_connect(clienthost, &address, NUMCHANNELS, 0);
    enet_host_flush(clienthost);
    attemptmillis = elapsedmillis;
    attemptcount = 0;
    attemptaddress = address;
    copytext(attemptpass, password ? password : "", sizeof(attemptpass));
    setconnectpass(attemptpass);
}

void openconnection(const char *name, int port, const char *password)
{
    if(attemptpeer)
    {
        consoleinfo("aborting connection attempt");
        cancelconnect();
    }
    if(port <= 0) port = DEFAULTSERVERPORT;
    ENetAddress address;
    address.port = enet_uint16(port);
    if(name && name[0])
    {
        if(strcmp(connectname, name)) setstringvar("connectname", name);
        if(connectport != port) setintvar("connectport", port);
        addserverentry(name, port, password && password[0] ? password : nullptr, false);
        consoleinfo("attempting to connect to %s:%d", name, port);
        enet_uint32 host = 0;
        if(!resolvewait(name, host))
        {
            consoleinfo("\f3could not resolve server %s", name);
            return;
        }
        address.host = host;
    }
    else
    {
        setstringvar("connectname", "");
        setintvar("connectport", 0);
        consoleinfo("attempting to connect over LAN");
        address.host = ENET_HOST_BROADCAST;
    }
    busyretries = welcomeretries = 0;
    startattempt(address, password);
}

void closeconnection(bool async, bool cleanup)
{
    if(serverpeer)
    {
        if(!disconnectmillis)
        {
            enet_peer_disconnect(serverpeer, DISC_NONE);
            if(clienthost) enet_host_flush(clienthost);
            disconnectmillis = elapsedmillis;
        }
        if(serverpeer->state != ENET_PEER_STATE_DISCONNECTED)
        {
            if(async) return;
            enet_peer_reset(serverpeer);
        }
        serverpeer = nullptr;
        disconnectmillis = 0;
        if(!attemptpeer) forgetattempt();
        consoleinfo("disconnected");
        clearsessionstate(cleanup);
        mainmenu = 1;
    }
    if(!attemptpeer && clienthost)
    {
        enet_host_destroy(clienthost);
        clienthost = nullptr;
    }
}

void illegalmessage(const char *text, bool disconnect)
{
    consoleprint(CON_ERROR, "\f3illegal network message (%s)", text);
    if(disconnect) closeconnection(false, true);
}

ENetPacket *sendtoserver(ENetPacket *packet, int channel)
{
    if(serverpeer) enet_peer_send(serverpeer, enet_uint8(channel), packet);
    else
    {
        int cn = localclientnumber();
        if(cn >= 0) processclientpacket(packet, cn, channel);
    }
    if(packet->referenceCount) return packet;
    // Nobody took the packet (no server, or the local server did not keep it).
    enet_packet_destroy(packet);
    return nullptr;
}

void flushtoserver()
{
    if(clienthost) enet_host_flush(clienthost);
}

void netkeepalive()
{
    if(clienthost) enet_host_service(clienthost, nullptr, 0);
}

void netkeepbusyalive()
{
    // The host's service time is when it was last serviced. Events found
    // now wait for the frame's own service: none is lost.
    if(clienthost && enet_uint32(enet_time_get() - clienthost->serviceTime) >= NETBUSYSERVICEMS)
        enet_host_service(clienthost, nullptr, 0);
}

// The server refused the attempt, or the connection it had just made, for
// the reason: the console says why, and a busy address is tried again,
// after a wait drawn from the connection's id (ENet draws it anew for each
// host and attempt), so that callers refused at once come back apart.
static void connectrefused(bool attempt, int reason, enet_uint32 connectid)
{
    const char *text = disconnectreasontext(reason);
    if(text) consoleinfo("\f3could not connect to server (%s)", text);
    else consoleinfo("\f3could not connect to server");
    textbuf pass;
    copytext(pass, attemptpass, sizeof(pass));
    if(attempt) cancelconnect();
    else closeconnection(false, true);
    forgetattempt();
    if(reason == DISC_ADDRESSBUSY && busyretries < BUSYRETRIES)
    {
        busyretries++;
        busyretry = true;
        busyretrymillis = elapsedmillis + BUSYRETRYWAIT + int((connectid * 2654435761u >> 8) % BUSYRETRYWAIT);
        copytext(attemptpass, pass, sizeof(attemptpass));
        consoleinfo("trying again in a moment (%d of %d)", busyretries, int(BUSYRETRIES));
    }
    memset(pass, 0, sizeof(pass));
}

// No welcome came within WELCOMEWAIT ms of the connection.
static void nowelcome()
{
    consoleinfo("\f3the server did not answer after connecting");
    textbuf pass;
    copytext(pass, attemptpass, sizeof(pass));
    closeconnection(false, true);
    if(welcomeretries < WELCOMERETRIES)
    {
        welcomeretries++;
        consoleinfo("attempting to connect again (%d of %d)...", welcomeretries, int(WELCOMERETRIES));
        startattempt(attemptaddress, pass);
    }
    else consoleinfo("\f3could not connect to server");
    memset(pass, 0, sizeof(pass));
}

void pollconnection()
{
    if(busyretry && elapsedmillis - busyretrymillis >= 0)
    {
        consoleinfo("attempting to connect again...");
        textbuf pass;
        copytext(pass, attemptpass, sizeof(pass));
        forgetattempt();
        startattempt(attemptaddress, pass);
        memset(pass, 0, sizeof(pass));
    }
    if(!clienthost) return;
    if(serverpeer && awaitingwelcome && !disconnectmillis && elapsedmillis - welcomemillis >= WELCOMEWAIT)
    {
        nowelcome();
        return;
    }
    if(attemptpeer && elapsedmillis / CONNECTRETRY > attemptmillis / CONNECTRETRY)
    {
        consoleinfo("attempting to connect...");
        attemptmillis = elapsedmillis;
        if(++attemptcount > CONNECTATTEMPTS)
        {
            consoleinfo("\f3could not connect to server");
            cancelconnect();
            return;
        }
    }
    ENetEvent event;
    while(clienthost && enet_host_service(clienthost, &event, 0) > 0) switch(event.type)
    {
        case ENET_EVENT_TYPE_CONNECT:
            closeconnection(false, false);
            droplocalclients(false);
            serverpeer = attemptpeer;
            attemptpeer = nullptr;
            // The acknowledgement of the server's verify ends the handshake:
            // it goes now, before the session's set-up, for the server lets
            // a caller go that has not answered within its time.
            enet_host_flush(clienthost);
            awaitingwelcome = true;
            welcomemillis = elapsedmillis;
            consoleinfo("connected to server");
            applythrottle();
            if(rate) applyrate();
            startsession(true);
            break;

        case ENET_EVENT_TYPE_RECEIVE:
            if(event.peer == serverpeer) awaitingwelcome = false;
            if(disconnectmillis) consoleinfo("attempting to disconnect...");
            else
            {
                databuffer p(event.packet);
                readpacket(event.channelID, p, int(event.packet->flags));
            }
            enet_packet_destroy(event.packet);
            break;

        case ENET_EVENT_TYPE_DISCONNECT:
        {
            int reason = event.data < DISC_NUM ? int(event.data) : DISC_NONE;
            if(event.peer == attemptpeer || reason == DISC_ADDRESSBUSY)
            {
                connectrefused(event.peer == attemptpeer, reason, event.peer->connectID);
                return;
            }
            if(!disconnectmillis || reason)
            {
                const char *text = disconnectreasontext(reason);
                if(text) consoleinfo("\f3server network error, disconnecting (%s) ...", text);
                else consoleinfo("\f3server network error, disconnecting...");
            }
            closeconnection(false, true);
            return;
        }

        default:
            break;
    }
}

bool splitserveraddress(const char *text, char *host, size_t hostlen, int &port)
{
    port = -1;
    while(isspace(uchar(*text))) text++;
    size_t len = strlen(text);
    while(len && isspace(uchar(text[len - 1]))) len--;
    size_t hostend = 0;
    while(hostend < len && text[hostend] != ':' && !isspace(uchar(text[hostend]))) hostend++;
    if(hostend >= hostlen) return false;
    memcpy(host, text, hostend);
    host[hostend] = '\0';
    if(hostend == len) return true;
    size_t at = hostend;
    if(text[at] == ':') at++;
    else while(at < len && isspace(uchar(text[at]))) at++;
    // The port: one to five digits, and nothing after them.
    if(!hostend || at == len || len - at > 5) return false;
    int n = 0;
    for(size_t i = at; i < len; i++)
    {
        if(!isdigit(uchar(text[i]))) return false;
        n = n * 10 + (text[i] - '0');
    }
    if(n > 65535) return false;
    port = n;
    return true;
}

// The name may carry the port as "HOST:PORT" or "HOST PORT" (as typed into
// the servers menu), in place of the port argument.
static void connectcmd(char *name, int *port, char *password)
{
    textbuf host;
    int given = -1;
    if(!splitserveraddress(name, host, sizeof(host), given) || (given >= 0 && *port))
    {
        consoleinfo("\f3bad server address %s (HOST, HOST:PORT or HOST PORT)", name);
        return;
    }
    openconnection(host, given >= 0 ? given : *port, password);
}
SCRIPTCOMMAND("connect", "sis", connectcmd);

static void lanconnect(int *port, char *password) { openconnection(nullptr, *port, password); }
SCRIPTCOMMAND("lanconnect", "is", lanconnect);

static void reconnect(char *password)
{
    if(!connectname[0] || connectport <= 0)
    {
        consoleprint(CON_ERROR, "no previous connection");
        return;
    }
    openconnection(connectname, connectport, password);
}
SCRIPTCOMMAND("reconnect", "s", reconnect);

static void disconnectcmd(int *local)
{
    if(attemptpeer || busyretry)
    {
        consoleinfo("aborting connection attempt");
        cancelconnect();
    }
    else if(!serverpeer)
    {
        if(*local && anylocalclients()) droplocalclients(true);
        else consoleinfo("not connected");
    }
    else
    {
        consoleinfo("attempting to disconnect...");
        closeconnection(!disconnectmillis, true);
    }
}
SCRIPTCOMMAND("disconnect", "b", disconnectcmd);

static void localconnect()
{
    if(!serverpeer && !anylocalclients()) addlocalclient();
}
SCRIPTCOMMAND("localconnect", "", localconnect);

static void localdisconnect()
{
    if(anylocalclients()) droplocalclients(true);
}
SCRIPTCOMMAND("localdisconnect", "", localdisconnect);

static void isconnected(int *attempt, int *local)
{
    resultint(isonline(*attempt > 0, *local != 0) ? 1 : 0);
}
SCRIPTCOMMAND("isconnected", "bb", isconnected);

static void connectedip()
{
    char text[HOSTNAMELEN] = "";
    if(serverpeer && enet_address_get_host_ip(&serverpeer->address, text, sizeof(text)) < 0) text[0] = '\0';
    resultcopy(text);
}
SCRIPTCOMMAND("connectedip", "", connectedip);

static void connectedport() { resultint(serverpeer ? int(serverpeer->address.port) : -1); }
SCRIPTCOMMAND("connectedport", "", connectedport);
