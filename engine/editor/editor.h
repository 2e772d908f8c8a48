// The world editor as the rest of the engine sees it.
#pragma once

// 1 while edit mode is on.
extern int editing;
// Per frame: repeated blend-map painting while it is held.
void editframe();
// GL reset: deletes the blend brushes' textures.
void freeblendbrushtextures();
