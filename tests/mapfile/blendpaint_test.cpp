// Blend brushes: the list and its commands, reorienting, and painting with
// the paint key held on an injected clock.
#include "maptest.h"
#include "engine/map/map.h"
#include "engine/editor/editor.h"
#include "engine/platform/platform.h"
#include "engine/view/view.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// A grey image of w x h in the home folder, pixel (x, y) = value(x, y).
template<class F> static void greyimage(const char *name, int w, int h, F value)
{
    maphome();
    imagedata img(w, h, 3);
    for(int y = 0; y < h; y++)
        for(int x = 0; x < w; x++)
        {
            uchar *p = img.data + y * img.pitch + x * 3;
            p[0] = p[1] = p[2] = uchar(value(x, y));
        }
    ASSERT_TRUE(writepng(name, img));
}

static std::string brushnames()
{
    std::string out;
    for(int i = 0; i < blendbrushcount(); i++)
    {
        char *name = evalstring(("getblendbrushname " + std::to_string(i)).c_str());
        out += std::string(i ? " " : "") + name;
        free(name);
    }
    return out;
}

static bool consolesays(const char *text)
{
    for(int i = 0; i < numconsolelines(); i++) if(strstr(getconsoleline(i).text, text)) return true;
    return false;
}

static std::vector<int> brushpixels()
{
    int w = 0, h = 0;
    const uchar *p = blendbrushpixels(currentblendbrush(), w, h);
    std::vector<int> v{ w, h };
    if(p) v.insert(v.end(), p, p + w * h);
    return v;
}

TEST(BlendBrush, ListCommands)
{
    greyimage("bb_a.png", 4, 4, [](int, int) { return 10; });
    greyimage("bb_b.png", 2, 3, [](int x, int y) { return x + 2 * y; });
    evalint("clearblendbrushes");
    EXPECT_EQ(evalint("curblendbrush"), -1);
    evalint("nextblendbrush 1");
    EXPECT_EQ(evalint("curblendbrush"), -1);
    evalint("addblendbrush a bb_a.png; addblendbrush b bb_b.png; addblendbrush c bb_a.png");
    EXPECT_EQ(brushnames(), "a b c");
    EXPECT_EQ(evalint("curblendbrush"), 0);
    // A name added again replaces the old brush, at the end.
    evalint("addblendbrush a bb_b.png");
    EXPECT_EQ(brushnames(), "b c a");
    EXPECT_EQ(brushpixels(), (std::vector<int>{ 2, 3, 0, 1, 2, 3, 4, 5 }));
    // Wrapping both ways.
    struct { int dir, expect; } steps[] = { { -1, 2 }, { -1, 1 }, { 1, 2 }, { 1, 0 }, { 5, 1 }, { -7, 0 } };
    for(auto &s : steps)
    {
        evalint(("nextblendbrush " + std::to_string(s.dir)).c_str());
        EXPECT_EQ(evalint("curblendbrush"), s.expect) << s.dir;
    }
    evalint("setblendbrush c");
    EXPECT_EQ(evalint("curblendbrush"), 1);
    evalint("setblendbrush nosuch");
    EXPECT_EQ(evalint("curblendbrush"), 1);
    char *name = evalstring("getblendbrushname 3");
    EXPECT_STREQ(name, "");
    free(name);
    // Deleting the current last brush clamps the index.
    evalint("setblendbrush a; delblendbrush a");
    EXPECT_EQ(brushnames(), "b c");
    EXPECT_EQ(evalint("curblendbrush"), 1);

    // Refused images: the brush of that name is gone all the same.
    greyimage("bb_wide.png", 4097, 1, [](int, int) { return 0; });
    clearconsole();
    evalint("addblendbrush c bb_wide.png");
    EXPECT_TRUE(consolesays("blend brush image size exceeded 4096x4096 pixels: bb_wide.png"));
    evalint("addblendbrush b bb_missing.png");
    EXPECT_TRUE(consolesays("could not load blend brush image bb_missing.png"));
    EXPECT_EQ(blendbrushcount(), 0);
    EXPECT_EQ(evalint("curblendbrush"), -1);
}

TEST(BlendBrush, Reorienting)
{
    // 3 x 2: row 0 = 0 1 2, row 1 = 3 4 5.
    greyimage("bb_r.png", 3, 2, [](int x, int y) { return x + 3 * y; });
    int oldediting = editing;
    editing = 1;
    evalint("clearblendbrushes; addblendbrush r bb_r.png; blendpaintmode 1");
    const std::vector<int> start{ 3, 2, 0, 1, 2, 3, 4, 5 };
    struct { const char *rotations; std::vector<int> expect; } cases[] = {
        { "1", { 2, 3, 3, 0, 4, 1, 5, 2 } },
        { "1 3", start },
        { "-1 1", start },
        { "2", { 3, 2, 5, 4, 3, 2, 1, 0 } },
        { "2 2", start },
        { "4", { 3, 2, 2, 1, 0, 5, 4, 3 } },
        { "5", { 3, 2, 3, 4, 5, 0, 1, 2 } },
        { "9 9", start },
    };
    for(auto &c : cases)
    {
        evalint("clearblendbrushes; addblendbrush r bb_r.png");
        std::string list = c.rotations;
        for(size_t pos = 0; pos < list.size();)
        {
            size_t end = list.find(' ', pos);
            if(end == std::string::npos) end = list.size();
            evalint(("rotateblendbrush " + list.substr(pos, end - pos)).c_str());
            pos = end + 1;
        }
        EXPECT_EQ(brushpixels(), c.expect) << c.rotations;
    }
    // Outside blend paint mode nothing turns.
    evalint("blendpaintmode 0; rotateblendbrush 2");
    EXPECT_EQ(brushpixels(), start);
    editing = oldediting;
}

