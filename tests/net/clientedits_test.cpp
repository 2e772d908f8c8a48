// The other editors' edits as the client applies them: received selections
// checked and cut to the world, edit mode of others, new and enlarged maps,
// map variables, clipboards from copies and packed ones, and when the local
// clipboard must travel before a paste.
#include "netharness.h"
#include "engine/editor/editor.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "foundation/wire.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
struct clientedits : testing::Test
{
    void SetUp() override
    {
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
            // The sender's pace full again: only the bound may drop these.
            initeditpace(clientplayer(1)->editpace, PACE_RECEIVED, elapsedmillis);
            // A small copy first: a dropped large one must not leave it behind.
            packer copy;
            copy.i(msg::copyedit);
            selection(copy, ivec3(0, 0, 0), ivec3(1, 1, 1), 8, 0);
            from1(copy);
            int blocks = nodeblocks;
            packer m;
            m.i(type);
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

TEST_F(clientedits, ReceivedEditsPastTheWorldsBlockLimitAreDroppedWhole)
{
    // Each kind of selection edit on a few cells at grid 2: once with the
    // loader's limit, to see how many blocks it adds, then with room for one
    // block less: dropped whole, the world as it was and the rest of the
    // packet read. Without snapshots a copy leaves the world split, and a
    // dropped one leaves the sender's clipboard empty.
    int savedlimit = mapblocklimit, savedundo = intvarvalue("undomegs");
    setintvar("undomegs", 0);
    const int types[] = { msg::faceedit, msg::texedit, msg::matedit, msg::flipedit, msg::rotateedit,
                          msg::replaceedit, msg::deleteedit, msg::copyedit, msg::pasteedit };
    for(int type : types)
    {
        int grown = 0;
        for(bool measure : { true, false })
        {
            blankmap(10, true, nullptr, false);
            packer copy;
            copy.i(msg::copyedit);
            selection(copy, ivec3(0, 0, 0), ivec3(1, 1, 1), 8, 0);
            from1(copy);
            int before = nodeblocks;
            mapblocklimit = measure ? savedlimit : worldblocks() + grown - 1;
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
            std::string what = "message " + std::to_string(type);
            EXPECT_EQ(consolelines().back(), "after") << what;
            if(measure)
            {
                grown = nodeblocks - before;
                EXPECT_GT(grown, 0) << what;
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
    setintvar("undomegs", savedundo);
}

TEST_F(clientedits, EditsPastTheirSendersPaceAreDroppedForThatSenderOnly)
{
    // Each player's edits keep their own pace, counted as the sender's editor
    // counts them (measured on a first delete). With room for one and a half
    // deletes and a quarter more a second, player 1's second delete is
    // dropped and empties its pace, while player 2's goes through; 6 s later
    // player 1 edits again. A copy past the pace goes with the clipboard, so
    // its paste writes nothing.
    clientread(packer().i(msg::playerinfo).i(2).s("third").s("good").i(0));
    playerent *d = clientplayer(1);
    EXPECT_EQ(d->editpace.capacity, EDITPACEBURST + EDITPACERATE);
    auto remove = [&](int cn, int x) {
        packer m;
        m.i(msg::deleteedit);
        selection(m, ivec3(x, 0, 0), ivec3(2, 2, 2), 8, 0);
        from(cn, m);
        return !solidat(x, 0, 0);
    };
    initbudget(d->editpace, int64_t(1) << 40, 0, elapsedmillis);
    ASSERT_TRUE(remove(1, 256));
    int64_t one = (int64_t(1) << 40) - budgetleft(d->editpace, elapsedmillis);
    EXPECT_GE(one, int64_t(EDITFLOOR));
    initbudget(d->editpace, one + one / 2, one / 4, elapsedmillis);
    EXPECT_TRUE(remove(1, 0));
    EXPECT_FALSE(remove(1, 32));
    EXPECT_EQ(budgetleft(d->editpace, elapsedmillis), 0);
    EXPECT_TRUE(remove(2, 64));
    elapsedmillis += 6000;
    EXPECT_TRUE(remove(1, 96));

    elapsedmillis += 6000;
    packer copy;
    copy.i(msg::copyedit);
    selection(copy, ivec3(0, 0, 256), ivec3(2, 2, 1), 8, 0);
    from1(copy);
    ASSERT_NE(d->editclip, nullptr);
    packer more;
    more.i(msg::copyedit);
    selection(more, ivec3(0, 0, 256), ivec3(3, 3, 1), 8, 0);
    more.i(msg::pasteedit);
    selection(more, ivec3(0, 0, 800), ivec3(1, 1, 1), 8, 0);
    from1(more);
    EXPECT_TRUE(d->editclip == nullptr || d->editclip->copy == nullptr);
    EXPECT_FALSE(solidat(0, 0, 800));
}

TEST_F(clientedits, RemipsAndNewMapsCountAsEditsOfTheWholeWorld)
{
    // With room for one and a half edits of the whole world, a sender's
    // second remip, or second new map, is dropped; another player's runs.
    clientread(packer().i(msg::playerinfo).i(2).s("third").s("good").i(0));
    playerent *d = clientplayer(1);
    for(bool remip : { true, false })
    {
        blankmap(11, true, nullptr, false);
        initbudget(d->editpace, wholeworldcost() * 3 / 2, 0, elapsedmillis);
        auto send = [&](int cn, int size) {
            packer m;
            if(remip) m.i(msg::remipedit);
            else m.i(msg::mapreset).i(size);
            clearconsole();
            from(cn, m);
            if(!remip) return mapsize == 1 << size;
            for(const std::string &line : consolelines()) if(line.find("remipped") != std::string::npos) return true;
            return false;
        };
        std::string what = remip ? "remip" : "new map";
        EXPECT_TRUE(send(1, 10)) << what;
        EXPECT_FALSE(send(1, 11)) << what;
        EXPECT_TRUE(send(2, 11)) << what;
    }
}
