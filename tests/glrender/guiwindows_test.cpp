// GUI windows: placement on an 800 x 600 screen, the hover test, the mouse's
// buttons, motion and wheel arriving as SDL events, and the skin's patches as
// a recording of what is drawn.
#include "guitestwindow.h"

#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/app/app.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>
#include <cmath>

namespace
{
void pushbutton(int b, bool down)
{
    SDL_Event e = {};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = Uint8(b);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
    pollinput();
}

void pushmotion(int dx, int dy)
{
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 100;
    e.motion.y = 100;
    e.motion.xrel = Sint16(dx);
    e.motion.yrel = Sint16(dy);
    SDL_PushEvent(&e);
    pollinput();
}

// Bytes r, g, b in that order.
SDL_PixelFormat &rgbformat()
{
    static SDL_PixelFormat f = {};
    f.BitsPerPixel = 24;
    f.BytesPerPixel = 3;
    f.Rmask = 0x0000FF;
    f.Gmask = 0x00FF00;
    f.Bmask = 0xFF0000;
    f.Gshift = 8;
    f.Bshift = 16;
    f.alpha = 255;
    return f;
}

using GuiWindows = GuiTest;
}

TEST_F(GuiWindows, ScreenWindowIsCentredScaledAndShrunkToFit)
{
    testwindow w(400, 300);
    frame();
    ASSERT_EQ(numguiwindows(true), 1);
    vec3 o = guiwindoworigin(true, 0), s = guiwindowscale(true, 0);
    EXPECT_NEAR(o.x, 0.494375f, 1e-6f);
    EXPECT_NEAR(o.y, 0.626f, 1e-6f);
    EXPECT_NEAR(s.x, 0.0005625f, 1e-9f);
    EXPECT_NEAR(s.y, 0.00075f, 1e-9f);

    // Wider than the screen: the frame (content + 116 units) spans it exactly.
    w.w = 3000;
    frame();
    s = guiwindowscale(true, 0);
    EXPECT_NEAR((3000 + 116) * s.x, 1.0f, 1e-5f);
    // Taller than the limit: content + 140 units is the limit's height.
    w.w = 400;
    w.h = 3000;
    guilimitscale(0.8f);
    frame();
    s = guiwindowscale(true, 0);
    EXPECT_NEAR((3000 + 140) * s.y, 0.8f, 1e-5f);
    o = guiwindoworigin(true, 0);
    // Still centred: the frame's top and bottom lie evenly about the middle.
    EXPECT_NEAR(o.y + 52 * s.y, 0.9f, 1e-5f);
}

TEST_F(GuiWindows, PressHoldDragAndReleaseBecomeActionBits)
{
    testwindow w(400, 300);
    frame();
    ASSERT_TRUE(guiwindowhovered(true, 0));
    pushbutton(SDL_BUTTON_LEFT, true);
    frame();
    EXPECT_EQ(w.drawnactions, GUI_DOWN | GUI_PRESSED);
    frame();
    EXPECT_EQ(w.drawnactions, GUI_PRESSED);
    // 10 counts move the cursor 0.015 of the screen: 26 units of this window.
    pushmotion(10, 0);
    frame();
    EXPECT_EQ(w.drawnactions, GUI_PRESSED | GUI_DRAGGED);
    pushbutton(SDL_BUTTON_LEFT, false);
    frame();
    EXPECT_EQ(w.drawnactions, GUI_UP);
    frame();
    EXPECT_EQ(w.drawnactions, 0);
}

