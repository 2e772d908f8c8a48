// The Linux launcher: finds the data folder and the home folder, turns a map
// file or a quillmarrow:// link given on the command line into the matching
// option, and starts the game from the data folder.
#pragma once

#include "foundation/tools.h"

#include <cstddef>

enum { MAXDATAFOLDERS = 4 };
// The folders searched for "data/" for an executable at exepath, in order,
// absolute with a trailing "/": its own folder, the one above, the installed
// share folder (../share/quillmarrow/), when the executable is found, and
// the current folder. Returns their number.
int datafolders(const char *exepath, textbuf folders[MAXDATAFOLDERS]);
// The folder holding "data/" for an executable at exepath: next to it, one
// folder up (a build folder inside the source tree), the installed share
// folder (../share/quillmarrow) or the current folder, in that order.
// Writes the absolute folder with a trailing "/" to out; false when none has data/.
bool finddatadir(const char *exepath, char *out, size_t len);
// The default home folder: $XDG_DATA_HOME/quillmarrow, else
// $HOME/.local/share/quillmarrow; false when neither variable is set.
bool defaulthomedir(char *out, size_t len);
// Creates a folder and every missing folder above it; true when it exists afterwards.
bool makefolders(const char *path);
// Turns an argument that names a map file ("x.ogz") or a quillmarrow:// link
// into the option that loads the map or connects to the server; false when the
// argument is neither. Texts that become script are quoted, never spliced.
bool launchoption(const char *arg, char *out, size_t len);
// The game's arguments: the program path, "-z24", the default home folder
// when no -q is given (created), then the user's arguments with folder
// options made absolute and the first map file or link converted. The texts
// are heap copies owned by the caller.
void launchargs(int argc, char **argv, growarray<char *> &args);
// A dedicated server's arguments as given, with the folder options -q and
// -k made absolute; heap copies owned by the caller.
void dedicatedargs(int argc, char **argv, growarray<char *> &args);
// Runs a dedicated server from the data folder, its arguments as given
// otherwise: no launcher options, no default home folder.
int launchdedicated(int argc, char **argv);
// Builds the game's arguments, changes into the data folder and runs the game.
int launchgame(int argc, char **argv);
