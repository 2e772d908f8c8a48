// The console command line: a one-line editor that scripts open and the
// player fills, committed as chat, as a command (a leading "/") or handed to
// the opener's action; committed lines go into a history that the arrow keys
// and the history command replay.
#include "engine/console/console.h"
#include "engine/platform/platform.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/system/system.h"
#include "foundation/charset.h"
#include "foundation/tools.h"

#include <SDL/SDL.h>
#include <cmath>

// SDL 1.2 key symbols the editor reacts to.
enum
{
    CK_BACKSPACE = 8, CK_TAB = 9, CK_RETURN = 13, CK_ESCAPE = 27, CK_V = 118, CK_DELETE = 127,
    CK_KP_ENTER = 271, CK_UP = 273, CK_DOWN = 274, CK_RIGHT = 275, CK_LEFT = 276, CK_HOME = 278, CK_END = 279
};

// Reset on every opening: cursor, action and prompt; closing clears the text.
static textbuf cmdbuf = "";
static int cmdcursor = -1;          // -1: at the end; else the index typing inserts before
static int cmdopened = -1;          // elapsedmillis at opening, -1 while closed
static char *cmdaction = nullptr, *cmdprompt = nullptr;
static int cmdflags = 0;

struct historyline
{
    char *buf, *action, *prompt;
    int flags;
};
// Oldest first; lives for the whole run.
static growarray<historyline> history;
static int histpos = 0;
static bool inhistory = false;

static INTVARF(maxhistory, 0, 1000, 10000, IDF_PERSISTENT);

bool commandlineopen() { return cmdopened >= 0; }
int commandlineopened() { return cmdopened; }
const char *commandlinetext() { return cmdbuf; }
const char *commandlineprompt() { return cmdprompt; }
int commandlinecursor() { return cmdcursor; }
int historylength() { return history.length(); }

static char *dupornull(const char *s) { return s && s[0] ? dupstring(s) : nullptr; }

void inputcommand(const char *init, const char *action, const char *prompt, const char *flags)
{
    bool open = init != nullptr;
    cmdopened = open ? elapsedmillis : -1;
    if(!editing) setkeyrepeat(open);
    copytext(cmdbuf, init ? init : "");
    free(cmdaction);
    free(cmdprompt);
    cmdaction = dupornull(action);
    cmdprompt = dupornull(prompt);
    cmdcursor = -1;
    // A completion left running on the last line must not steer the first
    // Tab on this one.
    endcompletion();
    cmdflags = 0;
    if(flags)
    {
        for(const char *c = flags; *c; c++) switch(*c)
        {
            case 'c': cmdflags |= CMDLINE_COMPLETE; break;
            case 'x': cmdflags |= CMDLINE_EXECUTE; break;
            case 's': cmdflags |= CMDLINE_COMPLETE | CMDLINE_EXECUTE; break;
        }
    }
    else if(init) cmdflags = CMDLINE_COMPLETE | CMDLINE_EXECUTE;
}

static void inputcommandcmd(const char *init, const char *action, const char *prompt, const char *flags)
{
    inputcommand(init, action, prompt, flags);
}

static void saycommandcmd(const char *words) { inputcommand(words); }

void pasteconsole()
{
    size_t size = 0;
    char *text = clipboardtext(&size);
    if(!text) return;
    size_t len = strlen(cmdbuf);
    size_t decoded = utf8decode((uchar *)&cmdbuf[len], TEXTBUFLEN - 1 - len, (const uchar *)text, strlen(text));
    cmdbuf[len + decoded] = '\0';
    free(text);
}

static bool sametext(const char *x, const char *y)
{
    if(!x || !y) return x == y;
    return !strcmp(x, y);
}

static void restorehistory(const historyline &h)
{
    copytext(cmdbuf, h.buf);
    if(cmdcursor >= int(strlen(cmdbuf))) cmdcursor = -1;
    free(cmdaction);
    free(cmdprompt);
    cmdaction = h.action ? dupstring(h.action) : nullptr;
    cmdprompt = h.prompt ? dupstring(h.prompt) : nullptr;
    cmdflags = h.flags;
}

static void runhistoryline(const historyline &h)
{
    if((h.flags & CMDLINE_EXECUTE) && h.buf[0] == '/') evalint(h.buf + 1);
    else if(h.action)
    {
        setaliasstring("commandbuf", h.buf);
        evalint(h.action);
    }
    else say(h.buf);
}

static void freehistoryline(historyline &h)
{
    free(h.buf);
    free(h.action);
    free(h.prompt);
}

// History lines live for the whole run; freed as the program ends.
static struct historycleanup
{
    ~historycleanup()
    {
        for(historyline &h : history) freehistoryline(h);
        history.clear();
        free(cmdaction);
        free(cmdprompt);
        cmdaction = cmdprompt = nullptr;
    }
} historycleanup;

