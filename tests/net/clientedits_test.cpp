// The other editors' edits as the client applies them: received selections
// checked and cut to the world, edit mode of others, new and enlarged maps,
// map variables, clipboards from copies and packed ones, and when the local
// clipboard must travel before a paste. The player's own whole-world edits
// in a multiplayer game, which run when the server sends them back, the
// edits held while a map asked for is on its way, and what goes before a
// map switch's checksum.
#include "netharness.h"
#include "engine/editor/editor.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "game/client/client.h"
#include "game/protocol/protocolimpl.h"
#include "foundation/stream.h"
#include "foundation/wire.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// The packets the client flushed to the server, as ints, oldest first.
std::vector<std::vector<int>> sentpackets;
void takepacket(ENetPacket *packet)
{
    databuffer b(packet);
    std::vector<int> ints;
    while(b.remaining() > 0) ints.push_back(unpackint(b));
    sentpackets.push_back(ints);
    enet_packet_destroy(packet);
}

struct clientedits : testing::Test
{
    void (*savedsink)(ENetPacket *) = sendmessagepacket;
    void SetUp() override
    {
        sendmessagepacket = takepacket;
        sentpackets.clear();
        createlocalplayer();
        clearsessionstate(true);
        startsession(true);
        copytext(player1->name, "me", sizeof(player1->name));
        player1->cn = 0;
        blankmap(10, true, nullptr, false);
        clientread(packer().i(msg::playerinfo).i(1).s("other").s("good").i(0));
        flushedmessages();
        clearconsole();
    }
    void TearDown() override
    {
        currentmode = INVALIDMODE;
        clipboardstate = -1;
        freeeditbuffer(localclipboard);
        clearsessionstate(true);
        clearmapstate();
        endeditrefusals();
        sendmessagepacket = savedsink;
    }
    // Messages of client cn (1 unless said), relayed in its bundle.
    static void from(int cn, const packer &inner)
    {
        bytes b = inner.get();
        packer m;
        m.i(msg::clientbundle).i(cn);
        packuint(m.v, int(b.size()));
        clientread(m.raw(b));
    }
    static void from1(const packer &inner) { from(1, inner); }
    static packer &selection(packer &m, ivec3 o, ivec3 s, int grid, int orient, int cx = 0, int cxs = 0, int corner = 0)
    {
        return m.i(o.x).i(o.y).i(o.z).i(s.x).i(s.y).i(s.z).i(grid).i(orient).i(cx).i(cxs).i(0).i(0).i(corner);
    }
    static bool solidat(int x, int y, int z) { return !isempty(findcube(x, y, z, -8)); }
    static std::string name1() { return colouredname(clientplayer(1)); }
};
}

TEST_F(clientedits, ReceivedSelectionsAreCheckedAndCutToTheWorld)
{
    // The new world is solid below half its height.
    struct selcase
    {
        const char *what;
        ivec3 o, s;
        int grid, orient, cx, cxs, corner;
        std::vector<int> emptied, kept; // x of cells at y = z = 0
    };
    const selcase cases[] = {
        { "a negative origin shrinks the size", ivec3(-8, 0, 0), ivec3(4, 1, 1), 8, 0, 0, 0, 0, { 0, 8, 16 }, { 24 } },
        { "a far negative origin", ivec3(-2147483647, 0, 0), ivec3(1, 1, 1), 8, 0, 0, 0, 0, {}, { 0 } },
        { "past the edge is cut", ivec3(1008, 0, 0), ivec3(9, 1, 1), 8, 0, 0, 0, 0, { 1008, 1016 }, { 1000 } },
        { "wholly outside", ivec3(1024, 0, 0), ivec3(1, 1, 1), 8, 0, 0, 0, 0, {}, { 1016 } },
        { "grid 0", ivec3(0, 0, 0), ivec3(1, 1, 1), 0, 0, 0, 0, 0, {}, { 0 } },
        { "grid 3", ivec3(0, 0, 0), ivec3(1, 1, 1), 3, 0, 0, 0, 0, {}, { 0 } },
        { "grid of the world", ivec3(0, 0, 0), ivec3(1, 1, 1), 1024, 0, 0, 0, 0, {}, { 0 } },
        { "orient 6", ivec3(0, 0, 0), ivec3(1, 1, 1), 8, 6, 0, 0, 0, {}, { 0 } },
        { "orient -1", ivec3(0, 0, 0), ivec3(1, 1, 1), 8, -1, 0, 0, 0, {}, { 0 } },
        { "corner 4", ivec3(0, 0, 0), ivec3(1, 1, 1), 8, 0, 0, 0, 4, {}, { 0 } },
        { "cx 2", ivec3(0, 0, 0), ivec3(1, 1, 1), 8, 0, 2, 0, 0, {}, { 0 } },
        { "cxs -1", ivec3(0, 0, 0), ivec3(1, 1, 1), 8, 0, 0, -1, 0, {}, { 0 } },
    };
    for(const selcase &c : cases)
    {
        blankmap(10, true, nullptr, false);
        packer m;
        m.i(msg::deleteedit);
        selection(m, c.o, c.s, c.grid, c.orient, c.cx, c.cxs, c.corner);
        from1(m);
        for(int x : c.emptied) EXPECT_FALSE(solidat(x, 0, 0)) << c.what << ": " << x;
        for(int x : c.kept) EXPECT_TRUE(solidat(x, 0, 0)) << c.what << ": " << x;
    }
    // Without a speaker the packet ends there.
    packer m;
    m.i(msg::deleteedit);
    selection(m, ivec3(0, 0, 0), ivec3(1, 1, 1), 8, 0);
    clientread(m);
    EXPECT_TRUE(solidat(0, 0, 0));
}

