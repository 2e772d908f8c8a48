// Named in-memory text editors: their lines, the editing operations that need
// no font or key, files bound to them, their per-frame lifetime and the
// text* script commands. Text is in the internal character set; files are
// UTF-8.
#include "engine/gui/gui.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

#include <climits>
#include <cstring>

// --- Lines --------------------------------------------------------------------

bool editorline::grow(int total)
{
    // One byte past total is kept for the terminator. The new size is the next multiple of 256
    // above total, so 10 gives 256, 255 gives 256 and 256 gives 512.
    if(capacity >= total + 1) return false;
    int newcap = total + 256 - total % 256;
    char *buf = static_cast<char *>(checkedalloc(newcap));
    // length + 1 takes the terminator along; a line that never had a buffer starts as an empty
    // string instead.
    if(text) memcpy(buf, text, length + 1);
    else buf[0] = '\0';
    free(text);
    text = buf;
    capacity = newcap;
    return true;
}

// A negative count takes the whole string, while 0 gives an empty line. str must not point into
// this line's own text, because grow may free that buffer before the copy.
void editorline::set(const char *str, int count)
{
    int n = count < 0 ? int(strlen(str)) : count;
    grow(n);
    memcpy(text, str, n);
    text[n] = '\0';
    length = n;
}

void editorline::append(const char *str)
{
    int n = int(strlen(str));
    grow(length + n);
    memcpy(text + length, str, n + 1);
    length += n;
}

// Here a count of 0 or less means the whole string, unlike in set, so a caller with nothing to
// insert must pass an empty string or skip the call. pos is clamped to the line.
void editorline::insert(const char *str, int pos, int count)
{
    if(count <= 0) count = int(strlen(str));
    grow(length + count);
    pos = clampvalue(pos, 0, length);
    // The tail moves with its terminator, before the gap is overwritten.
    memmove(text + pos + count, text + pos, length - pos + 1);
    memcpy(text + pos, str, count);
    length += count;
}

// Nothing is clamped: pos and count must lie inside the line, or the size of the move goes
// negative.
void editorline::erase(int pos, int count)
{
    if(!text) return;
    memmove(text + pos, text + pos + count, length - pos - count + 1);
    length -= count;
}

void editorline::truncate(int pos)
{
    if(!text) return;
    length = clampvalue(pos, 0, length);
    text[length] = '\0';
}

// Leaves an empty line that can be filled again, since grow allocates when capacity is 0.
void editorline::release()
{
    free(text);
    text = nullptr;
    length = capacity = 0;
}

// --- Editors ------------------------------------------------------------------

growarray<texteditor *> editorlist;

// The list owns its editors; they go when the program ends.
static struct editorcleanup
{
    // Statics are destroyed in reverse order, so this runs while editorlist, declared above it,
    // still exists.
    ~editorcleanup() { while(editorlist.length()) destroyeditor(editorlist.pop()); }
} editorcleanup;

static void addline(texteditor &e, const char *text, int count = -1) { e.lines.add().set(text, count); }

static void removeline(texteditor &e, int row) { e.lines.remove(row).release(); }

// Every editor keeps at least one line, so the cursor always has a line to
// stand on; an editor that lost its last one gets an empty line back.
static void keepaline(texteditor &e)
{
    if(e.lines.empty()) addline(e, "");
}

// Looks an editor up by name and makes it when there is none; mode and initial count only for a
// new one. The last entry of editorlist is the focused editor, so focus means moving or adding to
// the end. Without focus a new editor goes to the front, yet in an empty list it is then also the
// last and so has the focus.
texteditor *openeditor(const char *name, int mode, bool focus, const char *initial)
{
    for(int i = 0; i < editorlist.length(); i++)
    {
        texteditor *e = editorlist[i];
        if(strcmp(e->name, name)) continue;
        if(focus && i != editorlist.length() - 1)
        {
            editorlist.remove(i);
            editorlist.add(e);
        }
        // Tells endeditorframe that the editor was asked for in this frame.
        e->inuse = true;
        return e;
    }
    texteditor *e = new texteditor;
    e->mode = mode;
    e->name = dupstring(name);
    e->lines.reserve(8);
    addline(*e, initial ? initial : "");
    if(focus) editorlist.add(e);
    else editorlist.insert(0, e);
    return e;
}

