// The player's authentication keys: the list that "auth.cfg" fills and
// saveauthkeys writes back, the requests that start an authentication or
// an authenticated kick, the answers to the server's challenges, key pairs
// made from a secret, and the password hash for claiming master.
#include "game/protocol/protocolimpl.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/crypto.h"
#include "foundation/stream.h"

#include <cstdio>
#include <strings.h>
#include <sys/stat.h>

// One key for a domain (empty: the master server's accounts). lastused is
// the game time at which it last started an authentication, 0 never; a
// challenge is answered only within a minute of that.
struct authkeyentry
{
    char *name, *key, *domain;
    int lastused = 0;

    authkeyentry(const char *name, const char *key, const char *domain)
        : name(dupstring(name)), key(dupstring(key)), domain(dupstring(domain)) {}
    ~authkeyentry()
    {
        free(name);
        memset(this->key, 0, strlen(this->key));
        free(this->key);
        free(domain);
    }
    authkeyentry(const authkeyentry &) = delete;
    authkeyentry &operator=(const authkeyentry &) = delete;
};

enum { CHALLENGEWINDOW = 60000 };

// Oldest first.
static ownedarray<authkeyentry> authkeys;

void addauthkey(const char *name, const char *key, const char *domain)
{
    for(int i = authkeys.length() - 1; i >= 0; i--)
    {
        if(strcmp(authkeys[i]->domain, domain) || strcmp(authkeys[i]->name, name)) continue;
        delete authkeys[i];
        authkeys.remove(i);
    }
    if(name[0] && key[0]) authkeys.add(new authkeyentry(name, key, domain));
}
SCRIPTCOMMAND("authkey", "sss", addauthkey);

void clearauthkeys() { authkeys.deletecontents(); }

static void hasauthkey(const char *name, const char *domain)
{
    if(!name[0] && !domain[0])
    {
        resultint(authkeys.length() > 0 ? 1 : 0);
        return;
    }
    for(int i = authkeys.length() - 1; i >= 0; i--)
    {
        if(!strcmp(authkeys[i]->domain, domain) && !strcmp(authkeys[i]->name, name))
        {
            resultint(1);
            return;
        }
    }
    resultint(0);
}
SCRIPTCOMMAND("hasauthkey", "ss", hasauthkey);

// The key for the domain: the first whose user is named like the player
// (any case), else the first of the domain.
static authkeyentry *findauthkey(const char *domain)
{
    authkeyentry *any = nullptr;
    for(authkeyentry *k : authkeys)
    {
        if(strcmp(k->domain, domain)) continue;
        if(player1 && !strcasecmp(k->name, player1->name)) return k;
        if(!any) any = k;
    }
    return any;
}

// The private key goes to the console only: the log is kept on disk and
// read by whoever runs the machine.
static void genauthkey(const char *secret)
{
    if(!secret[0])
    {
        consoleprint(CON_ERROR, "you must specify a secret password");
        return;
    }
    bytevector privkey, pubkey;
    makekeypair(secret, privkey, pubkey);
    char line[CONLINELEN];
    snprintf(line, sizeof(line), "private key: %s", reinterpret_cast<const char *>(privkey.data));
    addconsoleline(CON_INFO, line);
    consoleinfo("public key: %s", reinterpret_cast<const char *>(pubkey.data));
    memset(line, 0, sizeof(line));
    memset(privkey.data, 0, size_t(privkey.length()));
}
SCRIPTCOMMAND("genauthkey", "s", genauthkey);

// The keys as a script of authkey lines, readable by the owner alone.
static void saveauthkeys()
{
    stream *f = openplainfile("auth.cfg", "w");
    if(!f)
    {
        consoleprint(CON_ERROR, "failed to open auth.cfg for writing");
        return;
    }
    // The temporary file takes an old file's mode; private keys get 0600 whatever it was.
    fchmod(fileno(static_cast<filestream *>(f)->file), S_IRUSR | S_IWUSR);
    for(const authkeyentry *k : authkeys)
    {
        f->writef("authkey %s ", quotestring(k->name));
        f->writef("%s ", quotestring(k->key));
        f->writef("%s\n", quotestring(k->domain));
    }
    if(closestream(f)) consoleinfo("saved authkeys to auth.cfg");
}
SCRIPTCOMMAND("saveauthkeys", "", saveauthkeys);

bool requestauth(const char *domain)
{
    authkeyentry *k = findauthkey(domain);
    if(!k) return false;
    k->lastused = gamemillis;
    queuemessage(msg::authrequest, "rss", k->domain, k->name);
    return true;
}

static void requestauthkick(const char *domain, const char *who, const char *reason)
{
    authkeyentry *k = findauthkey(domain);
    if(!k) return;
    int cn = findplayerarg(who);
    if(cn < 0 || (player1 && cn == player1->cn)) return;
    k->lastused = gamemillis;
    queuemessage(msg::authkickrequest, "rssis", k->domain, k->name, cn, reason);
}

static void authcmd(const char *domain) { requestauth(domain); }
SCRIPTCOMMAND("auth", "s", authcmd);
static void sauth() { if(serverauthdomain[0]) requestauth(serverauthdomain); }
SCRIPTCOMMAND("sauth", "", sauth);
static void dauth(const char *domain) { if(domain[0]) requestauth(domain); }
SCRIPTCOMMAND("dauth", "s", dauth);
static void authkick(const char *who, const char *reason) { requestauthkick("", who, reason); }
SCRIPTCOMMAND("authkick", "ss", authkick);
static void sauthkick(const char *who, const char *reason)
{
    if(serverauthdomain[0]) requestauthkick(serverauthdomain, who, reason);
}
SCRIPTCOMMAND("sauthkick", "ss", sauthkick);
static void dauthkick(const char *domain, const char *who, const char *reason)
{
    if(domain[0]) requestauthkick(domain, who, reason);
}
SCRIPTCOMMAND("dauthkick", "sss", dauthkick);

static void hashpwd(const char *password)
{
    if(!player1 || player1->cn < 0) return;
    char hash[PASSWORDDIGESTLEN + 1];
    if(!hashsessionpass(player1->cn, sessionid, password, hash, sizeof(hash))) return;
    resultcopy(hash);
    memset(hash, 0, sizeof(hash));
}
SCRIPTCOMMAND("hashpwd", "s", hashpwd);

void answerauthchallenge(const char *domain, int id, const char *challenge)
{
    authkeyentry *k = findauthkey(domain);
    // Only a challenge to a request of ours from the last minute is signed.
    if(!k || !k->lastused || gamemillis - k->lastused >= CHALLENGEWINDOW) return;
    bytevector answer;
    if(!signchallenge(k->key, challenge, answer)) return;
    queuemessage(msg::authanswer, "rsis", k->domain, id, reinterpret_cast<const char *>(answer.data));
    memset(answer.data, 0, size_t(answer.length()));
}

void answerauthdemand(const char *domain)
{
    if(!autoauth || !domain[0]) return;
    authkeyentry *k = findauthkey(domain);
    if(!k) return;
    k->lastused = gamemillis;
    queuemessage(msg::authrequest, "rss", k->domain, k->name);
    consoleinfo("server requested authkey \"%s\"", domain);
}

void packjoinauth(outpacket &p)
{
    authkeyentry *k = autoauth && serverauthdomain[0] ? findauthkey(serverauthdomain) : nullptr;
    if(k) k->lastused = gamemillis;
    packstring(p, k ? k->domain : "");
    packstring(p, k ? k->name : "");
}
