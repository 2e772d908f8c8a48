// The player model table, the held guns and the choice of the row a player
// is drawn with.
#include "game/client/client.h"
#include "engine/script/script.h"

// Turns a model number into a row of model paths and picks the row for a given player. Drawing and
// preloading code receives pointers into one static table, so a row lives as long as the program
// and is not freed by whoever asked. When a player's own number has no row, the local choice
// stands in.
INTVARF(forceplayermodels, 0, 0, 1, IDF_PERSISTENT);

static const playermodelspec playermodels[NUMPLAYERMODELS] = {
    { "mrfixit", "mrfixit/blue", "mrfixit/red", "mrfixit/hudguns", nullptr, "mrfixit/horns",
      { "mrfixit/armor/blue", "mrfixit/armor/green", "mrfixit/armor/yellow" }, "mrfixit", "mrfixit_blue", "mrfixit_red", 1 },
    { "snoutx10k", "snoutx10k/blue", "snoutx10k/red", "snoutx10k/hudguns", nullptr, "snoutx10k/wings",
      { "snoutx10k/armor/blue", "snoutx10k/armor/green", "snoutx10k/armor/yellow" }, "snoutx10k", "snoutx10k_blue", "snoutx10k_red", 1 },
    // This row shares the first-person guns of the first, and its icons
    // drop the 2.
    { "ogro2", "ogro2/blue", "ogro2/red", "mrfixit/hudguns", nullptr, "ogro2/quad",
      { "ogro2/armor/blue", "ogro2/armor/green", "ogro2/armor/yellow" }, "ogro", "ogro_blue", "ogro_red", 1 },
    { "inky", "inky/blue", "inky/red", "inky/hudguns", nullptr, "inky/quad",
      { "inky/armor/blue", "inky/armor/green", "inky/armor/yellow" }, "inky", "inky_blue", "inky_red", 1 },
    { "captaincannon", "captaincannon/blue", "captaincannon/red", "captaincannon/hudguns", nullptr, "captaincannon/quad",
      { "captaincannon/armor/blue", "captaincannon/armor/green", "captaincannon/armor/yellow" }, "captaincannon",
      "captaincannon_blue", "captaincannon_red", 1 },
};

// Indexed by gun number, so the order must match the gun constants. drawplayer falls back to these
// when a row names no vwep of its own.
const char *const vwepmodels[NUMPLAYERGUNS] = { "vwep/fist", "vwep/shotg", "vwep/chaing", "vwep/rocket",
                                                "vwep/rifle", "vwep/gl",   "vwep/pistol" };

// The low 16 bits modulo the table size give a valid row even when the seed came from a negative
// int.
int wrapplayermodel(uint seed) { return int((seed & 0xFFFF) % NUMPLAYERMODELS); }

// A negative n becomes huge as unsigned, so one comparison rejects both ends; the caller then gets
// null.
const playermodelspec *findplayermodel(int n) { return uint(n) < uint(NUMPLAYERMODELS) ? &playermodels[n] : nullptr; }

const playermodelspec *playermodelof(const playerent *d)
{
    int n = d == player1 || forceplayermodels ? playermodel : d->playermodel;
    const playermodelspec *row = findplayermodel(n);
    // The variable playermodel is limited to 0..4, so this second lookup finds a row.
    return row ? row : findplayermodel(playermodel);
}
