// Wire encoding: exact bytes on every target, round trips, overrun flags,
// and outpacket growing a real ENet packet.
#include "foundation/wire.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// Pins the encoding by writing known values, comparing the result with literal byte lists and
// reading it back. Ints, uints and strings go through packall, which runs one writer lambda
// against a databuffer, an outpacket and a bytevector and compares the three results. Later tests
// shorten the buffers and check pos and flags, which is how the pack and unpack functions report
// an overrun while still giving a usable result. The last two tests use real ENet packets and
// hosts, so they sit between enet_initialize and enet_deinitialize.
typedef std::vector<uchar> bytes;

static bytes frombuf(const uchar *p, int n) { return bytes(p, p + n); }
static bytes frombytevector(const bytevector &v) { return bytes(v.begin(), v.end()); }

// Writes with f into all three targets and checks they agree; returns the bytes.
template<class F> static bytes packall(F f)
{
    // f runs once for each target, so it must write the same values every time. What it writes
    // must fit in these 64 bytes, or the flags check on db fails.
    uchar raw[64];
    databuffer db(raw, sizeof(raw));
    f(db);
    EXPECT_EQ(db.flags, 0);
    outpacket op(1, 1, false); // a 1-byte packet that must grow for nearly every byte
    f(op);
    EXPECT_EQ(op.flags, 0);
    bytevector bv;
    f(bv);
    bytes got = frombuf(raw, db.pos);
    // Compares only the first op.pos bytes, and reads op.data after the writes because growing can
    // move the storage.
    EXPECT_EQ(frombuf(op.data, op.pos), got);
    EXPECT_EQ(frombytevector(bv), got);
    return got;
}

TEST(wire, packintbytes)
{
    // One byte covers -126 to 127. The bytes 0x80 and 0x81, which would be -128 and -127, are
    // markers for a 16-bit or 32-bit value that follows low byte first. So -127 takes three bytes:
    // 0x80, then 0xFF81 as 0x81 0xFF. The rows sit on both sides of each change of length.
    struct { int v; bytes b; } rows[] = {
        { 0, { 0x00 } }, { 127, { 0x7F } }, { -126, { 0x82 } }, { -1, { 0xFF } },
        { 128, { 0x80, 0x80, 0x00 } }, { -127, { 0x80, 0x81, 0xFF } }, { -128, { 0x80, 0x80, 0xFF } },
        { 32767, { 0x80, 0xFF, 0x7F } }, { -32768, { 0x80, 0x00, 0x80 } },
        { 32768, { 0x81, 0x00, 0x80, 0x00, 0x00 } }, { -32769, { 0x81, 0xFF, 0x7F, 0xFF, 0xFF } },
        { INT32_MAX, { 0x81, 0xFF, 0xFF, 0xFF, 0x7F } }, { INT32_MIN, { 0x81, 0x00, 0x00, 0x00, 0x80 } },
    };
    for(auto &r : rows)
    {
        bytes got = packall([&](auto &t) { packint(t, r.v); });
        EXPECT_EQ(got, r.b) << r.v;
        databuffer in(got.data(), int(got.size()));
        EXPECT_EQ(unpackint(in), r.v);
        EXPECT_EQ(in.pos, int(got.size()));
        EXPECT_EQ(in.flags, 0);
    }
}

