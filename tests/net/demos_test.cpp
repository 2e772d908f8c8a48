// Demos on the server: a match recorded into a gzip file and kept within
// maxdemos and maxdemosize, listed, fetched and deleted by clients over a
// real host on loopback; demo files played back, damaged ones ended
// without harm; and the client's file channel, which takes only what it
// asked for.
#include "netharness.h"
#include "serverfixture.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/stream.h"
#include "game/protocol/protocol.h"
#include "game/protocol/protocolimpl.h"
#include "game/server/server.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <deque>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace
{
// The channel is kept with the bytes because the tests tell a file from a message by it, and
// because a replayed record has to come back on the channel it was recorded on.
struct received
{
    int channel;
    bytes data;
};

// One client as a bare ENet host. join creates and fills it, pump appends what arrives to the
// inbox, and the wait functions take packets off its front.
struct demopeer
{
    ENetHost *host = nullptr;
    ENetPeer *peer = nullptr;
    // Stays -1 until join has read the number out of the server's hello.
    int cn = -1;
    std::deque<received> inbox;
};

// Searches for the text in its encoded form, so the caller need not know which message carries it
// or at what offset it stands.
bool holdstext(const bytes &packet, const char *text)
{
    bytes want = packer().s(text).get();
    return std::search(packet.begin(), packet.end(), want.begin(), want.end()) != packet.end();
}

// Writes the low byte first: 259 becomes 3, 1, 0, 0. The cast to uint also gives a negative length
// plain bytes: -4 becomes 252, 255, 255, 255.
void putint(std::vector<uchar> &v, int n)
{
    for(int i = 0; i < 4; i++) v.push_back(uchar(uint(n) >> (8 * i)));
}

// The reverse of putint. It checks no bounds, so v must hold four bytes from at on. Each byte is
// widened to uint first, since a high byte of 128 or more shifted by 24 would not fit an int.
int getint(const bytes &v, size_t at)
{
    return int(uint(v[at]) | (uint(v[at + 1]) << 8) | (uint(v[at + 2]) << 16) | (uint(v[at + 3]) << 24));
}

// The header of a demo file with its version and protocol.
std::vector<uchar> demoheader(int version = 1, int protocol = 259, const char *magic = "QUILLMARROW_DEMO")
{
    // Takes 16 characters without a terminator, so a magic passed in must be at least that long.
    // With the two ints the header is 24 bytes, the offset at which the tests start reading
    // records.
    std::vector<uchar> v(magic, magic + 16);
    putint(v, version);
    putint(v, protocol);
    return v;
}

// A record is three ints (time, channel, length), 12 bytes in all, and then its data. A len of -2
// stands for the true size; another value is written as given, so that a record can lie: two bytes
// of data with len 100 announce 98 bytes that do not follow.
void addrecord(std::vector<uchar> &v, int time, int channel, const std::vector<uchar> &data, int len = -2)
{
    putint(v, time);
    putint(v, channel);
    putint(v, len == -2 ? int(data.size()) : len);
    v.insert(v.end(), data.begin(), data.end());
}
} // namespace

// Server and clients share one process: the tests call the server's functions and set its globals
// directly, while the peers hear of it over ENet. What the server sends reaches an inbox when pump
// runs, so a test waits for a packet instead of looking into the inbox right after a call.
struct demos : loopbackfixture
{
    // Read while the fixture is constructed, before SetUp or a test changes them. servstate is put
    // back from the base fixture's copy.
    int savedframe = framemillis, savedmaxdemos = maxdemos, savedmaxsize = maxdemosize;
    fs::path home;
    std::vector<demopeer *> peers;

    void SetUp() override
    {
        // The process id keeps test programs running side by side out of each other's folder; the
        // removal clears what an earlier process with the same id may have left.
        home = fs::temp_directory_path() / ("qmdemos" + std::to_string(getpid()));
        fs::remove_all(home);
        fs::create_directories(home);
        // From here on a bare file name given to opengzip is found in home, which is how writedemo
        // and fetchnewest share files with the server's code.
        ASSERT_TRUE(setuserdir(home.string().c_str()));
        openhost();
        copytext(servstate.mapname, "testmap", sizeof(servstate.mapname));
        servstate.serverlimit = 600000;
        servstate.mode = 0;
    }
    void TearDown() override
    {
        // The order matters: stopping a recording stores its demo, so the stored demos are cleared
        // after it, and both come before servstate is overwritten. The folder goes last, when
        // playback has ended and the search folders are dropped.
        stopdemoplayback();
        stopdemorecording();
        clearalldemos();
        closehost(peers);
        clearteamscores();
        servstate = saved;
        framemillis = savedframe;
        maxdemos = savedmaxdemos;
        maxdemosize = savedmaxsize;
        clearsearchdirs();
        fs::remove_all(home);
    }

