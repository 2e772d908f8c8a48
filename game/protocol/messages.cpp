// The message catalogue both ends share: declared sizes, the types only the
// server sends, and the names used in error texts.
#include "game/protocol/protocol.h"

// ORDER: the names follow the message numbers of protocol.h.
static const char *const messagenames[NUMMESSAGES] =
{
    "joinrequest", "serverhello", "welcomestart", "playerinfo", "posupdate", "chattext", "soundcue", "playerleft",
    "fireshot", "explosionhits", "selfkill", "fragged", "damagereport", "knockback", "shoteffect", "blasteffect",
    "spawnrequest", "spawnloadout", "spawnconfirm", "forcedkill", "weaponswitch", "playertaunt", "mapswitch", "mapballot",
    "teamscores", "itemappear", "itemclaim", "itemgranted", "teleportused", "padlaunch", "latencyprobe", "latencyecho",
    "pingreport", "timeleft", "endmission", "servertext", "itemstates", "stateresume", "editmodeswitch", "entityupdate",
    "faceedit", "texedit", "matedit", "flipedit", "copyedit", "pasteedit", "rotateedit", "replaceedit",
    "deleteedit", "remipedit", "mapreset", "maprequest", "mapfile", "clipdata", "mapvarset", "mastermodechange",
    "kickrequest", "banclear", "privilegelist", "spectatechange", "privilegeclaim", "teamchange", "baselist", "basestatus",
    "basetally", "ammorefill", "baseheal", "spawnwarning", "demolistrequest", "demolist", "demorequest", "demofile",
    "playbackstate", "recordtoggle", "recordstop", "demodelete", "flagtaken", "flagreturned", "flagreset", "flaghidden",
    "flagdroprequest", "flagdropped", "flagscored", "flaglist", "teamchat", "clientbundle", "authrequest", "authkickrequest",
    "authchallenge", "authanswer", "authdemand", "pausestate", "speedstate", "botadd", "botremove", "botinfo",
    "botsource", "botcap", "botteambalance", "mapchecksum", "mapcheckrequest", "namechange", "modelchange", "teamrequest",
    "skulllist", "skulltaken", "skullsexpired", "skullsdropped", "skullsdelivered", "skullsstolen", "servercommand", "demodata",
    "editcharge", "editpace", "editrefused"
};
// The assertion ties only the last message number to NUMMESSAGES; it does not compare the strings
// with the numbers. A message added in the middle needs its name at the same position here, or
// messagename answers every later type with its neighbour's name.
static_assert(msg::editrefused == NUMMESSAGES - 1, "message numbers and names out of step");

// Each pair is a type and its size, counted in fields with the type itself included, not in bytes.
// mapreset has 2: the type and the scale that sendnewmap queues, so passmessage reads one integer
// after the type. remipedit has 1 and carries nothing more. A size of 0 is used for messages such
// as mapballot and mapvarset, which hold text. For the edit messages that passmessage has no case
// for, the size decides how many integers the map hold copies, so it must change together with the
// message's sender and reader.
const messagelength messagelengths[] =
{
    { msg::joinrequest, 0 }, { msg::serverhello, 0 }, { msg::welcomestart, 1 }, { msg::playerinfo, 0 },
    { msg::posupdate, 0 }, { msg::chattext, 0 }, { msg::soundcue, 2 }, { msg::playerleft, 2 },
    { msg::fireshot, 0 }, { msg::explosionhits, 0 }, { msg::selfkill, 1 }, { msg::fragged, 5 },
    { msg::damagereport, 6 }, { msg::knockback, 7 }, { msg::shoteffect, 10 }, { msg::blasteffect, 4 },
    { msg::spawnrequest, 1 }, { msg::spawnloadout, 14 }, { msg::spawnconfirm, 3 }, { msg::forcedkill, 2 },
    { msg::weaponswitch, 2 }, { msg::playertaunt, 1 }, { msg::mapswitch, 0 }, { msg::mapballot, 0 },
    { msg::teamscores, 0 }, { msg::itemappear, 2 }, { msg::itemclaim, 2 }, { msg::itemgranted, 3 },
    { msg::latencyprobe, 2 }, { msg::latencyecho, 2 }, { msg::pingreport, 2 }, { msg::timeleft, 2 },
    { msg::endmission, 1 }, { msg::servertext, 0 }, { msg::itemstates, 0 }, { msg::stateresume, 0 },
    { msg::editmodeswitch, 2 }, { msg::entityupdate, 11 },
    { msg::faceedit, 16 }, { msg::texedit, 16 }, { msg::matedit, 16 }, { msg::flipedit, 14 },
    { msg::copyedit, 14 }, { msg::pasteedit, 14 }, { msg::rotateedit, 15 }, { msg::replaceedit, 17 },
    { msg::deleteedit, 14 }, { msg::remipedit, 1 }, { msg::mapreset, 2 }, { msg::maprequest, 1 },
    { msg::mapfile, 0 }, { msg::mapvarset, 0 }, { msg::mastermodechange, 2 }, { msg::kickrequest, 0 },
    { msg::banclear, 1 }, { msg::privilegelist, 0 }, { msg::spectatechange, 3 }, { msg::privilegeclaim, 0 },
    { msg::teamchange, 0 }, { msg::baselist, 0 }, { msg::basestatus, 0 }, { msg::basetally, 0 },
    { msg::ammorefill, 1 }, { msg::baseheal, 6 }, { msg::spawnwarning, 2 },
    { msg::demolistrequest, 1 }, { msg::demolist, 0 }, { msg::demorequest, 2 }, { msg::demofile, 0 },
    { msg::playbackstate, 3 }, { msg::recordtoggle, 2 }, { msg::recordstop, 1 }, { msg::demodelete, 2 },
    { msg::flagtaken, 3 }, { msg::flagreturned, 4 }, { msg::flagreset, 6 }, { msg::flaghidden, 3 },
    { msg::flagdroprequest, 1 }, { msg::flagdropped, 7 }, { msg::flagscored, 10 }, { msg::flaglist, 0 },
    { msg::teamchat, 0 }, { msg::clientbundle, 0 },
    { msg::authrequest, 0 }, { msg::authkickrequest, 0 }, { msg::authchallenge, 0 }, { msg::authanswer, 0 },
    { msg::authdemand, 0 }, { msg::pausestate, 0 }, { msg::speedstate, 0 },
    { msg::botadd, 2 }, { msg::botremove, 1 }, { msg::botinfo, 0 }, { msg::botsource, 2 },
    { msg::botcap, 2 }, { msg::botteambalance, 2 },
    { msg::mapchecksum, 0 }, { msg::mapcheckrequest, 1 }, { msg::namechange, 0 }, { msg::modelchange, 2 },
    { msg::teamrequest, 0 },
    { msg::skulllist, 0 }, { msg::skulltaken, 2 }, { msg::skullsexpired, 0 }, { msg::skullsdropped, 0 },
    { msg::skullsdelivered, 2 }, { msg::skullsstolen, 0 }, { msg::servercommand, 0 }, { msg::demodata, 0 },
    { msg::editcharge, 2 }, { msg::editpace, 3 }, { msg::editrefused, 3 },
    { -1, 0 }
};
// There are 115 names but 112 pairs: teleportused, padlaunch and clipdata have no row, and
// messagelengthlookup answers -1 for them. A new pair means raising this count as well.
static_assert(sizeof(messagelengths) / sizeof(messagelengths[0]) == 113, "112 pairs and the end mark");

