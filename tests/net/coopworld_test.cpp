// The server's coop world: made when a coop edit map starts, it follows the
// edits of every client in the server's order (copies into each client's
// clipboard, pastes from it, clipboards sent packed, larger worlds,
// remips), so that it holds what a client receiving those edits holds, and
// each edit is counted there: a paste of a dense clipboard as dense, an edit
// past the block limit as -1. It goes with coop edit.
#include "serverfixture.h"
#include "game/server/serverimpl.h"
#include "game/client/client.h"
#include "engine/editor/editor.h"
#include "engine/editor/editorimpl.h"
#include "engine/map/map.h"
#include "foundation/stream.h"
#include "foundation/wire.h"
#include "../world/worldbuilder.h"

#include <cstdlib>
#include <string>

namespace
{
struct coopworld : serverfixture
{
    int savedlimit = mapblocklimit;
    void SetUp() override
    {
        createlocalplayer();
        clearsessionstate(true);
        startsession(true);
        copytext(player1->name, "me", sizeof(player1->name));
        player1->cn = 60;
        int mode = 0;
        while(!m_edit(mode)) mode++;
        // A new coop map, as a client makes it too.
        switchmap("", mode);
        blankmap(10, true, nullptr, false);
    }
    void TearDown() override
    {
        mapblocklimit = savedlimit;
        servstate.mode = 0;
        coopworldstart();
        clearsessionstate(true);
        clearmapstate();
        serverfixture::TearDown();
    }
    // A joined client the local client knows as a player.
    serverclient *mapper(const char *name)
    {
        serverclient *c = joined();
        clientread(packer().i(msg::playerinfo).i(c->number).s(name).s("good").i(0));
        return c;
    }
    // The message from c, as the server parses it and as this client
    // receives it relayed in c's bundle.
    void both(serverclient *c, const packer &m)
    {
        bytes b = m.get();
        serverfixture::parse(c, b, CHAN_MESSAGE);
        packer relayed;
        relayed.i(msg::clientbundle).i(c->number);
        packuint(relayed.v, int(b.size()));
        clientread(relayed.raw(b));
    }
    static packer edit(int type, ivec3 o, ivec3 s, int grid, std::initializer_list<int> extra = {}, int orient = 5)
    {
        packer m;
        m.i(type).i(o.x).i(o.y).i(o.z).i(s.x).i(s.y).i(s.z).i(grid).i(orient).i(0).i(2 * s.x).i(0).i(2 * s.y).i(0);
        for(int v : extra) m.i(v);
        return m;
    }
    // Time enough that every pace the server keeps is full again, as a
    // whole-world edit asks of its sender and of the pace of such edits.
    static void rest() { serverelapsedmillis += 600000; }
    static std::string coopdump()
    {
        std::string out;
        if(editworld *w = coopworldnow()) ineditworld(w, [&] { out = dumpworld(); });
        return out;
    }
};
}