    // Runs one server frame, then empties the event queue of each peer without blocking, so a
    // single call can deliver several packets.
    void pump() override
    {
        runserverframe(0, 0);
        for(demopeer *c : peers)
        {
            ENetEvent ev;
            // join lists a peer before it connects, so one whose connection failed is still here
            // with a null host.
            while(c->host && enet_host_service(c->host, &ev, 0) > 0)
            {
                if(ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
                // The bytes are copied out because the receiver of an ENet packet has to destroy
                // it, which the next line does.
                c->inbox.push_back({ int(ev.channelID), bytes(ev.packet->data, ev.packet->data + ev.packet->dataLength) });
                enet_packet_destroy(ev.packet);
            }
        }
    }
    void send(demopeer *c, const bytes &data)
    {
        sendnow(c->host, c->peer, data);
    }
    // A client from 127.0.0.n, joined.
    demopeer *join(int n, const char *name)
    {
        // Listed before any step can fail, so that TearDown's closehost gets it even when join
        // returns null. Callers assert on the result before using it.
        demopeer *c = new demopeer;
        peers.push_back(c);
        c->host = connectfrom(n, c->peer);
        if(!c->host) return nullptr;
        if(!waitfor([&] { return !c->inbox.empty(); })) return nullptr;
        // The first packet has to be the hello: its type, then the number the server gave this
        // client.
        reader r(c->inbox.front().data);
        if(r.i() != msg::serverhello) return nullptr;
        c->cn = r.i();
        c->inbox.clear();
        send(c, packer().i(msg::joinrequest).s(name).i(0).s("").s("").s("").get());
        // Waits on the server's own record of the client, not on an answer. Packets sent on
        // joining may therefore still be under way or lie in the inbox when join returns.
        if(!waitfor([&] { serverclient *s = serverclientof(c->cn); return s && s->joined; })) return nullptr;
        return c;
    }
    // Waits for a packet that the test accepts; clears the inbox up to it.
    bool waitpacket(demopeer *c, const std::function<bool(const received &)> &want, received *found = nullptr)
    {
        // Packets in front of the match are thrown away and those behind it stay, so a series of
        // waits also checks the order: waiting for a later packet first would lose the earlier
        // one. The result is false once waitfor gives up.
        return waitfor([&] {
            while(!c->inbox.empty())
            {
                received r = c->inbox.front();
                c->inbox.pop_front();
                if(want(r))
                {
                    if(found) *found = r;
                    return true;
                }
            }
            return false;
        });
    }
    bool waittext(demopeer *c, const char *text, received *found = nullptr)
    {
        return waitpacket(c, [&](const received &r) { return holdstext(r.data, text); }, found);
    }
    // Writes a demo file "<name>.dmo" into the home folder, gzip-compressed.
    void writedemo(const char *name, const std::vector<uchar> &content)
    {
        std::string file = std::string(name) + ".dmo";
        stream *gz = opengzip(file.c_str(), "wb");
        ASSERT_NE(gz, nullptr);
        // Empty content skips the write, as data() of an empty vector may be null.
        if(!content.empty()) gz->write(content.data(), content.size());
        // A gzip file ends with a checksum and a length that can be written only on closing, so a
        // failed close means an incomplete file.
        ASSERT_TRUE(closestream(gz));
    }
    // Records a short match on the map and keeps it.
    void recordmatch(const char *map)
    {
        // The demo's description takes its map name from servstate, so naming a map is enough and
        // none has to be loaded. The mode must be one that is recorded, or the check below fails.
        copytext(servstate.mapname, map, sizeof(servstate.mapname));
        startdemorecording();
        ASSERT_TRUE(demorecording());
        stopdemorecording();
    }
    // Fetches the newest stored demo as the client does (0 asks for it; it
    // comes on the file channel behind demofile) and unpacks it into whole.
    void fetchnewest(demopeer *c, bytes &whole)
    {
        // Returns through a parameter because gtest's ASSERT macros need a void function. They
        // leave this function alone: after a failure the caller goes on with whatever whole holds,
        // and its own checks on the content have to catch that.
        send(c, packer().i(msg::demorequest).i(0).get());
        received r;
        ASSERT_TRUE(waitpacket(c, [](const received &p) { return p.channel == CHAN_FILE; }, &r));
        reader head(r.data);
        ASSERT_EQ(head.i(), msg::demofile);
        fs::path copy = home / "fetched.dmo";
        {
            FILE *f = fopen(copy.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            // Skips the message type, which takes one byte in the packet; what follows is the gzip
            // file itself.
            fwrite(r.data.data() + 1, 1, r.data.size() - 1, f);
            fclose(f);
        }
        stream *gz = opengzip("fetched.dmo", "rb");
        ASSERT_NE(gz, nullptr);
        uchar buf[4096];
        for(size_t n; (n = gz->read(buf, sizeof(buf))) > 0;) whole.insert(whole.end(), buf, buf + n);
        EXPECT_TRUE(closestream(gz));
    }
    // The descriptions of the stored demos as a client is told them.
    std::vector<std::string> listed(demopeer *c)
    {
        // An answer that never comes gives an empty list, the same as a server without demos, so
        // callers check the size they expect.
        send(c, packer().i(msg::demolistrequest).get());
        received r;
        std::vector<std::string> out;
        if(!waitpacket(c, [](const received &p) { return reader(p.data).i() == msg::demolist; }, &r)) return out;
        reader rd(r.data);
        rd.i();
        for(int n = rd.i(); n > 0; n--) out.push_back(rd.s());
        return out;
    }
};

TEST_F(demos, amatchisrecordedlistedandfetched)
{
    demopeer *alice = join(2, "alice");
    ASSERT_TRUE(alice);
    ASSERT_TRUE(serverclientof(alice->cn));
    // Set directly on the server's record, which spares the test a claim over the wire.
    serverclientof(alice->cn)->privilege = PRIV_ADMIN;
    send(alice, packer().i(msg::recordtoggle).i(1).get());
    ASSERT_TRUE(waittext(alice, "demo recording is enabled for next match"));

    switchmap("arena", 0);
    ASSERT_TRUE(waittext(alice, "recording demo"));
    ASSERT_TRUE(demorecording());
    // The request holds for one match: starting the recording has used it up.
    EXPECT_FALSE(servstate.demonextmatch);
    // No pump runs between here and the stop, so the clock cannot move on and the broadcast is
    // stamped with exactly this time.
    servstate.servermillis = 1234;
    broadcasttext("a line for the record");
    stopdemorecording();
    received r;
    ASSERT_TRUE(waittext(alice, "recorded", &r));
    reader said(r.data);
    ASSERT_EQ(said.i(), msg::servertext);
    std::string text = said.s();
    EXPECT_EQ(text.rfind("demo \"", 0), 0u) << text;
    EXPECT_NE(text.find(": ffa, arena, "), std::string::npos) << text;
    EXPECT_NE(text.find("kB\" recorded"), std::string::npos) << text;

    std::vector<std::string> list = listed(alice);
    ASSERT_EQ(list.size(), 1u);
    // The list holds just the part between the quotes of the announcement.
    EXPECT_EQ("demo \"" + list[0] + "\" recorded", text);

    bytes whole;
    fetchnewest(alice, whole);
    // 36 is the 24-byte header and the 12 bytes in front of the first record's data. That record's
    // channel is therefore at 28 and its length at 32.
    ASSERT_GE(whole.size(), 36u);
    EXPECT_EQ(std::string(whole.begin(), whole.begin() + 16), "QUILLMARROW_DEMO");
    EXPECT_EQ(getint(whole, 16), 1);
    EXPECT_EQ(getint(whole, 20), 259);
    // The first record is the welcome on channel 1.
    EXPECT_EQ(getint(whole, 28), CHAN_MESSAGE);
    int len = getint(whole, 32);
    ASSERT_LE(size_t(36 + len), whole.size());
    EXPECT_EQ(reader(bytes(whole.begin() + 36, whole.begin() + 36 + len)).i(), msg::welcomestart);
    // Every record reads back whole; the broadcast carries its match time.
    bool found = false;
    // Steps from record to record by 12 plus the data length: a record at 24 with 20 bytes of data
    // puts the next one at 56.
    size_t at = 24;
    while(at + 12 <= whole.size())
    {
        int time = getint(whole, at), channel = getint(whole, at + 4), n = getint(whole, at + 8);
        ASSERT_TRUE(channel == 0 || channel == 1);
        ASSERT_LE(at + 12 + size_t(n), whole.size());
        bytes data(whole.begin() + at + 12, whole.begin() + at + 12 + n);
        if(holdstext(data, "a line for the record"))
        {
            found = true;
            EXPECT_EQ(time, 1234);
        }
        at += 12 + size_t(n);
    }
    // Ending exactly on the file's size shows that no partial record trails the last whole one.
    EXPECT_EQ(at, whole.size());
    EXPECT_TRUE(found);
}

// A match recorded from its start keeps what the mode's set-up tells the
// players: in hold, the flag it puts on one of the map's spots.
TEST_F(demos, arecordingstartsbeforethemodesetsup)
{
    enum { HOLD = 15 };
    // Lets the server find files of the source tree; TearDown's clearsearchdirs takes the folder
    // out again.
    ASSERT_TRUE(addsearchdir(QM_SOURCE_DIR));
    demopeer *alice = join(2, "alice");
    ASSERT_TRUE(alice);
    servstate.demonextmatch = true;
    switchmap("holdout", HOLD);
    ASSERT_TRUE(demorecording());
    stopdemorecording();
    bytes whole;
    fetchnewest(alice, whole);
    bool welcome = false, reset = false;
    for(size_t at = 24; at + 12 <= whole.size();)
    {
        int n = getint(whole, at + 8);
        ASSERT_LE(at + 12 + size_t(n), whole.size());
        bytes data(whole.begin() + at + 12, whole.begin() + at + 12 + n);
        int type = reader(data).i();
        if(type == msg::welcomestart) welcome = true;
        // Only after the welcome: the set-up came after the recording began.
        else if(type == msg::flagreset) reset = welcome;
        at += 12 + size_t(n);
    }
    EXPECT_TRUE(welcome);
    EXPECT_TRUE(reset);
    // The mode object is a global of its own, which restoring servstate in TearDown does not
    // reset.
    ctfobject.clearmode();
    clearservermap();
}

TEST_F(demos, storagekeepsthenewestwithinthelimits)
{
    demopeer *alice = join(2, "alice");
    ASSERT_TRUE(alice);
    maxdemos = 5;
    // With room for five the sixth pushes out the oldest, so the list runs from map2 at index 0 to
    // map6 at index 4.
    for(int i = 1; i <= 6; i++) recordmatch(("map" + std::to_string(i)).c_str());
    std::vector<std::string> list = listed(alice);
    ASSERT_EQ(list.size(), 5u);
    for(int i = 0; i < 5; i++) EXPECT_NE(list[i].find(", map" + std::to_string(i + 2) + ", "), std::string::npos) << list[i];

    // A number above the count clears nothing and says nothing; 2 clears the second.
    ASSERT_TRUE(serverclientof(alice->cn));
    serverclientof(alice->cn)->privilege = PRIV_ADMIN;
    // Both requests go out before any wait. The next server text has to be the one about demo 2,
    // which shows that the request for 6 of 5 demos was silent.
    send(alice, packer().i(msg::demodelete).i(6).get());
    send(alice, packer().i(msg::demodelete).i(2).get());
    received r;
    ASSERT_TRUE(waitpacket(alice, [](const received &p) { return reader(p.data).i() == msg::servertext; }, &r));
    EXPECT_TRUE(holdstext(r.data, "cleared demo 2"));
    EXPECT_EQ(storeddemocount(), 4);

    // Without room the finished demo goes, unannounced.
    maxdemosize = 0;
    copytext(servstate.mapname, "dropped", sizeof(servstate.mapname));
    startdemorecording();
    stopdemorecording();
    EXPECT_EQ(storeddemocount(), 4);
    // Now the other way round: the size limit has room and the count has none. The four stored
    // demos stay in both cases; it is the new one that is dropped.
    maxdemosize = 16;
    maxdemos = 0;
    recordmatch("alsodropped");
    EXPECT_EQ(storeddemocount(), 4);

    // Edit and local-only modes are not recorded.
    servstate.mode = 1;
    startdemorecording();
    EXPECT_FALSE(demorecording());
}

// The border belongs to the smaller unit: 1048576 bytes are still 1024.00kB, and one byte more is
// shown as 1.00MB. 1536 / 1024 gives the 1.50.
TEST(demosizes, kilobytesuptoonemegabyte)
{
    struct { int size; const char *text; } cases[] = {
        { 0, "0.00kB" }, { 1536, "1.50kB" }, { 1048576, "1024.00kB" }, { 1048577, "1.00MB" }, { 3 * 1048576, "3.00MB" },
    };
    for(auto &c : cases)
    {
        char buf[32];
        describedemosize(buf, sizeof(buf), c.size);
        EXPECT_STREQ(buf, c.text) << c.size;
    }
}

TEST_F(demos, playbackreplaysrecordsandendswiththewelcome)
{
    demopeer *alice = join(2, "alice");
    ASSERT_TRUE(alice);
    std::vector<uchar> content = demoheader();
    addrecord(content, 0, 1, { 1, 2, 3 });
    addrecord(content, 50, 0, { 9 });
    addrecord(content, 100, 1, {});
    writedemo("replay", content);
    servstate.mode = -1;
    // The map name picks the file: "replay" makes the server open replay.dmo.
    copytext(servstate.mapname, "replay", sizeof(servstate.mapname));
    alice->inbox.clear();
    startdemoplayback();
    ASSERT_TRUE(demoplaying());
    received r;
    ASSERT_TRUE(waittext(alice, "playing demo \"replay.dmo\""));
    ASSERT_TRUE(waitpacket(alice, [](const received &p) { return reader(p.data).i() == msg::playbackstate; }, &r));
    reader state(r.data);
    state.i();
    // The packet says that playback is on and gives the client -1 as its number; the end of
    // playback sends the same message with 0 and the client's real number.
    EXPECT_EQ(state.i(), 1);
    EXPECT_EQ(state.i(), -1);

    // Each record arrives when the playback clock reaches it.
    framemillis = 10;
    readdemorecords();
    ASSERT_TRUE(waitpacket(alice, [](const received &p) { return !p.data.empty() && p.data[0] == 111; }, &r));
    EXPECT_EQ(r.channel, 1);
    // A replayed packet is the byte 111 followed by the record's data, and this is how the
    // playback tests pick replayed records out of the other traffic.
    EXPECT_EQ(r.data, (bytes{ 111, 1, 2, 3 }));
    framemillis = 40;
    readdemorecords();
    EXPECT_TRUE(demoplaying());
    framemillis = 100;
    readdemorecords();
    ASSERT_TRUE(waitpacket(alice, [](const received &p) { return !p.data.empty() && p.data[0] == 111; }, &r));
    EXPECT_EQ(r.channel, 0);
    EXPECT_EQ(r.data, (bytes{ 111, 9 }));
    ASSERT_TRUE(waitpacket(alice, [](const received &p) { return !p.data.empty() && p.data[0] == 111; }, &r));
    // A record without data is sent too, as the lone leading byte.
    EXPECT_EQ(r.data, (bytes{ 111 }));

    // The end: each client its own number back, the text and the welcome.
    EXPECT_FALSE(demoplaying());
    ASSERT_TRUE(waitpacket(alice, [](const received &p) { return reader(p.data).i() == msg::playbackstate; }, &r));
    reader end(r.data);
    end.i();
    EXPECT_EQ(end.i(), 0);
    EXPECT_EQ(end.i(), alice->cn);
    ASSERT_TRUE(waittext(alice, "demo playback finished"));
    EXPECT_TRUE(waitpacket(alice, [](const received &p) { return reader(p.data).i() == msg::welcomestart; }));
}

// A recording stamps every broadcast of one server frame with the same
// time: a frame of playback sends every record that is due, in order, and
// none that is not.
TEST_F(demos, playbacksendseveryrecordofaframe)
{
    demopeer *alice = join(2, "alice");
    ASSERT_TRUE(alice);
    std::vector<uchar> content = demoheader();
    addrecord(content, 20, 1, { 1 });
    addrecord(content, 20, 0, { 2 });
    addrecord(content, 20, 1, { 3 });
    addrecord(content, 30, 1, { 4 });
    addrecord(content, 30, 0, { 5 });
    addrecord(content, 60, 1, { 6 });
    writedemo("frames", content);
    servstate.mode = -1;
    copytext(servstate.mapname, "frames", sizeof(servstate.mapname));
    startdemoplayback();
    ASSERT_TRUE(demoplaying());
    // Collects up to count replayed packets and stops there, as asking for one more than was sent
    // would wait until waitfor gives up.
    auto replayed = [&](int count) {
        std::vector<std::pair<int, bytes>> out;
        received r;
        while(int(out.size()) < count &&
              waitpacket(alice, [](const received &p) { return !p.data.empty() && p.data[0] == 111; }, &r))
            out.push_back({ r.channel, r.data });
        return out;
    };
    typedef std::vector<std::pair<int, bytes>> records;

    // The frames are played here alone: the server's own ticks stand still.
    servstate.paused = true;
    framemillis = 10;
    readdemorecords();
    framemillis = 20;
    readdemorecords();
    // The clock stands at 10 + 20 = 30. This check is what catches a record at 60 sent too early,
    // since playback would have ended with it, while the five packets taken below would look the
    // same.
    EXPECT_TRUE(demoplaying()) << "the record at 60 is not due at 30";
    // The parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(replayed(5), (records{ { 1, { 111, 1 } }, { 0, { 111, 2 } }, { 1, { 111, 3 } }, { 1, { 111, 4 } },
                                     { 0, { 111, 5 } } }));
    framemillis = 30;
    readdemorecords();
    EXPECT_EQ(replayed(1), (records{ { 1, { 111, 6 } } }));
    EXPECT_FALSE(demoplaying());
}

