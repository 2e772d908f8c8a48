// The client's handling of the server's packets: the greeting and the
// protocol check, players joining, renaming and leaving, chat in bundles,
// map switches, scores, the clock, pause and game speed, and what is refused.
#include "netharness.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "game/protocol/protocolimpl.h"
#include "engine/editor/editor.h"
#include "engine/effects/effects.h"
#include "foundation/crypto.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> loads;
int blanks = 0;
bool loadworks = false;

bool fakeload(const char *name)
{
    loads.push_back(name);
    return loadworks;
}
void fakeblank() { blanks++; }

struct clientmessages : testing::Test
{
    void SetUp() override
    {
        createlocalplayer();
        clearsessionstate(true);
        startsession(true);
        copytext(player1->name, "me", sizeof(player1->name));
        player1->cn = 0;
        // The model the player asks for: a match start then sends nothing.
        player1->playermodel = playermodel;
        elapsedmillis = 0;
        ENetPacket *p = buildmessagepacket();
        if(p) enet_packet_destroy(p);
        mapswitchload = fakeload;
        mapswitchblank = fakeblank;
        loads.clear();
        blanks = 0;
        loadworks = false;
        clearconsole();
    }
    void TearDown() override { clearsessionstate(true); }

    static void read(const packer &m, int channel = CHAN_MESSAGE, int flags = 0)
    {
        bytes b = m.get();
        databuffer p(b.data(), int(b.size()));
        readpacket(channel, p, flags);
    }
    // A relayed bundle of client cn's messages.
    static packer bundle(int cn, const packer &inner, int len = -1)
    {
        bytes b = inner.get();
        packer m;
        m.i(msg::clientbundle).i(cn);
        packuint(m.v, len < 0 ? int(b.size()) : len);
        return m.raw(b);
    }
    static std::vector<std::string> lines() { return consolelines(); }
    static std::vector<int> flushed() { return flushedmessages(); }
    static void join(int cn, const char *name)
    {
        read(packer().i(msg::playerinfo).i(cn).s(name).s("good").i(0));
    }
};
}

TEST_F(clientmessages, greeting)
{
    // Another protocol: refused, nothing after it applied.
    read(packer().i(msg::serverhello).i(3).i(258).i(77).i(0).s("x").s("").i(msg::servertext).s("after"));
    EXPECT_EQ(lines(), std::vector<std::string>{ "you are using a different game protocol (you: 259, server: 258)" });
    EXPECT_EQ(sessionid, 0);

    clearconsole();
    startsession(true);
    std::string longdesc(400, 'd');
    setconnectpass("secret");
    read(packer().i(msg::serverhello).i(3).i(PROTOCOL_VERSION).i(77).i(1).s(longdesc.c_str()).s("domain"));
    EXPECT_EQ(lines(), std::vector<std::string>{ "this server is password protected" });
    EXPECT_EQ(player1->cn, 3);
    EXPECT_EQ(sessionid, 77);
    EXPECT_EQ(std::string(serverdescription), std::string(259, 'd'));
    EXPECT_STREQ(serverauthdomain, "domain");

    // The join request that answered it used the password and wiped it.
    uchar buf[256];
    outpacket p(buf, sizeof(buf));
    buildjoinrequest(p);
    databuffer r(buf, p.length());
    char text[64];
    EXPECT_EQ(unpackint(r), int(msg::joinrequest));
    unpackstring(text, r);
    EXPECT_STREQ(text, "me");
    EXPECT_EQ(unpackint(r), 0);
    unpackstring(text, r);
    EXPECT_STREQ(text, "");
    char expect[PASSWORDDIGESTLEN + 1];
    setconnectpass("secret");
    outpacket again(buf, sizeof(buf));
    buildjoinrequest(again);
    ASSERT_TRUE(hashpassword("3 77 secret", expect, sizeof(expect)));
    databuffer r2(buf, again.length());
    unpackint(r2);
    unpackstring(text, r2);
    unpackint(r2);
    unpackstring(text, r2);
    EXPECT_STREQ(text, expect);
}