TEST_F(clientedits, CopiesAndPastesOfOthersUseTheirClipboards)
{
    // Player 1 copies a solid cell and pastes it up in the air; then a
    // clipboard it sent packed replaces the copy.
    packer copypaste;
    copypaste.i(msg::copyedit);
    selection(copypaste, ivec3(0, 0, 0), ivec3(1, 1, 1), 8, 0);
    copypaste.i(msg::pasteedit);
    selection(copypaste, ivec3(0, 0, 800), ivec3(1, 1, 1), 8, 0);
    from1(copypaste);
    EXPECT_TRUE(solidat(0, 0, 800));
    playerent *d = clientplayer(1);
    ASSERT_NE(d->editclip, nullptr);
    ASSERT_NE(d->editclip->copy, nullptr);
    EXPECT_EQ(localclipboard, nullptr);

    // A packed clipboard of an empty cell with material 1: names its player itself.
    editclipboard *made = nullptr;
    selinfo air = { 0, 0, 0, 0, 0, ivec3(0, 0, 900), ivec3(1, 1, 1), 8, 0 };
    applycopy(made, air, false);
    made->copy->c()[0].material = 1;
    int rawlen, packedlen;
    uchar *packed;
    ASSERT_TRUE(packeditbuffer(made, rawlen, packed, packedlen));
    freeeditbuffer(made);
    packer clip;
    clip.i(msg::clipdata).i(1).i(rawlen).i(packedlen);
    clip.v.put(packed, packedlen);
    free(packed);
    clientread(clip);
    packer paste;
    paste.i(msg::pasteedit);
    selection(paste, ivec3(64, 0, 800), ivec3(1, 1, 1), 8, 0);
    from1(paste);
    EXPECT_EQ(findcube(64, 0, 800, -8).material, 1);
    EXPECT_FALSE(solidat(64, 0, 800));

    // A clipboard that does not unpack leaves it empty; the rest of the packet is read.
    uchar junk[4] = { 9, 9, 9, 9 };
    packer bad;
    bad.i(msg::clipdata).i(1).i(100).i(4);
    bad.v.put(junk, 4);
    bad.i(msg::servertext).s("after");
    clientread(bad);
    EXPECT_EQ(d->editclip->copy, nullptr);
    EXPECT_EQ(consolelines().back(), "after");
    // A player who leaves takes its clipboard along.
    clientread(packer().i(msg::playerleft).i(1));
    EXPECT_EQ(clientplayer(1), nullptr);
}

TEST_F(clientedits, EditModeOfOthersAndNewMaps)
{
    playerent *d = clientplayer(1);
    for(int start : { CS_ALIVE, CS_DEAD })
    {
        d->state = start;
        from1(packer().i(msg::editmodeswitch).i(1));
        EXPECT_EQ(d->state, CS_EDITING);
        from1(packer().i(msg::editmodeswitch).i(0));
        EXPECT_EQ(d->state, start);
    }

    from1(packer().i(msg::mapreset).i(-1));
    EXPECT_EQ(mapsize, 2048);
    EXPECT_EQ(consolelines().back(), name1() + " enlarged the map to size 11");
    from1(packer().i(msg::mapreset).i(12));
    EXPECT_EQ(mapsize, 4096);
    EXPECT_EQ(consolelines().back(), name1() + " started a new map of size 12");
    // From the server itself: the world changes, nobody is named.
    clearconsole();
    clientread(packer().i(msg::mapreset).i(10));
    EXPECT_EQ(mapsize, 1024);
    EXPECT_TRUE(consolelines().empty());
}

TEST_F(clientedits, MapVariablesOfOthers)
{
    from1(packer().i(msg::mapvarset).i(0).s("shadowmapangle").i(45));
    EXPECT_EQ(intvarvalue("shadowmapangle"), 45);
    EXPECT_EQ(consolelines().back(), name1() + " set map var \"shadowmapangle\" to 45");
    from1(packer().i(msg::mapvarset).i(2).s("maptitle").s("shared"));
    EXPECT_EQ(consolelines().back(), name1() + " set map var \"maptitle\" to \"shared\"");
    EXPECT_STREQ(maptitle, "shared");
    // Not a map variable, read-only, or of another kind: announced, unchanged.
    int undo = intvarvalue("undomegs");
    from1(packer().i(msg::mapvarset).i(0).s("undomegs").i(undo + 1));
    EXPECT_EQ(intvarvalue("undomegs"), undo);
    EXPECT_EQ(consolelines().back(), name1() + " set map var \"undomegs\" to " + std::to_string(undo));
    from1(packer().i(msg::mapvarset).i(0).s("mapsize").i(64));
    EXPECT_EQ(mapsize, 1024);
    from1(packer().i(msg::mapvarset).i(2).s("shadowmapangle").s("7").i(msg::servertext).s("after"));
    EXPECT_EQ(intvarvalue("shadowmapangle"), 45);
    EXPECT_EQ(consolelines().back(), "after");
}

TEST_F(clientedits, TheClipboardTravelsOnlyWhenOthersCannotRebuildIt)
{
    currentmode = 1;
    selinfo sel = { 0, 0, 0, 0, 0, ivec3(0, 0, 0), ivec3(1, 1, 1), 8, 0 };
    applycopy(localclipboard, sel, true);
    EXPECT_EQ(clipboardstate, 0);
    applypaste(localclipboard, sel, true);
    EXPECT_EQ(clipboardstate, 0);
    std::vector<int> sent = flushedmessages();
    EXPECT_EQ(sent[0], int(msg::copyedit));
    // Somebody joins: the next paste sends the clipboard first, and then no more.
    clientread(packer().i(msg::playerinfo).i(2).s("third").s("good").i(0));
    EXPECT_EQ(clipboardstate, 1);
    applypaste(localclipboard, sel, true);
    EXPECT_EQ(clipboardstate, -1);
    clientread(packer().i(msg::playerinfo).i(3).s("fourth").s("good").i(0));
    EXPECT_EQ(clipboardstate, -1);
}

TEST_F(clientedits, EditsPastTheCellBoundAreDroppedWhole)
{
    // Each kind of selection edit on a world of 2048, just past the bound
    // and on all of it at grid 1 (thousands of times the bound): no node is
    // made or changed, and the rest of the packet is read. A copy that large
    // leaves the sender's clipboard empty, so its paste writes nothing either.
    // The case stops at its first wrong pair: an edit past the bound that
    // does run, runs on a million cells or more.
    struct sizecase
    {
        const char *what;
        ivec3 s;
    } sizes[] = {
        { "just past the bound", ivec3(1024, 1024 + 1, 2) },
        { "the whole world", ivec3(2048, 2048, 2048) },
    };
    const int types[] = { msg::faceedit, msg::texedit, msg::matedit, msg::flipedit, msg::rotateedit,
                          msg::replaceedit, msg::deleteedit, msg::copyedit };
    for(const sizecase &sc : sizes)
        for(int type : types)
        {
            if(HasFailure()) return;
            blankmap(11, true, nullptr, false);
            // A small copy first: a dropped large one must not leave it behind.
            packer copy;
            copy.i(msg::copyedit);
            selection(copy, ivec3(0, 0, 0), ivec3(1, 1, 1), 8, 0);
            from1(copy);
            int blocks = nodeblocks;
            // The most a charge may be, which changes nothing: only the bound
            // drops these.
            packer m;
            m.i(msg::editcharge).i(EDITMAXCHARGE).i(type);
            selection(m, ivec3(0, 0, 0), sc.s, 1, 4, 0, 2 * sc.s.x);
            if(type == msg::faceedit) m.i(1).i(0);
            else if(type == msg::texedit) m.i(4).i(0);
            else if(type == msg::matedit) m.i(MAT_WATER).i(-1);
            else if(type == msg::rotateedit) m.i(1);
            else if(type == msg::replaceedit) m.i(0).i(3).i(1);
            else if(type == msg::copyedit)
            {
                m.i(msg::pasteedit);
                selection(m, ivec3(0, 0, 1600), ivec3(1, 1, 1), 8, 0);
            }
            m.i(msg::servertext).s("after");
            from1(m);
            std::string what = std::string(sc.what) + ", message " + std::to_string(type);
            EXPECT_EQ(nodeblocks, blocks) << what;
            EXPECT_TRUE(solidat(0, 0, 0)) << what;
            EXPECT_FALSE(solidat(0, 0, 1600)) << what;
            EXPECT_EQ(findcube(0, 0, 0, -1).material, 0) << what;
            EXPECT_EQ(consolelines().back(), "after") << what;
        }
}

