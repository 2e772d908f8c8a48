// The server browser: the list of servers connected to, added by script,
// read from the master's list or found on the LAN. Host names are looked up
// on the resolver threads; each server is pinged on its info port with the
// time of sending, and its reply (that time echoed, then players,
// attributes, map and description) gives the ping and what the menu shows.
// "servers.cfg" keeps the list for the next start.
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/gamehooks/gamehooks.h"
#include "foundation/charset.h"
#include "foundation/stream.h"
#include "foundation/wire.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// Keeps one list of servers and moves each entry from a bare name to a measured, sorted row. Most
// of the work hangs on refreshservers: it queues name lookups, takes the finished ones, reads
// waiting replies, sends the next round of pings when it is due and then sorts. An entry is pinged
// only once it has an address, and replies are matched to entries by that address and info port.
// The list owns its entries, while chosenserver and the resolver's queue only point into it, so
// deleting entries means dropping those pointers too, as clearservers does. All times are in
// elapsedmillis.
enum { LISTWORDS = 4 };

INTVARF(searchlan, 0, 0, 1, IDF_PERSISTENT);
INTVARF(servpingrate, 1000, 5000, 60000, IDF_PERSISTENT);
INTVARF(servpingdecay, 1000, 15000, 60000, IDF_PERSISTENT);
INTVARF(maxservpings, 0, 10, 1000, IDF_PERSISTENT);
INTVARF(autosortservers, 0, 1, 1, IDF_PERSISTENT);
INTVARF(autoupdateservers, 0, 1, 1, IDF_PERSISTENT);

ownedarray<serverentry> servers;
enet_uint32 lanpinghost = ENET_HOST_BROADCAST;
int lanpingport = LANQUERYPORT;

static ENetSocket pingsocket = ENET_SOCKET_NULL;
// Borrowed from servers, never owned; it must be null once the entry it points to is deleted.
serverentry *chosenserver = nullptr;
// Replies to pings sent before lastreset only update the shown data.
static int lastrefresh = 0, lastpinground = 0, pingcursor = 0, lastreset = 0;
static bool updatedfrommaster = false;

static char *copyheaptext(const char *text)
{
    size_t len = strlen(text);
    char *copy = new char[len + 1];
    memcpy(copy, text, len + 1);
    return copy;
}

// Adds an entry without looking for a duplicate; callers do that first. With no name, the host's
// address in text becomes the name, and with neither there is nothing to add and null comes back.
// The list owns the result.
serverentry *newserverentry(const char *name, int port, enet_uint32 host)
{
    char text[HOSTNAMELEN];
    if(!name || !name[0])
    {
        if(host == ENET_HOST_ANY) return nullptr;
        ENetAddress address = { host, 0 };
        if(enet_address_get_host_ip(&address, text, sizeof(text)) < 0) return nullptr;
        name = text;
    }
    serverentry *e = new serverentry;
    copytext(e->name, name, sizeof(e->name));
    e->port = port;
    // Three states: 0 is not looked up yet, 1 is queued with the resolver, 2 is settled. An entry
    // made from a known host starts settled.
    e->resolved = host != ENET_HOST_ANY ? 2 : 0;
    e->address.host = host;
    // Pings go to the info port, one above the game port: a server on port 5000 is asked on 5001.
    e->address.port = enet_uint16(infoportfor(port));
    servers.add(e);
    return e;
}

// A server is known by its name and port together. Adding one again never makes a second row: it
// only replaces the password, when one is given, and can turn keep on but not off.
void addserverentry(const char *name, int port, const char *password, bool keep)
{
    if(!name || !name[0] || port > 65535) return;
    if(port <= 0) port = DEFAULTSERVERPORT;
    // Entries hold names cut to their field: compare what would be kept.
    char text[HOSTNAMELEN];
    copytext(text, name, sizeof(text));
    for(serverentry *e : servers)
    {
        if(strcmp(e->name, text) || e->port != port) continue;
        if(password && (!e->password || strcmp(e->password, password)))
        {
            delete[] e->password;
            e->password = copyheaptext(password);
        }
        if(keep) e->keep = true;
        return;
    }
    serverentry *e = newserverentry(text, port, ENET_HOST_ANY);
    if(!e) return;
    if(password) e->password = copyheaptext(password);
    e->keep = keep;
}

