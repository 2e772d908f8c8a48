// Map entities and items: the pickups a player may claim and what a granted
// one gives, quad damage running out, the fix-ups of old maps, which items a
// mode starts with, and the item list and entity messages on the wire.
#include "gamefixture.h"
#include "engine/world/world.h"

namespace
{
// The mode numbers these tests put into currentmode. The two negative ones are single-player
// modes. Capture leaves ammo items alone, and instagib leaves all items alone.
enum { MODE_SP = -3, MODE_DMSP = -2, MODE_FFA = 0, MODE_INSTAGIB = 3, MODE_CAPTURE = 9 };

// Each test starts with no entities at all, so the first one added has index 0 and the later ones
// follow in order. Several tests use those indexes directly.
struct items : gamefixture
{
    void SetUp() override
    {
        gamefixture::SetUp();
        clearmapentities();
    }
    void TearDown() override
    {
        // The entities go first, while the base fixture is still up: the reverse of SetUp.
        clearmapentities();
        gamefixture::TearDown();
    }
    // Adds an entity and gives its index, the number that claims and grants use. This relies on
    // addent appending to the end of the list. The new entity is not yet spawned.
    static int addindex(int type, const vec3 &o, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0, int a5 = 0)
    {
        addent(type, o, a1, a2, a3, a4, a5);
        return entitycount() - 1;
    }
    // An item of that type under the local player's feet.
    static int itemunderfoot(int type)
    {
        // A player's position is at the eyes, so the eye height is taken off to reach the feet,
        // from where touching is measured. The item must be marked spawned, or it would not be
        // claimed.
        int i = addindex(type, player1->position - vec3(0, 0, player1->eyeheight));
        mapentities()[i]->spawned = true;
        return i;
    }
    // Whether the newest console line has this text and is of the game info kind. An empty console
    // gives false before back() is called, which needs at least one line.
    static bool lastline(const char *text)
    {
        std::vector<std::pair<std::string, int>> l = lines();
        return !l.empty() && l.back().first == text && l.back().second == CON_GAMEINFO;
    }
};

// Runs both halves of a pickup: touchmapitems decides whether to claim and queues the message,
// then applypickup gives the gain. The caps show in the numbers: 25000 ms of quad plus 20000 stops
// at 30000, and a maximum health of 995 plus 10 stops at 1000.
TEST_F(items, pickupsbywhattheplayerholds)
{
    static const struct
    {
        // What the player holds before touching the item.
        int type, armourkind, armour, health, maxhealth, quad, shells;
        bool claims;
        // What the player holds after the grant. Rows without a claim repeat the starting values
        // here, and these are not compared.
        int armourkindafter, armourafter, healthafter, maxhealthafter, quadafter, shellsafter;
    } cases[] =
    {
        // Yellow armour 150 refuses green; at 90 it takes it and turns green, capped at 100.
        { I_GREENARMOUR, 2, 150, 100, 100, 0, 0, false, 2, 150, 100, 100, 0, 0 },
        { I_GREENARMOUR, 2, 90, 100, 100, 0, 0, true, 1, 100, 100, 100, 0, 0 },
        // The spawn armour kind always takes green.
        { I_GREENARMOUR, 0, 100, 100, 100, 0, 0, true, 1, 100, 100, 100, 0, 0 },
        { I_YELLOWARMOUR, 1, 100, 100, 100, 0, 0, true, 2, 200, 100, 100, 0, 0 },
        { I_YELLOWARMOUR, 2, 200, 100, 100, 0, 0, false, 2, 200, 100, 100, 0, 0 },
        { I_HEALTH, 0, 0, 90, 100, 0, 0, true, 0, 0, 100, 100, 0, 0 },
        { I_HEALTH, 0, 0, 100, 100, 0, 0, false, 0, 0, 100, 100, 0, 0 },
        { I_BOOST, 0, 0, 990, 995, 0, 0, true, 0, 0, 1000, 1000, 0, 0 },
        { I_BOOST, 0, 0, 100, 1000, 0, 0, false, 0, 0, 100, 1000, 0, 0 },
        { I_QUAD, 0, 0, 100, 100, 25000, 0, true, 0, 0, 100, 100, 30000, 0 },
        { I_QUAD, 0, 0, 100, 100, 30000, 0, false, 0, 0, 100, 100, 30000, 0 },
        // Ammo stops at its cap.
        { I_SHELLS, 0, 0, 100, 100, 0, 25, true, 0, 0, 100, 100, 0, 30 },
        { I_SHELLS, 0, 0, 100, 100, 0, 30, false, 0, 0, 100, 100, 0, 30 },
    };
    for(const auto &c : cases)
    {
        // A refused item stays spawned underfoot. Without this, the green armour refused in the
        // first row would still lie there for the second row and be claimed as well.
        clearmapentities();
        player1->armourkind = c.armourkind;
        player1->armour = c.armour;
        player1->health = c.health;
        player1->maxhealth = c.maxhealth;
        player1->quadleft = c.quad;
        player1->ammo[GUN_SG] = c.shells;
        int i = itemunderfoot(c.type);
        touchmapitems(player1);
        std::vector<int> sent = queued();
        std::vector<int> claim = { msg::itemclaim, i };
        // Only the last two values are compared, so other messages may stand before the claim. The
        // size check keeps end() - 2 from reaching before the start of a short queue.
        bool claimed = sent.size() >= 2 && std::vector<int>(sent.end() - 2, sent.end()) == claim;
        EXPECT_EQ(claimed, c.claims) << "type " << c.type << ", armour " << c.armour;
        // A claim takes the item away at once; it counts when the server grants it.
        EXPECT_EQ(mapentities()[i]->spawned, !c.claims) << "type " << c.type;
        if(!c.claims) continue;
        // Stands in for the server's itemgranted message, which leads to the same gain.
        applypickup(i, player1);
        EXPECT_EQ(player1->armourkind, c.armourkindafter) << "type " << c.type << ", armour " << c.armour;
        EXPECT_EQ(player1->armour, c.armourafter) << "type " << c.type << ", armour " << c.armour;
        EXPECT_EQ(player1->health, c.healthafter) << "type " << c.type;
        EXPECT_EQ(player1->maxhealth, c.maxhealthafter) << "type " << c.type;
        EXPECT_EQ(player1->quadleft, c.quadafter) << "type " << c.type;
        EXPECT_EQ(player1->ammo[GUN_SG], c.shellsafter) << "type " << c.type;
    }
}

TEST_F(items, grantedboostandquadtellthelocalplayer)
{
    player1->maxhealth = 995;
    player1->health = 995;
    // This item was never marked spawned, and the grant still counts. It has to, because a claim
    // has already taken the item away by the time the grant arrives.
    int boost = addindex(I_BOOST, vec3(0, 0, 0));
    applypickup(boost, player1);
    // 995 + 10 would be 1005; the maximum stops at 1000, and health is raised with it.
    EXPECT_EQ(player1->maxhealth, 1000);
    EXPECT_EQ(player1->health, 1000);
    EXPECT_TRUE(lastline("\f2you have a permanent +10 health bonus! (1000)"));
    EXPECT_EQ(soundcount(10), 1);
    // One boost gives two different sounds, each played once.
    EXPECT_EQ(soundcount(55), 1);

    int quad = addindex(I_QUAD, vec3(0, 0, 0));
    applypickup(quad, player1);
    EXPECT_EQ(player1->quadleft, 20000);
    EXPECT_TRUE(lastline("\f2you got the quad!"));

    // Another player gets the gain but no line; its sound plays where it stands.
    playerent *bob = remote(2, "bob");
    bob->quadleft = 25000;
    // The quad line above is still the newest, so lastline would be true whether or not bob's
    // grant printed something else before it. The count shows that nothing was added.
    int lines = numconsolelines();
    applypickup(quad, bob);
    EXPECT_EQ(bob->quadleft, 30000);
    EXPECT_EQ(numconsolelines(), lines);
    EXPECT_TRUE(soundreports.last().positioned);
}

TEST_F(items, grantsnamingnoitemchangenothing)
{
    addindex(ET_MAPMODEL, vec3(0, 0, 0));
    int health = addindex(I_HEALTH, vec3(0, 0, 0));
    mapentities()[health]->spawned = true;
    // Low enough that a health item applied by mistake would show, as 75.
    player1->health = 50;
    // With two entities, index 2 is the first past the end. Index 0 exists but is a map model, not
    // an item.
    for(int index : { -1, 2, 1000000, 0 }) applypickup(index, player1);
    EXPECT_EQ(player1->health, 50);
    EXPECT_TRUE(soundreports.empty());
    // Without a player the item is only taken away.
    applypickup(health, nullptr);
    EXPECT_FALSE(mapentities()[health]->spawned);
    EXPECT_EQ(player1->health, 50);
}

TEST_F(items, onlyalivingplayerclaims)
{
    for(int state : { CS_DEAD, CS_SPAWNING, CS_LAGGED, CS_EDITING, CS_SPECTATOR })
    {
        clearmapentities();
        player1->state = state;
        // At 50 a living player would claim the health, so the refusal can only come from the
        // state.
        player1->health = 50;
        int i = itemunderfoot(I_HEALTH);
        touchmapitems(player1);
        EXPECT_EQ(queuedcount(msg::itemclaim), 0) << "state " << state;
        EXPECT_TRUE(mapentities()[i]->spawned) << "state " << state;
    }
}

TEST_F(items, touchreachestwelveunitsfromthefeet)
{
    player1->health = 50;
    vec3 feet = player1->position - vec3(0, 0, player1->eyeheight);
    // The reach is strict: 11.9 units away is claimed, exactly 12 is not.
    int near = addindex(I_HEALTH, feet + vec3(11.9f, 0, 0)), far = addindex(I_HEALTH, feet + vec3(0, 12, 0));
    // Absent items are not claimed however near.
    int absent = addindex(I_HEALTH, feet);
    mapentities()[near]->spawned = mapentities()[far]->spawned = true;
    touchmapitems(player1);
    std::vector<int> sent = queued();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), msg::itemclaim), 1);
    EXPECT_FALSE(mapentities()[near]->spawned);
    EXPECT_TRUE(mapentities()[far]->spawned);
    EXPECT_FALSE(mapentities()[absent]->spawned);
}

