// The text editors on screen: the GUI's key handler with the keys of a field
// being edited, placing the cursor with the mouse, scrolling and drawing.
#include "engine/gui/gui.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/script/script.h"
#include "engine/console/console.h"
#include "engine/shader/shader.h"

#include <GL/gl.h>
#include <SDL/SDL.h>
#include <climits>
#include <cmath>
#include <cstring>

// Turns key and mouse events into changes to a text field, and scrolls and draws that field.
// guikeypress, installed as the key hook, settles commit, abort and key capture through fieldstate
// and hands editing keys to editorkey, which changes the cursor and the lines. draweditor then
// moves toprow to follow the cursor and paints the selection and the lines, while clickeditor
// walks the same layout to map a mouse position to a row and column. startfieldframe and
// endfieldframe bracket a frame, and the edit lapses to idle unless fieldlive is set between them.
int fieldstate = FIELDIDLE;
bool fieldlive = false;
// The state as the frame began, kept so that endfieldframe can tell whether an edit started or
// ended during it.
static int framefieldstate = FIELDIDLE;

// Heights of lines are whole pixels: the measured height rounded up.
static int lineheight(const editorline &l, int maxwidth)
{
    float w, h;
    textbounds(l.str(), w, h, maxwidth);
    return int(ceilf(h));
}

// A negative width switches wrapping off in the text layout, so every function here must pass this
// value to agree on line heights.
static int wrapwidth(const texteditor &e) { return e.wrap ? e.widthpx : -1; }

bool guikeypress(int code, bool pressed, int cooked)
{
    texteditor *e = focusededitor();
    // Capture comes before the mouse and wheel handling, so buttons and wheel steps can be entered
    // by name too. Escape is the one key that can't be captured: it commits here, whereas in an
    // ordinary edit it aborts.
    if(fieldstate == FIELDKEYCAPTURE)
    {
        // Every event is captured, releases and unnamed keys included.
        if(code == SDLK_ESCAPE)
        {
            if(pressed) fieldstate = FIELDCOMMIT;
            return true;
        }
        // A captured release of the left button still ends its hold, or the
        // windows would see it held until the next click.
        if(code == -1 && !pressed) guibuttonheld = false;
        const char *name = keyname(code);
        if(e && name && pressed)
        {
            // Names are separated by a space, which is left out when the field is still one empty
            // line.
            if(e->lines.length() > 1 || e->lines.empty() || e->lines[0].length) insertchar(*e, ' ');
            for(const char *c = name; *c; c++) insertchar(*e, uchar(*c));
        }
        return true;
    }
    // Buttons first do the windows' bookkeeping; those over a window end here.
    if((code == -1 || code == -3) && guimousebutton(code, pressed)) return true;
    // Without an edit the wheel moves and restacks the windows.
    if(fieldstate == FIELDIDLE || !e) return guiwheel(code, pressed);
    switch(code)
    {
        case SDLK_RETURN:
        case SDLK_TAB:
            // With a typed character and room for several rows, Return and Tab go on to editorkey
            // as text.
            if(cooked && e->maxrows != 1) break;
            // A single-row field, or no typed character: commit.
            [[fallthrough]];
        case SDLK_KP_ENTER:
            if(pressed) fieldstate = FIELDCOMMIT;
            return true;
        case SDLK_ESCAPE:
            if(pressed) fieldstate = FIELDABORT;
            return true;
        case SDLK_BACKSPACE: case SDLK_DELETE: case SDLK_UP: case SDLK_DOWN: case SDLK_RIGHT: case SDLK_LEFT:
        case SDLK_HOME: case SDLK_END: case SDLK_PAGEUP: case SDLK_PAGEDOWN: case SDLK_RSHIFT: case SDLK_LSHIFT:
        case -4: case -5:
            break;
        default:
            // Keys that type nothing keep their bindings while a field is edited.
            if(!cooked || code < 32) return false;
            break;
    }
    // Releases change nothing but are still consumed, so a key handled here doesn't release into a
    // binding that never saw its press.
    if(pressed) editorkey(*e, code, cooked);
    return true;
}

// Up and Down in a wrapping editor move between the rows of one line first.
static void wrappedupdown(texteditor &e, bool up)
{
    const int fh = fontheight(), w = e.widthpx;
    editorline &l = currentline(e);
    float fx, fy;
    if(up)
    {
        textcursorpos(l.str(), e.cursorcol + 1, fx, fy, w);
        int x = int(fx), y = int(fy);
        // y is the top of the cursor's row within the line, so 0 means the first row and the move
        // leaves the line.
        if(y > 0) e.cursorcol = textindexat(l.str(), float(x), float(y - fh), w);
        else e.cursorrow--;
        return;
    }
    textcursorpos(l.str(), e.cursorcol, fx, fy, w);
    int x = int(fx), y = int(fy), h = lineheight(l, w);
    if(y + fh < h) e.cursorcol = textindexat(l.str(), float(x), float(y + fh), w);
    else e.cursorrow++;
}