void clearservers(bool full)
{
    // The resolver was given pointers to the entries' own names, so its queue goes before any
    // entry is deleted.
    clearresolvers();
    // Backwards, so that removing entry i does not shift the ones still to be visited.
    for(int i = servers.length() - 1; i >= 0; i--)
    {
        serverentry *e = servers[i];
        if(full || !e->keep) delete servers.remove(i);
        // Its lookup was given up with the others: it is queued again.
        else if(e->resolved == 1) e->resolved = 0;
    }
    chosenserver = nullptr;
}

// Returns the measured part of an entry to unknown. The map and description stay as last heard.
static void forgetreply(serverentry &e)
{
    e.ping = UNKNOWNPING;
    for(int &s : e.samples) s = UNKNOWNPING;
    e.nextsample = 0;
    e.attributes.clear();
    e.players = 0;
}

// Tests search the LAN at a loopback address of their own, never by a
// broadcast: QM_TEST_LANHOST holds "a.b.c.d:port".
static void testlanaddress()
{
    const char *test = getenv("QM_TEST_LANHOST");
    if(!test || !*test) return;
    char host[64];
    int port = 0;
    ENetAddress a;
    if(sscanf(test, "%63[0-9.]:%d", host, &port) == 2 && port > 0 && port <= 65535 && !enet_address_set_host_ip(&a, host))
    {
        lanpinghost = a.host;
        lanpingport = port;
    }
}

void sendpings()
{
    if(pingsocket == ENET_SOCKET_NULL)
    {
        testlanaddress();
        pingsocket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        if(pingsocket == ENET_SOCKET_NULL)
        {
            // Counts as a round even though nothing was sent, so that the next try at a socket
            // waits for the usual interval.
            lastpinground = elapsedmillis;
            return;
        }
        enet_socket_set_option(pingsocket, ENET_SOCKOPT_NONBLOCK, 1);
        enet_socket_set_option(pingsocket, ENET_SOCKOPT_BROADCAST, 1);
    }
    uchar ping[16];
    databuffer p(ping, sizeof(ping));
    // The time is the whole request. The server sends it back at the head of its reply, so no
    // table of outstanding pings is needed.
    packint(p, elapsedmillis);
    ENetBuffer buf;
    buf.data = ping;
    buf.dataLength = size_t(p.length());
    int n = servers.length();
    // A maxservpings of 0 means no limit. With 25 servers and a limit of 10, the rounds cover
    // entries 0-9, then 10-19, then 20-24 and 0-4.
    int count = maxservpings && maxservpings < n ? maxservpings : n;
    // The list may have shrunk since the last round. An empty list gives a count of 0, so the
    // modulo below never divides by zero.
    if(pingcursor >= n) pingcursor = 0;
    for(int k = 0; k < count; k++)
    {
        serverentry &e = *servers[pingcursor];
        pingcursor = (pingcursor + 1) % n;
        if(e.address.host == ENET_HOST_ANY) continue;
        enet_socket_send(pingsocket, &e.address, &buf, 1);
        // lastping holds the time of the oldest ping still unanswered, or a negative value when
        // none is. Later pings leave it alone, so a server silent for servpingdecay loses its old
        // figures.
        if(e.lastping < 0) e.lastping = elapsedmillis;
        else if(elapsedmillis - e.lastping >= servpingdecay)
        {
            forgetreply(e);
            e.lastping = elapsedmillis;
        }
    }
    // LAN servers answer from their info socket, not from the port asked, so their replies match
    // entries like those of any other server.
    if(searchlan)
    {
        ENetAddress lan = { lanpinghost, enet_uint16(lanpingport) };
        enet_socket_send(pingsocket, &lan, &buf, 1);
    }
    lastpinground = elapsedmillis;
}

