// Fonts and text drawing as the rest of the engine sees them.
#pragma once

// Measures text in the current font, wrapping at maxwidth (-1: no wrapping).
void textbounds(const char *text, float &width, float &height, int maxwidth = -1);
// Draws text with colour codes at (x, y), top left; cursor -1 draws none.
void drawstring(const char *text, int x, int y, int r, int g, int b, int a = 255, int cursor = -1, int maxwidth = -1);
