// The server's bots: which exist, who owns each (an owner's program runs
// the bot's mind and speaks for it), the team each plays on, and when an
// owner must restart a bot. The upkeep runs from the tick whenever the
// refresh flag says bots, owners or teams may need work.
#include "game/server/server.h"
#include "game/protocol/protocol.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "foundation/random.h"

// Bots are clients kept in numbered slots; the owner field of each names the client that runs it,
// and that client's bots list holds it in turn. Both sides have to change together, which is why
// assignbotowner, deletebot and createbot touch both. Changes raise servstate.botrefresh, and
// maintainbots answers it in one pass: it balances the teams, announces and resets the bots marked
// REINIT_RESTART, then evens the load between owners. A bot with owner -1 keeps its slot until
// createbot revives it or a pass deletes it.
enum { MAXBOTLIMIT = 32, REINIT_NONE = 0, REINIT_RESTART = 2 };

// A person in play, or a spectator that may keep bots (local or privileged).
static bool eligibleowner(serverclient *c)
{
    // Bots are joined clients too, so the bottype test keeps one bot from owning another.
    return c->joined && c->number >= 0 && !c->state.bottype &&
           (c->state.state != CS_SPECTATOR || c->local || c->privilege);
}

// Returns null when nobody but the excluded client qualifies. The strict comparison keeps the
// first of equals: with 2, 1 and 1 bots the second client is chosen.
serverclient *findbotowner(serverclient *exclude)
{
    serverclient *best = nullptr;
    for(serverclient *c : joinedclients)
    {
        if(c == exclude || !eligibleowner(c)) continue;
        if(!best || c->bots.length() < best->bots.length()) best = c;
    }
    return best;
}

// Leaves bot->owner as it is, so callers must overwrite the field or free the bot afterwards.
static void leaveowner(serverclient *bot)
{
    // Numbers from BOTNUMBASE up belong to bots and -1 means no owner, so neither is looked up.
    serverclient *owner = bot->owner >= 0 && bot->owner < BOTNUMBASE ? serverclientof(bot->owner) : nullptr;
    if(!owner) return;
    int i = owner->bots.find(bot);
    if(i >= 0) owner->bots.remove(i);
}

void assignbotowner(serverclient *bot, serverclient *owner)
{
    servstate.botrefresh = true;
    // Naming the present owner again must not take the bot out of the list or ask for another
    // restart.
    if(owner && owner->number == bot->owner) return;
    leaveowner(bot);
    if(!owner)
    {
        bot->owner = -1;
        bot->botreinit = REINIT_NONE;
        return;
    }
    bot->owner = owner->number;
    bot->botreinit = REINIT_RESTART;
    owner->bots.add(bot);
}

// Bots are passed over because creating, deleting and reassigning them raises the flag already.
void markbotrefresh(serverclient *c)
{
    if(!c->state.bottype) servstate.botrefresh = true;
}

// Counts bots and people alike and sorts by teamscoreorder; callers take the first entry as the
// largest team and the last as the smallest.
void countteammembers(growarray<teamcount> &teams)
{
    teams.clear();
    for(serverclient *c : joinedclients)
    {
        if(c->state.state == CS_SPECTATOR || !c->team[0]) continue;
        teamcount *found = nullptr;
        for(teamcount &t : teams) if(!strcmp(t.team, c->team)) found = &t;
        if(!found)
        {
            found = &teams.add();
            copytext(found->team, c->team, sizeof(found->team));
        }
        found->count++;
    }
    sortrange(teams, [](const teamcount &a, const teamcount &b) {
        return teamscoreorder({ a.team, a.count }, { b.team, b.count });
    });
    if(teams.length() > 1) return;
    // A lone team needs an opponent: if only good has members, evil is appended, ends up last and
    // so becomes the answer of smallestteam.
    for(const char *name : { "good", "evil" })
    {
        bool present = false;
        for(const teamcount &t : teams) if(!strcmp(t.team, name)) present = true;
        if(!present) copytext(teams.add().team, name, sizeof(teamcount::team));
    }
}

