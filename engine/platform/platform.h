// The platform services every subsystem reads: the clocks, the start-up
// phase, the video settings and the window's size, key repeat, the log file,
// the fatal-error path, SDL streams and the progress of a long load. The
// progress screens, the loading background and the Escape check are drawn
// and read by the program's top (engine/app/), which sets their hooks.
#pragma once

#include "foundation/tools.h"

#include <cstdio>

struct SDL_Surface;
struct SDL_RWops;
struct stream;

// --- Start-up phase (display.cpp) ---------------------------------------------
// Initialisation state: 2 while "init.cfg" and the options apply, 1 while the
// saved configuration runs, 0 otherwise. Settings that need a restart apply
// at once only while it is at least their level.
enum { INIT_NORMAL = 0, INIT_LOAD = 1, INIT_RESET = 2 };
enum { CHANGE_GFX = 1 << 0, CHANGE_SOUND = 1 << 1 };
extern int initphase;
// The gate of a setting that needs a restart: false (apply now) while
// initphase >= level; else queued for the apply dialog and true.
bool deferchange(const char *text, int level, int kind);

// --- Clocks (clock.cpp) ----------------------------------------------------------
// Loop clock in ms (never decreasing), game ms (stopped while paused), and the
// game ms of the current frame.
extern int elapsedmillis, gamemillis, framemillis;
// The loop and game clocks once more, counted in 64 bits: the game server
// takes every time it keeps from these, since a dedicated server runs for
// longer than an int of milliseconds lasts (24.8 days). The main loop
// advances them beside the two above; the dedicated server, which never
// enters the loop, advances only these and framemillis.
extern long long serverelapsedmillis, servergamemillis;
extern int maxfps, menufps, clockfix, clockerror, numcpus;
// The clock's sources: SDL's ticks and delay, replaced by tests.
extern uint (*clockticks)();
extern void (*clockdelay)(uint ms);
// The corrected clock reading, never below elapsedmillis.
int readclock();
// The frame limiter: waits as the limit asks and returns the clock reading
// after the wait (read once, advanced by the wait, never read again).
int limitframe(int now);
// Advances the clocks to now (game speed, 200 ms cap, pause); returns the
// real ms of this frame.
int advanceclocks(int now);
// Records a frame's real time in the 60-frame history (not on the first pass).
void recordframetime(int elapsed);
// Frame-rate statistics over the history: average, best minus average, average minus worst.
void fpsstats(int &fps, int &best, int &worst);
// 1000 (60 entries of 1) right after the loop starts; raw: the last frame only.
int currentfps(bool raw);
// Resets the frame history to its start (the main loop's first pass).
void resetframehistory();
// Resets every clock and statistic (tests).
void resetclocks();

// --- The program's modes (display.cpp) ----------------------------------------------
// Non-zero while the main menu is shown (the menus set it).
extern int mainmenu;
// 1 while edit mode is on (the editor sets it).
extern int editing;

// The threads of the lighting job in hand: above 1 worker threads run, 1 the
// calling thread does every task, 0 between jobs. No model loads while it is
// above 1. Set only while no task is handed out (the lighting sets it).
extern int lightworkersrunning;

// --- Video settings and window state (display.cpp) --------------------------------
extern SDL_Surface *screensurface;
extern int desktopw, desktoph, stencilinuse;
extern int scr_w, scr_h, colorbits, depthbits, stencilbits, fsaa, vsync, fullscreen, dbgmodes;
// Screen width and height, 0 without a window.
int screenw();
int screenh();
bool isfullscreen();
extern bool inputfocus, minimized;
// SDL key repeat: 500 ms delay and 30 ms interval when on, off otherwise.
void setkeyrepeat(bool on);
extern bool outsideframe, framerendered;

// --- Screens the program's top draws (hooks) --------------------------------------
// The loading background: tiles, decals, logo, caption and the map box.
void drawbackground(const char *caption = nullptr, uint mapshot = 0, const char *mapname = nullptr,
                    const char *mapinfo = nullptr, bool restore = false, bool force = false);
// One progress screen: a bar at fraction 0..1 with a text, and a map picture.
void drawprogress(float fraction, const char *text = nullptr, uint picture = 0, bool background = false);
// Gathers the window's events for the next pollinput; true when a key-down of
// key is among those to look at (it is then taken out).
bool checkkeypress(int key);
// What the calls above forward to: set by engine/app/ when the program
// starts; without them (a program without screens) they draw nothing and
// checkkeypress sees no key.
extern void (*backgroundhook)(const char *caption, uint mapshot, const char *mapname, const char *mapinfo,
                              bool restore, bool force);
extern void (*progresshook)(float fraction, const char *text, uint picture, bool background);
extern bool (*keypresshook)(int key);
// Set by the screens: how far down a screen of w x h the main menu's logo
// reaches with its lettering, as a fraction of the height; the GUI places
// the windows of the main menu below it.
extern float (*menulogobottom)(int w, int h);
// Set by the GUI at the end of every frame: a window of the main menu was
// too tall to lie below the logo's lettering, so the menu frame draws no
// logo behind it.
extern bool menulogocovered;
// Set by the apply dialog: queues a change that waits for a restart.
extern void (*queuechangehook)(const char *text, int kind);
// Set by the video code: gives the desktop its gamma back (fatal errors).
extern void (*restoregammahook)();
// Set by the network code: whether a remote server or remote clients take
// part (the game clock then keeps pace instead of capping a stalled frame).
extern bool (*multiplayerhook)();

// --- Fatal errors (fatal.cpp) -------------------------------------------------------
// Logs the message, restores the desktop (cursor, grab, gamma), quits SDL, exits with 1.
[[noreturn]] void fatalerror(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The log file: standard output unless a file is opened.

// One line: formatted into 511 characters, converted to UTF-8, line end added.
void logprint(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void logprintv(const char *fmt, va_list args) __attribute__((format(printf, 1, 0)));
bool openlogfile(const char *path);
// The open log file, or standard output when none (for texts written as they are).
FILE *getlogfile();
void closelogfile();

// --- Streams for SDL (sdlstream.cpp) ------------------------------------------------
// An SDL read/write object over the stream for SDL_image and SDL_mixer. Its
// close callback releases nothing: free it with SDL_FreeRW, then delete the stream.
SDL_RWops *streamrwops(stream *s);

// --- Load progress (loadprogress.cpp) -------------------------------------------------
// The fraction of the current load done, 0..1 (0 when no load runs).
extern float loadprogress;
