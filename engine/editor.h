// The world editor as the rest of the engine sees it.
#pragma once

// 1 while edit mode is on.
extern int editing;
