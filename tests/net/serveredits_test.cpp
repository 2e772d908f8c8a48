// The server's handling of coop edit and map messages in this process
// without a network: edit mode, entity updates and the item list, the
// clipboard packet, map resets, map requests and votes, and how server
// texts name a client.
#include "serverfixture.h"
#include "game/server/serverimpl.h"
#include "engine/platform/platform.h"
#include "foundation/stream.h"

#include <string>

namespace
{
struct serveredits : serverfixture
{
    void SetUp() override
    {
        int mode = 0;
        while(!m_edit(mode)) mode++;
        servstate.mode = mode;
        copytext(servstate.mapname, "workshop", sizeof(servstate.mapname));
        servstate.itemsunknown = false;
        servstate.items.shrink(0);
        servstate.items.setsize(10);
    }
    void parse(serverclient *c, const bytes &data) { serverfixture::parse(c, data, CHAN_MESSAGE); }
    static packer entity(int index, int type)
    {
        return packer().i(msg::entityupdate).i(index).i(16).i(16).i(16).i(type).i(0).i(0).i(0).i(0).i(0);
    }
};

TEST_F(serveredits, entityupdatesgrowtheitemlist)
{
    serverclient *c = joined();
    // Health at 50 on a list of 10: 10..49 come empty, 50 comes up at the next update.
    parse(c, entity(50, I_HEALTH).get());
    ASSERT_EQ(servstate.items.length(), 51);
    for(int i = 10; i < 50; i++) EXPECT_EQ(servstate.items[i].type, 0) << i;
    EXPECT_EQ(servstate.items[50].respawn, 1);
    EXPECT_FALSE(servstate.items[50].spawned);
    EXPECT_EQ(c->messages.length(), int(entity(50, I_HEALTH).get().size()));
    // Out of range, or past the list and no item: nothing.
    parse(c, entity(-1, I_HEALTH).i(msg::entityupdate).i(10000).i(0).i(0).i(0).i(I_HEALTH).i(0).i(0).i(0).i(0).i(0).get());
    parse(c, entity(60, TELEPORT).get());
    EXPECT_EQ(servstate.items.length(), 51);
    // A spawned item turned into something else goes away.
    servstate.items[50].spawned = true;
    servstate.items[50].respawn = 0;
    parse(c, entity(50, TELEPORT).get());
    EXPECT_FALSE(servstate.items[50].spawned);
    EXPECT_EQ(servstate.items[50].respawn, 0);
    EXPECT_EQ(servstate.items[50].type, int(TELEPORT));
    // A spectator edits nothing.
    c->state.state = CS_SPECTATOR;
    c->messages.clear();
    parse(c, entity(3, I_HEALTH).get());
    EXPECT_EQ(servstate.items[3].type, 0);
    EXPECT_TRUE(c->messages.empty());
}

TEST_F(serveredits, editmodeonlyfromthelivingordead)
{
    serverclient *c = joined();
    c->state.ammo[GUN_RL] = 1;
    c->state.rockets.add(5);
    c->events.add(new suicideevent);
    parse(c, packer().i(msg::editmodeswitch).i(1).get());
    EXPECT_EQ(c->state.state, CS_EDITING);
    EXPECT_EQ(c->state.editstate, CS_ALIVE);
    EXPECT_TRUE(c->events.empty());
    EXPECT_EQ(c->state.rockets.count, 0);
    parse(c, packer().i(msg::editmodeswitch).i(0).get());
    EXPECT_EQ(c->state.state, CS_ALIVE);
    EXPECT_EQ(c->messages.length(), 4);
    // Spectating, or off while not editing: nothing, not even a relay.
    c->messages.clear();
    parse(c, packer().i(msg::editmodeswitch).i(0).get());
    c->state.state = CS_SPECTATOR;
    parse(c, packer().i(msg::editmodeswitch).i(1).get());
    EXPECT_EQ(c->state.state, CS_SPECTATOR);
    EXPECT_TRUE(c->messages.empty());
    // Outside edit modes only a local player edits.
    c->state.state = CS_DEAD;
    servstate.mode = 0;
    parse(c, packer().i(msg::editmodeswitch).i(1).get());
    EXPECT_EQ(c->state.state, CS_DEAD);
}

TEST_F(serveredits, clipboardsarekeptaspackets)
{
    serverclient *c = joined();
    const bytes data = { 1, 2, 3, 4, 5 };
    parse(c, packer().i(msg::clipdata).i(100).i(5).raw(data).i(msg::pingreport).i(9).get());
    ASSERT_NE(c->clipboard, nullptr);
    EXPECT_EQ(bytes(c->clipboard->data, c->clipboard->data + c->clipboard->dataLength),
              packer().i(msg::clipdata).i(c->number).i(100).i(5).raw(data).get());
    EXPECT_EQ(c->ping, 9);
    // A length past the limit keeps lengths 0 and 0; the bytes are skipped.
    parse(c, packer().i(msg::clipdata).i(100).i(70000).raw(data).get());
    ASSERT_NE(c->clipboard, nullptr);
    EXPECT_EQ(bytes(c->clipboard->data, c->clipboard->data + c->clipboard->dataLength),
              packer().i(msg::clipdata).i(c->number).i(0).i(0).get());
    // Nothing unpacked is nothing either.
    parse(c, packer().i(msg::clipdata).i(0).i(5).raw(data).get());
    EXPECT_EQ(bytes(c->clipboard->data, c->clipboard->data + c->clipboard->dataLength),
              packer().i(msg::clipdata).i(c->number).i(0).i(0).get());
    // A copy lets the old one go.
    parse(c, packer().i(msg::copyedit).i(0).i(0).i(0).i(1).i(1).i(1).i(1).i(1).i(0).i(0).i(0).i(0).i(0).get());
    EXPECT_EQ(c->clipboard, nullptr);
    EXPECT_GT(c->clipboardtime, 0);
    // A spectator's clipboard is skipped and none is kept.
    parse(c, packer().i(msg::clipdata).i(100).i(5).raw(data).get());
    ASSERT_NE(c->clipboard, nullptr);
    c->state.state = CS_SPECTATOR;
    parse(c, packer().i(msg::clipdata).i(100).i(5).raw(data).i(msg::pingreport).i(11).get());
    EXPECT_EQ(c->clipboard, nullptr);
    EXPECT_EQ(c->ping, 11);
}

TEST_F(serveredits, mapresetsrequestsandvotes)
{
    serverclient *c = joined(), *d = joined();
    servstate.items[2].type = I_HEALTH;
    servstate.items[2].spawned = true;
    // A map request reaches nobody else; with no map there is nothing to send.
    parse(c, packer().i(msg::maprequest).get());
    EXPECT_TRUE(c->messages.empty());
    EXPECT_EQ(c->mappacket, nullptr);
    // A vote is kept, its map name filtered.
    parse(c, packer().i(msg::mapballot).s("my map").i(3).get());
    EXPECT_STREQ(c->mapvote, "mymap");
    EXPECT_EQ(c->modevote, 3);
    // The reported checksum counts for the server's map only.
    parse(c, packer().i(msg::mapchecksum).s("workshop").i(1234).get());
    EXPECT_STREQ(c->clientmap, "workshop");
    EXPECT_EQ(c->mapcrc, 1234);
    parse(c, packer().i(msg::mapchecksum).s("other").i(99).get());
    EXPECT_STREQ(c->clientmap, "");
    EXPECT_EQ(c->mapcrc, 0);
    // A spectator without privilege resets nothing; a player resets the map.
    d->state.state = CS_SPECTATOR;
    parse(d, packer().i(msg::mapreset).i(0).get());
    EXPECT_STREQ(servstate.mapname, "workshop");
    EXPECT_TRUE(d->messages.empty());
    parse(c, packer().i(msg::mapreset).i(0).get());
    EXPECT_STREQ(servstate.mapname, "");
    EXPECT_TRUE(servstate.items.empty());
    EXPECT_FALSE(servstate.itemsunknown);
    // It went to everybody, its sender too, in a packet of its own, and
    // waits in no bundle.
    EXPECT_TRUE(c->messages.empty());
}

// A reset leaves nothing of the map the server read: a mode set up after
// it finds no entities of the old map.
TEST_F(serveredits, amapresetforgetsthemapsentities)
{
    ASSERT_TRUE(addsearchdir(QM_SOURCE_DIR));
    int mode = servstate.mode;
    servstate.mode = 0;
    copytext(servstate.mapname, "flagrun", sizeof(servstate.mapname));
    loaditemspawns();
    ASSERT_FALSE(servermapentities().empty());
    ASSERT_FALSE(servstate.items.empty());
    servstate.mode = mode;
    serverclient *c = joined();
    parse(c, packer().i(msg::mapreset).i(0).get());
    EXPECT_TRUE(servermapentities().empty());
    EXPECT_TRUE(servstate.items.empty());
    EXPECT_EQ(servstate.mapcrc, 0);
    EXPECT_STREQ(servstate.mapname, "");
    clearsearchdirs();
}

TEST_F(serveredits, displaynames)
{
    serverclient *a = joined(), *b = joined();
    copytext(a->name, "ann", sizeof(a->name));
    copytext(b->name, "bob", sizeof(b->name));
    EXPECT_STREQ(serverdisplayname(a), "ann");
    copytext(b->name, "ann", sizeof(b->name));
    std::string first = serverdisplayname(a);
    EXPECT_EQ(first, "ann \fs\f5(" + std::to_string(a->number) + ")\fr");
    // Three names stay valid at once.
    const char *x = serverdisplayname(a), *y = serverdisplayname(b), *z = serverdisplayname(a);
    EXPECT_EQ(std::string(x), first);
    EXPECT_EQ(std::string(y), "ann \fs\f5(" + std::to_string(b->number) + ")\fr");
    EXPECT_EQ(std::string(z), first);
    b->name[0] = '\0';
    EXPECT_EQ(std::string(serverdisplayname(b)), " \fs\f5(" + std::to_string(b->number) + ")\fr");
    int number = a->number;
    a->number = BOTNUMBASE + 2;
    copytext(a->name, "zed", sizeof(a->name));
    EXPECT_STREQ(serverdisplayname(a), "zed \fs\f5[130]\fr");
    a->number = number;
}
} // namespace

// A paste that first sends its clipboard to a newcomer flushes what came
// before; the paste after it stays as reliable as the packet that brought it.
TEST_F(serveredits, apastethatsendsaclipboardstaysreliable)
{
    serverclient *c = joined();
    const bytes sel = packer().i(0).i(0).i(0).i(1).i(1).i(1).i(8).i(0).i(0).i(2).i(0).i(2).i(0).get();
    serverelapsedmillis = 1000;
    serverfixture::parse(c, packer().i(msg::copyedit).raw(sel).get(), CHAN_MESSAGE);
    const bytes data = { 1, 2, 3, 4, 5 };
    parse(c, packer().i(msg::clipdata).i(100).i(5).raw(data).get());
    serverelapsedmillis = 2000;
    serverclient *o = joined();
    o->clipboardwanted = serverelapsedmillis;
    bytes paste = packer().i(msg::pasteedit).raw(sel).get();
    databuffer p(paste.data(), int(paste.size()));
    parseclientmessages(c->number, CHAN_MESSAGE, p, ENET_PACKET_FLAG_RELIABLE);
    EXPECT_TRUE(servstate.reliableflush);
    EXPECT_FALSE(c->messages.empty());
}