// The result lies in a static buffer that the next call overwrites, so copy it at once as
// createbot does.
const char *smallestteam()
{
    static char team[MAXTEAMNAME + 1];
    growarray<teamcount> teams;
    countteammembers(teams);
    copytext(team, teams.length() ? teams.last().team : "", sizeof(team));
    return team;
}

// Returns false when the owned bots have reached the cap or no slot is left. A negative limit
// means MAXBOTLIMIT, and no limit can exceed that.
bool createbot(int skill, int limit)
{
    int owned = 0, slot = -1;
    for(int i = 0; i < serverbots.length(); i++)
    {
        serverclient *b = serverbots[i];
        // Ownerless bots do not count against the cap; the first slot that is empty or holds one
        // of them is used.
        if(b && b->owner >= 0) owned++;
        if(slot < 0 && (!b || b->owner < 0)) slot = i;
    }
    int cap = limit < 0 ? int(MAXBOTLIMIT) : std::min(limit, int(MAXBOTLIMIT));
    if(owned >= cap) return false;
    if(slot >= 0 && serverbots[slot])
    {
        // An ownerless bot comes back as it was, with an owner if there is one.
        assignbotowner(serverbots[slot], findbotowner(nullptr));
        // Set again because assignbotowner clears the mark when no owner was found.
        serverbots[slot]->botreinit = REINIT_RESTART;
        return true;
    }
    if(slot < 0)
    {
        if(serverbots.length() >= MAXBOTS) return false;
        slot = serverbots.length();
        serverbots.add(nullptr);
    }
    textbuf team;
    copytext(team, m_teammode(servstate.mode) ? smallestteam() : "", MAXTEAMNAME + 1);
    serverclient *b = newserverclient();
    serverbots[slot] = b;
    // The number encodes the slot, so slot 3 gives BOTNUMBASE + 3, and deletebot subtracts to find
    // the slot again.
    b->number = BOTNUMBASE + slot;
    b->state.bottype = 1;
    b->owner = -1;
    if(serverclient *owner = findbotowner(nullptr))
    {
        // List and field are filled directly here; the restart mark and the refresh flag, which
        // assignbotowner would set, follow below.
        b->owner = owner->number;
        owner->bots.add(b);
    }
    // Without a positive skill the bot draws one from 51 to 100; a given skill is capped at 101.
    b->state.botskill = skill <= 0 ? randomint(50) + 51 : std::min(skill, 101);
    joinedclients.add(b);
    b->state.lasttimeplayed = servergamemillis;
    copytext(b->name, "bot", sizeof(b->name));
    b->state.state = CS_DEAD;
    copytext(b->team, team, MAXTEAMNAME + 1);
    b->playermodel = int(nextrandom() & 127);
    b->botreinit = REINIT_RESTART;
    b->joined = true;
    servstate.botrefresh = true;
    return true;
}

// Frees the bot, so the caller must not use the pointer afterwards. A client that is not the one
// in its computed slot is left alone.
void deletebot(serverclient *bot)
{
    int slot = bot->number - BOTNUMBASE;
    if(!serverbots.inrange(slot) || serverbots[slot] != bot) return;
    // The mode comes first, while team and position can still be read to take the bot out of its
    // counts.
    if(servstate.servmodeobject) servstate.servmodeobject->leaveplay(bot, true);
    sendformatted(-1, CHAN_MESSAGE, "ri2", msg::playerleft, bot->number);
    leaveowner(bot);
    int i = joinedclients.find(bot);
    if(i >= 0) joinedclients.remove(i);
    // The slot is emptied rather than removed, because shifting later bots would break the tie
    // between slot and number.
    serverbots[slot] = nullptr;
    freeserverclient(bot);
    servstate.botrefresh = true;
}

// Takes the owned bot in the highest slot and reports false when there is none.
bool removeonebot()
{
    for(int i = serverbots.length() - 1; i >= 0; i--)
    {
        serverclient *b = serverbots[i];
        if(!b || b->owner < 0) continue;
        deletebot(b);
        return true;
    }
    return false;
}

