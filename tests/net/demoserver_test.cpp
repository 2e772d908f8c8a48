// Demos and map uploads on a dedicated server started from the program, as
// a player over the wire sees them: matches recorded on each map change and
// kept within maxdemos, listed, fetched as a gzip file whose first record is
// the welcome and which holds the flushed chat, and deleted; and the size
// limit of an uploaded map.
#include "netharness.h"
#include "foundation/stream.h"
#include "game/protocol/protocol.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace
{
// Whether a text the packet holds is the given one, or only contains it.
bool holdstext(const bytes &packet, const std::string &text, bool whole = true)
{
    bytes want = whole ? packer().s(text.c_str()).get() : bytes(text.begin(), text.end());
    return std::search(packet.begin(), packet.end(), want.begin(), want.end()) != packet.end();
}

struct received
{
    int channel;
    bytes data;
};

// Everything the client receives until the server echoes a probe sent now.
std::vector<received> settle(testclient &c, int probe)
{
    c.send(packer().i(msg::latencyprobe).i(probe).get());
    std::vector<received> got;
    for(;;)
    {
        int channel = -1;
        bytes b = c.receive(10000, &channel);
        if(b.empty()) break;
        got.push_back({ channel, b });
        reader r(b);
        if(r.i() == msg::latencyecho && r.i() == probe) break;
    }
    return got;
}

// The first packet holding the text, or null.
const received *heard(const std::vector<received> &packets, const std::string &text, bool whole = true)
{
    for(const received &p : packets) if(holdstext(p.data, text, whole)) return &p;
    return nullptr;
}

const received *firstof(const std::vector<received> &packets, int type)
{
    for(const received &p : packets) if(reader(p.data).i() == type) return &p;
    return nullptr;
}

int getint(const bytes &v, size_t at)
{
    return int(uint(v[at]) | (uint(v[at + 1]) << 8) | (uint(v[at + 2]) << 16) | (uint(v[at + 3]) << 24));
}

// The uncompressed content of a gzip file held in memory.
bool gunzip(const uchar *data, size_t len, bytes &out)
{
    stream *raw = opentempfile("fetcheddemo", "w+b");
    if(!raw) return false;
    bool ok = raw->write(data, len) == len && raw->seek(0, SEEK_SET);
    stream *gz = ok ? opengzip(nullptr, "rb", raw) : nullptr;
    if(gz)
    {
        uchar buf[4096];
        for(size_t n; (n = gz->read(buf, sizeof(buf))) > 0;) out.insert(out.end(), buf, buf + n);
        ok = closestream(gz);
    }
    else ok = false;
    closestream(raw);
    return ok;
}

std::vector<std::string> demolist(testclient &c, int probe)
{
    c.send(packer().i(msg::demolistrequest).get());
    std::vector<received> got = settle(c, probe);
    std::vector<std::string> out;
    const received *list = firstof(got, msg::demolist);
    if(!list) return out;
    reader r(list->data);
    r.i();
    for(int n = r.i(); n > 0 && !r.overread(); n--) out.push_back(r.s());
    return out;
}
} // namespace

