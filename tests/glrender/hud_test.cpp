// The HUD overlay: the text lines and where they go, numbers that change at
// most once per refresh period, the clock's text, the crosshair slots and
// their saved lines, the crosshair and GUI cursor, the damage flash and
// compass, and motion blur over real frames.
#include "guitestwindow.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/hud/hud.h"
#include "engine/hud/hudimpl.h"
#include "engine/editor/editor.h"
#include "engine/gui/gui.h"
#include "engine/light/light.h"
#include "engine/visibility/visibility.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/surface/surface.h"
#include "engine/world/world.h"
#include "foundation/stream.h"
#include "game/protocol/protocol.h"

#include <SDL/SDL.h>
#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{
// The shipped default font, read as start-up reads it.
void usedefaultfont()
{
    ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
    static bool loaded = false;
    if(!loaded) evalint("exec data/font.cfg");
    loaded = true;
    ASSERT_TRUE(selectfont("default"));
}

struct HudTest : ::testing::Test
{
    startfolder folder;
    int savedelapsed = elapsedmillis;
    void SetUp() override
    {
        NEEDGL();
        startgl(-1, -1);
        usedefaultfont();
        hidehud = hidestats = showeditstats = wallclock = 0;
        showfps = 1;
        showfpsrange = 0;
        statrate = 200;
        conscale = 0.33f;
        editing = 0;
        mainmenu = 0;
        aspect = 0;
        latchedfps = latchedstats = latchedvalues();
        elapsedmillis = 100000;
    }
    void TearDown() override
    {
        editing = 0;
        evalint("edithud = []; gamehud = []");
        elapsedmillis = savedelapsed;
    }
    // The text of the laid-out line that starts with prefix, or null.
    static const hudline *findline(const hudlayout &l, const char *prefix)
    {
        for(const hudline &line : l.lines)
            if(!strncmp(line.text, prefix, strlen(prefix))) return &line;
        return nullptr;
    }
};
}

TEST(HudClock, TwelveAndTwentyFourHourForms)
{
    struct row { int h, m, s; bool h24, secs; const char *text; } rows[] = {
        { 9, 5, 7, false, false, "9:05am" },
        { 9, 5, 7, false, true, "9:05:07am" },
        { 9, 5, 7, true, false, "09:05" },
        { 9, 5, 7, true, true, "09:05:07" },
        { 21, 30, 0, false, false, "9:30pm" },
        { 21, 30, 0, true, false, "21:30" },
        // Only a leading zero goes: ten o'clock keeps its "1", midnight reads 12.
        { 10, 0, 0, false, false, "10:00am" },
        { 0, 15, 0, false, false, "12:15am" },
        { 12, 0, 59, false, true, "12:00:59pm" },
    };
    for(const row &r : rows)
    {
        tm t = {};
        t.tm_hour = r.h;
        t.tm_min = r.m;
        t.tm_sec = r.s;
        char text[32];
        clocktext(t, r.h24, r.secs, text, sizeof(text));
        EXPECT_STREQ(text, r.text) << r.h << ":" << r.m << ":" << r.s;
    }
    // A buffer too small for the text gives an empty one, not a cut one.
    tm t = {};
    char small[4];
    clocktext(t, true, true, small, sizeof(small));
    EXPECT_STREQ(small, "");
}

