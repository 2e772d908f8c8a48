// The server host: its settings and command-line options, set-up of the
// network host and the info sockets, the slice that turns network events
// into calls of the game server, the dedicated loop and the listen-server
// commands.
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/gamehooks/gamehooks.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

INTVARFN(maxclients, 0, 8, 128, 0, { if(!maxclients) maxclients = 8; });
INTVARFN(serverport, 0, DEFAULTSERVERPORT, 65535, 0, { if(!serverport) serverport = DEFAULTSERVERPORT; });
INTVAR(serveruprate, 0, 0, 2147483647);
INTVAR(updatemaster, 0, 1, 1);
INTVARFN(masterport, 1, DEFAULTMASTERPORT, 65535, 0, { closemasterlink(); });
STRINGVAR(serverip, "");
// No master server unless one is configured: nothing leaves the machine.
STRINGVARFN(mastername, "", 0, { closemasterlink(); });

ENetHost *serverhost = nullptr;
ENetAddress serverbindaddress = { ENET_HOST_ANY, 0 };
int totalsecs = 0;
static long long lastsec = 0;
static bool dedicatedloop = false;
static enet_uint32 laststatus = 0;
// Milliseconds left over when the game speed divides the dedicated clock.
static int speedremainder = 0;

static enet_uint32 enetticks() { return enet_time_get(); }
enet_uint32 (*serverclockticks)() = enetticks;

bool isdedicated() { return dedicatedloop; }

int servermtu() { return serverhost ? int(serverhost->mtu) : -1; }

bool parseserveroption(const char *arg)
{
    if(arg[0] != '-' || !arg[1]) return false;
    const char *val = arg + 2;
    switch(arg[1])
    {
        case 'c': setintvar("maxclients", atoi(val)); return true;
        case 'i': setstringvar("serverip", val); return true;
        case 'j': setintvar("serverport", atoi(val)); return true;
        case 'm':
            setstringvar("mastername", val);
            setintvar("updatemaster", mastername[0] ? 1 : 0);
            return true;
        case 'u': setintvar("serveruprate", atoi(val)); return true;
    }
    return false;
}

static void abortserversetup(bool dedicated, const char *text)
{
    if(dedicated) fatalerror("%s", text);
    consoleprint(CON_ERROR, "%s", text);
    if(serverhost) enet_host_destroy(serverhost);
    serverhost = nullptr;
    closeinfosockets();
}

bool setupserverhost(bool dedicated)
{
    ENetAddress address = { ENET_HOST_ANY, enet_uint16(serverport > 0 ? serverport : DEFAULTSERVERPORT) };
    if(serverip[0] && enet_address_set_host(&address, serverip) < 0)
    {
        consoleprint(CON_WARN, "WARNING: server ip not resolved");
        address.host = ENET_HOST_ANY;
    }
    serverbindaddress = address;
    // Room for every client, the callers that have not joined and those in
    // their handshake; a peer beyond the slots is told the server is full.
    serverhost = createserverhost(address, maxclients, enet_uint32(serveruprate));
    if(!serverhost)
    {
        abortserversetup(dedicated, "could not create server host");
        return false;
    }
    if(!openinfosockets(address))
    {
        abortserversetup(dedicated, "could not create server info socket");
        return false;
    }
    return true;
}

void updateseconds()
{
    if(serverelapsedmillis - lastsec >= 1000)
    {
        long long secs = (serverelapsedmillis - lastsec) / 1000;
        totalsecs += int(secs);
        lastsec += secs * 1000;
    }
}

// The dedicated server keeps its own clocks from ENet's, at the game speed,
// in 64 bits. ENet's clock is an unsigned count that may pass 2^31 (or
// wrap): only its unsigned steps since the last reading are added.
void advanceserverclocks()
{
    static bool started = false;
    static enet_uint32 lastticks = 0;
    enet_uint32 ticks = serverclockticks();
    if(!started)
    {
        started = true;
        lastticks = ticks;
    }
    enet_uint32 step = ticks - lastticks;
    // A longer step counts as this much, so that it scales at any game speed.
    if(step > 1000000u) step = 1000000u;
    lastticks = ticks;
    int elapsed = int(step);
    int scaled = serverspeedscale(elapsed) + speedremainder;
    framemillis = scaled / 100;
    speedremainder = scaled % 100;
    if(serverpaused()) framemillis = 0;
    servergamemillis += framemillis;
    serverelapsedmillis += elapsed;
    updateseconds();
}

static void logstatus()
{
    enet_uint32 now = serverclockticks();
    if(now - laststatus <= 60000u) return;
    laststatus = now;
    if(remoteclientcount() || serverhost->totalSentData || serverhost->totalReceivedData)
        logprint("status: %d remote clients, %.1f send, %.1f rec (K/sec)", remoteclientcount(),
                 serverhost->totalSentData / 60.0f / 1024, serverhost->totalReceivedData / 60.0f / 1024);
    serverhost->totalSentData = serverhost->totalReceivedData = 0;
}

