// Fonts and text drawing as the rest of the engine sees them.
#pragma once

// Makes the font of that name current; false when there is none.
bool selectfont(const char *name);
// Reloads every font's texture after a GL reset.
void reloadfonts();
// Line height of the current font: the unit of screen-text layout.
int fontheight();
// Width in pixels of text in the current font.
float textwidth(const char *text);
// Measures text in the current font, wrapping at maxwidth (-1: no wrapping).
void textbounds(const char *text, float &width, float &height, int maxwidth = -1);
// Draws text with colour codes at (x, y), top left; cursor -1 draws none.
void drawstring(const char *text, int x, int y, int r, int g, int b, int a = 255, int cursor = -1, int maxwidth = -1);
