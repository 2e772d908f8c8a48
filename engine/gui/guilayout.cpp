// The layout of a GUI window: nested lists with springs and columns, tabs,
// and the basic widgets. Owners fill a window twice with the same calls: the
// layout pass measures into list records, the draw pass revisits them.
#include "engine/gui/guiimpl.h"
#include "engine/shader/shader.h"

#include <GL/gl.h>
#include <cmath>

// Turns the owner's sequence of calls into positions, in two passes over the same calls. While
// measuring, each list adds up its items' sizes and leaves them in its record; columnpass then
// widens the records whose columns must line up. The draw pass walks the records in the same
// order, moving a pen through them and testing the cursor against the item at the pen. The current
// list, its size, the pen and the tab counters are globals, so one window is filled at a time.
// Widgets hit-test and draw before placeitem moves the pen on.
growarray<layoutlist> layoutlists;
// listw and listh grow with the items while measuring; in the draw pass they hold the finished
// extent of the current list, stretched by springs.
int curlist = -1, listdepth = -1, listw = 0, listh = 0, penx = 0, peny = 0;
int *tabselection = nullptr;
int tabcount = 0, tabcolour = 0xFFFFFF, tabrowwidth = 0, tallesttab = 0;
bool autotabon = true, axishitson = false;

// The pen, autotabon and axishitson keep their values here, and the list records stay.
void resetlayout(int *selection)
{
    curlist = -1;
    listdepth = -1;
    listw = listh = 0;
    tabcount = tabrowwidth = tallesttab = 0;
    tabselection = selection;
    tabcolour = 0xFFFFFF;
}

// Sizes add up along the list and take the maximum across it: items of 100 x 64 and 150 x 64 make
// 150 x 128 in a vertical list, 250 x 64 in a horizontal one. The draw pass moves the pen alone,
// leaving the list's extent as it is.
void placeitem(int w, int h)
{
    if(measuring)
    {
        if(horizontallist()) { listw += w; listh = max(listh, h); }
        else { listw = max(listw, w); listh += h; }
    }
    else if(horizontallist()) penx += w;
    else peny += h;
}

int itemhit(int w, int h)
{
    if(measuring || !currentwindow || hoveredwindow != currentwindow || !tabshown()) return 0;
    const float x = guihitpos[0], y = guihitpos[1];
    // An item reaches across its whole list, so a short label in a vertical list reacts over the
    // full list width.
    int iw = horizontallist() ? w : listw, ih = horizontallist() ? listh : h;
    bool inx = x >= penx && x < penx + iw, iny = y >= peny && y < peny + ih;
    // With axishits on, the position along the list is enough. The rollover bit makes a hit
    // nonzero even when no button is involved.
    if(axishitson ? (horizontallist() ? inx : iny) : inx && iny) return guiactions | GUI_ROLLOVER;
    return 0;
}

void autotab()
{
    if(!tabselection) return;
    // Content before the first tab means a window without tabs, so the selection is dropped and
    // the items count as shown.
    if(measuring && !tabcount) { tabselection = nullptr; return; }
    // Drawing starts a tab at y = -listh, so peny + listh is the height used so far, the same
    // figure as in layout. With listh 640 and two rows of 64 drawn, peny is -512 and 128 are used.
    // Both passes therefore break at the same item.
    int used = measuring ? listh : peny + listh;
    if(autotabon && listdepth == 0 && used > guiautotab * guilineheight()) currentwindow->tab(nullptr, tabcolour);
}

static inline int colourbyte(int colour, int shift) { return (colour >> shift) & 0xFF; }
static inline void lightcolour(float alpha = 1) { guicolour(windowlight[0], windowlight[1], windowlight[2], alpha); }

// --- Lists -------------------------------------------------------------------------------