// The countdown stops at zero: 1500 - 1000 leaves 500, and the next 1000 gives 0, not -500. The
// line and sound come only on the step that reaches zero, so the third call adds no second sound.
TEST_F(items, quadrunsout)
{
    player1->quadleft = 1500;
    quadcountdown(1000, player1);
    EXPECT_EQ(player1->quadleft, 500);
    EXPECT_TRUE(soundreports.empty());
    quadcountdown(1000, player1);
    EXPECT_EQ(player1->quadleft, 0);
    EXPECT_TRUE(lastline("\f2quad damage is over"));
    EXPECT_EQ(soundcount(16), 1);
    quadcountdown(1000, player1);
    EXPECT_EQ(player1->quadleft, 0);
    EXPECT_EQ(soundcount(16), 1);
}

// Two fix-ups that depend on the map's version. Up to version 31, platform yaws are rounded to the
// nearest 15: 7 gives 0 and 8 gives 15. -7 counts as 353 and gives 360, which is not wrapped to 0.
// At version 30, teleport destinations, monsters and flags are turned by 180: 10 becomes 190. The
// version 30 box gets half a turn too, from -90 to 90.
TEST_F(items, oldmapyawsarefixedup)
{
    static const struct
    {
        int version, type, yaw, fixed;
    } cases[] =
    {
        { 30, BOX, -90, 90 },
        { 31, PLATFORM, 359, 360 },
        { 31, PLATFORM, -7, 360 },
        { 31, PLATFORM, 7, 0 },
        { 31, PLATFORM, 8, 15 },
        { 32, PLATFORM, 359, 359 },
        // Half a turn only, C remainder: a negative yaw stays negative.
        { 30, TELEDEST, -300, -120 },
        { 30, MONSTER, 90, 270 },
        { 31, TELEDEST, 90, 90 },
        { 30, I_HEALTH, 90, 90 },
        { 30, FLAG, 10, 190 },
    };
    for(const auto &c : cases)
    {
        mapentity e;
        e.type = uchar(c.type);
        e.attr1 = short(c.yaw);
        upgradegameentity(e, nullptr, c.version);
        EXPECT_EQ(e.attr1, c.fixed) << "version " << c.version << ", type " << c.type << ", yaw " << c.yaw;
    }
}

