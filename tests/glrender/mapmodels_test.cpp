// The shipped map models: every slot of the default map settings loads its
// model without a console message and draws it; the animated fan shows a
// different picture at another time; the meshes face outwards.
#include "glwindow.h"
#include "engine/light/light.h"
#include "engine/model/vertmodel.h"
#include "engine/platform/platform.h"

#include <unistd.h>
#include <vector>

namespace
{
// The model at the origin playing its map-model animation at the game
// time, seen from above through a box 64 units across (1 pixel a unit), or
// from the front (along +y) with the box's bottom edge at height 0.
std::vector<uint> drawtop(model *m, int time, bool front = false)
{
    growarray<int> anims;
    matchanims("mapmodel", anims);
    int saved = gamemillis;
    gamemillis = time;
    glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-32, 32, -32, 32, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if(front)
    {
        glTranslatef(0, -32, 0);
        glRotatef(-90, 1, 0, 0);
    }
    glEnable(GL_DEPTH_TEST);
    m->beginbatch();
    m->render(anims[0] | ANIM_LOOP, 0, 0, vec3(0, 0, 0), 0, 0, nullptr, nullptr, vec3(1, 1, 1), vec3(0, 0, 1), 1);
    m->endbatch();
    glDisable(GL_DEPTH_TEST);
    gamemillis = saved;
    std::vector<uint> pixels;
    for(int y = 0; y < GLWINDOWSIZE; y++)
        for(int x = 0; x < GLWINDOWSIZE; x++) pixels.push_back(readpixel(x, y));
    return pixels;
}

int drawn(const std::vector<uint> &pixels)
{
    int n = 0;
    for(uint px : pixels) n += px != 0;
    return n;
}

// Depth at the window's centre of what was drawn last.
float centredepth()
{
    float depth = 1;
    glReadPixels(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    return depth;
}
}

TEST(mapmodels, shipped)
{
    NEEDGL();
    startmodelgl(-1);
    lightworkersrunning = 0;
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
    // The slots a map's settings start from, as a map load leaves them.
    evalint("texturereset 0; materialreset");
    evalint("mapmodelreset 0");
    int mark = consolemark();
    ASSERT_TRUE(runscriptfile("data/default_map_settings.cfg", true));
    const char *expected[] = { "mapmodels/pillar", "mapmodels/lamp", "mapmodels/tree", "mapmodels/rock",
                               "mapmodels/crate", "mapmodels/bigcrate", "mapmodels/fan", "mapmodels/banner",
                               "mapmodels/box", "mapmodels/barrel", "mapmodels/platform", "mapmodels/elevator",
                               "mapmodels/door" };
    ASSERT_EQ(nummapmodelslots(), 13);
    for(int i = 0; i < 13; i++)
    {
        SCOPED_TRACE(expected[i]);
        EXPECT_STREQ(mapmodelslot(i)->name, expected[i]);
        model *m = modelbyname(nullptr, i, true);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->type(), i < 6 ? MDL_OBJ : i < 8 ? MDL_MD2 : MDL_MD3);
        EXPECT_EQ(consolesince(mark), "");
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // The single-player map models (8..12) are sized in world units, too
        // small for this picture's scale: they are only loaded here.
        if(i >= 8) continue;
        // The banner's cloth hangs in a vertical plane: it is seen from the front.
        std::vector<uint> picture = drawtop(m, 0, i == 7);
        EXPECT_GT(drawn(picture), 40);
        // Seen from above, the top of a crate (16 or 24 units up) is what
        // shows, not its floor: the faces point outwards. Depth runs from
        // 0 at height 100 to 1 at height -100.
        if(i == 4 || i == 5)
        {
            EXPECT_LT(centredepth(), 0.46f);
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // The fan's blades turn: a third of a frame later they stand elsewhere.
    model *fan = mapmodelslot(6)->m;
    ASSERT_TRUE(fan);
    std::vector<uint> first = drawtop(fan, 0), later = drawtop(fan, 350);
    EXPECT_NE(first, later);
    EXPECT_EQ(consolesince(mark), "");
    evalint("mapmodelreset 0");
    deleteallmodels();
    ASSERT_EQ(chdir(cwd), 0);
}