// Gives the declared size of a type, or -1 both for a number outside the catalogue and for a type
// without a row in messagelengths. A caller has to keep -1 apart from 0, which is a size some rows
// declare.
int messagelengthlookup(int type)
{
    // The list of pairs is spread once, on the first call, into an array indexed by type, so later
    // calls need no search.
    static int sizes[NUMMESSAGES];
    static bool built = false;
    if(!built)
    {
        // Static storage starts at 0, which is also a declared size; without this fill, the types
        // that have no row would look as if they were listed with 0.
        for(int &s : sizes) s = -1;
        // The walk stops at the first negative type, so the end mark must stay last: a pair placed
        // after it would never be read. If a type stood in two rows, the later one would win.
        for(const messagelength *m = messagelengths; m->type >= 0; m++) sizes[m->type] = m->size;
        built = true;
    }
    // A negative type read as unsigned is above 114 as well.
    return uint(type) < uint(NUMMESSAGES) ? sizes[type] : -1;
}

// The order does not matter, as the list is only searched. Its length does: NUMSERVERONLY has to
// grow with it, since a slot left without a value would hold 0, the number of the first name,
// joinrequest, and that type would then count as sent by the server alone.
const int serveronlymessages[NUMSERVERONLY] =
{
    msg::serverhello, msg::playerinfo, msg::welcomestart, msg::mapswitch, msg::servertext, msg::damagereport,
    msg::knockback, msg::shoteffect, msg::blasteffect, msg::fragged, msg::spawnloadout, msg::forcedkill,
    msg::teamscores, msg::itemgranted, msg::itemappear, msg::timeleft, msg::playerleft, msg::privilegelist,
    msg::latencyecho, msg::stateresume, msg::basetally, msg::basestatus, msg::baseheal, msg::spawnwarning,
    msg::demolist, msg::demofile, msg::playbackstate, msg::mapfile, msg::flagdropped, msg::flagscored,
    msg::flagreturned, msg::flagreset, msg::flaghidden, msg::clientbundle, msg::authchallenge, msg::botinfo,
    msg::skullsexpired, msg::skullsdropped, msg::skullsstolen, msg::demodata, msg::editpace, msg::editrefused
};

// False means only that the type is not in the list. A number outside the catalogue gets false
// too, so this does not replace a range check.
bool isserveronlymessage(int type)
{
    for(int t : serveronlymessages) if(t == type) return true;
    return false;
}

// Null for a number outside the catalogue, negative ones included, so a caller has to test the
// result before printing it as text.
const char *messagename(int type)
{
    return uint(type) < uint(NUMMESSAGES) ? messagenames[type] : nullptr;
}
