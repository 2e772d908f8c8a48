// The objective modes' radar in a real window: where the frame and the
// mini-map disc land, the disc drawn opaque or blended by minimapalpha, and
// which teammates get arrows.
#include "glwindow.h"
#include "engine/gui/gui.h"
#include "engine/platform/platform.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"

#include <unistd.h>

namespace
{
struct radardraw : ::testing::Test
{
    int savedmode = currentmode;
    float savedalpha = minimapalpha;
    int savedteammates = radarteammates;
    vec3 savedorigin = minimaporigin, savedfactor = minimapfactor, savedextent = minimapextent;

    void SetUp() override
    {
        NEEDGL();
        startgl(-1, -1);
        ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
        createlocalplayer();
        player1->position = vec3(512, 512, 64);
        copytext(player1->team, "good", sizeof(player1->team));
        player1->state = CS_ALIVE;
        minimaporigin = vec3(0, 0, 0);
        minimapfactor = vec3(1 / 1024.0f, 1 / 1024.0f, 0);
        minimapextent = vec3(512, 512, 0);
        // The mini-map: the default texture, half-transparent blue.
        const uchar blue[4] = { 0, 0, 255, 128 };
        glBindTexture(GL_TEXTURE_2D, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, blue);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    }
    void TearDown() override
    {
        if(!openglwindow()) return;
        glBindTexture(GL_TEXTURE_2D, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        clearotherplayers(false);
        currentmode = savedmode;
        minimapalpha = savedalpha;
        radarteammates = savedteammates;
        minimaporigin = savedorigin;
        minimapfactor = savedfactor;
        minimapextent = savedextent;
        glDisable(GL_BLEND);
    }
    // The HUD space of a w x h screen, the window showing 500 x 500 units
    // from (left, 20): the radar's corner of the screen magnified.
    static void drawframe(int w, int h, float left)
    {
        glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(left, left + 500, 520, 20, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_DEPTH_TEST);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        if(defaultshader) useshader(defaultshader);
        EXPECT_FLOAT_EQ(drawradarframe(player1, w, h), left + 25);
        glDisable(GL_TEXTURE_2D);
    }
    // The pixel at x, y units from the window's top left corner.
    static uint unitpixel(float x, float y)
    {
        return readpixel(int(x * GLWINDOWSIZE / 500), GLWINDOWSIZE - 1 - int(y * GLWINDOWSIZE / 500));
    }
    static int red(uint p) { return int(p >> 16 & 0xFF); }
    static int blue(uint p) { return int(p & 0xFF); }
};

TEST_F(radardraw, frameanddiscplacedandblendedbyalpha)
{
    // x0 = (w * 1800 div h) - 495: 1305 on a square screen, 2703 on 1601 x 901.
    struct { int w, h; float x0; } screens[] = { { 1000, 1000, 1305 }, { 1601, 901, 2703 } };
    for(const auto &s : screens)
    {
        minimapalpha = 1;
        drawframe(s.w, s.h, s.x0 - 25);
        // Left of the frame the screen; the frame's ring 18 units outside the
        // disc; inside, the disc drawn over everything, not blended.
        EXPECT_EQ(unitpixel(2, 250), 0xFF0000u) << s.w;
        uint ring = unitpixel(18, 250);
        EXPECT_LT(red(ring), 200) << s.w;
        EXPECT_LT(blue(ring), 200) << s.w;
        uint disc = unitpixel(250, 250);
        EXPECT_LE(red(disc), 2) << s.w;
        EXPECT_GE(blue(disc), 253) << s.w;
        EXPECT_EQ(unitpixel(250, 40), disc) << s.w;

        // At 0.5 the disc lets a quarter of its colour through (texture
        // alpha 0.5 times 0.5).
        minimapalpha = 0.5f;
        drawframe(s.w, s.h, s.x0 - 25);
        disc = unitpixel(250, 250);
        EXPECT_NEAR(red(disc), 191, 3) << s.w;
        EXPECT_NEAR(blue(disc), 64, 3) << s.w;
    }
}

TEST_F(radardraw, teammatearrowsonlyinteammodes)
{
    playerent *mate = newclientplayer(1), *dead = newclientplayer(2), *foe = newclientplayer(3);
    for(playerent *d : { mate, dead, foe })
    {
        d->position = vec3(600, 600, 64);
        d->state = CS_ALIVE;
        copytext(d->team, "good", sizeof(d->team));
    }
    dead->state = CS_DEAD;
    copytext(foe->team, "evil", sizeof(foe->team));
    glEnable(GL_TEXTURE_2D);
    if(defaultshader) useshader(defaultshader);

    struct { int mode, teammates, arrows; } rows[] = { { 2, 1, 2 }, { 11, 1, 2 }, { 2, 0, 0 }, { 0, 1, 0 }, { 3, 1, 0 } };
    for(const auto &r : rows)
    {
        currentmode = r.mode;
        radarteammates = r.teammates;
        EXPECT_EQ(drawteammates(player1, 1305, 45, 450), r.arrows) << r.mode << " " << r.teammates;
    }
    // A spectator shows nobody.
    currentmode = 2;
    radarteammates = 1;
    mate->state = dead->state = CS_SPECTATOR;
    EXPECT_EQ(drawteammates(player1, 1305, 45, 450), 0);
    glDisable(GL_TEXTURE_2D);
}

// The leftmost column of the window with a lit pixel, or -1.
int leftmostlit()
{
    for(int x = 0; x < GLWINDOWSIZE; x++)
        for(int y = 0; y < GLWINDOWSIZE; y++)
            if((readpixel(x, y) & 0xFF) > 128) return x;
    return -1;
}

TEST_F(radardraw, countdownmovesleftfortwodigits)
{
    static bool loaded = false;
    if(!loaded) evalint("exec data/font.cfg");
    loaded = true;
    ASSERT_TRUE(selectfont("default"));
    player1->state = CS_DEAD;
    respawnwaitstart = -100000;
    // 1000 x 1000: the text at x = 749 (5) or 737 (55) in the doubled space,
    // HUD units 1498 or 1474; the window shows 200 units from 1440.
    auto draw = [](int n) {
        glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(1440, 1640, 380, 180, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
        drawspawncountdown(player1, 1000, 1000, n);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        return leftmostlit();
    };
    int one = draw(5), two = draw(55);
    ASSERT_GE(one, 0);
    ASSERT_GE(two, 0);
    // 24 HUD units at 0.32 pixels a unit.
    EXPECT_NEAR(one - two, 7.68, 1.01);
    // Alive, or no countdown asked for: nothing.
    EXPECT_EQ(draw(-1), -1);
    player1->state = CS_ALIVE;
    EXPECT_EQ(draw(5), -1);
}
} // namespace