void gui::beginlist()
{
    // The depth is not raised yet, so this is the orientation of the list being opened; the root,
    // at depth 0, is vertical.
    const bool horizontal = (listdepth + 1) & 1;
    if(measuring)
    {
        // Saves the parent's running size before the child starts from zero; endlist adds the
        // child to it.
        if(layoutlists.inrange(curlist)) { layoutlists[curlist].w = listw; layoutlists[curlist].h = listh; }
        layoutlists.add({ curlist, 0, 0, 0, 0, -1 });
        curlist = layoutlists.length() - 1;
        listw = listh = 0;
    }
    else
    {
        // Records are matched by order alone, so an owner has to open the same lists in both
        // passes. An index past the array gets a new empty record.
        int index = nextlist++;
        if(!layoutlists.inrange(index))
        {
            layoutlists.add({ curlist, 0, 0, 0, 0, -1 });
            index = layoutlists.length() - 1;
        }
        curlist = index;
        layoutlist &l = layoutlists[index];
        l.springpos = 0;
        // A list with springs stretches along itself to its parent's extent.
        if(!l.springs) { listw = l.w; listh = l.h; }
        else if(horizontal) listh = l.h;
        else listw = l.w;
    }
    listdepth++;
}

// Closes the current list and counts it as one item of its parent. A call with no list open does
// nothing.
void gui::endlist()
{
    if(!layoutlists.inrange(curlist)) return;
    const bool horizontal = horizontallist();
    layoutlist &closed = layoutlists[curlist];
    if(measuring)
    {
        closed.w = listw;
        closed.h = listh;
        // A column lines up sizes across the list: the widths of vertical lists, the heights of
        // horizontal ones.
        if(closed.column >= 0) columnsizes[closed.column] = max(columnsizes[closed.column], horizontal ? listh : listw);
    }
    const int cw = listw, ch = listh;
    curlist = closed.parent;
    listdepth--;
    // After the root closes, listw and listh keep the whole window's size, which columnpass goes
    // on to adjust.
    if(curlist < 0) return;
    if(!measuring)
    {
        // Takes the pen back to the start of the closed list along its direction; the step past it
        // in the parent follows below. This relies on the items and springs having filled the
        // whole extent.
        if(horizontal) penx -= cw;
        else peny -= ch;
    }
    const layoutlist &parent = layoutlists[curlist];
    listw = parent.w;
    listh = parent.h;
    if(measuring)
    {
        if(horizontal) { listw = max(parent.w, cw); listh = parent.h + ch; }
        else { listw = parent.w + cw; listh = max(parent.h, ch); }
        return;
    }
    // The parent's record holds its size without the springs, so its stretched extent is read
    // again from the grandparent, as beginlist did.
    if(parent.springs && layoutlists.inrange(parent.parent))
    {
        if(!horizontal) listw = layoutlists[parent.parent].w;
        else listh = layoutlists[parent.parent].h;
    }
    if(horizontal) peny += ch;
    else penx += cw;
}

void gui::spring(int weight)
{
    if(!layoutlists.inrange(curlist)) return;
    layoutlist &l = layoutlists[curlist];
    if(measuring)
    {
        // The root has no parent to stretch to, so springs directly in it have no effect.
        if(l.parent >= 0) l.springs += weight;
        return;
    }
    // springpos counts the weight already spent. With no springs recorded, next is not above done
    // and the method returns before dividing by total. For 100 spare pixels and three springs of
    // weight 1, the moves are 33, 33 and 34, which lets endlist bring the pen back exactly.
    int total = l.springs, done = l.springpos, next = min(done + weight, total);
    if(next <= done) return;
    int extra = horizontallist() ? listw - l.w : listh - l.h;
    // Each share is divided on its own so that the shares sum to the extra space.
    int move = next * extra / total - done * extra / total;
    if(horizontallist()) penx += move;
    else peny += move;
    l.springpos = next;
}

// Marks the current list as a cell of a column. The range matches the 16 entries of columnsizes;
// other indices are ignored.
void gui::column(int index)
{
    if(measuring && layoutlists.inrange(curlist) && index >= 0 && index <= 15) layoutlists[curlist].column = index;
}

