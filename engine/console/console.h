// The console: the stored message lines and their three areas on screen
// (normal, full and mini console), the key map with its bindings and the key
// dispatch, the command line with its history, Tab completion, and the writer
// of the saved configuration script. Output itself (consoleprint and the line
// types) is declared with the language in engine/script/script.h, which
// prints through it; the lines are kept here.
#pragma once

#include "engine/script/script.h"

// The scroll offsets (lines skipped from the newest end) of the normal/full
// console and of the mini console.
int consolescroll();
int miniconsolescroll();

// The console's lines, oldest last (the GUI draws them).

// Console settings, registered as script variables.
extern int maxcon, fullconsole, consize, miniconsize, miniconwidth, confade, miniconfade, fullconsize;
extern int confilter, fullconfilter, miniconfilter;

// Console input: the key map with its bindings and the key dispatch, the
// console command line with its history, Tab completion, and the writer of
// the saved configuration script.

struct stream;

// --- Key map and dispatch (keys.cpp) -----------------------------------------
// Set by the GUI: offers a key event to the menus first; true when taken.
extern bool (*guikeyhook)(int code, bool pressed, int character);
// Set by the renderer: writes the crosshair lines into the saved configuration.
extern void (*savecrosshairshook)(stream *f);
// Binding states, the index of a key's three actions. ORDER matters: the
// saved configuration writes the groups in this order.
enum { KEYSTATE_NORMAL = 0, KEYSTATE_SPECTATOR, KEYSTATE_EDIT, NUMKEYSTATES };

// One named key. Keyboard keys use SDL key symbols; mouse buttons arrive as
// the button number negated.
struct keybinding
{
    int code = 0;
    char *name = nullptr;                  // owned; matched without regard to case
    char *actions[NUMKEYSTATES] = {};      // owned; "" means unbound
    bool pressed = false;                  // set once a press went through the binding
};

// Routes one key or mouse-button event: to the key's binding when it went
// down through it, else to the GUI, the open command line, or the binding.
// character is the typed character in the internal charset (0 when none).
void dispatchkey(int code, bool pressed, int character);
// Name of the key with that code, or null.
const char *keyname(int code);
// Record of the key with that name (any letter case), or null.
keybinding *findkey(const char *name);
// True while a key's action is being executed.
bool keyactionrunning();
// Body of bind, specbind and editbind.
void setbinding(const char *key, const char *action, int state, const char *cmd);
// Runs the release actions or the bound action of one key.
void runkeybinding(keybinding &k, bool pressed);
// Frees every key record (shutdown).
void clearkeymap();
// Writes the bind, specbind and editbind lines of every bound key.
void savebinds(stream *f);

// --- Command line and history (cmdline.cpp) --------------------------------------
enum { CMDLINE_COMPLETE = 1 << 0, CMDLINE_EXECUTE = 1 << 1 };

// Opens the command line with init (null closes it); flags letters "c", "x",
// "s"; null flags with an init text means both.
void inputcommand(const char *init, const char *action = nullptr, const char *prompt = nullptr, const char *flags = nullptr);
// Whether the command line is open.
bool commandlineopen();
// elapsedmillis when the command line was opened, -1 while closed.
int commandlineopened();
// The current text of the command line.
const char *commandlinetext();
// Key event while the command line is open.
void commandlinekey(int code, bool pressed, int character);
// Appends the clipboard text to the command line.
void pasteconsole();
// The open command line's prompt (null: the default ">") and cursor (-1: at
// the end, else the index typing inserts before), for its drawing.
const char *commandlineprompt();
int commandlinecursor();
// Number of stored history lines.
int historylength();

// --- Tab completion (complete.cpp) ------------------------------------------------
enum { COMPLETE_FOLDER = 0, COMPLETE_LIST = 1 };

// Body of complete (kind 0) and listcomplete (kind 1); an empty text removes it.
void addcompletion(const char *command, int kind, const char *text, const char *ext);
// One Tab step on a 260-byte command-line buffer; prefix "/" or null.
void completeline(char *buf, const char *prefix);
// Ends the completion in progress (every editing key).
void endcompletion();
// Writes the complete and listcomplete lines of every registration.
void savecompletions(stream *f);

// --- Saved configuration (savecfg.cpp) -----------------------------------------
// Writes the whole configuration as a script; null or "" means "config.cfg".
// Returns false when the file could not be written (the old one stays).
bool writecfg(const char *name = nullptr);
// The name itself, or its quoted form when it holds a character that a
// script word cannot hold.
const char *quotename(const char *name);