TEST_F(coopworld, ItFollowsASessionOfTwoMappersAndCountsADensePasteAsDense)
{
    // The second mapper cuts a cube of 16 into unit cubes; the first
    // textures, copies the cube and pastes it twice; the second copies a
    // box, sends a clipboard packed, pastes it; the first pastes its own
    // again, makes the world larger and pushes a face, the second remips. The
    // coop world holds node for node what this client holds after the same
    // messages, and the second paste of the dense cube counts its nodes,
    // where its message alone counts the floor.
    ASSERT_NE(coopworldnow(), nullptr);
    EXPECT_EQ(coopdump(), dumpworld());
    serverclient *a = mapper("first"), *b = mapper("second");
    for(int z = 0; z < 16; z += 2) both(b, edit(msg::deleteedit, ivec3(256, 256, 256 + z), ivec3(16, 16, 1), 1));
    both(a, edit(msg::texedit, ivec3(0, 0, 448), ivec3(8, 8, 8), 8, { 3, 0 }));
    both(a, edit(msg::copyedit, ivec3(256, 256, 256), ivec3(1, 1, 1), 16));
    both(a, edit(msg::pasteedit, ivec3(640, 640, 640), ivec3(1, 1, 1), 16));
    ASSERT_EQ(coopdump(), dumpworld());
    editop second = { EDITOP_PASTE, { 0, 0, 0, 0, 0, ivec3(320, 640, 640), ivec3(1, 1, 1), 16, 5 }, { 0, 0, 0 } };
    second.sel.cxs = second.sel.cys = 2;
    int64_t nodes = countnodes(findcube(256, 256, 256, -16));
    ASSERT_GT(nodes, 4000);
    EXPECT_GE(coopeditcount(a, second), EDITFLOOR + nodes);
    EXPECT_LT(editopcost(EDITOP_PASTE, second.sel, 1), EDITFLOOR + 100);
    both(a, edit(msg::pasteedit, ivec3(320, 640, 640), ivec3(1, 1, 1), 16));
    ASSERT_EQ(coopdump(), dumpworld());

    // The second copies a box, then sends a clipboard it made before it
    // came (as one that joined late), and pastes that; the first pastes
    // its own again.
    both(b, edit(msg::copyedit, ivec3(0, 0, 448), ivec3(4, 4, 2), 16));
    selinfo before = { 0, 0, 0, 0, 0, ivec3(256, 256, 256), ivec3(2, 1, 1), 8, 5 };
    editclipboard *made = nullptr;
    applycopy(made, before, false);
    int rawlen = 0, packedlen = 0;
    uchar *packed = nullptr;
    ASSERT_TRUE(packeditbuffer(made, rawlen, packed, packedlen));
    freeeditbuffer(made);
    bytes data(packed, packed + packedlen);
    free(packed);
    serverfixture::parse(b, packer().i(msg::clipdata).i(rawlen).i(packedlen).raw(data).get(), CHAN_MESSAGE);
    clientread(packer().i(msg::clipdata).i(b->number).i(rawlen).i(packedlen).raw(data));
    both(b, edit(msg::pasteedit, ivec3(64, 64, 600), ivec3(1, 1, 1), 32));
    ASSERT_EQ(coopdump(), dumpworld());
    both(a, edit(msg::pasteedit, ivec3(128, 640, 640), ivec3(1, 1, 1), 16));
    ASSERT_EQ(coopdump(), dumpworld());

    rest();
    both(a, packer().i(msg::mapreset).i(-1));
    both(a, edit(msg::faceedit, ivec3(1024, 0, 504), ivec3(16, 16, 1), 8, { 1, 0 }));
    rest();
    both(b, packer().i(msg::remipedit));
    EXPECT_EQ(mapsize, 2048);
    ASSERT_EQ(coopdump(), dumpworld());

    // Past the block limit the server does not let it go: -1.
    editop slab = { EDITOP_DELETE, { 0, 0, 0, 0, 0, ivec3(0, 0, 100), ivec3(64, 64, 1), 1, 5 }, { 0, 0, 0 } };
    slab.sel.cxs = slab.sel.cys = 128;
    EXPECT_GT(coopeditcount(a, slab), 0);
    mapblocklimit = worldblocks() + 10;
    EXPECT_EQ(coopeditcount(a, slab), -1);

    // A mapper who leaves takes its clipboard along; a paste of a newcomer
    // of the same slot pastes nothing.
    coopworldleave(a);
    EXPECT_EQ(coopeditcount(a, second), int64_t(EDITFLOOR));
}

