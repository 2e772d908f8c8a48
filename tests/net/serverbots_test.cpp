// The server's bots: adding and removing them by command over loopback,
// who owns them and what their owners hear; and, without a network, the
// upkeep's owner and team balancing, hand-overs, team assignment at a map
// change, and the mode objects' say in frags, teams and the info reply.
#include "netharness.h"
#include "serverfixture.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "game/protocol/protocol.h"
#include "game/server/server.h"

#include <arpa/inet.h>
#include <chrono>
#include <deque>
#include <functional>
#include <thread>
#include <gtest/gtest.h>

namespace
{
typedef loopbackpeer botpeer;

// Every message a packet starts with, as (type, first int after it).
bool startswith(const bytes &packet, int type, int first)
{
    reader r(packet);
    return r.i() == type && r.i() == first;
}

struct loopbackbots : loopbackclients
{
    int savedlimit = serverbotlimit, savedbalance = serverbotbalance;
    int probes = 0;

    void SetUp() override
    {
        openhost(8);
        // A match runs on a named map: joining plays it instead of starting the rotation.
        copytext(servstate.mapname, "testmap", sizeof(servstate.mapname));
        servstate.serverlimit = 600000;
        servstate.mode = 0;
    }
    void TearDown() override
    {
        closehost(peers);
        clearteamscores();
        EXPECT_EQ(serverbots.length(), 0);
        servstate = saved;
        serverbotlimit = savedlimit;
        serverbotbalance = savedbalance;
    }
    // Lets the server answer everything sent so far: a latency probe comes
    // back after the answers to what went before it. The echo travels
    // unreliably, and ENet's throttle may drop it on a loaded machine: the
    // probe goes again until one comes back.
    void settle(botpeer *c)
    {
        bool echoed = false;
        for(int attempt = 0; attempt < 10 && !echoed; attempt++)
        {
            int probe = ++probes;
            send(c, packer().i(msg::latencyprobe).i(probe).get());
            waitfor([&] {
                for(const bytes &b : c->inbox) if(startswith(b, msg::latencyecho, probe)) echoed = true;
                return echoed;
            }, 1000);
        }
        EXPECT_TRUE(echoed);
    }
    // Whether a packet in the inbox starts with the message (and first int).
    static bool got(botpeer *c, int type, int first)
    {
        for(const bytes &b : c->inbox) if(startswith(b, type, first)) return true;
        return false;
    }
    static bool gottext(botpeer *c, const char *text)
    {
        for(const bytes &b : c->inbox)
        {
            reader r(b);
            if(r.i() == msg::servertext && r.s() == text) return true;
        }
        return false;
    }
    static int ownedbots()
    {
        int n = 0;
        for(serverclient *b : serverbots) if(b && b->owner >= 0) n++;
        return n;
    }
};

TEST_F(loopbackbots, limitsbyprivilegeandwhoistold)
{
    botpeer *alice = join(2, "alice"), *bob = join(3, "bob");
    ASSERT_TRUE(alice && bob);
    serverclient *a = serverclientof(alice->cn);

    // Without a privilege nothing is added; a master stops at the limit.
    send(alice, packer().i(msg::botadd).i(0).get());
    settle(alice);
    EXPECT_EQ(serverbots.length(), 0);
    a->privilege = PRIV_MASTER;
    for(int i = 0; i < 9; i++) send(alice, packer().i(msg::botadd).i(0).get());
    settle(alice);
    EXPECT_EQ(ownedbots(), 8);
    EXPECT_TRUE(gottext(alice, "failed to create or assign bot"));
    EXPECT_FALSE(gottext(bob, "failed to create or assign bot"));

    // The owners share them evenly, and everybody hears of every bot.
    ASSERT_TRUE(waitfor([&] { return got(bob, msg::botinfo, BOTNUMBASE + 7); }));
    EXPECT_EQ(a->bots.length(), 4);
    EXPECT_EQ(serverclientof(bob->cn)->bots.length(), 4);
    for(int i = 0; i < 8; i++)
    {
        EXPECT_TRUE(got(alice, msg::botinfo, BOTNUMBASE + i)) << i;
        EXPECT_TRUE(got(bob, msg::botinfo, BOTNUMBASE + i)) << i;
    }

    // A living bot's restart goes to its owner alone.
    serverclient *bot = serverbots[0];
    botpeer *owner = bot->owner == alice->cn ? alice : bob, *other = owner == alice ? bob : alice;
    owner->inbox.clear();
    other->inbox.clear();
    bot->state.state = CS_ALIVE;
    bot->botreinit = 2;
    servstate.botrefresh = true;
    ASSERT_TRUE(waitfor([&] { return got(owner, msg::spawnloadout, bot->number); }));
    settle(other);
    EXPECT_TRUE(got(other, msg::botinfo, bot->number));
    EXPECT_FALSE(got(other, msg::spawnloadout, bot->number));

    // An administrator goes on to 32 and no further.
    a->privilege = PRIV_ADMIN;
    alice->inbox.clear();
    for(int i = 0; i < 25; i++) send(alice, packer().i(msg::botadd).i(150).get());
    settle(alice);
    EXPECT_EQ(ownedbots(), 32);
    EXPECT_TRUE(gottext(alice, "failed to create or assign bot"));
    EXPECT_EQ(serverbots.last()->state.botskill, 101);

    // Removing takes the last owned bot; with none the sender hears so.
    for(int i = 0; i < 32; i++) send(alice, packer().i(msg::botremove).get());
    settle(alice);
    EXPECT_EQ(ownedbots(), 0);
    EXPECT_FALSE(gottext(alice, "failed to remove any bots"));
    send(alice, packer().i(msg::botremove).get());
    settle(alice);
    EXPECT_TRUE(gottext(alice, "failed to remove any bots"));
}

TEST_F(loopbackbots, thelastpersonleavingtakeseverybot)
{
    botpeer *alice = join(2, "alice"), *bob = join(3, "bob");
    ASSERT_TRUE(alice && bob);
    serverclientof(alice->cn)->privilege = PRIV_ADMIN;
    for(int i = 0; i < 4; i++) send(alice, packer().i(msg::botadd).i(0).get());
    settle(alice);
    ASSERT_EQ(ownedbots(), 4);

    // Bob's bots go to alice when he leaves.
    enet_peer_disconnect(bob->peer, 0);
    ASSERT_TRUE(waitfor([&] { return serverclientof(bob->cn) == nullptr || !serverclientof(bob->cn)->joined; }));
    EXPECT_EQ(serverclientof(alice->cn)->bots.length(), 4);
    for(serverclient *b : serverbots) EXPECT_EQ(b->owner, alice->cn);

    // With nobody left every bot is gone, its record freed.
    enet_peer_disconnect(alice->peer, 0);
    ASSERT_TRUE(waitfor([&] { return joinedclients.empty(); }));
    EXPECT_EQ(serverbots.length(), 0);
}

TEST_F(loopbackbots, anewcomertakesitsshareofthebotsatthenexttick)
{
    botpeer *alice = join(2, "alice");
    ASSERT_TRUE(alice);
    serverclient *a = serverclientof(alice->cn);
    a->privilege = PRIV_ADMIN;
    for(int i = 0; i < 4; i++) send(alice, packer().i(msg::botadd).i(0).get());
    settle(alice);
    ASSERT_EQ(a->bots.length(), 4);

    botpeer *bob = join(3, "bob");
    ASSERT_TRUE(bob);
    serverclient *b = serverclientof(bob->cn);
    runserverframe(0, 0);
    EXPECT_EQ(a->bots.length(), 2);
    EXPECT_EQ(b->bots.length(), 2);
    for(serverclient *bot : b->bots) EXPECT_EQ(bot->owner, bob->cn);
}

TEST_F(loopbackbots, balancingtellseverybodyofthebotsnewteam)
{
    servstate.mode = 2;
    serverbotbalance = 1;
    botpeer *alice = join(2, "alice");
    ASSERT_TRUE(alice);
    serverclient *a = serverclientof(alice->cn);
    copytext(a->team, "evil", sizeof(a->team));
    a->privilege = PRIV_ADMIN;
    for(int i = 0; i < 3; i++) send(alice, packer().i(msg::botadd).i(0).get());
    settle(alice);
    ASSERT_EQ(ownedbots(), 3);
    for(serverclient *b : serverbots) copytext(b->team, "good", sizeof(b->team));
    alice->inbox.clear();
    servstate.botrefresh = true;
    ASSERT_TRUE(waitfor([&] { return got(alice, msg::teamchange, BOTNUMBASE); }));
    for(const bytes &b : alice->inbox)
    {
        reader r(b);
        if(r.i() != msg::teamchange) continue;
        EXPECT_EQ(r.i(), BOTNUMBASE);
        EXPECT_EQ(r.s(), "evil");
        EXPECT_EQ(r.i(), 0);
    }
    int good = 0, evil = 0;
    for(serverclient *c : joinedclients) (strcmp(c->team, "evil") ? good : evil)++;
    EXPECT_EQ(good, 2);
    EXPECT_EQ(evil, 2);
}

// Without a network: bots made by createbot for joined records.
struct botrules : serverfixture
{
    int savedlimit = serverbotlimit, savedbalance = serverbotbalance;