void editorkey(texteditor &e, int code, int cooked)
{
    // A page is the number of whole font heights that fit, so 200 pixels at height 64 give 3 rows.
    // The test avoids dividing by a zero height.
    const int fh = fontheight(), page = fh > 0 ? e.heightpx / fh : 0;
    switch(code)
    {
        case SDLK_RIGHT: e.cursorcol++; break;
        case SDLK_LEFT: e.cursorcol--; break;
        case SDLK_HOME: e.cursorcol = e.cursorrow = 0; break;
        // Moves are stored without a range check in this switch: End sets both values to INT_MAX,
        // and Left at column 0 gives -1.
        case SDLK_END: e.cursorcol = e.cursorrow = INT_MAX; break;
        case SDLK_PAGEUP: e.cursorrow -= page; break;
        case SDLK_PAGEDOWN: e.cursorrow += page; break;
        case -4: e.cursorrow--; break;
        case -5: e.cursorrow++; break;
        case SDLK_UP:
            if(e.wrap) wrappedupdown(e, true);
            else e.cursorrow--;
            break;
        case SDLK_DOWN:
            if(e.wrap) wrappedupdown(e, false);
            else e.cursorrow++;
            break;
        case SDLK_RSHIFT: case SDLK_LSHIFT: break;
        case SDLK_BACKSPACE:
        {
            // With a selection, Backspace and Delete remove just that and stop.
            if(deleteselection(e)) break;
            editorline &l = currentline(e);
            if(e.cursorcol > 0) l.erase(--e.cursorcol, 1);
            else if(e.cursorrow > 0)
            {
                editorline &prev = e.lines[e.cursorrow - 1];
                // Joining at column 0: the old length of the previous line is taken before the
                // append, so the cursor lands on the seam. "ab" and "cd" become "abcd" with the
                // cursor at column 2. The append must precede the removal, because l refers to the
                // line being taken out.
                e.cursorcol = prev.length;
                prev.append(l.str());
                e.lines.remove(e.cursorrow).release();
                e.cursorrow--;
            }
            break;
        }
        case SDLK_DELETE:
        {
            if(deleteselection(e)) break;
            editorline &l = currentline(e);
            if(e.cursorcol < l.length) l.erase(e.cursorcol, 1);
            else if(e.cursorrow + 1 < e.lines.length())
            {
                // The cursor stays put while the next line is pulled up behind it, again appended
                // before it is removed.
                l.append(e.lines[e.cursorrow + 1].str());
                e.lines.remove(e.cursorrow + 1).release();
            }
            break;
        }
        case SDLK_RETURN: insertchar(e, '\n'); break;
        default: insertchar(e, cooked); break;
    }
}

// x and y are relative to the editor's top left. A plain click sets the cursor, a drag sets the
// mark, and a position below the last fully visible line changes neither.
void clickeditor(texteditor &e, int x, int y, bool drag)
{
    const int maxwidth = wrapwidth(e);
    int h = 0;
    for(int row = e.toprow < 0 ? 0 : e.toprow; row < e.lines.length(); row++)
    {
        const char *text = e.lines[row].str();
        int height = lineheight(e.lines[row], maxwidth);
        if(h + height > e.heightpx) break;
        if(y >= h && y <= h + height)
        {
            int col = textindexat(text, float(x), float(y - h), maxwidth);
            if(drag) { e.markcol = col; e.markrow = row; }
            else { e.cursorcol = col; e.cursorrow = row; }
            return;
        }
        h += height;
    }
}

// Finds the smallest top row from which the last line is still visible, by fitting lines from the
// end backwards. Five lines of 64 in 200 pixels leave 136, 72 and then 8, so the result is row 2.
// No lines give 0.
int scrolllimit(texteditor &e)
{
    const int maxwidth = wrapwidth(e);
    int n = e.lines.length(), budget = e.heightpx;
    while(n > 0 && budget > 0)
    {
        int height = lineheight(e.lines[n - 1], maxwidth);
        if(height > budget) break;
        budget -= height;
        n--;
    }
    return n;
}

// Untextured quads or strips in one colour, given as x, y pairs.
static void drawplain(GLenum primitive, const float *v, int n, int r, int g, int b)
{
    if(notextureshader) useshader(notextureshader);
    glDisable(GL_TEXTURE_2D);
    glColor3ub(uchar(r), uchar(g), uchar(b));
    resetvertexbuilder();
    defvertexattrib(VATTRIB_POSITION, 2, GL_FLOAT);
    beginvertices(primitive);
    vertexbuilder.data.put(reinterpret_cast<const uchar *>(v), int(n * 2 * sizeof(float)));
    drawvertices();
    disablevertexattribs();
    // Texturing and the default shader are put back because draweditor goes on to draw text, and
    // drawstring sets up neither of them.
    glEnable(GL_TEXTURE_2D);
    if(defaultshader) useshader(defaultshader);
}