TEST_F(clientmessages, playersjoinrenameandleave)
{
    join(2, "bob");
    join(2, "bob");
    join(2, "rob");
    join(4, "");
    join(300, "far");
    EXPECT_EQ(lines(), (std::vector<std::string>{ "\f0join:\f7 bob", "bob is now known as rob", "\f0join:\f7 unnamed",
                                                  "\f3illegal network message (clientnum)" }));
    // The fields of the refused one were read: the packet stays in step.
    clearconsole();
    read(packer().i(msg::playerinfo).i(-1).s("x").s("y").i(0).i(msg::servertext).s("next"));
    EXPECT_EQ(lines().back(), "next");

    ASSERT_NE(clientplayer(2), nullptr);
    EXPECT_STREQ(clientplayer(2)->team, "good");
    // A name shared by two players shows the client number.
    join(5, "rob");
    clearconsole();
    read(bundle(5, packer().i(msg::namechange).s("a b\tc")));
    EXPECT_EQ(lines(), std::vector<std::string>{ "rob \fs\f5(5)\fr is now known as abc" });
    clearconsole();
    read(packer().i(msg::playerleft).i(2));
    EXPECT_EQ(lines(), std::vector<std::string>{ "\f4leave:\f7 rob" });
    EXPECT_EQ(clientplayer(2), nullptr);
}

TEST_F(clientmessages, chatandbundles)
{
    join(2, "bob");
    clearconsole();
    read(bundle(2, packer().i(msg::chattext).s("hi")));
    ASSERT_EQ(numconsolelines(), 1);
    EXPECT_STREQ(getconsoleline(0).text, "bob:\f0 hi");
    EXPECT_EQ(getconsoleline(0).type, CON_CHAT);

    // Chat from the server itself speaks for nobody: the packet ends there.
    clearconsole();
    read(packer().i(msg::chattext).s("x").i(msg::servertext).s("lost"));
    EXPECT_EQ(numconsolelines(), 0);

    // A bundle that claims more than is left is cut; an illegal message in
    // it ends only the bundle, and the outer packet goes on.
    clearconsole();
    read(bundle(2, packer().i(msg::chattext).s("a").i(msg::joinrequest).i(msg::chattext).s("b")).i(msg::servertext).s("after"));
    EXPECT_EQ(lines(), (std::vector<std::string>{ "bob:\f0 a", "\f3illegal network message (type)", "after" }));
    EXPECT_TRUE(sessionconnected);
    clearconsole();
    read(bundle(2, packer().i(msg::chattext).s("cut"), 1000));
    EXPECT_EQ(lines(), std::vector<std::string>{ "bob:\f0 cut" });

    // A bundle inside a bundle is malformed.
    clearconsole();
    read(bundle(2, bundle(2, packer().i(msg::chattext).s("deep"))));
    EXPECT_EQ(lines(), std::vector<std::string>{ "\f3illegal network message (type)" });

    // The speaker leaves inside its own bundle: what follows speaks for nobody.
    clearconsole();
    read(bundle(2, packer().i(msg::playerleft).i(2).i(msg::chattext).s("ghost")));
    EXPECT_EQ(lines(), std::vector<std::string>{ "\f4leave:\f7 bob" });

    // Team chat names its sender.
    join(3, "ann");
    clearconsole();
    read(packer().i(msg::teamchat).i(3).s("go"));
    ASSERT_EQ(numconsolelines(), 1);
    EXPECT_STREQ(getconsoleline(0).text, "ann:\f1 go");
    EXPECT_EQ(getconsoleline(0).type, CON_TEAMCHAT);
}

// A text fills the 5000-byte buffer at 4999 characters: one that ends there
// and one cut there are told apart, and the message after either is read.
TEST_F(clientmessages, longtextsendwherethedatasaysandthenextmessagearrives)
{
    join(2, "bob");
    for(int len : { 4998, 4999, 5000, 6000 })
    {
        SCOPED_TRACE(len);
        clearconsole();
        std::string text(len, 'a');
        read(bundle(2, packer().i(msg::chattext).s(text.c_str()).i(msg::chattext).s("next")));
        std::vector<std::string> got = lines();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1], "bob:\f0 next");
    }
}

