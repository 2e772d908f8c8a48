// The pace of the local player's edits: in a multiplayer game an edit past
// it is refused whole with its message until the pace has refilled; alone
// nothing is held to it. Each edit is charged its count in the world, as
// the server counts it in the coop world; a run of refusals prints one line
// and its summary.
#include "editfixture.h"

#include "engine/net/net.h"
#include "engine/view/view.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct EditPaceFixture : TexEditFixture
{
    clientslot *remote = nullptr;
    void TearDown() override
    {
        if(remote) freeclientslot(remote);
        freeeditbuffer(localclipboard);
        TexEditFixture::TearDown();
        // Full again at the clock the fixture put back.
        initeditpace(localeditpace, PACE_LOCAL, elapsedmillis);
    }
    // What the command's edit took from a pace that held plenty.
    static int64_t spentby(const char *command)
    {
        initbudget(localeditpace, int64_t(1) << 40, 0, elapsedmillis);
        run(command);
        return (int64_t(1) << 40) - budgetleft(localeditpace, elapsedmillis);
    }
};
}

TEST_F(EditPaceFixture, AnEditPastThePaceIsRefusedWholeInMultiplayerOnly)
{
    // Each edit of 64 cells costs what it costs (measured on a first one):
    // a pace of one and a half of that at once and a sixth more a second.
    // Alone every edit runs; with another player on this server the second
    // is refused until the pace is full again. (A replace in a selection
    // is a whole-world edit: in a multiplayer game it waits for the server
    // to send it back, as the client's tests show.)
    const char *commands[] = { "delcube", "editface 1 0", "flip", "rotate 1", "editmat water", "edittex 1", "replacesel",
                               "copy", "paste" };
    for(bool multiplayer : { false, true })
        for(const char *command : commands)
        {
            if(multiplayer && !strcmp(command, "replacesel")) continue;
            if(multiplayer && !remote) remote = addclientslot(SLOT_REMOTE);
            ASSERT_EQ(blockinmultiplayer(false), multiplayer);
            int64_t one = 0;
            for(int i = -1; i < 3; i++)
            {
                if(i <= 0)
                {
                    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 512 solid texall 1"));
                    freeeditbuffer(localclipboard);
                    selinfo cells = box(ivec3(0, 0, 448), ivec3(8, 8, 1), 8, 5);
                    applycopy(localclipboard, cells, false);
                    replacetexture = 1;
                    lasttexture = 2;
                }
                // The third comes 9 s later, the pace full again.
                if(i == 2) elapsedmillis += 9000;
                std::string start = dumpworld();
                int undos = undocount();
                cubeblock *clip = localclipboard->copy;
                editsel = box(ivec3(64 * std::max(i, 0), 0, 448), ivec3(8, 8, 1), 8, 5);
                nextframe();
                clearconsole();
                if(i < 0)
                {
                    // The measure, then the pace made from it.
                    one = spentby(command);
                    if(multiplayer) { EXPECT_GE(one, int64_t(EDITFLOOR)) << command; }
                    initbudget(localeditpace, one + one / 2, one / 6, elapsedmillis);
                    trimundos(0);
                    continue;
                }
                run(command);
                std::string what = std::string(command) + (multiplayer ? " in multiplayer" : " alone");
                bool refused = multiplayer && i == 1;
                EXPECT_EQ(lastline().rfind("edit refused: it would cost ", 0) == 0, refused) << what << " " << i << ": " << lastline();
                if(!refused) continue;
                std::string pace = "at most " + std::to_string(one + one / 2) + " at once, " + std::to_string(one / 6) + " more each second";
                EXPECT_NE(lastline().find(pace), std::string::npos) << what << ": " << lastline();
                EXPECT_EQ(dumpworld(), start) << what;
                EXPECT_EQ(undocount(), undos) << what;
                EXPECT_EQ(localclipboard->copy, clip) << what;
            }
            trimundos(0);
        }
}

