// The scoreboard: the least the game flow calls until it lands. Whether it
// shows is kept; nothing draws it yet.
#include "game/client/client.h"

static bool scoreboardshown = false;

void setscoreboard(bool on) { scoreboardshown = on; }
bool scoreboardvisible() { return scoreboardshown; }

void findbestplayers(growarray<playerent *> &) {}
void findbestteams(growarray<const char *> &) {}
