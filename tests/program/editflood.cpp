// A test client for the whole-program test "editflood", on the server on
// the port given. With a kind of flood (floodpeer.h) it watches the
// positions of the players VICTIMS (client numbers separated by commas)
// and floods the game with that kind of edit
// message for SECONDS from the local address ADDRESS, as fast as the
// connection takes them, joining again each time the server drops it; then
// it listens until the victims' positions come again, LISTEN seconds at
// most, and prints what it saw in one line (printfloodresult). With "call"
// it joins as NAME and stays until its standard input closes, so that the
// players can tell the moment.
//
// The mappers' streams keep 1/SCALE of the share of the pace they are told,
// and the layers are 1/SCALE of the world on a side (default 1); they count
// their edits in the world of MAPFILE, the map the server plays (a blank
// world when none is given: the streams that start with a new map).
//
// Usage: editflood PORT VICTIMS KIND SECONDS ADDRESS LISTEN [SCALE [MAPFILE]]
//        editflood PORT call NAME
// It exits 0 once done, 1 when it could not join or saw no victims.
#include "floodpeer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

static int call(int port, const char *name)
{
    testclient c;
    if(!c.connect(port) || !c.join(name))
    {
        fprintf(stderr, "editflood: could not join the server on port %d\n", port);
        return 1;
    }
    printf("editflood: %s joined\n", name);
    fflush(stdout);
    for(;;)
    {
        pollfd in = { 0, POLLIN, 0 };
        if(poll(&in, 1, 0) > 0)
        {
            char buf[64];
            if(read(0, buf, sizeof(buf)) <= 0) break;
        }
        c.receive(20);
    }
    return 0;
}

int main(int argc, char **argv)
{
    if(argc == 4 && !strcmp(argv[2], "call")) return call(atoi(argv[1]), argv[3]);
    int kind = argc >= 7 && argc <= 9 ? floodkind(argv[3]) : -1;
    if(kind < 0)
    {
        fprintf(stderr, "usage: editflood PORT VICTIMS KIND SECONDS ADDRESS LISTEN [SCALE [MAPFILE]]\n"
                        "       editflood PORT call NAME\n");
        return 2;
    }
    int port = atoi(argv[1]);
    std::vector<int> victims;
    for(const char *s = argv[2]; *s; s += strspn(s, ","))
    {
        char *end;
        long cn = strtol(s, &end, 10);
        if(end == s || cn < 0 || cn > 255)
        {
            fprintf(stderr, "editflood: victims are client numbers separated by commas, not %s\n", argv[2]);
            return 2;
        }
        victims.push_back(int(cn));
        s = end;
    }
    if(argc >= 8) floodscale = std::max(1, atoi(argv[7]));
    if(argc == 9) floodmap = argv[8];
    floodwatcher w;
    if(!w.start(port))
    {
        fprintf(stderr, "editflood: could not join the server on port %d\n", port);
        return 1;
    }
    if(victims.empty() || !w.waitpositions(victims, 60000))
    {
        fprintf(stderr, "editflood: no positions from each of the players %s\n", argv[2]);
        return 1;
    }
    floodresult r;
    floodround(w, victims, port, kind, atoi(argv[4]), argv[5], atoi(argv[6]), 0, r);
    printfloodresult(kind, r);
    return 0;
}