void deleteallbots()
{
    for(int i = serverbots.length() - 1; i >= 0; i--) if(serverbots[i]) deletebot(serverbots[i]);
    // deletebot only empties slots, so the array itself is cleared here.
    serverbots.clear();
}

// Excluding c keeps its bots from coming back to it, so each round shortens the list and the loop
// ends. The new owner is sought afresh for each bot, which spreads them: with others at 0 and 1
// bots, three more leave both at 2.
void handoverbots(serverclient *c)
{
    while(c->bots.length())
    {
        serverclient *bot = c->bots.last();
        serverclient *owner = findbotowner(c);
        assignbotowner(bot, owner);
        // The list holds it still only when nobody could take it over.
        if(c->bots.length() && c->bots.last() == bot) c->bots.pop();
    }
}

// Deletes a bot without an owner, otherwise announces and resets it if a restart is due. The bot
// may be gone on return.
void sendbotinit(serverclient *bot)
{
    if(bot->owner < 0)
    {
        deletebot(bot);
        return;
    }
    if(bot->botreinit != REINIT_RESTART) return;
    sendformatted(-1, CHAN_MESSAGE, "ri6ss", msg::botinfo, bot->number, bot->owner, bot->state.bottype,
                  bot->state.botskill, bot->playermodel, bot->name, bot->team);
    // The new owner starts the bot afresh.
    gamestateblock &gs = bot->state;
    gs.respawn(gs.maxhealth);
    gs.rockets = flyingshots();
    gs.grenades = flyingshots();
    clearclientevents(bot);
    // Chosen after the respawn, since that call may have changed the state.
    if(gs.state == CS_ALIVE) sendspawnstate(bot);
    else sendstateresume(bot);
    bot->botreinit = REINIT_NONE;
}

// Moves bots but not people from the largest team to the smallest until the two differ by at most
// one: 5 and 2 become 4 and 3, where 3 + 1 >= 4 stops the loop.
void balancebotteams()
{
    growarray<teamcount> teams;
    countteammembers(teams);
    growarray<serverclient *> candidates;
    for(serverclient *b : serverbots) if(b) candidates.add(b);
    while(candidates.length() && teams.length())
    {
        teamcount &large = teams[0], &small = teams.last();
        if(small.count + 1 >= large.count) break;
        int found = -1;
        for(int i = 0; i < candidates.length(); i++) if(!strcmp(candidates[i]->team, large.team)) { found = i; break; }
        if(found < 0)
        {
            // The largest team has no bot left to give, so the next one takes its place. Once a
            // single team remains it is both large and small, and the test above ends the loop.
            teams.remove(0);
            continue;
        }
        // A moved bot is no longer a candidate, so it moves at most once in a call.
        serverclient *bot = candidates.removeunordered(found);
        large.count--;
        small.count++;
        char to[MAXTEAMNAME + 1];
        // Copied now because small refers to an array element whose content the swaps below may
        // change.
        copytext(to, small.team, sizeof(to));
        // The last team has grown and moves ahead of smaller ones: 6, 2, 2 becomes 5, 2, 3 and
        // then 5, 3, 2, so the next bot goes to the other small team.
        for(int i = teams.length() - 1; i > 0 && teams[i].count > teams[i - 1].count; i--)
        {
            teamcount t = teams[i];
            teams[i] = teams[i - 1];
            teams[i - 1] = t;
        }
        if(servstate.servmodeobject && bot->state.state == CS_ALIVE) servstate.servmodeobject->teamswitched(bot, bot->team, to);
        copytext(bot->team, to, MAXTEAMNAME + 1);
        sendformatted(-1, CHAN_MESSAGE, "riisi", msg::teamchange, bot->number, bot->team, 0);
    }
}

// The rating autoassignteams picks by: effectiveness per time played, -1
// for a spectator, 1 for everybody when the mode hides the frags.
static float teamrating(serverclient *c, bool concealed)
{
    if(concealed) return 1;
    if(c->state.state == CS_SPECTATOR) return -1;
    // A playing time of 0 counts as 1 to keep the division defined.
    return c->state.effectiveness / float(std::max<servertime>(c->state.timeplayed, 1));
}