TEST_F(EditPaceFixture, AnEditCostsTheNodesItWorksOnNotWhatItsMessageCounts)
{
    // A world of 256 with a corner cut into 32,768 unit cubes: a texture on
    // the whole world at grid 128 is 8 cells, which its message alone
    // counts some 20,000; it makes every client walk and rebuild every node
    // of the world, and that is what it counts: with 30,000 of the pace
    // left it is refused, the world as it was; with its count left it runs,
    // charged exactly that.
    remote = addclientslot(SLOT_REMOTE);
    ASSERT_TRUE(worldbuilt("world 8"));
    for(int z = 0; z < 32; z++)
        for(int y = 0; y < 32; y++)
            for(int x = 0; x < 32; x++)
                if((x + y + z) % 3) solidfaces(worldnode(x, y, z, 1));
    commitedits(true);
    selinfo whole = box(ivec3(0, 0, 0), ivec3(2, 2, 2), 128, 5);
    int64_t nodes = int64_t(worldblocks()) * 8, message = editboxcost(8, 128);
    ASSERT_GT(nodes, 32768);
    ASSERT_LT(message, 30000);
    EXPECT_EQ(editopcost(EDITOP_TEX, whole, 0), message);
    int64_t count = editworkcount({ EDITOP_TEX, whole, { 1, 0, 0 } }, nullptr, INT64_MAX / 4);
    EXPECT_GE(count, nodes);

    // A pace of twice the count at once with 30,000 of it left, then with
    // the count left.
    for(int64_t left : { int64_t(30000), count })
    {
        initbudget(localeditpace, 2 * count, 0, elapsedmillis);
        ASSERT_TRUE(spendbudget(localeditpace, 2 * count - left, elapsedmillis));
        std::string start = dumpworld();
        editsel = whole;
        clearconsole();
        run("edittex 1");
        bool runs = left == count;
        EXPECT_EQ(lastline().find("edit refused") == std::string::npos, runs) << lastline();
        EXPECT_EQ(budgetleft(localeditpace, elapsedmillis), runs ? 0 : left);
        EXPECT_EQ(dumpworld() == start, !runs);
    }
}

TEST_F(EditPaceFixture, TheCountOfAnEditMessageComesFromTheMessageAlone)
{
    // Each case a fault of the count of its own: the floor, the cells at the
    // grid, the volume at a coarse grid (and its cap), a face push counting
    // its layer and a turn its square, a paste its clipboard, the bound on
    // the cells, sizes below 0, a grid out of range, and the whole-world
    // edits.
    struct countcase
    {
        const char *what;
        int op;
        ivec3 s;
        int grid, orient;
        int64_t clipcells, count;
    } cases[] = {
        { "one cell at grid 8", EDITOP_DELETE, ivec3(1, 1, 1), 8, 5, 0, 4097 },
        { "one cell at grid 16 counts its volume", EDITOP_TEX, ivec3(1, 1, 1), 16, 5, 0, 4096 + 1 + 4 },
        { "a room at grid 8", EDITOP_TEX, ivec3(16, 16, 8), 8, 5, 0, 4096 + 2048 + 1024 },
        { "a face push counts the layer at the face", EDITOP_FACE, ivec3(128, 128, 4), 8, 5, 0, 4096 + 16384 + 8192 },
        { "a face push along x", EDITOP_FACE, ivec3(4, 2, 3), 8, 0, 0, 4096 + 6 + 3 },
        { "a turn counts its square", EDITOP_ROTATE, ivec3(4, 2, 3), 8, 5, 0, 4096 + 48 + 24 },
        { "a paste counts its clipboard", EDITOP_PASTE, ivec3(1, 1, 1), 8, 5, 1000, 4096 + 1000 + 500 },
        { "a paste of nothing", EDITOP_PASTE, ivec3(9, 9, 9), 8, 5, 0, 4096 },
        { "the whole world at grid 512", EDITOP_MAT, ivec3(2, 2, 2), 512, 5, 0, 4096 + 8 + (1 << 20) },
        { "cells past the bound at grid 1", EDITOP_COPY, ivec3(2048, 2048, 256), 1, 5, 0, 4096 + (1 << 20) + (1 << 20) },
        { "sizes past a world", EDITOP_FLIP, ivec3(1 << 30, 1 << 30, 1 << 30), 1 << 20, 5, 0, 4096 + (1 << 20) + (1 << 20) },
        { "a size below 0", EDITOP_DELETE, ivec3(-5, 1, 1), 8, 5, 0, 4096 },
        { "grid 0 counts as 1", EDITOP_DELETE, ivec3(1024, 1, 1), 0, 5, 0, 4096 + 1024 + 1 },
        { "a texture replace", EDITOP_REPLACE, ivec3(1, 1, 1), 8, 5, 0, 4096 + (1 << 20) },
        { "a remip", EDITOP_REMIP, ivec3(0, 0, 0), 1, 0, 0, 4096 + (1 << 20) },
        { "a new or larger world", EDITOP_MAPRESET, ivec3(0, 0, 0), 1, 0, 0, 4096 + (1 << 20) },
    };
    for(const countcase &c : cases)
    {
        selinfo sel = { 0, 0, 0, 0, 0, ivec3(0, 0, 0), c.s, c.grid, c.orient };
        EXPECT_EQ(editopcost(c.op, sel, c.clipcells), c.count) << c.what;
    }
}

