// The link to the master server: one TCP connection carrying text lines,
// each ended by a line feed.
//
//   server -> master: "regserv PORT" (registration), and the game's own
//                     authentication lines (see the game server);
//   master -> server: "succreg", "failreg REASON", and lines for the game
//                     (authentication replies, global bans);
//   browser -> master, on its own connection: "list"; the master answers
//                     with addserver lines and closes the connection.
//
// What the master sends is hostile: the link keeps at most MAXMASTERINPUT
// bytes without a line feed (more closes it), and a list read stops at
// MAXMASTERLIST bytes.
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/gamehooks/gamehooks.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

enum { MASTERREADSIZE = 4096, MASTERLISTLIMIT = 20000, LISTSLICE = 250 };

static ENetSocket linksocket = ENET_SOCKET_NULL;
// Output with the count already sent; input with the count already handled.
static bytevector masterout, masterin;
static int masteroutsent = 0, masterinhandled = 0;
// Host 0: not resolved yet.
static ENetAddress masteraddress = { ENET_HOST_ANY, 0 };
// Counts closes, so a line handler that closed the link stops the reading.
static int linkgeneration = 0;
long long lastupdatemaster = 0;

ENetSocket mastersocket() { return linksocket; }

void closemasterlink()
{
    if(linksocket != ENET_SOCKET_NULL) enet_socket_destroy(linksocket);
    linksocket = ENET_SOCKET_NULL;
    masterout.clear();
    masterin.clear();
    masteroutsent = masterinhandled = 0;
    masteraddress.host = ENET_HOST_ANY;
    masteraddress.port = 0;
    lastupdatemaster = 0;
    linkgeneration++;
}

ENetSocket connectmasterserver()
{
    if(!mastername[0]) return ENET_SOCKET_NULL;
    if(masteraddress.host == ENET_HOST_ANY)
    {
        masteraddress.port = enet_uint16(masterport);
        enet_uint32 host = 0;
        if(!resolvewait(mastername, host)) return ENET_SOCKET_NULL;
        masteraddress.host = host;
    }
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_STREAM);
    if(s == ENET_SOCKET_NULL) return ENET_SOCKET_NULL;
    if(serverbindaddress.host != ENET_HOST_ANY)
    {
        ENetAddress local = serverbindaddress;
        local.port = 0;
        if(enet_socket_bind(s, &local) < 0)
        {
            enet_socket_destroy(s);
            return ENET_SOCKET_NULL;
        }
    }
    if(timedconnect(s, mastername, masteraddress) < 0) return ENET_SOCKET_NULL;
    enet_socket_set_option(s, ENET_SOCKOPT_NONBLOCK, 1);
    return s;
}

bool queuemasterrequest(const char *line)
{
    if(linksocket == ENET_SOCKET_NULL)
    {
        linksocket = connectmasterserver();
        if(linksocket == ENET_SOCKET_NULL) return false;
    }
    masterout.put(reinterpret_cast<const uchar *>(line), int(strlen(line)));
    return true;
}

bool queuemasterrequestf(const char *fmt, ...)
{
    char line[TEXTBUFLEN];
    va_list args;
    va_start(args, fmt);
    formattextv(line, sizeof(line), fmt, args);
    va_end(args);
    return queuemasterrequest(line);
}

void registerwithmaster()
{
    if(mastername[0] && updatemaster) queuemasterrequestf("regserv %d\n", serverport);
    lastupdatemaster = serverelapsedmillis ? serverelapsedmillis : 1;
}

void updatemasterserver()
{
    if(!lastupdatemaster || serverelapsedmillis - lastupdatemaster > MASTERUPDATEINTERVAL) registerwithmaster();
}

void flushmasteroutput()
{
    if(linksocket == ENET_SOCKET_NULL || masteroutsent >= masterout.length()) return;
    ENetBuffer buf;
    buf.data = masterout.data + masteroutsent;
    buf.dataLength = size_t(masterout.length() - masteroutsent);
    int sent = enet_socket_send(linksocket, nullptr, &buf, 1);
    if(sent < 0)
    {
        closemasterlink();
        return;
    }
    masteroutsent += sent;
    if(masteroutsent >= masterout.length())
    {
        masterout.clear();
        masteroutsent = 0;
    }
}

