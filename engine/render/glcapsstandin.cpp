// Stand-in until GL capability detection lands: the capability flags and
// render settings that the image and texture code reads, all off.
#include "engine/shader/imageimpl.h"

glcapabilities glcaps;
int usetexcompress = 0;
int renderpath = 0, nomasks = 0;
