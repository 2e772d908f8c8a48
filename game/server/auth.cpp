// Authentication of players by public-key challenges: the local users this
// server lists for its domains, the challenges made from their keys and the
// answers checked against them, the requests passed to the master server
// for its accounts (the empty domain), and the master server's replies.
// Success gives a privilege, admits a join that waited for it, or carries
// out an authenticated kick.
#include "game/server/serverimpl.h"
#include "game/protocol/protocol.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/charset.h"
#include "foundation/crypto.h"
#include "foundation/random.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <sys/random.h>

// --- Local users ---------------------------------------------------------------------
// One user of a domain: its public key (none when the text named no point
// of the curve) and the privilege a right answer gives (2 or 3).
struct userentry
{
    char *name, *domain;
    curvepoint *key;
    int privilege;
    userentry *next;
};

enum { USERBUCKETS = 1024 };
static userentry *users[USERBUCKETS];

static uint hashtext(const char *s)
{
    uint h = 5381;
    for(; *s; s++) h = (h * 33) ^ uchar(*s);
    return h;
}

static userentry *&userbucket(const char *name) { return users[hashtext(name) & (USERBUCKETS - 1)]; }

static userentry *finduser(const char *name, const char *domain)
{
    for(userentry *u = userbucket(name); u; u = u->next)
        if(!strcmp(u->name, name) && !strcmp(u->domain, domain)) return u;
    return nullptr;
}

void adduser(const char *name, const char *domain, const char *pubkey, const char *privilege)
{
    userentry *u = finduser(name, domain);
    if(!u)
    {
        userentry *&bucket = userbucket(name);
        u = new userentry;
        u->name = dupstring(name);
        u->domain = dupstring(domain);
        u->key = nullptr;
        u->next = bucket;
        bucket = u;
    }
    freeauthkey(u->key);
    u->key = parsepublickey(pubkey);
    u->privilege = privilege[0] == 'a' || privilege[0] == 'A' ? PRIV_ADMIN : PRIV_AUTH;
}
SCRIPTCOMMAND("adduser", "ssss", adduser);

void clearusers()
{
    for(userentry *&bucket : users)
    {
        while(userentry *u = bucket)
        {
            bucket = u->next;
            free(u->name);
            free(u->domain);
            freeauthkey(u->key);
            delete u;
        }
    }
}
SCRIPTCOMMAND("clearusers", "", clearusers);

int userprivilege(const char *name, const char *domain)
{
    userentry *u = finduser(name, domain);
    return u ? u->privilege : PRIV_NONE;
}

// --- Requests ------------------------------------------------------------------------
static void sendnoauthserver(serverclient *c)
{
    sendformatted(c->number, CHAN_MESSAGE, "ris", msg::servertext, "not connected to authentication server");
}

void clearauthrequest(serverclient *c)
{
    c->authrequestid = 0;
    freeauthanswer(c->authanswer);
    c->authanswer = nullptr;
    c->authkicktarget = -1;
    free(c->authkickreason);
    c->authkickreason = nullptr;
}

// What a challenge is made from. Whoever could guess it would know the
// expected answer without the private key: the game's random numbers are
// seeded from the clock, so the system's random bytes go in as well.
struct challengeseed
{
    uint domainhash;
    uint millis;
    uint random;
    uchar entropy[16];
};

static void fillentropy(uchar *bytes, int len)
{
    int got = 0;
    while(got < len)
    {
        ssize_t n = getrandom(bytes + got, size_t(len - got), 0);
        if(n > 0) got += int(n);
        else if(n < 0 && errno != EINTR) break;
    }
    // Without the system's source the seed is no worse than the game's own.
    for(; got < len; got++) bytes[got] = uchar(nextrandom());
}

bool startauth(serverclient *c, const char *name, const char *domain)
{
    clearauthrequest(c);
    uint id = servstate.nextauthid ? servstate.nextauthid : 1;
    servstate.nextauthid = id + 1;
    c->authrequestid = int(id);
    cleantext(c->authname, name, false, MAXAUTHNAMELEN);
    copytext(c->authdomain, domain, sizeof(c->authdomain));
    if(!domain[0])
    {
        if(!queuemasterrequestf("reqauth %u %s\n", id, c->authname))
        {
            clearauthrequest(c);
            sendnoauthserver(c);
        }
        return c->authrequestid != 0;
    }
    userentry *u = finduser(c->authname, c->authdomain);
    bytevector challenge;
    if(u && u->key)
    {
        challengeseed seed;
        seed.domainhash = hashtext(serverauth) + id;
        seed.millis = uint(serverelapsedmillis);
        seed.random = nextrandom();
        fillentropy(seed.entropy, sizeof(seed.entropy));
        c->authanswer = makechallenge(*u->key, &seed, sizeof(seed), challenge);
        memset(&seed, 0, sizeof(seed));
    }
    if(!c->authanswer)
    {
        clearauthrequest(c);
        return false;
    }
    sendformatted(c->number, CHAN_MESSAGE, "risis", msg::authchallenge, c->authdomain, int(id), reinterpret_cast<const char *>(challenge.data));
    return true;
}

