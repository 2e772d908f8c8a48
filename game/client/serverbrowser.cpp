// The server browser's four columns, two lines a server, narrow enough for
// the servers menu to keep the text size of the other menus on a 4:3
// screen: the ping (the icon tells the master mode or a full server), the
// players and the time left, the mode and the map, the description and the
// address. The server list draws each column as a list of one cell per
// server, and a click on any line selects its server. What a server sends
// (its host, map and description) is only ever an argument of our formats,
// never a format.
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "engine/gui/gui.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

enum { NUMSERVERCOLUMNS = 4, TITLECOLOUR = 0xFFFF80, CELLCOLOUR = 0xFFFFDD };

// ORDER: the server list draws columns by these numbers. Widths in half
// lines: the title and the widest usual cell.
static const struct
{
    const char *title;
    float width;
} servercolumns[NUMSERVERCOLUMNS] = {
    { "ping ", 6 }, { "players ", 7.5f }, { "mode, map ", 13.5f }, { "server ", 21 },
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

// The address as its line shows it, at most 22 characters: a long host
// name is cut so that the port stays.
static int addressline(g3d_gui &g, const char *host, int port)
{
    char portpart[16];
    snprintf(portpart, sizeof(portpart), ":%d", port);
    int room = std::max(22 - int(strlen(portpart)), 1);
    return buttonf(g, "%.*s%s", CELLCOLOUR, nullptr, room, host, portpart);
}

// A server that answered in our protocol: line 1 and line 2 of column i.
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
            int result = buttonf(g, "%d ", CELLCOLOUR, icon, ping);
            return result | g.button(" ", CELLCOLOUR, nullptr);
        }
        case 1:
        {
            int result = n > ATTR_MAXPLAYERS
                             ? buttonf(g, full ? "\f3%d/%d " : "%d/%d ", CELLCOLOUR, nullptr, players, attr[ATTR_MAXPLAYERS])
                             : buttonf(g, "%d ", CELLCOLOUR, nullptr, players);
            if(n > ATTR_SECONDS && attr[ATTR_SECONDS] > 0)
            {
                int secs = std::min(attr[ATTR_SECONDS], 3599);
                return result | buttonf(g, "%d:%02d ", CELLCOLOUR, nullptr, secs / 60, secs % 60);
            }
            return result | g.button(" ", CELLCOLOUR, nullptr);
        }
        case 2:
        {
            int result = buttonf(g, "%s ", CELLCOLOUR, nullptr, n > ATTR_MODE ? modenameof(attr[ATTR_MODE], "unknown") : "");
            return result | buttonf(g, "%.13s ", CELLCOLOUR, nullptr, map);
        }
        default:
        {
            int result = buttonf(g, "%.22s", CELLCOLOUR, nullptr, description);
            return result | addressline(g, host, port);
        }
    }
}

// A server that has not answered (ping -1), sent nothing, or speaks
// another protocol: only where it is and why it cannot be joined.
static int otherserver(g3d_gui &g, int i, const char *host, int port, const char *description, int ping,
                       const growarray<int> &attr)
{
    switch(i)
    {
        case 0:
        {
            int result = g.button(" ", CELLCOLOUR, "serverunk");
            return result | g.button(" ", CELLCOLOUR, nullptr);
        }
        case 3:
        {
            int result = ping < 0 ? buttonf(g, "%.22s", CELLCOLOUR, nullptr, description)
                                  : buttonf(g, "[%s protocol] ", CELLCOLOUR, nullptr,
                                            attr.empty() ? "unknown" : attr[ATTR_PROTOCOL] < PROTOCOL_VERSION ? "older" : "newer");
            return result | addressline(g, host, port);
        }
        default:
        {
            int result = g.button(" ", CELLCOLOUR, nullptr);
            return result | g.button(" ", CELLCOLOUR, nullptr);
        }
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
