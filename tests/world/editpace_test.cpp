// The pace of the local player's edits: in a multiplayer game an edit past
// it is refused whole with its message until the pace has refilled; alone
// nothing is held to it. Each edit is charged its message's count, as the
// server counts it; a run of refusals prints one line and its summary.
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
    // is refused until the pace is full again.
    const char *commands[] = { "delcube", "editface 1 0", "flip", "rotate 1", "editmat water", "edittex 1", "replacesel",
                               "copy", "paste" };
    for(bool multiplayer : { false, true })
        for(const char *command : commands)
        {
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

TEST_F(EditPaceFixture, AnEditCostsWhatItsMessageCountsNotTheNodesItWorksOn)
{
    // A world of 256 with a corner cut into 32,768 unit cubes: a texture on
    // the whole world at grid 128 is 8 cells, and the server counts some
    // 20,000 of it; it walks and rebuilds every node of the world, but no
    // world decides an edit's count: with 30,000 of the pace left it runs,
    // charged exactly the server's count.
    remote = addclientslot(SLOT_REMOTE);
    ASSERT_TRUE(worldbuilt("world 8"));
    for(int z = 0; z < 32; z++)
        for(int y = 0; y < 32; y++)
            for(int x = 0; x < 32; x++)
                if((x + y + z) % 3) solidfaces(worldnode(x, y, z, 1));
    commitedits(true);
    selinfo whole = box(ivec3(0, 0, 0), ivec3(2, 2, 2), 128, 5);
    int64_t nodes = int64_t(worldblocks()) * 8, server = editboxcost(8, 128);
    ASSERT_GT(nodes, 32768);
    ASSERT_LT(server, 30000);
    EXPECT_EQ(editopcost(EDITOP_TEX, whole, 0), server);

    // A pace of twice the nodes at once with 30,000 of it left.
    initbudget(localeditpace, 2 * nodes, 0, elapsedmillis);
    ASSERT_TRUE(spendbudget(localeditpace, 2 * nodes - 30000, elapsedmillis));
    std::string start = dumpworld();
    editsel = whole;
    clearconsole();
    run("edittex 1");
    EXPECT_EQ(lastline().find("edit refused"), std::string::npos) << lastline();
    EXPECT_EQ(budgetleft(localeditpace, elapsedmillis), 30000 - server);
    EXPECT_FALSE(dumpworld() == start);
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

TEST_F(EditPaceFixture, AnEditLargerThanThePaceRunsFromAFullPaceAndTheNextWaitsItsDebt)
{
    // A remip, a larger world, a new map and a texture replace each count a
    // whole world; with a pace of half that at once and an eighth a second,
    // each is refused while the pace is not full, saying in how long it
    // will be, and runs then, from a full pace, leaving it in debt and
    // charging its sender that much. A small edit after it is refused until
    // the debt is repaid, saying when, and runs at that time, not before.
    remote = addclientslot(SLOT_REMOTE);
    clientslot *host = addclientslot(SLOT_LOCAL);
    struct restore
    {
        clientslot *slot;
        ~restore() { freeclientslot(slot); }
    } restored{ host };
    for(const char *command : { "remip", "mapenlarge", "newmap 10", "replace" })
    {
        if(HasFailure()) return;
        ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 split; node 0 0 0 32 solid texall 1"));
        replacetexture = 1;
        lasttexture = 2;
        int64_t whole = EDITFLOOR + EDITWHOLEWORLD;
        int64_t pace = whole / 2, rate = pace / 8;
        initbudget(localeditpace, pace, rate, elapsedmillis);
        ASSERT_TRUE(spendbudget(localeditpace, pace / 2, elapsedmillis));
        std::string start = dumpworld();
        clearconsole();
        run(command);
        std::string line = lastline();
        EXPECT_EQ(line.rfind("edit refused: it would cost more than ", 0), 0u) << command << ": " << line;
        EXPECT_NEAR(runsin(line), 4.0, 0.1) << command << ": " << line;
        EXPECT_TRUE(dumpworld() == start) << command;
        EXPECT_EQ(budgetleft(localeditpace, elapsedmillis), pace / 2) << command;

        elapsedmillis += 4000;
        clearconsole();
        run(command);
        EXPECT_EQ(lastline().find("edit refused"), std::string::npos) << command << ": " << lastline();
        EXPECT_EQ(budgetleft(localeditpace, elapsedmillis), pace - whole) << command;

        ASSERT_TRUE(worldbuilt("world 10; node 0 0 512 512 solid"));
        editsel = box(ivec3(0, 0, 512), ivec3(1, 1, 1), 8, 5);
        int64_t small = editopcost(EDITOP_DELETE, editsel, 0);
        clearconsole();
        run("delcube");
        line = lastline();
        EXPECT_EQ(line.rfind("edit refused: it would cost ", 0), 0u) << command << ": " << line;
        EXPECT_NE(line.find("repays " + std::to_string(whole - pace)), std::string::npos) << command << ": " << line;
        double wait = runsin(line);
        EXPECT_NEAR(wait, double(whole - pace + small) / rate, 0.1) << command << ": " << line;
        elapsedmillis += int(wait * 1000) - 200;
        clearconsole();
        run("delcube");
        EXPECT_EQ(lastline().rfind("edit refused", 0), 0u) << command << ": " << lastline();
        elapsedmillis += 200;
        clearconsole();
        run("delcube");
        EXPECT_EQ(lastline().find("edit refused"), std::string::npos) << command << ": " << lastline();
        EXPECT_TRUE(isempty(findcube(0, 0, 512, -8))) << command;
    }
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
    // regions differ: its message's count, what the server charges.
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
    std::vector<int64_t> costs[3];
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
        EXPECT_EQ(costs[0][k], editopcost(EDITOP_TEX, edits[k], 0)) << "edit " << k;
        for(int i = 1; i < 3; i++) EXPECT_EQ(costs[i][k], costs[0][k]) << "vafacemax " << settings[i][0] << ", edit " << k;
    }
}

TEST_F(EditPaceFixture, AMappersSessionAtThePaceMeetsNoRefusal)
{
    // On a world of 1024 solid below half its height, in multiplayer, as a
    // mapper works with the pauses the pace asks for: the whole top face
    // pushed and pulled with the wheel held (a step each 30 ms, as key
    // repeat gives) at grid 16 and at grid 8, the texture wheel spun 30
    // notches (80 ms apart) over a room at grid 8, the lower half copied at
    // grid 8 (a million cells) and pasted as the upper half, and the whole
    // top face pushed at grid 1. None of it is refused; the large ones run
    // one at a time, each from a full pace, after the wait the last one's
    // debt asks for.
    remote = addclientslot(SLOT_REMOTE);
    // No undo steps of a million cells; the setting as it was afterwards.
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
    for(int grid : { 16, 8 })
    {
        for(int i = 0; i < (grid == 16 ? 40 : 30); i++) edit(topface(grid), i % 2 ? "editface 1 0" : "editface -1 0", 30);
        elapsedmillis += 1500;
    }
    selinfo room = box(ivec3(256, 256, 384), ivec3(16, 16, 8), 8, 5);
    for(int i = 0; i < 30; i++) edit(room, i % 2 ? "edittex 1" : "edittex -1", 80);
    // The copy runs from a full pace.
    elapsedmillis += 12000;
    selinfo lower = box(ivec3(0, 0, 0), ivec3(128, 128, 64), 8, 5), upper = lower;
    upper.o.z = 512;
    edit(lower, "copy", 15000);
    edit(upper, "paste", 25000);
    edit(topface(1), "editface 1 0", 0);
    for(const std::string &r : refused) ADD_FAILURE() << r;
    EXPECT_EQ(made, 103);
    EXPECT_FALSE(isempty(findcube(0, 0, 512, -8)));
}

TEST_F(EditPaceFixture, ARunOfRefusalsPrintsOneLineAndThenHowManyAndWhen)
{
    // A key held over an edit the pace cannot take yet: 27 refusals 30 ms
    // apart print the first one's line, and once the run has been quiet a
    // while one more: how many there were and when the next may run.
    remote = addclientslot(SLOT_REMOTE);
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 512 solid texall 1"));
    editsel = box(ivec3(0, 0, 448), ivec3(8, 8, 1), 8, 5);
    int64_t one = editopcost(EDITOP_TEX, editsel, 0);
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
    double due = double(budgetwait(localeditpace, one, elapsedmillis)) / 1000;
    EXPECT_NEAR(wait, due, 0.11) << lastline();
    EXPECT_GT(wait, 0) << lastline();

    // A run the next edit taken ends says so.
    editsel = box(ivec3(0, 0, 448), ivec3(8, 8, 1), 8, 5);
    initbudget(localeditpace, one, one * 10, elapsedmillis);
    run("edittex 1");
    clearconsole();
    for(int i = 0; i < 2; i++)
    {
        elapsedmillis += 30;
        run("edittex 1");
    }
    elapsedmillis += 70;
    run("edittex 1");
    EXPECT_EQ(refusals(), 2);
    EXPECT_EQ(lastline().rfind("edit refused 2 times: ", 0), 0u) << lastline();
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
