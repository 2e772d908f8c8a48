// What the waypoint tests share: an empty world of 1024 with a local
// player, an empty graph, a temporary home folder for waypoint files, and
// small helpers to build graphs and read the console.
#pragma once

#include "game/bots/bots.h"
#include "game/client/client.h"
#include "engine/editor/editor.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/model/model.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "foundation/stream.h"
#include "worldbuilder.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

inline const std::string &botshome()
{
    static std::string home;
    if(!home.empty()) return home;
    char tmpl[] = "/tmp/qmbotsXXXXXX";
    if(!mkdtemp(tmpl)) abort();
    home = std::string(tmpl) + "/";
    clearsearchdirs();
    if(!setuserdir(home.c_str())) abort();
    static std::string removecmd = "rm -rf '" + std::string(tmpl) + "'";
    atexit([] { if(system(removecmd.c_str())) {} });
    openlogfile("/dev/null");
    return home;
}

// Copies a file whole; false when it cannot be read or written.
inline bool copyfile(const std::string &from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    if(!in) return false;
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return bool(out);
}

struct botsfixture : testing::Test
{
    void SetUp() override
    {
        botshome();
        newworld(10);
        createlocalplayer();
        player1->lastwaypoint = -1;
        wipewaypoints(true);
        setcurmapname("wptest");
        editing = 0;
        clearconsole();
    }
    void TearDown() override
    {
        editing = 0;
        wipewaypoints(true);
        setcurmapname("");
        // The models of a map read from the generated rooms: loaded only
        // when the program's data folder is at hand.
        deleteallmodels();
    }

    // A waypoint with the given links (cost factor 1 unless given).
    static int addwaypoint(const vec3 &pos, std::vector<int> links = {}, int costfactor = 1)
    {
        if(waypoints.empty()) appendwaypoint(vec3(0, 0, 0), 0);
        int n = appendwaypoint(pos, costfactor);
        for(size_t i = 0; i < links.size(); i++) waypoints[n].neighbours[i] = ushort(links[i]);
        return n;
    }
    // Links both ways.
    static void link(int a, int b)
    {
        connectwaypoint(waypoints[a], b);
        connectwaypoint(waypoints[b], a);
    }
    // A size x size grid of waypoints step apart from start, at its height,
    // each linked both ways to its neighbours: column i of row j is waypoint
    // 1 + j * size + i in an empty graph.
    static void addgrid(const vec3 &start, int step, int size)
    {
        for(int j = 0; j < size; j++)
            for(int i = 0; i < size; i++)
            {
                int w = addwaypoint(start + vec3(float(step * i), float(step * j), 0));
                if(i) link(w, w - 1);
                if(j) link(w, w - size);
            }
    }
    static std::vector<int> linksof(int n)
    {
        std::vector<int> out;
        for(int i = 0; i < MAXWAYPOINTLINKS && waypoints[n].neighbours[i]; i++) out.push_back(waypoints[n].neighbours[i]);
        return out;
    }
    static std::string lastline() { return numconsolelines() ? getconsoleline(0).text : ""; }
    static int lasttype() { return numconsolelines() ? getconsoleline(0).type : 0; }
    static void run(const char *text) { evalint(text); }
};
