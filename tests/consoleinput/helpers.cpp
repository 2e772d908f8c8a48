// A counting command, so that tests can see how often a script ran without
// relying on the arithmetic builtins.
#include "helpers.h"

#include <map>

static std::map<std::string, int> tickcounts;

static void tickcmd(char *name) { tickcounts[name]++; }
SCRIPTCOMMAND("tick", "s", tickcmd);

int ticks(const char *name) { return tickcounts[name]; }

// A builtin that takes the key state: 1 while a key press runs it, 0 when
// its queued release action runs it again.
static void keystatecmd(int *down) { tickcounts[*down ? "keydown" : "keyup"]++; }
SCRIPTCOMMAND("keystate", "D", keystatecmd);

// Sends a key event from inside a script, as input polling during a long job would.
static void testkeycmd(int *code, int *pressed) { dispatchkey(*code, *pressed != 0, 0); }
SCRIPTCOMMAND("testkey", "ii", testkeycmd);
