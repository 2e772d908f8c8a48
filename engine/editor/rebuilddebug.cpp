// Test hook: whether the geometry of received edits still waits for the
// frames to rebuild it, read from a script, so that a test takes its
// screenshot of the others' edits once they are drawn.
#include "engine/editor/editor.h"
#include "engine/script/script.h"

static void rebuildwaiting() { resultint(rebuildpending() ? 1 : 0); }
SCRIPTCOMMAND("rebuildwaiting", "", rebuildwaiting);
