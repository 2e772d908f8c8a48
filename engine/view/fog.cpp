// The fog settings of the map and the fog state the renderer's camera medium
// (medium.cpp in the renderer) leaves for the drawers of the view.
#include "engine/view/view.h"
#include "engine/script/script.h"

uchar fogcolourbytes[3] = { 0x80, 0x99, 0xB3 };
INTVARF(fog, 16, 4000, 1000024, IDF_OVERRIDE);
INTVARFN(fogcolour, 0, 0x8099B3, 0xFFFFFF, IDF_OVERRIDE | IDF_HEX, {
    fogcolourbytes[0] = uchar((fogcolour >> 16) & 0xFF);
    fogcolourbytes[1] = uchar((fogcolour >> 8) & 0xFF);
    fogcolourbytes[2] = uchar(fogcolour & 0xFF);
});

mediumstate cameramedium;
float fogstart = 0, fogend = 0;
vec3 fogcolourf;
