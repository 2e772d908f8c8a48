// The scoreboard: the score window that the score key, a death with
// deathscore on and the intermission show, floating in front of the player
// or flat among the 2D windows; the table of team frags that the server's
// messages fill; and the winners of a match, for the win and lose animations.
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/gui/gui.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"

#include <enet/enet.h>
#include <algorithm>
#include <climits>

INTVARF(scoreboard2d, 0, 1, 1, IDF_PERSISTENT);
INTVARF(showservinfo, 0, 1, 1, IDF_PERSISTENT);
INTVARF(showclientnum, 0, 0, 1, IDF_PERSISTENT);
INTVARF(showpj, 0, 0, 1, IDF_PERSISTENT);
INTVARF(showping, 0, 1, 1, IDF_PERSISTENT);
INTVARF(showspectators, 0, 1, 1, IDF_PERSISTENT);
INTVARF(highlightscore, 0, 1, 1, IDF_PERSISTENT);
INTVARF(showconnecting, 0, 0, 1, IDF_PERSISTENT);

// --- Team frags ----------------------------------------------------------------------
// A key keeps the first four characters of a team name: the names the game
// uses are that short, and a longer one is cut the same way when stored and
// when looked up, so it still finds its own entry.
struct teamkey
{
    char name[MAXPLAYERTEAMLEN + 1];
};
static inline uint hashkey(const teamkey &k) { return hashkey(k.name); }
static inline bool keyequal(const teamkey &a, const teamkey &b) { return !strcmp(a.name, b.name); }
static teamkey teamkeyof(const char *team)
{
    teamkey k;
    copytext(k.name, team, sizeof(k.name));
    return k;
}

// A server names the teams: one that names ever more of them is not followed.
enum { MAXTEAMFRAGS = 64 };
static chaintable<teamkey, int> teamfrags(1024);

void setteamfrags(const char *team, int frags)
{
    teamkey k = teamkeyof(team);
    if(int *v = teamfrags.find(k)) *v = frags;
    else if(teamfrags.count < MAXTEAMFRAGS) teamfrags.access(k, frags);
}

int getteamfrags(const char *team) { return teamfrags.find(teamkeyof(team), -1); }

void clearteamfrags()
{
    teamfrags.clear();
    teamfrags.freechunks();
}

// --- Orders and winners ------------------------------------------------------------------
// The players of one team (team null: outside team modes or without a team)
// and the team's score.
struct scoregroup
{
    const char *team = nullptr;
    int score = 0;
    growarray<playerent *> players;
};

bool playerorder(const playerent *a, const playerent *b)
{
    if(a->state == CS_SPECTATOR) return b->state == CS_SPECTATOR && strcmp(a->name, b->name) < 0;
    if(b->state == CS_SPECTATOR) return true;
    if(modehas(currentmode, M_CTF | M_COLLECT) && a->flags != b->flags) return a->flags > b->flags;
    if(a->frags != b->frags) return a->frags > b->frags;
    return strcmp(a->name, b->name) < 0;
}

static bool grouporder(const scoregroup *a, const scoregroup *b)
{
    if(!a->team != !b->team) return a->team != nullptr;
    if(a->score != b->score) return a->score > b->score;
    if(a->players.length() != b->players.length()) return a->players.length() > b->players.length();
    return a->team && b->team && strcmp(a->team, b->team) < 0;
}

// The mode object when it scores the teams itself, else null.
static clientmode *scoringmode()
{
    clientmode *m = currentclientmode();
    return m && m->hidesfrags() ? m : nullptr;
}

void findbestplayers(growarray<playerent *> &out)
{
    int first = out.length();
    for(playerent *d : players) if(d->state != CS_SPECTATOR) out.add(d);
    sortrange(out.data + first, out.data + out.count, playerorder);
    while(out.length() - first > 1 && out.last()->frags < out[first]->frags) out.drop();
}

static bool listed(const growarray<const char *> &names, const char *team)
{
    for(const char *name : names) if(!strcmp(name, team)) return true;
    return false;
}