TEST_F(items, typenames)
{
    EXPECT_STREQ(enttypename(I_SHELLS), "shells");
    EXPECT_STREQ(enttypename(RESPAWNPOINT), "respawnpoint");
    EXPECT_STREQ(enttypename(FLAG), "flag");
    // Numbers without a type give an empty string, not null; EXPECT_STREQ tells the two apart.
    EXPECT_STREQ(enttypename(31), "");
    EXPECT_STREQ(enttypename(-1), "");
    EXPECT_STREQ(enttypename(255), "");
}

TEST_F(items, itemspresentbymode)
{
    // The list is emptied for each case, so the entity at index k has type types[k]. The map model
    // at the end is no item and must stay absent even when spawns are forced.
    static const int types[] = { I_SHELLS, I_HEALTH, I_BOOST, I_GREENARMOUR, I_YELLOWARMOUR, I_QUAD, ET_MAPMODEL };
    static const struct
    {
        int mode;
        bool forced;
        bool present[7];  // in the order of types; -1 for untouched is marked by leaving the start value
    } cases[] =
    {
        // The delayed kinds come later in multiplayer.
        { MODE_FFA, false, { true, true, false, false, false, false, false } },
        // Forced, and the single-player modes, put every item in place.
        { MODE_FFA, true, { true, true, true, true, true, true, false } },
        { MODE_SP, false, { true, true, true, true, true, true, false } },
        { MODE_DMSP, false, { true, true, true, true, true, true, false } },
        { INVALIDMODE, false, { true, true, false, false, false, false, false } },
    };
    for(const auto &c : cases)
    {
        clearmapentities();
        for(int type : types) addindex(type, vec3(0, 0, 0));
        currentmode = c.mode;
        setupitemspawns(c.forced);
        for(int k = 0; k < 7; k++)
            EXPECT_EQ(mapentities()[k]->spawned, c.present[k]) << "mode " << c.mode << ", type " << types[k];
    }
    // No ammo: the ammo keeps what it had; no items: nothing changes.
    for(int mode : { MODE_CAPTURE, MODE_INSTAGIB })
    {
        clearmapentities();
        for(int type : types) addindex(type, vec3(0, 0, 0));
        // Entity 0 is the shells. Setup must keep the flag whichever way it was set, so it is
        // tried with true here and with false below. A single try could not tell "left alone" from
        // "always set to that value".
        mapentities()[0]->spawned = true;
        currentmode = mode;
        setupitemspawns(true);
        EXPECT_TRUE(mapentities()[0]->spawned) << "mode " << mode;
        // Entity 1 is the health: capture still places it, while instagib leaves it absent.
        EXPECT_EQ(mapentities()[1]->spawned, mode == MODE_CAPTURE) << "mode " << mode;
        mapentities()[0]->spawned = false;
        setupitemspawns(true);
        EXPECT_FALSE(mapentities()[0]->spawned) << "mode " << mode;
    }
}

