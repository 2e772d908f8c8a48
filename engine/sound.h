// Sound as the rest of the engine sees it.
#pragma once

// Mixer channels, output rate and buffer length: written to "init.cfg",
// changes wait for a restart.
extern int soundchans, soundfreq, soundbufferlen;

// Opens the audio device (start-up).
void initsound();
// Per frame upkeep of the playing sounds.
void updatesounds();
// Stops every playing sound.
void haltallsounds();
// Closes the audio device and frees every sound (shutdown).
void freesounds();
