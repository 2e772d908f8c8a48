// The 3D GUI and menus as the rest of the engine sees them.
#pragma once

// Non-zero while the main menu is shown.
extern int mainmenu;

// Offers a key or mouse-button event to the GUI; true when it took it.
bool guikeypress(int code, bool pressed, int character);
