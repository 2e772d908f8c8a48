// The game modes table, the master mode names, and the client's choice of
// mode with the script commands that ask about modes.
#include "game/protocol/protocol.h"
#include "engine/net/net.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "engine/physics/physics.h"
#include "engine/editor/editor.h"
#include "engine/platform/platform.h"
#include "game/client/client.h"

// ORDER: rows run from mode -3 up; the wire carries mode numbers.
const modeentry modetable[NUMMODES] =
{
    // -3
    { "SP", M_LOCALONLY | M_CLASSICSP,
      nullptr },
    // -2
    { "DMSP", M_LOCALONLY | M_DMSP,
      nullptr },
    // -1
    { "demo", M_DEMO | M_LOCALONLY,
      nullptr },
    // 0
    { "ffa", M_LOBBY,
      "Free For All: Collect items for ammo. Frag everyone to score points." },
    // 1
    { "coop edit", M_EDIT,
      "Cooperative Editing: Edit maps with multiple players simultaneously." },
    // 2
    { "teamplay", M_TEAMMODE,
      "Teamplay: Collect items for ammo. Frag \fs\f3the enemy team\fr to score points for \fs\f1your team\fr." },
    // 3
    { "instagib", M_NOITEMS | M_INSTA,
      "Instagib: You spawn with full rifle ammo and die instantly from one shot. There are no items. Frag everyone to score points." },
    // 4
    { "insta team", M_TEAMMODE | M_NOITEMS | M_INSTA,
      "Instagib Team: You spawn with full rifle ammo and die instantly from one shot. There are no items. Frag \fs\f3the enemy team\fr to score points for \fs\f1your team\fr." },
    // 5
    { "efficiency", M_NOITEMS | M_EFFICIENCY,
      "Efficiency: You spawn with all weapons and armour. There are no items. Frag everyone to score points." },
    // 6
    { "effic team", M_TEAMMODE | M_NOITEMS | M_EFFICIENCY,
      "Efficiency Team: You spawn with all weapons and armour. There are no items. Frag \fs\f3the enemy team\fr to score points for \fs\f1your team\fr." },
    // 7
    { "tactics", M_NOITEMS | M_TACTICS,
      "Tactics: You spawn with two random weapons and armour. There are no items. Frag everyone to score points." },
    // 8
    { "tac team", M_TEAMMODE | M_NOITEMS | M_TACTICS,
      "Tactics Team: You spawn with two random weapons and armour. There are no items. Frag \fs\f3the enemy team\fr to score points for \fs\f1your team\fr." },
    // 9
    { "capture", M_TEAMMODE | M_NOAMMO | M_TACTICS | M_CAPTURE,
      "Capture: Capture neutral bases or steal \fs\f3enemy bases\fr by standing next to them.  \fs\f1Your team\fr scores points for every 10 seconds it holds a base. You spawn with two random weapons and armour. Collect extra ammo that spawns at \fs\f1your bases\fr. There are no ammo items." },
    // 10
    { "regen capture", M_TEAMMODE | M_NOITEMS | M_CAPTURE | M_REGEN,
      "Regen Capture: Capture neutral bases or steal \fs\f3enemy bases\fr by standing next to them. \fs\f1Your team\fr scores points for every 10 seconds it holds a base. Regenerate health and ammo by standing next to \fs\f1your bases\fr. There are no items." },
    // 11
    { "ctf", M_TEAMMODE | M_CTF,
      "Capture The Flag: Capture \fs\f3the enemy flag\fr and bring it back to \fs\f1your flag\fr to score points for \fs\f1your team\fr. Collect items for ammo." },
    // 12
    { "insta ctf", M_TEAMMODE | M_NOITEMS | M_INSTA | M_CTF,
      "Instagib Capture The Flag: Capture \fs\f3the enemy flag\fr and bring it back to \fs\f1your flag\fr to score points for \fs\f1your team\fr. You spawn with full rifle ammo and die instantly from one shot. There are no items." },
    // 13
    { "protect", M_TEAMMODE | M_CTF | M_PROTECT,
      "Protect The Flag: Touch \fs\f3the enemy flag\fr to score points for \fs\f1your team\fr. Pick up \fs\f1your flag\fr to protect it. \fs\f1Your team\fr loses points if a dropped flag resets. Collect items for ammo." },
    // 14
    { "insta protect", M_TEAMMODE | M_NOITEMS | M_INSTA | M_CTF | M_PROTECT,
      "Instagib Protect The Flag: Touch \fs\f3the enemy flag\fr to score points for \fs\f1your team\fr. Pick up \fs\f1your flag\fr to protect it. \fs\f1Your team\fr loses points if a dropped flag resets. You spawn with full rifle ammo and die instantly from one shot. There are no items." },
    // 15
    { "hold", M_TEAMMODE | M_CTF | M_HOLD,
      "Hold The Flag: Hold \fs\f7the flag\fr for 20 seconds to score points for \fs\f1your team\fr. Collect items for ammo." },
    // 16
    { "insta hold", M_TEAMMODE | M_NOITEMS | M_INSTA | M_CTF | M_HOLD,
      "Instagib Hold The Flag: Hold \fs\f7the flag\fr for 20 seconds to score points for \fs\f1your team\fr. You spawn with full rifle ammo and die instantly from one shot. There are no items." },
    // 17
    { "effic ctf", M_TEAMMODE | M_NOITEMS | M_EFFICIENCY | M_CTF,
      "Efficiency Capture The Flag: Capture \fs\f3the enemy flag\fr and bring it back to \fs\f1your flag\fr to score points for \fs\f1your team\fr. You spawn with all weapons and armour. There are no items." },
    // 18
    { "effic protect", M_TEAMMODE | M_NOITEMS | M_EFFICIENCY | M_CTF | M_PROTECT,
      "Efficiency Protect The Flag: Touch \fs\f3the enemy flag\fr to score points for \fs\f1your team\fr. Pick up \fs\f1your flag\fr to protect it. \fs\f1Your team\fr loses points if a dropped flag resets. You spawn with all weapons and armour. There are no items." },
    // 19
    { "effic hold", M_TEAMMODE | M_NOITEMS | M_EFFICIENCY | M_CTF | M_HOLD,
      "Efficiency Hold The Flag: Hold \fs\f7the flag\fr for 20 seconds to score points for \fs\f1your team\fr. You spawn with all weapons and armour. There are no items." },
    // 20
    { "collect", M_TEAMMODE | M_COLLECT,
      "Skull Collector: Frag \fs\f3the enemy team\fr to drop \fs\f3skulls\fr. Collect them and bring them to \fs\f3the enemy base\fr to score points for \fs\f1your team\fr or steal back \fs\f1your skulls\fr. Collect items for ammo." },
    // 21
    { "insta collect", M_TEAMMODE | M_NOITEMS | M_INSTA | M_COLLECT,
      "Instagib Skull Collector: Frag \fs\f3the enemy team\fr to drop \fs\f3skulls\fr. Collect them and bring them to \fs\f3the enemy base\fr to score points for \fs\f1your team\fr or steal back \fs\f1your skulls\fr. You spawn with full rifle ammo and die instantly from one shot. There are no items." },
    // 22
    { "effic collect", M_TEAMMODE | M_NOITEMS | M_EFFICIENCY | M_COLLECT,
      "Efficiency Skull Collector: Frag \fs\f3the enemy team\fr to drop \fs\f3skulls\fr. Collect them and bring them to \fs\f3the enemy base\fr to score points for \fs\f1your team\fr or steal back \fs\f1your skulls\fr. You spawn with all weapons and armour. There are no items." },
};