texteditor *focusededitor() { return editorlist.empty() ? nullptr : editorlist.last(); }

// Found or made on demand without taking the focus from an open editor. EDITORFOREVER keeps it
// from being dropped between frames.
texteditor &pastebuffer() { return *openeditor("#pastebuffer", EDITORFOREVER, false); }

// Does not touch editorlist: the caller must take the pointer out first, as endeditorframe does,
// or the list keeps a dangling entry.
void destroyeditor(texteditor *e)
{
    free(e->name);
    free(e->filepath);
    for(editorline &l : e->lines) l.release();
    delete e;
}

// Brings the cursor back into the text before handing out its line. Other code may leave the
// cursor out of range and rely on this. The row is clamped first because the column's range
// depends on it. The reference holds only until rows are added or removed.
editorline &currentline(texteditor &e)
{
    keepaline(e);
    e.cursorrow = clampvalue(e.cursorrow, 0, e.lines.length() - 1);
    editorline &l = e.lines[e.cursorrow];
    e.cursorcol = clampvalue(e.cursorcol, 0, l.length);
    return l;
}

// Orders mark and cursor into a start and an end, and writes the clamped mark back to the editor.
// A negative markcol means no mark, and the region is then empty at the cursor. After selectall on
// three rows, the last 5 long, the mark becomes row 2, column 5, so the region runs from row 0,
// column 0 to there.
editorregion region(texteditor &e)
{
    currentline(e);
    editorregion r = { e.cursorcol, e.cursorrow, e.cursorcol, e.cursorrow, false };
    if(e.markcol < 0) return r;
    e.markrow = clampvalue(e.markrow, 0, e.lines.length() - 1);
    if(e.markcol > e.lines[e.markrow].length) e.markcol = e.lines[e.markrow].length;
    bool markfirst = e.markrow < e.cursorrow || (e.markrow == e.cursorrow && e.markcol <= e.cursorcol);
    if(markfirst) { r.startcol = e.markcol; r.startrow = e.markrow; }
    else { r.endcol = e.markcol; r.endrow = e.markrow; }
    r.selected = r.startrow != r.endrow || r.startcol != r.endcol;
    return r;
}

void setmark(texteditor &e, bool on)
{
    e.markcol = on ? e.cursorcol : -1;
    e.markrow = e.cursorrow;
}

void selectall(texteditor &e)
{
    e.cursorcol = e.cursorrow = 0;
    // Stands for the end of the text, whatever its size; region clamps it to the last row and
    // column.
    e.markcol = e.markrow = INT_MAX;
}

// With a null initial the editor is left with no lines at all, so the caller must add some or call
// keepaline before a row is used.
void cleareditor(texteditor &e, const char *initial)
{
    e.cursorcol = e.cursorrow = 0;
    e.markcol = -1;
    e.markrow = 0;
    for(editorline &l : e.lines) l.release();
    e.lines.clear();
    if(initial) addline(e, initial);
}

// Removes the selected text, puts the cursor at its start and drops the mark; false means nothing
// was selected. With rows "abc", "def", "ghi" and a selection from row 0, column 1 to row 2,
// column 1, the middle row goes, the others become "a" and "hi", and they are joined to "ahi".
bool deleteselection(texteditor &e)
{
    editorregion r = region(e);
    if(!r.selected)
    {
        setmark(e, false);
        return false;
    }
    if(r.startrow == r.endrow)
    {
        editorline &l = e.lines[r.startrow];
        if(!r.startcol && r.endcol == l.length) removeline(e, r.startrow);
        else l.erase(r.startcol, r.endcol - r.startcol);
    }
    else
    {
        if(r.endrow > r.startrow + 1)
        {
            // The middle rows give up their text before they leave the list, and the end row then
            // directly follows the start row.
            for(int i = r.startrow + 1; i < r.endrow; i++) e.lines[i].release();
            e.lines.remove(r.startrow + 1, r.endrow - r.startrow - 1);
            r.endrow = r.startrow + 1;
        }
        // The end row is handled before the start row: removing the start row first would shift
        // the end row's index.
        editorline &end = e.lines[r.endrow];
        if(r.endcol == end.length) removeline(e, r.endrow);
        else end.erase(0, r.endcol);
        editorline &start = e.lines[r.startrow];
        if(!r.startcol) removeline(e, r.startrow);
        else start.erase(r.startcol, start.length - r.startcol);
    }
    keepaline(e);
    setmark(e, false);
    e.cursorcol = r.startcol;
    e.cursorrow = r.startrow;
    // The start row may itself have been removed, so currentline pulls the cursor back onto a row
    // that exists.
    editorline &l = currentline(e);
    if(e.cursorcol >= l.length && e.cursorrow + 1 < e.lines.length())
    {
        l.append(e.lines[e.cursorrow + 1].str());
        removeline(e, e.cursorrow + 1);
    }
    return true;
}