void findbestteams(growarray<const char *> &out)
{
    if(clientmode *m = scoringmode())
    {
        growarray<teamscoreentry> scores;
        m->collectteamscores(scores);
        sortrange(scores, teamscoreorder);
        while(scores.length() > 1 && scores.last().score < scores[0].score) scores.drop();
        for(const teamscoreentry &t : scores) out.add(t.team);
        return;
    }
    int best = INT_MIN;
    teamfrags.each([&](const teamkey &, int frags) { best = std::max(best, frags); });
    // Nobody scored: a playing team the server never named has 0 as well.
    if(!teamfrags.count || best <= 0)
    {
        for(playerent *d : players)
        {
            if(d->state == CS_SPECTATOR || teamfrags.find(teamkeyof(d->team)) || listed(out, d->team)) continue;
            out.add(d->team);
        }
        best = 0;
    }
    teamfrags.each([&](const teamkey &k, int frags) { if(frags >= best) out.add(k.name); });
}

// --- Grouping -------------------------------------------------------------------------------
// The records are kept from one drawing to the next; numgroups are in use.
static ownedarray<scoregroup> groups;
static int numgroups = 0;
static growarray<playerent *> spectators;

static scoregroup &groupof(const char *team)
{
    for(int i = 0; i < numgroups; i++)
    {
        scoregroup &g = *groups[i];
        if(team ? g.team && !strcmp(g.team, team) : !g.team) return g;
    }
    if(numgroups == groups.length()) groups.add(new scoregroup)->players.reserve(8);
    scoregroup &g = *groups[numgroups++];
    g.team = team;
    g.players.shrink(0);
    clientmode *m = scoringmode();
    g.score = !team ? 0 : m ? m->teamscoreof(team) : teamfrags.find(teamkeyof(team), 0);
    return g;
}

static void buildgroups()
{
    numgroups = 0;
    spectators.shrink(0);
    for(playerent *d : players)
    {
        if(!d->name[0] && !showconnecting) continue;
        if(d->state == CS_SPECTATOR)
        {
            spectators.add(d);
            continue;
        }
        groupof(m_teammode(currentmode) && d->team[0] ? d->team : nullptr).players.add(d);
    }
    for(int i = 0; i < numgroups; i++) sortrange(groups[i]->players, playerorder);
    sortrange(spectators, playerorder);
    sortrange(groups.data, groups.data + numgroups, grouporder);
}

// --- Drawing -------------------------------------------------------------------------------
enum
{
    HEADCOLOUR = 0xFFFF80, VALUECOLOUR = 0xFFFFDD, DEADCOLOUR = 0x606060, MASTERCOLOUR = 0x40FF80,
    ADMINCOLOUR = 0xFF8000, BANDCOLOUR = 0x808080, OWNTEAMCOLOUR = 0x3030C0, OTHERTEAMCOLOUR = 0xC03030
};