static serverentry *findentry(const ENetAddress &address)
{
    for(serverentry *e : servers)
        if(e->address.host == address.host && e->address.port == address.port) return e;
    return nullptr;
}

// A ping reply: the echoed time, players, attributes, map, description.
static void readreply(serverentry &e, databuffer &p)
{
    int sent = unpackint(p);
    // The difference is tested rather than the two times directly. An older reply skips the timing
    // but still updates everything below.
    if(sent - lastreset >= 0)
    {
        int rtt = elapsedmillis - sent;
        // A round trip cannot be longer than the program has run, nor is one of servpingdecay or
        // more counted. With a decay of 15000 and 60000 on the clock, an echoed time of 40000
        // gives 20000, is cut to 15000 and then fails the test below.
        int most = elapsedmillis < servpingdecay ? elapsedmillis : servpingdecay;
        if(rtt < 0) rtt = 0;
        if(rtt > most) rtt = most;
        if(rtt < servpingdecay)
        {
            // Only an answer to the oldest outstanding ping, or to a later one, ends the wait that
            // sendpings measures.
            if(sent >= e.lastping) e.lastping = -1;
            e.samples[e.nextsample] = rtt;
            e.nextsample = (e.nextsample + 1) % 3;
            int sum = 0, known = 0;
            // The mean of the last three samples, leaving out those not filled yet: 40 and 51
            // alone give 45, and a third of 89 makes it 60.
            for(int s : e.samples) if(s != UNKNOWNPING) { sum += s; known++; }
            e.ping = known ? sum / known : UNKNOWNPING;
        }
    }
    e.players = unpackint(p);
    int count = unpackint(p);
    e.attributes.clear();
    // Each int takes a byte at least: a count beyond the datagram stops at its end.
    for(int i = 0; i < count && p.remaining() > 0; i++) e.attributes.add(unpackint(p));
    char text[INFOBUFLEN];
    unpackstring(text, p, sizeof(text));
    cleantext(e.map, text, false, sizeof(e.map) - 1);
    unpackstring(text, p, sizeof(text));
    cleantext(e.description, text, true, sizeof(e.description) - 1);
}

// Reads replies until the socket has no more to give. An unknown sender becomes a new entry only
// while the LAN is being searched; otherwise its datagram is ignored.
void receivepings()
{
    if(pingsocket == ENET_SOCKET_NULL) return;
    for(;;)
    {
        uchar data[INFOBUFLEN];
        ENetBuffer buf;
        buf.data = data;
        buf.dataLength = sizeof(data);
        ENetAddress from = { ENET_HOST_ANY, 0 };
        int len = enet_socket_receive(pingsocket, &from, &buf, 1);
        if(len <= 0) return;
        serverentry *e = findentry(from);
        if(!e)
        {
            if(!searchlan) continue;
            // The sender's port is the info port, so the game port is one less. newserverentry
            // adds the one back, which lets findentry recognise the next reply.
            e = newserverentry(nullptr, int(from.port) - 1, from.host);
            if(!e) continue;
        }
        databuffer p(data, len);
        readreply(*e, p);
    }
}

// Servers of our protocol come first, then kept ones, then more players, lower ping, name and
// port. Each step decides only when the ones before it are equal, and two equal entries give false
// both ways, as a sort needs.
bool compareservers(const serverentry *a, const serverentry *b)
{
    bool ours = sameprotocol(a->attributes), theirs = sameprotocol(b->attributes);
    if(ours != theirs) return ours;
    if(a->keep != b->keep) return a->keep;
    if(a->players != b->players) return a->players > b->players;
    if(a->ping != b->ping) return a->ping < b->ping;
    int byname = strcmp(a->name, b->name);
    if(byname) return byname < 0;
    return a->port < b->port;
}