// The list is the message number, then an index and a type for each item, then -1 as the end mark.
// The light and the teleport are skipped but still count in the indexes, so the quad is 3. Items
// are listed though none is spawned here, and capture leaves out the shells.
TEST_F(items, itemlistonthewire)
{
    addindex(ET_LIGHT, vec3(0, 0, 0));
    addindex(I_SHELLS, vec3(0, 0, 0));
    addindex(TELEPORT, vec3(0, 0, 0));
    addindex(I_QUAD, vec3(0, 0, 0));
    static const struct
    {
        int mode;
        std::vector<int> expect;
    } cases[] =
    {
        { MODE_FFA, { msg::itemstates, 1, I_SHELLS, 3, I_QUAD, -1 } },
        { MODE_CAPTURE, { msg::itemstates, 3, I_QUAD, -1 } },
    };
    for(const auto &c : cases)
    {
        currentmode = c.mode;
        uchar buf[64];
        databuffer p(buf, sizeof(buf));
        writeitemlist(p);
        // Every value is below 128, so each is one byte.
        std::vector<int> got(buf, buf + p.length());
        // The end mark -1 is read from the buffer as 255; the signed cast turns it back and leaves
        // values below 128 as they are.
        for(int &v : got) v = static_cast<signed char>(v);
        EXPECT_EQ(got, c.expect) << "mode " << c.mode;
    }
}