// The orientation of a record: lists alternate with their depth, the root vertical.
static bool horizontalrecord(int index)
{
    bool horizontal = false;
    for(int p = layoutlists[index].parent; p >= 0; p = layoutlists[p].parent) horizontal = !horizontal;
    return horizontal;
}

// Needs the window's root closed and its records still last in layoutlists, since the loop runs to
// the end of the array.
void gui::columnpass()
{
    layoutlist &root = layoutlists[firstlist];
    if(root.column >= 0) columnsizes[root.column] = max(columnsizes[root.column], listw);
    for(int i = firstlist; i < layoutlists.length(); i++)
    {
        if(layoutlists[i].column < 0) continue;
        const bool horizontal = horizontalrecord(i);
        int target = columnsizes[layoutlists[i].column], delta = 0;
        // Climbs from the cell to the root. Lists of the cell's orientation need at least the
        // target size; the ones between grow by the same delta, and their new size is the next
        // target. A cell of 100 with target 150 in a row of 300 makes the row 350, and a root of
        // 320 then becomes 350 too.
        for(int j = i; j >= 0; j = layoutlists[j].parent)
        {
            layoutlist &l = layoutlists[j];
            if(horizontalrecord(j) == horizontal)
            {
                int &size = horizontal ? l.h : l.w;
                // An ancestor with enough room absorbs the growth, so nothing above it changes,
                // and the zero delta leaves listh alone.
                if(size >= target) { delta = 0; break; }
                delta = target - size;
                size = target;
            }
            else
            {
                int &size = horizontal ? l.h : l.w;
                size += delta;
                target = size;
            }
        }
        if(horizontal) listh += delta;
        else listw = max(listw, target);
    }
}

void gui::setautotab(bool allowed) { autotabon = allowed; }
void gui::axishits(bool on) { axishitson = on; }

// --- Tabs ----------------------------------------------------------------------------------

void gui::tab(const char *name, int colour)
{
    // Tabs belong to the root list; a call inside a nested list is ignored.
    if(listdepth != 0) return;
    // Colour 0 repeats the colour of the tab before.
    if(!colour) colour = tabcolour;
    tabcount++;
    tabcolour = colour;
    char number[16];
    if(!name)
    {
        formatbuf(number, "%d", tabcount);
        name = number;
    }
    // A tab head is tw plus 112 wide: a name of 120 pixels gives tw 96 and a head of 208.
    const int lh = guilineheight(), tw = max(int(ceilf(textwidth(name))) - 24, 0);
    if(measuring)
    {
        // Keeps the height of the content that ends here, then measures the new tab from zero.
        tallesttab = max(tallesttab, listh);
        listh = 0;
    }
    else
    {
        // Tabs share one content area that ends at y = 0, so each starts again at its top. The pen
        // also runs through hidden tabs, whose items are placed without being drawn.
        peny = -listh;
        const int th = lh - 24, tx = penx + tabrowwidth, ty = peny - 144 - th;
        const float x = guihitpos[0], y = guihitpos[1];
        // Hovering over a head is enough to select it unless guiclicktab asks for a press.
        if(tabselection && hoveredwindow == this && x >= tx && x < tx + tw + 112 && y >= ty && y < peny &&
           (!guiclicktab || (guiactions & GUI_DOWN)))
            *tabselection = tabcount;
        const bool selected = !tabselection || *tabselection == tabcount;
        if(selected) drawskinpatches(10, 18, float(tx), float(ty), float(tw), float(th), 23, 7, is2d, windowalpha, windowlight);
        else drawskinpatches(19, 27, float(tx), float(ty), float(tw), float(th), 137, 7, is2d, windowalpha, windowlight);
        const int nx = tx + 44 + (tw ? 0 : 6), ny = ty + 44;
        if(selected) guistring(name, nx + 4, ny + 4, 0, -192);
        guistring(name, nx, ny, tabcolour, 255);
    }
    tabrowwidth += 112 + tw;
}