TEST(wire, packuintbytes)
{
    // Each of the first three bytes carries 7 bits, lowest first, with the top bit set when more
    // follow. A fourth byte carries 8 full bits, which makes 29 in all: 16384 is 1 << 14, so two
    // empty groups come before 0x01. The back column differs from v where bits 28 to 31 do not
    // agree, since the reader extends the sign from bit 28.
    struct { int v; bytes b; int back; } rows[] = {
        { 0, { 0x00 }, 0 }, { 127, { 0x7F }, 127 }, { 128, { 0x80, 0x01 }, 128 }, { 16383, { 0xFF, 0x7F }, 16383 },
        { 16384, { 0x80, 0x80, 0x01 }, 16384 }, { 0x1FFFFF, { 0xFF, 0xFF, 0x7F }, 0x1FFFFF },
        { 0x200000, { 0x80, 0x80, 0x80, 0x01 }, 0x200000 },
        { -1, { 0xFF, 0xFF, 0xFF, 0xFF }, -1 },
        { 0x0FFFFFFF, { 0xFF, 0xFF, 0xFF, 0x7F }, 0x0FFFFFFF },      // largest that comes back unchanged
        { -0x10000000, { 0x80, 0x80, 0x80, 0x80 }, -0x10000000 },   // smallest
        { 0x10000000, { 0x80, 0x80, 0x80, 0x80 }, -268435456 },     // bit 28 reads as the sign
        { 0x1FFFFFFF, { 0xFF, 0xFF, 0xFF, 0xFF }, 0x1FFFFFFF - 0x20000000 },
        { 0x20000005, { 0x85, 0x80, 0x80, 0x00 }, 5 },             // bits 29-31 are not sent
    };
    for(auto &r : rows)
    {
        bytes got = packall([&](auto &t) { packuint(t, r.v); });
        EXPECT_EQ(got, r.b) << r.v;
        databuffer in(got.data(), int(got.size()));
        EXPECT_EQ(unpackuint(in), r.back) << r.v;
        EXPECT_EQ(in.pos, int(got.size()));
        EXPECT_EQ(in.flags, 0);
    }
    // A reader also accepts a short form whose last byte has bits of a longer one.
    bytes two = { 0x81, 0x00 };
    databuffer in(two.data(), 2);
    // 0x81 gives 1 and asks for another byte, and 0x00 adds nothing at bit 7. The writer itself
    // would send this value as the single byte 0x01.
    EXPECT_EQ(unpackuint(in), 1);
}

TEST(wire, packstringbytes)
{
    EXPECT_EQ(packall([](auto &t) { packstring(t, "abc"); }), bytes({ 0x61, 0x62, 0x63, 0x00 }));
    // Characters are written as signed ints, so 0x80 is -128 and collides with a marker. It needs
    // the three-byte form, with 0xFF as the extended sign. 0x82 is -126 and still fits in one
    // byte.
    EXPECT_EQ(packall([](auto &t) { packstring(t, "\x80"); }), bytes({ 0x80, 0x80, 0xFF, 0x00 }));
    EXPECT_EQ(packall([](auto &t) { packstring(t, "\x81"); }), bytes({ 0x80, 0x81, 0xFF, 0x00 }));
    EXPECT_EQ(packall([](auto &t) { packstring(t, "\x82\xFF"); }), bytes({ 0x82, 0xFF, 0x00 }));
    EXPECT_EQ(packall([](auto &t) { packstring(t, ""); }), bytes({ 0x00 }));

    // Every character comes back.
    std::string all;
    // Starts at 1 because a zero would end the C string. Of the 255 characters only 0x80 and 0x81
    // take three bytes, so the message is 253 + 6 + 1 = 260 bytes long.
    for(int c = 1; c < 256; c++) all += char(c);
    bytevector v;
    packstring(v, all.c_str());
    databuffer in(v.data, v.count);
    char text[300];
    unpackstring(text, in, sizeof(text));
    EXPECT_EQ(std::string(text), all);
    EXPECT_EQ(in.remaining(), 0);
    EXPECT_EQ(in.flags, 0);
}

TEST(wire, packfloatroundtrip)
{
    const float values[] = { 0.0f, -0.0f, 1.5f, -3.25e-7f, 3.4e38f, INFINITY };
    for(float f : values)
    {
        uchar raw[4];
        databuffer out(raw, 4);
        packfloat(out, f);
        uint u;
        memcpy(&u, &f, 4);
        // The shifts spell out low byte first whatever the byte order of the host, so this also
        // fails if packfloat merely copies memory on a big-endian target.
        EXPECT_EQ(frombuf(raw, 4), bytes({ uchar(u), uchar(u >> 8), uchar(u >> 16), uchar(u >> 24) }));
        databuffer in(raw, 4);
        float back = unpackfloat(in);
        // Compares bits, not values, because 0.0f == -0.0f would hide a lost sign.
        EXPECT_EQ(memcmp(&back, &f, 4), 0);
    }
    outpacket op(2, 2, false);
    packfloat(op, 1.0f);
    EXPECT_EQ(op.flags, 0);
    EXPECT_EQ(frombuf(op.data, op.pos), bytes({ 0x00, 0x00, 0x80, 0x3F }));
}

