// The text field widget: an editor laid out in a GUI window, focused by a
// click, its cursor and selection placed with the mouse, its edit ended by a
// commit or an abort.
#include "engine/gl/gl.h"
#include "engine/gui/guiimpl.h"
#include "engine/shader/shader.h"

#include <GL/gl.h>
#include <cmath>
#include <cstring>

// Runs in both passes of a window: the layout pass fixes the editor's limits and pixel size, the
// draw pass handles the mouse, the edit's end and the drawing. Both passes then place the same
// item, and a scroll slider when a multi-line text overflows. The result is null except in the
// draw pass that commits the edit. It points into the editor's own line, so the caller uses it
// before the frame's editor clean-up.
const char *editorfield(gui &g, const char *name, int colour, int length, int height, const char *initial, int mode,
                        int fieldtype)
{
    texteditor *e = openeditor(name, mode, false, initial);
    const int fh = fontheight(), fw = fh / 2;
    if(measuring)
    {
        bool edited = e == focusededitor() && fieldstate != FIELDIDLE;
        // A focus-bound field follows the owner's value until it is being edited; typed text is
        // not overwritten by initial.
        if(initial && e->mode == EDITORFOCUSED && !edited && (e->lines.empty() || strcmp(e->lines[0].str(), initial)))
            cleareditor(*e, initial);
        e->wrap = length < 0;
        e->maxcols = e->wrap ? -1 : length;
        e->maxrows = height <= 0 ? 1 : -1;
        e->widthpx = (length < 0 ? -length : length) * fw;
        // A wrapped field of one row is as tall as its wrapped text, so it grows while typing.
        if(e->wrap && e->maxrows == 1)
        {
            float w, h;
            textbounds(e->lines.empty() ? "" : e->lines[0].str(), w, h, e->widthpx);
            e->heightpx = int(ceilf(h));
        }
        else e->heightpx = max(height, 1) * fh;
    }
    const int h = e->heightpx, w = e->widthpx + fh / 2;
    // In a vertical list, a horizontal one is opened so that the slider stands beside the text.
    const bool nested = !horizontallist() && e->maxrows != 1;
    if(nested) g.beginlist();
    const char *result = nullptr;
    if(!measuring && tabshown())
    {
        e->shown = true;
        const int left = penx, top = peny;
        bool hit = itemhit(w, h) != 0;
        if(hit && (guiactions & GUI_DOWN))
        {
            if(fieldtype == FIELDKEYCAPTURE) cleareditor(*e, "");
            e = openeditor(name, mode, true);
            e->markcol = -1;
            e->markrow = e->cursorrow;
            fieldstate = fieldtype;
        }
        // Read after the click above, so a click starts the edit and places the cursor in the same
        // frame.
        bool editing = fieldstate != FIELDIDLE && e == focusededitor();
        if(hit && editing && (guiactions & GUI_PRESSED) && fieldtype == FIELDEDIT)
            clickeditor(*e, int(floorf(guihitpos[0] - (left + fh / 4))), int(floorf(guihitpos[1] - top)),
                        (guiactions & GUI_DRAGGED) != 0);
        if(editing && (fieldstate == FIELDCOMMIT || fieldstate == FIELDABORT || !hit))
        {
            // Leaving a field commits it, as Return does; Escape drops the edit.
            if(fieldstate != FIELDABORT) result = currentline(*e).str();
            e->inuse = e->mode != EDITORFOCUSED;
            fieldstate = FIELDIDLE;
        }
        else fieldlive = true;
        draweditor(*e, left + fh / 4, top, colour, hit && editing);
        guiplain(true);
        glDisable(GL_BLEND);
        if(editing) guicolour(1, 0, 0, 1);
        else guicolour(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f, 1);
        drawguiquad(float(left), float(top), float(w), float(h), -1, true);
        glEnable(GL_BLEND);
        guiplain(false);
    }
    placeitem(w, h);
    if(e->maxrows != 1)
    {
        int limit = scrolllimit(*e);
        if(limit > 0)
        {
            int top = e->toprow;
            // The bounds are swapped so that row 0 sits at the top of the upright slider.
            g.slider(e->toprow, limit, 0, colour, nullptr);
            if(e->toprow != top) e->cursorrow = e->toprow;
        }
    }
    if(nested) g.endlist();
    return result;
}