// One line from the master, its line feed already replaced by the end.
static void handlemasterline(char *line)
{
    int n = 0;
    while(line[n] && !isspace(uchar(line[n]))) n++;
    const char *args = line + n;
    while(*args && isspace(uchar(*args))) args++;
    // A beginning of the keyword counts as the keyword, the empty word too.
    int len = n < 8 ? n : 8;
    if(!strncmp(line, "failreg", size_t(len))) consoleprint(CON_ERROR, "master server registration failed: %s", args);
    else if(!strncmp(line, "succreg", size_t(len))) consoleinfo("master server registration succeeded");
    else parsemasterreply(line, n);
}

void handlemasterreplies()
{
    int generation = linkgeneration;
    while(masterinhandled < masterin.length())
    {
        char *line = reinterpret_cast<char *>(masterin.data) + masterinhandled;
        char *end = static_cast<char *>(memchr(line, '\n', size_t(masterin.length() - masterinhandled)));
        if(!end) break;
        *end = '\0';
        masterinhandled = int(end + 1 - reinterpret_cast<char *>(masterin.data));
        handlemasterline(line);
        if(generation != linkgeneration) return;
    }
    if(masterinhandled >= masterin.length())
    {
        masterin.clear();
        masterinhandled = 0;
    }
}

void takemasterinput(const uchar *data, int len)
{
    // Handled lines make room at the front first.
    if(masterinhandled > 0)
    {
        masterin.remove(0, masterinhandled);
        masterinhandled = 0;
    }
    masterin.put(data, len);
    int generation = linkgeneration;
    handlemasterreplies();
    if(generation == linkgeneration && masterin.length() - masterinhandled > MAXMASTERINPUT)
    {
        consoleprint(CON_ERROR, "master server sent a line that is too long");
        closemasterlink();
    }
}

void readmasterinput()
{
    if(linksocket == ENET_SOCKET_NULL) return;
    uchar data[MASTERREADSIZE];
    ENetBuffer buf;
    buf.data = data;
    buf.dataLength = sizeof(data);
    int got = enet_socket_receive(linksocket, nullptr, &buf, 1);
    // Read only when the socket was reported readable: 0 is the master closing.
    if(got <= 0)
    {
        closemasterlink();
        return;
    }
    takemasterinput(data, got);
}

// Waits up to one slice for the socket to be ready: 1 ready, 0 not yet, -1 error.
static int waitsocket(ENetSocket s, bool write)
{
    enet_uint32 condition = write ? ENET_SOCKET_WAIT_SEND : ENET_SOCKET_WAIT_RECEIVE;
    if(enet_socket_wait(s, &condition, LISTSLICE) < 0) return -1;
    return condition & (ENET_SOCKET_WAIT_SEND | ENET_SOCKET_WAIT_RECEIVE) ? 1 : 0;
}

void fetchmasterlist(bytevector &reply)
{
    reply.clear();
    ENetSocket s = connectmasterserver();
    if(s == ENET_SOCKET_NULL) return;
    char text[TEXTBUFLEN];
    formattext(text, sizeof(text), "retrieving servers from %s... (esc to abort)", mastername);
    netwaits.progress(0, text);
    uint start = netwaits.ticks();
    const char request[] = "list\n";
    int sent = 0;
    bool failed = false;
    // True while there is time left and Escape was not pressed.
    auto goon = [&]()
    {
        uint elapsed = netwaits.ticks() - start;
        netwaits.progress(elapsed >= MASTERLISTLIMIT ? 1.0f : float(elapsed) / MASTERLISTLIMIT, text);
        return !netwaits.escape() && elapsed <= MASTERLISTLIMIT;
    };
    while(sent < 5 && !failed)
    {
        int ready = waitsocket(s, true);
        if(ready < 0) failed = true;
        else if(ready)
        {
            ENetBuffer buf;
            buf.data = const_cast<char *>(request) + sent;
            buf.dataLength = size_t(5 - sent);
            int n = enet_socket_send(s, nullptr, &buf, 1);
            if(n < 0) failed = true;
            else sent += n;
        }
        if(!failed && sent < 5 && !goon()) failed = true;
    }
    while(!failed && reply.length() < MAXMASTERLIST)
    {
        int ready = waitsocket(s, false);
        if(ready < 0) break;
        if(ready)
        {
            int room = MAXMASTERLIST - reply.length();
            if(room > MASTERREADSIZE) room = MASTERREADSIZE;
            reply.reserve(reply.length() + room);
            ENetBuffer buf;
            buf.data = reply.data + reply.length();
            buf.dataLength = size_t(room);
            int n = enet_socket_receive(s, nullptr, &buf, 1);
            // The master closes the connection after the list.
            if(n <= 0) break;
            reply.count += n;
        }
        if(!goon()) break;
    }
    enet_socket_destroy(s);
    if(!reply.empty()) reply.add('\0');
}