    void SetUp() override
    {
        servstate = serverstate();
        servstate.mode = 0;
    }
    void TearDown() override
    {
        deleteallbots();
        clearteamscores();
        serverbotlimit = savedlimit;
        serverbotbalance = savedbalance;
        serverfixture::TearDown();
    }
    serverclient *person(const char *team = "good")
    {
        serverclient *c = joined();
        copytext(c->team, team, 5);
        return c;
    }
    static int bots()
    {
        int n = 0;
        for(serverclient *b : serverbots) if(b) n++;
        return n;
    }
};

TEST_F(botrules, skillsownersandtheupkeep)
{
    // A bot without anybody to own it goes at the next upkeep.
    ASSERT_TRUE(createbot(0, -1));
    EXPECT_EQ(serverbots[0]->owner, -1);
    EXPECT_EQ(serverbots[0]->number, BOTNUMBASE);
    serverclient *a = person();
    EXPECT_NE(joinedclients.find(serverbots[0]), -1);
    maintainbots();
    EXPECT_EQ(bots(), 0);

    // Skill: 0 or less is random 51..100, anything above 101 is 101.
    for(int i = 0; i < 20; i++)
    {
        ASSERT_TRUE(createbot(i % 2 ? -5 : 0, -1));
        int skill = serverbots.last()->state.botskill;
        EXPECT_GE(skill, 51);
        EXPECT_LE(skill, 100);
    }
    deleteallbots();
    ASSERT_TRUE(createbot(150, -1));
    EXPECT_EQ(serverbots[0]->state.botskill, 101);
    ASSERT_TRUE(createbot(7, 2));
    EXPECT_EQ(serverbots[1]->state.botskill, 7);
    EXPECT_FALSE(createbot(7, 2));
    deleteallbots();

    // Owners: 3 and 0 become 2 and 1; 2 and 1 stay.
    for(int i = 0; i < 3; i++) ASSERT_TRUE(createbot(50, -1));
    serverclient *b = person();
    EXPECT_EQ(a->bots.length(), 3);
    servstate.botrefresh = true;
    maintainbots();
    EXPECT_EQ(a->bots.length(), 2);
    EXPECT_EQ(b->bots.length(), 1);
    EXPECT_EQ(b->bots[0]->owner, b->number);
    EXPECT_EQ(b->bots[0]->botreinit, 2);
    maintainbots();
    servstate.botrefresh = true;
    maintainbots();
    EXPECT_EQ(a->bots.length(), 2);
    EXPECT_EQ(b->bots.length(), 1);
    EXPECT_EQ(b->bots[0]->botreinit, 0);

    // A spectator's bots go to the owner with the fewest; the last person's
    // going removes them all.
    parse(a, packer().i(msg::spectatechange).i(a->number).i(1).get(), CHAN_MESSAGE);
    EXPECT_EQ(a->bots.length(), 0);
    EXPECT_EQ(b->bots.length(), 3);
    clientleaving(a->number);
    EXPECT_EQ(bots(), 3);
    clientleaving(b->number);
    EXPECT_EQ(bots(), 0);
    for(serverclient *c : joinedclients) EXPECT_FALSE(c->state.bottype);
}

TEST_F(botrules, aprivilegedspectatorkeepsitsbotsuntilitgivesuptheprivilege)
{
    serverclient *a = person(), *b = person();
    a->privilege = PRIV_MASTER;
    for(int i = 0; i < 4; i++) ASSERT_TRUE(createbot(50, -1));
    EXPECT_EQ(a->bots.length(), 2);
    EXPECT_EQ(b->bots.length(), 2);
    parse(a, packer().i(msg::spectatechange).i(a->number).i(1).get(), CHAN_MESSAGE);
    EXPECT_EQ(a->state.state, CS_SPECTATOR);
    EXPECT_EQ(a->bots.length(), 2);
    setprivilege(a, false, "", nullptr, nullptr, PRIV_MASTER, false, false);
    EXPECT_EQ(a->bots.length(), 0);
    EXPECT_EQ(b->bots.length(), 4);
    for(serverclient *bot : b->bots) EXPECT_EQ(bot->botreinit, 2);
}

TEST_F(botrules, demoandlocalonlymodeskeepnobots)
{
    for(int mode : { -1, -2, -3, int(INVALIDMODE) })
    {
        person();
        ASSERT_TRUE(createbot(50, -1));
        servstate.mode = mode;
        servstate.botrefresh = true;
        maintainbots();
        EXPECT_EQ(bots(), 0) << mode;
    }
}

TEST_F(botrules, botsmovetothesmallerteam)
{
    servstate.mode = 2;
    serverbotbalance = 1;
    serverclient *p = person("evil");
    for(int i = 0; i < 3; i++)
    {
        ASSERT_TRUE(createbot(50, -1));
        copytext(serverbots.last()->team, "good", 5);
    }
    servstate.botrefresh = true;
    maintainbots();
    growarray<teamcount> teams;
    countteammembers(teams);
    ASSERT_EQ(teams.length(), 2);
    EXPECT_EQ(teams[0].count, 2);
    EXPECT_EQ(teams[1].count, 2);
    EXPECT_STREQ(serverbots[0]->team, "evil");
    EXPECT_EQ(p->bots.length(), 3);

    // Ties are broken by name; a lone team is listed with both known ones.
    deleteallbots();
    countteammembers(teams);
    ASSERT_EQ(teams.length(), 2);
    EXPECT_STREQ(teams[0].team, "evil");
    EXPECT_EQ(teams[0].count, 1);
    EXPECT_STREQ(teams[1].team, "good");
    EXPECT_STREQ(smallestteam(), "good");
    // A new bot joins the smallest team.
    ASSERT_TRUE(createbot(50, -1));
    EXPECT_STREQ(serverbots[0]->team, "good");

    // With balancing off nothing moves.
    serverbotbalance = 0;
    ASSERT_TRUE(createbot(50, -1));
    ASSERT_TRUE(createbot(50, -1));
    for(serverclient *b : serverbots) copytext(b->team, "good", 5);
    servstate.botrefresh = true;
    maintainbots();
    for(serverclient *b : serverbots) EXPECT_STREQ(b->team, "good");
}

TEST_F(botrules, teamsatamapchange)
{
    servstate.mode = 2;
    // Ratings 4, 3, 2, 1 and two unrated: good takes 4, evil 3 and 2 to
    // lead, good 1 to draw level; an unrated player ends a turn.
    float rates[] = { 1, 4, 0, 3, 2, 0 };
    serverclient *c[6];
    for(int i = 0; i < 6; i++)
    {
        c[i] = person("");
        c[i]->state.timeplayed = 1000;
        c[i]->state.effectiveness = rates[i] * 1000;
    }
    autoassignteams();
    const char *want[] = { "good", "good", "evil", "evil", "evil", "good" };
    for(int i = 0; i < 6; i++) EXPECT_STREQ(c[i]->team, want[i]) << i;
    EXPECT_TRUE(teamhasscore("good"));
    EXPECT_TRUE(teamhasscore("evil"));

    // A mode that hides frags counts everybody as 1: a team picks while it
    // does not lead, in join order.
    struct hiding : servmode
    {
        bool concealsfrags() override { return true; }
    } m;
    servstate.servmodeobject = &m;
    autoassignteams();
    const char *even[] = { "good", "evil", "evil", "good", "good", "evil" };
    for(int i = 0; i < 6; i++) EXPECT_STREQ(c[i]->team, even[i]) << i;
}

TEST_F(botrules, teamentriesstopat128unlesssomecango)
{
    char name[16];
    for(int i = 0; i < MAXTEAMS; i++)
    {
        snprintf(name, sizeof(name), "t%d", i);
        ASSERT_TRUE(addteam(name));
        setteamscore(name, 1);
    }
    EXPECT_TRUE(addteam("t5"));
    EXPECT_FALSE(addteam("newcomer"));
    setteamscore("t7", 0);
    EXPECT_TRUE(addteam("newcomer"));
    EXPECT_FALSE(teamhasscore("t7"));
    // Names are kept to 4 characters.
    EXPECT_TRUE(teamhasscore("newc"));
    EXPECT_TRUE(addteam("newcastle"));
}

TEST_F(botrules, fragvalueswithandwithoutamodeobject)
{
    serverclient *a = person("good"), *b = person("good"), *e = person("evil");
    struct { int mode; serverclient *victim, *actor; int value; } cases[] = {
        { 0, b, a, 1 }, { 0, a, a, -1 }, { 2, e, a, 1 }, { 2, b, a, -1 }, { 2, a, a, -1 },
        { 11, b, a, -1 }, { 11, e, a, 1 }, { INVALIDMODE, b, a, 1 },
    };
    for(const auto &t : cases)
    {
        servstate.mode = t.mode;
        servstate.servmodeobject = nullptr;
        EXPECT_EQ(fragvalue(t.victim, t.actor), t.value) << t.mode;
        selectservmode();
        if(servstate.servmodeobject)
        {
            EXPECT_EQ(servstate.servmodeobject->fragvalueof(t.victim, t.actor), t.value) << t.mode;
        }
    }

    // A suicide costs a frag and the mode hears of the death.
    struct deaths : servmode
    {
        int died = 0;
        serverclient *lastactor = nullptr;
        void playerdied(serverclient *, serverclient *actor) override { died++; lastactor = actor; }
    } m;
    servstate.mode = 2;
    servstate.servmodeobject = &m;
    a->state.state = CS_ALIVE;
    suicide(a);
    EXPECT_EQ(a->state.frags, -1);
    EXPECT_EQ(m.died, 1);
    EXPECT_EQ(m.lastactor, nullptr);
    servstate.servmodeobject = nullptr;
    b->state.state = CS_ALIVE;
    suicide(b);
    EXPECT_EQ(b->state.frags, -1);
}

TEST_F(botrules, modeobjectsbythemodesflags)
{
    // Modes 9 and 10 capture, 11..19 ctf, 20..22 collect, the rest none.
    for(int mode = STARTMODE - 1; mode <= STARTMODE + NUMMODES; mode++)
    {
        servmode *want = mode >= 9 && mode <= 10 ? (servmode *)&captureobject :
                         mode >= 11 && mode <= 19 ? (servmode *)&ctfobject :
                         mode >= 20 && mode <= 22 ? (servmode *)&collectobject : nullptr;
        servstate.mode = mode;
        selectservmode();
        EXPECT_EQ(servstate.servmodeobject, want) << mode;
    }
    servstate.mode = INVALIDMODE;
    selectservmode();
    EXPECT_EQ(servstate.servmodeobject, nullptr);
    EXPECT_EQ(servmodefor(M_CAPTURE | M_CTF | M_COLLECT), &captureobject);
    EXPECT_EQ(servmodefor(M_CTF | M_COLLECT), &ctfobject);

    // A map change selects, and tells the outgoing and incoming objects.
    struct counting : servmode
    {
        int cleared = 0, setup = 0;
        void clearmode() override { cleared++; }
        void setupmode() override { setup++; }
    } m;
    servstate.servmodeobject = &m;
    switchmap("", 11);
    EXPECT_EQ(m.cleared, 1);
    EXPECT_EQ(servstate.servmodeobject, &ctfobject);
    switchmap("", 0);
    EXPECT_EQ(servstate.servmodeobject, nullptr);
}
} // namespace

