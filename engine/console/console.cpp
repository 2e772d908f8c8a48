// The console buffer: message lines with their types and times, newest
// first; output formatting and the log copy; trimming, clearing and
// scrolling (the GUI draws the three console areas).
#include "engine/console/console.h"
#include "engine/platform/platform.h"
#include "engine/gamehooks/gamehooks.h"
#include "foundation/charset.h"
#include "foundation/report.h"
#include "foundation/tools.h"

#include <cmath>

// The clocks belong to the main loop, which is not linked into every
// program yet; until it is, a missing clock reads 0.
extern int elapsedmillis __attribute__((weak));
static int readelapsedmillis() { return &elapsedmillis ? elapsedmillis : 0; }

// Element 0 is the newest line. At most maxcon + 1 lines are kept; once the
// buffer is that full, a new line reuses the oldest line's text buffer, so a
// busy console allocates nothing.
// The lines' texts are freed at exit with the buffer.
struct consolebuffer : growarray<consoleline>
{
    ~consolebuffer() { while(length()) free(pop().text); }
};
static consolebuffer conlines;
static int conscroll = 0, miniconscroll = 0;

static void trimconsole(int n);

INTVARFN(maxcon, 10, 200, 1000, IDF_PERSISTENT, { trimconsole(maxcon); });
INTVAR(fullconsole, 0, 0, 1);
INTVARF(consize, 0, 5, 100, IDF_PERSISTENT);
INTVARF(miniconsize, 0, 5, 100, IDF_PERSISTENT);
INTVARF(miniconwidth, 0, 40, 100, IDF_PERSISTENT);
INTVARF(confade, 0, 30, 60, IDF_PERSISTENT);
INTVARF(miniconfade, 0, 30, 60, IDF_PERSISTENT);
INTVARF(fullconsize, 0, 75, 100, IDF_PERSISTENT);
INTVARF(confilter, 0, 0x7FFFFFF, 0x7FFFFFF, IDF_PERSISTENT | IDF_HEX);
INTVARF(fullconfilter, 0, 0x7FFFFFF, 0x7FFFFFF, IDF_PERSISTENT | IDF_HEX);
INTVARF(miniconfilter, 0, 0, 0x7FFFFFF, IDF_PERSISTENT | IDF_HEX);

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
    line.time = readelapsedmillis();
    copytext(buf, text, CONLINELEN);
    conlines.insert(0, line);
}

// Frees lines from the old end until at most n remain.
static void trimconsole(int n)
{
    while(conlines.length() > n) free(conlines.pop().text);
}

void clearconsole() { trimconsole(0); }
SCRIPTCOMMAND("clearconsole", "", clearconsole);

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

// The foundation's messages come to the console from the start: the sink is
// installed before main, so no file or zip message goes to standard error.
static void foundationsink(int level, const char *fmt, va_list args)
{
    static const int types[] = { CON_ERROR, CON_WARN, CON_INFO, CON_DEBUG };
    consoleprintv(level >= 0 && level < int(sizeof(types) / sizeof(types[0])) ? types[level] : CON_INFO, fmt, args);
}
static bool sinkinstalled = (setreportsink(foundationsink), true);

// Moves a scroll offset by n lines that pass the mask; positive n scrolls
// towards older lines. Lines outside the mask are passed over uncounted.
static void setconsolescroll(int &offset, int mask, int n)
{
    const int count = conlines.length();
    offset = count ? clampvalue(offset, 0, count - 1) : 0;
    if(!n) return;
    const int step = n > 0 ? 1 : -1;
    for(long long remaining = n > 0 ? n : -(long long)n; remaining > 0;)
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

static void conskipcmd(int *n) { setconsolescroll(conscroll, fullconsole ? fullconfilter : confilter, *n); }
static void miniconskipcmd(int *n) { setconsolescroll(miniconscroll, miniconfilter, *n); }
SCRIPTCOMMAND("conskip", "i", conskipcmd);
SCRIPTCOMMAND("miniconskip", "i", miniconskipcmd);

static void toggleconsole() { fullconsole = fullconsole ? 0 : 1; }
SCRIPTCOMMAND("toggleconsole", "", toggleconsole);
