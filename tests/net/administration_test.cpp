// Running a server: privilege claims, master modes and private mode, kicks
// and their bans, passwords, team-kill limits and kept scores, with the
// game server in this process behind a real host on loopback and test
// clients on their own 127.0.0.x addresses; and the admin messages, mode
// lists and rotation lookups without a network.
#include "netharness.h"
#include "serverfixture.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "game/protocol/protocol.h"
#include "game/server/server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <deque>
#include <fstream>
#include <map>
#include <functional>
#include <thread>
#include <gtest/gtest.h>

typedef loopbackpeer adminpeer;

// The address 127.0.0.n in network order.
static uint loopback(int n) { return htonl(0x7F000000u | uint(n)); }

struct administration : loopbackclients
{
    // Taken when the fixture is constructed, before SetUp and the tests change the globals;
    // TearDown writes them back.
    servertime savedelapsed = serverelapsedmillis;
    int savedmaxclients = maxclients;

    void SetUp() override
    {
        openhost();
        // A match runs on a named map: joining plays it instead of starting the rotation.
        copytext(servstate.mapname, "testmap", sizeof(servstate.mapname));
        // Ten minutes in milliseconds, so the match does not end while a test runs.
        servstate.serverlimit = 600000;
        servstate.mode = 0;
        // A known starting time. The password test moves this clock by hand to pass waiting times
        // without waiting.
        serverelapsedmillis = 1000000;
    }
    void TearDown() override
    {
        // The clients go first, so that nobody is connected while the state below is emptied.
        closehost(peers);
        clearteamscores();
        bannedaddresses.clear();
        allowedaddresses.clear();
        keptscores.clear();
        teamkillrules.clear();
        teamkillrecords.clear();
        clearwrongpasswords();
        setstringvar("adminpass", "");
        setstringvar("serverpass", "");
        setintvar("publicserver", 0);
        // Restored after the settings above, so that nothing they change in the server's state is
        // left behind.
        servstate = saved;
        serverelapsedmillis = savedelapsed;
        maxclients = savedmaxclients;
    }

    // Here a join also gives the client the server dropped (gone tells).
    adminpeer *join(int n, const char *name, const char *answer = "") { return tryjoin(n, name, answer); }
    // Looks the client up again on every call. The server may drop a client at any time and its
    // record with it, so the tests ask for the record anew and check it instead of keeping the
    // pointer.
    serverclient *record(adminpeer *c) { return c ? serverclientof(c->cn) : nullptr; }
    // Lets the server answer what was sent, then whether any packet held the text.
    bool heard(adminpeer *c, const char *text)
    {
        // The probe is sent behind the client's earlier requests. When its echo arrives, the
        // server has handled them, and its replies to this client are already in the inbox. This
        // makes the absence of a text testable without a fixed delay.
        send(c, packer().i(msg::latencyprobe).i(77).get());
        bool any = false;
        // Takes packets out of the inbox until the echo with 77 comes. They are gone afterwards,
        // so a text passed over here cannot be waited for later.
        waitfor([&] {
            while(!c->inbox.empty())
            {
                bytes b = c->inbox.front();
                c->inbox.pop_front();
                // Looked at before the echo, so that text in the same packet as the echo counts
                // too.
                if(holdstext(b, text)) any = true;
                reader r(b);
                if(r.i() == msg::latencyecho && r.i() == 77) return true;
            }
            return false;
        });
        return any;
    }
    void claim(adminpeer *c, int target, int on, const char *answer = "")
    {
        // target is the client number whose privilege changes, on is 1 to claim and 0 to give up,
        // and answer is a hash from adminanswer or empty for a plain claim.
        send(c, packer().i(msg::privilegeclaim).i(target).i(on).s(answer).get());
    }
    std::string adminanswer(adminpeer *c, const char *password)
    {
        // A client the server holds no record of has no session to answer for.
        serverclient *r = record(c);
        if(!r)
        {
            ADD_FAILURE() << "no record of the client";
            return "";
        }
        char hash[64];
        // The hash covers the client number and the session id as well as the password, so an
        // answer fits only this connection. The server password of a join is answered in the same
        // way.
        EXPECT_TRUE(hashsessionpass(c->cn, r->sessionid, password, hash, sizeof(hash)));
        return hash;
    }
};

