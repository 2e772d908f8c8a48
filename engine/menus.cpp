// GUI and menus: the least the engine needs until the GUI lands.
#include "engine/menus.h"

// Without menus there is no main menu to be in.
int mainmenu = 0;

bool guikeypress(int code, bool pressed, int character) { return false; }