TEST(HudLatch, ANumberChangesAtMostOncePerPeriod)
{
    // A value that changes every frame, frames 16 ms apart, a refresh period
    // of one second that starts at an odd time.
    latchedvalues l;
    int last = l.shown[0], changes = 0, lastperiod = -1;
    for(int now = 1234; now < 9234; now += 16)
    {
        int next[1] = { now / 16 % 7 + 50 };
        refreshlatched(l, next, 1, now, 1000);
        if(l.shown[0] == last) continue;
        changes++;
        last = l.shown[0];
        // Periods are whole seconds of the clock.
        EXPECT_NE(now / 1000, lastperiod) << "second change within the period at " << now;
        lastperiod = now / 1000;
    }
    EXPECT_GE(changes, 7);
    EXPECT_LE(changes, 9);

    // A steady value is shown as it is; the next refresh takes a new one.
    latchedvalues s;
    int sixty[1] = { 60 }, seventy[1] = { 70 };
    refreshlatched(s, sixty, 1, 5000, 1000);
    EXPECT_EQ(s.shown[0], 60);
    EXPECT_EQ(s.lastrefresh, 5000);
    refreshlatched(s, seventy, 1, 5500, 1000);
    EXPECT_EQ(s.shown[0], 60);
    refreshlatched(s, seventy, 1, 6010, 1000);
    EXPECT_EQ(s.shown[0], 70);
    EXPECT_EQ(s.lastrefresh, 6000);
}

TEST_F(HudTest, FpsLineWithAndWithoutItsRange)
{
    ASSERT_EQ(fontheight(), 64);
    // 60 frames of one second: 21 of 16 ms, 38 of 17, one of 18: 60 fps, the
    // best frame 62 (+2), the worst 55 (-5).
    recordframetime(16);
    for(int i = 0; i < 60; i++) recordframetime(i < 21 ? 16 : (i < 59 ? 17 : 18));
    // 640 x 480 in text units of 0.33: 1939 x 1454; a line is 64.
    struct row { int range; const char *text; int x; } rows[] = {
        { 1, "fps 60+2-5", 1939 - 7 * 64 },
        { 0, "fps 60", 1939 - 5 * 64 },
    };
    for(const row &r : rows)
    {
        showfpsrange = r.range;
        latchedfps = latchedvalues();
        hudlayout l;
        layouthud(640, 480, l);
        EXPECT_EQ(l.conw, 1939);
        EXPECT_EQ(l.conh, 1454);
        ASSERT_EQ(l.lines.length(), 1);
        EXPECT_STREQ(l.lines[0].text, r.text);
        EXPECT_EQ(l.lines[0].x, r.x);
        EXPECT_EQ(l.lines[0].y, 1454 - 96);
        EXPECT_EQ(l.abovehud, 1454 - 64);
        EXPECT_TRUE(l.gamehud);
    }

    // The clock goes one line above the fps line; a small window is
    // widened to 640 x 480 first.
    wallclock = 1;
    hudlayout l;
    layouthud(320, 240, l);
    ASSERT_EQ(l.lines.length(), 2);
    EXPECT_EQ(l.lines[1].x, 1939 - 5 * 64);
    EXPECT_EQ(l.lines[1].y, 1454 - 96 - 64);
    EXPECT_TRUE(strchr(l.lines[1].text, ':'));

    // Hidden statistics, a hidden HUD and the main menu show no line.
    for(int *hide : { &hidestats, &hidehud, &mainmenu })
    {
        *hide = 1;
        layouthud(640, 480, l);
        EXPECT_EQ(l.lines.length(), 0);
        EXPECT_EQ(l.abovehud, 1454 - 64);
        EXPECT_FALSE(l.statslines);
        *hide = 0;
    }
}