// Lets an owner ask, also inside nested lists where autotab does not act, whether the content has
// outgrown the tab height limit.
bool gui::needstab()
{
    if(!tabselection || !autotabon) return false;
    int room = guiautotab * guilineheight();
    if(measuring)
    {
        room -= listh;
        if(room < 0) return true;
        // The open lists above hold the sizes saved by beginlist, so their heights are taken off
        // as well.
        for(int p = layoutlists.inrange(curlist) ? layoutlists[curlist].parent : -1; p >= 0; p = layoutlists[p].parent)
        {
            room -= layoutlists[p].h;
            if(room < 0) return true;
        }
        return false;
    }
    // peny is negative within the content. With a limit of 1280, a root 1500 high and peny at
    // -200, room becomes 1480, less than 1500: 1300 pixels are already used.
    room -= peny;
    if(room < listh) return true;
    for(int p = layoutlists.inrange(curlist) ? layoutlists[curlist].parent : -1; p >= 0; p = layoutlists[p].parent)
        if(room < layoutlists[p].h) return true;
    return false;
}

// --- Widgets --------------------------------------------------------------------------------

int gui::labelitem(const char *label, int colour, const char *icon, bool clickable, bool centred)
{
    // Comes before the pen is read, because a new tab moves the pen.
    autotab();
    const int lh = guilineheight(), iconside = lh - 4;
    const int textw = label ? int(ceilf(textwidth(label))) : 0;
    // With a line height of 64 and a label 100 wide, an icon and label take 60 + 10 + 100 = 170.
    int w = icon && label ? iconside + 10 + textw : (icon ? iconside : textw);
    if(measuring)
    {
        placeitem(w, lh);
        return 0;
    }
    int hit = 0;
    if(tabshown())
    {
        hit = itemhit(w, lh);
        // A label that is not clickable stays unlit, yet its hit is still returned to the owner.
        const bool lit = hit && clickable, held = lit && (guiactions & GUI_PRESSED);
        if(lit) colour = 0xFF0000;
        int x = penx;
        // Centring needs the list's full width, which an item has to itself in a vertical list.
        if(centred && !horizontallist()) x += (listw - w) / 2;
        if(icon)
        {
            // An icon name starting with a space draws nothing but keeps its room, so the label
            // lines up with neighbours that have icons.
            if(icon[0] != ' ')
            {
                gltexture *t = guiicon(icon);
                if(held)
                {
                    guicolour(0, 0, 0, 0.75f);
                    drawguipicture(t, float(x + 4), float(peny + 4), float(iconside));
                }
                if(lit) guicolour(1, 0.5f, 0.5f, 1);
                else lightcolour();
                drawguipicture(t, float(x), float(peny), float(iconside));
            }
            x += iconside;
        }
        if(label)
        {
            int lx = icon ? x + 10 : x;
            if(centred || held) guistring(label, lx + 4, peny + 4, 0, -192);
            // The negative alpha ignores colour codes, so a lit label is red throughout.
            guistring(label, lx, peny, colour, lit ? -255 : 255);
        }
    }
    // Reached for hidden tabs as well, which keeps the pen and autotab's height in step with the
    // layout pass.
    placeitem(w, lh);
    return hit;
}

int gui::text(const char *label, int colour, const char *icon) { return labelitem(label, colour, icon, false, false); }
int gui::button(const char *label, int colour, const char *icon) { return labelitem(label, colour, icon, true, false); }
int gui::title(const char *label, int colour, const char *icon) { return labelitem(label, colour, icon, false, true); }

