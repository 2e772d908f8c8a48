// The heightmap brush on flat terrain: raising, lowering and smoothing,
// what it does to the nodes it looks up, the texture list, and undo.
#include "editfixture.h"

#include <string>

// A floor whose top is at z = 128 (or a ceiling whose bottom is at 384) over
// x, y in 0 .. 512, of 128-unit nodes with texture tex.
static std::string slab(bool ceiling, int tex)
{
    std::string s = "world 10";
    for(int x = 0; x < 512; x += 128)
        for(int y = 0; y < 512; y += 128)
            s += "; node " + std::to_string(x) + " " + std::to_string(y) + (ceiling ? " 384" : " 0") + " 128 solid texall " +
                 std::to_string(tex);
    return s;
}

struct HeightmapFixture : EditFixture
{
    void SetUp() override
    {
        EditFixture::SetUp();
        setintvar("gridpower", 3);
        hmapcancel();
        // A small round brush: a full cell at the cursor's corner, half a cell around it.
        run("clearbrush; brushvert 32 32 8; brushvert 31 32 4; brushvert 33 32 4; brushvert 32 31 4; brushvert 32 33 4");
    }
    void TearDown() override
    {
        run("clearbrush; hmapcancel");
        EditFixture::TearDown();
    }
    static void hmapcancel() { evalint("hmapcancel"); }
    // The cursor on the cell under (or above) the corner at (256, 256).
    static void aim(bool ceiling)
    {
        cursorgrid = 8;
        cursorcube = ivec3(256, 256, ceiling ? 384 : 120);
        cursororient = ceiling ? 4 : 5;
        editsel = box(cursorcube, ivec3(1, 1, 1), 8, cursororient);
        editsel.corner = 0;
    }
    // The heights of the four top (bottom) corners of a node along z, in eighths.
    static uint zword(int x, int y, int z) { return worldnode(x, y, z, 8).facewords[2]; }
};

TEST_F(HeightmapFixture, RaisingAndLoweringAFloorAndACeiling)
{
    struct
    {
        bool ceiling;
        int dir;
        ivec3 cell;  // the cell of the column west-south of the corner that changes
        uint word;   // its z edges afterwards
    } cases[] = {
        // Raised: a cap above the floor sloping up to the corner (high nibbles 0, 4, 4, 8).
        { false, -1, ivec3(248, 248, 128), 0x80404000u },
        // Lowered: the top cell slopes down to the corner.
        { false, 1, ivec3(248, 248, 120), 0x00404080u },
        // The same below a ceiling (low nibbles hold 8 minus the height).
        { true, -1, ivec3(248, 248, 376), 0x00040408u | 0x80808080u },
        { true, 1, ivec3(248, 248, 384), 0x88848480u },
    };
    for(auto &c : cases)
    {
        ASSERT_TRUE(worldbuilt(slab(c.ceiling, 3).c_str()));
        std::string start = dumpworld();
        aim(c.ceiling);
        nextframe();
        runheightbrush(c.dir, 0);
        std::string what = std::string(c.ceiling ? "ceiling" : "floor") + " dir " + std::to_string(c.dir);
        EXPECT_EQ(zword(c.cell.x, c.cell.y, c.cell.z), c.word) << what << "\n" << describenode(worldnode(c.cell.x, c.cell.y, c.cell.z, 8));
        // Columns away from the brush are untouched: flat and full.
        int far = c.ceiling ? 384 : 120;
        EXPECT_EQ(zword(200, 200, far), FACE_SOLID) << what;
        EXPECT_GT(undocount(), 0) << what;
        nextframe();
        run("undo");
        EXPECT_EQ(dumpworld(), start) << what;
        trimundos(0);
    }
}

TEST_F(HeightmapFixture, SmoothingWithoutABrushOrWithASelection)
{
    ASSERT_TRUE(worldbuilt(slab(false, 3).c_str()));
    aim(false);
    runheightbrush(-1, 0);
    ASSERT_EQ(zword(248, 248, 128), 0x80404000u);
    std::string raised = dumpworld();

    // A brush of zeros paints nothing: the run smooths the bump down.
    run("clearbrush");
    for(int x = 28; x <= 36; x++)
        for(int y = 28; y <= 36; y++) run(("brushvert " + std::to_string(x) + " " + std::to_string(y) + " 0").c_str());
    aim(false);
    nextframe();
    runheightbrush(-1, 0);
    std::string smoothed = dumpworld();
    EXPECT_NE(smoothed, raised);
    EXPECT_LT(worldnode(248, 248, 128, 8).facewords[2] >> 28, 8u) << "the peak comes down";

    // With a selection and a negative mode the painted brush smooths too.
    ASSERT_TRUE(worldbuilt(slab(false, 3).c_str()));
    run("clearbrush; brushvert 32 32 8; brushvert 31 32 4; brushvert 33 32 4; brushvert 32 31 4; brushvert 32 33 4");
    aim(false);
    runheightbrush(-1, 0);
    ASSERT_EQ(dumpworld(), raised);
    aim(false);
    editsel = box(ivec3(224, 224, 120), ivec3(8, 8, 1), 8, 5);
    selectionactive = true;
    nextframe();
    runheightbrush(-1, -1);
    EXPECT_LT(worldnode(248, 248, 128, 8).facewords[2] >> 28, 8u) << "the peak comes down";
    EXPECT_TRUE(isempty(worldnode(256, 256, 136, 8))) << "nothing is raised";

    // An empty brush does nothing at all.
    selectionactive = false;
    ASSERT_TRUE(worldbuilt(slab(false, 3).c_str()));
    std::string flat = dumpworld();
    run("clearbrush");
    aim(false);
    trimundos(0);
    runheightbrush(-1, 0);
    EXPECT_EQ(dumpworld(), flat);
    EXPECT_EQ(undocount(), 0);
}