TEST(wire, writeoverrunkeepsleadingbytes)
{
    uchar raw[8];
    // The buffer is told of 2 bytes although raw has 8. 1000 is 0x03E8, sent as 0x80 0xE8 0x03, so
    // the last byte is the one dropped.
    databuffer b(raw, 2);
    packint(b, 1000);
    EXPECT_EQ(frombuf(raw, b.pos), bytes({ 0x80, 0xE8 }));
    EXPECT_EQ(b.flags, databuffer::OVERWROTE);
    EXPECT_EQ(b.pos, 2);

    databuffer f(raw, 3);
    packfloat(f, 1.0f);
    EXPECT_EQ(frombuf(raw, f.pos), bytes({ 0x00, 0x00, 0x80 }));
    EXPECT_EQ(f.flags, databuffer::OVERWROTE);

    databuffer s(raw, 3);
    packstring(s, "hello");
    // A string cut short by the end of the buffer has no terminator in the output; the flag is the
    // only sign of it.
    EXPECT_EQ(frombuf(raw, s.pos), bytes({ 'h', 'e', 'l' }));
    EXPECT_TRUE(s.overwrote());
    EXPECT_FALSE(s.overread());

    // Block copies: as many whole bytes as fit.
    const uchar block[5] = { 1, 2, 3, 4, 5 };
    databuffer k(raw, 3);
    EXPECT_EQ(k.put(block, 5), 3);
    EXPECT_EQ(k.flags, databuffer::OVERWROTE);
    EXPECT_EQ(k.remaining(), 0);

    // An outpacket without a packet, or with no growth step, is just a databuffer.
    outpacket plain(raw, 2);
    packint(plain, 1000);
    EXPECT_EQ(plain.pos, 2);
    EXPECT_EQ(plain.flags, databuffer::OVERWROTE);
    // A growth step of 0 keeps the capacity at 2 even though this outpacket has a packet of its
    // own.
    outpacket fixed(2, 0, false);
    packint(fixed, 1000);
    EXPECT_EQ(fixed.capacity, 2);
    EXPECT_EQ(frombuf(fixed.data, fixed.pos), bytes({ 0x80, 0xE8 }));
    EXPECT_EQ(fixed.flags, databuffer::OVERWROTE);
}

TEST(wire, readpastendyieldszeros)
{
    databuffer empty;
    EXPECT_EQ(unpackint(empty), 0);
    EXPECT_EQ(empty.flags, databuffer::OVERREAD);
    EXPECT_EQ(empty.pos, 0);

    // Missing bytes count as zero, so a cut value can change its sign as well as its size: 0x80
    // 0xE8 reads as 0x00E8, which is 232, although the lost byte might have made it negative.
    struct { bytes in; int want; } ints[] = {
        { { 0x80, 0xE8 }, 0xE8 },                 // high byte missing reads as 0
        { { 0x81, 0x01, 0x02 }, 0x0201 },
        { { 0x80 }, 0 },
    };
    for(auto &r : ints)
    {
        databuffer b(r.in.data(), int(r.in.size()));
        EXPECT_EQ(unpackint(b), r.want);
        EXPECT_EQ(b.flags, databuffer::OVERREAD);
        EXPECT_EQ(b.pos, int(r.in.size()));
    }
    bytes u = { 0x85, 0x81 };
    databuffer ub(u.data(), 2);
    // 0x85 gives 5 and 0x81 gives 1 << 7. Both ask for more, and the absent third byte adds 0, for
    // 133.
    EXPECT_EQ(unpackuint(ub), 5 + (1 << 7));
    EXPECT_TRUE(ub.overread());

    bytes fl = { 0x00, 0x00, 0x80 };
    databuffer fb(fl.data(), 3);
    float f = unpackfloat(fb);
    uint got;
    memcpy(&got, &f, 4);
    EXPECT_EQ(got, 0x00800000u);
    EXPECT_EQ(fb.flags, databuffer::OVERREAD);

    uchar out[4] = { 9, 9, 9, 9 };
    bytes blk = { 1, 2 };
    databuffer bb(blk.data(), 2);
    // Unlike the single-value reads, a short block read does not fill in zeros: the rest of out
    // keeps its 9s, so callers must use the returned count.
    EXPECT_EQ(bb.get(out, 4), 2);
    EXPECT_EQ(bb.flags, databuffer::OVERREAD);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 9);
}