TEST_F(clientedits, ReceivedEditsRunPastTheBlockLimitUpToTheSafetyCap)
{
    // Each kind of selection edit on a few cells at grid 2: once with the
    // loader's limit, to see how many blocks it needs (a copy splits its
    // box for a moment and puts it back), then with the limit one block
    // short of that: the server looked at the coop world, so it runs; then
    // with the limit's safety cap (a quarter above it) one block short:
    // dropped whole, the world as it was and the rest of the packet read,
    // and a dropped copy leaves the sender's clipboard empty.
    int savedlimit = mapblocklimit;
    const int types[] = { msg::faceedit, msg::texedit, msg::matedit, msg::flipedit, msg::rotateedit,
                          msg::replaceedit, msg::deleteedit, msg::copyedit, msg::pasteedit };
    for(int type : types)
    {
        int grown = 0;
        for(int pass = 0; pass < 3; pass++)
        {
            bool measure = pass == 0, runs = pass < 2;
            blankmap(10, true, nullptr, false);
            packer copy;
            copy.i(msg::copyedit);
            selection(copy, ivec3(0, 0, 0), ivec3(1, 1, 1), 8, 0);
            from1(copy);
            int before = nodeblocks;
            int need = worldblocks() + grown - 1;
            mapblocklimit = measure ? savedlimit : pass == 1 ? need : need * 4 / 5;
            packer m;
            m.i(type);
            selection(m, ivec3(16, 8, 8), ivec3(3, 2, 1), 2, 4);
            if(type == msg::faceedit) m.i(1).i(0);
            else if(type == msg::texedit) m.i(4).i(0);
            else if(type == msg::matedit) m.i(MAT_WATER).i(-1);
            else if(type == msg::rotateedit) m.i(1);
            else if(type == msg::replaceedit) m.i(0).i(3).i(1);
            m.i(msg::servertext).s("after");
            from1(m);
            std::string what = "message " + std::to_string(type) + " pass " + std::to_string(pass);
            EXPECT_EQ(consolelines().back(), "after") << what;
            if(measure)
            {
                selinfo box = { 0, 0, 0, 0, 0, ivec3(16, 8, 8), ivec3(3, 2, 1), 2, 4 };
                grown = type == msg::copyedit ? int(splitblocks(box)) : nodeblocks - before;
                EXPECT_GT(grown, 0) << what;
                continue;
            }
            ASSERT_LE(int64_t(mapblocklimit) + mapblocklimit / 4 < before + grown, !runs) << what;
            if(runs)
            {
                EXPECT_EQ(nodeblocks, before + (type == msg::copyedit ? 0 : grown)) << what;
                continue;
            }
            EXPECT_EQ(nodeblocks, before) << what;
            if(type == msg::copyedit)
            {
                EXPECT_EQ(clientplayer(1)->editclip->copy, nullptr);
            }
        }
    }
    mapblocklimit = savedlimit;
}

// Splits the node of edge size down to unit cubes: some size^3 * 8 / 7 nodes.
static void splitdown(cube &c, int size)
{
    if(size <= 1 || (!c.childblock && !splitcube(c, false, false))) return;
    for(int i = 0; i < 8; i++) splitdown(c.childblock[i], size / 2);
}

// A new world of 1024, solid below half its height, whose first n nodes of
// edge 64 along x are cut into unit cubes (299,593 nodes each).
static void unitnodes(int n)
{
    blankmap(10, true, nullptr, false);
    for(int i = 0; i < n; i++) splitdown(findcube(64 * i, 0, 0, 64), 64);
}

// A delete of the cell of edge `edge` at the origin.
static packer deletecell(int edge)
{
    packer m;
    m.i(msg::deleteedit);
    return clientedits::selection(m, ivec3(0, 0, 0), ivec3(1, 1, 1), edge, 5);
}

TEST_F(clientedits, AReceivedEditRunsWhateverChargeCameBeforeIt)
{
    // A delete of one cell at grid 32 over 37,000 unit cubes and nodes,
    // which the server counts some 4,100: what a sender declared its pace
    // charged (msg::editcharge, still read) decides nothing. With no charge,
    // the smallest, one of nothing, the largest, one past it, one of
    // another sender or an entity update in between, the edit runs, and the
    // rest of the packet is read.
    clientread(packer().i(msg::playerinfo).i(2).s("third").s("good").i(0));
    auto world = [] {
        blankmap(10, true, nullptr, false);
        splitdown(findcube(0, 0, 0, 32), 32);
    };
    struct chargecase
    {
        const char *what;
        int chargedby, charge; // the player whose charge comes first (0: none)
        bool between;          // an entity update in between
    } cases[] = {
        { "no charge", 0, 0, false },
        { "a charge of nothing", 1, 0, false },
        { "a charge of one", 1, 1, false },
        { "a charge below 0", 1, -5, false },
        { "the most a charge may be", 1, EDITMAXCHARGE, false },
        { "past the most a charge may be", 1, EDITMAXCHARGE + 1, false },
        { "the charge of another sender", 2, 1, false },
        { "an entity update in between", 1, 1, true },
    };
    for(const chargecase &c : cases)
    {
        if(HasFailure()) return;
        world();
        int blocks = nodeblocks;
        if(c.chargedby) from(c.chargedby, packer().i(msg::editcharge).i(c.charge));
        if(c.between) from1(packer().i(msg::entityupdate).i(0).i(0).i(0).i(0).i(0).i(0).i(0).i(0).i(0).i(0));
        packer m = deletecell(32);
        m.i(msg::servertext).s("after");
        from1(m);
        EXPECT_LT(nodeblocks, blocks) << c.what;
        EXPECT_TRUE(isempty(findcube(8, 8, 8, -1))) << c.what;
        EXPECT_EQ(consolelines().back(), "after") << c.what;
    }
}