TEST_F(administration, claimsrefusalsandtheadminpassword)
{
    setstringvar("adminpass", "opensesame");
    adminpeer *alice = join(2, "alice"), *bob = join(3, "bob"), *carol = join(4, "carol");
    ASSERT_TRUE(alice && bob && carol);

    claim(alice, alice->cn, 1);
    bytes packet;
    ASSERT_TRUE(waittext(bob, "alice claimed master", &packet));
    reader r(packet);
    EXPECT_EQ(r.i(), msg::servertext);
    EXPECT_EQ(r.s(), "alice claimed master");
    std::vector<int> list;
    EXPECT_EQ(r.i(), msg::privilegelist);
    // The list holds the master mode, then a client number and privilege for each holder, and ends
    // with -1. With alice alone that makes four numbers.
    for(int i = 0; i < 4; i++) list.push_back(r.i());
    EXPECT_EQ(list, (std::vector<int>{ MM_OPEN, alice->cn, PRIV_MASTER, -1 }));

    claim(bob, bob->cn, 1);
    EXPECT_TRUE(waittext(bob, "Master is already claimed."));
    EXPECT_FALSE(heard(carol, "Master is already claimed."));
    ASSERT_TRUE(record(carol));
    // The server runs in this process, so its record can be changed directly instead of playing
    // carol into the state.
    record(carol)->state.state = CS_SPECTATOR;
    claim(carol, carol->cn, 1);
    EXPECT_TRUE(waittext(carol, "Spectators may not claim master."));
    ASSERT_TRUE(record(carol));
    record(carol)->state.state = CS_ALIVE;

    // The admin password gives admin beside a master; a wrong one nothing.
    claim(bob, bob->cn, 1, adminanswer(bob, "wrong").c_str());
    // A wrong answer is treated like a plain claim, so bob hears the same refusal as without a
    // password.
    EXPECT_TRUE(waittext(bob, "Master is already claimed."));
    claim(bob, bob->cn, 1, adminanswer(bob, "opensesame").c_str());
    EXPECT_TRUE(waittext(carol, "bob claimed admin"));
    ASSERT_TRUE(record(bob));
    EXPECT_EQ(record(bob)->privilege, PRIV_ADMIN);
    ASSERT_TRUE(record(alice));
    EXPECT_EQ(record(alice)->privilege, PRIV_MASTER);

    // Another's privilege: given by a higher one, never to a holder.
    claim(bob, alice->cn, 0);
    EXPECT_TRUE(waittext(carol, "alice relinquished master"));
    claim(alice, bob->cn, 0);
    EXPECT_FALSE(heard(alice, "relinquished"));
    ASSERT_TRUE(record(bob));
    EXPECT_EQ(record(bob)->privilege, PRIV_ADMIN);

    // A public server wants /auth for a plain claim.
    claim(bob, bob->cn, 0);
    EXPECT_TRUE(waittext(carol, "bob relinquished admin"));
    // From here a claim without a password is refused even though nobody holds master any more.
    setintvar("publicserver", 1);
    claim(carol, carol->cn, 1);
    EXPECT_TRUE(waittext(carol, "This server requires you to use the \"/auth\" command to claim master."));
    ASSERT_TRUE(record(carol));
    EXPECT_EQ(record(carol)->privilege, PRIV_NONE);
}

