// The local server: the least that start-up needs until the networking code
// lands. The options are kept; a dedicated server logs that it runs and
// waits until SIGINT or SIGTERM, then ends cleanly.
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <enet/enet.h>

INTVAR(maxclients, 0, 8, 128);
INTVAR(serverport, 0, 28785, 65535);
INTVAR(serveruprate, 0, 0, 1000000);
INTVAR(updatemaster, 0, 1, 1);
STRINGVAR(serverip, "");
STRINGVAR(mastername, "");

int totalsecs = 0;
static int lastsec = 0;
static bool serverrunning = false;

bool parseserveroption(const char *arg)
{
    if(arg[0] != '-') return false;
    const char *val = arg + 2;
    switch(arg[1])
    {
        case 'c': setintvar("maxclients", atoi(val)); return true;
        case 'i': setstringvar("serverip", val); return true;
        case 'j': setintvar("serverport", atoi(val)); return true;
        case 'm':
            setstringvar("mastername", val);
            setintvar("updatemaster", val[0] ? 1 : 0);
            return true;
        case 'u': setintvar("serveruprate", atoi(val)); return true;
    }
    return false;
}

static volatile sig_atomic_t stopserver = 0;
static void onstopsignal(int) { stopserver = 1; }

// The dedicated server's own clock: ENet's, which start-up set to 0.
static void serverslice(int timeout)
{
    struct timespec ts = { 0, long(timeout) * 1000000L };
    nanosleep(&ts, nullptr);
    int now = int(enet_time_get());
    if(now > elapsedmillis)
    {
        framemillis = now - elapsedmillis;
        gamemillis += framemillis;
        elapsedmillis = now;
    }
    updateseconds();
}

void startserver(bool listen, bool dedicated)
{
    runscriptfile("server-init.cfg", false);
    if(!listen) return;
    serverrunning = true;
    logprint("listen server started");
    if(!dedicated) return;
    // Before the line that tells the world the server runs: a signal sent on
    // seeing it must find the handler.
    struct sigaction sa = {};
    sa.sa_handler = onstopsignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    logprint("dedicated server started, waiting for clients...");
    while(!stopserver) serverslice(5);
    logprint("dedicated server stopped");
    closeserversockets();
    closelogfile();
    exit(EXIT_SUCCESS);
}

void updateseconds()
{
    if(elapsedmillis - lastsec >= 1000)
    {
        int secs = (elapsedmillis - lastsec) / 1000;
        totalsecs += secs;
        lastsec += secs * 1000;
    }
}

void runserverframe(int dedicated, int timeout) {}
void droplocalclients(bool cleanup) {}
void closeserversockets() { serverrunning = false; }
bool anylocalclients() { return false; }
