// Shared set-up of the console-input tests: script helpers and a look at
// the console's newest lines.
#pragma once

#include "engine/script/script.h"
#include "engine/console/console.h"

#include <gtest/gtest.h>
#include <string>
#include <cstdlib>

// Runs script text and returns its result as text ("" for null).
inline std::string evaltext(const char *text)
{
    char *s = evalstring(text);
    std::string r = s ? s : "";
    free(s);
    return r;
}

// How often "tick name" ran.
int ticks(const char *name);

inline std::string aliasvalue(const char *name) { return aliastext(name); }

// The newest console line, or "" when there is none.
inline std::string lastconsoleline()
{
    return numconsolelines() ? getconsoleline(0).text : "";
}

// Whether one of the newest n console lines is exactly text.
inline bool consolehas(const std::string &text, int n = 20)
{
    for(int i = 0; i < n && i < numconsolelines(); i++) if(text == getconsoleline(i).text) return true;
    return false;
}

// Key codes of the SDL 1.2 key symbols the tests press.
enum
{
    TK_BACKSPACE = 8, TK_TAB = 9, TK_RETURN = 13, TK_ESCAPE = 27, TK_DELETE = 127, TK_KP_ENTER = 271,
    TK_UP = 273, TK_DOWN = 274, TK_RIGHT = 275, TK_LEFT = 276, TK_HOME = 278, TK_END = 279
};

inline void presskey(int code, int character = 0) { dispatchkey(code, true, character); }
inline void releasekey(int code) { dispatchkey(code, false, 0); }
inline void tapkey(int code, int character = 0) { presskey(code, character); releasekey(code); }
// Types each character as a key press and release.
inline void typetext(const char *text)
{
    for(const char *c = text; *c; c++) tapkey((unsigned char)*c, (unsigned char)*c);
}