// The seconds a refusal says the edit may run in ("... it may run in S s"); -1 when it says none.
static double runsin(const std::string &line)
{
    size_t at = line.rfind("it may run in ");
    if(at == std::string::npos) return -1;
    return atof(line.c_str() + at + strlen("it may run in "));
}

TEST_F(EditPaceFixture, AWholeWorldEditGoesFromAFullPaceOnlyAndItsRunLeavesTheDebt)
{
    // A remip, a larger world, a new map and a texture replace each change
    // the whole world. In a multiplayer game, with a pace of half such an
    // edit's count at once and an eighth a second, each is refused while
    // the pace is not full, saying in how long it will be, and nothing
    // waits. When the server sends it back (runownedit) it runs whatever
    // the pace holds, charged its count into debt: a small edit after it is
    // refused until the debt is repaid, saying when, and runs at that time,
    // not before.
    remote = addclientslot(SLOT_REMOTE);
    clientslot *host = addclientslot(SLOT_LOCAL);
    struct restore
    {
        clientslot *slot;
        ~restore() { freeclientslot(slot); }
    } restored{ host };
    selinfo none = box(ivec3(0, 0, 0), ivec3(0, 0, 0), 1, 0);
    struct wholecase
    {
        const char *command, *name;
        editop e;
    } cases[] = {
        { "remip", "remip", { EDITOP_REMIP, none, { 0, 0, 0 } } },
        { "mapenlarge", "mapenlarge", { EDITOP_MAPRESET, none, { -1, 0, 0 } } },
        { "newmap 10", "newmap", { EDITOP_MAPRESET, none, { 10, 0, 0 } } },
        { "replace", "replace", { EDITOP_REPLACE, none, { 1, 2, 0 } } },
    };
    for(const wholecase &c : cases)
    {
        if(HasFailure()) return;
        const char *command = c.command;
        ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 split; node 0 0 0 32 solid texall 1"));
        editsel = box(ivec3(0, 0, 0), ivec3(1, 1, 1), 8, 5);
        replacetexture = 1;
        lasttexture = 2;
        editop e = c.e;
        e.sel = editsel;
        int64_t count = editworkcount(e, nullptr, EDITMAXCHARGE);
        // Half of it at once (a multiple of 16, so that the pace refills
        // exactly in whole seconds), an eighth of that a second.
        int64_t pace = count / 32 * 16, rate = pace / 8;
        initbudget(localeditpace, pace, rate, elapsedmillis);
        EXPECT_EQ(evalint("editpacefull"), 1) << command;
        ASSERT_TRUE(spendbudget(localeditpace, pace / 2, elapsedmillis));
        std::string start = dumpworld();
        clearconsole();
        run(command);
        std::string line = lastline();
        EXPECT_EQ(line.rfind(std::string("edit refused: a ") + c.name + " changes the whole world and goes only from a full pace", 0), 0u)
            << command << ": " << line;
        EXPECT_NEAR(runsin(line), 4.0, 0.1) << command << ": " << line;
        EXPECT_TRUE(dumpworld() == start) << command;
        EXPECT_EQ(editwaitingfor(), -1) << command;
        EXPECT_EQ(budgetleft(localeditpace, elapsedmillis), pace / 2) << command;
        EXPECT_EQ(evalint("editpacefull"), 0) << command;
        endeditrefusals();

        // Back from the server: it runs now, from a pace short of full, and
        // leaves it in debt.
        clearconsole();
        runownedit(e);
        EXPECT_EQ(lastline().find("edit refused"), std::string::npos) << command << ": " << lastline();
        EXPECT_FALSE(dumpworld() == start) << command;
        EXPECT_EQ(budgetleft(localeditpace, elapsedmillis), pace / 2 - count) << command;
        elapsedmillis += int(1000 * (pace / 2) / rate);
        EXPECT_EQ(budgetleft(localeditpace, elapsedmillis), pace - count) << command;

        ASSERT_TRUE(worldbuilt("world 10; node 0 0 512 512 solid"));
        editsel = box(ivec3(0, 0, 512), ivec3(1, 1, 1), 8, 5);
        int64_t small = editworkcount({ EDITOP_DELETE, editsel, { 0, 0, 0 } }, nullptr, INT64_MAX / 4);
        clearconsole();
        run("delcube");
        line = lastline();
        EXPECT_EQ(line.rfind("edit refused: it would cost ", 0), 0u) << command << ": " << line;
        EXPECT_NE(line.find("repays " + std::to_string(count - pace)), std::string::npos) << command << ": " << line;
        double wait = runsin(line);
        EXPECT_NEAR(wait, double(count - pace + small) / rate, 0.1) << command << ": " << line;
        elapsedmillis += int(wait * 1000) - 200;
        clearconsole();
        run("delcube");
        EXPECT_EQ(lastline().rfind("edit refused", 0), 0u) << command << ": " << lastline();
        EXPECT_FALSE(isempty(findcube(0, 0, 512, -8))) << command;
        elapsedmillis += 200;
        clearconsole();
        run("delcube");
        EXPECT_EQ(lastline().find("edit refused"), std::string::npos) << command << ": " << lastline();
        EXPECT_TRUE(isempty(findcube(0, 0, 512, -8))) << command;
        endeditrefusals();
    }
}