TEST_F(clientmessages, illegalfromtheserver)
{
    static const int types[] = { msg::joinrequest, msg::posupdate, msg::latencyprobe, msg::mapfile, msg::botsource, -1, 112, 5000 };
    for(int type : types)
    {
        clearconsole();
        startsession(true);
        read(packer().i(type).i(msg::servertext).s("after"));
        EXPECT_EQ(lines(), std::vector<std::string>{ "\f3illegal network message (type)" }) << type;
    }
    // Unsequenced packets are not read at all.
    clearconsole();
    read(packer().i(msg::servertext).s("x"), CHAN_MESSAGE, ENET_PACKET_FLAG_UNSEQUENCED);
    EXPECT_EQ(numconsolelines(), 0);
}

TEST_F(clientmessages, listsofnamesstopattheendofthepacket)
{
    // A demo list that promises more names than the packet holds ends where
    // the bytes run out: with a count of 2^31 - 1 the client once read empty
    // names for tens of seconds.
    bytes b = packer().i(msg::demolist).i(3).s("one.dmo").s("two.dmo").get();
    databuffer p(b.data(), int(b.size()));
    readpacket(CHAN_MESSAGE, p, 0);
    EXPECT_TRUE(p.overread());
    EXPECT_EQ(p.pos, p.capacity);
}

TEST_F(clientmessages, pauseandspeed)
{
    join(2, "bob");
    clearconsole();
    read(packer().i(msg::speedstate).i(5).i(-1).i(msg::speedstate).i(5000).i(2));
    EXPECT_EQ(clientspeedscale(1), 1000);
    read(packer().i(msg::pausestate).i(1).i(2));
    EXPECT_TRUE(clientpaused());
    read(packer().i(msg::pausestate).i(0).i(-1));
    EXPECT_FALSE(clientpaused());
    // Replayed from a demo: announced, but the client's own state stays.
    read(packer().i(msg::demodata).i(msg::pausestate).i(1).i(-1).i(msg::speedstate).i(50).i(-1));
    EXPECT_FALSE(clientpaused());
    EXPECT_EQ(clientspeedscale(1), 1000);
    EXPECT_EQ(lines(), (std::vector<std::string>{ "gamespeed is 10", "bob set gamespeed to 1000", "bob paused the game",
                                                  "game is resumed", "game is paused", "gamespeed is 50" }));
}

TEST_F(clientmessages, pingclockandscores)
{
    player1->ping = 100;
    elapsedmillis = 1000;
    flushed(); // a latency probe that fell due
    read(packer().i(msg::latencyecho).i(940));
    EXPECT_EQ(player1->ping, 93);
    EXPECT_EQ(flushed(), (std::vector<int>{ msg::pingreport, 93 }));
    // A hostile echo cannot overflow the arithmetic.
    read(packer().i(msg::latencyecho).i(-2147483647 - 1));
    flushed();

    read(packer().i(msg::timeleft).i(90));
    EXPECT_EQ(matchend, gamemillis + 90000);
    EXPECT_EQ(intermission, 0);
    // Seconds past what the clock holds in milliseconds end at its last one.
    for(int secs : { 2147483, 2147484, 2147483647 })
    {
        read(packer().i(msg::timeleft).i(secs));
        EXPECT_EQ(matchend, int(std::min<int64_t>(int64_t(gamemillis) + int64_t(secs) * 1000, 2147483647))) << secs;
        EXPECT_GT(matchend, gamemillis);
    }
    EXPECT_EQ(intermission, 0);
    read(packer().i(msg::timeleft).i(0));
    EXPECT_EQ(intermission, 1);

    // Team scores count in team modes only.
    currentmode = 0;
    read(packer().i(msg::teamscores).s("good").i(3).s("").i(msg::servertext).s("x"));
    EXPECT_EQ(getteamfrags("good"), -1);
    currentmode = 2;
    read(packer().i(msg::teamscores).s("good").i(3).s("evil").i(5).s(""));
    EXPECT_EQ(getteamfrags("good"), 3);
    EXPECT_EQ(getteamfrags("evil"), 5);
    // A list cut short stops at the end.
    read(packer().i(msg::teamscores).s("good"));
    EXPECT_EQ(getteamfrags("good"), 3);
}