// Typing replaces the selection. A newline splits the row at the cursor; other characters go in at
// the cursor if maxcols lets them.
void insertchar(texteditor &e, int c)
{
    deleteselection(e);
    editorline &l = currentline(e);
    if(c == '\n')
    {
        if(e.maxrows < 0 || e.cursorrow < e.maxrows - 1)
        {
            editorline rest;
            // The tail is copied out before truncate cuts it off. After the insert below, l must
            // not be used, as the list may have moved its rows.
            rest.set(&l.str()[e.cursorcol]);
            l.truncate(e.cursorcol);
            e.cursorrow = e.cursorrow + 1 < e.lines.length() ? e.cursorrow + 1 : e.lines.length();
            e.lines.insert(e.cursorrow, rest);
        }
        else l.truncate(e.cursorcol);
        e.cursorcol = 0;
        return;
    }
    // The last column where a character may go in. With maxcols 10 and a row of 10 the limit is 9,
    // so a character typed at column 10 is dropped. A negative maxcols sets no limit.
    int limit = l.length;
    if(e.maxcols >= 0 && limit > e.maxcols - 1) limit = e.maxcols - 1;
    if(e.cursorcol > limit) return;
    char ch = char(c);
    // ch has no terminator, so the count of 1 must be passed.
    l.insert(&ch, e.cursorcol, 1);
    e.cursorcol++;
}

// The piece of a row that a selection covers.
static void selectedpiece(texteditor &e, const editorregion &r, int row, int &from, int &count)
{
    const editorline &l = e.lines[row];
    from = row == r.startrow ? r.startcol : 0;
    int to = row == r.endrow ? r.endcol : l.length;
    count = to - from;
}

void copyselection(texteditor &from, texteditor &to)
{
    // Clearing the target would wipe the source if both were the same editor.
    if(&from == &to) return;
    cleareditor(to, nullptr);
    editorregion r = region(from);
    for(int row = r.startrow; row <= r.endrow; row++)
    {
        if(to.maxrows != -1 && to.lines.length() >= to.maxrows) break;
        int start, count;
        selectedpiece(from, r, row, start, count);
        // An empty selection gives a count of 0, which set takes literally, so the target gets one
        // empty row.
        addline(to, &from.lines[row].str()[start], count);
    }
    keepaline(to);
}

void pastefrom(texteditor &from, texteditor &to)
{
    if(&from == &to) return;
    deleteselection(to);
    keepaline(from);
    if(from.lines.length() == 1 || to.maxrows == 1)
    {
        editorline &l = currentline(to);
        int n = from.lines[0].length;
        // Trims the piece to the room left: with maxcols 10, the cursor at 8 and 5 characters, 2
        // go in. A result of 0 or less inserts nothing.
        if(to.maxcols >= 0 && to.cursorcol + n > to.maxcols) n = to.maxcols - to.cursorcol;
        if(n > 0)
        {
            l.insert(from.lines[0].str(), to.cursorcol, n);
            to.cursorcol += n;
        }
        return;
    }
    currentline(to).append(from.lines[0].str());
    to.cursorrow++;
    for(int i = 1; i < from.lines.length(); i++)
    {
        // Rows that would exceed maxrows are dropped. The cursor may end one row past the text;
        // currentline clamps it later.
        if(to.maxrows >= 0 && to.lines.length() >= to.maxrows) break;
        editorline copy;
        copy.set(from.lines[i].str());
        to.lines.insert(to.cursorrow < to.lines.length() ? to.cursorrow : to.lines.length(), copy);
        to.cursorrow++;
    }
}

// Only binds the path, cut to 259 characters; reading and writing are left to loadeditor and
// saveeditor.
void setfilepath(texteditor &e, const char *path)
{
    const char *norm = normalizedcopy(path);
    size_t len = strlen(norm);
    free(e.filepath);
    e.filepath = dupstring(norm, len < 259 ? len : 259);
}

