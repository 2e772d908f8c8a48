// The map's whole life: its names and files, loading, saving, a new map,
// enlarging and shrinking the world, importing, and the reset of every
// subsystem's per-map state between maps.
#pragma once

#include "engine/world/world.h"
#include "foundation/tools.h"

// --- New maps and the world's size --------------------------------------------------
// The map's title as its file and the settings give it.
extern char *maptitle;

// Set by the sound code: forgets the map sounds (map reset), and loads the
// sounds the map's sound entities name (map load).
extern void (*resetmapsoundshook)();
extern void (*precachemapsoundshook)();
// Drops every per-map state of every subsystem (before a new map).
void clearmapstate();
// A new world of edge 1 << scale (scale clamped to 10..16), solid below half its
// height; false when refused (outside edit mode unless forced).
bool blankmap(int scale, bool force, const char *name, bool runmapsettings);
// Doubles the world; the old one becomes the octant at the origin. False when
// refused or at the largest size.
bool enlargeworld(bool force);
// A new map (size >= 0, its scale) or a larger world (size -1) as an edit
// message asks for it, forced: a received one, or the player's own come
// back from the server. False when the world did not change.
bool runmapreset(int size);
// Halves the world when only one octant holds geometry (command shrinkmap).
void shrinkworld();
// Tells the game that a map started (its onmapload hook).
void announcemapstart(const char *name);

// --- Map files ---------------------------------------------------------------------
// The CRC-32 of the last map file read; 0 after a map reset.
uint currentmapcrc();
void clearmapcrc();
struct vslot;
struct stream;

// Loads a map by name (the configuration name, when given, chooses the
// configuration script and the name the game is told). False, with the
// current map left as it was, when the file cannot be read or is refused.
bool readmap(const char *mname, const char *cname = nullptr);
// The server's reading: appends the map's entities to ents and, when crc is
// given, reads the rest of the file for its checksum. False when refused.
bool readmapents(const char *mname, growarray<mapentity> &ents, uint *crc = nullptr);
// The file the server reads for a map name (packages/NAME.ogz); false for a
// name that may not be used.
bool servermappath(const char *mname, textbuf &path);
// Rewrites an entity read from a file of the given version to the current numbering.
void upgradeentity(mapentity &e, int version);
// The vslot section: reads count vslots into list (false when malformed);
// writes the first count vslots of vslots.
bool readvslots(stream &f, int count, growarray<vslot *> &list);
void writevslots(stream &f, int count);

// --- Saving maps ---------------------------------------------------------------------
// Writes the current world as the map of that name (the current map's, or
// "untitled", when empty), backed up as savebak says. A normal save compacts
// the vslots first outside multiplayer; the send form carries every entity
// and neither merge data nor lighting. False, with map and backups left as
// they were, when the file cannot be written or the world holds more blocks
// than mapblocklimit (a file the loader would refuse).
bool writemap(const char *mname, bool sendform);

// --- Map names and paths -----------------------------------------------------------
// The files of the current map, set by setmappaths.
extern textbuf mapfilepath, mapbackuppath, mapconfigpath, mappicturepath;
extern int savebak;
// Splits a map name into its package folder, its path below "packages" and
// the base name of its configuration script (each a textbuf).
void splitmapname(const char *name, const char *cfgname, char *pakname, char *mappath, char *cfgbase);
void setmappaths(const char *name, const char *cfgname = nullptr);
// Makes the backup a copy of the map file (a hard link where the file
// system has them), replacing an older backup of that name; the map file
// keeps its name throughout. Nothing when there is no map file yet, or when
// the backup is already another name of the map file.
void backupmap(const char *mapfile, const char *backup);
// Removes what saves of the map file cut short left behind beside it (its
// temporary files); nothing else.
void removemapleftovers(const char *mapfile);
// Whether a map name may be used: never empty, never climbing out with "..",
// never absolute; a name from outside (a server, a peer, a vote) also holds
// no "/", "\" or ":".
bool validmapname(const char *name, bool fromoutside);

// --- The predecessor map importer (command importvexa) ---------------------------
// Makes a world of "packages/vexa/NAME.vgz".
void importmap(const char *name);