// The row is the mode less STARTMODE: mode -3 reads row 0, and mode 9, capture, reads row 12. For
// an invalid mode the fallback pointer comes back as it was passed, so a caller may use null to
// detect that case.
const char *modenameof(int mode, const char *fallback)
{
    return validmode(mode) ? modetable[mode - STARTMODE].name : fallback;
}

// Null has two meanings here: the mode is invalid, or it is one of the valid modes -3 to -1, whose
// rows have no description.
const char *modedescriptionof(int mode)
{
    return validmode(mode) ? modetable[mode - STARTMODE].description : nullptr;
}

static const char *const mastermodetable[MM_COUNT] = { "auth", "open", "veto", "locked", "private", "password" };

// One comparison checks both ends of the range: a mode just below MM_START wraps round to the
// largest unsigned value and fails like one that is too high. MM_START itself gives "auth", and
// MM_START + 3 gives "locked".
const char *mastermodenameof(int mode, const char *fallback)
{
    return uint(mode) - uint(MM_START) < uint(MM_COUNT) ? mastermodetable[mode - MM_START] : fallback;
}

// currentmode is the mode being played, nextmode the one the next map request asks for. Both start
// invalid, and requestmap then picks mode 0 on a remote server or 1 on the local one. A map switch
// sets both to the same mode.
int currentmode = INVALIDMODE, nextmode = INVALIDMODE;
// The master mode the server announced last.
int clientmastermode = MM_OPEN;

