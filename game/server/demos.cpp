// Demos on the server: a match recorded into a gzip file (every broadcast
// and every flushed chunk, with the match time), the finished demos kept in
// memory, listed, sent and deleted, and a demo file played back to the
// clients in the demo mode, every replayed packet behind a demodata byte.
#include "game/server/serverimpl.h"
#include "game/protocol/protocol.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "foundation/stream.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{
// Owns data through a plain pointer with no destructor: whoever removes an entry must delete[] the
// data first, and a copy shares the same block.
struct storeddemo
{
    textbuf description;
    uchar *data = nullptr;
    int len = 0;
};

growarray<storeddemo> storeddemos;
// The temporary file being recorded and the gzip stream writing into it.
stream *recordfile = nullptr, *recordgzip = nullptr;
// The demo being played, the time of its next record and the playback clock
// (64-bit: a file's last record may lie at the end of the int range).
stream *playbackgzip = nullptr;
int nextplaytime = 0;
servertime playbackclock = 0;
}

bool demorecording() { return recordgzip != nullptr; }
bool demoplaying() { return playbackgzip != nullptr; }
int storeddemocount() { return storeddemos.length(); }

// Writes the lowest byte first whatever the machine's byte order: 1000 goes out as 232, 3, 0, 0.
// readint is its counterpart.
static bool writeint(stream *f, int n)
{
    uchar b[4] = { uchar(n), uchar(n >> 8), uchar(n >> 16), uchar(n >> 24) };
    return f->write(b, 4) == 4;
}

static bool readint(stream *f, int &n)
{
    uchar b[4];
    if(f->read(b, 4) != 4) return false;
    // The shifts are done unsigned, as a top byte of 128 or more would overflow a signed int.
    n = int(uint(b[0]) | (uint(b[1]) << 8) | (uint(b[2]) << 16) | (uint(b[3]) << 24));
    return true;
}

// The limit is in units of 1048576 bytes. It is tested after a record is written, so a file may
// pass it by that record, and writerecord may return with the recording already stopped.
static void checkdemosize()
{
    if(recordgzip && recordgzip->encodedposition() >= stream::offset(maxdemosize) * 1048576) stopdemorecording();
}

// A record is the match time, the channel, the length and then the bytes. Playback reads the time
// by itself, ahead of the rest, to know when the record is due.
static void writerecord(int channel, const void *data, int len)
{
    if(!recordgzip) return;
    // A recorded match is timed: its clock stays far below the int range.
    writeint(recordgzip, int(servstate.servermillis));
    writeint(recordgzip, channel);
    writeint(recordgzip, len);
    if(len > 0) recordgzip->write(data, size_t(len));
    checkdemosize();
}

void recordbroadcast(int channel, const void *data, int len)
{
    writerecord(channel, data, len);
}

void startdemorecording()
{
    serverstate &s = servstate;
    // One recording runs at a time, and local-only and edit modes are not recorded.
    if(recordgzip || !validmode(s.mode) || modehas(s.mode, M_LOCALONLY | M_EDIT)) return;
    stream *f = opentempfile("demorecord", "w+b");
    if(!f) return;
    stream *gz = opengzip(nullptr, "wb", f, 9);
    if(!gz)
    {
        closestream(f);
        return;
    }
    // Announced before the stream records, so that the demo starts with its header.
    broadcasttext("recording demo");
    recordfile = f;
    recordgzip = gz;
    // The header is 24 bytes, 16 of magic and two ints, and checkdemoheader reads exactly that.
    gz->write(DEMOMAGIC, 16);
    writeint(gz, DEMOVERSION);
    writeint(gz, PROTOCOL_VERSION);
    outpacket p(5000, 5000, true);
    // The first record is the state a joining client would get, built for no particular client, so
    // that playback starts from a full match state and the later broadcasts have something to act
    // on.
    int channel = buildjoinstate(p, nullptr);
    writerecord(channel, p.data, p.length());
}

void prunedemos(int extra)
{
    // extra is the number of demos about to be added. With 5 stored, a maxdemos of 5 and an extra
    // of 1, n is 1 and the oldest goes, as new ones are added at the end.
    int n = clampvalue(storeddemos.length() + extra - maxdemos, 0, storeddemos.length());
    if(n <= 0) return;
    for(int i = 0; i < n; i++) delete[] storeddemos[i].data;
    storeddemos.remove(0, n);
}

void describedemosize(char *buf, size_t len, int size)
{
    if(size > 1048576) snprintf(buf, len, "%.2fMB", size / 1048576.0);
    else snprintf(buf, len, "%.2fkB", size / 1024.0);
}

