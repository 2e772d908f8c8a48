// The vertex-array records inside their folder: the buffers' bookkeeping
// that only the records and the buffers themselves use.
#pragma once

#include "engine/view/view.h"

extern int printvbo;
// A record freed before its accumulator was flushed no longer waits there.
void forgetvbowaiting(vertexarray *va);
// Drops one use of a buffer; the last use deletes it (a client copy's
// block is kept for the next build's copies until trimvbospares).
void releasevbo(uint id);
// The uses a buffer has (0: not registered).
int vbouses(uint id);