void sortservers()
{
    sortrange(servers, [](const serverentry *a, const serverentry *b) { return compareservers(a, b); });
}

void refreshservers()
{
    // Several calls at the same clock value do the work once.
    if(lastrefresh == elapsedmillis) return;
    // Not shown for a while: pings sent before now count only for their data.
    if(elapsedmillis - lastrefresh > 1000)
    {
        // The pause would otherwise count as silence, and the next round would wipe the figures of
        // servers that were simply not asked.
        for(serverentry *e : servers) e->lastping = -1;
        lastreset = elapsedmillis;
    }
    lastrefresh = elapsedmillis;
    int unresolved = 0;
    for(serverentry *e : servers)
    {
        // A settled entry is not queued again, even if its address is still ENET_HOST_ANY;
        // sendpings then passes it over.
        if(e->resolved == 2 || e->address.host != ENET_HOST_ANY) continue;
        unresolved++;
        if(e->resolved == 0)
        {
            e->resolved = 1;
            queueresolve(e->name);
        }
    }
    if(unresolved)
    {
        const char *name;
        enet_uint32 host;
        while(pollresolved(name, host))
        {
            for(serverentry *e : servers)
            {
                // Compares pointers, not text: this relies on getting back the very pointer given
                // to queueresolve. Two entries with one name and different ports thus each take
                // their own result.
                if(e->name != name) continue;
                e->resolved = 2;
                e->address.host = host;
                break;
            }
        }
    }
    receivepings();
    int n = servers.length();
    // Splits the ping interval so that each server's turn comes about once per servpingrate. With
    // 25 servers and a limit of 10 there are 3 batches, so at 5000 a round goes out every 1666 ms.
    int batches = maxservpings && n ? (n + maxservpings - 1) / maxservpings : 1;
    if(elapsedmillis - lastpinground >= servpingrate / batches) sendpings();
    if(autosortservers) sortservers();
}

// The master's list is script text, but it is never run: it is split into
// statements and words by the script's rules, and only "addserver NAME
// PORT [PASSWORD]" with a port of 1..65535 is taken.
void addserversfromlist(const char *p)
{
    while(*p)
    {
        char words[LISTWORDS][HOSTNAMELEN];
        int count = 0;
        while(*p)
        {
            p += strspn(p, " \t\r");
            if(*p == '\n' || *p == ';')
            {
                p++;
                break;
            }
            if(p[0] == '/' && p[1] == '/')
            {
                // Stops before the newline, which then ends the statement on the next pass.
                p += strcspn(p, "\n");
                continue;
            }
            if(!*p) break;
            const char *start, *end;
            bool quoted = *p == '"';
            if(quoted)
            {
                start = p + 1;
                end = scanquoted(start);
                p = *end == '"' ? end + 1 : end;
            }
            else
            {
                start = p;
                end = scanword(p);
                // scanword can stop at once on a character that belongs to no word. Taking that
                // character alone keeps the loop moving.
                if(end == p) end = p + 1;
                p = end;
            }
            // Words past the fourth are counted but not stored, so a long statement cannot run
            // over the array.
            if(count < LISTWORDS)
            {
                // Leaves room for the terminating zero.
                if(end - start > HOSTNAMELEN - 1) end = start + HOSTNAMELEN - 1;
                int len = quoted ? unescaperange(words[count], start, end) : int(end - start);
                if(!quoted) memcpy(words[count], start, size_t(len));
                words[count][len] = '\0';
            }
            count++;
        }
        if(count < 3 || strcmp(words[0], "addserver") || !words[1][0]) continue;
        const char *end = nullptr;
        int port = parseint(words[2], &end);
        // The number must fill the whole word: "5000x" leaves end on the x and is refused.
        if(!words[2][0] || *end || port < 1 || port > 65535) continue;
        addserverentry(words[1], port, count > 3 && words[3][0] ? words[3] : nullptr, false);
    }
}