bool checkauthanswer(serverclient *c, int id, const char *answer, const char *domain)
{
    if(id != c->authrequestid || !c->authrequestid || strcmp(domain, c->authdomain)) clearauthrequest(c);
    else
    {
        // Only the hexadecimal beginning counts.
        char cut[AUTHTEXTLEN];
        int len = 0;
        while(len < AUTHTEXTLEN - 1 && isxdigit(uchar(answer[len]))) { cut[len] = answer[len]; len++; }
        cut[len] = '\0';
        if(c->authdomain[0])
        {
            userentry *u = finduser(c->authname, c->authdomain);
            if(u && c->authanswer && verifyanswer(cut, *c->authanswer))
            {
                int privilege = u->privilege;
                if(c->connectreason) clientjoined(c);
                if(c->authkicktarget < 0)
                    setprivilege(c, true, "", c->authname, c->authdomain, privilege, false, false);
                else if(setprivilege(c, true, "", c->authname, c->authdomain, privilege, false, true))
                    kickclient(c, c->authkicktarget, c->authkickreason, c->authname, c->authdomain, privilege, false);
            }
            clearauthrequest(c);
        }
        else if(!queuemasterrequestf("confauth %u %s\n", uint(id), cut))
        {
            clearauthrequest(c);
            sendnoauthserver(c);
        }
        memset(cut, 0, sizeof(cut));
        // Waiting for the master's verdict.
        if(c->authrequestid) return true;
    }
    if(!c->connectreason) return true;
    dropclient(c->number, c->connectreason);
    return false;
}

int handleauthanswer(int sender, serverclient *c, databuffer &p)
{
    char domain[AUTHTEXTLEN], answer[AUTHTEXTLEN];
    readtext(p, domain, sizeof(domain));
    int id = unpackint(p);
    readtext(p, answer, sizeof(answer));
    bool stays = true;
    if(!p.overread() && c) stays = checkauthanswer(c, id, answer, domain);
    memset(answer, 0, sizeof(answer));
    return stays ? PARSE_OK : PARSE_STOP;
}

serverclient *findauthrequest(uint id)
{
    for(serverclient *c : joinedclients) if(c->authrequestid && uint(c->authrequestid) == id) return c;
    return nullptr;
}

void failauthrequest(uint id)
{
    serverclient *c = findauthrequest(id);
    if(!c) return;
    clearauthrequest(c);
    if(c->connectreason) dropclient(c->number, c->connectreason);
}

// The master accepted an answer: the account acts with privilege 2.
static void succeedauthrequest(uint id)
{
    serverclient *c = findauthrequest(id);
    if(!c) return;
    freeauthanswer(c->authanswer);
    c->authanswer = nullptr;
    c->authrequestid = 0;
    if(c->authkicktarget < 0) setprivilege(c, true, "", c->authname, nullptr, PRIV_AUTH, false, false);
    else if(setprivilege(c, true, "", c->authname, nullptr, PRIV_AUTH, false, true))
        kickclient(c, c->authkicktarget, c->authkickreason, c->authname, nullptr, PRIV_AUTH, false);
    c->authkicktarget = -1;
    free(c->authkickreason);
    c->authkickreason = nullptr;
}

void parsemasterreply(const char *line, int n)
{
    uint id;
    char text[256];
    if(sscanf(line, "failauth %u", &id) == 1) failauthrequest(id);
    else if(sscanf(line, "succauth %u", &id) == 1) succeedauthrequest(id);
    else if(sscanf(line, "chalauth %u %255s", &id, text) == 2)
    {
        if(serverclient *c = findauthrequest(id))
            sendformatted(c->number, CHAN_MESSAGE, "risis", msg::authchallenge, "", int(id), text);
    }
    // A command word that begins "cleargbans" counts; an empty one would
    // begin every word and clears nothing.
    else if(n > 0 && !strncmp(line, "cleargbans", size_t(n < 11 ? n : 11))) clearglobalbans();
    else if(sscanf(line, "addgban %100s", text) == 1) addglobalban(text);
}