TEST_F(HudTest, EditLinesShowTheCountersAndTheSelection)
{
    showfps = 0;
    editing = 1;
    // Fixed counters of a known frame.
    int saved[] = { worldtris, worldverts, visibletris, visibleverts, extraverts, extravaverts, framedrawcalls,
                    framebatches, nodeblocks, vacount };
    worldtris = 5000, visibletris = 2500, worldverts = 3072, visibleverts = 307;
    extraverts = 4096, extravaverts = 2048, framedrawcalls = 12, framebatches = 7;
    nodeblocks = 10, vacount = 3;
    selcubecount = -4;
    selmaterial = -1;

    hudlayout l;
    layouthud(640, 480, l);
    ASSERT_EQ(l.lines.length(), 3);
    EXPECT_STREQ(l.lines[0].text, "wtr:4k(50%) wvt:3k(9%) evt:4k eva:2k");
    EXPECT_EQ(l.lines[0].y, 1454 - 3 * 64);
    char ond[128];
    snprintf(ond, sizeof(ond), "ond:80 va:3 gl:12(7) oq:%d lm:%d rp:0 pvs:%d", numqueries(), lightmaps.length(),
             getnumpvs());
    EXPECT_STREQ(l.lines[1].text, ond);
    EXPECT_EQ(l.lines[1].y, 1454 - 2 * 64);
    EXPECT_STREQ(l.lines[2].text, "cube 1/4");
    EXPECT_EQ(l.lines[2].x, 32);
    EXPECT_EQ(l.lines[2].y, 1454 - 4 * 64);
    EXPECT_EQ(l.abovehud, 1454 - 4 * 64);
    EXPECT_TRUE(l.statslines);
    EXPECT_TRUE(l.editpanel);
    EXPECT_FALSE(l.gamehud);

    // A whole count, with the material under the selection; the "edithud"
    // text of two lines sits right above it.
    selcubecount = 8;
    selmaterial = MAT_WATER + 1;
    showmat = 1;
    evalint("edithud = [result \"first^nsecond\"]");
    layouthud(640, 480, l);
    ASSERT_EQ(l.lines.length(), 4);
    EXPECT_STREQ(l.lines[2].text, "cube 8: water2");
    EXPECT_STREQ(l.lines[3].text, "first\nsecond");
    EXPECT_EQ(l.lines[3].y, 1454 - 4 * 64 - 2 * 64);
    EXPECT_EQ(l.abovehud, l.lines[3].y);
    showmat = 0;
    layouthud(640, 480, l);
    EXPECT_STREQ(l.lines[2].text, "cube 8");

    worldtris = saved[0], worldverts = saved[1], visibletris = saved[2], visibleverts = saved[3];
    extraverts = saved[4], extravaverts = saved[5], framedrawcalls = saved[6], framebatches = saved[7];
    nodeblocks = saved[8], vacount = saved[9];
    selcubecount = 0;
    selmaterial = -1;
}

TEST_F(HudTest, GameHudTextSitsAtTheRightAboveTheFpsLine)
{
    // Short text keeps 5 lines from the right edge, long text its width + 2.
    evalint("gamehud = [result \"ab\"]");
    hudlayout l;
    layouthud(640, 480, l);
    ASSERT_EQ(l.lines.length(), 2);
    EXPECT_STREQ(l.lines[1].text, "ab");
    EXPECT_EQ(l.lines[1].x, 1939 - 5 * 64);
    EXPECT_EQ(l.lines[1].y, 1454 - 32 - 64 - 64);
    std::string wide(20, 'w');
    evalint(("gamehud = [result " + wide + "]").c_str());
    layouthud(640, 480, l);
    ASSERT_EQ(l.lines.length(), 2);
    EXPECT_EQ(l.lines[1].x, 1939 - int(textwidth(wide.c_str())) - 2 * 64);
    // An empty result shows nothing.
    evalint("gamehud = [result \"\"]");
    layouthud(640, 480, l);
    EXPECT_EQ(l.lines.length(), 1);
}

