// The key map: named keys with their normal, spectator and edit-mode actions,
// the dispatch of every key and mouse-button event, and the release actions
// that a running key action queues for the moment its key goes up.
#include "engine/console/console.h"
#include "engine/platform/platform.h"
#include "engine/gamehooks/gamehooks.h"
#include "foundation/charset.h"
#include "foundation/stream.h"
#include "foundation/tools.h"

#include <strings.h>

// 128 buckets keyed by the code masked by 127; nodes come from pools of 64
// and never move, so record pointers stay valid until clearkeymap.
static chaintable<int, keybinding> keymap(128);

struct releaseaction
{
    keybinding *key;
    char *action;
};
static growarray<releaseaction> releaseactions;

// The key actions executing now, innermost first: a key action can reach
// the dispatch again (a long job polls input), so each run keeps its frame
// on the stack.
struct runningbinding
{
    keybinding *key;
    const char *action;
    runningbinding *outer;
};
static runningbinding *running = nullptr;

// Whether a running action (at any depth) is this text: its owner frees it
// when it finishes, so a rebinding must not.
static bool isrunningaction(const char *text)
{
    for(runningbinding *r = running; r; r = r->outer) if(r->action == text) return true;
    return false;
}

static const char *const bindcommands[NUMKEYSTATES] = { "bind", "specbind", "editbind" };

static bool overriding() { return (scriptflags & SCRIPT_OVERRIDING) != 0; }

const char *keyname(int code)
{
    keybinding *k = keymap.find(code);
    return k ? k->name : nullptr;
}

keybinding *findkey(const char *name)
{
    // The first match in bucket order, each chain from its head: the same
    // walk as searchbinds, so two keys named alike resolve the same way.
    keybinding *found = nullptr;
    keymap.each([&](int, keybinding &k)
    {
        if(!found && k.name && !strcasecmp(k.name, name)) found = &k;
    });
    return found;
}

bool keyactionrunning() { return running != nullptr; }

const char *queuereleaseaction(char *text)
{
    if(!running)
    {
        free(text);
        return nullptr;
    }
    releaseactions.add({ running->key, text });
    return running->key->name;
}

static void keymapcmd(int *code, const char *name)
{
    if(overriding())
    {
        consoleprint(CON_ERROR, "cannot override keymap %d", *code);
        return;
    }
    keybinding &k = keymap.access(*code);
    if(!k.name) for(int i = 0; i < NUMKEYSTATES; i++) k.actions[i] = dupstring("");
    k.code = *code;
    free(k.name);
    k.name = dupstring(name);
}

void setbinding(const char *key, const char *action, int state, const char *cmd)
{
    if(overriding())
    {
        consoleprint(CON_ERROR, "cannot override %s \"%s\"", cmd, key);
        return;
    }
    keybinding *k = findkey(key);
    if(!k)
    {
        consoleprint(CON_ERROR, "unknown key \"%s\"", key);
        return;
    }
    // The text of a running action is freed when the action finishes.
    if(!isrunningaction(k->actions[state])) free(k->actions[state]);
    const char *start = action, *end = action + strlen(action);
    while(start < end && charisspace(uchar(*start))) start++;
    while(end > start && charisspace(uchar(end[-1]))) end--;
    k->actions[state] = dupstring(start, end - start);
}

static void bindcmd(const char *key, const char *action) { setbinding(key, action, KEYSTATE_NORMAL, bindcommands[KEYSTATE_NORMAL]); }
static void specbindcmd(const char *key, const char *action) { setbinding(key, action, KEYSTATE_SPECTATOR, bindcommands[KEYSTATE_SPECTATOR]); }
static void editbindcmd(const char *key, const char *action) { setbinding(key, action, KEYSTATE_EDIT, bindcommands[KEYSTATE_EDIT]); }

static void getbinding(const char *key, int state)
{
    keybinding *k = findkey(key);
    resultcopy(k ? k->actions[state] : "");
}

static void getbindcmd(const char *key) { getbinding(key, KEYSTATE_NORMAL); }
static void getspecbindcmd(const char *key) { getbinding(key, KEYSTATE_SPECTATOR); }
static void geteditbindcmd(const char *key) { getbinding(key, KEYSTATE_EDIT); }

static void searchbindings(const char *action, int state)
{
    growarray<char> names;
    keymap.each([&](int, keybinding &k)
    {
        if(!k.name || strcmp(k.actions[state], action)) return;
        if(names.length()) names.add(' ');
        names.put(k.name, int(strlen(k.name)));
    });
    names.add('\0');
    resultcopy(names.data);
}