TEST_F(clientedits, AReceivedEditOnAWorldOfManyNodesRuns)
{
    // A delete of one cell at grid 64 over 300,000 unit cubes and nodes:
    // whatever charge came before it, or none, it runs.
    for(int charge : { -1, 60000, 200000, int(EDITMAXCHARGE) })
    {
        if(HasFailure()) return;
        unitnodes(1);
        int blocks = nodeblocks;
        if(charge >= 0) from1(packer().i(msg::editcharge).i(charge));
        from1(deletecell(64));
        EXPECT_LT(nodeblocks, blocks) << "charge " << charge;
    }
}

TEST_F(clientedits, TwoClientsWhoseWorldsDifferBesideTheBoxRunARelayedEditAlike)
{
    // Two receivers of the same delete of a cell at grid 32: one whose
    // world is as the server's, one that already holds its own newest edit
    // right beside the box (water on every unit cube of the next cell, some
    // 37,000 nodes, which the other gets a moment later). Each runs the
    // relayed edit, and once the first one's edit reaches the other, both
    // worlds are the same.
    auto beside = [] {
        selinfo next = { 0, 0, 0, 0, 0, ivec3(32, 0, 0), ivec3(32, 32, 32), 1, 0 };
        applymaterial(MAT_WATER, -1, next, false);
    };
    std::string worlds[2];
    for(int first : { 1, 0 })
    {
        std::string who = first ? "the one with its own edit" : "the other";
        blankmap(10, true, nullptr, false);
        int blocks = nodeblocks;
        if(first) beside();
        // Cut into unit cubes, or the case shows nothing.
        if(first) { ASSERT_GT(nodeblocks - blocks, 4000); }
        ASSERT_TRUE(solidat(0, 0, 0));
        from1(deletecell(32));
        EXPECT_TRUE(isempty(findcube(0, 0, 0, -32))) << who;
        if(!first) beside();
        for(int x = 0; x < 64; x++)
            for(int y = 0; y < 32; y += 4)
                for(int z = 0; z < 32; z += 4)
                {
                    const cube &c = findcube(x, y, z, -1);
                    worlds[first] += std::to_string(isempty(c)) + std::to_string(c.material) + " ";
                }
    }
    EXPECT_EQ(worlds[0], worlds[1]);
}

TEST_F(clientedits, RemipsAndLargerWorldsRunWhateverTheirCharge)
{
    // On a world of more nodes than the server counts an edit of the whole
    // world, and on a blank one, a remip or a larger world runs with no
    // charge, a charge of one or the most a charge may be.
    selinfo none = { 0, 0, 0, 0, 0, ivec3(0, 0, 0), ivec3(0, 0, 0), 1, 0 };
    long long server = editmessagecost(msg::remipedit, none, 0);
    for(bool large : { true, false })
        for(bool remip : { true, false })
            for(int charge : { -1, 1, int(EDITMAXCHARGE) })
            {
                if(HasFailure()) return;
                unitnodes(large ? 4 : 0);
                ASSERT_EQ(int64_t(worldblocks()) * 8 > server, large);
                packer m;
                if(charge >= 0) m.i(msg::editcharge).i(charge);
                if(remip) m.i(msg::remipedit);
                else m.i(msg::mapreset).i(-1);
                clearconsole();
                from1(m);
                std::string what = std::string(large ? "large " : "blank ") + (remip ? "remip" : "larger world") + ", charge " + std::to_string(charge);
                if(remip) { EXPECT_TRUE(printed("remipped")) << what; }
                else { EXPECT_EQ(mapsize, 2048) << what; }
            }
}