TEST_F(administration, mastermodesandprivatemode)
{
    setstringvar("adminpass", "opensesame");
    adminpeer *alice = join(2, "alice"), *bob = join(3, "bob");
    ASSERT_TRUE(alice && bob);
    claim(alice, alice->cn, 1);
    claim(bob, bob->cn, 1, adminanswer(bob, "opensesame").c_str());
    ASSERT_TRUE(waittext(alice, "bob claimed admin"));
    // One bit for each mode: 0x100b has bits 0, 1 and 3 set and bit 2 clear. A master may
    // therefore choose mode 3 but not mode 2, while the admin is not bound by the mask.
    servstate.mastermask = 0x100b;

    // Mode 4 is out of range and is ignored without an answer.
    send(alice, packer().i(msg::mastermodechange).i(4).get());
    EXPECT_FALSE(heard(alice, "mastermode"));
    send(alice, packer().i(msg::mastermodechange).i(2).get());
    EXPECT_TRUE(waittext(alice, "mastermode 2 is disabled on this server"));
    EXPECT_EQ(servstate.mastermode, MM_OPEN);
    send(bob, packer().i(msg::mastermodechange).i(2).get());
    EXPECT_TRUE(waitfor([] { return servstate.mastermode == MM_LOCKED; }));

    send(alice, packer().i(msg::mastermodechange).i(3).get());
    ASSERT_TRUE(waitfor([] { return servstate.mastermode == MM_PRIVATE; }));
    // Switching to private mode puts the addresses of the clients present on the allowed list;
    // find gives an index, or a negative number when the address is not there.
    EXPECT_GE(allowedaddresses.find(loopback(2)), 0);
    EXPECT_GE(allowedaddresses.find(loopback(3)), 0);
    adminpeer *stranger = join(5, "eve");
    ASSERT_TRUE(stranger);
    // join gives back a dropped client too, so the refusal is read from gone and reason.
    EXPECT_TRUE(stranger->gone);
    EXPECT_EQ(stranger->reason, DISC_PRIVATE);

    // Present when the mode was set: back in after leaving.
    enet_peer_disconnect(bob->peer, 0);
    // Waits until the server has noticed that bob left. Rejoining earlier could find his old
    // connection still counted.
    ASSERT_TRUE(waitfor([&] { return !record(alice) || joinedclients.length() == 1; }));
    adminpeer *again = join(3, "bob");
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->gone);

    // The last master giving up: open again, nobody listed, no pause.
    servstate.paused = true;
    claim(alice, alice->cn, 0);
    ASSERT_TRUE(waittext(again, "alice relinquished master"));
    EXPECT_EQ(servstate.mastermode, MM_OPEN);
    EXPECT_EQ(allowedaddresses.length(), 0);
    EXPECT_FALSE(servstate.paused);
}

TEST_F(administration, kicksbanfourhoursandclearbansletsback)
{
    setstringvar("adminpass", "opensesame");
    adminpeer *alice = join(2, "alice"), *bob = join(3, "bob"), *carol = join(4, "carol");
    ASSERT_TRUE(alice && bob && carol);

    // Without a privilege a kick does nothing; oneself is never kicked.
    send(bob, packer().i(msg::kickrequest).i(carol->cn).s("no").get());
    EXPECT_FALSE(heard(carol, "kicked"));
    claim(alice, alice->cn, 1);
    ASSERT_TRUE(waittext(carol, "alice claimed master"));
    // alice is master by now, so only the rule about oneself can stop this kick.
    send(alice, packer().i(msg::kickrequest).i(alice->cn).s("me").get());
    EXPECT_FALSE(heard(alice, "kicked"));

    // The reason is filtered before it is shown: newline and tab become spaces and the colour code
    // \f3 disappears, which turns the text into "spam andmore now".
    send(alice, packer().i(msg::kickrequest).i(bob->cn).s("spam\nand\f3more\tnow").get());
    EXPECT_TRUE(waittext(carol, "alice kicked bob because: spam andmore now"));
    EXPECT_TRUE(waitfor([&] { return bob->gone; }));
    EXPECT_EQ(bob->reason, DISC_KICK);
    ASSERT_EQ(bannedaddresses.length(), 1);
    EXPECT_EQ(bannedaddresses[0].address, loopback(3));
    // 4 x 60 x 60 x 1000 = 14400000 ms.
    EXPECT_EQ(bannedaddresses[0].expires - bannedaddresses[0].added, 14400000);
    adminpeer *back = join(3, "bob");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->reason, DISC_IPBAN);

    send(alice, packer().i(msg::banclear).get());
    EXPECT_TRUE(waittext(carol, "cleared all bans"));
    back = join(3, "bob");
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->gone);

    // An administrator stays.
    claim(carol, carol->cn, 1, adminanswer(carol, "opensesame").c_str());
    ASSERT_TRUE(waittext(alice, "carol claimed admin"));
    send(alice, packer().i(msg::kickrequest).i(carol->cn).s("").get());
    // alice, a master, cannot kick an admin: no message goes out, carol stays and no ban is added.
    EXPECT_FALSE(heard(alice, "kicked"));
    EXPECT_FALSE(carol->gone);
    EXPECT_EQ(bannedaddresses.length(), 0);
}