TEST_F(clientmessages, mapswitches)
{
    read(packer().i(msg::mapswitch).s("gen20").i(2).i(1));
    EXPECT_EQ(loads, std::vector<std::string>{ "gen20" });
    EXPECT_EQ(blanks, 1);
    EXPECT_EQ(currentmode, 2);
    EXPECT_EQ(nextmode, 2);
    // Every switch starts a match, which names the mode.
    std::string teamplay = std::string("\f0") + modedescriptionof(2), ffa = std::string("\f0") + modedescriptionof(0);
    EXPECT_EQ(lines(), (std::vector<std::string>{ "could not load map gen20: playing on an empty map",
                                                  "\f2game mode is teamplay", teamplay }));
    // An empty map holds no items to report; its checksum goes to the server.
    EXPECT_FALSE(itemreportpending());
    EXPECT_TRUE(mapchecksumpending());

    // A loaded map reports its items unless the server knows them.
    clearconsole();
    loadworks = true;
    read(packer().i(msg::mapswitch).s("gen33").i(0).i(1));
    EXPECT_EQ(blanks, 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{ "\f2game mode is ffa", ffa }));
    EXPECT_TRUE(itemreportpending());
    read(packer().i(msg::mapswitch).s("gen33").i(0).i(0));
    EXPECT_FALSE(itemreportpending());
    // The flush carries the checksum of the map the client has and its item list.
    read(packer().i(msg::mapswitch).s("gen33").i(0).i(1));
    setcurmapname("gen33");
    std::vector<int> out = flushed();
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[0], int(msg::mapchecksum));
    EXPECT_EQ(std::vector<int>(out.end() - 2, out.end()), (std::vector<int>{ msg::itemstates, -1 }));

    // A name that would climb out of the map folder never reaches the loader;
    // an empty name in coop edit is a new empty map without complaint.
    clearconsole();
    read(packer().i(msg::mapswitch).s("../../x").i(0).i(0).i(msg::mapswitch).s("").i(1).i(1));
    EXPECT_EQ(loads.size(), 4u);
    EXPECT_EQ(blanks, 3);
    EXPECT_EQ(lines(), (std::vector<std::string>{ "could not load map ../../x: playing on an empty map", "\f2game mode is ffa",
                                                  ffa, "\f2game mode is coop edit",
                                                  std::string("\f0") + modedescriptionof(1) }));

}

// The map command asks the game: on a remote server a ballot for the map in
// the chosen mode, with nothing loaded here until the server switches.
TEST_F(clientmessages, mapcommandisaballotonaremoteserver)
{
    player1->state = CS_ALIVE;
    int saved = nextmode;
    evalint("mode 2; map gen20");
    nextmode = saved;
    EXPECT_EQ(flushed(), (std::vector<int>{ msg::mapballot, 'g', 'e', 'n', '2', '0', 0, 2 }));
    EXPECT_TRUE(loads.empty());
    EXPECT_EQ(blanks, 0);
}

// Without a chosen mode a remote server is asked for mode 0. The demo
// commands ask the server; recording, deleting and stopping need a privilege.
TEST_F(clientmessages, maprequestsanddemocommandsonaremoteserver)
{
    player1->state = CS_ALIVE;
    int savednext = nextmode, savedmode = currentmode;
    nextmode = 1000;
    currentmode = 0;
    evalint("map gen20");
    EXPECT_EQ(flushed(), (std::vector<int>{ msg::mapballot, 'g', 'e', 'n', '2', '0', 0, 0 }));
    nextmode = savednext;

    clearconsole();
    evalint("getmap; listdemos; getdemo 0; getdemo 3; recorddemo 1; cleardemos 2; stopdemo");
    EXPECT_EQ(flushed(), (std::vector<int>{ msg::demolistrequest, msg::demorequest, 0, msg::demorequest, 3 }));
    std::vector<std::string> said = lines();
    ASSERT_EQ(said.size(), 4u);
    EXPECT_NE(said[0].find("\"getmap\" only works in coop edit mode"), std::string::npos) << said[0];
    EXPECT_EQ(std::vector<std::string>(said.begin() + 1, said.end()),
              (std::vector<std::string>{ "listing demos...", "getting demo...", "getting demo 3..." }));

    player1->privilege = 1;
    evalint("recorddemo 1; cleardemos 2; stopdemo");
    EXPECT_EQ(flushed(), (std::vector<int>{ msg::recordtoggle, 1, msg::demodelete, 2, msg::recordstop }));
    player1->privilege = 0;
    demofileswanted = 0;
    currentmode = savedmode;
}

