// The console on screen: its three areas (normal, full and mini console)
// and the open command line, drawn in the GUI's font.
#include "engine/gui/gui.h"
#include "engine/console/console.h"
#include "engine/platform/platform.h"
#include "engine/gamehooks/gamehooks.h"

#include <cmath>
#include <cstring>

// Draws one console area: the lines at and after offset that pass the mask,
// as many as fit in height (wrapped at width), oldest at the top. direction
// > 0 grows down from margin; otherwise up from y, newest lowest. Returns the
// height reached plus the margin.
static int drawconsolelines(int offset, int fade, int width, int height, int margin, int mask, int y, int direction)
{
    int n = numconsolelines(), first = offset < n ? offset : n;
    if(fade)
    {
        if(!offset)
        {
            // Only lines younger than fade seconds; the newest come first.
            int now = elapsedmillis, young = 0;
            for(int i = 0; i < n; i++) if(now - getconsoleline(i).time < fade * 1000) young = i + 1;
            n = young;
        }
        else first--; // fading does not apply while scrolled
    }
    int total = 0;
    for(int i = 0; i < n; i++)
    {
        int index = first + i;
        if(index >= n) index = --first;
        if(!(getconsoleline(index).type & mask)) continue;
        float w, h;
        textbounds(getconsoleline(index).text, w, h, width);
        total += int(ceilf(h));
        if(total > height)
        {
            n = i;
            if(first == index) first++;
            break;
        }
    }
    if(direction > 0) y = margin;
    for(int i = 0; i < n; i++)
    {
        int index = direction > 0 ? first + (n - 1 - i) : first + i;
        if(index < 0 || index >= numconsolelines() || !(getconsoleline(index).type & mask)) continue;
        float w, h;
        textbounds(getconsoleline(index).text, w, h, width);
        int lineh = int(ceilf(h));
        if(direction <= 0) y -= lineh;
        drawstring(getconsoleline(index).text, margin, y, 255, 255, 255, 255, -1, width);
        if(direction > 0) y += lineh;
    }
    return y + margin;
}

int drawconsole(int w, int h, int abovehud)
{
    const int f = fontheight();
    if(fullconsole)
    {
        int height = ((h * fullconsize / 100) / f) * f, limit = h - 2 * f;
        if(height > limit) height = limit;
        int width = w - 2 * f;
        drawskinbox(0, 0, width + 2 * f, height + 2 * f);
        drawconsolelines(consolescroll(), 0, width, height, f, fullconfilter, 0, 1);
        return height + 2 * f;
    }
    int margin = f / 4 + f / 3;
    int height = f * consize, limit = h - 2 * margin;
    if(height > limit) height = limit;
    int fullwidth = w - 2 * margin;
    int width = fullwidth - modeconsoleclip(w, h);
    int y = drawconsolelines(consolescroll(), confade, width, height, margin, confilter, 0, 1);
    if(miniconsize && miniconwidth)
    {
        int miniheight = f * miniconsize, room = abovehud - y;
        drawconsolelines(miniconsolescroll(), miniconfade, fullwidth * miniconwidth / 100, miniheight < room ? miniheight : room,
                         margin, miniconfilter, abovehud, -1);
    }
    return y;
}

int drawcommandline(int x, int y, int maxwidth)
{
    if(!commandlineopen()) return 0;
    const char *prompt = commandlineprompt();
    int at = commandlinecursor();
    deftextbuf(shown, "%s %s", prompt ? prompt : ">", commandlinetext());
    int cursor = at >= 0 ? (prompt ? int(strlen(prompt)) : 1) + at + 1 : int(strlen(shown));
    float width = 0, height = 0;
    textbounds(shown, width, height, maxwidth);
    int h = int(ceilf(height));
    drawstring(shown, x, y - h, 255, 255, 255, 255, cursor, maxwidth);
    return h;
}
