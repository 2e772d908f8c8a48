// Fonts: the least the engine needs until the font code lands. Text is
// measured as if every character were one fixed-size cell, and nothing is drawn.
#include "engine/font.h"

#include <cstring>

enum { STANDINFONTW = 32, STANDINFONTH = 64 };

void textbounds(const char *text, float &width, float &height, int maxwidth)
{
    width = float(strlen(text) * STANDINFONTW);
    height = STANDINFONTH;
    if(maxwidth > 0 && width > maxwidth)
    {
        int lines = int((width + maxwidth - 1) / maxwidth);
        width = float(maxwidth);
        height = float(lines * STANDINFONTH);
    }
}

void drawstring(const char *text, int x, int y, int r, int g, int b, int a, int cursor, int maxwidth) {}
