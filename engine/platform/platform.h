// The platform layer: start-up and options, the main loop and its clocks,
// the window and video mode, input events, the loading screens and the
// fatal-error path.
#pragma once

#include "foundation/tools.h"

#include <cstdio>

struct SDL_Surface;
struct SDL_RWops;
union SDL_Event;
struct stream;

// --- Start-up (startup.cpp) ------------------------------------------------
// Initialisation state: 2 while "init.cfg" and the options apply, 1 while the
// saved configuration runs, 0 otherwise. Settings that need a restart apply
// at once only while it is at least their level.
enum { INIT_NORMAL = 0, INIT_LOAD = 1, INIT_RESET = 2 };
enum { CHANGE_GFX = 1 << 0, CHANGE_SOUND = 1 << 1 };
extern int initphase;
// The options that start-up holds until it uses them.
struct startoptions
{
    int dedicated = 0;              // 0 client, 1 listen server beside it, 2+ dedicated only
    const char *loadmap = nullptr;  // -l: the map loaded at the end of start-up
    const char *initscript = nullptr; // -x: the script run at the end of start-up
};
// Arguments that no option took, in command-line order, for the game's parser.
extern growarray<const char *> gameargs;
// The program: reads the options, starts everything, runs the main loop. Never returns.
[[noreturn]] void gamemain(int argc, char **argv);
// The home-folder pass: applies every "-q" argument.
void applyhomeoptions(int argc, char **argv);
// The option pass over argv[1..]: sets variables and fills opts and gameargs
// (argument texts are kept as pointers; "-l" is normalised in place).
void parsestartoptions(int argc, char **argv, startoptions &opts);
// The gate of a setting that needs a restart: false (apply now) while
// initphase >= level; else queued for the apply dialog and true.
bool deferchange(const char *text, int level, int kind);
// Writes "init.cfg" into the home folder.
void writeinitcfg();
// The configuration files of start-up, in their order (the "init: cfg" step).
void execconfigfiles();

// --- Main loop and clocks (mainloop.cpp) -----------------------------------
// Loop clock in ms (never decreasing), game ms (stopped while paused), and the
// game ms of the current frame.
extern int elapsedmillis, gamemillis, framemillis;
extern int maxfps, menufps, clockfix, clockerror, numcpus;
// The clock's sources: SDL's ticks and delay, replaced by tests.
extern uint (*clockticks)();
extern void (*clockdelay)(uint ms);
// The corrected clock reading, never below elapsedmillis.
int readclock();
// The frame limiter: waits as the limit asks and returns the clock reading
// after the wait (read once, advanced by the wait, never read again).
int limitframe(int now);
// Advances the three clocks to now (game speed, 200 ms cap, pause).
void advanceclocks(int now);
// Records a frame's real time in the 60-frame history (not on the first pass).
void recordframetime(int elapsed);
// Frame-rate statistics over the history: average, best minus average, average minus worst.
void fpsstats(int &fps, int &best, int &worst);
// 1000 (60 entries of 1) right after the loop starts; raw: the last frame only.
int currentfps(bool raw);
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
// Resets every clock and statistic (tests).
void resetclocks();

// --- Video (video.cpp) --------------------------------------------------------
extern SDL_Surface *screensurface;
extern int desktopw, desktoph, stencilinuse;
extern int scr_w, scr_h, colorbits, depthbits, stencilbits, fsaa, vsync, fullscreen, dbgmodes;
// The "gamma" setting in percent.
extern int screengamma;
// Screen width and height, 0 without a window.
int screenw();
int screenh();
bool isfullscreen();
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
extern bool inputfocus, minimized;
// Handles every event available now.
void pollinput();
// Gathers the window's events for the next pollinput; true when a key-down of
// key is among those to look at (it is then taken out).
bool checkkeypress(int key);
// Grabs the input when full screen (else releases it); hides the cursor when on.
void inputgrab(bool on);
// SDL key repeat: 500 ms delay and 30 ms interval when on, off otherwise.
void setkeyrepeat(bool on);
// Drops the events gathered by checkkeypress (tests).
void clearpendingevents();
int numpendingevents();

