// Texture slots. Until slots are loaded from map configurations only their
// variants exist (vslots.cpp).
#include "engine/shader/shader.h"
