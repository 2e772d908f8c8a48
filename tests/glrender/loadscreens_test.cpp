// The loading screens against a real driver: texture reads show the progress
// bar at the fraction of the load under way, restoring every texture after a
// GL reset fills it, and both loading screens of a map show its picture.
#include "glwindow.h"
#include "engine/platform/platform.h"
#include "engine/app/app.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "foundation/stream.h"

#include <SDL/SDL.h>
#include <GL/gl.h>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
struct loadscreens : ::testing::Test
{
    std::string home;
    void SetUp() override
    {
        NEEDGL();
        startgl(-1, -1);
        char dir[] = "/tmp/qmloadscreensXXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        home = std::string(dir) + "/";
        clearsearchdirs();
        ASSERT_TRUE(setuserdir(dir));
        // The screens draw into the test's window.
        screensurface = SDL_GetVideoSurface();
        outsideframe = true;
        // The screens' own images are loaded before anything is counted.
        drawprogress(0, "start");
    }
    void TearDown() override
    {
        outsideframe = false;
        screensurface = nullptr;
        loadprogress = 0;
        if(home.empty()) return;
        clearsearchdirs();
        if(system(("rm -rf '" + home + "'").c_str())) {}
        // A test's restore read only what its home holds.
        restorereleasedtextures();
    }
    static void writeimage(const char *name)
    {
        imagedata image(16, 16, 3);
        for(size_t i = 0; i < image.calcsize(); i++) image.data[i] = uchar(i * 13);
        ASSERT_TRUE(writepng(name, image));
    }
};

TEST_F(loadscreens, texturereadsshowtheloadfraction)
{
    writeimage("packages/r/first.png");
    writeimage("packages/r/second.png");
    // A geometry build's preloading sets the fraction before each slot.
    loadprogress = 0.25f;
    gltexture *t = texturebyname("packages/r/first.png");
    ASSERT_NE(t, notexture);
    EXPECT_FLOAT_EQ(lastprogressfraction(), 0.25f);
    loadprogress = 0;
    ASSERT_NE(texturebyname("packages/r/second.png"), notexture);

    releasetextures();
    drawprogress(0, "empty bar");
    restorealltextures();
    EXPECT_GT(lastprogressfraction(), 0.0f) << "the bar fills as the textures come back";
    EXPECT_LE(lastprogressfraction(), 1.0f);
    EXPECT_EQ(loadprogress, 0.0f);
    EXPECT_NE(t->id, 0u);
}

TEST_F(loadscreens, bothmaploadingscreensshowthepicture)
{
    ASSERT_TRUE(blankmap(10, true, nullptr, false));
    ASSERT_TRUE(writemap("pictured", false));
    // The picture is found by its content, whatever its extension says.
    writeimage("packages/base/pictured.jpg");
    ASSERT_TRUE(readmap("pictured", nullptr));
    gltexture *picture = findtexture("packages/base/pictured.jpg");
    ASSERT_NE(picture, nullptr);
    EXPECT_NE(picture->id, 0u);
    EXPECT_EQ(lastbackgroundpicture(), picture->id) << "the screen shown after the world is built";
}
// The whole window as the next swap would show it.
std::vector<uchar> readwindow()
{
    std::vector<uchar> pixels(GLWINDOWSIZE * GLWINDOWSIZE * 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, GLWINDOWSIZE, GLWINDOWSIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

int differing(const std::vector<uchar> &a, const std::vector<uchar> &b)
{
    int n = 0;
    for(size_t i = 0; i < a.size(); i += 4) n += memcmp(&a[i], &b[i], 3) != 0;
    return n;
}

// Progress screens over a background, as a long job shows them: each one
// stands on the background alone, with nothing of the screens before it
// showing through the translucent frame (the window is too small to tell
// the texts apart: what shows through is the frame drawn over itself).
TEST_F(loadscreens, progressscreensleavenothingbehind)
{
    ASSERT_TRUE(addsearchdir(QM_SOURCE_DIR));
    ASSERT_TRUE(runscriptfile("data/font.cfg", true));
    drawbackground("generating");
    drawprogress(0.5f, "finding view cells");
    std::vector<uchar> first = readwindow();
    drawprogress(0.5f, "finding view cells");
    EXPECT_EQ(differing(readwindow(), first), 0) << "the same screen again";
    drawprogress(0.25f, "remip");
    EXPECT_GT(differing(readwindow(), first), 0) << "another fraction";
    drawprogress(0.5f, "finding view cells");
    EXPECT_EQ(differing(readwindow(), first), 0) << "nothing of the screen before";
}
} // namespace