// The finished file is kept whole: one that outgrew the cap is dropped,
// never stored cut.
static void storedemo(stream *file)
{
    stream::offset len = file->length();
    // The 65536 bytes on top leave room for the record that crossed the limit in checkdemosize and
    // for what closing the gzip stream still writes.
    stream::offset cap = stream::offset(maxdemosize) * 1048576 + 65536;
    if(len <= 0 || len > cap || !file->seek(0, SEEK_SET)) return;
    storeddemo d;
    d.len = int(len);
    d.data = new uchar[size_t(d.len)];
    if(file->read(d.data, size_t(d.len)) != size_t(d.len))
    {
        delete[] d.data;
        return;
    }
    time_t now = time(nullptr);
    char date[64] = "";
    if(const char *t = ctime(&now)) copytext(date, t, sizeof(date));
    // ctime ends its text with a newline, which would break the description.
    for(size_t n = strlen(date); n > 0 && isspace(uchar(date[n - 1])); n--) date[n - 1] = '\0';
    char size[32];
    describedemosize(size, sizeof(size), d.len);
    formatbuf(d.description, "%s: %s, %s, %s", date, modenameof(servstate.mode, "unknown"), servstate.mapname, size);
    broadcasttextf("demo \"%s\" recorded", d.description);
    // Makes room before adding, so the list does not pass maxdemos. From the add on, the list owns
    // d.data.
    prunedemos(1);
    storeddemos.add(d);
}

void stopdemorecording()
{
    if(!recordgzip) return;
    stream *gz = recordgzip, *f = recordfile;
    // Cleared before anything else, so that the broadcast in storedemo finds no recording and
    // writerecord does not write into a closing stream.
    recordgzip = nullptr;
    // Closing completes the gzip data in the file, which stays open for storedemo to read. A
    // failed close means the demo is not stored.
    bool ok = gz->close();
    delete gz;
    recordfile = nullptr;
    if(ok && f && maxdemos && maxdemosize) storedemo(f);
    if(f) closestream(f);
}

// Demos count from 1, and 0 clears all. Those behind a removed one move down: after clearing demo
// 2, the former demo 3 is demo 2.
void cleardemo(int n)
{
    if(!n)
    {
        for(storeddemo &d : storeddemos) delete[] d.data;
        storeddemos.shrink(0);
        broadcasttext("cleared all demos");
    }
    else if(n >= 1 && n <= storeddemos.length())
    {
        delete[] storeddemos[n - 1].data;
        storeddemos.remove(n - 1);
        broadcasttextf("cleared demo %d", n);
    }
}

void clearalldemos()
{
    for(storeddemo &d : storeddemos) delete[] d.data;
    storeddemos.shrink(0);
}

void senddemolist(int cn)
{
    outpacket p(5000, 5000, true);
    packint(p, msg::demolist);
    packint(p, storeddemos.length());
    for(storeddemo &d : storeddemos) packstring(p, d.description);
    ENetPacket *packet = p.finish();
    if(!packet) return;
    sendtoclients(cn, CHAN_MESSAGE, packet);
    // No reference means that no peer queued the packet, so ENet will not free it and it has to be
    // destroyed here.
    if(!packet->referenceCount) enet_packet_destroy(packet);
}

// ENet calls this when it frees the packet, sent or not. Clearing the pointer lets that client ask
// for another demo.
static void ENET_CALLBACK demopacketfreed(ENetPacket *packet)
{
    for(serverclient *c : joinedclients) if(c->demopacket == packet) c->demopacket = nullptr;
    for(serverclient *c : connectingclients) if(c->demopacket == packet) c->demopacket = nullptr;
}

void forgetdemopacket(serverclient *c)
{
    // The packet may still be queued in ENet; without its callback, freeing it later no longer
    // searches the client lists.
    if(c->demopacket) c->demopacket->freeCallback = nullptr;
    c->demopacket = nullptr;
}

void senddemo(serverclient *c, int n)
{
    // A client gets one demo at a time; a request during a transfer is ignored. An n of 0 picks
    // the newest demo.
    if(c->demopacket) return;
    if(!n) n = storeddemos.length();
    if(n < 1 || n > storeddemos.length()) return;
    storeddemo &d = storeddemos[n - 1];
    ENetPacket *packet = sendformatted(c->number, CHAN_FILE, "rim", msg::demofile, d.len, d.data);
    if(packet)
    {
        c->demopacket = packet;
        packet->freeCallback = demopacketfreed;
    }
}

// --- Playback ----------------------------------------------------------------------

static void closeplayback()
{
    if(!playbackgzip) return;
    closestream(playbackgzip);
    playbackgzip = nullptr;
}

