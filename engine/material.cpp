// Materials: the least that a GL reset needs until the surfaces code lands.
#include "engine/material.h"

void freeskybuffers() {}
void cleanupreflections() {}
