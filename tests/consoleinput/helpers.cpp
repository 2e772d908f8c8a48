// A counting command, so that tests can see how often a script ran without
// relying on the arithmetic builtins.
#include "helpers.h"

#include <map>

static std::map<std::string, int> tickcounts;

static void tickcmd(char *name) { tickcounts[name]++; }
SCRIPTCOMMAND("tick", "s", tickcmd);

int ticks(const char *name) { return tickcounts[name]; }