TEST(BlendBrush, PaintingWhileTheKeyIsHeld)
{
    ASSERT_TRUE(blankmap(12, true, nullptr, false));
    greyimage("bb_p.png", 16, 16, [](int, int) { return 0; });
    int oldediting = editing, oldclock = elapsedmillis;
    editing = 1;
    evalint("clearblendbrushes; addblendbrush p bb_p.png");
    cursorworldpos = vec3(100, 100, 0);

    // Off: refused with a message, and nothing repeats.
    evalint("blendpaintmode 0");
    clearconsole();
    elapsedmillis = 1000;
    paintblendmap(true);
    EXPECT_TRUE(consolesays("operation only allowed in blend paint mode"));
    for(elapsedmillis = 1000; elapsedmillis <= 2000; elapsedmillis += 10) repeatblendpaint();
    paintblendmap(false);
    EXPECT_FALSE(hasblendmap());

    // Held for 600 ms with frames every 10 ms; and with late frames the
    // repeats keep to their 30 ms grid, one a frame.
    evalint("blendpaintmode 1");
    struct { std::vector<int> frames, expect; } clocks[] = {
        { {}, { 0, 500, 530, 560, 590 } },
        { { 499, 500, 537, 561, 562, 640 }, { 0, 500, 537, 561, 640 } },
    };
    for(int t = 10; t <= 600; t += 10) clocks[0].frames.push_back(t);
    for(auto &c : clocks)
    {
        std::vector<int> painted;
        elapsedmillis = 1000;
        paintblendmap(true);
        if(hasblendmap()) painted.push_back(0);
        emptyblendmap();
        for(int t : c.frames)
        {
            elapsedmillis = 1000 + t;
            paintblendmap(true); // a repeated press while held paints nothing
            repeatblendpaint();
            if(hasblendmap()) painted.push_back(t);
            emptyblendmap();
        }
        paintblendmap(false);
        EXPECT_EQ(painted, c.expect);
    }
    elapsedmillis = 1700;
    repeatblendpaint();
    EXPECT_FALSE(hasblendmap());

    // Centred on the aimed point, clipped at the world's edge.
    cursorworldpos = vec3(-30, 100, 0);
    paintblendmap(true);
    paintblendmap(false);
    EXPECT_EQ(blendtexel(7, 50), 0);
    EXPECT_EQ(blendtexel(8, 50), 255);
    EXPECT_EQ(blendtexel(0, 41), 255);
    EXPECT_EQ(blendtexel(0, 42), 0);

    // Switching paint mode off ends the hold.
    emptyblendmap();
    elapsedmillis = 3000;
    paintblendmap(true);
    evalint("blendpaintmode 0; blendpaintmode 1");
    emptyblendmap();
    elapsedmillis = 4000;
    repeatblendpaint();
    EXPECT_FALSE(hasblendmap());

    evalint("blendpaintmode 0; clearblendbrushes");
    emptyblendmap();
    elapsedmillis = oldclock;
    editing = oldediting;
}

// The brush configuration the program runs at start-up loads every brush
// it names without a complaint.
TEST(BlendBrush, TheBrushConfigurationLoads)
{
    maphome();
    ASSERT_TRUE(addsearchdir(QM_SOURCE_DIR));
    clearconsole();
    evalint("exec \"" QM_SOURCE_DIR "/data/brush.cfg\"");
    for(int i = 0; i < numconsolelines(); i++) ADD_FAILURE() << getconsoleline(i).text;
    EXPECT_EQ(blendbrushcount(), 9);
    char *name = evalstring("getblendbrushname 8");
    EXPECT_STREQ(name, "square 64");
    free(name);
    int w = 0, h = 0;
    const uchar *soft = blendbrushpixels(0, w, h);
    ASSERT_NE(soft, nullptr);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(soft[0], 255);             // outside the circle: unchanged
    EXPECT_LT(soft[8 * 16 + 8], 10);     // the centre paints fully
    char *shapes = evalstring("result $heightbrushes");
    EXPECT_STREQ(shapes, "round1 round2 round3 round4 square1 square2 square3 smooth2 smooth4");
    free(shapes);
    evalint("clearblendbrushes");
    clearsearchdirs();
    ASSERT_TRUE(setuserdir(maphome().c_str()));
}
