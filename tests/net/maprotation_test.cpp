// The server's map changes in this process without a network: the rotation
// as the configuration writes it, rotating on, votes counted and forced, the
// end of a match, the items read from the map file, the checksums players
// report and the map a coop editor uploads.
#include "serverfixture.h"
#include "game/server/serverimpl.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

#include <climits>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace
{
enum { FFA = 0, COOPEDIT = 1, INSTAGIB = 3, CAPTURE = 9, CTF = 11, SP = -3, DMSP = -2 };

int modebit(int mode) { return 1 << (mode - STARTMODE); }

struct maprotation : serverfixture
{
    int savedlock = lockmaprotation;
    void SetUp() override
    {
        clearrotation();
        servstate.mode = FFA;
        servstate.mapname[0] = '\0';
        servstate.intermissionend = 0;
        servstate.mastermode = MM_OPEN;
        servstate.servmodeobject = nullptr;
    }
    void TearDown() override
    {
        clearrotation();
        lockmaprotation = savedlock;
        serverfixture::TearDown();
    }
    struct want
    {
        int modes;
        const char *map;
    };
    static void expectrotation(const std::vector<want> &w)
    {
        ASSERT_EQ(rotation.length(), int(w.size()));
        for(size_t i = 0; i < w.size(); i++)
        {
            EXPECT_EQ(rotation[int(i)].modes, w[i].modes) << i;
            EXPECT_STREQ(rotation[int(i)].map, w[i].map) << i;
        }
    }
    void vote(serverclient *c, const char *map, int mode)
    {
        serverfixture::parse(c, packer().i(msg::mapballot).s(map).i(mode).get(), CHAN_MESSAGE);
    }
};

TEST_F(maprotation, commandsmakeonegroupeach)
{
    evalint("maprotation ffa [a b] ctf c");
    expectrotation({ { modebit(FFA), "a" }, { modebit(FFA), "b" }, { modebit(CTF), "c" }, { 0, "" } });
    // A second command is a second group; a pair without maps serves the edit modes only.
    evalint("maprotation [ffa coop] \"\"");
    expectrotation({ { modebit(FFA), "a" }, { modebit(FFA), "b" }, { modebit(CTF), "c" }, { 0, "" },
                     { modebit(COOPEDIT), "" }, { 0, "" } });
    servstate.rotationindex = 3;
    evalint("maprotationreset");
    EXPECT_TRUE(rotation.empty());
    EXPECT_EQ(coveredmodes, 0);
    EXPECT_EQ(servstate.rotationindex, 0);
}

TEST_F(maprotation, rotatingfollowsthegroup)
{
    // An empty rotation starts an empty coop edit map.
    rotatemap(true);
    EXPECT_STREQ(servstate.mapname, "");
    EXPECT_EQ(servstate.mode, COOPEDIT);

    evalint("maprotation ffa [a b] ctf c");
    evalint("maprotation instagib d");
    struct { int mode; const char *map; bool next; int wantmode; const char *wantmap; } cases[] = {
        { FFA, "a", true, FFA, "b" },
        { FFA, "b", true, CTF, "c" },          // ffa is not c's mode: its lowest
        { CTF, "c", true, FFA, "a" },          // past the group's end: its first, in a's mode
        { INSTAGIB, "d", true, INSTAGIB, "d" },
        { INSTAGIB, "x", true, INSTAGIB, "d" }, // not in the rotation: any entry for the mode
        { FFA, "", false, FFA, "a" },
    };
    for(auto &t : cases)
    {
        SCOPED_TRACE(t.wantmap);
        servstate.mode = t.mode;
        copytext(servstate.mapname, t.map, sizeof(servstate.mapname));
        if(!t.next) servstate.rotationindex = 0;
        rotatemap(t.next);
        EXPECT_EQ(servstate.mode, t.wantmode);
        EXPECT_STREQ(servstate.mapname, t.wantmap);
    }
}

// The rotation that ships: every mode played in multiplayer finds a map, the
// modes with flags, bases or skulls a map that has them; each map it names
// for them ships with its waypoint file, and rotating on reaches every map of
// a group: free-for-all the courtyard and the arena, capture the flag and
// capture the twin forts and the bastions. The single-player modes have
// their own group of the single-player maps.
TEST_F(maprotation, theshippedrotationreacheseverymapitlists)
{
    ASSERT_TRUE(runscriptfile(QM_SOURCE_DIR "/server-init.cfg", true));
    std::set<std::string> maps, spmaps;
    for(const rotationentry &e : rotation)
        if(e.map[0]) (e.modes & (modebit(SP) | modebit(DMSP)) ? spmaps : maps).insert(e.map);
    EXPECT_EQ(maps, (std::set<std::string> { "arena", "bastions", "courtyard", "twinforts" }));
    EXPECT_EQ(spmaps, (std::set<std::string> { "spinvasion", "spkeep" }));
    for(const std::string &name : maps)
        for(const char *ext : { ".ogz", ".wpt" })
        {
            std::string path = QM_SOURCE_DIR "/packages/base/" + name + ext;
            EXPECT_TRUE(std::ifstream(path).good()) << "no " << path;
        }
    for(int mode = STARTMODE; mode < STARTMODE + NUMMODES; mode++)
    {
        if(!m_timed(mode)) continue;
        int i = findrotationentry(mode, "");
        ASSERT_GE(i, 0) << "no map for mode " << mode;
        bool objective = modehas(mode, M_CAPTURE | M_CTF | M_COLLECT);
        EXPECT_STREQ(rotation[i].map, objective ? "twinforts" : "courtyard") << "mode " << mode;
    }
    struct
    {
        int mode;
        const char *maps[3];
    } rotations[] = { { FFA, { "courtyard", "arena", "courtyard" } },
                      { CTF, { "twinforts", "bastions", "twinforts" } },
                      { CAPTURE, { "twinforts", "bastions", "twinforts" } } };
    for(const auto &r : rotations)
    {
        servstate.mode = r.mode;
        copytext(servstate.mapname, r.maps[0], sizeof(servstate.mapname));
        for(int i = 1; i < 3; i++)
        {
            rotatemap(true);
            EXPECT_STREQ(servstate.mapname, r.maps[i]) << "mode " << r.mode << " step " << i;
            EXPECT_EQ(servstate.mode, r.mode);
        }
    }
}

TEST_F(maprotation, votescountbymajority)
{
    evalint("maprotation ffa [a b]");
    copytext(servstate.mapname, "a", sizeof(servstate.mapname));
    serverclient *c[4] = { joined(), joined(), joined(), joined() };
    vote(c[0], "b", FFA);
    vote(c[1], "b", FFA);
    // Half of four does not pass.
    EXPECT_STREQ(servstate.mapname, "a");
    EXPECT_STREQ(c[1]->mapvote, "b");
    vote(c[2], "b", FFA);
    EXPECT_STREQ(servstate.mapname, "b");
    // The change forgets the votes.
    for(serverclient *x : c)
    {
        EXPECT_STREQ(x->mapvote, "");
        EXPECT_EQ(x->modevote, INVALIDMODE);
    }
    // A spectator without privilege does not vote, nor count as a voter.
    c[3]->state.state = CS_SPECTATOR;
    vote(c[3], "a", FFA);
    EXPECT_EQ(c[3]->modevote, INVALIDMODE);
    vote(c[0], "a", FFA);
    vote(c[1], "a", FFA);
    EXPECT_STREQ(servstate.mapname, "a");
}

TEST_F(maprotation, refusedandforcedvotes)
{
    evalint("maprotation ffa [a b]");
    copytext(servstate.mapname, "a", sizeof(servstate.mapname));
    serverclient *c = joined(), *d = joined(), *e = joined();
    // Names that climb out or name a folder, and modes no peer may choose.
    struct { const char *map; int mode; } refused[] = {
        { "../x", FFA }, { "x/y", FFA }, { "c:x", FFA }, { "b", SP }, { "b", 99 },
    };
    for(auto &r : refused)
    {
        vote(c, r.map, r.mode);
        EXPECT_EQ(c->modevote, INVALIDMODE) << r.map;
    }
    EXPECT_STREQ(servstate.mapname, "a");
    // An empty name outside the edit modes takes the rotation's entry for
    // the current map, or without one any entry for the mode.
    vote(c, "", FFA);
    EXPECT_STREQ(c->mapvote, "a");
    copytext(servstate.mapname, "x", sizeof(servstate.mapname));
    vote(c, "", FFA);
    EXPECT_STREQ(c->mapvote, "a");
    vote(c, "", INSTAGIB);
    EXPECT_EQ(c->modevote, FFA);
    copytext(servstate.mapname, "a", sizeof(servstate.mapname));

    // Locked to the rotation: a master votes only what it holds at lock 2.
    lockmaprotation = 2;
    d->privilege = PRIV_MASTER;
    vote(d, "elsewhere", FFA);
    EXPECT_EQ(d->modevote, INVALIDMODE);
    vote(d, "b", FFA);
    EXPECT_EQ(d->modevote, FFA);
    lockmaprotation = 1;
    vote(d, "elsewhere", FFA);
    EXPECT_STREQ(d->mapvote, "elsewhere");
    vote(e, "elsewhere", FFA);
    EXPECT_EQ(e->modevote, INVALIDMODE);
    // In veto mode a master's vote is carried out at once.
    lockmaprotation = 0;
    servstate.mastermode = MM_VETO;
    vote(d, "far", INSTAGIB);
    EXPECT_STREQ(servstate.mapname, "far");
    EXPECT_EQ(servstate.mode, INSTAGIB);
}

// A single-player level played to its end (the exit, or every monster
// killed, sends endmission) goes on after the intermission to the next
// single-player level of the shipped rotation, in that level's own mode:
// the keep, the invasion, the keep again; never a free-for-all.
TEST_F(maprotation, asingleplayerlevelsendgoestothenextone)
{
    ASSERT_TRUE(runscriptfile(QM_SOURCE_DIR "/server-init.cfg", true));
    // The client in this process plays along: its mode and the score it
    // keeps are put back at the end.
    int savedmode = currentmode, savednext = nextmode;
    serverclient *c = joinedlocal();
    c->local = true;
    switchmap("spkeep", SP);
    int savedframe = framemillis;
    framemillis = 1000;
    servstate.stepping = true;
    const struct
    {
        const char *map;
        int mode;
    } levels[] = { { "spinvasion", DMSP }, { "spkeep", SP } };
    for(const auto &next : levels)
    {
        SCOPED_TRACE(next.map);
        std::string played = servstate.mapname;
        servstate.servermillis = 30000;
        parse(c, packer().i(msg::endmission).get(), CHAN_MESSAGE);
        EXPECT_EQ(servstate.intermissionend, 40000);
        for(int i = 0; i < 20 && played == servstate.mapname; i++) servertick();
        EXPECT_STREQ(servstate.mapname, next.map);
        EXPECT_EQ(servstate.mode, next.mode);
    }
    framemillis = savedframe;
    currentmode = savedmode;
    nextmode = savednext;
    evalint("bestscore_spkeep = []; bestscore_spinvasion = []");
}

TEST_F(maprotation, theintermissionendsinthenextmatch)
{
    evalint("maprotation ffa [a b]");
    copytext(servstate.mapname, "a", sizeof(servstate.mapname));
    servstate.servermillis = 1000;
    servstate.serverlimit = 600000;
    servstate.stepping = true;
    serverclient *c = joined(), *d = joined(), *spectator = joined();
    spectator->state.state = CS_SPECTATOR;
    c->state.frags = 5;
    // A single vote is no majority of two.
    vote(c, "elsewhere", FFA);
    EXPECT_STREQ(servstate.mapname, "a");

    startintermission();
    EXPECT_EQ(servstate.serverlimit, 1000);
    EXPECT_EQ(servstate.intermissionend, 11000);
    servstate.servermillis = 5000;
    startintermission(); // changes nothing once it runs
    EXPECT_EQ(servstate.intermissionend, 11000);
    EXPECT_EQ(servstate.serverlimit, 1000);

    int savedframe = framemillis;
    framemillis = 1000;
    for(int i = 0; i < 5 && !strcmp(servstate.mapname, "a"); i++) servertick();
    EXPECT_STREQ(servstate.mapname, "a"); // 10 s are not over yet
    servertick();
    servertick();
    framemillis = savedframe;
    // One vote does not pass by default either: the rotation goes on.
    EXPECT_STREQ(servstate.mapname, "b");
    EXPECT_EQ(servstate.mode, FFA);
    EXPECT_EQ(servstate.intermissionend, 0);
    EXPECT_EQ(servstate.servermillis, 0);
    EXPECT_EQ(servstate.serverlimit, 600000);
    for(serverclient *x : { c, d })
    {
        EXPECT_EQ(x->state.state, CS_DEAD);
        EXPECT_EQ(x->state.frags, 0);
        EXPECT_EQ(x->state.ammo[GUN_PISTOL], 40);  // the spawn state of ffa
        EXPECT_EQ(x->state.armour, 25);
        EXPECT_EQ(x->state.lastspawn, 0);
    }
    EXPECT_EQ(spectator->state.state, CS_SPECTATOR);
    EXPECT_EQ(spectator->state.lastspawn, -1);
}

TEST_F(maprotation, twovotesforoneoftwopassbydefault)
{
    copytext(servstate.mapname, "a", sizeof(servstate.mapname));
    serverclient *c = joined(), *d = joined();
    joined();
    joined();
    c->modevote = d->modevote = INSTAGIB;
    copytext(c->mapvote, "z", sizeof(c->mapvote));
    copytext(d->mapvote, "z", sizeof(d->mapvote));
    countvotes(false);
    EXPECT_STREQ(servstate.mapname, "a");
    countvotes(true);
    EXPECT_STREQ(servstate.mapname, "z");
    EXPECT_EQ(servstate.mode, INSTAGIB);
}

// The players' checksums against each other or against the server's own.
TEST_F(maprotation, modifiedmapsarenamed)
{
    copytext(servstate.mapname, "somemap", sizeof(servstate.mapname));
    struct { int servercrc; std::vector<int> crcs; std::vector<bool> warned; int mode; } cases[] = {
        { 0, { 7, 7, 9 }, { false, false, true }, FFA },
        { 0, { 7, 9 }, { true, true }, FFA },
        { 0, { 7 }, { false }, FFA },
        { 9, { 7, 7, 9 }, { true, true, false }, FFA },
        { 0, { 7, 7, 9 }, { false, false, false }, COOPEDIT },
    };
    for(auto &t : cases)
    {
        SCOPED_TRACE(t.crcs.size());
        servstate.mode = t.mode;
        servstate.mapcrc = t.servercrc;
        std::vector<serverclient *> players;
        for(int crc : t.crcs)
        {
            serverclient *c = joined();
            copytext(c->clientmap, "somemap", sizeof(c->clientmap));
            c->mapcrc = crc;
            players.push_back(c);
        }
        checkmapcrcs();
        for(size_t i = 0; i < players.size(); i++) EXPECT_EQ(players[i]->mapwarned, t.warned[i]) << i;
        TearDown();
        SetUp();
        copytext(servstate.mapname, "somemap", sizeof(servstate.mapname));
    }
}

TEST_F(maprotation, reportedchecksumswarnonce)
{
    copytext(servstate.mapname, "somemap", sizeof(servstate.mapname));
    serverclient *c[3] = { joined(), joined(), joined() };
    int crcs[3] = { 7, 7, 9 };
    for(int i = 0; i < 3; i++)
    {
        parse(c[i], packer().i(msg::mapchecksum).s("somemap").i(crcs[i]).get(), CHAN_MESSAGE);
        // Nobody is named before all three have reported.
        for(serverclient *x : c) EXPECT_EQ(x->mapwarned, i == 2 && x == c[2]) << i;
    }
    // Warned, it stays so.
    parse(c[2], packer().i(msg::mapchecksum).s("somemap").i(9).get(), CHAN_MESSAGE);
    EXPECT_TRUE(c[2]->mapwarned);
    // A new map clears the warning.
    switchmap("othermap", FFA);
    EXPECT_FALSE(c[2]->mapwarned);
    EXPECT_EQ(c[2]->mapcrc, 0);
}

// The items come from the map file's entities: one of every type in the
// shipped free-for-all map, after its player start.
TEST_F(maprotation, itemsfromthemapfile)
{
    ASSERT_TRUE(addsearchdir(QM_SOURCE_DIR));
    switchmap("gallery", FFA);
    ASSERT_FALSE(servstate.itemsunknown);
    ASSERT_NE(servstate.mapcrc, 0);
    ASSERT_EQ(servstate.items.length(), 12);
    for(int type = I_SHELLS; type <= I_QUAD; type++)
    {
        const serveritem &item = servstate.items[type - I_SHELLS + 1];
        EXPECT_EQ(item.type, type);
        bool later = type >= I_BOOST;
        EXPECT_EQ(item.spawned, !later) << type;
        EXPECT_EQ(item.respawn, later ? itemrespawntime(type) : 0) << type;
    }
    EXPECT_EQ(servstate.items[0].type, 0); // the player start
    // The welcome lists what is there.
    outpacket p(1000, 1000, true);
    writeitemstates(p);
    ENetPacket *packet = p.finish();
    ASSERT_NE(packet, nullptr);
    packer want;
    want.i(msg::itemstates);
    for(int type = I_SHELLS; type < I_BOOST; type++) want.i(type - I_SHELLS + 1).i(type);
    EXPECT_EQ(bytes(packet->data, packet->data + packet->dataLength), want.i(-1).get());
    enet_packet_destroy(packet);

    switchmap("gallery", INSTAGIB);
    EXPECT_FALSE(servstate.itemsunknown);
    EXPECT_TRUE(servstate.items.empty());

    switchmap("gallery", CAPTURE);
    ASSERT_EQ(servstate.items.length(), 12);
    for(int i = 0; i < 12; i++) EXPECT_EQ(servstate.items[i].type == 0, i <= I_CARTRIDGES - I_SHELLS + 1) << i;

    // Classic single player: quad damage never comes, armour is there at once.
    switchmap("gallery", SP);
    EXPECT_EQ(servstate.items[I_QUAD - I_SHELLS + 1].respawn, INT_MAX);
    EXPECT_TRUE(servstate.items[I_GREENARMOUR - I_SHELLS + 1].spawned);

    // An edit mode reads nothing; a map that is not there leaves them unknown.
    switchmap("gallery", COOPEDIT);
    EXPECT_TRUE(servstate.itemsunknown);
    EXPECT_EQ(servstate.mapcrc, 0);
    switchmap("nosuchmap", FFA);
    EXPECT_TRUE(servstate.itemsunknown);
    EXPECT_TRUE(servstate.items.empty());
}

// What a map request would send: the uploaded bytes.
bytes uploaded()
{
    stream *f = servstate.mapdata;
    if(!f) return bytes();
    bytes b(size_t(f->length()));
    f->seek(0, SEEK_SET);
    if(!b.empty() && f->read(b.data(), b.size()) != b.size()) return bytes();
    return b;
}

TEST_F(maprotation, uploadsarekeptinedittingmodes)
{
    servstate.mode = COOPEDIT;
    serverclient *c = joined();
    bytes big(0x400000);
    for(size_t i = 0; i < big.size(); i++) big[i] = uchar(i * 7);
    serverfixture::parse(c, big, CHAN_FILE);
    EXPECT_EQ(uploaded(), big);
    // One byte more is ignored: the last upload stays.
    bytes toobig(0x400001, 1);
    serverfixture::parse(c, toobig, CHAN_FILE);
    EXPECT_EQ(uploaded(), big);
    // Outside edit modes and from a spectator nothing is taken.
    bytes small = { 1, 2, 3 };
    servstate.mode = FFA;
    serverfixture::parse(c, small, CHAN_FILE);
    EXPECT_EQ(uploaded(), big);
    servstate.mode = COOPEDIT;
    c->state.state = CS_SPECTATOR;
    serverfixture::parse(c, small, CHAN_FILE);
    EXPECT_EQ(uploaded(), big);
    c->state.state = CS_ALIVE;
    serverfixture::parse(c, small, CHAN_FILE);
    EXPECT_EQ(uploaded(), small);
    // Nothing discards it.
    serverfixture::parse(c, bytes(), CHAN_FILE);
    EXPECT_EQ(servstate.mapdata, nullptr);
}
} // namespace