TEST_F(GuiWindows, PressOutsideSetsNothingAndItsReleaseCountsOnlyOverAWindow)
{
    testwindow w(400, 300);
    frame();
    guicursor[0] = guicursor[1] = 0.02f;
    frame();
    ASSERT_FALSE(guiwindowhovered(true, 0));
    pushbutton(SDL_BUTTON_LEFT, true);
    frame();
    EXPECT_EQ(w.drawnactions, 0);
    EXPECT_FALSE(guibuttonheld);
    pushbutton(SDL_BUTTON_LEFT, false);
    frame();
    EXPECT_EQ(w.drawnactions, 0);

    // Pressed outside, released over the window: the release counts.
    pushbutton(SDL_BUTTON_LEFT, true);
    guicursor[0] = guicursor[1] = 0.5f;
    frame();
    EXPECT_EQ(w.drawnactions, 0);
    pushbutton(SDL_BUTTON_LEFT, false);
    frame();
    EXPECT_EQ(w.drawnactions, GUI_UP);
}

TEST_F(GuiWindows, FadingInWindowIsHoveredOnlyWhenGrown)
{
    struct { int fadein, age; bool hovered; } cases[] = {
        { 1, 0, false }, { 1, 299, false }, { 1, 300, true }, { 0, 0, true },
    };
    for(const auto &c : cases)
    {
        testwindow w(400, 300);
        guifadein = c.fadein;
        w.starttime = elapsedmillis - c.age;
        frame();
        EXPECT_EQ(guiwindowhovered(true, 0), c.hovered) << c.fadein << " " << c.age;
    }
}

TEST_F(GuiWindows, ScreenWindowsWinOverWorldWindowsAndNearerOverFarther)
{
    // The camera looks along +y; two world windows stand on its view ray.
    physbody camera;
    camera.position = vec3(0, 0, 50);
    viewcamera = &camera;
    viewdir = vec3(0, 1, 0);
    testwindow far3d(400, 300, 0, vec3(0, 200, 40), 0.1f), near3d(400, 300, 0, vec3(0, 100, 40), 0.1f);
    frame();
    ASSERT_EQ(numguiwindows(false), 2);
    EXPECT_TRUE(guiwindowhovered(false, 0)); // the nearer one, sorted first
    EXPECT_FALSE(guiwindowhovered(false, 1));
    EXPECT_TRUE(guihittest());
    testwindow screen(400, 300);
    frame();
    EXPECT_TRUE(guiwindowhovered(true, 0));
    EXPECT_FALSE(guiwindowhovered(false, 0));
    viewcamera = nullptr;
}

TEST_F(GuiWindows, WorldWindowStraightAboveTheCameraIsNotHovered)
{
    physbody camera;
    camera.position = vec3(10, 10, 50);
    viewcamera = &camera;
    viewdir = vec3(0, 0, 1);
    testwindow above(400, 300, 0, vec3(10, 10, 90), 0.1f);
    frame();
    ASSERT_EQ(numguiwindows(false), 1);
    EXPECT_FALSE(guiwindowhovered(false, 0));
    EXPECT_FALSE(std::isnan(guihitpos[0]) || std::isnan(guihitpos[1]));
    viewcamera = nullptr;
}

TEST_F(GuiWindows, MotionMovesTheCursorOnlyWhileAScreenWindowTakesInput)
{
    testwindow w(400, 300);
    frame();
    pushmotion(100, 100);
    float x, y;
    guicursorpos(x, y);
    EXPECT_NEAR(x, 0.65f, 1e-6f);
    EXPECT_NEAR(y, 0.7f, 1e-6f);

    // A window that takes no input leaves the mouse to the camera.
    w.allowinput = false;
    frame();
    EXPECT_FALSE(guimovecursor(100, 100));
    EXPECT_NEAR(guicursor[0], 0.65f, 1e-6f);

    // Without screen windows the cursor is reported in the middle.
    w.flags = 0;
    frame();
    guicursorpos(x, y);
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(y, 0.5f);
}