TEST_F(administration, serverpassadmitsthebannedonafullserver)
{
    setstringvar("serverpass", "letmein");
    // Only connects. The answer needs the session id of this connection, so the join request is
    // sent by hand once the hash is known.
    adminpeer *alice = connect(2);
    ASSERT_TRUE(alice);
    std::string answer = adminanswer(alice, "letmein");
    // With no places at all the server counts as full, and the address is banned as well. The
    // right server password has to get past both.
    maxclients = 0;
    banaddress(loopback(2), 60000);
    send(alice, packer().i(msg::joinrequest).s("alice").i(0).s(answer.c_str()).s("").s("").get());
    EXPECT_TRUE(waitfor([&] { return record(alice) && record(alice)->joined; }));

    adminpeer *bob = connect(3);
    ASSERT_TRUE(bob);
    answer = adminanswer(bob, "letmeout");
    send(bob, packer().i(msg::joinrequest).s("bob").i(0).s(answer.c_str()).s("").s("").get());
    EXPECT_TRUE(waitfor([&] { return bob->gone; }));
    // The server is still full, yet the reason given is the wrong password.
    EXPECT_EQ(bob->reason, DISC_PASSWORD);
}

// Guessing a password: as the server password of a join, or as the admin
// password of a claim by a client joined from the address.
enum { BYJOIN, BYCLAIM };
struct passwordguesses : administration
{
    // The client joined from each address, kept between tries so that several claims can come from
    // one connection.
    std::map<int, adminpeer *> claimants;

    // One try from 127.0.0.n. A join: 0 when it joined, else the reason it
    // was dropped with. A claim: 0 when the claimant stays (the probe sent
    // behind the claim is answered), else the reason it was dropped with
    // (or a refused join from the address beforehand).
    int guess(int way, int n, const char *password)
    {
        if(way == BYJOIN)
        {
            adminpeer *c = connect(n);
            if(!c) return -1;
            // The hash is made after connecting, because every new connection has its own session
            // id.
            std::string answer = adminanswer(c, password);
            send(c, packer().i(msg::joinrequest).s("guesser").i(0).s(answer.c_str()).s("").s("").get());
            if(!waitfor([&] { return c->gone || (record(c) && record(c)->joined); })) return -1;
            return c->gone ? c->reason : 0;
        }
        // A reference into the map: the entry starts as null, and a new client assigned below is
        // stored for the next try.
        adminpeer *&c = claimants[n];
        // A claimant that an earlier try got dropped is joined again. That join may itself be
        // refused, and its reason is then the result.
        if(!c || c->gone) c = join(n, "guesser");
        if(!c) return -1;
        if(c->gone) return c->reason;
        std::string answer = adminanswer(c, password);
        // An echo left from an earlier try carries the same 55 and would end this wait too soon.
        c->inbox.clear();
        // Claim and probe travel in one packet and are read in order, so an echo means that the
        // claim was handled and the client was not dropped for it.
        send(c, packer().i(msg::privilegeclaim).i(c->cn).i(1).s(answer.c_str()).i(msg::latencyprobe).i(55).get());
        bool echoed = false;
        if(!waitfor([&] {
            // The packets are only looked at, not taken out, so the loop can go over them again on
            // each pass.
            for(const bytes &b : c->inbox)
            {
                reader r(b);
                if(r.i() == msg::latencyecho && r.i() == 55) echoed = true;
            }
            return c->gone || echoed;
        })) return -1;
        return c->gone ? c->reason : 0;
    }
};