TEST_F(HeightmapFixture, ABrushStepWaitsWithTheOtherEditsWhileAnEditOfOursWaits)
{
    // While an edit of ours waits for the server, a brush step is refused
    // with the wait's word and changes nothing; once it ends, it raises.
    ASSERT_TRUE(worldbuilt(slab(false, 3).c_str()));
    std::string flat = dumpworld();
    aim(false);
    starteditwait(EDITOP_REMIP);
    clearconsole();
    runheightbrush(-1, 0);
    EXPECT_EQ(dumpworld(), flat);
    EXPECT_EQ(undocount(), 0);
    EXPECT_EQ(numconsolelines() ? std::string(getconsoleline(0).text) : "", "edit refused: waiting for the server to run your remip");
    endeditwait();
    endeditrefusals();
    nextframe();
    runheightbrush(-1, 0);
    EXPECT_EQ(zword(248, 248, 128), 0x80404000u);
}

TEST_F(HeightmapFixture, LookedUpNodesLoseTheirMaterialAndFilledOnesTakeTheSurfaceTexture)
{
    std::string text = slab(false, 3) + "; node 248 248 128 8 mat water; node 248 200 128 8 mat water";
    ASSERT_TRUE(worldbuilt(text.c_str()));
    aim(false);
    runheightbrush(-1, 0);
    const cube &cap = worldnode(248, 248, 128, 8);
    EXPECT_FALSE(isempty(cap));
    EXPECT_EQ(cap.material, 0);
    EXPECT_EQ(cap.facevslots[5], 3);
    // Water outside the brush's reach keeps its material.
    EXPECT_NE(worldnode(248, 200, 128, 8).material, 0);
}

TEST_F(HeightmapFixture, ListedTexturesStopTheFloodWithoutASelection)
{
    // The floor's top cells at x 264 .. 280, y 248 .. 280 show texture 9.
    std::string text = slab(false, 3);
    for(int x = 264; x < 280; x += 8)
        for(int y = 248; y < 280; y += 8) text += "; node " + std::to_string(x) + " " + std::to_string(y) + " 120 8 tex 5 9";
    for(bool withsel : { false, true })
    {
        ASSERT_TRUE(worldbuilt(text.c_str()));
        hmapcancel();
        cursorcube = ivec3(264, 256, 120);
        cursororient = 5;
        run("hmapselect");
        EXPECT_TRUE(hmaptexture(9));
        aim(false);
        // Points x, y = 248 .. 264 raised a whole cell.
        run("clearbrush");
        for(int x = 32; x <= 34; x++)
            for(int y = 32; y <= 34; y++) run(("brushvert " + std::to_string(x) + " " + std::to_string(y) + " 8").c_str());
        if(withsel)
        {
            editsel = box(ivec3(192, 192, 120), ivec3(16, 16, 1), 8, 5);
            selectionactive = true;
        }
        runheightbrush(-1, 0);
        selectionactive = false;
        EXPECT_EQ(isempty(worldnode(264, 256, 128, 8)), !withsel) << "withsel " << withsel;
        EXPECT_FALSE(isempty(worldnode(256, 256, 128, 8))) << "withsel " << withsel;
    }
    // hmapselect again takes the texture off the list.
    cursorcube = ivec3(264, 256, 120);
    cursororient = 5;
    run("hmapselect");
    EXPECT_FALSE(hmaptexture(9));
}

TEST_F(HeightmapFixture, EditfaceRunsTheBrushOnlyOnAHeightmapCursor)
{
    for(bool onsurface : { false, true })
    {
        ASSERT_TRUE(worldbuilt(slab(false, 3).c_str()));
        std::string start = dumpworld();
        aim(false);
        run("hmapedit 1");
        hmapcursor = onsurface;
        run("editface -1 0");
        EXPECT_EQ(dumpworld() == start, !onsurface) << onsurface;
        hmapcursor = false;
        run("hmapedit 0");
    }
}