// A record stamped with the last millisecond of the int range: the playback
// clock gets there, a long frame at a time, and plays it.
TEST_F(demos, arecordatthelastmillisecondoftheintrangeisplayed)
{
    demopeer *alice = join(2, "alice");
    ASSERT_TRUE(alice);
    std::vector<uchar> content = demoheader();
    addrecord(content, INT_MAX, 1, { 7 });
    writedemo("late", content);
    servstate.mode = -1;
    copytext(servstate.mapname, "late", sizeof(servstate.mapname));
    startdemoplayback();
    ASSERT_TRUE(demoplaying());
    servstate.paused = true;
    framemillis = 1000000;
    int frames = 0;
    // The bound ends the test if the clock never reaches the stamp, for example by wrapping to a
    // negative time.
    while(demoplaying() && frames < 3000)
    {
        readdemorecords();
        frames++;
    }
    // INT_MAX / 1000000 is 2147: after that many frames the clock is at 2147000000, short of
    // 2147483647. Frame 2148 would carry it past the int range, and it is in this frame that the
    // record must play.
    EXPECT_EQ(frames, INT_MAX / 1000000 + 1);
    received r;
    ASSERT_TRUE(waitpacket(alice, [](const received &p) { return !p.data.empty() && p.data[0] == 111; }, &r));
    EXPECT_EQ(r.data, (bytes{ 111, 7 }));
}

