// The item table: one constant row per item type, which the client's
// pickups, the spawn loadout, the capture bases, the bots and the server
// all read.
#include "game/protocol/protocol.h"

static const itemstat itemtable[I_LASTITEM - I_FIRSTITEM + 1] =
{
    // add, max, sound, name, icon, info
    { 10, 30, 9, "SG", 5, GUN_SG },
    { 20, 60, 9, "CG", 6, GUN_CG },
    { 5, 15, 9, "RL", 7, GUN_RL },
    { 5, 15, 9, "RI", 8, GUN_RIFLE },
    { 10, 30, 9, "GL", 9, GUN_GL },
    { 30, 120, 9, "PI", 10, GUN_PISTOL },
    { 25, 100, 10, "H", 3, 0 },
    { 10, 1000, 10, "MH", 3, 0 },
    { 100, 100, 11, "GA", 1, 1 },
    { 200, 200, 11, "YA", 2, 2 },
    { 20000, 30000, 12, "Q", 11, 0 },
};

const itemstat *itemstatof(int type)
{
    return isitemtype(type) ? &itemtable[type - I_FIRSTITEM] : nullptr;
}