// The size of the list levels up from the current one (stopping at the root).
static int levelsize(int levels, bool width)
{
    int l = curlist;
    for(int i = 0; i < levels && layoutlists.inrange(l) && layoutlists[l].parent >= 0; i++) l = layoutlists[l].parent;
    if(!layoutlists.inrange(l)) return width ? listw : listh;
    const layoutlist &r = layoutlists[l];
    bool horizontal = horizontalrecord(l);
    // A list stretched by its springs has its parent's extent along itself.
    if(r.springs && r.parent >= 0 && horizontal == width) return width ? layoutlists[r.parent].w : layoutlists[r.parent].h;
    return width ? r.w : r.h;
}

void gui::backdrop(int colour, int widthlevels, int heightlevels)
{
    // Takes no room, so the items that follow are drawn over it; call it before them.
    if(measuring) return;
    int w = widthlevels > 0 ? levelsize(widthlevels, true) : listw;
    int h = heightlevels > 0 ? levelsize(heightlevels, false) : listh;
    guiplain(true);
    guicolour(colourbyte(colour, 16) / 255.0f, colourbyte(colour, 8) / 255.0f, colourbyte(colour, 0) / 255.0f, 0.5f);
    drawguiquad(float(penx), float(peny), float(w), float(h), -1);
    guiplain(false);
}

// A strip of the slider texture across the list at the pen: along a
// vertical list turned a quarter, down a horizontal one.
static void sliderstrip(int x0, int y0, int thickness, float length = 1)
{
    const int lh = guilineheight();
    bindguitexture(guislidertex());
    if(!horizontallist()) drawguiquad(float(x0), float(y0 + lh / 2 - thickness / 2), listw * length, float(thickness), 1);
    else drawguiquad(float(x0 + lh / 2 - thickness / 2), float(y0), float(thickness), listh * length, 0);
}

// Places no size across the list: the bar is drawn over whatever extent the other items give it.
void gui::bar()
{
    autotab();
    const int lh = guilineheight();
    if(!measuring && tabshown())
    {
        lightcolour();
        sliderstrip(penx, peny, lh / 3);
    }
    if(horizontallist()) placeitem(lh, 0);
    else placeitem(0, lh);
}

// The fraction is used as given, without clamping. An upright bar fills from the bottom: with
// listh 200 and 0.25 it starts 150 down and is 50 high.
void gui::fillbar(float fraction)
{
    autotab();
    const int lh = guilineheight(), t = (4 * lh) / 5;
    if(!measuring && tabshown())
    {
        if(fraction < 0.99f)
        {
            lightcolour(0.375f);
            sliderstrip(penx, peny, t);
        }
        lightcolour();
        if(!horizontallist()) drawguiquad(float(penx), float(peny + lh / 2 - t / 2), listw * fraction, float(t), 1);
        else drawguiquad(float(penx + lh / 2 - t / 2), peny + listh * (1 - fraction), float(t), fraction * listh, 0);
    }
    if(horizontallist()) placeitem(lh, 0);
    else placeitem(0, lh);
}

// Sets a minimum extent across the list and adds nothing along it. With a line height of 64, a
// size of 10 makes a vertical list at least 320 wide.
void gui::strut(float size)
{
    const int lh = guilineheight();
    if(horizontallist()) placeitem(0, int(lh * size));
    else placeitem(int((lh / 2) * size), 0);
}

// The counterpart of strut: an empty stretch along the list, in lines downwards and half lines
// sideways.
void gui::space(float size)
{
    const int lh = guilineheight();
    if(horizontallist()) placeitem(int((lh / 2) * size), 0);
    else placeitem(0, int(lh * size));
}

