// Inside the model system: the format factories, and the registry's call into
// the slot list.
#pragma once

#include "engine/model/model.h"

// The factories of the formats, by model type.
model *newmd2model(const char *name);
model *newmd3model(const char *name);
model *newmd5model(const char *name);
model *newobjmodel(const char *name);
model *newsmdmodel(const char *name);
model *newiqmmodel(const char *name);

// A percentage as the configuration commands read it: p / 100 above 0, the
// setting's own value at 0, nothing below.
float percentvalue(int p, float atzero);
// A glow in percent, the percent it pulses to and the pulses per second, as
// the skin's glow, its swing and its rate per millisecond.
void glowvalues(int p, int delta, float pulse, float &glow, float &glowdelta, float &glowpulse);

// Slots that show the model lose it (every slot's model with null).
void forgetslotmodel(model *m);