static void searchbindscmd(const char *action) { searchbindings(action, KEYSTATE_NORMAL); }
static void searchspecbindscmd(const char *action) { searchbindings(action, KEYSTATE_SPECTATOR); }
static void searcheditbindscmd(const char *action) { searchbindings(action, KEYSTATE_EDIT); }

static void onreleasecmd(const char *action)
{
    queuereleaseaction(dupstring(action));
}

static int bindingstate()
{
    if(mainmenu) return KEYSTATE_NORMAL;
    if(editing) return KEYSTATE_EDIT;
    if(localplayerspectating()) return KEYSTATE_SPECTATOR;
    return KEYSTATE_NORMAL;
}

void runkeybinding(keybinding &k, bool pressed)
{
    // Release actions of this key: run on release, dropped on a new press.
    // Each is taken out of the queue before it runs, since it may touch the
    // queue itself.
    for(int i = 0; i < releaseactions.length();)
    {
        if(releaseactions[i].key != &k) { i++; continue; }
        char *action = releaseactions.remove(i).action;
        if(!pressed) evalint(action);
        free(action);
    }
    if(pressed)
    {
        int state = bindingstate();
        char *action = k.actions[state][0] ? k.actions[state] : k.actions[KEYSTATE_NORMAL];
        runningbinding frame = { &k, action, running };
        running = &frame;
        evalint(action);
        running = frame.outer;
        // The action rebound its own key: setbinding left the old text to us
        // (or to the outer run of the same text).
        bool stillbound = false;
        for(int i = 0; i < NUMKEYSTATES; i++) if(k.actions[i] == action) stillbound = true;
        if(!stillbound && !isrunningaction(action)) free(action);
    }
    k.pressed = pressed;
}

bool (*guikeyhook)(int code, bool pressed, int character) = nullptr;

void dispatchkey(int code, bool pressed, int character)
{
    keybinding *k = keymap.find(code);
    if(k && k->pressed) { runkeybinding(*k, pressed); return; }
    if(guikeyhook && guikeyhook(code, pressed, character)) return;
    if(commandlineopen()) { commandlinekey(code, pressed, character); return; }
    if(k) runkeybinding(*k, pressed);
}

void clearkeymap()
{
    while(releaseactions.length()) free(releaseactions.pop().action);
    keymap.each([](int, keybinding &k)
    {
        free(k.name);
        k.name = nullptr;
        for(int i = 0; i < NUMKEYSTATES; i++) { free(k.actions[i]); k.actions[i] = nullptr; }
    });
    keymap.clear();
}

// The records own their texts: free them when the program ends, whether or
// not shutdown ran.
static struct keymapcleanup { ~keymapcleanup() { clearkeymap(); } } keymapcleanup;

void savebinds(stream *f)
{
    growarray<keybinding *> keys;
    keymap.each([&](int, keybinding &k) { if(k.name) keys.add(&k); });
    sortrange(keys, [](keybinding *x, keybinding *y) { return strcmp(x->name, y->name) < 0; });
    for(int state = 0; state < NUMKEYSTATES; state++)
    {
        for(keybinding *k : keys)
        {
            const char *action = k->actions[state];
            if(!action[0]) continue;
            if(validblocktext(action)) f->writef("%s %s [%s]\n", bindcommands[state], quotestring(k->name), action);
            else f->writef("%s %s %s\n", bindcommands[state], quotestring(k->name), quotestring(action));
        }
    }
}

SCRIPTCOMMAND("keymap", "is", keymapcmd);
SCRIPTCOMMAND("bind", "ss", bindcmd);
SCRIPTCOMMAND("specbind", "ss", specbindcmd);
SCRIPTCOMMAND("editbind", "ss", editbindcmd);
SCRIPTCOMMAND("getbind", "s", getbindcmd);
SCRIPTCOMMAND("getspecbind", "s", getspecbindcmd);
SCRIPTCOMMAND("geteditbind", "s", geteditbindcmd);
SCRIPTCOMMAND("searchbinds", "s", searchbindscmd);
SCRIPTCOMMAND("searchspecbinds", "s", searchspecbindscmd);
SCRIPTCOMMAND("searcheditbinds", "s", searcheditbindscmd);
SCRIPTCOMMAND("onrelease", "s", onreleasecmd);