TEST_F(clientedits, EachPacedEditIsChargedItsCountInTheWorld)
{
    // With another client on this host every local edit keeps the pace: a
    // selection edit takes exactly the count of what it makes every client
    // do, counted in this world before it runs (editworkcount of the
    // selection the message carries, a paste with the clipboard it pastes),
    // and nothing goes before the message. A whole-world edit (a texture
    // replace, a remip, a larger world, a new map) is sent at once and
    // charged nothing until the server sends it back: then what it makes
    // this client do, counted before it runs. Alone nothing is charged.
    currentmode = 1;
    editing = 1;
    // A remote client of this host, and this client as its local one.
    clientslot *remote = addclientslot(SLOT_REMOTE), *host = addclientslot(SLOT_LOCAL);
    struct restore
    {
        clientslot *slot, *host;
        ~restore()
        {
            if(slot) freeclientslot(slot);
            freeclientslot(host);
            editing = 0;
        }
    } restored{ remote, host };
    ASSERT_TRUE(blockinmultiplayer(false));
    selinfo sel = { 0, 0, 0, 0, 0, ivec3(0, 0, 496), ivec3(4, 4, 2), 8, 5 };
    // One past the world's edge: the message carries the cut selection.
    selinfo edge = { 0, 0, 0, 0, 0, ivec3(1000, 0, 496), ivec3(6, 3, 2), 8, 5 };
    struct opcase
    {
        const char *what;
        int type;
        void (*run)(selinfo &sel);
        bool atedge;
        editop op;  // its selection filled in below
    } ops[] = {
        { "face", msg::faceedit, [](selinfo &s) { applyface(1, 0, s, true); }, false, { EDITOP_FACE, {}, { 1, 0, 0 } } },
        { "face at the edge", msg::faceedit, [](selinfo &s) { applyface(1, 0, s, true); }, true, { EDITOP_FACE, {}, { 1, 0, 0 } } },
        { "texture", msg::texedit, [](selinfo &s) { applytex(1, 0, s, true); }, false, { EDITOP_TEX, {}, { 1, 0, 0 } } },
        { "material", msg::matedit, [](selinfo &s) { applymaterial(MAT_WATER, -1, s, true); }, false, { EDITOP_MAT, {}, { MAT_WATER, -1, 0 } } },
        { "flip", msg::flipedit, [](selinfo &s) { applyflip(s, true); }, false, { EDITOP_FLIP, {}, { 0, 0, 0 } } },
        { "copy", msg::copyedit, [](selinfo &s) { applycopy(localclipboard, s, true); }, false, { EDITOP_COPY, {}, { 0, 0, 0 } } },
        { "paste", msg::pasteedit, [](selinfo &s) { applypaste(localclipboard, s, true); }, false, { EDITOP_PASTE, {}, { 0, 0, 0 } } },
        { "paste at the edge", msg::pasteedit, [](selinfo &s) { applypaste(localclipboard, s, true); }, true, { EDITOP_PASTE, {}, { 0, 0, 0 } } },
        { "rotate", msg::rotateedit, [](selinfo &s) { applyrotate(1, s, true); }, false, { EDITOP_ROTATE, {}, { 1, 0, 0 } } },
        { "replace", msg::replaceedit, [](selinfo &s) { applyreplace(0, 1, false, s, true); }, false, { EDITOP_REPLACE, {}, { 0, 1, 0 } } },
        { "delete", msg::deleteedit, [](selinfo &s) { applydelete(s, true); }, false, { EDITOP_DELETE, {}, { 0, 0, 0 } } },
        { "delete at the edge", msg::deleteedit, [](selinfo &s) { applydelete(s, true); }, true, { EDITOP_DELETE, {}, { 0, 0, 0 } } },
        { "remip", msg::remipedit, [](selinfo &) { evalint("remip"); }, false, { EDITOP_REMIP, {}, { 0, 0, 0 } } },
        { "larger world", msg::mapreset, [](selinfo &) { evalint("mapenlarge"); }, false, { EDITOP_MAPRESET, {}, { -1, 0, 0 } } },
        { "new map", msg::mapreset, [](selinfo &) { evalint("newmap 10"); }, false, { EDITOP_MAPRESET, {}, { 10, 0, 0 } } },
    };
    for(const opcase &op : ops)
    {
        if(HasFailure()) return;
        initeditpace(localeditpace, PACE_LOCAL, elapsedmillis);
        int64_t full = budgetleft(localeditpace, elapsedmillis);
        selinfo s = op.atedge ? edge : sel;
        editsel = s;
        editop counted = op.op;
        counted.sel = s;
        int64_t count = editworkcount(counted, localclipboard, EDITSHAREDBURST);
        flushedmessages();
        sentpackets.clear();
        op.run(s);
        bool whole = wholeworldedit(editopofmessage(op.type));
        // A whole-world edit went at once; the others wait for the flush.
        std::vector<int> sent = whole && !sentpackets.empty() ? sentpackets[0] : flushedmessages();
        int64_t spent = full - budgetleft(localeditpace, elapsedmillis);
        ASSERT_GE(sent.size(), 1u) << op.what;
        EXPECT_EQ(sent[0], op.type) << op.what;
        selinfo message = { 0, 0, 0, 0, 0, ivec3(0, 0, 0), ivec3(0, 0, 0), 1, 0 };
        if(op.type != msg::remipedit && op.type != msg::mapreset)
        {
            ASSERT_GE(sent.size(), 14u) << op.what;
            packer m;
            for(size_t i = 1; i < 14; i++) m.i(sent[i]);
            bytes b = m.get();
            databuffer p(b.data(), int(b.size()));
            message = readeditselection(p);
        }
        if(whole)
        {
            EXPECT_EQ(spent, 0) << op.what;
            EXPECT_EQ(editwaitingfor(), editopofmessage(op.type)) << op.what;
            // Back from the server: charged its count in this world.
            editop e = { editopofmessage(op.type), message, { op.type == msg::mapreset ? sent[1] : 0, 0, 0 } };
            if(op.type == msg::replaceedit) e = { EDITOP_REPLACE, message, { sent[14], sent[15], sent[16] } };
            if(op.type == msg::replaceedit) { ASSERT_TRUE(clipselection(e.sel)) << op.what; }
            int64_t echoed = editworkcount(e, nullptr, EDITMAXCHARGE);
            packer echo;
            for(size_t i = 0; i < size_t(messagelengthlookup(op.type)); i++) echo.i(sent[i]);
            from(0, echo);
            spent = full - budgetleft(localeditpace, elapsedmillis);
            EXPECT_EQ(spent, echoed) << op.what;
            EXPECT_EQ(editwaitingfor(), -1) << op.what;
        }
        else { EXPECT_EQ(spent, count) << op.what; }
        EXPECT_GE(spent, int64_t(EDITFLOOR)) << op.what;
        if(mapsize != 1024) blankmap(10, true, nullptr, false);
    }
    freeclientslot(remote);
    restored.slot = nullptr;
    ASSERT_FALSE(blockinmultiplayer(false));
    flushedmessages();
    selinfo s = sel;
    applydelete(s, true);
    std::vector<int> sent = flushedmessages();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], int(msg::deleteedit));
}

TEST_F(clientedits, TheServersShareOfThePaceSetsTheLocalPace)
{
    // Until the server tells its share, the local pace is the whole shared
    // one. msg::editpace sets the burst and the rate (a level above the new
    // burst cut to it); an edit past it is refused saying when it may run,
    // one within it taken. Values out of range leave it as it was, and a
    // new session goes back to the whole pace.
    currentmode = 1;
    editing = 1;
    clientslot *remote = addclientslot(SLOT_REMOTE), *host = addclientslot(SLOT_LOCAL);
    struct restore
    {
        clientslot *slot, *host;
        ~restore()
        {
            freeclientslot(slot);
            freeclientslot(host);
            editing = 0;
            reseteditpace();
        }
    } restored{ remote, host };
    reseteditpace();
    selinfo cell = { 0, 0, 0, 0, 0, ivec3(0, 0, 504), ivec3(1, 1, 1), 8, 5 };
    long long one = editmessagecost(msg::deleteedit, cell, 0);
    EXPECT_EQ(editpaceleft(), EDITSHAREDBURST);
    EXPECT_EQ(localeditpace.persecond, EDITSHAREDRATE);
    clientread(packer().i(msg::editpace).i(int(2 * one + one / 2)).i(int(one)));
    EXPECT_EQ(localeditpace.capacity, 2 * one + one / 2);
    EXPECT_EQ(localeditpace.persecond, one);
    EXPECT_EQ(editpaceleft(), 2 * one + one / 2);
    for(int i = 0; i < 3; i++)
    {
        selinfo s = cell;
        s.o.x = 8 * i;
        clearconsole();
        applydelete(s, true);
        bool refused = printed("edit refused");
        EXPECT_EQ(refused, i == 2) << "edit " << i;
        EXPECT_EQ(isempty(findcube(8 * i, 0, 504, -8)), i < 2) << "edit " << i;
        // Half an edit left, half an edit a second: in half a second and a little.
        if(refused) { EXPECT_TRUE(printed("it may run in 0.6 s")) << consolelines().back(); }
    }
    elapsedmillis += 600;
    selinfo s = cell;
    s.o.x = 16;
    applydelete(s, true);
    EXPECT_TRUE(isempty(findcube(16, 0, 504, -8)));
    // Out of range: nothing changes, and the rest of the packet is read.
    for(int bad : { -1, EDITSHAREDBURST + 1 })
    {
        clientread(packer().i(msg::editpace).i(bad).i(100).i(msg::servertext).s("after"));
        EXPECT_EQ(localeditpace.capacity, 2 * one + one / 2) << bad;
        EXPECT_EQ(consolelines().back(), "after");
        clientread(packer().i(msg::editpace).i(100).i(bad < 0 ? bad : EDITSHAREDRATE + 1));
        EXPECT_EQ(localeditpace.persecond, one) << bad;
    }
    clearsessionstate(true);
    startsession(true);
    EXPECT_EQ(editpaceleft(), EDITSHAREDBURST);
}

