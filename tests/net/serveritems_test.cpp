// The server's items in this process without a network: the item list a
// client reports, claims that the server checks before anything is taken,
// the respawn times and the items coming back.
#include "serverfixture.h"
#include "engine/platform/platform.h"

namespace
{
enum { MODE_FFA = 0 };

struct serveritems : serverfixture
{
    void SetUp() override
    {
        servstate.mode = MODE_FFA;
        copytext(servstate.mapname, "itemroom", sizeof(servstate.mapname));
        servstate.itemsunknown = true;
        servstate.items.shrink(0);
        servstate.servermillis = 1000;
        servstate.serverlimit = 600000;
    }
    // A joined client that reports the server's map.
    serverclient *joined()
    {
        serverclient *c = serverfixture::joined();
        copytext(c->clientmap, "itemroom", sizeof(c->clientmap));
        return c;
    }
    // Claims wait in the sender's queue until the tick runs it.
    void parse(serverclient *c, const bytes &data)
    {
        serverfixture::parse(c, data, CHAN_MESSAGE);
        processevents();
    }
    // The list of the map: shells at 2, health at 3, quad at 5, a teleport at 7.
    void reportitems(serverclient *c)
    {
        parse(c, packer().i(msg::itemstates).i(2).i(I_SHELLS).i(3).i(I_HEALTH).i(5).i(I_QUAD).i(7).i(TELEPORT).i(-1).get());
    }
};

TEST_F(serveritems, thefirstlistfromaplayeronthemapcounts)
{
    serverclient *other = joined(), *c = joined();
    copytext(other->clientmap, "elsewhere", sizeof(other->clientmap));
    reportitems(other);
    EXPECT_TRUE(servstate.itemsunknown);
    EXPECT_TRUE(servstate.items.empty());
    reportitems(c);
    EXPECT_FALSE(servstate.itemsunknown);
    ASSERT_EQ(servstate.items.length(), 8);
    EXPECT_TRUE(servstate.items[2].spawned);
    EXPECT_TRUE(servstate.items[3].spawned);
    // Quad comes later; a teleport is no item.
    EXPECT_FALSE(servstate.items[5].spawned);
    EXPECT_EQ(servstate.items[5].respawn, 70000);
    EXPECT_FALSE(servstate.items[7].spawned);
    EXPECT_FALSE(servstate.items[0].spawned);
    // A second list changes nothing.
    parse(c, packer().i(msg::itemstates).i(0).i(I_HEALTH).i(-1).get());
    EXPECT_FALSE(servstate.items[0].spawned);
}

TEST_F(serveritems, listsstopatthelastindexallowed)
{
    serverclient *c = joined();
    // The index past 9999 ends the list; what follows is read as messages,
    // and -1 is no message type.
    parse(c, packer().i(msg::itemstates).i(9999).i(I_HEALTH).i(10000).i(I_HEALTH).get());
    EXPECT_EQ(servstate.items.length(), 10000);
    EXPECT_TRUE(servstate.items[9999].spawned);
    EXPECT_FALSE(servstate.itemsunknown);
}

TEST_F(serveritems, claimsarecheckedbeforeanythingistaken)
{
    serverclient *c = joined(), *d = joined();
    reportitems(c);
    // Full health takes no health; nothing at 0, 4, 7, -1 or far past the list.
    parse(c, packer()
                 .i(msg::itemclaim).i(3)
                 .i(msg::itemclaim).i(0)
                 .i(msg::itemclaim).i(7)
                 .i(msg::itemclaim).i(-1)
                 .i(msg::itemclaim).i(123456)
                 .i(msg::itemclaim).i(5)
                 .get());
    EXPECT_TRUE(servstate.items[3].spawned);
    EXPECT_EQ(c->state.health, 100);
    EXPECT_EQ(c->state.quadmillis, 0);
    // A claim spoken for another client's player is not taken.
    c->state.ammo[GUN_SG] = 0;
    d->state.ammo[GUN_SG] = 0;
    parse(c, packer().i(msg::botsource).i(d->number).i(msg::itemclaim).i(2).get());
    EXPECT_TRUE(servstate.items[2].spawned);
    EXPECT_EQ(d->state.ammo[GUN_SG], 0);
    // A dead player long dead, or a spectator, takes nothing.
    c->state.state = CS_DEAD;
    c->state.lastdeath = servstate.servermillis - 301;
    parse(c, packer().i(msg::itemclaim).i(2).get());
    EXPECT_TRUE(servstate.items[2].spawned);
    c->state.state = CS_SPECTATOR;
    parse(c, packer().i(msg::itemclaim).i(2).get());
    EXPECT_TRUE(servstate.items[2].spawned);
    // Just after dying a claim still counts; then the item is gone.
    c->state.state = CS_DEAD;
    c->state.lastdeath = servstate.servermillis - 300;
    parse(c, packer().i(msg::itemclaim).i(2).get());
    EXPECT_FALSE(servstate.items[2].spawned);
    EXPECT_EQ(c->state.ammo[GUN_SG], 10);
    c->state.state = CS_ALIVE;
    parse(d, packer().i(msg::itemclaim).i(2).get());
    EXPECT_EQ(d->state.ammo[GUN_SG], 0);
    // With 2 players shells come back after 16 s.
    EXPECT_EQ(servstate.items[2].respawn, 16000);
}

TEST_F(serveritems, wornyellowarmourrefusesgreen)
{
    serverclient *c = joined();
    parse(c, packer().i(msg::itemstates).i(1).i(I_GREENARMOUR).i(-1).get());
    servstate.items[1].spawned = true;
    c->state.armourtype = 2;
    c->state.armour = 100;
    EXPECT_FALSE(pickupitem(1, c->number));
    c->state.armour = 99;
    EXPECT_TRUE(pickupitem(1, c->number));
    EXPECT_EQ(c->state.armourtype, 1);
    EXPECT_EQ(c->state.armour, 100);
}

TEST_F(serveritems, respawntimesbyplayercount)
{
    static const struct
    {
        int players, type, ms;
    } cases[] =
    {
        // The players only grow along the table.
        { 1, I_BOOST, 60000 }, { 1, TELEPORT, 0 }, { 2, I_SHELLS, 16000 }, { 2, I_HEALTH, 20000 },
        { 4, I_SHELLS, 12000 }, { 6, I_SHELLS, 8000 }, { 6, I_QUAD, 70000 },
    };
    for(const auto &c : cases)
    {
        while(joinedclients.length() < c.players) joined();
        EXPECT_EQ(itemrespawntime(c.type), c.ms) << c.players << " players, type " << c.type;
    }
}

TEST_F(serveritems, takenitemscomebackwhentheirtimeruns)
{
    serverclient *c = joined();
    reportitems(c);
    c->state.ammo[GUN_SG] = 0;
    ASSERT_TRUE(pickupitem(2, c->number));
    EXPECT_FALSE(pickupitem(2, c->number));
    int left = servstate.items[2].respawn;
    updateitems(left - 1);
    EXPECT_FALSE(servstate.items[2].spawned);
    updateitems(1);
    EXPECT_TRUE(servstate.items[2].spawned);
    EXPECT_EQ(servstate.items[2].respawn, 0);
    // Once the match is over nothing is taken.
    servstate.servermillis = servstate.serverlimit;
    c->state.ammo[GUN_SG] = 0;
    EXPECT_FALSE(pickupitem(2, c->number));
}

TEST_F(serveritems, thewelcomelistsitemspresent)
{
    serverclient *c = joined();
    reportitems(c);
    uchar buf[256];
    outpacket p(buf, sizeof(buf));
    writeitemstates(p);
    bytes got(buf, buf + p.length());
    EXPECT_EQ(got, packer().i(msg::itemstates).i(2).i(I_SHELLS).i(3).i(I_HEALTH).i(-1).get());
    servstate.itemsunknown = true;
    outpacket q(buf, sizeof(buf));
    writeitemstates(q);
    EXPECT_EQ(q.length(), 0);
}
} // namespace
