// Whole files between client and server: the current map uploaded in coop
// edit, a map or demo received on the file channel, and the demo commands
// that ask the server to list, send, record, stop or delete demos.
#include "game/protocol/protocolimpl.h"
#include "game/server/server.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "engine/editor/editor.h"
#include "foundation/stream.h"

#include <cstdio>

enum { MAXMAPUPLOAD = 0x400000 };

// Files the server may send: one per request still outstanding, so that a
// server cannot fill the disk unasked.
int mapfileswanted = 0, demofileswanted = 0;

static bool privileged() { return player1 && player1->privilege > 0; }

// Removes a file written under the home folder.
static void removewritten(const char *name)
{
    if(const char *path = resolvepath(name, "w")) remove(path);
}

bool sendmapfile(stream *f)
{
    stream::offset len = f ? f->length() : -1;
    if(len <= 0)
    {
        consoleprint(CON_ERROR, "could not read map");
        return false;
    }
    if(len > MAXMAPUPLOAD)
    {
        consoleprint(CON_ERROR, "map is too large");
        return false;
    }
    sendfilepacket(-1, CHAN_FILE, f, "");
    noteclipboardstale();
    return true;
}

static void sendmapcmd()
{
    bool allowed = m_edit(currentmode) &&
                   (!sessionremote || privileged() || (player1 && player1->state != CS_SPECTATOR));
    if(!allowed)
    {
        consoleprint(CON_ERROR, "\"sendmap\" only works in coop edit mode");
        return;
    }
    // A map sent while an edit of ours waits would lack it.
    if(editwaitrefuses()) return;
    consoleinfo("sending map...");
    textbuf mname, file;
    formatbuf(mname, "sendmap_%d", gamemillis);
    formatbuf(file, "packages/base/%s.ogz", mname);
    writemap(mname, true);
    stream *f = openplainfile(file, "rb");
    sendmapfile(f);
    if(f) closestream(f);
    removewritten(file);
}
SCRIPTCOMMAND("sendmap", "", sendmapcmd);

static void getmapcmd()
{
    if(!m_edit(currentmode))
    {
        consoleprint(CON_ERROR, "\"getmap\" only works in coop edit mode");
        return;
    }
    if(editwaitrefuses()) return;
    consoleinfo("getting map...");
    mapfileswanted++;
    // The hold begins first: a server in this process answers as it reads.
    startmaphold();
    queuemessage(msg::maprequest, "r");
}
SCRIPTCOMMAND("getmap", "", getmapcmd);

static void listdemoscmd()
{
    consoleinfo("listing demos...");
    queuemessage(msg::demolistrequest, "r");
}
SCRIPTCOMMAND("listdemos", "", listdemoscmd);

static void getdemocmd(int *n)
{
    if(*n <= 0) consoleinfo("getting demo...");
    else consoleinfo("getting demo %d...", *n);
    demofileswanted++;
    queuemessage(msg::demorequest, "ri", *n);
}
SCRIPTCOMMAND("getdemo", "i", getdemocmd);

static void recorddemocmd(int *on)
{
    if(!sessionremote || privileged()) queuemessage(msg::recordtoggle, "ri", *on);
}
SCRIPTCOMMAND("recorddemo", "i", recorddemocmd);

static void cleardemoscmd(int *n)
{
    if(!sessionremote || privileged()) queuemessage(msg::demodelete, "ri", *n);
}
SCRIPTCOMMAND("cleardemos", "i", cleardemoscmd);

static void stopdemocmd()
{
    if(!sessionremote)
    {
        // The server runs here: stop it directly.
        if(m_demo(servstate.mode)) stopdemoplayback();
        else stopdemorecording();
    }
    else if(privileged()) queuemessage(msg::recordstop, "r");
}
SCRIPTCOMMAND("stopdemo", "", stopdemocmd);

// Writes the rest of the packet into a file; false when it cannot be created
// or written.
static bool writerest(databuffer &p, const char *name)
{
    stream *f = openplainfile(name, "wb");
    if(!f) return false;
    int len = p.remaining();
    bool ok = len <= 0 || f->write(p.data + p.length(), size_t(len)) == size_t(len);
    if(len > 0) p.pos += len;
    if(!closestream(f)) ok = false;
    return ok;
}

static void receivemap(databuffer &p)
{
    textbuf oldname, mname, file;
    copytext(oldname, curmapname(), sizeof(oldname));
    formatbuf(mname, "getmap_%d", gamemillis);
    formatbuf(file, "packages/base/%s.ogz", mname);
    if(!writerest(p, file))
    {
        removewritten(file);
        endmaphold();
        return;
    }
    consoleinfo("received map");
    if(readmap(mname, oldname[0] ? oldname : nullptr)) setupitemspawns(true);
    removewritten(file);
    // What the others made while it came runs on it.
    endmaphold();
}

static void receivedemo(databuffer &p)
{
    textbuf file;
    formatbuf(file, "%d.dmo", gamemillis);
    if(!writerest(p, file)) return;
    consoleinfo("received demo \"%s\"", file);
}

void readfiletransfer(databuffer &p)
{
    while(p.remaining() > 0)
    {
        int type = unpackint(p);
        if(p.overread()) return;
        switch(type)
        {
            case msg::demofile:
                if(demofileswanted <= 0) return;
                demofileswanted--;
                receivedemo(p);
                return;
            case msg::demodata: return;
            case msg::mapfile:
                if(!validmode(currentmode) || !m_edit(currentmode) || mapfileswanted <= 0) return;
                mapfileswanted--;
                receivemap(p);
                return;
            default: break;
        }
    }
}