TEST(wire, unpackstringbounds)
{
    bytes abc = { 'a', 'b', 'c', 'd', 'e', 'f', 0 };
    databuffer b(abc.data(), int(abc.size()));
    char text[4];
    // The fourth character, 'd', is read and then gives up its place to the terminator, so it is
    // lost to both texts. The next read continues inside the same string.
    unpackstring(text, b, 4);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(b.pos, 4); // "ef" and the terminator stay unread
    char rest[8];
    unpackstring(rest, b);
    EXPECT_STREQ(rest, "ef");
    EXPECT_EQ(b.flags, 0);

    // Ends without a terminator: what was read, terminated, no flag.
    bytes cut = { 'x', 'y' };
    databuffer c(cut.data(), 2);
    // Wipes the earlier "abc" so that only a terminator written by the next call can end the text
    // after "xy".
    memset(text, '#', sizeof(text));
    unpackstring(text, c, 4);
    EXPECT_STREQ(text, "xy");
    EXPECT_EQ(c.flags, 0);

    // Nothing left at all: an empty text, read past the end, so that a list
    // of strings read from a packet stops there.
    unpackstring(text, c, 4);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(c.flags, databuffer::OVERREAD);
    EXPECT_EQ(c.pos, 2);
    databuffer none(nullptr, 0);
    unpackstring(text, none, 4);
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(none.overread());

    // Marker forms store their low byte.
    bytes marked = { 0x80, 0x80, 0xFF, 0x80, 0x41, 0x01, 0 };
    // 0x80 0x80 0xFF is -128, whose low byte is 0x80. 0x80 0x41 0x01 is 0x0141, whose low byte is
    // 'A'. The expected literal is split because "\x80A" would be read as one longer hex escape.
    databuffer m(marked.data(), int(marked.size()));
    unpackstring(text, m, 4);
    EXPECT_EQ(std::string(text), "\x80" "A");

    // A size of 1 holds only the terminator and reads one character; size 0 touches nothing.
    databuffer one(abc.data(), int(abc.size()));
    char single[1] = { '#' };
    unpackstring(single, one, 1);
    EXPECT_EQ(single[0], 0);
    unpackstring(single, one, 0);
    EXPECT_EQ(one.pos, 1);
}

TEST(wire, hostilebytesneveroverrun)
{
    // Random messages in exactly sized heap buffers, read into exactly sized
    // heap texts: the sanitizer reports any byte touched outside them.
    uint x = 2024;
    for(int round = 0; round < 500; round++)
    {
        bytes in(round % 23);
        // A fixed seed makes a failure repeatable. The top byte is taken because the low bits of
        // such a generator repeat after short periods.
        for(uchar &c : in) { x = x * 1664525 + 1013904223; c = uchar(x >> 24); }
        databuffer b(in.empty() ? nullptr : in.data(), int(in.size()));
        int size = 1 + round % 7;
        std::vector<char> text(size);
        // Eight steps use each reader twice, starting from a different one each round. They go on
        // after the data has run out, so reads from an exhausted buffer are covered too.
        for(int step = 0; step < 8; step++)
        {
            switch((round + step) % 4)
            {
                case 0: unpackint(b); break;
                case 1: unpackuint(b); break;
                case 2: unpackfloat(b); break;
                case 3: unpackstring(text.data(), b, size); break;
            }
            ASSERT_LE(b.pos, b.capacity);
        }
    }
}

