// The console buffer: message lines with their types and times, newest
// first; output formatting and the log copy; trimming, clearing and
// scrolling. Drawing waits for the font code.
#include "engine/console.h"
#include "engine/logfile.h"
#include "foundation/charset.h"
#include "foundation/tools.h"

int maxcon = 200, fullconsole = 0, consize = 5, miniconsize = 5, miniconwidth = 40;
int confade = 30, miniconfade = 30, fullconsize = 75;
int confilter = 0x7FFFFFF, fullconfilter = 0x7FFFFFF, miniconfilter = 0;

// Element 0 is the newest line. At most maxcon + 1 lines are kept; once the
// buffer is that full, a new line reuses the oldest line's text buffer, so a
// busy console allocates nothing.
static growarray<consoleline> conlines;
static int conscroll = 0, miniconscroll = 0;

int numconsolelines() { return conlines.length(); }
const consoleline &getconsoleline(int i) { return conlines[i]; }
int consolescroll() { return conscroll; }
int miniconsolescroll() { return miniconscroll; }

void addconsoleline(int type, const char *text)
{
    char *buf;
    if(conlines.length() > maxcon) buf = conlines.pop().text;
    else
    {
        buf = static_cast<char *>(checkedalloc(CONLINELEN));
        buf[0] = '\0';
    }
    consoleline line;
    line.text = buf;
    line.type = type;
    line.time = elapsedmillis;
    copytext(buf, text, CONLINELEN);
    conlines.insert(0, line);
}

// Frees lines from the old end until at most n remain.
static void trimconsole(int n)
{
    while(conlines.length() > n) free(conlines.pop().text);
}

void clearconsole() { trimconsole(0); }

// Output is formatted into one shared buffer: the callers never nest.
static char conbuf[CONLINELEN];

void consoleprintv(int type, const char *fmt, va_list args)
{
    formattextv(conbuf, sizeof(conbuf), fmt, args);
    conbuf[sizeof(conbuf) - 1] = '\0';
    addconsoleline(type, conbuf);
    // The log gets a plain copy: no colour codes, no unprintable characters.
    cleantext(conbuf, conbuf, true, CONLOGLEN);
    logprint("%s", conbuf);
}

void consoleprint(int type, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    consoleprintv(type, fmt, args);
    va_end(args);
}

void consoleinfo(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    consoleprintv(CON_INFO, fmt, args);
    va_end(args);
}

// Moves a scroll offset by n lines that pass the mask; positive n scrolls
// towards older lines. Lines outside the mask are passed over uncounted.
static void setconsolescroll(int &offset, int mask, int n)
{
    const int count = conlines.length();
    offset = count ? clampvalue(offset, 0, count - 1) : 0;
    if(!n) return;
    const int step = n > 0 ? 1 : -1;
    for(int remaining = n > 0 ? n : -n; remaining > 0;)
    {
        offset += step;
        if(offset < 0 || offset >= count)
        {
            offset = count ? clampvalue(offset, 0, count - 1) : 0;
            return;
        }
        if(conlines[offset].type & mask) remaining--;
    }
}

// Stand-in until the font code exists: the console areas are measured and
// drawn with the current font, so nothing is drawn yet and no height is taken.
int drawconsole(int w, int h, int abovehud)
{
    return 0;
}