TEST_F(EditPaceFixture, AnEditLargerThanTheToldBurstIsRefusedAndChargesNothing)
{
    // The server tells a burst: a selection edit whose count is more than
    // it is refused on the sender's client with the word of what to do,
    // whatever the pace holds, and takes nothing from it (no debt); one
    // within it runs. A burst smaller than any edit is the server holding
    // the client's edits back: nothing runs until it tells a share again.
    remote = addclientslot(SLOT_REMOTE);
    selinfo one = box(ivec3(0, 0, 448), ivec3(1, 1, 1), 8, 5), row = box(ivec3(0, 0, 448), ivec3(64, 1, 1), 8, 5);
    // Their counts in the world the case builds, as the local pace charges them.
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 512 solid"));
    int64_t small = localeditcount({ EDITOP_DELETE, one, { 0, 0, 0 } }, nullptr);
    int64_t large = localeditcount({ EDITOP_DELETE, row, { 0, 0, 0 } }, nullptr);
    ASSERT_GT(large, small + 2);
    struct burstcase
    {
        const char *what;
        int64_t burst;
        selinfo sel;
        const char *word; // the refusal's start, null when it runs
    } cases[] = {
        { "a row past the burst", large - 1, row, "edit refused: it would cost " },
        { "a row at the burst", large, row, nullptr },
        { "a cell within it", large - 1, one, nullptr },
        { "a burst of one holds every edit", 1, one, "edit refused: the server holds your edits back" },
    };
    for(const burstcase &c : cases)
    {
        if(HasFailure()) return;
        ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 512 solid"));
        reseteditpace();
        ASSERT_TRUE(seteditpace(c.burst, EDITSHAREDRATE));
        ASSERT_EQ(editpaceleft(), c.burst);
        std::string start = dumpworld();
        editsel = c.sel;
        clearconsole();
        run("delcube");
        // A key held over it: one line for the run, and its summary.
        if(c.word)
        {
            elapsedmillis += 30;
            run("delcube");
            EXPECT_EQ(numconsolelines(), 1) << c.what << ": " << lastline();
        }
        endeditrefusals();
        std::string line = numconsolelines() ? getconsoleline(numconsolelines() - 1).text : "";
        if(c.word) { EXPECT_EQ(lastline().rfind("edit refused 2 times: ", 0), 0u) << c.what << ": " << lastline(); }
        if(!c.word)
        {
            EXPECT_EQ(numconsolelines(), 0) << c.what << ": " << line;
            EXPECT_FALSE(dumpworld() == start) << c.what;
            continue;
        }
        EXPECT_EQ(line.rfind(c.word, 0), 0u) << c.what << ": " << line;
        if(c.burst > 1)
        {
            EXPECT_NE(line.find("(choose a finer grid or a smaller selection)"), std::string::npos) << c.what << ": " << line;
        }
        EXPECT_TRUE(dumpworld() == start) << c.what;
        EXPECT_EQ(editpaceleft(), c.burst) << c.what;
    }
    // Told its share again, the held client's edit runs.
    ASSERT_TRUE(seteditpace(EDITSHAREDBURST, EDITSHAREDRATE));
    elapsedmillis += 20000;
    editsel = one;
    clearconsole();
    run("delcube");
    EXPECT_EQ(numconsolelines(), 0) << lastline();
    EXPECT_TRUE(isempty(findcube(0, 0, 448, -8)));
    reseteditpace();
}