TEST_F(items, editedentitiesaresent)
{
    int i = addindex(I_HEALTH, vec3(10.5f, 20.25f, 30), 1, 2, 3, 4, 5);
    // Throws away whatever was already waiting, so that the checks below see only what
    // onentityedit sends.
    queued();
    onentityedit(i, false);
    EXPECT_TRUE(queued().empty());
    onentityedit(i, true);
    // Coordinates are sent as whole sixteenths of a unit: 10.5 * 16 = 168, 20.25 * 16 = 324, 30 *
    // 16 = 480. The type and the five attributes follow unchanged.
    std::vector<int> expect = { msg::entityupdate, i, 168, 324, 480, I_HEALTH, 1, 2, 3, 4, 5 };
    EXPECT_EQ(queued(), expect);
}

// The player's yaw, cut to 123, goes into the first attribute, and the old values move up by a
// number of places that depends on the type. A box loses its fifth value, a teleport destination
// its third, a monster its second and a respawn point its first. A health item keeps all five.
TEST_F(items, placedentitiesfacetheplayer)
{
    player1->yaw = 123.7f;
    static const struct
    {
        int type;
        int before[5], after[5];
    } cases[] =
    {
        { BOX, { 1, 2, 3, 4, 5 }, { 123, 1, 2, 3, 4 } },
        { TELEDEST, { 1, 2, 3, 4, 5 }, { 123, 1, 2, 4, 5 } },
        { MONSTER, { 1, 2, 3, 4, 5 }, { 123, 1, 3, 4, 5 } },
        { RESPAWNPOINT, { 1, 2, 3, 4, 5 }, { 123, 2, 3, 4, 5 } },
        { I_HEALTH, { 1, 2, 3, 4, 5 }, { 1, 2, 3, 4, 5 } },
    };
    for(const auto &c : cases)
    {
        worldentity e;
        e.type = uchar(c.type);
        for(int k = 0; k < 5; k++) e.attr(k) = short(c.before[k]);
        orientnewentity(e);
        for(int k = 0; k < 5; k++) EXPECT_EQ(e.attr(k), c.after[k]) << "type " << c.type << ", attribute " << k + 1;
    }
}

TEST_F(items, serveritemmessagesarechecked)
{
    int health = addindex(I_HEALTH, vec3(0, 0, 0));
    addindex(ET_LIGHT, vec3(0, 0, 0));
    player1->health = 50;
    // Feeds a packed run of messages to the client's reader. The bytes are copied because the
    // argument is const and the buffer takes a writable pointer.
    auto readall = [](const bytes &b)
    {
        bytes copy = b;
        databuffer p(copy.data(), int(copy.size()));
        readmessages(-1, nullptr, p);
    };
    // itemgranted and itemappear naming no item change nothing.
    readall(packer()
                .i(msg::itemgranted).i(1).i(0)
                .i(msg::itemgranted).i(-5).i(0)
                .i(msg::itemgranted).i(99999).i(0)
                .i(msg::itemappear).i(-1)
                .i(msg::itemappear).i(1)
                .i(msg::itemappear).i(7)
                .get());
    // The bad messages were packed back to back, so each refused one must still consume its own
    // values, or the next would be read from the wrong place. Index 1 is the light; the others lie
    // outside the list.
    EXPECT_EQ(player1->health, 50);
    EXPECT_FALSE(mapentities()[health]->spawned);
    EXPECT_TRUE(soundreports.empty());
    readall(packer().i(msg::itemappear).i(health).get());
    EXPECT_TRUE(mapentities()[health]->spawned);
    EXPECT_EQ(soundcount(13), 1);
    readall(packer().i(msg::itemgranted).i(health).i(0).get());
    // The second value of itemgranted names the player, here 0 for the local one: 50 + 25 = 75.
    EXPECT_EQ(player1->health, 75);
    EXPECT_FALSE(mapentities()[health]->spawned);
    // An item list counts only right after a map switch.
    readall(packer().i(msg::itemstates).i(health).i(I_HEALTH).i(-1).get());
    // The list names the right index and type, yet the item stays away because no map switch came
    // before it.
    EXPECT_FALSE(mapentities()[health]->spawned);
}
} // namespace