// Each map change ends the recording of the match before it; the sixth of
// six demos pushes out the oldest with maxdemos 5.
TEST(demoserver, matchesarerecordedkeptfetchedandcleared)
{
    testserver server;
    server.initcfg = "maprotation ffa [first]\nrestrictdemos 0\nmaxdemos 5\n";
    ASSERT_TRUE(server.start({}));
    testclient a;
    int cn = -1;
    ASSERT_TRUE(a.connect(server.port));
    ASSERT_TRUE(a.join("alice", &cn));
    int probe = 0;
    settle(a, ++probe);
    a.send(packer().i(msg::privilegeclaim).i(cn).i(1).s("").get());
    ASSERT_TRUE(heard(settle(a, ++probe), "alice claimed master"));

    for(int i = 1; i <= 6; i++)
    {
        std::string map = "m" + std::to_string(i);
        a.send(packer().i(msg::recordtoggle).i(1).get());
        a.send(packer().i(msg::mapballot).s(map.c_str()).i(0).get());
        std::vector<received> got = settle(a, ++probe);
        EXPECT_TRUE(heard(got, "demo recording is enabled for next match")) << map;
        EXPECT_TRUE(heard(got, "recording demo")) << map;
        // The map change ended the previous match's recording.
        if(i > 1)
        {
            const received *done = heard(got, "\" recorded", false);
            ASSERT_TRUE(done) << map;
            reader said(done->data);
            ASSERT_EQ(said.i(), msg::servertext);
            std::string text = said.s();
            std::string previous = ", m" + std::to_string(i - 1) + ", ";
            EXPECT_EQ(text.rfind("demo \"", 0), 0u) << text;
            EXPECT_NE(text.find(": ffa" + previous), std::string::npos) << text;
        }
    }
    // A chat line goes out in the flushed message chunk, which is recorded
    // too: stopped once another player has heard it.
    testclient b;
    ASSERT_TRUE(b.connect(server.port));
    ASSERT_TRUE(b.join("bob"));
    settle(b, 1000);
    a.send(packer().i(msg::chattext).s("a line for the demo").get());
    bool relayed = false;
    for(int i = 0; i < 100 && !relayed; i++)
    {
        bytes got = b.receive(10000);
        if(got.empty()) break;
        relayed = holdstext(got, "a line for the demo");
    }
    ASSERT_TRUE(relayed);
    a.send(packer().i(msg::recordstop).get());
    EXPECT_TRUE(heard(settle(a, ++probe), ", m6, ", false));

    std::vector<std::string> list = demolist(a, ++probe);
    ASSERT_EQ(list.size(), 5u);
    for(int i = 0; i < 5; i++) EXPECT_NE(list[i].find(", m" + std::to_string(i + 2) + ", "), std::string::npos) << list[i];

    // 0 is the newest: a gzip file of the header, then records whose first
    // is the welcome on the message channel, each read back whole.
    a.send(packer().i(msg::demorequest).i(0).get());
    bytes file;
    for(int i = 0; i < 100 && file.empty(); i++)
    {
        int channel = -1;
        bytes b = a.receive(10000, &channel);
        if(b.empty()) break;
        if(channel == CHAN_FILE) file = b;
    }
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(reader(file).i(), msg::demofile);
    bytes whole;
    ASSERT_TRUE(gunzip(file.data() + 1, file.size() - 1, whole));
    ASSERT_GE(whole.size(), 36u);
    EXPECT_EQ(std::string(whole.begin(), whole.begin() + 16), "QUILLMARROW_DEMO");
    EXPECT_EQ(getint(whole, 16), 1);
    EXPECT_EQ(getint(whole, 20), 259);
    EXPECT_EQ(getint(whole, 28), CHAN_MESSAGE);
    size_t at = 24;
    int records = 0;
    bool chat = false;
    while(at + 12 <= whole.size())
    {
        int channel = getint(whole, at + 4), n = getint(whole, at + 8);
        ASSERT_TRUE(channel == 0 || channel == 1) << records;
        ASSERT_GE(n, 0);
        ASSERT_LE(at + 12 + size_t(n), whole.size());
        if(!records)
        {
            reader welcome(bytes(whole.begin() + at + 12, whole.begin() + at + 12 + n));
            EXPECT_EQ(welcome.i(), msg::welcomestart);
            EXPECT_EQ(welcome.i(), msg::mapswitch);
            EXPECT_EQ(welcome.s(), "m6");
        }
        if(holdstext(bytes(whole.begin() + at + 12, whole.begin() + at + 12 + n), "a line for the demo")) chat = channel == 1;
        records++;
        at += 12 + size_t(n);
    }
    EXPECT_EQ(at, whole.size());
    EXPECT_GE(records, 2);
    EXPECT_TRUE(chat);

    // A number above the count clears nothing; 1 clears the oldest kept.
    a.send(packer().i(msg::demodelete).i(6).get());
    EXPECT_FALSE(heard(settle(a, ++probe), "cleared", false));
    EXPECT_EQ(demolist(a, ++probe).size(), 5u);
    a.send(packer().i(msg::demodelete).i(1).get());
    EXPECT_TRUE(heard(settle(a, ++probe), "cleared demo 1"));
    list = demolist(a, ++probe);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_NE(list[0].find(", m3, "), std::string::npos) << list[0];
    a.send(packer().i(msg::demodelete).i(0).get());
    EXPECT_TRUE(heard(settle(a, ++probe), "cleared all demos"));
    EXPECT_TRUE(demolist(a, ++probe).empty());
    EXPECT_EQ(server.stop(), 0);
}

// In coop edit an upload of 4 MiB is taken and passed on byte for byte;
// one byte more is refused, so the next upload is the one fetched.
TEST(demoserver, anuploadedmapisatmostfourmebibytes)
{
    testserver server;
    ASSERT_TRUE(server.start({}));
    testclient a;
    ASSERT_TRUE(a.connect(server.port));
    ASSERT_TRUE(a.join("alice"));
    settle(a, 1);
    const char *sent = "[alice sent a map to server, \"/getmap\" to receive it]";
    // Files and texts travel on channels of their own: wait for each.
    auto fetch = [&](int &announced) {
        a.send(packer().i(msg::maprequest).get());
        for(int i = 0; i < 100; i++)
        {
            int channel = -1;
            bytes b = a.receive(10000, &channel);
            if(b.empty()) break;
            if(channel == CHAN_FILE) return b;
            if(holdstext(b, sent)) announced++;
        }
        return bytes();
    };
    auto waitsent = [&] {
        for(int i = 0; i < 100; i++)
        {
            bytes b = a.receive(10000);
            if(b.empty()) return false;
            if(holdstext(b, sent)) return true;
        }
        return false;
    };
    bytes largest(4194304);
    for(size_t i = 0; i < largest.size(); i++) largest[i] = uchar((i * 2654435761u) >> 13);
    a.send(largest, CHAN_FILE);
    ASSERT_TRUE(waitsent());
    int announced = 0;
    bytes file = fetch(announced);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(reader(file).i(), msg::mapfile);
    EXPECT_TRUE(bytes(file.begin() + 1, file.end()) == largest);

    // The server takes a channel's files in order: the small one follows the refused one.
    bytes toolarge(largest.size() + 1, 7), small(100, 9);
    a.send(toolarge, CHAN_FILE);
    a.send(small, CHAN_FILE);
    ASSERT_TRUE(waitsent());
    file = fetch(announced);
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(bytes(file.begin() + 1, file.end()) == small);
    for(const received &p : settle(a, 2)) if(holdstext(p.data, sent)) announced++;
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(server.stop(), 0);
}
