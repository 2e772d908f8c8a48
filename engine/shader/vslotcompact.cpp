// Vslot compaction. Until the compaction pass exists nothing is dropped: every
// vslot stays at its index.
#include "engine/shader/shader.h"

int renumbervslots() { return vslots.length(); }
