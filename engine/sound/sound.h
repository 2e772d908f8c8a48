// Sound: the mixer's channels, game and map sounds, music, and the link to a
// voice-chat program that places the listener.
#pragma once

#include "foundation/tools.h"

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