// An administrator kicks a watcher in the middle of a playback: the kicked
// client goes, the playback goes on for the others to its end, and its end
// gives back numbers to those that stayed.
TEST_F(demos, akickduringplaybackleavestheothersplaying)
{
    demopeer *alice = join(2, "alice"), *bob = join(3, "bob");
    ASSERT_TRUE(alice && bob);
    std::vector<uchar> content = demoheader();
    addrecord(content, 10, 1, { 1 });
    addrecord(content, 30, 1, { 2 });
    writedemo("watched", content);
    servstate.mode = -1;
    copytext(servstate.mapname, "watched", sizeof(servstate.mapname));
    // Paused before playback starts, because the waits below run server frames; the clock then
    // moves only by the test's own calls, to 10 and later to 30.
    servstate.paused = true;
    startdemoplayback();
    ASSERT_TRUE(demoplaying());
    auto record = [](const received &p) { return !p.data.empty() && p.data[0] == 111; };
    framemillis = 10;
    readdemorecords();
    received r;
    ASSERT_TRUE(waitpacket(bob, record, &r));
    EXPECT_EQ(r.data, (bytes{ 111, 1 }));

    ASSERT_TRUE(serverclientof(alice->cn));
    serverclientof(alice->cn)->privilege = PRIV_ADMIN;
    send(alice, packer().i(msg::kickrequest).i(bob->cn).s("").get());
    ASSERT_TRUE(waittext(alice, "alice kicked bob"));
    // The text can arrive before the server has let go of the client, so the removal is waited for
    // separately.
    EXPECT_TRUE(waitfor([&] { return !serverclientof(bob->cn); }));
    EXPECT_TRUE(demoplaying());

    framemillis = 20;
    readdemorecords();
    ASSERT_TRUE(waitpacket(alice, record, &r));
    EXPECT_EQ(r.data, (bytes{ 111, 2 }));
    EXPECT_FALSE(demoplaying());
    // Waiting for the kick text threw away what alice got before it, the playbackstate from the
    // start included, so this one is from the end.
    ASSERT_TRUE(waitpacket(alice, [](const received &p) { return reader(p.data).i() == msg::playbackstate; }, &r));
    reader end(r.data);
    end.i();
    EXPECT_EQ(end.i(), 0);
    EXPECT_EQ(end.i(), alice->cn);
}