void updatefrommaster()
{
    bytevector reply;
    fetchmasterlist(reply);
    if(reply.empty()) consoleinfo("master server not replying");
    else
    {
        // Only after a reply has come, so a silent master leaves the list as it was. Kept entries
        // survive and the rest are replaced.
        clearservers(false);
        addserversfromlist(reinterpret_cast<const char *>(reply.data));
    }
    refreshservers();
    // Set whether or not the master replied, so initservers does not ask again by itself until
    // resetserverbrowser.
    updatedfrommaster = true;
}

static void writeentries(stream *f, bool kept)
{
    for(const serverentry *e : servers)
    {
        if(e->keep != kept) continue;
        f->writef("%s %s %d", kept ? "keepserver" : "addserver", quotestring(e->name), e->port);
        if(e->password) f->writef(" %s", quotestring(e->password));
        f->writef("\n");
    }
}

void writeserverscfg()
{
    const char *name = serverlistpath();
    if(!name) return;
    stream *file = openplainfile(name, "w");
    if(!file) return;
    // Passwords: readable by the owner alone.
    fchmod(fileno(static_cast<filestream *>(file)->file), S_IRUSR | S_IWUSR);
    // The text stream writes through the plain file, so f is closed before file at the end.
    stream *f = openutf8(name, "w", file);
    if(!f)
    {
        static_cast<filestream *>(file)->discard();
        delete file;
        return;
    }
    bool anykept = false;
    for(const serverentry *e : servers) if(e->keep) anykept = true;
    if(anykept)
    {
        f->writef("// servers that should never be cleared from the server list\n\n");
        writeentries(f, true);
        f->writef("\n");
    }
    f->writef("// servers connected to are added here automatically\n\n");
    writeentries(f, false);
    closestream(f);
    closestream(file);
}

void resetserverbrowser()
{
    clearservers(true);
    if(pingsocket != ENET_SOCKET_NULL) enet_socket_destroy(pingsocket);
    pingsocket = ENET_SOCKET_NULL;
    lastrefresh = lastpinground = pingcursor = lastreset = 0;
    updatedfrommaster = false;
}

// Script passes an empty string for a missing password. It becomes null, which leaves a known
// entry's password unchanged.
static void addservercmd(char *name, int *port, char *password) { addserverentry(name, *port, password[0] ? password : nullptr, false); }
SCRIPTCOMMAND("addserver", "sis", addservercmd);
static void keepservercmd(char *name, int *port, char *password) { addserverentry(name, *port, password[0] ? password : nullptr, true); }
SCRIPTCOMMAND("keepserver", "sis", keepservercmd);
static void clearserverscmd(int *full) { clearservers(*full != 0); }
SCRIPTCOMMAND("clearservers", "i", clearserverscmd);
SCRIPTCOMMAND("sortservers", "", sortservers);
SCRIPTCOMMAND("updatefrommaster", "", updatefrommaster);

static void initservers()
{
    chosenserver = nullptr;
    if(autoupdateservers && !updatedfrommaster) updatefrommaster();
}
SCRIPTCOMMAND("initservers", "", initservers);

static void connectselected()
{
    if(!chosenserver) return;
    // Connecting updates the entry (its password): work on copies.
    char name[HOSTNAMELEN], password[HOSTNAMELEN] = "";
    copytext(name, chosenserver->name, sizeof(name));
    if(chosenserver->password) copytext(password, chosenserver->password, sizeof(password));
    int port = chosenserver->port;
    // Cleared before connecting, since the values needed are already copied.
    chosenserver = nullptr;
    openconnection(name, port, password);
}
SCRIPTCOMMAND("connectselected", "", connectselected);