TEST_F(GuiWindows, WheelUpOverTheBackmostWindowKeepsTheOrderAndPushesIt)
{
    physbody camera;
    camera.position = vec3(0, 0, 0);
    viewcamera = &camera;
    viewdir = vec3(0, 1, 0);
    // The small window is nearer; the cursor lies on the large one only.
    testwindow small(200, 192, GUI_ALWAYS2D, vec3(0, 10, 0)), large(1500, 700, GUI_ALWAYS2D, vec3(0, 20, 0));
    guicursor[0] = 0.1f;
    frame();
    ASSERT_TRUE(guiwindowhovered(true, 1));
    pushbutton(SDL_BUTTON_WHEELUP, true);
    pushbutton(SDL_BUTTON_WHEELUP, false);
    EXPECT_EQ(small.origin, vec3(0, 10, 0));
    EXPECT_EQ(large.origin, vec3(0, 21, 0));
    frame();
    EXPECT_TRUE(guiwindowhovered(true, 1));

    // Wheel down brings the back-most window to the front.
    pushbutton(SDL_BUTTON_WHEELDOWN, true);
    EXPECT_EQ(small.origin, vec3(0, 21, 0));
    EXPECT_EQ(large.origin, vec3(0, 10, 0));
    viewcamera = nullptr;
}

TEST_F(GuiWindows, SkinFramesTheContentAndTilesCoverItExactly)
{
    const float white[3] = { 1, 1, 1 };
    struct { float w, h; } sizes[] = { { 1000, 300 }, { 824, 192 }, { 100, 50 } };
    for(const auto &sz : sizes)
    {
        guirecording rec;
        guirecord = &rec;
        drawskinpatches(0, 8, -500, -300, sz.w, sz.h, 23, 56, true, 0.8f, white);
        guirecord = nullptr;
        float x1 = 1e9f, y1 = 1e9f, x2 = -1e9f, y2 = -1e9f, topw = 0, lefth = 0, centre = 0;
        for(const guidrawnquad &q : rec.quads)
        {
            x1 = std::min(x1, q.x);
            y1 = std::min(y1, q.y);
            x2 = std::max(x2, q.x + q.w);
            y2 = std::max(y2, q.y + q.h);
            if(q.y == -300 - 32) topw += q.w;      // the top edge's tiles
            if(q.x == -548) { if(q.y >= -300 && q.y < -300 + sz.h) lefth += q.h; } // the left edge's
            if(q.x >= -500 && q.y >= -300 && q.x + q.w <= -500 + sz.w && q.y + q.h <= -300 + sz.h) centre += q.w * q.h;
            EXPECT_NEAR(q.colour[3], 0.8f, 1e-6f);
        }
        EXPECT_EQ(x1, -500 - 48) << sz.w;
        EXPECT_EQ(x2, -500 + sz.w + 68) << sz.w;
        EXPECT_EQ(y1, -300 - 88) << sz.w;
        EXPECT_EQ(y2, -300 + sz.h + 52) << sz.w;
        EXPECT_EQ(topw, sz.w);
        EXPECT_EQ(lefth, sz.h);
        EXPECT_EQ(centre, sz.w * sz.h);
    }

    // The last tile of the top edge is cut, its texture in proportion.
    guirecording rec;
    guirecord = &rec;
    drawskinpatches(1, 1, 0, 0, 1000, 100, 23, 56, true, 1, white);
    guirecord = nullptr;
    ASSERT_EQ(rec.quads.length(), 2);
    EXPECT_EQ(rec.quads[0].w, 824);
    EXPECT_EQ(rec.quads[1].w, 176);
    EXPECT_FLOAT_EQ(rec.quads[0].tc[1][0], 229 / 256.0f);
    EXPECT_FLOAT_EQ(rec.quads[1].tc[0][0], 23 / 256.0f);
    EXPECT_FLOAT_EQ(rec.quads[1].tc[1][0], (23 + 206 * 176 / 824.0f) / 256.0f);
    EXPECT_FLOAT_EQ(rec.quads[1].tc[2][1], 56 / 128.0f);
}