TEST_F(HudTest, CrosshairSlotsLoadFallBackAndIgnoreStraySlots)
{
    for(int i = 0; i < MAXCROSSHAIRS; i++) crosshairs[i] = nullptr;
    // Empty slots name their defaults; slots outside 0..3 name nothing.
    EXPECT_STREQ(getcrosshair(0), "data/crosshair.png");
    EXPECT_STREQ(getcrosshair(1), "data/teammate.png");
    EXPECT_STREQ(getcrosshair(2), "data/hit.png");
    EXPECT_STREQ(getcrosshair(3), "data/crosshair.png");
    EXPECT_STREQ(getcrosshair(7), "");
    EXPECT_STREQ(getcrosshair(-1), "");

    // A file that cannot be read leaves the slot's default, loaded.
    int mark = consolemark();
    evalint("loadcrosshair nosuchcrosshair.png 1");
    ASSERT_TRUE(crosshairs[1]);
    EXPECT_NE(crosshairs[1], notexture);
    EXPECT_STREQ(getcrosshair(1), "data/teammate.png");
    EXPECT_NE(consolesince(mark).find("nosuchcrosshair"), std::string::npos) << consolesince(mark);
    // No name: the default too.
    evalint("loadcrosshair \"\" 2");
    EXPECT_STREQ(getcrosshair(2), "data/hit.png");

    // Stray slots change nothing.
    evalint("loadcrosshair data/hit.png 4; loadcrosshair data/hit.png -1");
    EXPECT_STREQ(getcrosshair(0), "data/crosshair.png");
    EXPECT_FALSE(crosshairs[0]);
    EXPECT_FALSE(crosshairs[3]);
    char *result = evalstring("getcrosshair 7");
    EXPECT_STREQ(result, "");
    free(result);
}

TEST_F(HudTest, SavedCrosshairsReloadAsThemselves)
{
    // Copies of the shipped crosshair under names with a blank and with quotes.
    char dir[] = "/tmp/qmcrossXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string spaced = std::string(dir) + "/my cross.png", quoted = std::string(dir) + "/say \"hi\" ^.png";
    FILE *in = fopen("data/crosshair.png", "rb");
    ASSERT_TRUE(in);
    std::string png;
    for(int c; (c = fgetc(in)) != EOF;) png += char(c);
    fclose(in);
    for(const std::string &path : { spaced, quoted })
    {
        FILE *out = fopen(path.c_str(), "wb");
        ASSERT_TRUE(out);
        fwrite(png.data(), 1, png.size(), out);
        fclose(out);
    }

    for(int i = 0; i < MAXCROSSHAIRS; i++) crosshairs[i] = nullptr;
    loadcrosshair(spaced.c_str(), 0);
    loadcrosshair("data/hit.png", 1);
    loadcrosshair(quoted.c_str(), 3);
    ASSERT_STREQ(getcrosshair(0), spaced.c_str());
    ASSERT_STREQ(getcrosshair(3), quoted.c_str());

    // Slot 2 is empty: it is not saved, and an empty line ends the block.
    filestream f;
    ASSERT_TRUE(f.attach(tmpfile()));
    savecrosshairs(&f);
    long size = long(f.position());
    f.seek(0, SEEK_SET);
    std::string text(size_t(size), '\0');
    ASSERT_EQ(f.read(&text[0], text.size()), text.size());
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;

    for(int i = 0; i < MAXCROSSHAIRS; i++) crosshairs[i] = nullptr;
    evalint(text.c_str());
    EXPECT_STREQ(getcrosshair(0), spaced.c_str());
    EXPECT_STREQ(getcrosshair(1), "data/hit.png");
    EXPECT_FALSE(crosshairs[2]);
    EXPECT_STREQ(getcrosshair(3), quoted.c_str());

    unlink(spaced.c_str());
    unlink(quoted.c_str());
    rmdir(dir);
    for(int i = 0; i < MAXCROSSHAIRS; i++) crosshairs[i] = nullptr;
}