TEST_F(EditPaceFixture, EveryLocalEditIsRefusedWhileAWaitLasts)
{
    // While an edit of ours waits for the server (a remip here; alone, as
    // the wait for a map asked for may be), every local edit that changes
    // what the others hold is refused with the wait's word, as one run of
    // refusals: the world, the entities, the map's variables, the blend
    // map, the undo list and the clipboard stay as they were. Once the wait
    // ends the edits go again, and the run's summary counts the refusals.
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 512 solid texall 1"));
    editsel = box(ivec3(64, 64, 448), ivec3(2, 2, 1), 8, 5);
    applycopy(localclipboard, editsel, false);
    replacetexture = 1;
    lasttexture = 2;
    int light = addent(ET_LIGHT, vec3(64, 64, 600), 100);
    selectentity(light);
    run("entcopy");
    editsel = box(ivec3(0, 0, 448), ivec3(2, 2, 1), 8, 5);
    run("delcube");
    ASSERT_EQ(undocount(), 1);
    editsel = box(ivec3(64, 64, 448), ivec3(2, 2, 1), 8, 5);
    nextframe();
    const char *commands[] = { "delcube", "editface 1 0", "flip", "rotate 1", "editmat water", "edittex 1", "copy",
                               "paste", "replacesel", "replace", "remip", "mapenlarge", "shrinkmap", "newent light 50",
                               "entset light 20", "entattr 0 30", "entflip", "entpush 1", "entpaste", "delent",
                               "maptitle waited", "undo", "invertblendmapsel", "vscale 2" };
    auto entities = [] {
        std::string out;
        for(int i = 0; i < entitycount(); i++)
        {
            const worldentity &e = *entityat(i);
            out += std::to_string(e.type) + " " + std::to_string(e.o.x) + " " + std::to_string(e.o.z) + " " + std::to_string(e.attr1) + "; ";
        }
        return out;
    };
    std::string world = dumpworld(), ents = entities(), title = maptitle;
    cubeblock *clip = localclipboard->copy;
    int blend = blendtexel(32, 32);
    EXPECT_EQ(evalint("editwaiting"), 0);
    starteditwait(EDITOP_REMIP);
    ASSERT_EQ(editwaitingfor(), int(EDITOP_REMIP));
    EXPECT_EQ(evalint("editwaiting"), 1);
    EXPECT_EQ(evalint("editpacefull"), 0);
    clearconsole();
    for(const char *command : commands)
    {
        entcancel();
        selectentity(light);
        elapsedmillis += 30;
        run(command);
        EXPECT_EQ(dumpworld(), world) << command;
        EXPECT_EQ(entities(), ents) << command;
        EXPECT_EQ(std::string(maptitle), title) << command;
        EXPECT_EQ(blendtexel(32, 32), blend) << command;
        EXPECT_EQ(undocount(), 1) << command;
        EXPECT_EQ(localclipboard->copy, clip) << command;
    }
    int n = int(sizeof(commands) / sizeof(commands[0]));
    ASSERT_EQ(numconsolelines(), 1) << lastline();
    EXPECT_EQ(lastline(), "edit refused: waiting for the server to run your remip");
    EXPECT_EQ(editrefusalrun(), n - 1);
    elapsedmillis += EDITREFUSALQUIET + 1;
    editframe();
    EXPECT_EQ(lastline(), "edit refused " + std::to_string(n) + " times: waiting for the server to run your remip");

    // The wait over, an edit goes; one made while the map is awaited says so.
    endeditwait();
    run("delcube");
    EXPECT_NE(dumpworld(), world);
    starteditwait(EDITWAIT_MAP);
    run("delcube");
    EXPECT_EQ(lastline(), "edit refused: waiting for the map from the server");
    endeditwait();
    endeditrefusals();
}