// Reads one physical line into l, keeping at most cutoff - 1 characters of
// it; false at the end of the file.
static bool readeditorline(stream *f, editorline &l, int cutoff)
{
    char piece[256];
    for(;;)
    {
        // A last line without a newline still counts as a row if it has text.
        if(!f->readline(piece, sizeof(piece))) return l.length > 0;
        int n = int(strlen(piece));
        bool ends = n > 0 && piece[n - 1] == '\n';
        if(ends) piece[--n] = '\0';
        // A long line arrives in several pieces. Once the room is used up the rest is read and
        // thrown away, so that the next row starts at the next line of the file.
        int room = cutoff - 1 - l.length;
        if(room > 0) l.insert(piece, l.length, n < room ? n : room);
        if(ends) return true;
    }
}

// The old text is cleared before the file is opened, so a file that can't be opened leaves one
// empty line.
void loadeditor(texteditor &e)
{
    if(!e.filepath) return;
    cleareditor(e, nullptr);
    stream *f = openutf8(e.filepath, "r");
    if(f)
    {
        int cutoff = e.maxcols < 0 ? INT_MAX : e.maxcols + 1;
        for(;;)
        {
            editorline &l = e.lines.add();
            l.set("");
            // The row is added before it is read, so the end of the file, or a row beyond maxrows,
            // means taking it out again. With maxrows 2 the third row is read and removed.
            if(!readeditorline(f, l, cutoff) || (e.maxrows >= 0 && e.lines.length() > e.maxrows))
            {
                removeline(e, e.lines.length() - 1);
                break;
            }
        }
        closestream(f);
    }
    keepaline(e);
}

void saveeditor(texteditor &e)
{
    if(!e.filepath) return;
    // Written inside the home folder through a temporary file, so a failed
    // save leaves the old file whole.
    stream *f = openutf8(e.filepath, "w");
    if(!f) return;
    for(const editorline &l : e.lines) f->writeline(l.str());
    closestream(f);
}

// Opens a frame by marking all but the EDITORFOREVER editors unused. openeditor marks those it is
// asked for, and endeditorframe destroys the rest, so the three must run in that order.
void starteditorframe()
{
    for(texteditor *e : editorlist) e->inuse = e->mode == EDITORFOREVER;
}

void endeditorframe()
{
    // Runs backwards, so a removal does not shift entries still to be visited.
    for(int i = editorlist.length() - 1; i >= 0; i--)
    {
        if(editorlist[i]->inuse) continue;
        destroyeditor(editorlist.remove(i));
    }
}

// --- Script commands ------------------------------------------------------------
// Map configuration scripts come from servers: while scripts run in override
// mode no command touches an editor, its files or runs its text.

static texteditor *scripteditor()
{
    // Callers treat null alike, whether scripts are overriding or no editor is open: they do
    // nothing.
    if(scriptflags & SCRIPT_OVERRIDING) return nullptr;
    return focusededitor();
}

// The text of the rows from first to last, each piece followed by a newline
// (none after the last when lastnewline is off).
static char *jointext(texteditor &e, const editorregion *r, bool lastnewline)
{
    growarray<char> buf;
    // A null r means the whole text. Rows "ab" and "cd" give "ab\ncd", with one more newline when
    // lastnewline is on. The result is a fresh string for the caller to free or pass on.
    int first = r ? r->startrow : 0, last = r ? r->endrow : e.lines.length() - 1;
    for(int row = first; row <= last; row++)
    {
        int start = 0, count = e.lines[row].length;
        if(r) selectedpiece(e, *r, row, start, count);
        buf.put(&e.lines[row].str()[start], count);
        if(row < last || lastnewline) buf.add('\n');
    }
    buf.add('\0');
    return dupstring(buf.begin());
}

static void textlist()
{
    growarray<char> buf;
    for(int i = 0; i < editorlist.length(); i++)
    {
        if(i) buf.put(", ", 2);
        buf.put(editorlist[i]->name, int(strlen(editorlist[i]->name)));
    }
    buf.add('\0');
    resultcopy(buf.begin());
}
SCRIPTCOMMAND("textlist", "", textlist);