namespace
{
// A coop edit game this client plays with another client of this host in
// edit mode, its pace full; alone() leaves the other out.
struct coopgame
{
    clientslot *remote = addclientslot(SLOT_REMOTE), *host = addclientslot(SLOT_LOCAL);
    coopgame()
    {
        currentmode = 1;
        editing = 1;
        reseteditpace();
    }
    ~coopgame()
    {
        if(remote) freeclientslot(remote);
        freeclientslot(host);
        editing = 0;
        reseteditpace();
    }
    void alone()
    {
        freeclientslot(remote);
        remote = nullptr;
    }
};

// The message of the type in a packet the client sent, walked by the
// declared sizes of those before it (all of fixed size here); empty when
// it holds none.
packer messageof(const std::vector<int> &ints, int type)
{
    packer m;
    for(size_t at = 0; at < ints.size();)
    {
        int n = messagelengthlookup(ints[at]);
        if(n <= 0) break;
        if(ints[at] == type)
        {
            for(size_t i = at; i < at + n && i < ints.size(); i++) m.i(ints[i]);
            break;
        }
        at += n;
    }
    return m;
}

// The whole-world commands, with what shows each ran: a remip merges the
// split cell at the origin, a new map of 11 and a larger world double the
// world (twice would make it 4096), a replace puts vslot 1 where the top
// cells had 0, in the selection only for replacesel.
struct wholecommand
{
    const char *command, *name;
    int type;
};
const wholecommand wholecommands[] = {
    { "remip", "remip", msg::remipedit },
    { "newmap 11", "newmap", msg::mapreset },
    { "mapenlarge", "mapenlarge", msg::mapreset },
    { "replace", "replace", msg::replaceedit },
    { "replacesel", "replacesel", msg::replaceedit },
};
// The world before the command: the cell at the origin split, the top
// cells of the world's first row with vslot 0 on top, the selection two of
// them.
void wholeworld()
{
    blankmap(10, true, nullptr, false);
    splitcube(findcube(0, 0, 0, 64), false, false);
    for(int x = 0; x < 64; x += 8) findcube(x, 0, 504, 8).facevslots[5] = 0;
    editsel = { 0, 0, 0, 0, 0, ivec3(0, 0, 504), ivec3(2, 1, 1), 8, 5 };
    replacetexture = 0;
    lasttexture = 1;
}
// Whether the command's edit ran (once).
bool wholeran(const wholecommand &c)
{
    if(!strcmp(c.command, "remip")) return !findcube(0, 0, 0, 64).childblock;
    if(c.type == msg::mapreset) return mapsize == 2048;
    bool insel = findcube(8, 0, 504, 8).facevslots[5] == 1, outside = findcube(32, 0, 504, 8).facevslots[5] == 1;
    return insel && outside == !strcmp(c.command, "replace");
}
}

TEST_F(clientedits, AWholeWorldEditInMultiplayerRunsOnceWhenTheServerSendsItBack)
{
    // Each whole-world command in a multiplayer game: refused while the
    // pace is not full, then sent at once and not run; meanwhile a local
    // edit is refused with the word and goes nowhere, and another player's
    // edit runs as it comes. The message sent back in this client's bundle
    // runs it once, as the player's own (recorded for undo where the local
    // edit records), sends nothing, and the edits go again.
    coopgame game;
    struct restore
    {
        int nompedit = intvarvalue("nompedit");
        ~restore() { setintvar("nompedit", nompedit); }
    } restored;
    setintvar("nompedit", 0);
    for(const wholecommand &c : wholecommands)
    {
        if(HasFailure()) return;
        wholeworld();
        trimundos(0);
        ASSERT_FALSE(wholeran(c)) << c.command;
        // Short of full: refused, nothing sent, nothing waits.
        initeditpace(localeditpace, PACE_LOCAL, elapsedmillis);
        ASSERT_TRUE(spendbudget(localeditpace, 1, elapsedmillis));
        flushedmessages();
        sentpackets.clear();
        clearconsole();
        evalint(c.command);
        std::string full = std::string("edit refused: a ") + c.name + " changes the whole world and goes only from a full pace";
        EXPECT_EQ(consolelines().back().rfind(full, 0), 0u) << consolelines().back();
        EXPECT_TRUE(sentpackets.empty()) << c.command;
        EXPECT_EQ(editwaitingfor(), -1) << c.command;
        endeditrefusals();

        elapsedmillis += 100;
        clearconsole();
        evalint(c.command);
        ASSERT_EQ(sentpackets.size(), 1u) << c.command << " goes at once";
        EXPECT_EQ(sentpackets[0][0], c.type) << c.command;
        EXPECT_FALSE(wholeran(c)) << c.command;
        EXPECT_EQ(editwaitingfor(), editopofmessage(c.type)) << c.command;
        EXPECT_TRUE(consolelines().empty()) << consolelines().back();

        selinfo cell = { 0, 0, 0, 0, 0, ivec3(256, 256, 496), ivec3(1, 1, 1), 8, 5 };
        selinfo s = cell;
        applydelete(s, true);
        EXPECT_EQ(consolelines().back(), std::string("edit refused: waiting for the server to run your ") + c.name);
        EXPECT_TRUE(solidat(256, 256, 496)) << c.command;
        EXPECT_TRUE(flushedmessages().empty()) << c.command;
        packer other;
        other.i(msg::deleteedit);
        from1(selection(other, ivec3(512, 256, 496), ivec3(1, 1, 1), 8, 5));
        EXPECT_FALSE(solidat(512, 256, 496)) << c.command;
        EXPECT_EQ(editwaitingfor(), editopofmessage(c.type)) << c.command;

        int undos = undocount();
        from(0, messageof(sentpackets[0], c.type));
        EXPECT_TRUE(wholeran(c)) << c.command;
        EXPECT_EQ(editwaitingfor(), -1) << c.command;
        EXPECT_EQ(sentpackets.size(), 1u) << c.command;
        EXPECT_TRUE(flushedmessages().empty()) << c.command;
        if(!strcmp(c.command, "replacesel")) { EXPECT_EQ(undocount(), undos + 1) << c.command; }
        s = cell;
        endeditrefusals();
        clearconsole();
        applydelete(s, true);
        EXPECT_FALSE(solidat(256, 256, 496)) << c.command << ": " << (consolelines().empty() ? "" : consolelines().back());
    }
    // Another player's replace in a selection runs as received: no undo.
    wholeworld();
    trimundos(0);
    packer m;
    m.i(msg::replaceedit);
    from1(selection(m, ivec3(0, 0, 504), ivec3(2, 1, 1), 8, 5).i(0).i(1).i(1));
    EXPECT_TRUE(wholeran(wholecommands[4]));
    EXPECT_EQ(undocount(), 0);
}