TEST_F(HudTest, CrosshairIsCentredAndSizedByTheCanvasWidth)
{
    struct row { int w, h, size; float side; } rows[] = {
        { 640, 480, 15, 640 * 15 / 900.0f },
        { 1800, 900, 30, 60 },
        { 640, 480, 0, 0 },
    };
    for(const row &r : rows)
    {
        crosshairsize = r.size;
        cursorquad q;
        ASSERT_TRUE(placecursor(r.w, r.h, q));
        ASSERT_TRUE(q.texture);
        EXPECT_STREQ(q.texture->name, "data/crosshair.png");
        EXPECT_FLOAT_EQ(q.size, r.side);
        EXPECT_FLOAT_EQ(q.x + q.size / 2, r.w / 2.0f);
        EXPECT_FLOAT_EQ(q.y + q.size / 2, r.h / 2.0f);
    }
    crosshairsize = 15;
    hidehud = 1;
    cursorquad q;
    EXPECT_FALSE(placecursor(640, 480, q));
}

namespace
{
struct HudCursor : GuiTest
{
};
}

TEST_F(HudCursor, OverAScreenWindowTheGuiCursorTakesTheCrosshairsPlace)
{
    hidehud = 0;
    mainmenu = 0;
    testwindow window(400, 300);
    guicursor[0] = 0.5f;
    guicursor[1] = 0.45f;
    frame();
    ASSERT_TRUE(guihittest());
    cursorquad q;
    ASSERT_TRUE(placecursor(800, 600, q));
    ASSERT_TRUE(q.texture);
    EXPECT_STREQ(q.texture->name, "data/guicursor.png");
    EXPECT_TRUE(q.texture->type & TEX_ALPHA);
    // The tip at the cursor, 30/900 of the width.
    EXPECT_FLOAT_EQ(q.x, 400);
    EXPECT_FLOAT_EQ(q.y, 270);
    EXPECT_FLOAT_EQ(q.size, 800 * 30 / 900.0f);
    // Even with the HUD hidden.
    hidehud = 1;
    EXPECT_TRUE(placecursor(800, 600, q));
    hidehud = 0;

    // Drawn: the arrow at the cursor, up and left of the centre, and no
    // crosshair at the centre. The 800 x 600 canvas fills the 64 x 64 window.
    guicursor[0] = guicursor[1] = 0.3f;
    frame();
    ASSERT_TRUE(guihittest());
    cursorsize = 50;
    glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 800, 600, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    if(defaultshader) useshader(defaultshader);
    drawcursor(800, 600);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    cursorsize = 30;
    // The cursor spans 240..284 x 180..224 of the canvas: pixels 19.2..22.8
    // from the left, 19.2..23.9 from the top; the arrow fills its left side.
    EXPECT_GT(int(readpixel(19, GLWINDOWSIZE - 1 - 21) >> 8 & 0xFF), 60);
    EXPECT_EQ(readpixel(32, 32), 0u);
    EXPECT_EQ(readpixel(26, GLWINDOWSIZE - 1 - 21), 0u);
    EXPECT_EQ(readpixel(19, GLWINDOWSIZE - 1 - 16), 0u);
}

namespace
{
struct DamageTest : ::testing::Test
{
    physbody camera;
    physbody *savedcamera = nullptr;
    void SetUp() override
    {
        savedcamera = viewcamera;
        camera.position = vec3(100, 100, 50);
        camera.yaw = 0;
        viewcamera = &camera;
        gamemillis = 10000;
        damagescreenuntil = 0;
        for(float &s : damagesectors) s = 0;
        minimized = false;
    }
    void TearDown() override
    {
        viewcamera = savedcamera;
        damagescreenuntil = 0;
        for(float &s : damagesectors) s = 0;
        setintvar("damagescreen", 1);
    }
    int lit() const
    {
        int n = 0, sector = -1;
        for(int i = 0; i < 8; i++) if(damagesectors[i] > 0) n++, sector = i;
        return n == 1 ? sector : -n;
    }
};
}