// Five wrong passwords in a burst are answered as wrong ones; the sixth
// refuses the address ("ip is banned") for ten minutes, the right password
// included, while the right one from elsewhere works; then the refusal ends
// by itself. A guess a minute never meets it.
TEST_F(passwordguesses, aburstofwrongpasswordsrefusestheaddressforawhile)
{
    std::string logpath = std::string(QM_BINARY_DIR) + "/net_passwordguesses.log";
    ASSERT_TRUE(openlogfile(logpath.c_str()));
    struct { const char *what; int way; const char *variable; int wronganswer; } ways[] = {
        { "server password of a join", BYJOIN, "serverpass", DISC_PASSWORD },
        { "admin password of a claim", BYCLAIM, "adminpass", 0 },
    };
    for(auto &w : ways)
    {
        SCOPED_TRACE(w.what);
        // Forgets the wrong passwords of the first way, so that the second starts with its full
        // burst.
        clearwrongpasswords();
        setstringvar("serverpass", "");
        setstringvar("adminpass", "");
        // Both passwords were just emptied, so only the one under test is set.
        setstringvar(w.variable, "secret");
        long long start = serverelapsedmillis;

        // A wrong join is dropped for its password, while a client with a wrong claim stays, which
        // guess reports as 0.
        for(int i = 0; i < WRONGPASSWORDBURST; i++) EXPECT_EQ(guess(w.way, 2, "guess"), w.wronganswer) << i;
        EXPECT_EQ(guess(w.way, 2, "guess"), DISC_IPBAN);
        // The right password is refused as well, because the address is turned away before the
        // answer counts.
        EXPECT_EQ(guess(w.way, 2, "secret"), DISC_IPBAN);
        EXPECT_EQ(guess(w.way, 3, "secret"), 0);
        if(w.way == BYCLAIM)
        {
            ASSERT_TRUE(record(claimants[3]));
            EXPECT_EQ(record(claimants[3])->privilege, PRIV_ADMIN);
        }

        // The clock stood still during the guesses, so the refusal began at start. One millisecond
        // before its end the address is still refused, one after it is let in; the try in between
        // does not lengthen it.
        serverelapsedmillis = start + WRONGPASSWORDREFUSAL - 1;
        EXPECT_EQ(guess(w.way, 2, "secret"), DISC_IPBAN);
        serverelapsedmillis = start + WRONGPASSWORDREFUSAL + 1;
        EXPECT_EQ(guess(w.way, 2, "secret"), 0);
        if(w.way == BYCLAIM)
        {
            ASSERT_TRUE(record(claimants[2]));
            EXPECT_EQ(record(claimants[2])->privilege, PRIV_ADMIN);
        }

        // Fifteen wrong guesses, three times the burst, each one refill time apart. Every interval
        // gives back the try that was used, so the address is never refused.
        for(int i = 0; i < 3 * WRONGPASSWORDBURST; i++)
        {
            serverelapsedmillis += WRONGPASSWORDREFILLSECS * 1000;
            EXPECT_EQ(guess(w.way, 4, "guess"), w.wronganswer) << i;
        }
    }
    // Closed first, so that everything written is in the file when it is read.
    closelogfile();
    std::ifstream in(logpath);
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    remove(logpath.c_str());
    size_t at = log.find("address 127.0.0.2 refused for 10 minutes: too many wrong passwords");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find("address 127.0.0.2 refused", at + 1), std::string::npos) << "once for each way";
    EXPECT_EQ(log.find("address 127.0.0.4"), std::string::npos);
}

TEST_F(administration, teamkillsoverthelimitkickandban)
{
    adminpeer *alice = join(2, "alice"), *bob = join(3, "bob");
    ASSERT_TRUE(alice && bob);
    // Modes, limit and ban minutes: one team kill is enough, and 0 minutes stands for the default
    // of 30.
    evalint("teamkillkick \"*\" 1 0");
    ASSERT_EQ(teamkillrules.length(), 1);
    EXPECT_EQ(teamkillrules[0].bantime, 30 * 60000);

    // A privileged killer is not counted.
    ASSERT_TRUE(record(alice));
    // Given directly in the record; it is taken away again below, so that the same kill then
    // counts.
    record(alice)->privilege = PRIV_MASTER;
    recordteamkill(record(alice), record(bob), 1);
    EXPECT_EQ(teamkillrecords.length(), 0);
    ASSERT_TRUE(record(alice));
    record(alice)->privilege = PRIV_NONE;

    recordteamkill(record(alice), record(bob), 1);
    ASSERT_EQ(teamkillrecords.length(), 1);
    EXPECT_TRUE(waitfor([&] { return alice->gone; }));
    EXPECT_EQ(alice->reason, DISC_KICK);
    EXPECT_FALSE(bob->gone);
    ASSERT_EQ(bannedaddresses.length(), 1);
    EXPECT_EQ(bannedaddresses[0].address, loopback(2));
    EXPECT_EQ(bannedaddresses[0].expires - bannedaddresses[0].added, 30 * 60000);
    // The kick also removes the record of the team kills.
    EXPECT_EQ(teamkillrecords.length(), 0);

    // Minutes -1: a kick without a ban.
    evalint("teamkillkickreset; teamkillkick \"ffa\" 2 -1");
    ASSERT_EQ(teamkillrules.length(), 1);
    EXPECT_EQ(teamkillrules[0].bantime, 0);
    // Removes alice's ban, so that a length of 0 below speaks for bob alone.
    bannedaddresses.clear();
    // Two kills in one call reach the limit of 2, and no victim needs to be named.
    recordteamkill(record(bob), nullptr, 2);
    EXPECT_TRUE(waitfor([&] { return bob->gone; }));
    EXPECT_EQ(bannedaddresses.length(), 0);
}

