// What the tests of the bots' minds share: an empty world of 1024 with the
// physics stopped, a grid of linked waypoints around its middle, bots run
// here and other players, on a fixed game clock and random seed.
#pragma once

#include "botsfixture.h"
#include "engine/effects/effects.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "foundation/random.h"
#include "game/protocol/protocol.h"

struct botaifixture : botsfixture
{
    // The grid: GRIDSIZE x GRIDSIZE waypoints GRIDSTEP apart from (GRIDSTART, GRIDSTART), at z FLOORZ.
    enum { GRIDSTART = 384, GRIDSTEP = 64, GRIDSIZE = 5, FLOORZ = 500 };
    int savedmode = 0;
    textbuf savedteam = "";

    void SetUp() override
    {
        botsfixture::SetUp();
        savedmode = currentmode;
        // The local player watches from no team.
        copytext(savedteam, player1->team, sizeof(savedteam));
        player1->team[0] = '\0';
        currentmode = 0;
        gamemillis = 100000;
        elapsedmillis = 100000;
        physicssteps = 0;
        intermission = 0;
        seedrandom(1234);
        clearmapentities();
        resetentcache();
        botobstacles.clear();
        resetbotturns();
        player1->state = CS_SPECTATOR;
        addgrid(grid(0, 0), GRIDSTEP, GRIDSIZE);
    }
    void TearDown() override
    {
        currentmode = savedmode;
        intermission = 0;
        aidebug = 0;
        setclientmode(nullptr);
        clearotherplayers(false);
        clearmapentities();
        resetentcache();
        player1->state = CS_ALIVE;
        copytext(player1->team, savedteam, sizeof(player1->team));
        unseedrandom();
        botsfixture::TearDown();
    }

    static vec3 grid(int i, int j) { return vec3(float(GRIDSTART + GRIDSTEP * i), float(GRIDSTART + GRIDSTEP * j), FLOORZ); }
    static int gridpoint(int i, int j) { return 1 + j * GRIDSIZE + i; }

    // A player standing with its feet at the point.
    static playerent *player(int cn, const vec3 &feet, const char *team = "")
    {
        playerent *d = newclientplayer(cn);
        d->state = CS_ALIVE;
        d->position = feet + vec3(0, 0, d->eyeheight);
        d->resetinterp();
        copytext(d->team, team, sizeof(d->team));
        d->lastwaypoint = nearestwaypoint(feet, 64, true);
        return d;
    }
    // A bot run here, standing with its feet at the point.
    static playerent *bot(int cn, const vec3 &feet, int skill = 50, const char *team = "")
    {
        playerent *d = player(cn, feet, team);
        d->botkind = 1;
        d->botskill = skill;
        d->botowned = true;
        botbrain *b = createbotbrain(d);
        b->viewwide = botviewwide(skill);
        b->viewnarrow = botviewnarrow(skill);
        b->viewdist = botviewdist(skill);
        b->lastthink = gamemillis;
        return d;
    }
    // The bot gets a state on top of its wait state.
    static botstate &push(playerent *d, int kind, int targetkind, int target)
    {
        botstate s = waitstate();
        s.kind = kind;
        s.targetkind = targetkind;
        s.target = target;
        return pushstate(*d->botbrain, s);
    }
    static int effects(int what)
    {
        int n = 0;
        for(const effectreport &r : effectreports) if(r.what == what) n++;
        return n;
    }
};
