// Watching the bots think: texts above each bot with its waypoint, route
// and states, lines along its route and to its move point, goal and recent
// waypoints, marks on the waypoints the bots avoid, and the waypoint graph.
// All of it is short-lived particles made afresh every frame in the main pass.
#include "game/bots/bots.h"
#include "game/client/client.h"
#include "engine/effects/effects.h"
#include "engine/platform/platform.h"

// The order follows the BS_ values in bots.h; a new state kind needs its name here and a wider
// check in statename.
static const char *const statenames[] = { "wait", "defend", "pursue", "interest" };
static const char *const targetnames[] = { "none", "node", "player", "affinity", "entity" };

static const char *statename(int kind) { return kind >= 0 && kind < 4 ? statenames[kind] : "?"; }
// The table starts at BT_NONE, which is -1, so the index is shifted by one: BT_PLAYER is 1 and
// reads entry 2.
static const char *targetname(int kind) { return kind >= -1 && kind < 4 ? targetnames[kind + 1] : "?"; }


static void debugline(const vec3 &from, const vec3 &to, int type, int colour)
{
    addlineparticle(from, to, 1, type, colour, 0.28f, nullptr);
}

void drawbotroute(playerent *d, float lift)
{
    botbrain &b = *d->botbrain;
    vec3 up(0, 0, lift);
    // The route is stored destination first, so counting down draws it from start to goal. Indices
    // are checked because the graph may have been renumbered or wiped since the search.
    for(int i = b.route.length() - 1; i > 0; i--)
    {
        int from = b.route[i], to = b.route[i - 1];
        if(validwaypoint(from) && validwaypoint(to)) debugline(waypoints[from].pos + up, waypoints[to].pos + up, PART_STREAK, 0xFFFFFF);
    }
    // Level 4 shows the route alone; the lines from the feet come with level 5.
    if(aidebug <= 4) return;
    vec3 feet = feetof(d);
    if(b.movepoint != vec3(0, 0, 0)) debugline(feet, b.movepoint, PART_LIGHTNING, 0x00FFFF);
    if(validwaypoint(b.goalnode)) debugline(feet, waypoints[b.goalnode].pos, PART_LIGHTNING, 0xFF00FF);
    if(validwaypoint(d->lastwaypoint)) debugline(feet, waypoints[d->lastwaypoint].pos, PART_LIGHTNING, 0xFFFF00);
    vec3 from = feet;
    // The chain leads from the feet back through ever older waypoints. Empty slots hold -1 and are
    // skipped, the line going on from the last valid point.
    for(int n : b.recentnodes)
    {
        if(!validwaypoint(n)) continue;
        debugline(from, waypoints[n].pos, PART_LIGHTNING, 0x884400);
        from = waypoints[n].pos;
    }
}

// One line of text above the bot; the next goes higher.
static void debugtext(vec3 &pos, const char *text)
{
    addtextparticle(pos, text, PART_TEXT, 1, 0xFFFFFF, 2, 0);
    pos.z += 2;
}

static void drawbottexts(playerent *d, int k, int total)
{
    botbrain &b = *d->botbrain;
    vec3 pos = d->position;
    pos.z += d->aboveeye + 4 + 3;
    // Each bot's route gets its own height so that shared paths stay apart: the third of four bots
    // is lifted by 3 units.
    if(aidebug > 3) drawbotroute(d, float(k) / float(total) * 4);
    textbuf text;
    if(aidebug > 2)
    {
        formattext(text, sizeof(text), "node: %d route: %d (%d)", d->lastwaypoint, b.route.empty() ? -1 : b.route[0], b.route.length());
        debugtext(pos, text);
    }
    // The active state is the last one and is written first, so it stands lowest with older states
    // above it.
    for(int i = b.states.length() - 1; i >= 0; i--)
    {
        const botstate &s = b.states[i];
        bool top = i == b.states.length() - 1;
        formattext(text, sizeof(text), "%s%s (%d ms) %s:%d", top ? "\fg" : "\fy", statename(s.kind), gamemillis - s.millis,
                   targetname(s.targetkind), s.target);
        debugtext(pos, text);
        // Level 2 shows the active state only, and this return skips the gun and enemy as well.
        if(aidebug == 2) return;
    }
    if(aidebug > 2)
    {
        // The preferred gun can be -1, in modes without items or ammunition.
        if(b.prefgun >= 0 && b.prefgun < NUMGUNS) debugtext(pos, guns[b.prefgun].name);
        playerent *e = b.enemy >= 0 ? clientplayer(b.enemy) : nullptr;
        if(e) debugtext(pos, colouredname(e));
    }
}

void drawbotdebug()
{
    if(aidebug > 1)
    {
        int total = 0, k = 0;
        // Counted in a pass of its own because every lift needs the total. Dead bots count too,
        // while k numbers only the living, so k never exceeds the total.
        for(playerent *d : players) if(d && d->botbrain) total++;
        for(playerent *d : players)
            if(d && d->botbrain && d->state == CS_ALIVE) drawbottexts(d, ++k, total);
    }
    if(aidebug > 3)
    {
        for(int n : botobstacles.blockednodes)
            if(validwaypoint(n)) addsplashchance(PART_EDITMARK, 2, 40, waypoints[n].pos, 0xFF6600, 1.5f, 150, 2, 0);
    }
    if(showwaypoints || aidebug > 5)
    {
        static growarray<int> shown;
        shown.shrink(0);
        // A radius of 0 shows the whole graph, from index 1 because entry 0 is the dummy.
        if(showwaypointsradius) waypointswithin(viewcamera ? viewcamera->position : player1->position, 0, float(showwaypointsradius), shown);
        else for(int i = 1; i < waypoints.length(); i++) shown.add(i);
        for(int n : shown)
        {
            if(!validwaypoint(n)) continue;
            const waypointrec &w = waypoints[n];
            // The first 0 ends the links, but a waypoint with all six has none, so the bound is
            // tested first. Links are one-way; a pair linked both ways is drawn twice.
            for(int i = 0; i < MAXWAYPOINTLINKS && w.neighbours[i]; i++)
                if(validwaypoint(w.neighbours[i])) debugline(w.pos, waypoints[w.neighbours[i]].pos, PART_STREAK, 0x0000FF);
        }
    }
}