TEST_F(administration, areturningplayergetsitsscoreback)
{
    adminpeer *alice = join(2, "alice"), *bob = join(3, "bob");
    ASSERT_TRUE(alice && bob);
    ASSERT_TRUE(record(bob));
    // Refers into bob's record, so it must not be used once he disconnects.
    gamestateblock &gs = record(bob)->state;
    gs.frags = 7;
    gs.deaths = 3;
    gs.timeplayed = 42000;
    gs.lasttimeplayed = servergamemillis;
    enet_peer_disconnect(bob->peer, 0);
    // The score is put aside when the server handles the disconnect, so the rejoin has to wait for
    // it.
    ASSERT_TRUE(waitfor([&] { return joinedclients.length() == 1; }));

    // Another name from the address starts from nothing.
    adminpeer *other = join(3, "robert");
    ASSERT_TRUE(other && !other->gone);
    ASSERT_TRUE(record(other));
    EXPECT_EQ(record(other)->state.frags, 0);
    adminpeer *back = join(3, "bob");
    ASSERT_TRUE(back && !back->gone);
    ASSERT_TRUE(record(back));
    EXPECT_EQ(record(back)->state.frags, 7);
    EXPECT_EQ(record(back)->state.deaths, 3);
    EXPECT_EQ(record(back)->state.timeplayed, 42000);
}

TEST_F(administration, botcaptextandarepeatedpausesendsnothing)
{
    setstringvar("adminpass", "opensesame");
    // TearDown does not restore the bot limit, so the test keeps it and puts it back itself.
    int oldlimit = serverbotlimit;
    adminpeer *alice = join(2, "alice"), *bob = join(3, "bob");
    ASSERT_TRUE(alice && bob);
    claim(bob, bob->cn, 1, adminanswer(bob, "opensesame").c_str());
    ASSERT_TRUE(waittext(alice, "bob claimed admin"));
    // A negative limit is raised to 0 before it is stored and announced.
    send(bob, packer().i(msg::botcap).i(-3).get());
    EXPECT_TRUE(waittext(alice, "bot limit is now 0"));

    // Whether a pause message reached bob before the echo of a probe sent
    // after the request.
    auto pausesent = [&](int on) {
        send(bob, packer().i(msg::pausestate).i(on).get());
        // Sent behind the pause request, so a pause message caused by that request reaches bob
        // before this echo.
        send(bob, packer().i(msg::latencyprobe).i(78).get());
        bool paused = false;
        waitfor([&] {
            while(!bob->inbox.empty())
            {
                bytes b = bob->inbox.front();
                bob->inbox.pop_front();
                reader r(b);
                int type = r.i();
                if(type == msg::pausestate) paused = true;
                if(type == msg::latencyecho && r.i() == 78) return true;
            }
            return false;
        });
        return paused;
    };
    EXPECT_TRUE(pausesent(1));
    EXPECT_TRUE(servstate.paused);
    // The server is paused already, so the request changes nothing and no message is sent.
    EXPECT_FALSE(pausesent(1));
    EXPECT_TRUE(servstate.paused);
    serverbotlimit = oldlimit;
}

// Admin messages whose effect shows in the server's state.
struct adminmessages : serverfixture {};