TEST_F(demos, badheadersarerefusedaloud)
{
    demopeer *alice = join(2, "alice");
    ASSERT_TRUE(alice);
    servstate.mode = -1;
    // Each case spoils one thing: version 2 instead of 1, protocol 258 below 259, the last letter
    // of the magic, and 10 bytes where the header needs 24. Empty content marks the case for which
    // no file is written.
    struct { const char *name; std::vector<uchar> content; const char *text; } cases[] = {
        { "newer", demoheader(2), "demo \"newer.dmo\" requires an newer version of Vexa 2: Quillmarrow" },
        { "older", demoheader(1, 258), "demo \"older.dmo\" requires an older version of Vexa 2: Quillmarrow" },
        { "magic", demoheader(1, 259, "QUILLMARROW_DEMX"), "\"magic.dmo\" is not a demo file" },
        { "short", std::vector<uchar>(10, 'Q'), "\"short.dmo\" is not a demo file" },
        { "missing", {}, "could not read demo \"missing.dmo\"" },
    };
    for(auto &c : cases)
    {
        if(!c.content.empty()) writedemo(c.name, c.content);
        copytext(servstate.mapname, c.name, sizeof(servstate.mapname));
        startdemoplayback();
        EXPECT_FALSE(demoplaying()) << c.name;
        EXPECT_TRUE(waittext(alice, c.text)) << c.name;
    }
    // A name that climbs out of the home folder opens nothing.
    copytext(servstate.mapname, "../outside", sizeof(servstate.mapname));
    startdemoplayback();
    EXPECT_FALSE(demoplaying());
}