static void historycmd(int *n)
{
    if(inhistory || *n < 0 || *n >= history.length()) return;
    inhistory = true;
    // A copy: the line may run a command that commits another line and
    // trims the history under it.
    historyline h = history[history.length() - *n - 1];
    h.buf = dupstring(h.buf);
    h.action = h.action ? dupstring(h.action) : nullptr;
    h.prompt = h.prompt ? dupstring(h.prompt) : nullptr;
    runhistoryline(h);
    freehistoryline(h);
    inhistory = false;
}

static void commitline()
{
    if(history.empty() || !sametext(history.last().buf, cmdbuf) || !sametext(history.last().action, cmdaction) ||
       !sametext(history.last().prompt, cmdprompt) || history.last().flags != cmdflags)
    {
        if(maxhistory && history.length() >= maxhistory)
        {
            int drop = history.length() - maxhistory + 1;
            for(int i = 0; i < drop; i++) freehistoryline(history[i]);
            history.remove(0, drop);
        }
        history.add({ dupstring(cmdbuf), cmdaction ? dupstring(cmdaction) : nullptr,
                      cmdprompt ? dupstring(cmdprompt) : nullptr, cmdflags });
    }
    histpos = history.length();
    // Run a copy: the command may open the command line again or commit
    // lines of its own.
    historyline h = history.last();
    h.buf = dupstring(h.buf);
    h.action = h.action ? dupstring(h.action) : nullptr;
    h.prompt = h.prompt ? dupstring(h.prompt) : nullptr;
    inputcommand(nullptr);
    runhistoryline(h);
    freehistoryline(h);
}

static void presskey(int code, int character)
{
    int len = int(strlen(cmdbuf));
    switch(code)
    {
        case CK_RETURN:
        case CK_KP_ENTER:
            return;

        case CK_HOME:
            if(len) cmdcursor = 0;
            return;

        case CK_END:
            cmdcursor = -1;
            return;

        case CK_DELETE:
            if(cmdcursor < 0) return;
            if(cmdcursor < len) memmove(&cmdbuf[cmdcursor], &cmdbuf[cmdcursor + 1], len - cmdcursor);
            endcompletion();
            if(cmdcursor >= len - 1) cmdcursor = -1;
            return;

        case CK_BACKSPACE:
        {
            int i = cmdcursor < 0 ? len : cmdcursor;
            if(i < 1) return;
            memmove(&cmdbuf[i - 1], &cmdbuf[i], len - i + 1);
            endcompletion();
            if(cmdcursor > 0) cmdcursor--;
            return;
        }

        case CK_LEFT:
            if(cmdcursor > 0) cmdcursor--;
            else if(cmdcursor < 0) cmdcursor = len - 1;
            return;

        case CK_RIGHT:
            if(cmdcursor >= 0 && ++cmdcursor >= len) cmdcursor = -1;
            return;

        case CK_UP:
            if(histpos > history.length()) histpos = history.length();
            if(histpos > 0) restorehistory(history[--histpos]);
            return;

        case CK_DOWN:
            if(histpos + 1 < history.length()) restorehistory(history[++histpos]);
            return;

        case CK_TAB:
            if(cmdflags & CMDLINE_COMPLETE)
            {
                completeline(cmdbuf, cmdflags & CMDLINE_EXECUTE ? "/" : nullptr);
                if(cmdcursor >= int(strlen(cmdbuf))) cmdcursor = -1;
            }
            return;

        case CK_V:
            // Paste: the Command key of the Mac and Ctrl of every other keyboard.
            if(SDL_GetModState() & (KMOD_META | KMOD_CTRL)) { pasteconsole(); return; }
            break;
    }
    endcompletion();
    if(!character || len >= TEXTBUFLEN - 1) return;
    if(cmdcursor < 0) { cmdbuf[len] = char(character); cmdbuf[len + 1] = '\0'; }
    else
    {
        memmove(&cmdbuf[cmdcursor + 1], &cmdbuf[cmdcursor], len - cmdcursor + 1);
        cmdbuf[cmdcursor++] = char(character);
    }
}

void commandlinekey(int code, bool pressed, int character)
{
    if(pressed) { presskey(code, character); return; }
    if(code == CK_ESCAPE || ((code == CK_RETURN || code == CK_KP_ENTER) && !cmdbuf[0]))
    {
        histpos = history.length();
        inputcommand(nullptr);
    }
    else if(code == CK_RETURN || code == CK_KP_ENTER) commitline();
}

SCRIPTCOMMAND("inputcommand", "ssss", inputcommandcmd);
SCRIPTCOMMAND("saycommand", "C", saycommandcmd);
SCRIPTCOMMAND("history", "i", historycmd);