TEST_F(clientmessages, spawnsandstates)
{
    join(2, "bob");
    // The local player spawns and confirms with its new life sequence.
    read(packer().i(msg::spawnloadout).i(0).i(5).i(100).i(100).i(25).i(0).i(9).i(0).i(0).i(0).i(0).i(1).i(40));
    EXPECT_EQ(player1->lifeserial, 5);
    EXPECT_EQ(player1->state, int(CS_ALIVE));
    EXPECT_EQ(player1->currentgun, 6);
    EXPECT_EQ(player1->ammo[6], 40);
    EXPECT_EQ(flushed(), (std::vector<int>{ msg::spawnconfirm, 5, 6 }));
    // Resumed states of others; the local player keeps its own state and guns.
    read(packer().i(msg::stateresume).i(2).i(CS_DEAD).i(4).i(0).i(0).i(3).i(0).i(100).i(0).i(0).i(1).i(0).i(0).i(0).i(0).i(0).i(0)
                 .i(0).i(CS_SPECTATOR).i(0).i(0).i(0).i(6).i(100).i(100).i(0).i(0).i(1).i(0).i(0).i(0).i(0).i(0).i(0).i(-1));
    EXPECT_EQ(clientplayer(2)->state, int(CS_DEAD));
    EXPECT_EQ(clientplayer(2)->frags, 4);
    EXPECT_EQ(player1->state, int(CS_ALIVE));
    EXPECT_EQ(player1->lifeserial, 6);
    EXPECT_EQ(player1->currentgun, 6);
    // bob's spawn arrives in his bundle: spawning until his first position.
    read(bundle(2, packer().i(msg::spawnconfirm).i(4).i(100).i(100).i(0).i(0).i(6).i(0).i(0).i(0).i(0).i(0).i(10)));
    EXPECT_EQ(clientplayer(2)->state, int(CS_SPAWNING));
    EXPECT_EQ(clientplayer(2)->lifeserial, 4);
    read(packer().i(msg::forcedkill).i(2));
    EXPECT_EQ(clientplayer(2)->state, int(CS_DEAD));
}

TEST(clientsending, packetswithoutaserverarefreed)
{
    // Neither a connection nor a local player: the packet goes nowhere and
    // must not stay allocated (the leak check sees it otherwise).
    ENetPacket *p = enet_packet_create("x", 1, ENET_PACKET_FLAG_RELIABLE);
    EXPECT_EQ(sendtoserver(p, CHAN_MESSAGE), nullptr);
}

TEST_F(clientmessages, askingaboutclients)
{
    join(2, "bob");
    read(packer().i(msg::botinfo).i(130).i(2).i(1).i(50).i(0).s("robot").s("evil"));
    auto text = [](const char *cmd)
    {
        char *r = evalstring(cmd);
        std::string s = r ? r : "";
        free(r);
        return s;
    };
    EXPECT_EQ(text("listclients 1 0"), "0 2");
    EXPECT_EQ(text("listclients 0 1"), "2 130");
    EXPECT_EQ(evalint("getclientnum bob"), 2);
    EXPECT_EQ(evalint("getclientnum BOB"), 2);
    EXPECT_EQ(evalint("getclientnum robot"), 130);
    EXPECT_EQ(evalint("getclientnum \"\""), 0);
    // A number inside the table names that client even when nobody has it.
    EXPECT_EQ(evalint("getclientnum 3"), 3);
    EXPECT_EQ(evalint("getclientnum 500"), -1);
    EXPECT_EQ(evalint("getclientnum nobody"), -1);
    EXPECT_EQ(text("getclientname 2"), "bob");
    EXPECT_EQ(text("getclientname 7"), "");
}