TEST_F(coopworld, ItStartsFromTheServersMapFileAndTakesASentMapOnlyWithoutOne)
{
    // A map the server has a file of: the coop world is its octree, and a
    // map a client sends does not replace it. A map it has none of: a new
    // map of scale 10, and the first map a client sends becomes the coop
    // world. Outside coop edit there is none.
    char tmpl[] = "/tmp/qmcoopworldXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string home = std::string(tmpl) + "/";
    clearsearchdirs();
    ASSERT_TRUE(setuserdir(home.c_str()));
    struct cleanup
    {
        std::string home;
        ~cleanup()
        {
            clearsearchdirs();
            std::string cmd = "rm -rf '" + home + "'";
            if(system(cmd.c_str())) {}
        }
    } cleaned{ home };
    ASSERT_TRUE(worldbuilt("world 11; node 0 0 0 1024 solid; node 64 64 64 8 mat water"));
    std::string own = dumpworld();
    ASSERT_TRUE(writemap("coopown", false));
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 256 solid; node 512 0 0 8 solid"));
    std::string sent = dumpworld();
    ASSERT_TRUE(writemap("coopsent", false));
    textbuf path;
    ASSERT_TRUE(servermappath("coopsent", path));
    stream *upload = openstream(path, "rb");
    ASSERT_NE(upload, nullptr);

    int mode = servstate.mode;
    switchmap("coopown", mode);
    EXPECT_EQ(coopdump(), own);
    coopworldupload(upload);
    EXPECT_EQ(coopdump(), own);

    switchmap("nosuchmap", mode);
    EXPECT_EQ(editworldsize(coopworldnow()), 1024);
    blankmap(10, true, nullptr, false);
    EXPECT_EQ(coopdump(), dumpworld());
    // A garbage upload changes nothing; the first map that loads is taken.
    stream *garbage = opentempfile("garbage", "w+b");
    ASSERT_NE(garbage, nullptr);
    garbage->write("not a map", 9);
    coopworldupload(garbage);
    closestream(garbage);
    EXPECT_EQ(coopdump(), dumpworld());
    coopworldupload(upload);
    EXPECT_EQ(coopdump(), sent);
    closestream(upload);

    switchmap("coopown", 0);
    EXPECT_EQ(coopworldnow(), nullptr);
}

// A mapper's clipboard as every client holds it: this process's client
// takes what the server relays (its slot joined as an old hand, which
// holds the mapper's copy), and the server's world must end as its world
// does, so that the server counted each paste in the clipboard the client
// pasted. A mapper cuts a cube of 16 into unit cubes and copies it; then,
// as a hostile one could, a clipboard that is not its copy (one that does
// not unpack), or a copy made in its bot's name, comes before its paste.
TEST_F(coopworld, EveryClientPastesTheClipboardTheServerCountsThePasteIn)
{
    struct clipcase
    {
        const char *what;
        bool garbage, botcopy;
    };
    const clipcase cases[] = {
        { "a clipboard sent that is not the copy", true, false },
        { "a copy made in the name of the mapper's bot", false, true },
    };
    serverclient *w = joinedlocal();
    ASSERT_NE(w, nullptr);
    serverclient *a = mapper("first");
    serverclient *bot = newserverclient();
    bot->number = BOTNUMBASE;
    bot->owner = a->number;
    bot->state.bottype = 1;
    bot->state.state = CS_ALIVE;
    serverbots.add(bot);
    a->bots.add(bot);
    clientread(packer().i(msg::playerinfo).i(BOTNUMBASE).s("bot").s("good").i(0));
    auto relayed = [&](serverclient *c, const packer &m) {
        serverfixture::parse(c, m.get(), CHAN_MESSAGE);
        flushserverpackets(true);
    };
    for(const clipcase &k : cases)
    {
        SCOPED_TRACE(k.what);
        rest();
        relayed(a, packer().i(msg::mapreset).i(10));
        blankmap(10, true, nullptr, false);
        ASSERT_EQ(coopdump(), dumpworld());
        for(int z = 0; z < 16; z += 2) relayed(a, edit(msg::deleteedit, ivec3(256, 256, 256 + z), ivec3(16, 16, 1), 1));
        relayed(a, edit(msg::copyedit, ivec3(256, 256, 256), ivec3(1, 1, 1), 16));
        ASSERT_EQ(coopdump(), dumpworld());
        if(k.garbage) relayed(a, packer().i(msg::clipdata).i(30).i(3).i(1).i(2).i(3));
        if(k.botcopy) relayed(a, packer().i(msg::botsource).i(BOTNUMBASE).raw(edit(msg::copyedit, ivec3(0, 0, 0), ivec3(1, 1, 1), 16).get()));
        relayed(a, edit(msg::pasteedit, ivec3(640, 640, 640), ivec3(1, 1, 1), 16));
        EXPECT_EQ(coopdump(), dumpworld());
    }
    a->bots.setsize(0);
    serverbots.clear();
    freeserverclient(bot);
}
