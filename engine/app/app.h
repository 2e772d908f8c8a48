// The program's top: start-up and options, the main loop, video mode and
// GL reset, input events, the loading screens, the movie recorder and the
// orderly end. It calls every subsystem; none of them includes it.
#pragma once

#include "foundation/tools.h"

union SDL_Event;

// --- Start-up (startup.cpp) ------------------------------------------------
// The options that start-up holds until it uses them.
struct startoptions
{
    int dedicated = 0;              // 0 client, 1 listen server beside it, 2+ dedicated only
    const char *loadmap = nullptr;  // -l: the map loaded at the end of start-up
    const char *initscript = nullptr; // -x: the script run at the end of start-up
};
// Arguments that no option took, in command-line order, for the game's parser.
extern growarray<const char *> gameargs;
// The home-folder pass: applies every "-q" argument.
void applyhomeoptions(int argc, char **argv);
// The option pass over argv[1..]: sets variables and fills opts and gameargs
// (argument texts are kept as pointers; "-l" is normalised in place).
void parsestartoptions(int argc, char **argv, startoptions &opts);
// Writes "init.cfg" into the home folder.
void writeinitcfg();
// The configuration files of start-up, in their order (the "init: cfg" step).
void execconfigfiles();

// --- Main loop (mainloop.cpp) -----------------------------------------------
// Resets the frame history and the input state, then runs the loop for ever.
[[noreturn]] void mainloop();
// Resets the loop's history and input state before the first pass.
void startmainloop();
// One pass of the main loop.
void mainpass();
// The orderly end: writes the configuration, shuts down, exits with 0.
[[noreturn]] void quit();
// Releases everything in order and quits SDL (quit and the tests).
void shutdown();

// --- Video (video.cpp) --------------------------------------------------------
// The "gamma" setting in percent.
extern int screengamma;
// Creates the window with the best GL attribute set; fills what was obtained.
void setupvideomode(int &usedcolorbits, int &useddepthbits, int &usedfsaa);
// A video mode as the mode list gives it.
struct videomode { int w, h; };
// The size choice of setupvideomode over a mode list (null: any size will do),
// changing scr_w and scr_h as the window or full screen needs.
void choosevideosize(const videomode *modes, int nummodes, bool anysize, bool full);
// Rebuilds the window and every GL object.
void resetgl();
// SDL gamma back to 1.0 when it was changed; and again to the applied value.
void restoregamma();
void reapplygamma();

// --- Input (input.cpp) -------------------------------------------------------------
// Handles every event available now.
void pollinput();
// Grabs the input when full screen (else releases it); hides the cursor when on.
void inputgrab(bool on);
// Drops the events gathered by checkkeypress (tests).
void clearpendingevents();
int numpendingevents();

// --- Screens (screens.cpp) --------------------------------------------------------
// Remakes the random scatter of the background when it is due (and records
// gamemillis); returns a count that grows with every new scatter.
int updatebackgroundlayout(int w, int h);
// Where the progress screen puts its frame and bar on a w x h canvas.
struct progressgeometry
{
    float framex, framey, framew, frameh;
    float barx, bary, barh, cap, inner, fill;
    bool bar; // false: no bar at all (fraction 0)
};
progressgeometry layoutprogress(int w, int h, float fraction);
// What the screens showed last, as the tests see it: the fraction of the last
// progress screen and the map picture of the last loading background.
float lastprogressfraction();
uint lastbackgroundpicture();
// The canvas of the screens for a window of w x h (the renderer's aspect applied).
void screencanvas(int winw, int winh, int &w, int &h);

// --- Movie recorder (movie.cpp) --------------------------------------------------------
struct filestream;
// After every drawn frame, background and progress screen, before the swap:
// captures the window when a movie frame is due and shows the recording line.
void recordmovieframe();
// Starts recording name (".avi" added without a dot) at fps and w x h
// (rounded up to even), with sound when asked and open; file replaces the
// file made in the home folder (tests). False when nothing started.
bool startmovie(const char *name, int fps, int w, int h, bool sound, filestream *file = nullptr);
// Ends a recording and finishes its file.
void stopmovie();
bool movierecording();
// Deletes the recorder's GL objects (GL reset).
void releasemoviegl();