// min may be greater than max, which reverses the direction; the field's scroll slider uses this.
// Inside, both names hide the functions of the same name.
void gui::slider(int &value, int min, int max, int colour, const char *label)
{
    autotab();
    const int lh = guilineheight(), x0 = penx, y0 = peny, t = (2 * lh) / 3;
    const bool horizontal = horizontallist(), drawing = !measuring && tabshown();
    if(drawing)
    {
        lightcolour();
        sliderstrip(x0, y0, t);
    }
    int hit = horizontal ? itemhit(lh, 0) : itemhit(0, lh);
    if(horizontal) placeitem(lh, 0);
    else placeitem(0, lh);
    if(!drawing) return;
    char number[16];
    if(!label)
    {
        formatbuf(number, "%d", value);
        label = number;
    }
    // The range keeps its sign for reversed bounds, and equal bounds give 1 to avoid a division by
    // zero.
    const int lw = int(ceilf(textwidth(label))), range = max != min ? max - min : 1;
    int lx, ly;
    if(!horizontal) { lx = x0 + lh / 2 - lw / 2 + (value - min) * (listw - lw) / range; ly = y0; }
    else { lx = x0 + (lh - lw) / 2; ly = y0 + (listh - lh) - (value - min) * (listh - lh) / range; }
    if(!hit)
    {
        guistring(label, lx, ly, colour, 255);
        return;
    }
    const bool held = guiactions & GUI_PRESSED;
    if(held) guistring(label, lx + 4, ly + 4, 0, -192);
    guistring(label, lx, ly, 0xFF0000, -255);
    if(!held) return;
    // The value follows the cursor; a track no longer than the label has no
    // meaningful place for it, so the value stays.
    int track = horizontal ? listh - lh : listw - lw;
    if(track <= 0) return;
    // One step per value, signed like the range: 11 for 0 to 10, -11 for 10 to 0. Each value so
    // gets an equal share of the track: halfway gives 5.5, cut to 5, and the far end gives 11,
    // clamped to 10.
    int steps = (max - min) - 1 + (min < max ? 2 : 0);
    float v = horizontal ? steps * ((listh - lh / 2 + y0) - guihitpos[1]) / track
                         : steps * (guihitpos[0] - x0 - lh / 2) / track;
    int lo = min < max ? min : max, hi = min < max ? max : min;
    // The first clamp keeps the float within what an int can hold before the conversion.
    int next = clampvalue(int(clampvalue(v, -2e9f, 2e9f)) + min, lo, hi);
    if(next != value) value = next;
}

int gui::image(gltexture *tex, float scale, bool overlaid)
{
    autotab();
    if(!tex) tex = notexture;
    const int s = pictureside(scale);
    int hit = 0;
    if(!measuring && tabshown())
    {
        hit = itemhit(s, s);
        // Four pixels smaller than the item, so the shadow, offset by four, still fits inside it.
        const float side = float(s - 4);
        if(hit)
        {
            if(hit & GUI_PRESSED)
            {
                guicolour(0, 0, 0, 0.75f);
                drawguipicture(tex, float(penx + 4), float(peny + 4), side);
            }
            guicolour(1, 0.5f, 0.5f, 1);
        }
        else if(overlaid) guicolour(1, 1, 1, 1);
        else lightcolour();
        drawguipicture(tex, float(penx), float(peny), side);
        if(overlaid)
        {
            lightcolour();
            drawguipicture(guioverlaytex(), float(penx), float(peny), side);
        }
    }
    placeitem(s, s);
    return hit;
}

void gui::textbox(const char *text, int width, int height, int colour)
{
    const int lh = guilineheight(), w = width * (lh / 2);
    // The height is a minimum that longer text exceeds. Measuring and drawing wrap at the same
    // width, so the reserved height fits the text.
    float tw, th;
    textbounds(text, tw, th, w);
    const int h = max(height * lh, int(ceilf(th)));
    if(!measuring && tabshown()) guistring(text, penx, peny, colour, 255, -1, w);
    placeitem(w, h);
}

// Differs from field in that a click empties the editor first and the mouse does not place the
// cursor.
const char *gui::keyfield(const char *name, int colour, int length, int height, const char *initval, int mode)
{
    return editorfield(*this, name, colour, length, height, initval, mode, FIELDKEYCAPTURE);
}

const char *gui::field(const char *name, int colour, int length, int height, const char *initval, int mode)
{
    return editorfield(*this, name, colour, length, height, initval, mode, FIELDEDIT);
}