// --- Screens and fatal errors (screens.cpp) --------------------------------------
extern bool outsideframe, framerendered;
// The loading background: tiles, decals, logo, caption and the map box.
void drawbackground(const char *caption = nullptr, uint mapshot = 0, const char *mapname = nullptr,
                    const char *mapinfo = nullptr, bool restore = false, bool force = false);
// One progress screen: a bar at fraction 0..1 with a text, and a map picture.
void drawprogress(float fraction, const char *text = nullptr, uint picture = 0, bool background = false);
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

// --- Sound (sound.cpp) ---------------------------------------------------------------
struct vec3;
struct worldentity;

// Mixer channels, output rate and buffer length: written to "init.cfg",
// changes wait for a restart.
extern int soundchans, soundfreq, soundbufferlen;
extern int soundvol, musicvol, stereo, maxsoundradius, maxsoundsatonce, dbgsound;
// True while the audio device is not open.
extern bool nosound;
bool soundisopen();
// Flags of startsound: bit 1 plays from the map sounds.
enum { SND_MAP = 1 << 0 };

// Opens the audio device (start-up).
void initsound();
// Plays sound n (game or map sound) at loc or without position, or on the
// map entity of index ent (-1 none); loops -1 forever; fade < 0 only moves a
// sound already on chanid; expire < 0 no time limit. Returns the mixer
// channel, or -1.
int startsound(int n, const vec3 *loc = nullptr, int ent = -1, int flags = 0, int loops = 0,
               int fade = 0, int chanid = -1, int radius = 0, int expire = -1);
// Stops game sound n on chanid (fading out over fade ms when the mixer
// accepts it); false when that channel does not play n.
bool stopsound(int n, int chanid, int fade = 0);
// Plays the game sound with that sample and volume, registering it when new.
int playsoundname(const char *name, const vec3 *loc = nullptr, int vol = 0, int flags = 0, int loops = 0,
                  int fade = 0, int chanid = -1, int radius = 0, int expire = -1);
// Loads the samples of game sound n / map sound n / every map sound a sound
// entity of the current map names, with the progress screen.
void precachesound(int n);
void precachemapsound(int n);
void precachemapsounds();
// Per frame upkeep of the playing sounds, the map sounds and the music.
void updatesounds();
// Stops every playing sound.
void haltallsounds();
// Stops the sounds of the map entity of that index: the entity store calls
// it before the entity's record is freed or its type changes.
void stopentitysounds(int index);
// Stops the map entities' sounds and forgets the map sounds (map reset).
void resetmapsounds();
// Closes the audio device and frees every sound (shutdown).
void freesounds();

// --- Streams for SDL (sdlstream.cpp) ------------------------------------------------
// An SDL read/write object over the stream for SDL_image and SDL_mixer. Its
// close callback releases nothing: free it with SDL_FreeRW, then delete the stream.
SDL_RWops *streamrwops(stream *s);

// Channel records as the tests see them.
int numsoundchannels();
bool soundchannelinfo(int n, int &volume, int &pan, bool &inuse);
const char *soundchannelsample(int n);

// --- Positional-audio link (positionalaudio.cpp) --------------------------------------
// A voice-chat program beside the game may make a shared block in which the
// game writes where its player stands and looks, once per frame.
extern int mumble;
// Attaches to the block when it exists (never creates it); silent.
void openmumble();
// Writes the player's place into the block when attached.
void updatemumble();
// Detaches.
void closemumble();
// The block's name: "/MumbleLink.<uid>" unless a test gives another.
void setpositionalaudioname(const char *name);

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
// The fraction of the current load done, 0..1 (0 when no load runs).
extern float loadprogress;