// Formats into 260 characters, as the GUI's formatted texts do; valid until the next call.
static const char *guitext(const char *format, ...) __attribute__((format(printf, 1, 2)));
static const char *guitext(const char *format, ...)
{
    static textbuf text;
    va_list args;
    va_start(args, format);
    formattextv(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

static int playercolour(const playerent *d)
{
    if(!d->privilege) return d->state == CS_DEAD ? DEADCOLOUR : VALUECOLOUR;
    int colour = d->privilege >= 3 ? ADMINCOLOUR : MASTERCOLOUR;
    return d->state == CS_DEAD ? (colour >> 1) & 0x7F7F7F : colour;
}

// The network columns show in multiplayer and in demos.
static bool networkgame() { return blockinmultiplayer(false) || demoplayback; }
static bool showcn() { return showclientnum || (player1 && player1->privilege >= 1); }

static void drawtitle(g3d_gui &g)
{
    const ENetAddress *address = connectedaddress();
    if(!showservinfo || !address) return;
    char host[128];
    if(enet_address_get_host_ip(address, host, sizeof(host)) < 0) return;
    if(serverdescription[0]) g.title(guitext("%.25s", serverdescription), HEADCOLOUR);
    else g.title(guitext("%s:%d", host, address->port), HEADCOLOUR);
}

static void drawtimeleft(g3d_gui &g)
{
    int secs = matchend - gamemillis > 0 ? (matchend - gamemillis) / 1000 : 0, mins = secs / 60;
    g.beginlist();
    g.strut(mins > 9 ? 4.5f : 3.5f);
    g.text(guitext("%d:%02d", mins, secs % 60), HEADCOLOUR);
    g.endlist();
}

static void drawheader(g3d_gui &g)
{
    g.beginlist();
    g.spring(1);
    g.text(modenameof(currentmode, "unknown"), HEADCOLOUR);
    g.bar();
    const char *map = curmapname();
    g.text(map[0] ? map : "[new map]", HEADCOLOUR);
    int speed = clientspeed();
    if(speed != 100)
    {
        g.bar();
        g.text(guitext("%d.%02dx", speed / 100, speed % 100), HEADCOLOUR);
    }
    if(m_timed(currentmode) && map[0] && (matchend >= 0 || intermission))
    {
        g.bar();
        if(intermission) g.text("intermission", HEADCOLOUR);
        else drawtimeleft(g);
    }
    if(clientpaused())
    {
        g.bar();
        g.text("paused", HEADCOLOUR);
    }
    g.spring(1);
    g.endlist();
    g.bar();
}

enum { COL_FRAGS = 0, COL_NAME, COL_PJ, COL_PING, COL_CN };

static const char *celltext(const playerent *d, int column, int &colour)
{
    switch(column)
    {
        case COL_FRAGS: return guitext("%d", d->frags);
        case COL_NAME:
            colour = playercolour(d);
            return guitext("%s ", colouredname(d));
        case COL_PJ: return d->state == CS_LAGGED ? "LAG" : guitext("%d", d->avglag);
        case COL_PING:
        {
            // A bot's ping is its owner's.
            const playerent *p = d->botowner >= 0 && clientplayer(d->botowner) ? clientplayer(d->botowner) : d;
            return !showpj && p->state == CS_LAGGED ? "LAG" : guitext("%d", p->ping);
        }
        default: return guitext("%d", d->cn);
    }
}

// One column: its heading, then a cell per player.
static void drawcolumn(g3d_gui &g, const growarray<playerent *> &list, int column)
{
    static const char *const headings[] = { "frags", "name", "pj", "ping", "cn" };
    static const float struts[] = { 6, 13, 6, 6, 0 };
    g.beginlist();
    g.text(headings[column], HEADCOLOUR);
    if(struts[column]) g.strut(struts[column]);
    for(const playerent *d : list)
    {
        int colour = VALUECOLOUR;
        const char *text = celltext(d, column, colour);
        g.text(text, colour);
    }
    g.endlist();
}

// The grey band behind the local player's entry: a list whose background
// spans `levels` lists up across and its own list down.
static bool beginband(g3d_gui &g, const playerent *d, bool shown, int levels)
{
    if(d != player1 || !highlightscore || !shown) return false;
    g.beginlist();
    g.backdrop(BANDCOLOUR, levels, 0);
    return true;
}

// A group is three lists: the group, its inner row, the icon column. The
// team background and the band span the group (the window across when it is
// the only group); the team background also spans the group down.
static void drawgroup(g3d_gui &g, const scoregroup &sg)
{
    const bool teamgroup = sg.team && m_teammode(currentmode);
    const bool ownteam = teamgroup && player1 && !strcmp(sg.team, player1->team);
    const int span = numgroups > 1 ? 3 : 5;
    const bool band = networkgame() || players.length() > 1;
    g.beginlist();
    g.beginlist();
    g.beginlist();
    if(teamgroup)
    {
        g.beginlist();
        g.backdrop(ownteam ? OWNTEAMCOLOUR : OTHERTEAMCOLOUR, span, 3);
        g.strut(1);
        g.endlist();
    }
    g.text("", HEADCOLOUR, " ");
    for(const playerent *d : sg.players)
    {
        bool banded = beginband(g, d, band, span);
        const playermodelspec *row = playermodelof(d);
        const char *icon = !row ? " " : !teamgroup ? row->plainicon : ownteam ? row->blueicon : row->redicon;
        g.text("", VALUECOLOUR, icon);
        if(banded) g.endlist();
    }
    g.endlist();
    if(teamgroup)
    {
        g.beginlist();
        if(sg.score > 9999) g.text(guitext("%s: WIN", sg.team), HEADCOLOUR);
        else g.text(guitext("%s: %d", sg.team, sg.score), HEADCOLOUR);
        g.beginlist();
    }
    if(!scoringmode()) drawcolumn(g, sg.players, COL_FRAGS);
    drawcolumn(g, sg.players, COL_NAME);
    if(networkgame() && showpj) drawcolumn(g, sg.players, COL_PJ);
    if(networkgame() && showping) drawcolumn(g, sg.players, COL_PING);
    if(showcn())
    {
        g.space(1);
        drawcolumn(g, sg.players, COL_CN);
    }
    if(teamgroup)
    {
        g.endlist();
        g.endlist();
    }
    g.endlist();
    g.endlist();
}

static void drawspectators(g3d_gui &g)
{
    const int n = spectators.length();
    if(!showspectators || !n) return;
    if(showcn())
    {
        g.beginlist();
        g.beginlist();
        g.text("spectator", HEADCOLOUR, " ");
        for(const playerent *d : spectators)
        {
            bool banded = beginband(g, d, true, 3);
            g.text(colouredname(d), playercolour(d), "spectator");
            if(banded) g.endlist();
        }
        g.endlist();
        g.space(1);
        drawcolumn(g, spectators, COL_CN);
        g.endlist();
        return;
    }
    g.text(guitext("%d spectator%s", n, n == 1 ? "" : "s"), HEADCOLOUR, " ");
    for(int i = 0; i < n; i++)
    {
        if(i % 3 == 0)
        {
            g.beginlist();
            g.text("", VALUECOLOUR, "spectator");
        }
        else g.space(1);
        const playerent *d = spectators[i];
        bool banded = beginband(g, d, true, 0);
        g.text(colouredname(d), playercolour(d));
        if(banded) g.endlist();
        if(i % 3 == 2 || i == n - 1) g.endlist();
    }
}

void drawscoreboard(g3d_gui &g)
{
    drawtitle(g);
    drawheader(g);
    buildgroups();
    for(int i = 0; i < numgroups; i++)
    {
        if(i % 2 == 0) g.beginlist();
        else g.space(2);
        drawgroup(g, *groups[i]);
        if(i % 2 == 1 || i == numgroups - 1) g.endlist();
    }
    drawspectators(g);
}

// --- The window ----------------------------------------------------------------------------
// It opens where the player looks and stays there until it closes.
struct scoreboardgui : g3d_callback
{
    bool showing = false;
    vec3 menupos;
    int menustart = 0;

    void drawwindow(g3d_gui &g, bool) override
    {
        g.beginwindow(menustart, 0.03f, nullptr, false);
        drawscoreboard(g);
        g.endwindow();
    }
};
static scoreboardgui scorewindow;

INTVARFN(scoreboard, 0, 0, 1, 0, { setscoreboard(scoreboard != 0); });

void setscoreboard(bool on)
{
    scoreboard = on ? 1 : 0;
    if(!scorewindow.showing && on)
    {
        scorewindow.menupos = menuposition();
        scorewindow.menustart = elapsedmillis;
    }
    scorewindow.showing = on;
}

bool scoreboardvisible() { return scorewindow.showing; }

static void showscores(int *down) { setscoreboard(*down != 0); }
SCRIPTCOMMAND("showscores", "D", showscores);

void addscoreboardgui()
{
    if(!scorewindow.showing) return;
    int flags = scoreboard2d ? GUI_ALWAYS2D | GUI_BEHIND : GUI_BEHIND | GUI_FOLLOW | GUI_2DIFENABLED;
    addguiwindow(&scorewindow, &scorewindow.menupos, flags);
}