TEST_F(EditPaceFixture, AWaitEndsAfterItsLimitWithALine)
{
    // A wait the server never answers ends after EDITWAITLIMIT ms with a
    // line, and edits go again; before that it lasts.
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 512 solid"));
    editsel = box(ivec3(0, 0, 448), ivec3(1, 1, 1), 8, 5);
    for(int op : { int(EDITOP_MAPRESET), int(EDITWAIT_MAP) })
    {
        starteditwait(op);
        clearconsole();
        elapsedmillis += EDITWAITLIMIT;
        editframe();
        EXPECT_EQ(editwaitingfor(), op);
        EXPECT_EQ(numconsolelines(), 0) << lastline();
        elapsedmillis += 1;
        editframe();
        EXPECT_EQ(editwaitingfor(), -1);
        const char *said = op == EDITWAIT_MAP ? "the server did not send the map within 30 s: your edits go again"
                                              : "the server did not run your newmap within 30 s: your edits go again";
        EXPECT_EQ(lastline(), said);
    }
    run("delcube");
    EXPECT_TRUE(isempty(findcube(0, 0, 448, -8)));
}

namespace
{
// The nodes that hold a region of built geometry, as origin and edge.
void regionsof(const cube *children, const ivec3 &origin, int size, std::vector<std::string> &out)
{
    for(int i = 0; i < 8; i++)
    {
        ivec3 co(i, origin.x, origin.y, origin.z, size);
        const cube &c = children[i];
        if(c.extension && c.extension->geometry)
            out.push_back(std::to_string(co.x) + " " + std::to_string(co.y) + " " + std::to_string(co.z) + " " + std::to_string(size));
        if(c.childblock) regionsof(c.childblock, co, size / 2, out);
    }
}
std::vector<std::string> regions()
{
    std::vector<std::string> out;
    regionsof(octreeroot, ivec3(0, 0, 0), mapsize / 2, out);
    return out;
}
// A world of 1024 with rooms of unit cubes, one in three empty, in a row
// along x from x0 on: 16 x 16 x 8 each, 32 apart.
void cutrooms(int x0, int rooms)
{
    for(int r = 0; r < rooms; r++)
        for(int z = 0; z < 8; z++)
            for(int y = 0; y < 16; y++)
                for(int x = 0; x < 16; x++)
                {
                    cube &c = worldnode(x0 + 32 * r + x, y, z, 1);
                    if((x + y + z) % 3) solidfaces(c);
                    else emptyfaces(c);
                }
}
}

