// Console output: every message the program shows goes through here. Lines
// are kept newest first with their message type and time, and copied without
// colour codes to the log.
#pragma once

#include <cstdarg>

// Message-type bits of console lines; the console filters are masks of them.
enum
{
    CON_INFO = 1 << 0, CON_WARN = 1 << 1, CON_ERROR = 1 << 2, CON_DEBUG = 1 << 3, CON_INIT = 1 << 4,
    CON_ECHO = 1 << 5, CON_CHAT = 1 << 8, CON_TEAMCHAT = 1 << 9, CON_GAMEINFO = 1 << 10,
    CON_FRAG_SELF = 1 << 11, CON_FRAG_OTHER = 1 << 12, CON_TEAMKILL = 1 << 13
};

enum
{
    CONLINELEN = 512, // bytes of a line's text buffer, terminator included
    CONLOGLEN = 259   // characters of a line copied to the log
};

// One stored message: text (colour codes kept), type bits, and the value of
// elapsedmillis when it was added.
struct consoleline
{
    char *text;
    int type;
    int time;
};

// printf-style output with a message type: formatted into 511 characters,
// stored as a console line and written to the log. Not re-entrant.
void consoleprint(int type, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void consoleprintv(int type, const char *fmt, va_list args) __attribute__((format(printf, 2, 0)));
// consoleprint with type CON_INFO.
void consoleinfo(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Stores a line without formatting or logging.
void addconsoleline(int type, const char *text);

// Number of stored lines, and line i counted from the newest (0).
int numconsolelines();
const consoleline &getconsoleline(int i);
// Removes and frees every line.
void clearconsole();
// The scroll offsets (lines skipped from the newest end) of the normal/full
// console and of the mini console.
int consolescroll();
int miniconsolescroll();

// Draws the console areas on a w x h screen and returns the height the
// normal or full console took from the top; the mini console stays above abovehud.
int drawconsole(int w, int h, int abovehud);

// Console settings, registered as script variables.
extern int maxcon, fullconsole, consize, miniconsize, miniconwidth, confade, miniconfade, fullconsize;
extern int confilter, fullconfilter, miniconfilter;
