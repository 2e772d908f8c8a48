// Entry points that run script text and code, script files, and the sleep
// queue of commands that run later on the game clock.
#include "engine/script/scriptimpl.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

const char *sourcefile = nullptr;
const char *sourcetext = nullptr, *sourceend = nullptr;

// --- Text and code --------------------------------------------------------------

// Runs text through a temporary block. The run holds one reference; a holder
// that kept a reference to the block (or one of its inner blocks) keeps it alive.
static void evaltext(const char *text, scriptvalue &result, int endret)
{
    uint *code = compilecode(text, 1, endret);
    runscriptcode(code + 1, result);
    releasecode(code);
}

int evalint(const char *text)
{
    scriptvalue result;
    evaltext(text, result, VAL_INT);
    int n = result.getint();
    result.cleanup();
    return n;
}

void evalvalue(const char *text, scriptvalue &result) { evaltext(text, result, VAL_NULL); }

bool evalbool(const char *text)
{
    scriptvalue result;
    evalvalue(text, result);
    bool b = truthvalue(result);
    result.cleanup();
    return b;
}

// The string form of a result: null for null, else a heap text the caller owns.
static char *stringform(scriptvalue &v)
{
    switch(v.type)
    {
        case VAL_NULL: return nullptr;
        case VAL_INT: case VAL_FLOAT: return dupstring(v.gettext());
        case VAL_STR: return v.s;
        case VAL_MACRO: return dupstring(v.cstr);
        default: v.cleanup(); return dupstring("");
    }
}

char *evalstring(const char *text)
{
    scriptvalue result;
    evalvalue(text, result);
    return stringform(result);
}

void runcodevalue(const uint *code, scriptvalue &result) { runscriptcode(code, result); }

int runcodeint(const uint *code)
{
    scriptvalue result;
    runscriptcode(code, result);
    int n = result.getint();
    result.cleanup();
    return n;
}

bool runcodebool(const uint *code)
{
    scriptvalue result;
    runscriptcode(code, result);
    bool b = truthvalue(result);
    result.cleanup();
    return b;
}

char *runcodestring(const uint *code)
{
    scriptvalue result;
    runscriptcode(code, result);
    return stringform(result);
}

void runcodeintoresult(const uint *code) { runscriptcode(code, *resultslot); }

// --- Script files ----------------------------------------------------------------

bool runscriptfile(const char *path, bool report)
{
    textbuf name;
    copytext(name, path);
    normalizepath(name);
    size_t len = 0;
    char *text = readwholefile(name, &len, true);
    if(!text)
    {
        if(report) consoleprint(CON_ERROR, "could not read \"%s\"", path);
        return false;
    }
    const char *oldfile = sourcefile, *oldtext = sourcetext, *oldend = sourceend;
    sourcefile = path;
    sourcetext = text;
    sourceend = text + len;
    evalint(text);
    sourcefile = oldfile;
    sourcetext = oldtext;
    sourceend = oldend;
    free(text);
    return true;
}

void execcmd(char *path) { runscriptfile(path, true); }

// --- Sleep queue ------------------------------------------------------------------

struct sleepentry
{
    int delay, start, flags;
    char *command;
};

static growarray<sleepentry> &sleepqueue()
{
    static growarray<sleepentry> queue;
    return queue;
}

// The main loop's game clock. A program without a main loop (tools, tests)
// counts from the time the queue was last run.
extern int gamemillis __attribute__((weak));
static int lastsleeprun = 0;
static int sleepclock() { return &gamemillis ? gamemillis : lastsleeprun; }

void addsleep(int delay, const char *command)
{
    sleepentry &e = sleepqueue().add();
    e.delay = delay > 1 ? delay : 1;
    e.start = sleepclock();
    e.flags = scriptflags;
    e.command = dupstring(command);
}

void dropsleeps(bool overridesonly)
{
    growarray<sleepentry> &queue = sleepqueue();
    if(!overridesonly)
    {
        for(int i = 0; i < queue.length(); i++) free(queue[i].command);
        queue.clear();
        return;
    }
    int kept = 0;
    for(int i = 0; i < queue.length(); i++)
    {
        sleepentry &e = queue[i];
        if(!e.command || (e.flags & SCRIPT_OVERRIDING)) { free(e.command); continue; }
        queue[kept++] = e;
    }
    queue.shrink(kept);
}

void runduesleeps(int now)
{
    growarray<sleepentry> &queue = sleepqueue();
    lastsleeprun = now;
    for(int i = 0; i < queue.length();)
    {
        sleepentry &e = queue[i];
        // Unsigned difference: a clock that wrapped still counts forward.
        if(e.command && int(uint(now) - uint(e.start)) >= e.delay)
        {
            char *command = e.command;
            e.command = nullptr;
            int oldflags = scriptflags;
            scriptflags = e.flags;
            evalint(command);
            scriptflags = oldflags;
            free(command);
            // The command may have queued or dropped entries: look at slot i again.
        }
        if(i < queue.length() && !queue[i].command) { queue.remove(i); continue; }
        i++;
    }
}

void sleepcmd(int *delay, char *command) { addsleep(*delay, command); }

void clearsleepcmd(int *overridesonly)
{
    dropsleeps(*overridesonly != 0 || (scriptflags & SCRIPT_OVERRIDING) != 0);
}