// Why a caller that finished its handshake is beyond what the server
// takes, or 0: a peer that callers in their handshake may need (the host
// keeps MAXHANDSHAKES peers for them when it has as many beyond maxclients
// and the reserved ones) makes the server full; MAXCONNECTINGPERADDRESS
// connections from its address that have not joined make the address busy,
// which a caller that tries again once they joined gets past.
static int refusal(ENetPeer *peer)
{
    int held = 0;
    for(size_t i = 0; i < serverhost->peerCount; i++)
    {
        const ENetPeer &p = serverhost->peers[i];
        if(p.state != ENET_PEER_STATE_DISCONNECTED && !inhandshake(&p)) held++;
    }
    int kept = clampvalue(int(serverhost->peerCount) - maxclients - int(RESERVEDPEERS), 0, int(MAXHANDSHAKES));
    if(held > int(serverhost->peerCount) - kept) return DISC_MAXCLIENTS;
    return connectingfrom(peer->address.host) >= MAXCONNECTINGPERADDRESS ? DISC_ADDRESSBUSY : DISC_NONE;
}

// A caller the server does not take is told why and its peer is free again
// at once, so callers that never join cannot hold the peers that players
// need.
static void refusecaller(ENetPeer *peer, int reason)
{
    char host[HOSTNAMELEN];
    if(enet_address_get_host_ip(&peer->address, host, sizeof(host)) < 0) copytext(host, "unknown", sizeof(host));
    logprint("client (%s) refused because: %s", host, disconnectreasontext(reason));
    enet_peer_disconnect_now(peer, enet_uint32(reason));
}

static void peerconnected(ENetPeer *peer)
{
    handshakeanswered(peer);
    int reason = refusal(peer);
    // With every client number below the bots' taken the server is full too.
    clientslot *slot = reason ? nullptr : addclientslot(SLOT_REMOTE);
    if(!slot)
    {
        refusecaller(peer, reason ? reason : DISC_MAXCLIENTS);
        return;
    }
    slot->peer = peer;
    peer->data = slot;
    if(enet_address_get_host_ip(&peer->address, slot->hostname, sizeof(slot->hostname)) < 0)
        copytext(slot->hostname, "unknown", sizeof(slot->hostname));
    logprint("client connected (%s)", slot->hostname);
    if(int why = acceptremoteclient(slot->number)) dropclient(slot->number, why);
}

static void handleevent(ENetEvent &event)
{
    clientslot *slot = event.peer ? static_cast<clientslot *>(event.peer->data) : nullptr;
    switch(event.type)
    {
        case ENET_EVENT_TYPE_CONNECT:
            peerconnected(event.peer);
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            if(slot) processclientpacket(event.packet, slot->number, event.channelID);
            // The parser may keep a packet it wants to pass on.
            if(!event.packet->referenceCount) enet_packet_destroy(event.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            if(!slot) break;
            logprint("disconnected client (%s)", slot->hostname);
            clientleaving(slot->number);
            freeclientslot(slot);
            break;
        default:
            break;
    }
}

void runserverframe(int dedicated, int wait)
{
    if(!serverhost)
    {
        servertick();
        flushclientbuffers(false);
        return;
    }
    if(dedicated) advanceserverclocks();
    servertick();
    flushmasteroutput();
    pollserversockets();
    updatemasterserver();
    logstatus();
    expirehandshakes(serverhost);
    // Every event already queued, and at most one that the wait brings.
    ENetEvent event;
    for(;;)
    {
        if(enet_host_check_events(serverhost, &event) > 0) { handleevent(event); continue; }
        if(enet_host_service(serverhost, &event, enet_uint32(wait)) > 0) handleevent(event);
        break;
    }
    if(flushclientbuffers(false)) enet_host_flush(serverhost);
}

void flushserverpackets(bool force)
{
    bool built = flushclientbuffers(force);
    if(serverhost && (built || force)) enet_host_flush(serverhost);
}

void closeserversockets()
{
    if(serverhost) enet_host_destroy(serverhost);
    serverhost = nullptr;
    closeinfosockets();
}

static volatile sig_atomic_t stopserver = 0;
static void onstopsignal(int) { stopserver = 1; }

// Runs until SIGINT or SIGTERM, then says goodbye to the clients and exits.
[[noreturn]] static void rundedicatedloop()
{
    // Before the line that tells the world the server runs: a signal sent on
    // seeing it must find the handler.
    struct sigaction sa = {};
    sa.sa_handler = onstopsignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    dedicatedloop = true;
    logprint("dedicated server started, waiting for clients...");
    while(!stopserver) runserverframe(1, 5);
    dropremoteclients(DISC_NONE);
    if(serverhost) enet_host_flush(serverhost);
    logprint("dedicated server stopped");
    freeservergame();
    closeserversockets();
    closelogfile();
    exit(EXIT_SUCCESS);
}

void startserver(bool listen, bool dedicated)
{
    runscriptfile("server-init.cfg", false);
    if(!listen)
    {
        clearservergame();
        return;
    }
    setupserverhost(dedicated);
    clearservergame();
    registerwithmaster();
    if(dedicated) rundedicatedloop();
    consoleinfo("listen server started");
}

static void startlistenserver(int *usemaster)
{
    if(serverhost)
    {
        consoleprint(CON_ERROR, "listen server is already running");
        return;
    }
    setintvar("updatemaster", *usemaster > 0 ? 1 : 0);
    if(!setupserverhost(false)) return;
    registerwithmaster();
    consoleinfo("listen server started for %d clients%s", maxclients,
                updatemaster && mastername[0] ? " and listed with master server" : "");
}
SCRIPTCOMMAND("startlistenserver", "i", startlistenserver);

static void stoplistenserver()
{
    if(!serverhost)
    {
        consoleprint(CON_ERROR, "listen server is not running");
        return;
    }
    dropremoteclients(DISC_NONE);
    enet_host_flush(serverhost);
    closeserversockets();
    consoleinfo("listen server stopped");
}
SCRIPTCOMMAND("stoplistenserver", "", stoplistenserver);