TEST_F(EditPaceFixture, TwoClientsWhoseRegionsDifferCountAnEditAlike)
{
    // The same world, its geometry laid out in regions as three clients may
    // lay it out: with the build's settings as they come, with smaller
    // regions, with one region for each eighth of the world. Each edit of a
    // table takes the same from the local pace on all of them, though their
    // regions differ: its count in the octree, which they share, as the
    // server's coop world does.
    remote = addclientslot(SLOT_REMOTE);
    const selinfo edits[] = {
        box(ivec3(0, 0, 0), ivec3(1, 1, 1), 8, 5),        // one cell in the first room
        box(ivec3(232, 8, 0), ivec3(1, 1, 1), 1, 5),      // one unit cube in the last
        box(ivec3(600, 600, 600), ivec3(1, 1, 1), 8, 5),  // a cell far from the rooms
        box(ivec3(0, 0, 0), ivec3(32, 32, 16), 8, 5),     // all the rooms at grid 8
        box(ivec3(0, 0, 0), ivec3(2, 2, 2), 512, 5),      // the whole world
    };
    // The build's settings: vafacemax and vacubesize.
    const int settings[3][2] = { { 384, 128 }, { 64, 128 }, { 65536, 4096 } };
    std::vector<std::string> layouts[3];
    std::vector<int64_t> costs[3], counts[3];
    int saved[2] = { intvarvalue("vafacemax"), intvarvalue("vacubesize") };
    for(int i = 0; i < 3; i++)
    {
        setintvar("vafacemax", settings[i][0]);
        setintvar("vacubesize", settings[i][1]);
        ASSERT_TRUE(worldbuilt("world 10; node 0 0 512 512 solid"));
        cutrooms(0, 8);
        commitedits(true);
        layouts[i] = regions();
        for(const selinfo &e : edits)
        {
            editsel = e;
            counts[i].push_back(editworkcount({ EDITOP_TEX, e, { 1, 0, 0 } }, nullptr, EDITSHAREDBURST));
            costs[i].push_back(spentby("edittex 1"));
            trimundos(0);
        }
    }
    setintvar("vafacemax", saved[0]);
    setintvar("vacubesize", saved[1]);
    // The layouts differ, or the case shows nothing.
    ASSERT_NE(layouts[0], layouts[1]);
    ASSERT_NE(layouts[0], layouts[2]);
    for(size_t k = 0; k < costs[0].size(); k++)
    {
        EXPECT_EQ(costs[0][k], counts[0][k]) << "edit " << k;
        for(int i = 1; i < 3; i++) EXPECT_EQ(costs[i][k], costs[0][k]) << "vafacemax " << settings[i][0] << ", edit " << k;
    }
}

TEST_F(EditPaceFixture, AMappersSessionAtThePaceMeetsNoRefusal)
{
    // On a world of 1024 solid below half its height, in multiplayer, as a
    // mapper works with the pauses the pace asks for: the whole top face
    // pushed and pulled with the wheel held (a step each 30 ms, as key
    // repeat gives) at grid 16 for 40 steps and at grid 8 for 10 (each some
    // 120,000 of the count, a tenth of a second of every receiver's work),
    // the texture wheel spun 30 notches (80 ms apart) over a room at grid 8,
    // and a quarter of the lower half copied at grid 8 (262,144 cells),
    // pasted above it and deleted again, each from a full pace. None of it
    // is refused.
    remote = addclientslot(SLOT_REMOTE);
    // No undo steps of a quarter of a million cells; the setting as it was afterwards.
    struct restore
    {
        int undo = intvarvalue("undomegs");
        ~restore() { setintvar("undomegs", undo); }
    } restored;
    setintvar("undomegs", 0);
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 512 solid; node 512 0 0 512 solid; node 0 512 0 512 solid; node 512 512 0 512 solid"));
    initeditpace(localeditpace, PACE_LOCAL, elapsedmillis);
    clearconsole();
    int made = 0;
    std::vector<std::string> refused;
    auto edit = [&](const selinfo &sel, const char *command, int pause) {
        editsel = sel;
        clearconsole();
        run(command);
        made++;
        if(lastline().find("edit refused") != std::string::npos) refused.push_back(std::string(command) + ": " + lastline());
        elapsedmillis += pause;
    };
    auto topface = [](int grid) { return box(ivec3(0, 0, 512 - grid), ivec3(1024 / grid, 1024 / grid, 1), grid, 5); };
    // The pace full again: its whole burst at its rate, and a little.
    int full = int(int64_t(EDITSHAREDBURST) * 1000 / EDITSHAREDRATE) + 500;
    for(int grid : { 16, 8 })
    {
        for(int i = 0; i < (grid == 16 ? 40 : 10); i++) edit(topface(grid), i % 2 ? "editface 1 0" : "editface -1 0", 30);
        elapsedmillis += full;
    }
    selinfo room = box(ivec3(256, 256, 384), ivec3(16, 16, 8), 8, 5);
    for(int i = 0; i < 30; i++) edit(room, i % 2 ? "edittex 1" : "edittex -1", 80);
    elapsedmillis += full;
    selinfo lower = box(ivec3(0, 0, 0), ivec3(64, 64, 64), 8, 5), upper = lower;
    upper.o.z = 512;
    edit(lower, "copy", full);
    edit(upper, "paste", full);
    edit(upper, "delcube", 0);
    for(const std::string &r : refused) ADD_FAILURE() << r;
    EXPECT_EQ(made, 83);
    EXPECT_TRUE(isempty(findcube(0, 0, 512, -8)));
    EXPECT_FALSE(isempty(findcube(0, 0, 504, -8)));
}

