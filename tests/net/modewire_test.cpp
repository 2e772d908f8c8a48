// The capture and flag modes as a player on a dedicated server hears them:
// the mode's state in the welcome, then every base and flag message field
// by field as the player enters a base, or takes, scores and drops a flag.
// The game runs ten times as fast so that the waits of the rules pass in a
// fraction of a second.
#include "netharness.h"
#include "engine/gamehooks/gamehooks.h"
#include "game/protocol/protocol.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// A position update of player cn standing at (x, y, z), given in sixteenths.
bytes position(int cn, int x, int y, int z)
{
    packer p;
    p.i(msg::posupdate);
    packuint(p.v, cn);
    p.v.put(uchar(0));
    packuint(p.v, 0);
    for(int v : { x, y, z })
    {
        p.v.put(uchar(v & 0xFF));
        p.v.put(uchar(v >> 8));
    }
    for(int i = 0; i < 6; i++) p.v.put(uchar(0));
    return p.get();
}

// One player in a match of the rotation's first map, alive on its team.
struct modematch
{
    testserver server;
    testclient c;
    int cn = -1, life = -1;
    std::string team;
    bytes welcome;
    size_t spawnat = 0; // where the welcome's own spawn starts

    bool start(const char *rotation)
    {
        server.initcfg = std::string("restrictgamespeed 0\nmaprotation ") + rotation + "\n";
        // The maps come from the source tree, wherever the program was built.
        if(!server.start({ "-k" QM_SOURCE_DIR }) || !c.connect(server.port) || !c.join("ann", &cn)) return false;
        welcome = c.receive();
        // The welcome tells the player its team and its first life.
        for(size_t at = 0; at < welcome.size(); at++)
        {
            if(welcome[at] != msg::teamchange) continue;
            reader r(bytes(welcome.begin() + at, welcome.end()));
            if(r.i() != msg::teamchange || r.i() != cn) continue;
            std::string t = r.s();
            if(r.i() != -1 || r.i() != msg::spawnloadout || r.i() != cn) continue;
            team = t;
            life = r.i();
            spawnat = at;
            break;
        }
        if(life < 0) return false;
        // Master, then ten times the speed.
        c.send(packer().i(msg::privilegeclaim).i(cn).i(1).s("").get());
        c.send(packer().i(msg::speedstate).i(1000).get());
        if(!next(msg::speedstate).size()) return false;
        c.send(packer().i(msg::spawnconfirm).i(life).i(6).get());
        return true;
    }
    // The next packet that starts with a message of the type; empty on time-out.
    bytes next(int type, int timeoutms = 5000)
    {
        for(;;)
        {
            bytes b = c.receive(timeoutms);
            if(b.empty() || reader(b).i() == type) return b;
        }
    }
    // Where in the welcome the message of the type starts, as a reader: the
    // mode's state follows the player's spawn.
    reader inwelcome(int type) const
    {
        for(size_t at = spawnat; at < welcome.size(); at++)
            if(welcome[at] == type) return reader(bytes(welcome.begin() + at, welcome.end()));
        return reader(bytes());
    }
};

TEST(modewire, aplayerconvertsabaseandscoresforit)
{
    modematch m;
    ASSERT_TRUE(m.start("\"9\" \"basecapture\""));
    // The four bases of the map, none owned: the first two share a tag and so
    // an ammo type, the last holds rockets.
    reader list = m.inwelcome(msg::baselist);
    ASSERT_EQ(list.i(), msg::baselist);
    ASSERT_EQ(list.i(), 4);
    int types[4];
    for(int &t : types)
    {
        t = list.i();
        EXPECT_GE(t, 1);
        EXPECT_LE(t, 5);
        EXPECT_EQ(list.s(), "");
        EXPECT_EQ(list.s(), "");
        EXPECT_EQ(list.i(), 0);
        EXPECT_EQ(list.i(), 0);
    }
    EXPECT_FALSE(list.overread());
    EXPECT_EQ(types[0], types[1]);
    EXPECT_EQ(types[3], 3);

    // Standing in the first base (at 360, 360, 257) makes the team its enemy.
    m.c.send(position(m.cn, 360 * 16, 360 * 16, 257 * 16), CHAN_POSITION);
    reader entered(m.next(msg::basestatus));
    EXPECT_EQ(entered.i(), msg::basestatus);
    EXPECT_EQ(entered.i(), 0);
    EXPECT_EQ(entered.s(), "");
    EXPECT_EQ(entered.s(), m.team);
    EXPECT_EQ(entered.i(), 0);
    EXPECT_EQ(entered.i(), 0);

    // Every second tells the progress, two units a second, until at 14 the
    // team owns it, calm and still without ammunition.
    std::vector<int> progress;
    for(;;)
    {
        bytes b = m.next(msg::basestatus);
        ASSERT_FALSE(b.empty());
        reader status(b);
        EXPECT_EQ(status.i(), msg::basestatus);
        EXPECT_EQ(status.i(), 0);
        std::string owner = status.s(), enemy = status.s();
        int converted = status.i(), ammo = status.i();
        EXPECT_EQ(ammo, 0);
        EXPECT_TRUE(status.atend());
        if(!owner.empty())
        {
            EXPECT_EQ(owner, m.team);
            EXPECT_EQ(enemy, "");
            EXPECT_EQ(converted, 0);
            break;
        }
        EXPECT_EQ(enemy, m.team);
        EXPECT_TRUE(progress.empty() ? converted > 0 : converted > progress.back()) << converted;
        EXPECT_LT(converted, 14);
        progress.push_back(converted);
        ASSERT_LE(progress.size(), 6u);
    }
    ASSERT_FALSE(progress.empty());
    EXPECT_GE(progress[0], 2);

    // Ten seconds held: the first point.
    reader tally(m.next(msg::basetally));
    EXPECT_EQ(tally.i(), msg::basetally);
    EXPECT_EQ(tally.i(), 0);
    EXPECT_EQ(tally.s(), m.team);
    EXPECT_EQ(tally.i(), 1);
    EXPECT_EQ(m.server.stop(), 0);
}