TEST_F(clientmessages, editoperationsincoopedit)
{
    selinfo sel;
    sel.o = ivec3(1, 2, 3);
    sel.s = ivec3(4, 5, 6);
    sel.grid = 8;
    sel.orient = 2;
    sel.cx = 0; sel.cxs = 2; sel.cy = 1; sel.cys = 2;
    sel.corner = 3;
    currentmode = 0;
    sendeditop(sel, EDIT_DELETE, 0, 0, 0);
    EXPECT_EQ(flushed(), std::vector<int>{});
    currentmode = 1;
    sendeditop(sel, EDIT_REPLACE, 4, 5, 1);
    sendeditop(sel, EDIT_ROTATE, -1, 0, 0);
    sendeditop(sel, EDIT_REMIP, 0, 0, 0);
    sendeditop(sel, 12, 0, 0, 0);
    std::vector<int> selints = { 1, 2, 3, 4, 5, 6, 8, 2, 0, 2, 1, 2, 3 };
    std::vector<int> expect = { msg::replaceedit };
    expect.insert(expect.end(), selints.begin(), selints.end());
    expect.insert(expect.end(), { 4, 5, 1, msg::rotateedit });
    expect.insert(expect.end(), selints.begin(), selints.end());
    expect.insert(expect.end(), { -1, msg::remipedit });
    EXPECT_EQ(flushed(), expect);

    // A paused remote game holds the view still, except for editors.
    read(packer().i(msg::pausestate).i(1).i(-1));
    EXPECT_TRUE(lookallowed());
    currentmode = 0;
    EXPECT_FALSE(lookallowed());
}

TEST_F(clientmessages, damagereportsandfrags)
{
    join(2, "bob");
    playerent *bob = clientplayer(2);
    ASSERT_NE(bob, nullptr);
    bob->state = CS_ALIVE;
    player1->state = CS_ALIVE;
    player1->health = 100;
    gamemillis = 7000;
    bob->lastpaintime = 0;
    // Our own hit comes back: the numbers are the server's, and that is all.
    read(packer().i(msg::damagereport).i(2).i(0).i(30).i(5).i(70));
    EXPECT_EQ(bob->health, 70);
    EXPECT_EQ(bob->armour, 5);
    EXPECT_EQ(bob->lastpaintime, 0);
    // bob hits us: no local armour sums, the pain is timed.
    read(packer().i(msg::damagereport).i(0).i(2).i(20).i(0).i(80));
    EXPECT_EQ(player1->health, 80);
    EXPECT_EQ(player1->lastpaintime, 7000);
    EXPECT_EQ(player1->state, int(CS_ALIVE));
    // A report naming somebody unknown changes nothing.
    read(packer().i(msg::damagereport).i(0).i(9).i(20).i(0).i(10));
    EXPECT_EQ(player1->health, 80);
    // His frag kills us with its line.
    read(packer().i(msg::fragged).i(0).i(2).i(3).i(0));
    EXPECT_EQ(bob->frags, 3);
    EXPECT_EQ(player1->state, int(CS_DEAD));
    EXPECT_EQ(player1->deaths, 1);
    EXPECT_EQ(lines().back(), "\f2you got fragged by bob");
    // A frag whose actor is unknown leaves the victim alive.
    bob->state = CS_ALIVE;
    read(packer().i(msg::fragged).i(2).i(9).i(3).i(0));
    EXPECT_EQ(bob->state, int(CS_ALIVE));
}

namespace
{
// A mode object that hides the frags, as the objective modes do.
struct hiddenfrags : clientmode
{
    bool hidesfrags() override { return true; }
};

int countreports(int what)
{
    int n = 0;
    for(const effectreport &r : effectreports) if(r.what == what) n++;
    return n;
}
}

