// World editor: the least the engine needs until the editor lands.
#include "engine/editor/editor.h"

int editing = 0;

void editframe() {}
void freeblendbrushtextures() {}