TEST_F(demos, damagedrecordsendplayback)
{
    servstate.mode = -1;
    std::vector<uchar> truncated = demoheader(), negative = demoheader(), badchannel = demoheader(),
                       huge = demoheader(), cutdata = demoheader();
    // One sound record and then a single stray byte, too short for the next record's time.
    addrecord(truncated, 0, 1, { 1 });
    truncated.push_back(5);
    // A length of -4, since -2 would make addrecord write the true size.
    addrecord(negative, 0, 1, {}, -4);
    addrecord(badchannel, 0, 7, { 1, 2 });
    // Announces one byte more than 16 MiB, with no data behind it.
    addrecord(huge, 0, 1, {}, (16 << 20) + 1);
    addrecord(cutdata, 0, 1, { 1, 2 }, 100);
    struct { const char *name; std::vector<uchar> content; } cases[] = {
        { "truncated", truncated }, { "negative", negative }, { "badchannel", badchannel }, { "huge", huge }, { "cutdata", cutdata },
    };
    for(auto &c : cases)
    {
        writedemo(c.name, c.content);
        copytext(servstate.mapname, c.name, sizeof(servstate.mapname));
        startdemoplayback();
        // The headers are all good, so playback starts; it is reading the record that must end it.
        ASSERT_TRUE(demoplaying()) << c.name;
        framemillis = 1000;
        readdemorecords();
        EXPECT_FALSE(demoplaying()) << c.name;
    }
}