// Advances v past the eight floats written, so calls can be chained and the caller can get the
// vertex count from the pointer difference.
static void quad(float *&v, float x1, float y1, float x2, float y2)
{
    const float q[8] = { x1, y1, x2, y1, x2, y2, x1, y2 };
    memcpy(v, q, sizeof(q));
    v += 8;
}

void draweditor(texteditor &e, int x, int y, int colour, bool showcursor)
{
    const int fh = fontheight(), maxwidth = wrapwidth(e);
    editorregion r = region(e);

    // Scroll the cursor into view.
    if(e.cursorrow < e.toprow) e.toprow = e.cursorrow;
    else
    {
        if(e.toprow < 0) e.toprow = 0;
        int sum = 0;
        // Adds up heights from the cursor's row upwards until they exceed the editor. With rows of
        // 64 in 200 pixels and the cursor on row 5, rows 5, 4 and 3 fit and row 2 doesn't, so
        // toprow becomes 3.
        for(int row = e.cursorrow; row >= e.toprow; row--)
        {
            sum += lineheight(e.lines[row], maxwidth);
            if(sum > e.heightpx) { e.toprow = row + 1; break; }
        }
    }

    if(r.selected)
    {
        float fx, fy;
        textcursorpos(e.lines[r.startrow].str(), r.startcol, fx, fy, maxwidth);
        int psx = int(fx), psy = int(fy);
        textcursorpos(e.lines[r.endrow].str(), r.endcol, fx, fy, maxwidth);
        int pex = int(fx), pey = int(fy);
        int h = 0, firsthidden = e.lines.length();
        // psy and pey start as offsets within their own lines; this adds the heights of the
        // visible lines above them. firsthidden keeps the line count unless a line fails to fit
        // before the selection ends.
        for(int row = e.toprow; row < e.lines.length(); row++)
        {
            int height = lineheight(e.lines[row], maxwidth);
            if(h + height > e.heightpx) { firsthidden = row; break; }
            if(row == r.startrow) psy += h;
            if(row == r.endrow) { pey += h; break; }
            h += height;
        }
        if(r.endrow >= e.toprow && r.startrow < firsthidden)
        {
            // Ends that are scrolled out are clamped: a start above the view moves to the top left
            // corner, an end below it to the right edge of the bottom.
            if(r.startrow < e.toprow) psx = psy = 0;
            if(r.endrow >= firsthidden) { pey = e.heightpx - fh; pex = e.widthpx; }
            float v[24], *p = v;
            if(psy == pey) quad(p, psx, psy, pex, psy + fh);
            else
            {
                // Across rows there are up to three quads, which is what v has room for: the first
                // row to the right edge, a full-width block if rows lie between, and the last row
                // from the left edge.
                quad(p, psx, psy, e.widthpx, psy + fh);
                if(pey - psy > fh) quad(p, 0, psy + fh, e.widthpx, pey);
                quad(p, 0, pey, pex, pey + fh);
            }
            // Moves the quads from editor coordinates to the screen.
            for(float *q = v; q < p; q += 2) { q[0] += x; q[1] += y; }
            drawplain(GL_QUADS, v, int(p - v) / 2, 160, 128, 128);
        }
    }

    int h = 0;
    for(int row = e.toprow; row < e.lines.length(); row++)
    {
        const editorline &l = e.lines[row];
        int height = lineheight(l, maxwidth);
        // Lines are drawn whole or not at all. clickeditor stops by the same test, so what can be
        // clicked is what is drawn.
        if(h + height > e.heightpx) break;
        drawstring(l.str(), x, y + h, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF, 255,
                   showcursor && row == e.cursorrow ? e.cursorcol : -1, maxwidth);
        if(e.wrap && height > fh)
        {
            // A bar beside the continuation rows of a wrapped line.
            const float v[8] = { float(x), float(y + h + fh), float(x), float(y + h + height),
                                 float(x - fh / 4), float(y + h + fh), float(x - fh / 4), float(y + h + height) };
            drawplain(GL_TRIANGLE_STRIP, v, 4, 128, 160, 128);
        }
        h += height;
    }
}

void startfieldframe()
{
    framefieldstate = fieldstate;
    fieldlive = false;
}

void endfieldframe()
{
    if(!fieldlive) fieldstate = FIELDIDLE;
    bool idle = fieldstate == FIELDIDLE, wasidle = framefieldstate == FIELDIDLE;
    // Key repeat is touched only when the frame crossed between idle and editing, not on changes
    // such as editing to commit.
    if(idle == wasidle) return;
    // Key repeat while a field is edited; afterwards it follows edit mode
    // again. Character translation stays on from startup.
    setkeyrepeat(!idle || editing);
}

// The key dispatch offers every key to the GUI first.
static bool hookguikeys()
{
    guikeyhook = guikeypress;
    return true;
}
// Exists for its initialiser, which installs the hook during static initialisation.
[[maybe_unused]] static bool guikeyshooked = hookguikeys();