// Only records the wish; currentmode stays as it is until applymapswitch runs. On a refusal
// nextmode keeps its earlier value.
bool choosenextmode(int mode)
{
    // The mode is checked only when blockinmultiplayer answers true. Then -1 is refused as "demo"
    // and 99 as "unknown". Otherwise even 99 is stored and true returned, and requestmap later
    // replaces it with its default because validmode fails.
    if(blockinmultiplayer(false) && (!validmode(mode) || modehas(mode, M_LOCALONLY)))
    {
        consoleprint(CON_ERROR, "mode %s (%d) not supported in multiplayer", modenameof(mode, "unknown"), mode);
        return false;
    }
    nextmode = mode;
    return true;
}

static bool readgamemap(const char *name) { return readmap(name); }
static void blankgamemap() { blankmap(0, true, nullptr, true); }
// The load and the blank map go through pointers, so other code can put its own functions in their
// place. A replacement loader must return true only when the map is ready: applymapswitch starts
// the match on true and makes an empty map on false.
bool (*mapswitchload)(const char *name) = readgamemap;
void (*mapswitchblank)() = blankgamemap;

// Moves the client to a new map and mode: it first settles what belonged to the old map, then
// fixes the mode, then loads the named map or falls back to an empty one. The name may be empty
// but not null, as its first character is read. Apart from demo mode, each path ends in
// beginmatch, after the new world is in place.
void applymapswitch(const char *name, int mode)
{
    // What was made on the old map goes now: the next packet carries the
    // new map's checksum first, and nothing made on the old one may travel
    // behind it. Nothing waits for the old map's edits any more.
    flushmessages();
    // This ends a wait of any kind, while dropmaphold ends only the one for EDITWAIT_MAP, and only
    // if a hold is on.
    endeditwait();
    // Has to come before the load: edits still held could otherwise be run by endmaphold on the
    // new map, though they were made on the old one.
    dropmaphold();
    // The same test as in choosenextmode, but a switch is not turned down here: the mode is
    // replaced and the switch goes on.
    if(blockinmultiplayer(false) && (!validmode(mode) || modehas(mode, M_LOCALONLY)))
    {
        consoleprint(CON_ERROR, "mode %s (%d) not supported in multiplayer", modenameof(mode, "unknown"), mode);
        // Takes the first row without M_LOCALONLY. Modes -3, -2 and -1 all carry that flag, so
        // with the present table the result is 0, ffa.
        for(int m = STARTMODE; m < STARTMODE + NUMMODES; m++) if(!modehas(m, M_LOCALONLY)) { mode = m; break; }
    }
    // Setting nextmode too makes a later requestmap without a chosen mode ask for the one now
    // played.
    currentmode = nextmode = mode;
    if(editing) switcheditmode(true);
    // For demo mode, the item spawns are cleared and the switch ends here, with no map loaded, no
    // reports requested and no match begun by this function.
    if(m_demo(mode))
    {
        clearitemspawns();
        return;
    }
    // A new map: the server hears its checksum and, unless it says it knows
    // them, the items it holds.
    requestmapreports();
    // Coop edit without a name goes straight to the empty map, with no error. In any other mode an
    // empty name still enters this branch, and if nothing loads, the message shows "(none)".
    if(!m_edit(mode) || name[0])
    {
        // A remote server's name never reaches a path unchecked; the local
        // server's is the player's own and may name a package folder.
        if(validmapname(name, sessionremote) && mapswitchload(name))
        {
            beginmatch();
            return;
        }
        consoleprint(CON_ERROR, "could not load map %s: playing on an empty map", name[0] ? name : "(none)");
    }
    // Reached when the load failed or when coop edit was given no name.
    mapswitchblank();
    // Withdraws the item report that requestmapreports asked for above, so it has to come after
    // that call.
    cancelitemreport();
    beginmatch();
}

// Sorts higher scores first and equal scores by name, so at 5 to 5 "evil" comes before "good". Two
// equal entries give false both ways, which a sort needs from its comparison.
bool teamscoreorder(const teamscoreentry &a, const teamscoreentry &b)
{
    if(a.score != b.score) return a.score > b.score;
    return strcmp(a.team, b.team) < 0;
}

