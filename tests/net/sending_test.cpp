// The server's send functions over a real ENet connection inside this
// process: the format letters, broadcasts and who they reach, and the file
// packet's size limits.
#include "netharness.h"
#include "engine/net/net.h"
#include "foundation/stream.h"
#include "game/server/server.h"

#include <cstdio>
#include <gtest/gtest.h>

// A server-side host with two remote slots whose peers are connected to
// two client hosts.
struct sending : ::testing::Test
{
    ENetHost *serverside = nullptr;
    ENetHost *clients[2] = {};
    // Null until SetUp fills them in, so TearDown can skip whatever a failed ASSERT in SetUp left
    // unmade.
    clientslot *slots[2] = {};

    void SetUp() override
    {
        enet_initialize();
        ENetAddress a;
        enet_address_set_host(&a, "127.0.0.1");
        // Port 0 lets the system pick a free port; the clients read the real one from
        // serverside->address.
        a.port = 0;
        serverside = enet_host_create(&a, 4, 3, 0, 0);
        ASSERT_NE(serverside, nullptr);
        for(int i = 0; i < 2; i++)
        {
            clients[i] = enet_host_create(nullptr, 1, 3, 0, 0);
            ASSERT_NE(clients[i], nullptr);
            enet_host_connect(clients[i], &serverside->address, 3, 0);
            ENetPeer *peer = nullptr;
            // Both ends run on this thread, so each must be serviced in turn for the handshake to
            // finish. Clients connect one at a time, which ties the connect event to client i. 500
            // tries of two 1 ms waits give up after about a second.
            for(int tries = 0; tries < 500 && !peer; tries++)
            {
                ENetEvent ev;
                enet_host_service(clients[i], &ev, 1);
                if(enet_host_service(serverside, &ev, 1) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT) peer = ev.peer;
            }
            ASSERT_NE(peer, nullptr);
            slots[i] = addclientslot(SLOT_REMOTE);
            // Slot and peer point at each other, so either one leads to the other.
            slots[i]->peer = peer;
            peer->data = slots[i];
            slots[i]->info->number = slots[i]->number;
            slots[i]->info->joined = true;
        }
    }
    void TearDown() override
    {
        // Slots go before the hosts, because their peer pointers lead into memory that serverside
        // owns.
        for(clientslot *s : slots) if(s) freeclientslot(s);
        for(ENetHost *h : clients) if(h) enet_host_destroy(h);
        if(serverside) enet_host_destroy(serverside);
        enet_deinitialize();
    }
    // What client i receives next (empty when nothing comes).
    bytes next(int i)
    {
        enet_host_flush(serverside);
        // Events other than a received packet are passed over. With waits of up to 2 ms, an empty
        // result takes about 0.6 s.
        for(int tries = 0; tries < 300; tries++)
        {
            ENetEvent ev;
            enet_host_service(serverside, &ev, 0);
            if(enet_host_service(clients[i], &ev, 2) > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE)
            {
                // The bytes are copied out first, since destroying the packet frees its data.
                bytes b(ev.packet->data, ev.packet->data + ev.packet->dataLength);
                enet_packet_destroy(ev.packet);
                return b;
            }
        }
        return bytes();
    }
};

TEST_F(sending, formatletters)
{
    int cn = slots[0]->number;
    const int list[3] = { 7, 300, -2 };
    const uchar raw[3] = { 0xAA, 0xBB, 0xCC };
    // i0 takes no argument, so i3 gets 1, 2 and 3. v and m are each given a count and a pointer,
    // and q adds nothing to the packet.
    ENetPacket *p = sendformatted(cn, 1, "ri0i3sfv3m3q", 1, 2, 3, "hi", 0.5, 3, list, 3, raw);
    EXPECT_NE(p, nullptr);
    bytes want = packer().i(1).i(2).i(3).s("hi").get();
    // 0.5 as a 32-bit float is 0x3F000000, sent lowest byte first.
    for(uchar b : { 0x00, 0x00, 0x00, 0x3F }) want.push_back(b);
    bytes rest = packer().i(7).i(300).i(-2).raw(bytes{ 0xAA, 0xBB, 0xCC }).get();
    want.insert(want.end(), rest.begin(), rest.end());
    EXPECT_EQ(next(0), want);
}

TEST_F(sending, broadcastsreachjoinedclientsbuttheexcluded)
{
    int a = slots[0]->number, b = slots[1]->number;
    EXPECT_NE(sendformatted(-1, 1, "ri2", 7, 42), nullptr);
    EXPECT_EQ(next(0), packer().i(7).i(42).get());
    EXPECT_EQ(next(1), packer().i(7).i(42).get());
    // x names the client left out.
    sendformatted(-1, 1, "rxi2", a, 7, 43);
    EXPECT_EQ(next(1), packer().i(7).i(43).get());
    EXPECT_TRUE(next(0).empty());
    // Only joined clients hear broadcasts; a packet nobody holds is gone.
    slots[1]->info->joined = false;
    // With a excluded and b not joined, nobody is left to receive it, so the result is null.
    EXPECT_EQ(sendformatted(-1, 1, "rxi", a, 5), nullptr);
    EXPECT_TRUE(next(1).empty());
    slots[1]->info->joined = true;
    EXPECT_NE(sendformatted(b, 1, "ri", 5), nullptr);
    EXPECT_EQ(next(1), packer().i(5).get());
}

TEST_F(sending, filepacketsizelimits)
{
    int cn = slots[0]->number;
    stream *empty = opentempfile("empty", "w+b");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(sendfilepacket(cn, 2, empty, "i", 52), nullptr);
    delete empty;

    stream *f = opentempfile("small", "w+b");
    ASSERT_NE(f, nullptr);
    f->write("mapdata", 7);
    // l takes no argument: it puts in the file's length, 7. The write left the stream at its end,
    // yet the whole content is sent.
    EXPECT_NE(sendfilepacket(cn, 2, f, "il", 52), nullptr);
    EXPECT_EQ(next(0), packer().i(52).i(7).raw(bytes{ 'm', 'a', 'p', 'd', 'a', 't', 'a' }).get());
    EXPECT_EQ(sendfilepacket(clientslotcount(), 2, f, "i", 52), nullptr);
    // One byte over 16 MiB is refused.
    f->seek(16 * 1024 * 1024, SEEK_SET);
    // Writing past the end stretches the file to 16777217 bytes without filling in the rest by
    // hand.
    f->write("x", 1);
    // Checked first, so that the null below comes from the size and not from a failed seek or
    // write.
    EXPECT_EQ(f->length(), 16 * 1024 * 1024 + 1);
    EXPECT_EQ(sendfilepacket(cn, 2, f, "i", 52), nullptr);
    delete f;
}