TEST(modewire, regencapturetendsthebasesownerseverysecond)
{
    modematch m;
    ASSERT_TRUE(m.start("\"10\" \"baseregen\""));
    reader list = m.inwelcome(msg::baselist);
    ASSERT_EQ(list.i(), msg::baselist);
    ASSERT_EQ(list.i(), 4);
    int type = list.i();
    ASSERT_GE(type, 1);
    ASSERT_LE(type, 5);

    // Once the first base is the team's, the player standing in it hears a
    // heal a second: full health, armour of kind 1 growing by 10 a second up
    // to 100, and the base's kind of ammunition.
    m.c.send(position(m.cn, 360 * 16, 360 * 16, 257 * 16), CHAN_POSITION);
    int armour = 0;
    for(int heals = 0; armour < 100; heals++)
    {
        ASSERT_LT(heals, 10);
        bytes b = m.next(msg::baseheal);
        ASSERT_FALSE(b.empty()) << "armour " << armour;
        reader heal(b);
        EXPECT_EQ(heal.i(), msg::baseheal);
        EXPECT_EQ(heal.i(), m.cn);
        EXPECT_EQ(heal.i(), 100);
        int now = heal.i();
        EXPECT_GT(now, armour);
        EXPECT_LE(now, 100);
        armour = now;
        EXPECT_EQ(heal.i(), type);
        EXPECT_GT(heal.i(), 0);
        EXPECT_TRUE(heal.atend());
    }
    EXPECT_EQ(m.server.stop(), 0);
}

TEST(modewire, aplayertakesscoresanddropsaflag)
{
    modematch m;
    ASSERT_TRUE(m.start("\"11\" \"flagrun\""));
    ASSERT_TRUE(m.team == "good" || m.team == "evil") << m.team;
    // Both flags at home, hidden by nothing, and no score.
    reader list = m.inwelcome(msg::flaglist);
    ASSERT_EQ(list.i(), msg::flaglist);
    EXPECT_EQ(list.i(), 0);
    EXPECT_EQ(list.i(), 0);
    ASSERT_EQ(list.i(), 2);
    for(int i = 0; i < 2; i++)
    {
        EXPECT_EQ(list.i(), 0);  // version
        EXPECT_EQ(list.i(), -1); // spawn index
        EXPECT_EQ(list.i(), -1); // carrier
        EXPECT_EQ(list.i(), 0);  // hidden
        EXPECT_EQ(list.i(), 0);  // dropped
    }
    EXPECT_FALSE(list.overread());

    // The map's good flag comes first.
    int teamnum = m.team == "good" ? 1 : 2, own = teamnum - 1, enemy = 1 - own;
    m.c.send(packer().i(msg::flagtaken).i(enemy).i(0).get());
    reader taken(m.next(msg::flagtaken));
    EXPECT_EQ(taken.i(), msg::flagtaken);
    EXPECT_EQ(taken.i(), m.cn);
    EXPECT_EQ(taken.i(), enemy);
    EXPECT_EQ(taken.i(), 1);
    EXPECT_TRUE(taken.atend());

    // Touching the own flag at home scores with the enemy flag as the relay.
    m.c.send(packer().i(msg::flagtaken).i(own).i(0).get());
    reader scored(m.next(msg::flagscored));
    int want[] = { msg::flagscored, m.cn, enemy, 2, own, 1, -1, teamnum, 1, 1 };
    for(int w : want) EXPECT_EQ(scored.i(), w);
    EXPECT_TRUE(scored.atend());

    // Taken again and dropped where the carrier stands, in sixteenths.
    m.c.send(packer().i(msg::flagtaken).i(enemy).i(2).get());
    ASSERT_FALSE(m.next(msg::flagtaken).empty());
    m.c.send(position(m.cn, 8008, 6403, 4097), CHAN_POSITION);
    m.c.send(packer().i(msg::flagdroprequest).get());
    reader dropped(m.next(msg::flagdropped));
    int drop[] = { msg::flagdropped, m.cn, enemy, 4, 8008, 6403, 4097 };
    for(int w : drop) EXPECT_EQ(dropped.i(), w);
    EXPECT_TRUE(dropped.atend());

    // Ten seconds later it is home again; plain ctf keeps the enemy's score.
    reader reset(m.next(msg::flagreset));
    int back[] = { msg::flagreset, enemy, 5, -1, 3 - teamnum, 0 };
    for(int w : back) EXPECT_EQ(reset.i(), w);
    EXPECT_TRUE(reset.atend());
    EXPECT_EQ(m.server.stop(), 0);
}
} // namespace