// The file channel takes a demo or a map only while one was asked for.
TEST_F(demos, unaskedfilesaredropped)
{
    // TearDown does not restore currentmode, so the test does it at its end.
    int savedmode = currentmode;
    currentmode = 0;
    bytes packet = packer().i(msg::demofile).raw({ 31, 139, 8, 0 }).get();
    auto countdemos = [&] {
        int n = 0;
        for(auto &e : fs::directory_iterator(home)) if(e.path().extension() == ".dmo") n++;
        return n;
    };
    demofileswanted = 0;
    // A databuffer works on memory the caller keeps, so each read gets a fresh copy that has to
    // outlive it.
    bytes copy = packet;
    databuffer p(copy.data(), int(copy.size()));
    readfiletransfer(p);
    EXPECT_EQ(countdemos(), 0);

    demofileswanted = 1;
    copy = packet;
    databuffer q(copy.data(), int(copy.size()));
    readfiletransfer(q);
    EXPECT_EQ(countdemos(), 1);
    // The variable counts the files still awaited: taking one brings it from 1 to 0, after which
    // the next would be dropped.
    EXPECT_EQ(demofileswanted, 0);

    // A map outside coop edit is dropped even when asked for.
    mapfileswanted = 1;
    copy = packer().i(msg::mapfile).raw({ 1, 2, 3 }).get();
    databuffer m(copy.data(), int(copy.size()));
    readfiletransfer(m);
    // A dropped map does not use up the request, so the test sets the count back itself.
    EXPECT_EQ(mapfileswanted, 1);
    mapfileswanted = 0;
    currentmode = savedmode;
}