// Other players' shots, knockback and frags as the server tells them: the
// client only follows, keeping guns within its table.
TEST_F(clientmessages, shotsknockbackandfragcounts)
{
    join(2, "bob");
    playerent *bob = clientplayer(2);
    ASSERT_NE(bob, nullptr);
    bob->state = CS_ALIVE;
    gamemillis = 5000;
    for(int gun = 0; gun < NUMPLAYERGUNS; gun++) bob->ammo[gun] = 4;
    bob->ammo[GUN_RL] = 0;
    // Gun 9: no ammo taken, the pistol in hand; a gun out of ammo stays at 0.
    read(packer().i(msg::shoteffect).i(2).i(9).i(77).i(0).i(0).i(0).i(160).i(0).i(0));
    for(int gun = 0; gun < NUMPLAYERGUNS; gun++) EXPECT_EQ(bob->ammo[gun], gun == GUN_RL ? 0 : 4) << gun;
    EXPECT_EQ(bob->currentgun, GUN_PISTOL);
    EXPECT_EQ(bob->shotwait, guns[GUN_PISTOL].attackdelay);
    EXPECT_EQ(bob->lastshottime, 5000);
    read(packer().i(msg::shoteffect).i(2).i(GUN_RL).i(78).i(0).i(0).i(0).i(160).i(0).i(0)
                 .i(msg::shoteffect).i(2).i(GUN_SG).i(79).i(0).i(0).i(0).i(160).i(0).i(0)
                 .i(msg::blasteffect).i(2).i(GUN_RL).i(78)
                 .i(msg::shoteffect).i(9).i(GUN_SG).i(80).i(0).i(0).i(0).i(160).i(0).i(0));
    EXPECT_EQ(bob->ammo[GUN_RL], 0);
    EXPECT_EQ(bob->ammo[GUN_SG], 3);
    EXPECT_EQ(bob->currentgun, GUN_SG);
    EXPECT_EQ(bob->lastshotgun, GUN_SG);

    // A hit pushes by the gun's push times the damage over the weight; a
    // body at 0 health flies deadpush times as far.
    setintvar("deadpush", 3);
    bob->velocity = vec3(0, 0, 0);
    bob->health = 50;
    read(packer().i(msg::knockback).i(2).i(GUN_PISTOL).i(10).i(100).i(0).i(0));
    float alive = bob->velocity.x;
    EXPECT_FLOAT_EQ(alive, guns[GUN_PISTOL].hitpush * 10.0f / bob->pushweight);
    bob->velocity = vec3(0, 0, 0);
    bob->health = 0;
    read(packer().i(msg::knockback).i(2).i(GUN_PISTOL).i(10).i(100).i(0).i(0)
                 .i(msg::knockback).i(9).i(GUN_PISTOL).i(10).i(100).i(0).i(0)
                 .i(msg::knockback).i(2).i(99).i(0).i(100).i(0).i(0));
    EXPECT_FLOAT_EQ(bob->velocity.x, 3 * alive);
    setintvar("deadpush", 2);

    // His frag count rises above him, unless the mode hides frags; ours does not.
    effectreports.shrink(0);
    read(packer().i(msg::fragged).i(0).i(2).i(5).i(0));
    EXPECT_EQ(bob->frags, 5);
    EXPECT_EQ(countreports(EFFECT_TEXT), 1);
    hiddenfrags m;
    setclientmode(&m);
    read(packer().i(msg::fragged).i(2).i(2).i(6).i(0));
    setclientmode(nullptr);
    read(packer().i(msg::fragged).i(2).i(0).i(1).i(0));
    EXPECT_EQ(player1->frags, 1);
    EXPECT_EQ(countreports(EFFECT_TEXT), 1);
}

// Our own spawn after a death with the scoreboard up hides it; a forced
// death shows it; going spectator while dead hides it.
TEST_F(clientmessages, spawnsdeathsandthescoreboard)
{
    player1->state = CS_ALIVE;
    read(packer().i(msg::forcedkill).i(0));
    EXPECT_EQ(player1->state, int(CS_DEAD));
    EXPECT_TRUE(scoreboardvisible());
    read(packer().i(msg::spawnloadout).i(0).i(3).i(100).i(100).i(0).i(0).i(6).i(0).i(0).i(0).i(0).i(0).i(20));
    EXPECT_FALSE(scoreboardvisible());
    EXPECT_EQ(player1->state, int(CS_ALIVE));
    EXPECT_EQ(flushed(), (std::vector<int>{ msg::spawnconfirm, 3, 6 }));
    read(packer().i(msg::forcedkill).i(0));
    EXPECT_TRUE(scoreboardvisible());
    read(packer().i(msg::spectatechange).i(0).i(1));
    EXPECT_EQ(player1->state, int(CS_SPECTATOR));
    EXPECT_FALSE(scoreboardvisible());
}