TEST(wire, outpacketgrowsenetpacket)
{
    ASSERT_EQ(enet_initialize(), 0);
    {
        // The inner block ends the lives of both outpackets before enet_deinitialize runs.
        outpacket p(5000, 5000, true);
        ASSERT_NE(p.packet, nullptr);
        EXPECT_TRUE(p.packet->flags & ENET_PACKET_FLAG_RELIABLE);
        // The mask keeps every value within one byte, so 5000 calls fill exactly 5000 bytes and
        // the next call is the first that must grow.
        for(int i = 0; i < 5000; i++) packint(p, i & 0x7F);
        EXPECT_EQ(p.capacity, 5000);
        packint(p, 1);
        EXPECT_EQ(p.capacity, 10000);
        EXPECT_EQ(int(p.packet->dataLength), 10000);
        // Resizing an ENet packet can move its bytes, so data has to be fetched again from the
        // packet or later writes would go to freed memory.
        EXPECT_EQ(p.data, p.packet->data);
        for(int i = 0; i < 4999; i++) packint(p, 2);
        EXPECT_EQ(p.capacity, 10000); // exactly full: no second resize
        EXPECT_EQ(p.flags, 0);
        // Checks both sides of the old end: the last byte from before the resize, 4999 & 0x7F = 7,
        // and the first one written after it.
        EXPECT_EQ(p.data[4999], 4999 & 0x7F);
        EXPECT_EQ(p.data[5000], 1);

        // A value larger than the step grows by what it needs.
        outpacket small(4, 2, false);
        const uchar block[20] = {};
        EXPECT_EQ(small.put(block, 20), 20);
        EXPECT_EQ(small.capacity, 20);
        packfloat(small, 2.0f);
        EXPECT_EQ(small.capacity, 24);
        EXPECT_EQ(small.flags, 0);

        // finish() cuts the packet to what was written and hands it over.
        ENetPacket *done = small.finish();
        // Ownership has passed to the caller, who must destroy the packet or give it to ENet to
        // send. It is not sent here, so the test destroys it.
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(int(done->dataLength), 24);
        EXPECT_EQ(small.packet, nullptr);
        enet_packet_destroy(done);
    }
    enet_deinitialize();
}

TEST(wire, messagecrossesloopback)
{
    ASSERT_EQ(enet_initialize(), 0);
    ENetAddress addr;
    addr.host = ENET_HOST_ANY;
    enet_address_set_host(&addr, "127.0.0.1");
    // Port 0 lets the system pick a free one; enet_socket_get_address then reports which.
    addr.port = 0;
    ENetHost *server = enet_host_create(&addr, 1, 1, 0, 0);
    ASSERT_NE(server, nullptr);
    ENetAddress bound;
    ASSERT_EQ(enet_socket_get_address(server->socket, &bound), 0);
    ENetHost *client = enet_host_create(nullptr, 1, 1, 0, 0);
    ASSERT_NE(client, nullptr);
    // Rewrites only the host and keeps the port just learned, so the client connects over
    // loopback.
    enet_address_set_host(&bound, "127.0.0.1");
    ENetPeer *peer = enet_host_connect(client, &bound, 1, 0);
    ASSERT_NE(peer, nullptr);

    bool connected = false, received = false;
    std::string text;
    int a = 0, u = 0;
    float f = 0;
    ENetEvent ev;
    // Both hosts run on this one thread, so they are serviced in turn: the handshake needs each
    // side to answer the other. With nothing arriving, the waits add up to about 500 * 10 ms = 5
    // seconds before the test gives up.
    for(int tries = 0; tries < 500 && !received; tries++)
    {
        while(enet_host_service(client, &ev, 5) > 0)
        {
            if(ev.type != ENET_EVENT_TYPE_CONNECT || connected) continue;
            connected = true;
            // The message takes 5 + 3 + 4 + 16 = 28 bytes, so the packet has to grow beyond its
            // first 8 while being written.
            outpacket p(8, 8, true);
            packint(p, -40000);
            packuint(p, 300000);
            packfloat(p, 0.5f);
            packstring(p, "hello \x80 there");
            // finish() trims the spare capacity. Without that, the receiver would find bytes left
            // over and its remaining() check would fail.
            enet_peer_send(peer, 0, p.finish());
        }
        while(enet_host_service(server, &ev, 5) > 0)
        {
            if(ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
            databuffer in(ev.packet);
            // The message carries no type tags, so the reads must follow the order of the writes
            // exactly.
            a = unpackint(in);
            u = unpackuint(in);
            f = unpackfloat(in);
            char buf[64];
            unpackstring(buf, in);
            text = buf;
            received = in.flags == 0 && in.remaining() == 0;
            // A received packet belongs to the receiver. It is destroyed only after all reads are
            // done and the text has been copied out.
            enet_packet_destroy(ev.packet);
        }
    }
    EXPECT_TRUE(received);
    EXPECT_EQ(a, -40000);
    EXPECT_EQ(u, 300000);
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(text, "hello \x80 there");
    enet_peer_reset(peer);
    enet_host_destroy(client);
    enet_host_destroy(server);
    enet_deinitialize();
}