TEST_F(clientedits, AWaitEndsWithoutTheEditAtTheServersWordItsLimitAMapSwitchOrADisconnect)
{
    // A larger world sent and waiting: the server's word that it did not
    // relay it (with when it may run, or without), no answer within the
    // limit, a map switch, or the end of the session ends the wait; the
    // edit has not run, and a local edit goes again. An answer after the
    // limit still runs it, once: it is in the server's order.
    struct endcase
    {
        const char *what;
        void (*end)();
        const char *said; // the line, null for none
        bool lateecho;
    } cases[] = {
        { "refused with a time", [] { clientread(packer().i(msg::editrefused).i(msg::mapreset).i(2450)); },
          "the server refused your mapenlarge; it may run in 2.5 s", false },
        { "refused without", [] { clientread(packer().i(msg::editrefused).i(msg::mapreset).i(-1)); },
          "the server refused your mapenlarge", false },
        { "unanswered", [] { elapsedmillis += EDITWAITLIMIT + 1; editframe(); },
          "the server did not run your mapenlarge within 30 s: your edits go again", true },
        { "a map switch", [] { clientread(packer().i(msg::mapswitch).s("").i(1).i(0)); editing = 1; }, nullptr, false },
        { "a disconnect", [] { clearsessionstate(false); startsession(true); currentmode = 1; }, nullptr, false },
    };
    coopgame game;
    for(const endcase &c : cases)
    {
        if(HasFailure()) return;
        blankmap(10, true, nullptr, false);
        initeditpace(localeditpace, PACE_LOCAL, elapsedmillis);
        flushedmessages();
        sentpackets.clear();
        evalint("mapenlarge");
        ASSERT_EQ(sentpackets.size(), 1u) << c.what;
        ASSERT_EQ(editwaitingfor(), int(EDITOP_MAPRESET)) << c.what;
        // A refusal of another kind of edit ends nothing.
        clientread(packer().i(msg::editrefused).i(msg::remipedit).i(-1));
        ASSERT_EQ(editwaitingfor(), int(EDITOP_MAPRESET)) << c.what;
        clearconsole();
        c.end();
        EXPECT_EQ(editwaitingfor(), -1) << c.what;
        if(c.said) { EXPECT_EQ(consolelines().back(), c.said) << c.what; }
        EXPECT_EQ(mapsize, 1024) << c.what;
        endeditrefusals();
        selinfo s = { 0, 0, 0, 0, 0, ivec3(0, 0, 496), ivec3(1, 1, 1), 8, 5 };
        applydelete(s, true);
        EXPECT_FALSE(solidat(0, 0, 496)) << c.what;
        if(!c.lateecho) continue;
        from(0, messageof(sentpackets[0], msg::mapreset));
        EXPECT_EQ(mapsize, 2048) << c.what;
    }
}

TEST_F(clientedits, AloneAWholeWorldEditRunsAtOnceUnpaced)
{
    // With nobody else on this host each command runs as it is typed, is
    // sent at once (a server here decides in the same instant whether
    // anybody hears it), nothing waits and nothing is charged.
    coopgame game;
    game.alone();
    ASSERT_FALSE(blockinmultiplayer(false));
    for(const wholecommand &c : wholecommands)
    {
        wholeworld();
        sentpackets.clear();
        clearconsole();
        evalint(c.command);
        EXPECT_TRUE(wholeran(c)) << c.command;
        ASSERT_EQ(sentpackets.size(), 1u) << c.command;
        EXPECT_EQ(sentpackets[0][0], c.type) << c.command;
        EXPECT_EQ(editwaitingfor(), -1) << c.command;
        EXPECT_GT(editpaceleft(), int64_t(EDITMAXCHARGE)) << c.command;
        EXPECT_TRUE(consolelines().empty()) << c.command << ": " << consolelines().back();
    }
}

TEST_F(clientedits, AMapSwitchSendsTheOldMapsEditsBeforeTheNewMapsChecksum)
{
    // An edit made on the old map and still queued goes out before the
    // switch is applied; the next packet begins with the new map's
    // checksum and carries nothing of the old map.
    coopgame game;
    selinfo s = { 0, 0, 0, 0, 0, ivec3(0, 0, 496), ivec3(1, 1, 1), 8, 5 };
    applydelete(s, true);
    sentpackets.clear();
    clientread(packer().i(msg::mapswitch).s("").i(1).i(0));
    ASSERT_EQ(sentpackets.size(), 1u);
    EXPECT_EQ(sentpackets[0][0], int(msg::deleteedit));
    std::vector<int> next = flushedmessages();
    ASSERT_GE(next.size(), 3u);
    EXPECT_EQ(next[0], int(msg::mapchecksum));
    EXPECT_EQ(std::search(next.begin(), next.end(), sentpackets[0].begin(), sentpackets[0].begin() + 14), next.end());
}

namespace
{
namespace fs = std::filesystem;
// A home folder of the test's own, and in it the map the server sends: a
// new world of 1024 whose cell at (512, 512, 496) is deleted. The client's
// world is a new one, that cell solid; coop edit, not editing.
struct mapfetch : clientedits
{
    fs::path home;
    bytes mapfile;
    void SetUp() override
    {
        clientedits::SetUp();
        home = fs::temp_directory_path() / ("qmheld" + std::to_string(getpid()));
        fs::remove_all(home);
        fs::create_directories(home);
        ASSERT_TRUE(setuserdir(home.string().c_str()));
        selinfo f = { 0, 0, 0, 0, 0, ivec3(512, 512, 496), ivec3(1, 1, 1), 8, 5 };
        applydelete(f, false);
        ASSERT_TRUE(writemap("heldsource", true));
        std::ifstream in(home / "packages" / "base" / "heldsource.ogz", std::ios::binary);
        mapfile.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_GT(mapfile.size(), 0u);
        blankmap(10, true, nullptr, false);
        currentmode = 1;
        mapfileswanted = 0;
        clearconsole();
    }
    void TearDown() override
    {
        mapfileswanted = 0;
        clientedits::TearDown();
        clearsearchdirs();
        fs::remove_all(home);
    }
    // The map arrives on the file channel.
    void sendmap() const
    {
        bytes b = packer().i(msg::mapfile).raw(mapfile).get();
        databuffer p(b.data(), int(b.size()));
        readpacket(CHAN_FILE, p, 0);
    }
    static bool loaded() { return !solidat(512, 512, 496); }
    // The volume of the cell's material (lava adds death).
    static int material(int x) { return findcube(x, 0, 496, -8).material & MATF_VOLUME; }
    static packer cell(int type, int x)
    {
        packer m;
        m.i(type);
        return selection(m, ivec3(x, 0, 496), ivec3(1, 1, 1), 8, 5);
    }
};
}