TEST_F(DamageTest, FlashGrowsWithTheDamageAndFadesAtTheEnd)
{
    // Damage is counted between 10 and 100, 7 ms each.
    struct row { int damage, added; } rows[] = { { 5, 70 }, { 10, 70 }, { 50, 350 }, { 500, 700 } };
    for(const row &r : rows)
    {
        damagescreenuntil = 0;
        adddamageflash(r.damage);
        EXPECT_EQ(damagescreenuntil, 10000 + r.added) << r.damage;
    }
    // A running flash is extended from its end.
    adddamageflash(50);
    EXPECT_EQ(damagescreenuntil, 10000 + 700 + 350);

    damagescreenuntil = 10000 + 500;
    EXPECT_FLOAT_EQ(damageflashalpha(), 0.45f);
    gamemillis = 10000 + 500 - 125;
    EXPECT_FLOAT_EQ(damageflashalpha(), 0.45f);
    gamemillis = 10000 + 500 - 50;
    EXPECT_FLOAT_EQ(damageflashalpha(), 0.45f * 50 / 125);
    gamemillis = 10000 + 500;
    EXPECT_EQ(damageflashalpha(), 0);

    // Turning the flash off ends a running one and refuses new ones; so
    // does a minimised window.
    gamemillis = 10000;
    adddamageflash(50);
    setintvar("damagescreen", 0);
    EXPECT_EQ(damagescreenuntil, 0);
    adddamageflash(50);
    EXPECT_EQ(damagescreenuntil, 0);
    setintvar("damagescreen", 1);
    minimized = true;
    adddamageflash(50);
    EXPECT_EQ(damagescreenuntil, 0);
}

TEST_F(DamageTest, CompassLightsTheSectorOfTheAttacker)
{
    // Yaw 0 looks along +y and grows towards -x.
    const float c30 = 0.8660254f, s30 = 0.5f;
    struct row { const char *what; float yaw; vec3 offset; int sector; } rows[] = {
        { "3 units away, behind", 0, vec3(0, -3, 0), 0 },
        { "ahead", 0, vec3(0, 100, 0), 0 },
        { "straight behind", 0, vec3(0, -100, 0), 4 },
        { "30 degrees left", 0, vec3(-100 * s30, 100 * c30, 0), 1 },
        { "30 degrees right", 0, vec3(100 * s30, 100 * c30, 0), 7 },
        { "90 degrees left, camera facing -x", 90, vec3(0, -100, 0), 2 },
        { "ahead, camera facing -x", 90, vec3(-100, 0, 10), 0 },
        { "behind, camera turned past a full circle", 400, vec3(100 * 0.6428f, -100 * 0.766f, 0), 4 },
    };
    for(const row &r : rows)
    {
        for(float &s : damagesectors) s = 0;
        camera.yaw = r.yaw;
        adddamagecompass(50, camera.position + r.offset);
        EXPECT_EQ(lit(), r.sector) << r.what;
    }
    // 25 points fill an eighth; little damage counts as 25; a sector is full at 1.
    for(float &s : damagesectors) s = 0;
    camera.yaw = 0;
    adddamagecompass(1, camera.position);
    EXPECT_FLOAT_EQ(damagesectors[0], 0.125f);
    adddamagecompass(100, camera.position);
    EXPECT_FLOAT_EQ(damagesectors[0], 0.625f);
    adddamagecompass(1000, camera.position);
    EXPECT_FLOAT_EQ(damagesectors[0], 1);
}

TEST_F(DamageTest, FullArrowIsGoneAfterTheFadeTime)
{
    struct row { int fade, frame; } rows[] = { { 1000, 100 }, { 1000, 16 }, { 300, 7 } };
    for(const row &r : rows)
    {
        setintvar("damagecompassfade", r.fade);
        framemillis = r.frame;
        damagesectors[3] = 1;
        int elapsed = 0;
        while(damagesectors[3] > 0 && elapsed < 2 * r.fade)
        {
            fadehitarrows();
            elapsed += r.frame;
        }
        EXPECT_GE(elapsed, r.fade) << r.fade << " " << r.frame;
        EXPECT_LT(elapsed, r.fade + r.frame) << r.fade << " " << r.frame;
    }
    setintvar("damagecompassfade", 1000);
}