namespace
{
// The team-scores info reply as the in-process server writes it.
bytes teamscoresreply()
{
    bytes request = packer().i(0).i(2).get();
    databuffer q(request.data(), int(request.size()));
    uchar buf[1024];
    databuffer reply(buf, sizeof(buf));
    serverinforeply(q, reply);
    return bytes(buf, buf + reply.pos);
}

TEST_F(botrules, inforeplyteamsgothroughthemodeobject)
{
    person("good");
    person("evil");
    // The flag and skull modes list their own scores (their tests cover them).
    for(int mode : { 2 })
    {
        servstate.mode = mode;
        selectservmode();
        reader r(teamscoresreply());
        EXPECT_EQ(r.i(), -1);
        EXPECT_EQ(r.i(), 105);
        EXPECT_EQ(r.i(), 0);
        EXPECT_EQ(r.i(), mode);
        r.i();
        for(const char *team : { "good", "evil" })
        {
            EXPECT_EQ(r.s(), team);
            EXPECT_EQ(r.i(), 0);
            EXPECT_EQ(r.i(), -1) << mode;
        }
        EXPECT_TRUE(r.atend());
    }

    // A mode that hides frags lists its own scores and adds to each entry.
    struct scoring : servmode
    {
        bool concealsfrags() override { return true; }
        void listteamscores(growarray<teamscoreentry> &list) override { list.add({ "evil", 7 }); }
        bool writeteaminfo(const char *, databuffer &reply) override
        {
            packint(reply, 3);
            return true;
        }
    } m;
    servstate.servmodeobject = &m;
    reader r(teamscoresreply());
    for(int i = 0; i < 5; i++) r.i();
    EXPECT_EQ(r.s(), "evil");
    EXPECT_EQ(r.i(), 7);
    EXPECT_EQ(r.i(), 3);
    EXPECT_TRUE(r.atend());
}
} // namespace