// The side whose sum is not above the other's draws the best-rated client left. With ratings 5, 4,
// 3 and 1, good draws 5, evil draws 4 and 3, and good draws 1, which ends at 6 against 7.
void autoassignteams()
{
    static const char *const names[2] = { "good", "evil" };
    float sums[2] = { 0, 0 };
    growarray<serverclient *> members[2];
    servmode *m = servstate.servmodeobject;
    // With concealed frags everybody rates 1, so the sides draw in list order and their sizes stay
    // within one of each other.
    bool concealed = m && m->concealsfrags();
    growarray<serverclient *> left;
    for(serverclient *c : joinedclients) left.add(c);
    for(int turn = 0;; turn ^= 1)
    {
        int taken = 0;
        while(left.length() && sums[turn] <= sums[turn ^ 1])
        {
            int best = 0;
            float bestrating = teamrating(left[0], concealed);
            for(int i = 1; i < left.length(); i++)
            {
                float r = teamrating(left[i], concealed);
                if(r > bestrating) { best = i; bestrating = r; }
            }
            // A rating of 0 or less adds nothing to the sum, so without this stop and the one
            // below the same side would go on drawing such clients.
            if(!concealed && bestrating <= 0 && taken) break;
            members[turn].add(left.remove(best));
            taken++;
            if(bestrating > 0) sums[turn] += bestrating;
            if(!concealed && bestrating <= 0) break;
        }
        if(!taken) break;
    }
    for(int t = 0; t < 2; t++)
    {
        addteam(names[t]);
        for(serverclient *c : members[t])
        {
            if(!strcmp(c->team, names[t])) continue;
            copytext(c->team, names[t], MAXTEAMNAME + 1);
            sendformatted(-1, CHAN_MESSAGE, "riisi", msg::teamchange, c->number, c->team, -1);
        }
    }
}

// The refresh flag is raised in any case; the setting changes, with a broadcast, only if balancing
// is off and the privilege test finds nobody.
void resetbotbalance()
{
    servstate.botrefresh = true;
    if(privilegedjoined(PRIV_MASTER) || serverbotbalance) return;
    serverbotbalance = 1;
    broadcasttextf("bot team balancing is now %s", "enabled");
}

// The owner with the most bots gives its last to the one with the fewest
// until they differ by less than 2.
static void evenbotowners()
{
    for(;;)
    {
        serverclient *most = nullptr, *fewest = nullptr;
        for(serverclient *c : joinedclients)
        {
            if(!eligibleowner(c)) continue;
            if(!most || c->bots.length() > most->bots.length()) most = c;
            if(!fewest || c->bots.length() < fewest->bots.length()) fewest = c;
        }
        // Nobody eligible leaves both pointers null, and the first test covers that. A gap of 2 or
        // more shrinks with each move, so 4 and 1 become 3 and 2 and the loop ends.
        if(!most || most->bots.length() - fewest->bots.length() < 2) return;
        assignbotowner(most->bots.last(), fewest);
    }
}

void maintainbots()
{
    serverstate &s = servstate;
    if(!s.botrefresh) return;
    // Cleared before the work, so that an owner change or deletion during the pass can ask for
    // another pass.
    s.botrefresh = false;
    bool people = false;
    // Bots alone do not count as people; when the last person is gone all bots are deleted.
    for(serverclient *c : joinedclients) if(c->number != -1 && !c->state.bottype) people = true;
    if(validmode(s.mode) && !modehas(s.mode, M_DEMO | M_LOCALONLY) && people)
    {
        // Balancing precedes the announcements so that they carry the teams the bots end up on.
        if(m_teammode(s.mode) && serverbotbalance) balancebotteams();
        for(int i = serverbots.length() - 1; i >= 0; i--) if(serverbots[i]) sendbotinit(serverbots[i]);
        // Bots moved here are marked after the loop above has run; the flag raised by
        // assignbotowner brings the next pass, which announces them.
        evenbotowners();
    }
    else deleteallbots();
}