// Passes the same arguments for every player, whatever the team. The pointer is dereferenced at
// once, so it must not be null.
void clientmode::choosespawn(playerent *d) { placeatstart(*d, -1, 0); }

// The objects returned are shared and not the caller's to delete. Protect and hold rows carry
// M_CTF as well, so they get the same object as ctf. No row of modetable has two of the three
// flags tested, so their order makes no difference now, but it would for a row that combined them.
// Modes such as ffa get null.
clientmode *clientmodefor(int flags)
{
    if(flags & M_CAPTURE) return &captureclientobject;
    if(flags & M_CTF) return &ctfclientobject;
    if(flags & M_COLLECT) return &collectclientobject;
    return nullptr;
}

// Does not follow currentmode by itself: after currentmode changes, selectclientmode has to run
// before this matches it again. It is null at the start and for modes without an object, so users
// of currentclientmode must allow for null.
static clientmode *modeobject = nullptr;
clientmode *currentclientmode() { return modeobject; }
// An invalid mode has no flags, and so no object.
void selectclientmode() { modeobject = clientmodefor(modeflagsof(currentmode)); }

// The match is exact and case-sensitive, and any other name, the empty one included, gives 0. The
// name must not be null.
int teamnumber(const char *team)
{
    if(!strcmp(team, "good")) return 1;
    if(!strcmp(team, "evil")) return 2;
    return 0;
}
// The reverse of teamnumber: numbers other than 1 and 2 give an empty string, which teamnumber
// turns back into 0.
const char *teamname(int team) { return team == 1 ? "good" : team == 2 ? "evil" : ""; }

// scores[0] belongs to "good" and scores[1] to "evil", one below their team numbers. With scores 3
// and 5, "evil" is team 2 and gets 5. An unknown team gets 0, the same as a team that has not
// scored.
int pairedteamscore(const int scores[2], const char *team)
{
    int n = teamnumber(team);
    return n ? scores[n - 1] : 0;
}

// Adds to the list without emptying it first, and always puts good before evil; ordering by score
// is left to the caller.
void listpairedteamscores(const int scores[2], growarray<teamscoreentry> &list)
{
    // Only a score of exactly 0 is left out, so a negative one is still listed. Scores of 0 and 4
    // add evil alone.
    if(scores[0]) list.add(teamscoreentry{ "good", scores[0] });
    if(scores[1]) list.add(teamscoreentry{ "evil", scores[1] });
}
// Sets the object directly, whatever the current mode; the next selectclientmode overwrites it.
void setclientmode(clientmode *m) { modeobject = m; }

// The result is dropped, so a script that asks for a refused mode gets only the console error.
static void modecmd(int *mode) { choosenextmode(*mode); }
SCRIPTCOMMAND("mode", "i", modecmd);
// Reports the mode being played, so after a "mode" command it keeps its old answer until the map
// switches.
DEFCOMMAND("getmode", "", (), resultint(currentmode));
DEFCOMMAND("getmastermode", "", (), resultint(clientmastermode));
// An unknown number gives an empty string.
DEFCOMMAND("mastermodename", "i", (int *mode), resultcopy(mastermodenameof(*mode, "")));

// One script predicate per mode test, each answering 1 or 0 for a mode number.
#define MODEPREDICATE(name) DEFCOMMAND(#name, "i", (int *mode), resultint(name(*mode) ? 1 : 0))
// The script command takes the very name of the test, and the answer is for the number passed in,
// not for the mode being played; a script that wants the latter passes the result of getmode.
MODEPREDICATE(m_noitems);
MODEPREDICATE(m_noammo);
MODEPREDICATE(m_insta);
MODEPREDICATE(m_tactics);
MODEPREDICATE(m_efficiency);
MODEPREDICATE(m_capture);
MODEPREDICATE(m_regencapture);
MODEPREDICATE(m_ctf);
MODEPREDICATE(m_protect);
MODEPREDICATE(m_hold);
MODEPREDICATE(m_collect);
MODEPREDICATE(m_teammode);
MODEPREDICATE(m_demo);
MODEPREDICATE(m_edit);
MODEPREDICATE(m_lobby);
MODEPREDICATE(m_sp);
MODEPREDICATE(m_dmsp);
MODEPREDICATE(m_classicsp);