// An upload is at most 4 MiB; a map that cannot go says why.
TEST_F(demos, amapuploadisatmostfourmebibytes)
{
    // A null said means that the console must stay empty. The sizes lie on both sides of the
    // limit: 4 * 1024 * 1024 = 4194304 still goes.
    struct { int size; bool sent; const char *said; } cases[] = {
        { 0, false, "could not read map" },
        { 4194304, true, nullptr },
        { 4194305, false, "map is too large" },
    };
    std::vector<uchar> block(65536, 3);
    for(auto &c : cases)
    {
        clearconsole();
        stream *f = opentempfile("upload", "w+b");
        ASSERT_NE(f, nullptr);
        // Written in blocks of 64 KiB: the largest allowed map takes 64 of them, and the one that
        // is too large a further write of one byte.
        for(int left = c.size; left > 0;)
        {
            int n = std::min(left, int(block.size()));
            ASSERT_EQ(f->write(block.data(), size_t(n)), size_t(n));
            left -= n;
        }
        EXPECT_EQ(sendmapfile(f), c.sent) << c.size;
        std::vector<std::string> lines = consolelines();
        if(c.said)
        {
            ASSERT_EQ(lines.size(), 1u) << c.size;
            EXPECT_NE(lines[0].find(c.said), std::string::npos) << lines[0];
        }
        else EXPECT_TRUE(lines.empty()) << c.size;
        // sendmapfile leaves the stream open whether it sent the map or not; closing it stays with
        // the caller.
        closestream(f);
    }
    EXPECT_FALSE(sendmapfile(nullptr));
}

// What the console shows of the demo commands' answers: the numbered list,
// an empty one, and the name a fetched demo was kept under.
TEST_F(demos, theclientshowsthelistandthefetcheddemo)
{
    // Hands the packet to the client's reader as if it had come in on that channel, and returns
    // what this alone put on the console, which is cleared first.
    auto lines = [](const bytes &b, int channel) {
        clearconsole();
        bytes copy = b;
        databuffer p(copy.data(), int(copy.size()));
        readpacket(channel, p, 0);
        return consolelines();
    };
    EXPECT_EQ(lines(packer().i(msg::demolist).i(2).s("first").s("second").get(), CHAN_MESSAGE),
              (std::vector<std::string>{ "1. first", "2. second" }));
    EXPECT_EQ(lines(packer().i(msg::demolist).i(0).get(), CHAN_MESSAGE), (std::vector<std::string>{ "no demos available" }));

    int savedmillis = gamemillis;
    // The file is named after the game time, so fixing the time fixes the name: 4321.dmo.
    gamemillis = 4321;
    demofileswanted = 1;
    bytes file = { 31, 139, 8, 0, 1, 2, 3 };
    EXPECT_EQ(lines(packer().i(msg::demofile).raw(file).get(), CHAN_FILE),
              (std::vector<std::string>{ "received demo \"4321.dmo\"" }));
    // Put back before the ASSERT below, which could leave the test early.
    gamemillis = savedmillis;
    FILE *f = fopen((home / "4321.dmo").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Larger than the seven bytes expected, so that surplus bytes in the file would show in the
    // comparison.
    uchar back[16];
    size_t n = fread(back, 1, sizeof(back), f);
    fclose(f);
    EXPECT_EQ(bytes(back, back + n), file);
}
