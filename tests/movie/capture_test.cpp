// The movie recorder in a real GL window (run under Xvfb) with sound on SDL's
// dummy driver. A test clock decides which movie frame is due, so every
// recording has a known number of frames.
#include "moviehelpers.h"
#include "engine/script/script.h"

#include <SDL/SDL.h>
#include <GL/gl.h>
#include <atomic>
#include <fstream>
#include <iterator>

namespace {

static std::atomic<uint> testclock { 0 };
static uint testticks() { return testclock.load(); }

struct capture : ::testing::Test
{
    tempfolder home;

    static void SetUpTestSuite()
    {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO), 0) << SDL_GetError();
        screensurface = SDL_SetVideoMode(64, 48, 0, SDL_OPENGL);
        ASSERT_TRUE(screensurface) << SDL_GetError();
        initsound();
    }
    static void TearDownTestSuite()
    {
        freesounds();
        SDL_Quit();
        screensurface = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(setuserdir(home.path.c_str()));
        clockticks = testticks;
        testclock = 0;
        resetclocks();
        outsideframe = true;
        setintvar("moviesync", 1);
        setfloatvar("movieminquality", 0);
        clearconsole();
    }
    void TearDown() override
    {
        stopmovie();
        clearsearchdirs();
    }

    // Shows movie frame n of the test clock in a colour and offers it to the recorder.
    static void drawframe(int n, float r, float g, float b)
    {
        testclock = uint(n * 1000 / 24 + 1);
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        recordmovieframe();
        SDL_GL_SwapBuffers();
    }
    static bool printed(const char *text)
    {
        for(int i = 0; i < numconsolelines(); i++) if(strstr(getconsoleline(i).text, text)) return true;
        return false;
    }
};

// The Y plane's first byte of the first video chunk.
static int firstluma(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t at = data.find("00dc", data.find("movi"));
    return at == std::string::npos ? -1 : uchar(data[at + 8]);
}

TEST_F(capture, tenframes)
{
    ASSERT_TRUE(startmovie("ten", 24, 32, 24, true));
    EXPECT_TRUE(movierecording());
    EXPECT_TRUE(printed("movie recording to: ten.avi 32x24 @ 24fps + sound"));
    for(int i = 0; i < 10; i++) drawframe(i, 1, 0, 0);
    stopmovie();
    EXPECT_FALSE(movierecording());
    EXPECT_TRUE(printed("movie recording halted: stopped, 10 frames"));
    std::string file = home.file("ten.avi");
    EXPECT_TRUE(aviparses(file, "frames=10 videochunks=10 dups=0 segments=1 streams=2 width=32 height=24 fps=24"));
    // A red window: Y = (1052 x 255 + 65536) >> 12.
    EXPECT_EQ(firstluma(file), 81);
    if(haveffprobe())
    {
        std::string probe = ffprobeframes(file);
        EXPECT_NE(probe.find("nb_read_frames=10"), std::string::npos) << probe;
        EXPECT_NE(probe.find("width=32"), std::string::npos) << probe;
    }
}

TEST_F(capture, astallrepeatsthenextframe)
{
    setintvar("moviesound", 0);
    ASSERT_TRUE(startmovie("stall", 24, 64, 48, false));
    for(int i : { 0, 1, 2, 8, 9 }) drawframe(i, 0, 0, 1);
    // Frames that are not due yet are not captured.
    drawframe(9, 0, 1, 0);
    stopmovie();
    EXPECT_TRUE(aviparses(home.file("stall.avi"), "frames=10 videochunks=5 dups=5 streams=1"));
}

TEST_F(capture, toolowqualityhaltstherecording)
{
    setfloatvar("movieminquality", 0.9f);
    ASSERT_TRUE(startmovie("slow", 24, 32, 24, false));
    drawframe(0, 1, 1, 1);
    drawframe(13, 1, 1, 1); // half a second lost: 12 frames skipped
    // The encoder reports it; the next capture halts the recording.
    for(int i = 14; i < 2000 && movierecording(); i++) drawframe(i, 1, 1, 1);
    EXPECT_FALSE(movierecording());
    EXPECT_TRUE(printed("movie recording halted: computer too slow"));
    EXPECT_TRUE(aviparses(home.file("slow.avi"), "videochunks=1"));
}

TEST_F(capture, nameswithoutadotgetanextensionandstayinthehomefolder)
{
    ASSERT_TRUE(startmovie("clips/first", 24, 16, 16, false));
    drawframe(0, 0, 0, 0);
    stopmovie();
    EXPECT_TRUE(aviparses(home.file("clips/first.avi"), "frames=1"));
    EXPECT_FALSE(startmovie("/tmp/absolute.avi", 24, 16, 16, false));
    EXPECT_TRUE(printed("unable to create file /tmp/absolute.avi"));
    EXPECT_FALSE(movierecording());
}

TEST_F(capture, moviecommand)
{
    setintvar("moview", 0);
    setintvar("movieh", 0);
    setintvar("moviefps", 24);
    EXPECT_EQ(evalint("movierecording"), 0);
    evalint("movie \"\""); // nothing while not recording
    EXPECT_FALSE(printed("movie recording halted"));
    evalint("movie cmd");
    EXPECT_EQ(evalint("movierecording"), 1);
    EXPECT_TRUE(printed("movie recording to: cmd.avi 64x48 @ 24fps"));
    drawframe(0, 0, 0, 0);
    evalint("movie \"\"");
    EXPECT_EQ(evalint("movierecording"), 0);
    EXPECT_TRUE(printed("movie recording halted: stopped, 1 frames"));
}

} // namespace
