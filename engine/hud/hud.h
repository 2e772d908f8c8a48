// The HUD overlay as the rest of the engine calls it: drawn over the frame,
// hidden, the damage flash and compass, the crosshairs in the saved
// configuration, the editor's parts of the overlay, the clock, motion blur.
#pragma once

#include "foundation/tools.h"

#include <ctime>

struct stream;
struct vec3;

// The HUD over the frame.
void drawoverlay(int w, int h);
// 1 while the HUD is hidden.
extern int hidehud;
// The viewed player took n points of damage: the screen flashes red, and an
// arrow of the damage compass lights towards the attacker at from.
void adddamageflash(int n);
void adddamagecompass(int n, const vec3 &from);
// Appends a "loadcrosshair" line for every loaded crosshair to the saved configuration.
void savecrosshairs(stream *f);
// The editor's part of the overlay, set by the editor: the blend brush and
// the selection (drawn in 3D in edit mode), the texture panel, and the
// selection's cube count and material for the edit line.
extern void (*editselectionhook)();
extern void (*texturepanelhook)(int w, int h);
extern void (*selectionstatehook)(int &cubes, int &material);
// Seconds between the system clock and elapsedmillis/1000, taken on first use
// (resetting it to 0 takes it again).
extern time_t clockoffset;
// Blends an earlier frame over this one (motionblur on); freemotionblur
// deletes its texture and forgets its size and last copy.
void applymotionblur();
void freemotionblur();
