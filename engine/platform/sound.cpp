// Sound: the least that start-up and the main loop need until the sound code
// lands. The settings exist so that the options and "init.cfg" keep them;
// no device is opened.
#include "engine/platform/platform.h"
#include "engine/script/script.h"

INTVARFN(soundchans, 1, 32, 128, 0, { deferchange("sound configuration", INIT_RESET, CHANGE_SOUND); });
INTVARFN(soundfreq, 0, 22050, 44100, 0, { deferchange("sound configuration", INIT_RESET, CHANGE_SOUND); });
INTVARFN(soundbufferlen, 128, 1024, 4096, 0, { deferchange("sound configuration", INIT_RESET, CHANGE_SOUND); });

void initsound() {}
void updatesounds() {}
void haltallsounds() {}
void freesounds() {}
void resetmapsounds() {}