namespace
{
// Fills the back buffer with one colour.
void clearto(float r, float g, float b)
{
    glDisable(GL_SCISSOR_TEST);
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

struct MotionBlur : ::testing::Test
{
    void SetUp() override
    {
        NEEDGL();
        startgl(-1, -1);
        char cwd[4096];
        ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
        ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
        execshaderconfig();
        ASSERT_EQ(chdir(cwd), 0);
        ASSERT_TRUE(glcaps.texrect);
        // The blur follows the window's size.
        screensurface = SDL_GetVideoSurface();
        glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
        setclientpaused(false);
        setintvar("motionblurmillis", 5);
        setfloatvar("motionblurscale", 0.5f);
        setintvar("motionblur", 1);
        gamemillis = 1000;
    }
    void TearDown() override
    {
        setintvar("motionblur", 0);
        setclientpaused(false);
        screensurface = nullptr;
    }
};
}

TEST_F(MotionBlur, FirstFrameCopiesThenCopiesBlendByTheirAge)
{
    clearto(1, 0, 0);
    applymotionblur();
    // Nothing drawn yet, the screen copied.
    EXPECT_EQ(readpixel(10, 10), 0xFF0000u);
    EXPECT_EQ(motionblurw, GLWINDOWSIZE);
    EXPECT_EQ(motionblurh, GLWINDOWSIZE);
    EXPECT_EQ(lastblurmillis, 1000);

    // 20 ms later with copies every 5 ms: 0.5^4 of the red copy over blue.
    gamemillis = 1020;
    EXPECT_FLOAT_EQ(motionbluralpha(), 0.0625f);
    clearto(0, 0, 1);
    applymotionblur();
    uint p = readpixel(10, 10);
    EXPECT_NEAR(int(p >> 16), 16, 2);
    EXPECT_EQ(int((p >> 8) & 0xFF), 0);
    EXPECT_NEAR(int(p & 0xFF), 239, 2);
    EXPECT_EQ(lastblurmillis, 1020);

    // A copy less than one period old counts as one period; copies are
    // taken on whole periods.
    gamemillis = 1022;
    EXPECT_FLOAT_EQ(motionbluralpha(), 0.5f);
    gamemillis = 1027;
    applymotionblur();
    EXPECT_EQ(lastblurmillis, 1025);

    // Turning it off frees the texture.
    setintvar("motionblur", 0);
    EXPECT_EQ(motionblurtex, 0u);
    EXPECT_EQ(lastblurmillis, 0);
}

TEST_F(MotionBlur, ResizeRemakesTheTextureAndPauseDrawsNothing)
{
    clearto(1, 0, 0);
    applymotionblur();
    ASSERT_NE(motionblurtex, 0u);

    // The screen's size changed since the copy: a new empty texture, whose
    // first frame shows nothing.
    motionblurw = 32;
    gamemillis = 1040;
    clearto(0, 1, 0);
    applymotionblur();
    EXPECT_EQ(motionblurw, GLWINDOWSIZE);
    EXPECT_EQ(readpixel(10, 10), 0x00FF00u);
    EXPECT_EQ(lastblurmillis, 1040);

    // Paused: no blend, no copy, and the next frame starts afresh.
    setclientpaused(true);
    gamemillis = 1060;
    clearto(0, 0, 1);
    applymotionblur();
    EXPECT_EQ(readpixel(10, 10), 0x0000FFu);
    EXPECT_EQ(lastblurmillis, 0);
    setclientpaused(false);
    applymotionblur();
    EXPECT_EQ(readpixel(10, 10), 0x0000FFu);
    EXPECT_EQ(lastblurmillis, 1060);

    // Without rectangle textures nothing happens at all.
    glcaps.texrect = false;
    gamemillis = 1100;
    applymotionblur();
    EXPECT_EQ(lastblurmillis, 1060);
    glcaps.texrect = true;
}