TEST_F(adminmessages, speedpauseandbotcapneedtheirprivilege)
{
    serverclient *c = joined();
    int oldlimit = serverbotlimit;
    servstate.speed = 100;
    servstate.paused = false;
    // Handed straight to the server's message parser. Without a privilege the request leaves the
    // speed at 100.
    parse(c, packer().i(msg::speedstate).i(5).get(), CHAN_MESSAGE);
    EXPECT_EQ(servstate.speed, 100);
    c->privilege = PRIV_ADMIN;
    // Speeds are held between 10 and 1000, so 5 becomes 10 and 2000 becomes 1000. The repeated 250
    // shows that setting the same speed again does no harm.
    const struct { int value, speed; } speeds[] = { { 5, 10 }, { 2000, 1000 }, { 250, 250 }, { 250, 250 } };
    for(auto &s : speeds)
    {
        parse(c, packer().i(msg::speedstate).i(s.value).get(), CHAN_MESSAGE);
        EXPECT_EQ(servstate.speed, s.speed);
    }
    parse(c, packer().i(msg::pausestate).i(1).get(), CHAN_MESSAGE);
    EXPECT_TRUE(servstate.paused);
    parse(c, packer().i(msg::botcap).i(-3).get(), CHAN_MESSAGE);
    EXPECT_EQ(serverbotlimit, 0);
    // The bot limit is cut at 32. It stays there below, because a master may change neither the
    // limit nor the pause here.
    parse(c, packer().i(msg::botcap).i(99).get(), CHAN_MESSAGE);
    EXPECT_EQ(serverbotlimit, 32);
    c->privilege = PRIV_MASTER;
    parse(c, packer().i(msg::botcap).i(5).get(), CHAN_MESSAGE);
    EXPECT_EQ(serverbotlimit, 32);
    parse(c, packer().i(msg::pausestate).i(0).get(), CHAN_MESSAGE);
    EXPECT_TRUE(servstate.paused);
    serverbotlimit = oldlimit;
}

TEST(modelists, wordsselectmodes)
{
    // A mode list is a bit mask with mode m at bit m + 3, so mode 1 is 1 << 4.
    auto bit = [](int mode) { return 1 << (mode + 3); };
    auto parse = [](std::vector<const char *> words) {
        growarray<char *> list;
        for(const char *w : words) list.add(const_cast<char *>(w));
        int modes = parsemodelist(list);
        list.shrink(0);
        return modes;
    };
    int multiplayer = 0, ctfs = 0;
    for(int m = STARTMODE; m < STARTMODE + NUMMODES; m++)
    {
        // What "*" stands for: the modes that are not for editing, demos or local play only.
        if(!modehas(m, M_EDIT | M_DEMO | M_LOCALONLY)) multiplayer |= bit(m);
        if(modenamematches(modenameof(m, ""), "ctf")) ctfs |= bit(m);
    }
    int ctf = -1;
    for(int m = STARTMODE; m < STARTMODE + NUMMODES; m++) if(!strcmp(modenameof(m, ""), "ctf")) ctf = m;
    ASSERT_GE(ctf, 0);
    // "!ctf" removes only the mode with exactly that name and keeps the wildcard mark, "?ctf"
    // takes every mode whose name matches, and numbers out of range or unknown names add no bit.
    const struct { std::vector<const char *> words; int modes; } cases[] = {
        { { "*", "!ctf" }, (multiplayer & ~bit(ctf)) | MODELIST_WILDCARD },
        { { "1", "2" }, (1 << 4) | (1 << 5) },
        { { "30" }, 0 },
        { { "?ctf" }, ctfs },
        { { "nosuchmode" }, 0 },
    };
    for(auto &c : cases) EXPECT_EQ(parse(c.words), c.modes) << c.words[0];
    // Exactly ctf, insta ctf and effic ctf.
    int named = 0;
    // Builds the expected set from full names, so a matcher that lets through one mode too many or
    // too few fails here.
    for(const char *name : { "ctf", "insta ctf", "effic ctf" })
        for(int m = STARTMODE; m < STARTMODE + NUMMODES; m++) if(!strcmp(modenameof(m, ""), name)) named |= bit(m);
    EXPECT_EQ(ctfs, named);
    // The dot is an ordinary character. Read as a pattern, "t." would match the "te" in "protect".
    EXPECT_FALSE(modenamematches("protect", "t."));
}