TEST_F(GuiWindows, QuadRotationTurnsTheTextureCorners)
{
    struct { int rotation; float tl[2], tr[2]; } cases[] = {
        { 0, { 0, 0 }, { 1, 0 } }, { 1, { 1, 0 }, { 1, 1 } }, { 2, { 1, 1 }, { 0, 1 } }, { 3, { 0, 1 }, { 0, 0 } },
    };
    for(const auto &c : cases)
    {
        guirecording rec;
        guirecord = &rec;
        drawguiquad(0, 0, 10, 10, c.rotation);
        guirecord = nullptr;
        ASSERT_EQ(rec.quads.length(), 1);
        EXPECT_EQ(rec.quads[0].tc[0][0], c.tl[0]) << c.rotation;
        EXPECT_EQ(rec.quads[0].tc[0][1], c.tl[1]) << c.rotation;
        EXPECT_EQ(rec.quads[0].tc[1][0], c.tr[0]) << c.rotation;
        EXPECT_EQ(rec.quads[0].tc[1][1], c.tr[1]) << c.rotation;
    }
}

TEST_F(GuiWindows, SkinBoxFramesTheConsoleRectangle)
{
    // With a 64-unit line the box's content is half its pixels: 150 x 100;
    // the frame then spans 0..266 across and -36..204 down before scaling.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    guirecording rec;
    guirecord = &rec;
    drawskinbox(10, 20, 310, 220);
    guirecord = nullptr;
    float x1 = 1e9f, y1 = 1e9f, x2 = -1e9f, y2 = -1e9f;
    for(const guidrawnquad &q : rec.quads)
    {
        x1 = std::min(x1, q.x);
        y1 = std::min(y1, q.y);
        x2 = std::max(x2, q.x + q.w);
        y2 = std::max(y2, q.y + q.h);
        EXPECT_NEAR(q.colour[3], 0.6f, 1e-6f);
    }
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(x2, 150 + 116);
    EXPECT_EQ(y1, -36);
    EXPECT_EQ(y2, 100 + 104);
    // The matrix is put back.
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_EQ(m[12], 0);
    EXPECT_EQ(m[0], 1);
}

TEST_F(GuiWindows, GuiImagesAndIconsLoad)
{
    // The icons are JPEG files of our own writer; a name without a dot gets ".jpg".
    const char *icons[] = { "info", "action", "menu", "checkbox_on", "checkbox_off", "radio_on", "radio_off" };
    for(const char *name : icons)
    {
        gltexture *t = guiicon(name);
        ASSERT_TRUE(t) << name;
        EXPECT_NE(t, notexture) << name;
        EXPECT_EQ(t->xs, 64) << name;
        EXPECT_EQ(t->ys, 64) << name;
    }
    // Decoded, a radio button shows its amber dot on the dark ground.
    SDL_Surface *radio = IMG_Load("packages/icons/radio_on.jpg");
    ASSERT_TRUE(radio);
    SDL_Surface *rgb = SDL_ConvertSurface(radio, &rgbformat(), SDL_SWSURFACE);
    ASSERT_TRUE(rgb);
    auto at = [&](int x, int y) { const uchar *p = static_cast<const uchar *>(rgb->pixels) + y * rgb->pitch + x * 3; return vec3(p[0], p[1], p[2]); };
    vec3 dot = at(32, 32), ground = at(2, 2);
    EXPECT_NEAR(dot.x, 240, 12);
    EXPECT_NEAR(dot.y, 160, 12);
    EXPECT_NEAR(dot.z, 40, 12);
    EXPECT_NEAR(ground.x, 36, 12);
    EXPECT_NEAR(ground.z, 48, 12);
    SDL_FreeSurface(rgb);
    SDL_FreeSurface(radio);

    struct { gltexture *t; int w, h; } images[] = {
        { guiskintex(), 256, 128 }, { guioverlaytex(), 64, 64 }, { guislidertex(), 32, 128 },
    };
    for(const auto &i : images)
    {
        ASSERT_TRUE(i.t);
        EXPECT_NE(i.t, notexture);
        EXPECT_EQ(i.t->xs, i.w);
        EXPECT_EQ(i.t->ys, i.h);
    }
}