TEST_F(mapfetch, TheEditsThatComeWhileTheMapIsOnItsWayRunOnItInOrder)
{
    // Between the request and the load the others' edits are held: water
    // on a cell, its copy, lava on it, the copy pasted beside it, a delete,
    // an entity and a map variable; their sender leaves meanwhile. The
    // player's own edit is refused with the word. Once the map has loaded,
    // they run on it in their order (the paste is of the water), with the
    // clipboard of the player who left.
    evalint("getmap");
    EXPECT_TRUE(mapholding());
    EXPECT_EQ(editwaitingfor(), int(EDITWAIT_MAP));
    from1(cell(msg::matedit, 0).i(MAT_WATER).i(-1));
    from1(cell(msg::copyedit, 0));
    from1(cell(msg::matedit, 0).i(MAT_LAVA).i(-1));
    from1(cell(msg::pasteedit, 64));
    from1(cell(msg::deleteedit, 128));
    from1(packer().i(msg::entityupdate).i(0).i(600 * 16).i(600 * 16).i(600 * 16).i(ET_LIGHT).i(77).i(0).i(0).i(0).i(0));
    from1(packer().i(msg::mapvarset).i(2).s("maptitle").s("held"));
    clientread(packer().i(msg::playerleft).i(1));
    EXPECT_EQ(heldeditcount(), 7);
    EXPECT_EQ(material(0), 0);
    EXPECT_TRUE(solidat(128, 0, 496));
    EXPECT_EQ(entitycount(), 0);
    EXPECT_STRNE(maptitle, "held");
    editing = 1;
    clearconsole();
    selinfo own = { 0, 0, 0, 0, 0, ivec3(256, 0, 496), ivec3(1, 1, 1), 8, 5 };
    applydelete(own, true);
    EXPECT_EQ(consolelines().back(), "edit refused: waiting for the map from the server");
    EXPECT_TRUE(solidat(256, 0, 496));

    sendmap();
    EXPECT_TRUE(loaded());
    EXPECT_FALSE(mapholding());
    EXPECT_EQ(editwaitingfor(), -1);
    EXPECT_EQ(mapfileswanted, 0);
    EXPECT_EQ(material(0), MAT_LAVA);
    EXPECT_EQ(material(64), MAT_WATER);
    EXPECT_FALSE(solidat(128, 0, 496));
    ASSERT_EQ(entitycount(), 1);
    EXPECT_EQ(entityat(0)->attr1, 77);
    EXPECT_STREQ(maptitle, "held");
    endeditrefusals();
    own = { 0, 0, 0, 0, 0, ivec3(256, 0, 496), ivec3(1, 1, 1), 8, 5 };
    applydelete(own, true);
    EXPECT_FALSE(solidat(256, 0, 496));
    editing = 0;
}

TEST_F(mapfetch, WithoutTheMapTheHeldEditsRunOnTheWorldAsItWas)
{
    // The server's word that it sends no map, or no map within the limit:
    // the held delete runs on the world as it was, with a line, and a map
    // that comes after all is not loaded. A map switch drops what was held
    // (it was made on the map that goes).
    struct endcase
    {
        const char *what;
        void (*end)();
        const char *said;
        bool ran;
    } cases[] = {
        { "refused", [] { clientread(packer().i(msg::editrefused).i(msg::maprequest).i(-1)); }, "the server did not send the map", true },
        { "refused with a time", [] { clientread(packer().i(msg::editrefused).i(msg::maprequest).i(900)); },
          "the server did not send the map; it may be asked again in 0.9 s", true },
        { "unanswered", [] { elapsedmillis += EDITWAITLIMIT + 1; editframe(); },
          "the server did not send the map within 30 s: your edits go again", true },
        { "a map switch", [] { clientread(packer().i(msg::mapswitch).s("").i(1).i(0)); }, nullptr, false },
    };
    for(const endcase &c : cases)
    {
        if(HasFailure()) return;
        blankmap(10, true, nullptr, false);
        evalint("getmap");
        from1(cell(msg::deleteedit, 128));
        ASSERT_TRUE(solidat(128, 0, 496)) << c.what;
        clearconsole();
        c.end();
        EXPECT_FALSE(mapholding()) << c.what;
        EXPECT_EQ(editwaitingfor(), -1) << c.what;
        EXPECT_EQ(mapfileswanted, 0) << c.what;
        EXPECT_EQ(!solidat(128, 0, 496), c.ran) << c.what;
        if(c.said)
        {
            std::vector<std::string> lines = consolelines();
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.said), lines.end()) << c.what << ": " << lines.front();
            EXPECT_EQ(lines.back(), "the 1 edits that came while waiting for the map ran on the world as it was") << c.what;
        }
        sendmap();
        EXPECT_FALSE(loaded()) << c.what;
    }
}

TEST_F(mapfetch, TheHoldIsBounded)
{
    // More messages than the hold keeps (entity updates), or more bytes
    // (packed clipboards): the map is given up with a line, what was held
    // runs in order, the rest as it comes, and the map is not loaded when
    // it comes after all.
    struct boundcase
    {
        const char *what;
        int count;
        bool clipboards;
    } cases[] = {
        { "messages", int(MAXHELDMESSAGES) + 1, false },
        { "bytes", int(MAXHELDBYTES) / 60000 + 1, true },
    };
    for(const boundcase &c : cases)
    {
        if(HasFailure()) return;
        blankmap(10, true, nullptr, false);
        evalint("getmap");
        clearconsole();
        packer m;
        std::vector<uchar> junk(60000, 7);
        for(int i = 0; i < c.count; i++)
        {
            if(c.clipboards) m.i(msg::clipdata).i(1).i(1000).i(int(junk.size())).raw(junk);
            else m.i(msg::entityupdate).i(0).i(600 * 16).i(600 * 16).i(600 * 16).i(ET_LIGHT).i(i % 30000).i(0).i(0).i(0).i(0);
        }
        if(c.clipboards) clientread(m);
        else from1(m);
        EXPECT_FALSE(mapholding()) << c.what;
        EXPECT_EQ(heldeditcount(), 0) << c.what;
        EXPECT_EQ(editwaitingfor(), -1) << c.what;
        EXPECT_EQ(mapfileswanted, 0) << c.what;
        EXPECT_TRUE(printed("getmap given up: more edits came while waiting for the map than the client holds")) << c.what;
        if(!c.clipboards)
        {
            ASSERT_EQ(entitycount(), 1) << c.what;
            EXPECT_EQ(entityat(0)->attr1, (c.count - 1) % 30000) << c.what;
        }
        sendmap();
        EXPECT_FALSE(loaded()) << c.what;
    }
}
