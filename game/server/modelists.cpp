// Lists of game modes as the server's configuration writes them ("ffa",
// "3", "*", "!ctf", "?ctf"), the rotation entries built from them, and the
// team-kill rules with the count of team kills per address.
#include "game/server/server.h"
#include "game/protocol/protocol.h"
#include "engine/net/net.h"
#include "engine/script/script.h"

#include <cstdlib>

// Turns lists of mode words into bit masks and looks up rotation entries and team-kill rules by
// them. A mask holds one bit for each mode plus a wildcard mark: parsemodelist builds it,
// addrotationentry and teamkillkick store it, findrotationentry and currentteamkillrule test a
// mode's bit in it. Rotation and coveredmodes must be reset together. Team kills are counted apart
// from the rules: recordteamkill compares nothing with a limit.
growarray<rotationentry> rotation;
int coveredmodes = 0;
growarray<teamkillrule> teamkillrules;
growarray<teamkillrecord> teamkillrecords;

// The shift needs a mode in range: callers loop from STARTMODE or check validmode first.
static inline int modebit(int mode) { return 1 << (mode - STARTMODE); }

// Words apply from left to right, so an exclusion removes only what earlier words added: "ffa ctf
// !ctf" leaves ffa, "!ctf ffa ctf" keeps both.
int parsemodelist(const growarray<char *> &words)
{
    int modes = 0;
    for(const char *word : words)
    {
        if(word[0] == '*')
        {
            modes |= MODELIST_WILDCARD;
            for(int m = STARTMODE; m < STARTMODE + NUMMODES; m++)
                if(!modehas(m, M_EDIT | M_DEMO | M_LOCALONLY)) modes |= modebit(m);
            continue;
        }
        if(word[0] == '?' || (word[0] == '!' && word[1] == '?'))
        {
            bool exclude = word[0] == '!';
            const char *pattern = word + (exclude ? 2 : 1);
            for(int m = STARTMODE; m < STARTMODE + NUMMODES; m++)
            {
                if(!modenamematches(modenameof(m, ""), pattern)) continue;
                if(exclude) modes &= ~modebit(m);
                else modes |= modebit(m);
            }
            continue;
        }
        bool exclude = word[0] == '!';
        const char *name = word + (exclude ? 1 : 0);
        int mode = INVALIDMODE;
        if(name[0] >= '0' && name[0] <= '9') mode = atoi(name);
        else for(int m = STARTMODE; m < STARTMODE + NUMMODES; m++)
        {
            if(!modenamematches(modenameof(m, ""), name)) continue;
            mode = m;
            break;
        }
        if(!validmode(mode)) continue;
        if(exclude) modes &= ~modebit(mode);
        else modes |= modebit(mode);
    }
    return modes;
}

bool addrotationentry(int modes, const char *map)
{
    if(!map[0])
    {
        // An entry without a map only serves the edit modes.
        for(int m = STARTMODE; m < STARTMODE + NUMMODES; m++) if(!modehas(m, M_EDIT)) modes &= ~modebit(m);
    }
    // A zero mask ends a group in findrotationentry, so an entry left without modes is not stored.
    if(!modes) return false;
    if(!(modes & MODELIST_WILDCARD)) coveredmodes |= modes;
    rotationentry &e = rotation.add();
    e.modes = modes;
    copytext(e.map, map, sizeof(e.map));
    return true;
}

void clearrotation()
{
    rotation.clear();
    coveredmodes = 0;
    servstate.rotationindex = 0;
}

static bool rotationmatches(const rotationentry &e, int mode, const char *map)
{
    if(!validmode(mode)) return false;
    // Worked out at lookup, so a wildcard entry gives way to explicit entries added after it too.
    int modes = e.modes & MODELIST_WILDCARD ? e.modes & ~coveredmodes : e.modes;
    return (modes & modebit(mode)) && (!e.map[0] || !map[0] || !strcmp(e.map, map));
}

// Searches from rotationindex to the end of its group, then the group's earlier entries, then the
// whole list: with a group of 2 to 5 and index 4, the order is 4, 5, 2, 3. Returns -1 when nothing
// matches.
int findrotationentry(int mode, const char *map)
{
    int start = clampvalue(servstate.rotationindex, 0, rotation.length());
    for(int i = start; i < rotation.length() && rotation[i].modes; i++)
        if(rotationmatches(rotation[i], mode, map)) return i;
    int group = start;
    while(group > 0 && rotation[group - 1].modes) group--;
    for(int i = group; i < start; i++) if(rotationmatches(rotation[i], mode, map)) return i;
    int best = -1;
    for(int i = 0; i < rotation.length(); i++)
    {
        const rotationentry &e = rotation[i];
        if(!rotationmatches(e, mode, map)) continue;
        if(best < 0) { best = i; continue; }
        const rotationentry &b = rotation[best];
        // A later entry wins only by naming a map for the same modes or by holding a strict subset
        // of them; otherwise the first match stays.
        bool named = e.modes == b.modes && e.map[0] && !b.map[0];
        bool narrower = (e.modes & b.modes) == e.modes && e.modes != b.modes;
        if(named || narrower) best = i;
    }
    return best;
}

void recordteamkill(serverclient *actor, serverclient *victim, int n)
{
    if(!m_timed(servstate.mode) || !actor) return;
    if(actor->number >= BOTNUMBASE || actor->state.bottype || actor->local || actor->privilege) return;
    if(victim && (victim->number >= BOTNUMBASE || victim->state.bottype)) return;
    // Clients behind one address share a count, and a reconnect during the match keeps it.
    uint address = clientaddress(actor->number);
    servstate.teamkillspending = true;
    for(teamkillrecord &r : teamkillrecords)
    {
        if(r.address != address) continue;
        r.count += n;
        return;
    }
    teamkillrecord &r = teamkillrecords.add();
    r.address = address;
    r.count = n;
}

// A rule gives way only to one whose modes are a strict subset of its own. The result points into
// teamkillrules, so it must not be kept across changes to that list.
const teamkillrule *currentteamkillrule()
{
    if(!validmode(servstate.mode)) return nullptr;
    int bit = modebit(servstate.mode);
    const teamkillrule *rule = nullptr;
    for(const teamkillrule &r : teamkillrules)
    {
        if(!(r.modes & bit)) continue;
        if(!rule || (r.modes != rule->modes && (r.modes & rule->modes) == r.modes)) rule = &r;
    }
    return rule;
}

enum { DEFAULTTEAMKILLBAN = 30 * 60 * 1000 };

static void teamkillkick(char *modes, int *limit, int *minutes)
{
    growarray<char *> words;
    splitlist(modes, words);
    teamkillrule &r = teamkillrules.add();
    r.modes = parsemodelist(words);
    for(char *w : words) free(w);
    r.limit = *limit;
    // The cap keeps the product within a 32-bit int: 35000 minutes make 2100000000 ms, while 36000
    // would overflow. Zero minutes takes the default, a negative number stores 0.
    r.bantime = *minutes > 0 ? clampvalue(*minutes, 1, 35000) * 60000 : *minutes < 0 ? 0 : DEFAULTTEAMKILLBAN;
}
SCRIPTCOMMAND("teamkillkick", "sii", teamkillkick);

static void teamkillkickreset() { teamkillrules.clear(); }
SCRIPTCOMMAND("teamkillkickreset", "", teamkillkickreset);