static void textshow()
{
    texteditor *e = scripteditor();
    if(!e) return;
    keepaline(*e);
    resultstring(jointext(*e, nullptr, false));
}
SCRIPTCOMMAND("textshow", "", textshow);

// An empty name returns the focused editor's name. A mode of 0 or less becomes EDITORFOREVER, and
// an editor that already exists keeps its own mode.
static void textfocus(char *name, int *mode)
{
    if(name[0]) openeditor(name, *mode > 0 ? *mode : EDITORFOREVER, true);
    else if(texteditor *e = focusededitor()) resultcopy(e->name);
}
SCRIPTCOMMAND("textfocus", "si", textfocus);

static void textprev()
{
    texteditor *e = scripteditor();
    if(!e) return;
    // The focused editor goes to the front and the one before it gets the focus: a, b, c becomes
    // c, a, b with b focused.
    editorlist.pop();
    editorlist.insert(0, e);
}
SCRIPTCOMMAND("textprev", "", textprev);

static void textmode(int *mode)
{
    texteditor *e = scripteditor();
    if(!e) return;
    if(*mode) e->mode = *mode;
    else resultint(e->mode);
}
SCRIPTCOMMAND("textmode", "i", textmode);

static void textsave(char *path)
{
    texteditor *e = scripteditor();
    if(!e) return;
    if(path[0]) setfilepath(*e, path);
    saveeditor(*e);
}
SCRIPTCOMMAND("textsave", "s", textsave);

static void textload(char *path)
{
    texteditor *e = scripteditor();
    if(!e) return;
    if(path[0])
    {
        setfilepath(*e, path);
        loadeditor(*e);
    }
    else if(e->filepath) resultcopy(e->filepath);
}
SCRIPTCOMMAND("textload", "s", textload);

// Loads the file only into an untouched editor: one that was shown, has no file yet and still
// holds just the initial text. The search ends at the first editor of that name, loaded or not.
static void textinit(char *name, char *path, char *initial)
{
    if(!scripteditor()) return;
    for(texteditor *e : editorlist)
    {
        if(strcmp(e->name, name)) continue;
        if(e->shown && !e->filepath && path[0] && e->lines.length() == 1 && !strcmp(e->lines[0].str(), initial))
        {
            setfilepath(*e, path);
            loadeditor(*e);
        }
        return;
    }
}
SCRIPTCOMMAND("textinit", "sss", textinit);

static void textcopy()
{
    texteditor *e = scripteditor();
    if(!e) return;
    texteditor &b = pastebuffer();
    if(e != &b) copyselection(*e, b);
}
SCRIPTCOMMAND("textcopy", "", textcopy);

static void textpaste()
{
    texteditor *e = scripteditor();
    if(!e) return;
    texteditor &b = pastebuffer();
    // The paste buffer may have just been made at the front: e stays focused.
    if(e != &b) pastefrom(b, *e);
}
SCRIPTCOMMAND("textpaste", "", textpaste);

// 1 sets the mark at the cursor and other nonzero values clear it. 0 asks for the state: 1 with a
// selection, 2 without.
static void textmark(int *how)
{
    texteditor *e = scripteditor();
    if(!e) return;
    if(*how) setmark(*e, *how == 1);
    else resultint(region(*e).selected ? 1 : 2);
}
SCRIPTCOMMAND("textmark", "i", textmark);

static void textselectall()
{
    if(texteditor *e = scripteditor()) selectall(*e);
}
SCRIPTCOMMAND("textselectall", "", textselectall);

static void textclear()
{
    // The empty string, unlike null, leaves one empty line.
    if(texteditor *e = scripteditor()) cleareditor(*e, "");
}
SCRIPTCOMMAND("textclear", "", textclear);

static void textcurrentline()
{
    if(texteditor *e = scripteditor()) resultcopy(currentline(*e).str());
}
SCRIPTCOMMAND("textcurrentline", "", textcurrentline);

static void textexec(int *selection)
{
    texteditor *e = scripteditor();
    if(!e) return;
    keepaline(*e);
    editorregion r;
    // r is filled only when a selection is asked for; otherwise jointext gets null and never reads
    // it.
    if(*selection) r = region(*e);
    // The text is run from a copy: the script may change or close the editor.
    char *text = jointext(*e, *selection ? &r : nullptr, true);
    evalint(text);
    free(text);
}
SCRIPTCOMMAND("textexec", "i", textexec);
