// The map rotation as the configuration writes it, rotating to its next
// map, and the votes for the next map and mode.
#include "game/server/serverimpl.h"
#include "engine/net/net.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "foundation/random.h"

INTVAR(lockmaprotation, 0, 0, 2);

// With the layout of bit m + 3 for mode m, mode 0 is bit 3, value 8. The shift holds only for
// modes that exist, so rotatemap tests validmode before it calls this.
static inline int modebit(int mode) { return 1 << (mode - STARTMODE); }

// maprotation modes maps [modes maps ...]: one group of entries, each map
// for the modes of its pair; a pair without maps serves the edit modes.
static void maprotationcmd(scriptvalue *args, int numargs)
{
    // Arguments are taken in pairs. A last mode list without a partner leaves maps empty, so it
    // gets one entry with an empty map name.
    for(int i = 0; i < numargs; i += 2)
    {
        growarray<char *> modes, maps;
        splitlist(args[i].gettext(), modes);
        if(i + 1 < numargs) splitlist(args[i + 1].gettext(), maps);
        int mask = parsemodelist(modes);
        if(maps.empty()) addrotationentry(mask, "");
        else for(const char *map : maps) addrotationentry(mask, map);
        for(char *w : modes) free(w);
        for(char *w : maps) free(w);
    }
    // An entry of mode mask 0 closes the group. The test on the last entry keeps a second
    // separator from following the first when the call added nothing.
    if(rotation.length() && rotation.last().modes) rotation.add();
}
SCRIPTCOMMAND("maprotation", "V", maprotationcmd);

static void maprotationreset() { clearrotation(); }
SCRIPTCOMMAND("maprotationreset", "", maprotationreset);

void rotatemap(bool next)
{
    serverstate &s = servstate;
    if(!rotation.inrange(s.rotationindex))
    {
        switchmap("", 1);
        return;
    }
    if(next)
    {
        // The search goes by the map being played and not by rotationindex, because a vote may
        // have led away from where the rotation stood.
        int i = findrotationentry(s.mode, s.mapname);
        if(i >= 0)
        {
            int n = i + 1;
            // The end of the list or a separator ends the group, and the walk back finds its first
            // entry. With entries 0 to 2 and a separator at 3, the step from 2 gives n = 3, which
            // falls back to 2 and then walks down to 0.
            if(n >= rotation.length() || !rotation[n].modes)
            {
                n = i;
                while(n > 0 && rotation[n - 1].modes) n--;
            }
            s.rotationindex = n;
        }
        else
        {
            // A named map outside the rotation continues at any entry for the mode, and failing
            // that at entry 0.
            int j = s.mapname[0] ? findrotationentry(s.mode, "") : -1;
            s.rotationindex = j >= 0 ? j : 0;
        }
    }
    const rotationentry &e = rotation[s.rotationindex];
    int modes = e.modes & ~MODELIST_WILDCARD;
    if(e.modes & MODELIST_WILDCARD) modes &= ~coveredmodes;
    int mode = s.mode;
    // The current mode stays when the entry allows it; otherwise the lowest mode in the mask is
    // taken. validmode comes first so that modebit never shifts by a mode out of range.
    if(!validmode(mode) || !(modes & modebit(mode)))
    {
        for(int m = STARTMODE; m < STARTMODE + NUMMODES; m++) if(modes & modebit(m)) { mode = m; break; }
    }
    textbuf map;
    copytext(map, e.map, sizeof(map));
    switchmap(map, mode);
}

// The votes for one pair of map and mode. The name is borrowed from the first such voter's record,
// so a tally must not outlive the count.
struct votetally
{
    const char *map;
    int mode, count;
};

void countvotes(bool force)
{
    growarray<votetally> tallies;
    int voters = 0;
    for(serverclient *c : joinedclients)
    {
        if(c->state.bottype || c->number >= BOTNUMBASE) continue;
        if(c->state.state == CS_SPECTATOR && !c->privilege && !c->local) continue;
        // Voters are counted before their vote is looked at, so a person who has not voted still
        // raises the number a majority needs.
        voters++;
        if(!validmode(c->modevote)) continue;
        votetally *t = nullptr;
        for(votetally &v : tallies) if(v.mode == c->modevote && !strcmp(v.map, c->mapvote)) { t = &v; break; }
        if(t) t->count++;
        else tallies.add({ c->mapvote, c->modevote, 1 });
    }
    votetally *best = nullptr;
    for(votetally &t : tallies)
        if(!best || t.count > best->count || (t.count == best->count && (nextrandom() & 1))) best = &t;
    // More than half must agree: with 4 voters half is 2 and 3 votes are needed, with 5 voters it
    // is 2 and again 3.
    int half = voters / 2;
    if(!force && (!best || half >= best->count)) return;
    if(best && best->count > (force ? 1 : half))
    {
        broadcasttextf("%s", force ? "vote passed by default" : "vote passed by majority");
        // The name lies in a client's mapvote, so it is copied before the switch, which may touch
        // the client records.
        textbuf map;
        copytext(map, best->map, sizeof(map));
        switchmap(map, best->mode);
    }
    else rotatemap(true);
}

bool rotationmapfor(int mode, char *map)
{
    int i = findrotationentry(mode, servstate.mapname);
    if(i < 0)
    {
        // Without a current map the lookup above already asked for the empty name, so asking again
        // could find nothing new.
        if(!servstate.mapname[0]) return false;
        i = findrotationentry(mode, "");
        if(i < 0) return false;
    }
    // The pointer carries no size: the caller must pass a buffer of at least TEXTBUFLEN bytes.
    // When false is returned it is left untouched.
    copytext(map, rotation[i].map, TEXTBUFLEN);
    return true;
}

void mapvote(serverclient *c, const char *name, int mode)
{
    if(!c) return;
    if(c->state.state == CS_SPECTATOR && !c->privilege && !(c->local && validmode(mode))) return;
    if(c->local ? !validmode(mode) : !validmode(mode) || modehas(mode, M_LOCALONLY)) return;
    // A name from a peer never names a folder or climbs out of one.
    if(name[0] && !validmapname(name, true)) return;
    textbuf map;
    copytext(map, name, sizeof(map));
    // An empty name stands for a new map in the edit modes. In other modes the rotation fills it
    // in, and the vote is dropped silently when it has nothing for the mode.
    if(!map[0] && !m_edit(mode) && !rotationmapfor(mode, map)) return;
    int needed = lockmaprotation == 1 ? PRIV_MASTER : PRIV_ADMIN;
    if(lockmaprotation && !c->local && c->privilege < needed && findrotationentry(mode, map) < 0)
    {
        sendformatted(c->owner, CHAN_MESSAGE, "ris", msg::servertext, "This server has locked the map rotation.");
        return;
    }
    // The vote is stored before countvotes runs, since the count reads it from the record. A
    // single voter passes at once: half of 1 is 0, and 1 vote is more.
    copytext(c->mapvote, map, sizeof(c->mapvote));
    c->modevote = mode;
    const char *modename = modenameof(mode, "unknown"), *shown = map[0] ? map : "[new map]";
    if(c->local || (c->privilege && servstate.mastermode >= MM_VETO))
    {
        if(!c->local || anyremoteclients()) broadcasttextf("%s forced %s on map %s", serverdisplayname(c), modename, shown);
        switchmap(map, mode);
    }
    else
    {
        broadcasttextf("%s suggests %s on map %s (select map to vote)", serverdisplayname(c), modename, shown);
        countvotes(false);
    }
}
