// A window with every widget on an 800 x 600 screen: the frame buffer shows
// the skin's centre colour inside the frame where placement puts it, the
// background outside it, and the label of the hovered button in red.
#include "engine/gui/gui.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/render/render.h"
#include "engine/gl/glcapsimpl.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"

#include <SDL/SDL.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace
{
enum { W = 800, H = 600 };

// The centre of data/guiskin.png (tools/makeimages.py), drawn at alpha 0.8
// over the black background.
const int skincentre[3] = { 30, 60, 140 };

struct everywidget : g3d_callback
{
    vec3 origin;
    int value = 3;
    guirecording rec;
    void drawwindow(g3d_gui &g, bool layoutpass) override
    {
        g.beginwindow(0, 1, nullptr, true);
        g.title("every widget", 0xFFFFFF);
        g.text("text", 0xFFFFFF, "info");
        g.button("button", 0xFFFFFF, "action");
        g.bar();
        g.slider(value, 0, 10, 0xFFFFFF);
        g.fillbar(0.5f);
        g.beginlist();
        g.spring(1);
        g.image(nullptr, 1);
        g.spring(1);
        g.text("checked", 0xFFFFFF, "checkbox_on");
        g.endlist();
        g.field("screenfield", 0xFFFFFF, 10, 0, "field");
        g.keyfield("screenkeys", 0xFFFFFF, 10, 0, "");
        g.textbox("a box of text that wraps", 20, 0);
        g.space(6); // the plain centre of the skin
        g.strut(30);
        g.endwindow();
    }
};
everywidget window;

void addwindow() { addguiwindow(&window, &window.origin, GUI_ALWAYS2D); }

struct GuiScreen : ::testing::Test
{
    std::vector<unsigned char> pixels;

    static void SetUpTestSuite()
    {
        if(!getenv("DISPLAY")) return;
        if(SDL_Init(SDL_INIT_VIDEO) != 0) return;
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        screensurface = SDL_SetVideoMode(W, H, 0, SDL_OPENGL);
        if(!screensurface) return;
        glprocaddress = SDL_GL_GetProcAddress;
        detectglfeatures();
        setupgl(W, H, 0, 0, 0);
    }
    static void TearDownTestSuite()
    {
        screensurface = nullptr;
        SDL_Quit();
    }

    // Draws one GUI frame over black and reads the back buffer, top row first.
    void drawframe()
    {
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        if(defaultshader) useshader(defaultshader);
        drawguiwindows();
        glFinish();
        std::vector<unsigned char> rows(W * H * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
        pixels.resize(rows.size());
        for(int y = 0; y < H; y++) memcpy(&pixels[y * W * 3], &rows[(H - 1 - y) * W * 3], W * 3);
        SDL_GL_SwapBuffers();
    }
    const unsigned char *pixel(int x, int y) const { return &pixels[(y * W + x) * 3]; }
};

// A point of the window's units on the screen, in pixels.
void topixels(float ux, float uy, int &x, int &y)
{
    vec3 o = guiwindoworigin(true, 0), s = guiwindowscale(true, 0);
    x = int((o.x + s.x * ux) * W);
    y = int((o.y + s.y * uy) * H);
}
}

TEST_F(GuiScreen, WindowShowsItsSkinWidgetsAndHoveredButton)
{
    if(!getenv("DISPLAY"))
    {
        if(getenv("QM_CI")) FAIL() << "no display";
        GTEST_SKIP() << "no display";
    }
    ASSERT_TRUE(screensurface) << SDL_GetError();
    ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
    evalint("exec data/font.cfg");
    ASSERT_TRUE(selectfont("default"));
    guitestwindows = addwindow;
    guifadein = 0;
    drawframe();
    ASSERT_EQ(numguiwindows(true), 1);

    // Point at the button: its label's place from a recorded frame.
    guirecord = &window.rec;
    drawframe();
    guirecord = nullptr;
    const guidrawntext *label = nullptr;
    for(const guidrawntext &t : window.rec.texts) if(!strcmp(t.text, "button")) label = &t;
    ASSERT_TRUE(label);
    const int lh = fontheight();
    vec3 o = guiwindoworigin(true, 0), s = guiwindowscale(true, 0);
    guicursor[0] = o.x + s.x * (label->x + 4);
    guicursor[1] = o.y + s.y * (label->y + lh / 2);
    window.rec.texts.setsize(0);
    guirecord = &window.rec;
    drawframe();
    guirecord = nullptr;
    drawframe();

    // The content's corners (x from -W/2, y from -H to 0 in window units).
    const int cw = 30 * (lh / 2);
    int left, top, right, bottom;
    topixels(float(-(cw / 2)), -1, left, bottom);
    topixels(float(cw / 2), -6 * lh, right, top);
    // The plain space above the bottom edge shows the skin's centre.
    int centre[2];
    topixels(0, -3 * lh, centre[0], centre[1]);
    const unsigned char *p = pixel(centre[0], centre[1]);
    for(int i = 0; i < 3; i++) EXPECT_NEAR(p[i], skincentre[i] * 0.8f, 6) << i << " at " << centre[0] << "," << centre[1];
    // Outside the frame (48 units left of the content and more): the background.
    int outside[2];
    topixels(float(-(cw / 2) - 80), -3 * lh, outside[0], outside[1]);
    p = pixel(outside[0], outside[1]);
    EXPECT_EQ(p[0] + p[1] + p[2], 0) << outside[0] << "," << outside[1];
    p = pixel(5, 5);
    EXPECT_EQ(p[0] + p[1] + p[2], 0);

    // The hovered button's label is red: count its red pixels.
    int bx1, by1, bx2, by2, red = 0, white = 0;
    topixels(float(label->x), float(label->y), bx1, by1);
    topixels(float(label->x) + textwidth("button"), float(label->y + lh), bx2, by2);
    for(int y = by1; y <= by2; y++)
        for(int x = bx1; x <= bx2; x++)
        {
            const unsigned char *q = pixel(x, y);
            if(q[0] > 150 && q[1] < 90 && q[2] < 90) red++;
            if(q[0] > 200 && q[1] > 200 && q[2] > 200) white++;
        }
    EXPECT_GT(red, 20);
    EXPECT_EQ(white, 0);
    bool seenred = false;
    for(const guidrawntext &t : window.rec.texts) if(!strcmp(t.text, "button") && t.colour == 0xFF0000) seenred = true;
    EXPECT_TRUE(seenred);
    (void)top;
    (void)right;
    guitestwindows = nullptr;
}