TEST_F(EditPaceFixture, ARunOfRefusalsPrintsOneLineAndThenHowManyAndWhen)
{
    // A key held over an edit the pace cannot take yet: 27 refusals 30 ms
    // apart print the first one's line, and once the run has been quiet a
    // while one more: how many there were and when the next may run. The
    // same holds for a key the pace lets through now and then.
    remote = addclientslot(SLOT_REMOTE);
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 512 solid texall 1"));
    editsel = box(ivec3(0, 0, 448), ivec3(8, 8, 1), 8, 5);
    int64_t one = localeditcount({ EDITOP_TEX, editsel, { 1, 0, 0 } }, nullptr);
    initbudget(localeditpace, one, one / 10, elapsedmillis);
    clearconsole();
    run("edittex 1");
    auto refusals = [] {
        int n = 0;
        for(int i = 0; i < numconsolelines(); i++) n += strncmp(getconsoleline(i).text, "edit refused", 12) == 0;
        return n;
    };
    ASSERT_EQ(refusals(), 0);
    for(int i = 0; i < 27; i++)
    {
        elapsedmillis += 30;
        run("edittex 1");
        editframe();
    }
    EXPECT_EQ(refusals(), 1);
    EXPECT_EQ(lastline().rfind("edit refused: it would cost ", 0), 0u) << lastline();
    EXPECT_EQ(editrefusalrun(), 26);
    elapsedmillis += EDITREFUSALQUIET + 1;
    editframe();
    editframe();
    EXPECT_EQ(refusals(), 2);
    std::string line = lastline();
    EXPECT_EQ(line.rfind("edit refused 27 times: ", 0), 0u) << line;
    double wait = runsin(line.replace(line.find("the next may run in "), 20, "it may run in "));
    // The edit as the world now holds it (the first one split the cells it textured).
    int64_t again = localeditcount({ EDITOP_TEX, editsel, { 1, 0, 0 } }, nullptr);
    double due = double(budgetwait(localeditpace, again, elapsedmillis)) / 1000;
    EXPECT_NEAR(wait, due, 0.11) << lastline();
    EXPECT_GT(wait, 0) << lastline();

    // A key held 2.5 s (a step each 30 ms) over a pace that takes one edit
    // in every ten steps: the edits it takes run as they come, and do not
    // end the run: one line while the key is held, and once it is let go
    // the summary, counting every refusal.
    initbudget(localeditpace, one, one * 1000 / 300, elapsedmillis);
    run("edittex 1");
    clearconsole();
    int taken = 0, steps = 0;
    for(; steps < 83; steps++)
    {
        elapsedmillis += 30;
        int64_t before = budgetleft(localeditpace, elapsedmillis);
        run("edittex 1");
        editframe();
        taken += budgetleft(localeditpace, elapsedmillis) < before;
    }
    EXPECT_GE(taken, 6);
    EXPECT_EQ(refusals(), 1);
    EXPECT_EQ(editrefusalrun(), steps - taken - 1);
    elapsedmillis += EDITREFUSALQUIET + 1;
    editframe();
    EXPECT_EQ(refusals(), 2);
    EXPECT_EQ(lastline().rfind("edit refused " + std::to_string(steps - taken) + " times: past the pace of edits", 0), 0u) << lastline();
    EXPECT_NE(lastline().find("the next may run now"), std::string::npos) << lastline();

    // Two refusals of two kinds are two runs of one line each.
    initbudget(localeditpace, one, one / 10, elapsedmillis);
    run("edittex 1");
    clearconsole();
    elapsedmillis += 30;
    run("edittex 1");
    editsel = box(ivec3(0, 0, 0), ivec3(1024, 1024, 2), 1, 5);
    elapsedmillis += 30;
    run("edittex 1");
    elapsedmillis += EDITREFUSALQUIET + 1;
    editframe();
    EXPECT_EQ(refusals(), 2);
    EXPECT_NE(lastline().find("cells"), std::string::npos) << lastline();
}
