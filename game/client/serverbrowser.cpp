// The server browser's nine columns: the server list draws each column as a
// list of one button per server, and a click on any cell selects its server.
// What a server sends (its host, map and description) is only ever an
// argument of our formats, never a format.
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/gui/gui.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

enum { NUMSERVERCOLUMNS = 9, TITLECOLOUR = 0xFFFF80, CELLCOLOUR = 0xFFFFDD };

// ORDER: the server list draws columns by these numbers.
static const struct
{
    const char *title;
    float width;
} servercolumns[NUMSERVERCOLUMNS] = {
    { "ping ", 7 }, { "players ", 7 }, { "mode ", 12.5f }, { "map ", 14 }, { "time ", 7 },
    { "master ", 8 }, { "host ", 14 }, { "port ", 7 }, { "description ", 24.5f },
};

// The attributes of an info reply by position.
enum { ATTR_PROTOCOL = 0, ATTR_MODE, ATTR_SECONDS, ATTR_MAXPLAYERS, ATTR_MASTERMODE };

int buttonf(g3d_gui &g, const char *format, int colour, const char *icon, ...)
{
    char text[260];
    va_list args;
    va_start(args, icon);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    text[sizeof(text) - 1] = '\0';
    return g.button(text, colour, icon);
}

bool beginservercolumn(g3d_gui &g, int i)
{
    if(i < 0 || i >= NUMSERVERCOLUMNS) return false;
    g.beginlist();
    g.text(servercolumns[i].title, TITLECOLOUR, i ? nullptr : " ");
    g.strut(servercolumns[i].width);
    g.axishits(true);
    return true;
}

void endservercolumn(g3d_gui &g, int i)
{
    g.axishits(false);
    g.column(i);
    g.endlist();
}

static const char *mastermodeicon(int mode)
{
    switch(mode)
    {
        case MM_AUTH: case MM_OPEN: return "server";
        case MM_VETO: case MM_LOCKED: return "serverlock";
        case MM_PRIVATE: case MM_PASSWORD: return "serverpriv";
        default: return "serverunk";
    }
}

static const char *mastermodecolour(int mode)
{
    switch(mode)
    {
        case MM_OPEN: return "\f0";
        case MM_VETO: case MM_LOCKED: return "\f2";
        case MM_PRIVATE: case MM_PASSWORD: return "\f3";
        default: return "";
    }
}

// A server that answered in our protocol.
static int answeredcell(g3d_gui &g, int i, const char *host, int port, const char *description, const char *map,
                        int ping, const growarray<int> &attr, int players)
{
    int n = attr.length();
    bool full = n > ATTR_MAXPLAYERS && players >= attr[ATTR_MAXPLAYERS];
    switch(i)
    {
        case 0:
        {
            const char *icon = full ? "serverfull" : n > ATTR_MASTERMODE ? mastermodeicon(attr[ATTR_MASTERMODE]) : "serverunk";
            return buttonf(g, "%d ", CELLCOLOUR, icon, ping);
        }
        case 1:
            if(n > ATTR_MAXPLAYERS)
                return buttonf(g, full ? "\f3%d/%d " : "%d/%d ", CELLCOLOUR, nullptr, players, attr[ATTR_MAXPLAYERS]);
            return buttonf(g, "%d ", CELLCOLOUR, nullptr, players);
        case 2:
            return buttonf(g, "%s ", CELLCOLOUR, nullptr, n > ATTR_MODE ? modenameof(attr[ATTR_MODE], "unknown") : "");
        case 3:
            return buttonf(g, "%.25s ", CELLCOLOUR, nullptr, map);
        case 4:
            if(n > ATTR_SECONDS && attr[ATTR_SECONDS] > 0)
            {
                int secs = std::min(attr[ATTR_SECONDS], 3599);
                return buttonf(g, "%d:%02d ", CELLCOLOUR, nullptr, secs / 60, secs % 60);
            }
            return buttonf(g, " ", CELLCOLOUR, nullptr);
        case 5:
            if(n > ATTR_MASTERMODE)
            {
                int mm = attr[ATTR_MASTERMODE];
                return buttonf(g, "%s%s ", CELLCOLOUR, nullptr, mastermodecolour(mm), mastermodenameof(mm, "unknown"));
            }
            return buttonf(g, "%s%s ", CELLCOLOUR, nullptr, "", "");
        case 6: return buttonf(g, "%s ", CELLCOLOUR, nullptr, host);
        case 7: return buttonf(g, "%d ", CELLCOLOUR, nullptr, port);
        default: return buttonf(g, "%.25s", CELLCOLOUR, nullptr, description);
    }
}

// A server that has not answered (ping -1), sent nothing, or speaks
// another protocol: only where it is and why it cannot be joined.
static int otherserver(g3d_gui &g, int i, const char *host, int port, const char *description, int ping,
                       const growarray<int> &attr)
{
    switch(i)
    {
        case 0: return g.button(" ", CELLCOLOUR, "serverunk");
        case 6: return buttonf(g, "%s ", CELLCOLOUR, nullptr, host);
        case 7: return buttonf(g, "%d ", CELLCOLOUR, nullptr, port);
        case 8:
            if(ping < 0) return g.button(description, CELLCOLOUR, nullptr);
            return buttonf(g, "[%s protocol] ", CELLCOLOUR, nullptr,
                           attr.empty() ? "unknown" : attr[ATTR_PROTOCOL] < PROTOCOL_VERSION ? "older" : "newer");
        default: return g.button(" ", CELLCOLOUR, nullptr);
    }
}

bool sameprotocol(const growarray<int> &attributes)
{
    return !attributes.empty() && attributes[ATTR_PROTOCOL] == PROTOCOL_VERSION;
}

bool drawservercell(g3d_gui &g, int i, const char *host, int port, const char *description, const char *map,
                    int ping, const growarray<int> &attributes, int players)
{
    if(i < 0 || i >= NUMSERVERCOLUMNS) return false;
    if(!host) host = "";
    if(!description) description = "";
    if(!map) map = "";
    bool ours = ping >= 0 && sameprotocol(attributes);
    int result = ours ? answeredcell(g, i, host, port, description, map, ping, attributes, players)
                      : otherserver(g, i, host, port, description, ping, attributes);
    return (result & GUI_UP) != 0;
}