TEST(modelists, rotationentriesandlookup)
{
    int ctf = -1;
    for(int m = STARTMODE; m < STARTMODE + NUMMODES; m++) if(!strcmp(modenameof(m, ""), "ctf")) ctf = m;
    ASSERT_GE(ctf, 0);
    int saved = servstate.rotationindex;
    clearrotation();
    // An entry needs a map name; an empty one is refused and adds nothing.
    EXPECT_FALSE(addrotationentry(1 << (ctf + 3), ""));
    EXPECT_TRUE(addrotationentry(1 << (ctf + 3), "A"));
    // A blank entry between the two, which makes the indexes 0 for A, 1 for the blank and 2 for B.
    rotation.add();
    EXPECT_TRUE(addrotationentry(1 << (ctf + 3), "B"));
    servstate.rotationindex = 2;
    // Without a map name the lookup begins at the current index, so the same mode gives B from 2
    // and A from 0. With a name it finds B past the blank entry.
    EXPECT_EQ(findrotationentry(ctf, ""), 2);
    servstate.rotationindex = 0;
    EXPECT_EQ(findrotationentry(ctf, ""), 0);
    EXPECT_EQ(findrotationentry(ctf, "B"), 2);
    EXPECT_EQ(findrotationentry(0, ""), -1);
    clearrotation();
    servstate.rotationindex = saved;
}

TEST(globalbans, prefixesbanandbadlinesareignored)
{
    clearglobalbans();
    // A part that is no number, parts above 255, and an empty text.
    const char *ignored[] = { "x.1", "300.1", "10.300", "" };
    for(const char *text : ignored) addglobalban(text);
    EXPECT_EQ(globalbans.length(), 0);
    addglobalban("10.0");
    ASSERT_EQ(globalbans.length(), 1);
    EXPECT_EQ(globalbans[0].mask, htonl(0xFFFF0000u));
    const struct { uint address; bool banned; } cases[] = {
        { htonl(0x0A000001u), true }, { htonl(0x0A00FFFEu), true }, { htonl(0x0A010001u), false }, { htonl(0x7F000002u), false },
    };
    for(auto &c : cases) EXPECT_EQ(isgloballybanned(c.address), c.banned) << std::hex << c.address;
    clearglobalbans();
}

// The dedicated server takes its passwords and rules from "server-init.cfg".
static bool hearsfrom(testclient &c, const char *text)
{
    for(;;)
    {
        bytes got = c.receive();
        // An empty packet means that nothing more arrived. Packets without the text are dropped,
        // so texts must be asked for in the order they are sent.
        if(got.empty()) return false;
        if(loopbackclients::holdstext(got, text)) return true;
    }
}

TEST(dedicatedadministration, initconfiggivesthepublicruleandtheadminpassword)
{
    testserver server;
    server.initcfg = "publicserver 1\nadminpass \"opensesame\"\n";
    ASSERT_TRUE(server.start({}));
    testclient a;
    ASSERT_TRUE(a.connect(server.port, 5000, "127.0.0.2"));
    // The greeting gives the message type, the client number, a value not needed here, and the
    // session id. The reads must keep this order, as the hash depends on the second and fourth.
    reader hello(a.receive());
    ASSERT_EQ(hello.i(), msg::serverhello);
    int cn = hello.i();
    hello.i();
    int session = hello.i();
    a.send(packer().i(msg::joinrequest).s("alice").i(0).s("").s("").s("").get());
    // No password: the rule from the config refuses this claim, while the same claim with the
    // right hash gives admin.
    a.send(packer().i(msg::privilegeclaim).i(cn).i(1).s("").get());
    EXPECT_TRUE(hearsfrom(a, "This server requires you to use the \"/auth\" command to claim master."));
    char hash[64];
    ASSERT_TRUE(hashsessionpass(cn, session, "opensesame", hash, sizeof(hash)));
    a.send(packer().i(msg::privilegeclaim).i(cn).i(1).s(hash).get());
    EXPECT_TRUE(hearsfrom(a, "alice claimed admin"));
    // Neither the password nor its hash reaches the log.
    EXPECT_EQ(server.log().find("opensesame"), std::string::npos);
    EXPECT_EQ(server.log().find(hash), std::string::npos);
    // The server must also end normally, with exit status 0.
    EXPECT_EQ(server.stop(), 0);
}
