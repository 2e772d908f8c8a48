// What the game client tests share: a local player in a session with a
// server (so that messages queue), a chosen mode, remote players, and what
// the game queued, printed and played.
#pragma once

#include "engine/effects/effects.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "foundation/wire.h"
#include "netharness.h"

#include <enet/enet.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

struct gamefixture : testing::Test
{
    void SetUp() override
    {
        createlocalplayer();
        clearsessionstate(true);
        startsession(true);
        resetlocalplayer();
        copytext(player1->name, "me", sizeof(player1->name));
        copytext(player1->team, "good", sizeof(player1->team));
        player1->cn = 0;
        player1->state = CS_ALIVE;
        player1->position = vec3(100, 100, 100);
        player1->velocity = vec3(0, 0, 0);
        currentmode = 0;
        intermission = 0;
        gamemillis = 50000;
        matchstart = 10000;
        lasthittime = 0;
        followcn = -1;
        queued();
        clearconsole();
        soundreports.shrink(0);
        pendinghits.shrink(0);
    }
    void TearDown() override
    {
        setintvar("hitsound", 0);
        setintvar("slowmosp", 0);
        setintvar("thirdperson", 0);
        currentmode = INVALIDMODE;
        intermission = 0;
        followcn = -1;
        clearotherplayers(false);
        clearsessionstate(true);
    }

    // The ints of everything queued since the last call.
    static std::vector<int> queued() { return flushedmessages(); }
    // How often the message type starts a message in the queue (the tests
    // queue messages whose fields never equal the type asked about).
    static int queuedcount(int type)
    {
        std::vector<int> v = queued();
        return int(std::count(v.begin(), v.end(), type));
    }
    static std::vector<int> sounds()
    {
        std::vector<int> out;
        for(const soundreport &s : soundreports) out.push_back(s.sound);
        return out;
    }
    static int soundcount(int n)
    {
        std::vector<int> s = sounds();
        return int(std::count(s.begin(), s.end(), n));
    }
    // The console, oldest line first, with each line's type.
    static std::vector<std::pair<std::string, int>> lines()
    {
        std::vector<std::pair<std::string, int>> out;
        for(int i = numconsolelines() - 1; i >= 0; i--) out.push_back({ getconsoleline(i).text, getconsoleline(i).type });
        return out;
    }
    // A map entity appended to the list as one received from another editor.
    static worldentity &addent(int type, const vec3 &o, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0, int a5 = 0)
    {
        int index = entitycount();
        return *addmapentity(false, o, type, a1, a2, a3, a4, a5, index);
    }
    // A remote player alive in its second life, standing with its eye at eye.
    static playerent *remote(int cn, const char *name, const char *team = "evil", const vec3 &eye = vec3(200, 100, 100))
    {
        playerent *d = newclientplayer(cn);
        copytext(d->name, name, sizeof(d->name));
        copytext(d->team, team, sizeof(d->team));
        d->state = CS_ALIVE;
        d->lifeserial = 2;
        d->position = eye;
        d->resetinterp();
        return d;
    }
};