void stopdemoplayback()
{
    if(!playbackgzip) return;
    // Closed before the messages go out, so demoplaying is already false while they are sent.
    closeplayback();
    for(serverclient *c : joinedclients)
        if(!c->state.bottype) sendformatted(c->number, CHAN_MESSAGE, "ri3", msg::playbackstate, 0, c->number);
    broadcasttext("demo playback finished");
    // The clients have been following the demo's state, so each one that is not a bot gets the
    // server's own state again.
    for(serverclient *c : joinedclients)
        if(!c->state.bottype) sendjoinstate(c);
}

// A recording is dropped unfinished, a playback closed, the stored demos freed.
void freeservergame()
{
    if(recordgzip)
    {
        // Deleted without going through stopdemorecording, so nothing is stored or announced. The
        // gzip stream goes before the file it writes into.
        delete recordgzip;
        recordgzip = nullptr;
        closestream(recordfile);
        recordfile = nullptr;
    }
    closeplayback();
    clearalldemos();
}

// Leaves the stream just behind the header, at the time of the first record. The demo version is
// compared before the protocol, and newer or older describes the file, not the server.
int checkdemoheader(stream *f)
{
    uchar header[24];
    if(f->read(header, sizeof(header)) != sizeof(header) || memcmp(header, DEMOMAGIC, 16)) return DEMO_NOTDEMO;
    int version = int(uint(header[16]) | (uint(header[17]) << 8) | (uint(header[18]) << 16) | (uint(header[19]) << 24));
    int protocol = int(uint(header[20]) | (uint(header[21]) << 8) | (uint(header[22]) << 16) | (uint(header[23]) << 24));
    if(version != DEMOVERSION) return version > DEMOVERSION ? DEMO_NEWER : DEMO_OLDER;
    if(protocol != PROTOCOL_VERSION) return protocol > PROTOCOL_VERSION ? DEMO_NEWER : DEMO_OLDER;
    return DEMO_OK;
}

// Expects the record's time to have been read already and leaves the stream at its bytes. The
// length is checked before the caller allocates a packet of that size.
bool readdemorecord(stream *f, int &channel, int &len)
{
    return readint(f, channel) && readint(f, len) && (channel == 0 || channel == 1) && len >= 0 &&
           len <= MAXDEMORECORD;
}

void startdemoplayback()
{
    if(playbackgzip) return;
    textbuf file, error = "";
    formatbuf(file, "%s.dmo", servstate.mapname);
    // A name that staysinhome rejects is reported like a file that cannot be opened.
    stream *f = staysinhome(file, "demo ") ? opengzip(file, "rb", nullptr, 9) : nullptr;
    if(!f) formatbuf(error, "could not read demo \"%s\"", file);
    else
    {
        switch(checkdemoheader(f))
        {
            case DEMO_NOTDEMO: formatbuf(error, "\"%s\" is not a demo file", file); break;
            case DEMO_NEWER: formatbuf(error, "demo \"%s\" requires an %s version of Vexa 2: Quillmarrow", file, "newer"); break;
            case DEMO_OLDER: formatbuf(error, "demo \"%s\" requires an %s version of Vexa 2: Quillmarrow", file, "older"); break;
            default: break;
        }
    }
    if(error[0])
    {
        if(f) closestream(f);
        broadcasttext(error);
        return;
    }
    broadcasttextf("playing demo \"%s\"", file);
    playbackgzip = f;
    playbackclock = 0;
    sendformatted(-1, CHAN_MESSAGE, "ri3", msg::playbackstate, 1, -1);
    // The time of the first record is read ahead, as the loop in readdemorecords compares against
    // it. A file that ends after its header stops playback at once.
    if(!readint(playbackgzip, nextplaytime)) stopdemoplayback();
}

void readdemorecords()
{
    if(!playbackgzip) return;
    playbackclock += framemillis;
    // Sends every record that is due by now: with the clock moving from 100 to 133 and records at
    // 110, 120 and 150, the first two go out and the third waits. The stream is tested again since
    // the body may end playback.
    while(playbackgzip && playbackclock >= nextplaytime)
    {
        int channel = 0, len = 0;
        if(!readdemorecord(playbackgzip, channel, len))
        {
            stopdemoplayback();
            return;
        }
        // The extra byte in front is for the demodata type, so the record's own bytes start at
        // data + 1.
        ENetPacket *packet = enet_packet_create(nullptr, size_t(len) + 1, 0);
        if(!packet)
        {
            stopdemoplayback();
            return;
        }
        if(len > 0 && playbackgzip->read(packet->data + 1, size_t(len)) != size_t(len))
        {
            enet_packet_destroy(packet);
            stopdemoplayback();
            return;
        }
        packet->data[0] = uchar(msg::demodata);
        sendtoclients(-1, channel, packet);
        if(!packet->referenceCount) enet_packet_destroy(packet);
        // The file ending here, after a whole record, is how a playback normally finishes.
        if(!readint(playbackgzip, nextplaytime)) stopdemoplayback();
    }
}
